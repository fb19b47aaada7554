/*
 * Connects to a syslog endpoint over Winsock and supplies the host name and process id on Windows.
 * dialSyslog starts Winsock once, maps the network name to a datagram or stream socket, resolves
 * host and port, and tries each resolved address in turn. The first socket that connects is
 * wrapped in socketConn, which owns it, sends straight through it and closes it on destruction.
 */
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <mutex>

#include "loglib/syslog.h"

namespace qz::loglib {

namespace {
void startWinsock() {
  static std::once_flag once;
  // call_once makes concurrent first dials wait until the single WSAStartup call has finished.
  std::call_once(once, [] {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  });
}

class socketConn final : public syslogConn {
 public:
  explicit socketConn(SOCKET s) : s_(s) {}
  ~socketConn() override { closesocket(s_); }
  socketConn(const socketConn&) = delete;
  socketConn& operator=(const socketConn&) = delete;
  qz::Error send(std::string_view msg) override {
    while (!msg.empty()) {
      // ::send takes an int length, so a message longer than 0x40000000 bytes goes out in pieces
      // of that size; a partial send leaves the rest in msg for the next pass.
      const int chunk = msg.size() > 0x40000000 ? 0x40000000 : static_cast<int>(msg.size());
      const int n = ::send(s_, msg.data(), chunk, 0);
      if (n == SOCKET_ERROR) return qz::NewError("syslog write: error " + std::to_string(WSAGetLastError()));
      msg.remove_prefix(static_cast<std::size_t>(n));
    }
    return {};
  }

 private:
  SOCKET s_;
};
}  // namespace

std::unique_ptr<syslogConn> dialSyslog(const std::string& network, const std::string& address, qz::Error& err) {
  startWinsock();
  int type;
  if (network == "udp" || network == "udp4" || network == "udp6") {
    type = SOCK_DGRAM;
  } else if (network == "tcp" || network == "tcp4" || network == "tcp6") {
    type = SOCK_STREAM;
  } else {
    err = qz::NewError("dial " + network + ": unknown network");
    return nullptr;
  }
  // The last colon splits host from port so IPv6 hosts keep their inner colons: "[::1]:514" gives
  // host "[::1]" and port "514". An address ending in ":" is refused.
  const std::size_t colon = address.rfind(':');
  if (colon == std::string::npos || colon + 1 == address.size()) {
    err = qz::NewError("dial " + network + " " + address + ": missing port in address");
    return nullptr;
  }
  std::string host = address.substr(0, colon);
  const std::string port = address.substr(colon + 1);
  // Brackets around an IPv6 literal are stripped before resolution, so "[::1]" becomes "::1".
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  addrinfo hints{};
  hints.ai_socktype = type;
  // A trailing 4 or 6 in the network name restricts resolution to that family; plain udp or tcp
  // accepts either.
  hints.ai_family = network.back() == '4' ? AF_INET : network.back() == '6' ? AF_INET6 : AF_UNSPEC;
  addrinfo* res = nullptr;
  if (const int rc = getaddrinfo(host.c_str(), port.c_str(), &hints, &res); rc != 0) {
    err = qz::NewError("dial " + network + " " + address + ": error " + std::to_string(rc));
    return nullptr;
  }
  std::unique_ptr<addrinfo, void (*)(addrinfo*)> guard(res, freeaddrinfo);
  int lastErr = 0;
  // When no address connects, only the error of the last one tried is reported.
  for (addrinfo* ai = res; ai != nullptr; ai = ai->ai_next) {
    SOCKET s = socket(ai->ai_family, ai->ai_socktype, ai->ai_protocol);
    if (s == INVALID_SOCKET) {
      lastErr = WSAGetLastError();
      continue;
    }
    if (connect(s, ai->ai_addr, static_cast<int>(ai->ai_addrlen)) == 0) return std::make_unique<socketConn>(s);
    lastErr = WSAGetLastError();
    closesocket(s);
  }
  err = qz::NewError("dial " + network + " " + address + ": error " + std::to_string(lastErr));
  return nullptr;
}

std::string syslogHostname() {
  char buf[256] = {};
  DWORD n = sizeof buf;
  // On success n holds the name length without the terminator. On failure the host name is "-".
  if (!GetComputerNameA(buf, &n)) return "-";
  return std::string(buf, n);
}

int syslogPid() { return static_cast<int>(GetCurrentProcessId()); }

}  // namespace qz::loglib
