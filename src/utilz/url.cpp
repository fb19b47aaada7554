/*
 * Parses just enough of a URL for the contact policy and applies that policy. ParseURL rejects
 * control characters, then takes an optional scheme, then, only after "//", an authority split
 * into user info, host and port, and checks percent escapes in the host and the rest.
 * CheckSecureURL trims the text, parses it, and accepts https, or http when IsLoopbackHost
 * recognises the host by address or by the localhost name.
 */
#include "utilz/url.h"

#include "base/quote.h"
#include "base/strings.h"
#include "utilz/ipaddr.h"

namespace qz::utilz {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHex(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

Error parseError(std::string_view raw, std::string_view why) {
  return NewError("parse " + Quote(raw) + ": " + std::string(why));
}

// True when every '%' is followed by two hex digits: "a%2F" passes, while "a%2" and "%G1" fail.
bool validEscapes(std::string_view s) {
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] != '%') continue;
    if (i + 2 >= s.size()) return false;
    if (!isHex(s[i + 1]) || !isHex(s[i + 2])) return false;
    i += 2;
  }
  return true;
}

}  // namespace

Expected<URL> ParseURL(std::string_view raw) {
  // Any byte below 0x20, or DEL, fails the whole URL before it is split; bytes 0x80 and above pass
  // because c is unsigned.
  for (unsigned char c : raw) {
    if (c < 0x20 || c == 0x7f) return parseError(raw, "invalid control character in URL");
  }
  URL u;
  std::string_view s = raw;
  // Scheme: a letter followed by letters, digits, "+", "-" or ".", then ":".
  for (size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    if (isAlpha(c)) continue;
    if ((isDigit(c) || c == '+' || c == '-' || c == '.') && i > 0) continue;
    // A run of scheme characters not ending in ':', as in "example.com/x", sets no scheme; the
    // break leaves s unchanged.
    if (c == ':') {
      if (i == 0) return parseError(raw, "missing protocol scheme");
      u.scheme = ToLowerASCII(s.substr(0, i));
      s.remove_prefix(i + 1);
    }
    break;
  }
  // An authority exists only after "//". It runs to the first '/', '?' or '#', and s keeps that
  // delimiter onward.
  if (s.size() >= 2 && s[0] == '/' && s[1] == '/') {
    s.remove_prefix(2);
    const size_t end = s.find_first_of("/?#");
    std::string_view authority = s.substr(0, end);
    s = end == std::string_view::npos ? std::string_view() : s.substr(end);
    // The last '@' ends the user info, so for "a@b@h" the host is "h"; only the fact that user
    // info was present is kept.
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      u.hasUserInfo = true;
      authority.remove_prefix(at + 1);
    }
    std::string_view host = authority;
    std::string_view port;
    // For a bracketed host, anything after ']' must be ':' plus a port: "[::1]:8080" gives host
    // "[::1]", hostname "::1" and port "8080".
    if (!host.empty() && host[0] == '[') {
      const size_t close = host.find(']');
      if (close == std::string_view::npos) return parseError(raw, "missing ']' in host");
      std::string_view after = host.substr(close + 1);
      if (!after.empty()) {
        if (after[0] != ':') return parseError(raw, "invalid port " + Quote(after) + " after host");
        port = after.substr(1);
      }
      host = host.substr(0, close + 1);
      u.hostname = std::string(host.substr(1, host.size() - 2));
      // An IPv6 literal in brackets must be an address (a zone is allowed
      // by the URL syntax but not by the loopback rules).
      std::string_view inner = u.hostname;
      // A zone such as "%eth0" is cut off only for the address check; hostname keeps it.
      if (const size_t pct = inner.find('%'); pct != std::string_view::npos) inner = inner.substr(0, pct);
      if (!IPAddr::Parse(inner)) return parseError(raw, "invalid IPv6 host " + Quote(host));
    } else {
      // Without brackets the last ':' starts the port: "h:80" gives host "h" and port "80".
      const size_t colon = host.rfind(':');
      if (colon != std::string_view::npos) {
        port = host.substr(colon + 1);
        host = host.substr(0, colon);
      }
      for (char c : host) {
        if (c == ' ' || c == '<' || c == '>' || c == '"' || c == '`' || c == '{' || c == '}' || c == '|' ||
            c == '\\' || c == '^' || c == '[' || c == ']') {
          return parseError(raw, "invalid character " + Quote(std::string(1, c)) + " in host name");
        }
      }
      if (!validEscapes(host)) return parseError(raw, "invalid URL escape in host");
      u.hostname = std::string(host);
    }
    // An empty port, as in "h:", passes; any non-digit fails.
    for (char c : port) {
      if (!isDigit(c)) return parseError(raw, "invalid port " + Quote(std::string(":") + std::string(port)) + " after host");
    }
    u.host = std::string(host);
    u.port = std::string(port);
  }
  if (!validEscapes(s)) return parseError(raw, "invalid URL escape");
  u.rest = std::string(s);
  return u;
}

Error CheckSecureURL(std::string_view what, std::string_view rawURL) {
  const std::string w(what);
  const std::string_view text = TrimSpace(rawURL);
  if (text.empty()) return NewError(w + " cannot be empty");
  auto u = ParseURL(text);
  if (!u) return Wrap(u.error(), w + " is not a valid URL");
  if (u->host.empty()) return NewError(w + " must be an absolute URL, for example https://example.com");
  if (u->hasUserInfo) {
    return NewError(w +
                    " must not carry a username or password in the URL itself; a credential in a URL is a "
                    "credential in every log it reaches");
  }
  // ParseURL lowered the scheme, so "HTTPS" passes as well.
  if (u->scheme == "https") return Error();
  if (u->scheme == "http") {
    // The test uses hostname, which has no port or brackets.
    if (IsLoopbackHost(u->hostname)) return Error();
    return NewError(w + " must use https (only a loopback host may use http)");
  }
  return NewError(w + " must use https, not " + Quote(u->scheme));
}

bool IsLoopbackHost(std::string_view host) {
  // A trailing dot is dropped, so "localhost." still counts.
  std::string_view h = TrimSpace(host);
  if (!h.empty() && h.back() == '.') h.remove_suffix(1);
  const std::string lower = ToLowerASCII(h);
  if (lower.empty()) return false;
  std::string_view bare = lower;
  while (!bare.empty() && (bare.front() == '[' || bare.front() == ']')) bare.remove_prefix(1);
  while (!bare.empty() && (bare.back() == '[' || bare.back() == ']')) bare.remove_suffix(1);
  // Brackets are stripped at both ends first, so "[::1]" and "::1" agree. Any literal address is
  // decided here and never reaches the name test.
  if (auto ip = IPAddr::Parse(bare)) return ip->IsLoopback();
  // "app.localhost" matches the suffix; "xlocalhost" does not, because the dot is part of the
  // suffix.
  static constexpr std::string_view kSuffix = ".localhost";
  return lower == "localhost" ||
         (lower.size() >= kSuffix.size() && lower.compare(lower.size() - kSuffix.size(), kSuffix.size(), kSuffix) == 0);
}

}  // namespace qz::utilz
