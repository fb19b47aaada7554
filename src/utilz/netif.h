// This machine's routable addresses, for the addresses shown to the user.
#pragma once

#include <string>
#include <vector>

#include "utilz/ipaddr.h"

namespace qz::utilz {

// The interfaces' unicast addresses that are global unicast and not
// loopback (private ranges included), IPv4 and IPv6, in the system's order.
// A failure to list them gives an empty list.
std::vector<std::string> NonLoopbackIPs();

// The filter NonLoopbackIPs applies to each address.
inline bool KeepAddress(const IPAddr& ip) { return !ip.IsLoopback() && ip.IsGlobalUnicast(); }

}  // namespace qz::utilz
