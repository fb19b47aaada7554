/*
 * Lists this machine's addresses on Windows with GetAdaptersAddresses, walking each adapter's
 * unicast list and keeping, as canonical text, the addresses KeepAddress accepts. Anycast,
 * multicast and DNS server entries are skipped by the request flags.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>

#include <vector>

#include "utilz/ipaddr.h"
#include "utilz/netif.h"

namespace qz::utilz {

std::vector<std::string> NonLoopbackIPs() {
  std::vector<std::string> out;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buf;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  // The buffer starts at 16 KiB, and each ERROR_BUFFER_OVERFLOW sets size to what the call needs
  // for the next try. After four tries, or on any other error, rc is not NO_ERROR and the empty
  // list is returned.
  for (int attempt = 0; attempt < 4 && rc == ERROR_BUFFER_OVERFLOW; ++attempt) {
    buf.resize(size);
    rc = GetAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                              nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()), &size);
  }
  if (rc != NO_ERROR) return out;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buf.data()); a; a = a->Next) {
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (!sa) continue;
      std::optional<IPAddr> ip;
      if (sa->sa_family == AF_INET) {
        const auto* sin = reinterpret_cast<const sockaddr_in*>(sa);
        ip = IPAddr::FromV4(reinterpret_cast<const uint8_t*>(&sin->sin_addr));
      } else if (sa->sa_family == AF_INET6) {
        const auto* sin6 = reinterpret_cast<const sockaddr_in6*>(sa);
        ip = IPAddr::FromV6(reinterpret_cast<const uint8_t*>(&sin6->sin6_addr));
      }
      if (ip && KeepAddress(*ip)) out.push_back(ip->String());
    }
  }
  return out;
}

}  // namespace qz::utilz
