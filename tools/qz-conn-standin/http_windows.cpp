#include <winsock2.h>
#include <ws2tcpip.h>

#include "standin.h"
#include "utilz/wide_windows.h"

namespace qz::standin {
namespace {

// Owns one SOCKET and closes it on destruction unless it is INVALID_SOCKET; copying is deleted so
// a socket is never closed twice.
class sock {
 public:
  explicit sock(SOCKET s) : s_(s) {}
  sock(const sock&) = delete;
  sock& operator=(const sock&) = delete;
  ~sock() {
    if (s_ != INVALID_SOCKET) closesocket(s_);
  }
  SOCKET get() const { return s_; }

 private:
  SOCKET s_;
};

class winsock {
 public:
  // ok_ records whether WSAStartup succeeded, so the destructor calls WSACleanup only to balance a
  // successful start.
  winsock() { ok_ = WSAStartup(MAKEWORD(2, 2), &data_) == 0; }
  winsock(const winsock&) = delete;
  winsock& operator=(const winsock&) = delete;
  ~winsock() {
    if (ok_) WSACleanup();
  }
  bool ok() const { return ok_; }

 private:
  WSADATA data_{};
  bool ok_ = false;
};

Error sockError(const std::string& what) {
  return NewError(what + ": " + utilz::SystemMessage(static_cast<DWORD>(WSAGetLastError())));
}

// One request per connection, read with a short time-out and a size cap so a
// slow or oversized client cannot hold the service.
void serveOne(SOCKET conn, HealthResponder& responder) {
  const DWORD timeoutMs = 2000;
  setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof timeoutMs);
  setsockopt(conn, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeoutMs), sizeof timeoutMs);
  std::string req;
  char buf[2048];
  // The cap is checked before each read, so a request can exceed 8192 bytes by up to one buffer:
  // at 8191 bytes another recv may add 2048, giving at most 10239.
  while (req.find("\r\n\r\n") == std::string::npos && req.size() < 8192) {
    const int n = recv(conn, buf, sizeof buf, 0);
    // Zero means the peer closed and a negative value means an error or the 2000 ms time-out;
    // either way nothing is answered and the caller's socket guard closes the connection.
    if (n <= 0) return;
    req.append(buf, static_cast<size_t>(n));
  }
  const auto resp = responder.Respond(req);
  if (!resp) return;
  size_t done = 0;
  // send may write only part of the buffer, so the loop resumes from the offset already written.
  while (done < resp->size()) {
    const int n = send(conn, resp->data() + done, static_cast<int>(resp->size() - done), 0);
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
  // Half-closing the send side tells the client the response is complete before the socket is
  // closed.
  shutdown(conn, SD_SEND);
}

}  // namespace

Error serveHTTP(int port, HealthResponder& responder, const std::atomic<bool>& stop,
                const std::function<void(int port)>& onListening) {
  const winsock ws;
  if (!ws.ok()) return sockError("start Winsock");
  // Declared after the Winsock guard so it is destroyed, and its socket closed, before WSACleanup
  // runs.
  const sock listener(socket(AF_INET, SOCK_STREAM, IPPROTO_TCP));
  if (listener.get() == INVALID_SOCKET) return sockError("socket");
  // Nobody else may take the port while we hold it.
  const BOOL one = TRUE;
  setsockopt(listener.get(), SOL_SOCKET, SO_EXCLUSIVEADDRUSE, reinterpret_cast<const char*>(&one), sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<u_short>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return sockError("listen on 127.0.0.1:" + std::to_string(port));
  }
  if (listen(listener.get(), 16) != 0) return sockError("listen");
  int len = sizeof addr;
  // With port 0 the system picks a free port; getsockname reads back the one actually bound so
  // onListening gets the real number.
  if (getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return sockError("getsockname");
  onListening(ntohs(addr.sin_port));

  while (!stop.load()) {
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(listener.get(), &readable);
    // A 100 ms select time-out lets the loop see the stop flag within about that long while no
    // client connects.
    timeval tv{0, 100000};
    const int n = select(0, &readable, nullptr, nullptr, &tv);
    if (n == SOCKET_ERROR) return sockError("select");
    if (n == 0) continue;
    const sock conn(accept(listener.get(), nullptr, nullptr));
    // A failed accept is skipped and the loop keeps listening.
    if (conn.get() == INVALID_SOCKET) continue;
    serveOne(conn.get(), responder);
  }
  return {};
}

}  // namespace qz::standin
