#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "standin.h"

namespace qz::standin {
namespace {

// Owns a descriptor and closes it when it goes out of scope; copying is deleted so it is closed
// once.
class fd {
 public:
  explicit fd(int v) : v_(v) {}
  fd(const fd&) = delete;
  fd& operator=(const fd&) = delete;
  ~fd() {
    if (v_ >= 0) ::close(v_);
  }
  int get() const { return v_; }

 private:
  int v_;
};

Error sysError(const char* what) { return NewError(std::string(what) + ": " + std::strerror(errno)); }

// One request per connection, read with a short time-out and a size cap so a
// slow or oversized client cannot hold the service.
void serveOne(int conn, HealthResponder& responder) {
  timeval tv{2, 0};
  ::setsockopt(conn, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  ::setsockopt(conn, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
  std::string req;
  char buf[2048];
  // Reads until the blank line that ends the headers or until at least 8192 bytes arrived; a body
  // is never read, and a time-out or closed peer drops the connection without a reply.
  while (req.find("\r\n\r\n") == std::string::npos && req.size() < 8192) {
    const ssize_t n = ::recv(conn, buf, sizeof buf, 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    req.append(buf, static_cast<size_t>(n));
  }
  const auto resp = responder.Respond(req);
  if (!resp) return;
  size_t done = 0;
  while (done < resp->size()) {
    // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE; partial sends
    // loop until every byte is out.
    const ssize_t n = ::send(conn, resp->data() + done, resp->size() - done, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
  ::shutdown(conn, SHUT_WR);
}

}  // namespace

Error serveHTTP(int port, HealthResponder& responder, const std::atomic<bool>& stop,
                const std::function<void(int port)>& onListening) {
  fd listener(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
  if (listener.get() < 0) return sysError("socket");
  const int one = 1;
  ::setsockopt(listener.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(port));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listener.get(), reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    return sysError(("listen on 127.0.0.1:" + std::to_string(port)).c_str());
  }
  if (::listen(listener.get(), 16) != 0) return sysError("listen");
  socklen_t len = sizeof addr;
  if (::getsockname(listener.get(), reinterpret_cast<sockaddr*>(&addr), &len) != 0) return sysError("getsockname");
  onListening(ntohs(addr.sin_port));

  while (!stop.load()) {
    pollfd p{listener.get(), POLLIN, 0};
    const int n = ::poll(&p, 1, 100);
    if (n < 0 && errno != EINTR) return sysError("poll");
    if (n <= 0) continue;
    // A failed accept just goes back to polling.
    const fd conn(::accept4(listener.get(), nullptr, nullptr, SOCK_CLOEXEC));
    if (conn.get() < 0) continue;
    serveOne(conn.get(), responder);
  }
  return {};
}

}  // namespace qz::standin
