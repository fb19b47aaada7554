/*
 * Opens POSIX sockets for the syslog sink: unix stream or datagram sockets by path, otherwise udp
 * or tcp by host:port through getaddrinfo. The connection object owns the descriptor and sends a
 * whole message per call.
 */
#include <netdb.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "loglib/syslog.h"

namespace qz::loglib {

namespace {
class fdConn final : public syslogConn {
 public:
  explicit fdConn(int fd) : fd_(fd) {}
  // Owns fd; copying is deleted so the descriptor is closed exactly once.
  ~fdConn() override { ::close(fd_); }
  fdConn(const fdConn&) = delete;
  fdConn& operator=(const fdConn&) = delete;
  qz::Error send(std::string_view msg) override {
    while (!msg.empty()) {
      // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE; the loop
      // finishes partial stream sends and retries on EINTR.
      const ssize_t n = ::send(fd_, msg.data(), msg.size(), MSG_NOSIGNAL);
      if (n < 0) {
        if (errno == EINTR) continue;
        return qz::NewError(std::string("syslog write: ") + std::strerror(errno));
      }
      msg.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

 private:
  int fd_;
};

bool splitHostPort(const std::string& address, std::string& host, std::string& port) {
  // The last colon splits, so "[::1]:514" yields host ::1 and port 514 once the brackets are
  // stripped.
  const std::size_t colon = address.rfind(':');
  if (colon == std::string::npos) return false;
  host = address.substr(0, colon);
  port = address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  // No colon or an empty port is rejected.
  return !port.empty();
}
}  // namespace

std::unique_ptr<syslogConn> dialSyslog(const std::string& network, const std::string& address, qz::Error& err) {
  if (network == "unix" || network == "unixgram") {
    sockaddr_un sa{};
    sa.sun_family = AF_UNIX;
    // The path and its terminator must fit in sun_path.
    if (address.size() >= sizeof sa.sun_path) {
      err = qz::NewError("dial " + network + " " + address + ": path too long");
      return nullptr;
    }
    std::memcpy(sa.sun_path, address.c_str(), address.size() + 1);
    const int fd = ::socket(AF_UNIX, (network == "unix" ? SOCK_STREAM : SOCK_DGRAM) | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof sa) != 0) {
      err = qz::NewError("dial " + network + " " + address + ": " + std::strerror(errno));
      if (fd >= 0) ::close(fd);
      return nullptr;
    }
    return std::make_unique<fdConn>(fd);
  }
  int type;
  if (network == "udp" || network == "udp4" || network == "udp6") {
    type = SOCK_DGRAM;
  } else if (network == "tcp" || network == "tcp4" || network == "tcp6") {
    type = SOCK_STREAM;
  } else {
    err = qz::NewError("dial " + network + ": unknown network");
    return nullptr;
  }
  std::string host, port;
  if (!splitHostPort(address, host, port)) {
    err = qz::NewError("dial " + network + " " + address + ": missing port in address");
    return nullptr;
  }
  addrinfo hints{};
  hints.ai_socktype = type;
  // A 4 or 6 suffix pins the address family; plain udp or tcp accepts either.
  hints.ai_family = network.back() == '4' ? AF_INET : network.back() == '6' ? AF_INET6 : AF_UNSPEC;
  addrinfo* res = nullptr;
  if (const int rc = ::getaddrinfo(host.c_str(), port.c_str(), &hints, &res); rc != 0) {
    err = qz::NewError("dial " + network + " " + address + ": " + gai_strerror(rc));
    return nullptr;
  }
  // Frees the address list on every return below.
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> guard(res, freeaddrinfo);
  int lastErrno = 0;
  // Addresses are tried in resolver order and the first that connects wins; for udp, connect only
  // fixes the peer.
  for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
    const int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) {
      lastErrno = errno;
      continue;
    }
    if (::connect(fd, ai->ai_addr, ai->ai_addrlen) == 0) return std::make_unique<fdConn>(fd);
    lastErrno = errno;
    ::close(fd);
  }
  // The error reports the last address's failure.
  err = qz::NewError("dial " + network + " " + address + ": " + std::strerror(lastErrno));
  return nullptr;
}

std::string syslogHostname() {
  char buf[256] = {};
  // Reading one byte less into a zeroed buffer keeps it terminated even if the name is truncated.
  if (::gethostname(buf, sizeof buf - 1) != 0) return "-";
  return buf;
}

int syslogPid() { return static_cast<int>(::getpid()); }

}  // namespace qz::loglib
