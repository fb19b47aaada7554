// The HTTP client behind the release downloads: one small interface, with
// libcurl on Linux and WinHTTP on Windows.
//
//   auto c = NewHTTPClient({.timeout = std::chrono::seconds(30)});
//   Error e = c->Get(url, sink);   // sink sees the final status, then the body
//
// Both follow up to 10 redirects, decode a gzip content encoding, verify
// certificates against the system's trust store, take proxies from
// HTTPS_PROXY/HTTP_PROXY/NO_PROXY, reuse idle connections, and add no
// headers, cookies or credentials of their own.
#pragma once

#include <chrono>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qz::relz {

struct HTTPOptions {
  // Covers the whole exchange: connecting, redirects, head and body.
  std::chrono::milliseconds timeout{30000};
  bool useProxy = true;
  bool verifyTLS = true;
  int maxRedirects = 10;
};

// Receives one response: Status once (after redirects), then the body in
// pieces. An error from either ends the exchange and is what Get returns.
class BodySink {
 public:
  virtual ~BodySink() = default;
  virtual Error Status(int code) = 0;
  virtual Error Write(std::string_view data) = 0;
};

class HTTPClient {
 public:
  virtual ~HTTPClient() = default;
  // Safe to call from several threads at once.
  virtual Error Get(const std::string& url, BodySink& sink) = 0;
};

std::shared_ptr<HTTPClient> NewHTTPClient(const HTTPOptions& opts);

// The Connector's health route answers on this machine with a self-signed
// certificate: a short time-out, no proxy, no certificate verification.
inline HTTPOptions HealthProbeOptions() {
  return HTTPOptions{.timeout = std::chrono::seconds(5), .useProxy = false, .verifyTLS = false};
}

// The proxy for a URL from the environment ("" for none), the way both
// clients read it: HTTPS_PROXY or HTTP_PROXY by scheme (upper case first,
// then lower case), NO_PROXY matched by host suffix, and never a proxy for
// a loopback host.
std::string ProxyFromEnvironment(std::string_view url);

}  // namespace qz::relz
