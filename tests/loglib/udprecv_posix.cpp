/*
 * Builds the loopback UDP receiver on POSIX. The factory binds a datagram socket to loopback with
 * port 0, so the kernel picks a free port, and getsockname reads that port back. The receiver owns
 * the descriptor and closes it on destruction. receive waits in poll for the timeout, then reads
 * one datagram.
 */
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include "loglib/udprecv.h"

namespace qz::loglib::testing {
namespace {
class posixReceiver final : public udpReceiver {
 public:
  posixReceiver(int fd, int port) : fd_(fd), port_(port) {}
  ~posixReceiver() override { ::close(fd_); }
  int port() const override { return port_; }
  std::string receive(int timeoutMs) override {
    pollfd p{fd_, POLLIN, 0};
    // Both a timeout (0) and an error (-1) give an empty string.
    if (::poll(&p, 1, timeoutMs) <= 0) return {};
    char buf[65536];
    const ssize_t n = ::recv(fd_, buf, sizeof buf, 0);
    return n > 0 ? std::string(buf, static_cast<std::size_t>(n)) : std::string();
  }

 private:
  int fd_;
  int port_;
};
}  // namespace

std::unique_ptr<udpReceiver> newUDPReceiver() {
  const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (fd < 0) return nullptr;
  sockaddr_in sa{};
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len) != 0) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<posixReceiver>(fd, ntohs(sa.sin_port));
}

}  // namespace qz::loglib::testing
