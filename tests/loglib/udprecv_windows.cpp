/*
 * Builds the same receiver over Winsock. WSAStartup must succeed before socket is called. The
 * socket is bound to loopback with port 0 and the chosen port is read back. receive waits in
 * select, whose first argument Windows ignores, then reads one datagram.
 */
#include <winsock2.h>
#include <ws2tcpip.h>

#include "loglib/udprecv.h"

namespace qz::loglib::testing {
namespace {
class winReceiver final : public udpReceiver {
 public:
  winReceiver(SOCKET s, int port) : s_(s), port_(port) {}
  ~winReceiver() override { closesocket(s_); }
  int port() const override { return port_; }
  std::string receive(int timeoutMs) override {
    fd_set set;
    FD_ZERO(&set);
    FD_SET(s_, &set);
    // Splits the milliseconds into seconds and microseconds: 2500 ms becomes 2 s and 500000 µs.
    timeval tv{timeoutMs / 1000, (timeoutMs % 1000) * 1000};
    if (select(0, &set, nullptr, nullptr, &tv) <= 0) return {};
    char buf[65536];
    const int n = recv(s_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }

 private:
  SOCKET s_;
  int port_;
};
}  // namespace

std::unique_ptr<udpReceiver> newUDPReceiver() {
  WSADATA data;
  if (WSAStartup(MAKEWORD(2, 2), &data) != 0) return nullptr;
  SOCKET s = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
  if (s == INVALID_SOCKET) return nullptr;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  int len = sizeof sa;
  if (bind(s, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      getsockname(s, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    // The socket is closed on failure, so a null result leaks no handle.
    closesocket(s);
    return nullptr;
  }
  return std::make_unique<winReceiver>(s, ntohs(sa.sin_port));
}

}  // namespace qz::loglib::testing
