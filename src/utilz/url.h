// The policy for URLs the program is about to contact, and the loopback
// test behind it.
//
//   if (Error e = CheckSecureURL("release base url", url)) return e;
#pragma once

#include <string>
#include <string_view>

#include "base/error.h"

namespace qz::utilz {

// The parts of a URL the policy looks at (generic RFC 3986 syntax).
struct URL {
  std::string scheme;    // lower case
  bool hasUserInfo = false;
  std::string host;      // as written, with brackets for an IPv6 literal
  std::string hostname;  // host without port and brackets
  std::string port;
  std::string rest;      // path, query and fragment
};

Expected<URL> ParseURL(std::string_view raw);

// Accepts https, and http only for a loopback host; refuses credentials in
// the URL. `what` names the setting in every message.
Error CheckSecureURL(std::string_view what, std::string_view rawURL);

// Whether `host` (without port) names this machine: 127.0.0.0/8, ::1,
// their IPv4-mapped forms, "localhost" and names under ".localhost".
bool IsLoopbackHost(std::string_view host);

}  // namespace qz::utilz
