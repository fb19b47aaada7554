#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "sock.h"

namespace qz::relz::testing {

Sock sockListenLoopback(int* port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof a;
  // Port 0 lets the system pick a free port; getsockname then fills a.sin_port with it.
  if (s < 0 || ::bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(s, 64) != 0 ||
      ::getsockname(s, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
    return kNoSock;
  }
  *port = ntohs(a.sin_port);
  return s;
}

Sock sockAccept(Sock l) { return ::accept4(static_cast<int>(l), nullptr, nullptr, SOCK_CLOEXEC); }

Sock sockConnectLoopback(int port) {
  const int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = htons(static_cast<uint16_t>(port));
  if (s >= 0 && ::connect(s, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) return s;
  // A socket that failed to connect is closed so its descriptor is not kept.
  if (s >= 0) ::close(s);
  return kNoSock;
}

long sockRecv(Sock s, char* buf, size_t n) { return ::recv(static_cast<int>(s), buf, n, 0); }

bool sockSendAll(Sock s, const char* data, size_t n) {
  while (n > 0) {
    // MSG_NOSIGNAL makes a send to a closed peer return an error instead of raising SIGPIPE.
    const ssize_t w = ::send(static_cast<int>(s), data, n, MSG_NOSIGNAL);
    // A return of 0 is treated as failure too, so the loop cannot spin without progress.
    if (w <= 0) return false;
    data += w;
    n -= static_cast<size_t>(w);
  }
  return true;
}

void sockClose(Sock s) {
  if (s != kNoSock) ::close(static_cast<int>(s));
}

void sockReset(Sock s) {
  // Linger on with a zero timeout makes close abort the connection, so the peer sees a reset.
  linger l{1, 0};
  ::setsockopt(static_cast<int>(s), SOL_SOCKET, SO_LINGER, &l, sizeof l);
  ::close(static_cast<int>(s));
}

}  // namespace qz::relz::testing
