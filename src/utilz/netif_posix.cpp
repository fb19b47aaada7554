/*
 * Lists this machine's addresses on POSIX systems with getifaddrs. Each entry that has both an
 * address and a netmask is turned into an IPAddr from its IPv4 or IPv6 bytes, filtered by
 * KeepAddress, and added as canonical text.
 */
#include <ifaddrs.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include "utilz/ipaddr.h"
#include "utilz/netif.h"

namespace qz::utilz {

std::vector<std::string> NonLoopbackIPs() {
  std::vector<std::string> out;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return out;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    // Unicast addresses are the ones with a network mask.
    if (!a->ifa_addr || !a->ifa_netmask) continue;
    std::optional<IPAddr> ip;
    // Other families, such as link-layer entries, leave ip empty and are skipped.
    if (a->ifa_addr->sa_family == AF_INET) {
      const auto* sin = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
      ip = IPAddr::FromV4(reinterpret_cast<const uint8_t*>(&sin->sin_addr));
    } else if (a->ifa_addr->sa_family == AF_INET6) {
      const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
      ip = IPAddr::FromV6(reinterpret_cast<const uint8_t*>(&sin6->sin6_addr));
    }
    if (ip && KeepAddress(*ip)) out.push_back(ip->String());
  }
  ::freeifaddrs(list);
  return out;
}

}  // namespace qz::utilz
