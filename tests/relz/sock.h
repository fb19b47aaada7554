// The few socket calls the loopback test server needs, per platform.
#pragma once

#include <cstddef>
#include <cstdint>

namespace qz::relz::testing {

using Sock = intptr_t;
constexpr Sock kNoSock = -1;

// A listening socket on 127.0.0.1 with a free port.
Sock sockListenLoopback(int* port);
Sock sockAccept(Sock listener);
Sock sockConnectLoopback(int port);
// Bytes received, 0 at the end, negative on failure.
long sockRecv(Sock s, char* buf, size_t n);
bool sockSendAll(Sock s, const char* data, size_t n);
void sockClose(Sock s);
// Closes so the peer sees a connection reset, not an orderly end.
void sockReset(Sock s);

}  // namespace qz::relz::testing
