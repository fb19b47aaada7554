#include <winsock2.h>
#include <ws2tcpip.h>

#include <mutex>

#include "sock.h"

namespace qz::relz::testing {
namespace {
// Starts Winsock 2.2 once for the process; call_once keeps concurrent first calls from starting it
// twice.
void init() {
  static std::once_flag once;
  std::call_once(once, [] {
    WSADATA d;
    WSAStartup(MAKEWORD(2, 2), &d);
  });
}
}  // namespace

Sock sockListenLoopback(int* port) {
  // Winsock must be started before socket is called, so the calls that create sockets call init
  // first.
  init();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof a;
  // Port 0 lets the system pick a free port; getsockname reports it back through a.
  if (s == INVALID_SOCKET || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 64) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    return kNoSock;
  }
  *port = ntohs(a.sin_port);
  return static_cast<Sock>(s);
}

Sock sockAccept(Sock l) {
  SOCKET s = ::accept(static_cast<SOCKET>(l), nullptr, nullptr);
  // Mapping INVALID_SOCKET to kNoSock lets callers compare with one value on every platform.
  return s == INVALID_SOCKET ? kNoSock : static_cast<Sock>(s);
}

Sock sockConnectLoopback(int port) {
  init();
  SOCKET s = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<u_short>(port));
  if (s != INVALID_SOCKET && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return static_cast<Sock>(s);
  if (s != INVALID_SOCKET) ::closesocket(s);
  return kNoSock;
}

// The length is narrowed to int because Winsock's recv takes an int.
long sockRecv(Sock s, char* buf, size_t n) { return ::recv(static_cast<SOCKET>(s), buf, static_cast<int>(n), 0); }

bool sockSendAll(Sock s, const char* data, size_t n) {
  while (n > 0) {
    // Each send is capped at 1 << 20 (1,048,576) bytes so the length fits send's int parameter; a
    // 3 MiB buffer takes at least three calls.
    const int w = ::send(static_cast<SOCKET>(s), data, static_cast<int>(std::min<size_t>(n, 1 << 20)), 0);
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

void sockClose(Sock s) {
  if (s != kNoSock) ::closesocket(static_cast<SOCKET>(s));
}

void sockReset(Sock s) {
  // A zero linger timeout makes closesocket abort the connection, so the peer sees a reset.
  linger l{1, 0};
  ::setsockopt(static_cast<SOCKET>(s), SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&l), sizeof l);
  ::closesocket(static_cast<SOCKET>(s));
}

}  // namespace qz::relz::testing
