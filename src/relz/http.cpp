/*
 * Picks an outgoing proxy for a URL from environment variables, for both platform clients.
 * ProxyFromEnvironment chooses the variable by scheme, then filters the host and port through the
 * NO_PROXY list in noProxyMatches.
 */
#include "relz/http.h"

#include "base/strings.h"
#include "utilz/file.h"
#include "utilz/url.h"

namespace qz::relz {
namespace {

std::string env2(const char* upper, const char* lower) {
  std::string v = utilz::GetEnv(upper);
  // The upper-case variable wins whenever it is non-empty; the lower-case one is only a fallback.
  return v.empty() ? utilz::GetEnv(lower) : v;
}

bool noProxyMatches(std::string_view host, std::string_view port, std::string_view list) {
  const std::string h = ToLowerASCII(host);
  while (!list.empty()) {
    const size_t comma = list.find(',');
    std::string entry = ToLowerASCII(TrimSpace(list.substr(0, comma)));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
    if (entry.empty()) continue;
    if (entry == "*") return true;
    // An entry may name a port: "host:8080".
    if (const size_t colon = entry.rfind(':'); colon != std::string::npos && entry.find(']') == std::string::npos &&
                                               entry.find(':') == colon) {
      if (entry.substr(colon + 1) != port) continue;
      entry.resize(colon);
    }
    // A leading dot is dropped, so ".example.com" and "example.com" behave alike.
    if (!entry.empty() && entry[0] == '.') entry.erase(0, 1);
    if (h == entry) return true;
    // A suffix matches only at a label boundary: "a.example.com" matches "example.com", but
    // "badexample.com" does not.
    if (h.size() > entry.size() && h.compare(h.size() - entry.size(), entry.size(), entry) == 0 &&
        h[h.size() - entry.size() - 1] == '.') {
      return true;
    }
  }
  return false;
}

}  // namespace

std::string ProxyFromEnvironment(std::string_view url) {
  auto u = utilz::ParseURL(url);
  if (!u) return "";
  if (utilz::IsLoopbackHost(u->hostname)) return "";
  std::string proxy;
  if (u->scheme == "https") {
    proxy = env2("HTTPS_PROXY", "https_proxy");
  } else if (u->scheme == "http") {
    proxy = env2("HTTP_PROXY", "http_proxy");
  }
  if (proxy.empty()) return "";
  if (noProxyMatches(u->hostname, u->port, env2("NO_PROXY", "no_proxy"))) return "";
  // A bare host:port means an http proxy.
  if (proxy.find("://") == std::string::npos) proxy = "http://" + proxy;
  return proxy;
}

}  // namespace qz::relz
