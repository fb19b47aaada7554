/*
 * Runs one background thread that accepts loopback connections one at a time and answers each from
 * a path-to-Response map filled by Handle. The constructor opens the listener and starts the
 * thread. The destructor stops it, then closes the listener and any connections kept open. mu_
 * guards routes_ and requests_, which both the test thread and the server thread touch. stalled_
 * is used only by the server thread until the join. A response can be complete, cut by a reset,
 * cut and then held open, or never sent.
 */
#include "httpserver.h"

#include <algorithm>

namespace qz::relz::testing {

TestServer::TestServer() {
  listener_ = sockListenLoopback(&port_);
  thread_ = std::thread([this] { serve(); });
}

TestServer::~TestServer() {
  // stop_ must be set before the throwaway connection. Then the accept it wakes returns into a
  // loop that sees the flag and exits, and join cannot hang.
  stop_ = true;
  sockClose(sockConnectLoopback(port_));  // wakes the accept
  thread_.join();
  // Stalled and held connections stay open until here, after the join, so a client waiting on them
  // only sees them close at shutdown.
  for (Sock s : stalled_) sockClose(s);
  sockClose(listener_);
}

void TestServer::Handle(const std::string& path, Response r) {
  std::lock_guard<std::mutex> lock(mu_);
  routes_[path] = std::move(r);
}

std::vector<std::string> TestServer::Requests() {
  std::lock_guard<std::mutex> lock(mu_);
  return requests_;
}

void TestServer::serve() {
  while (!stop_) {
    Sock c = sockAccept(listener_);
    // A failed accept is retried rather than ending the loop; only stop_ ends it.
    if (c == kNoSock) continue;
    // This is the destructor's wake-up connection, or a late client; either way it is closed
    // unanswered.
    if (stop_) {
      sockClose(c);
      break;
    }
    answer(c);
  }
}

// One request per connection ("Connection: close"): enough for the tests and
// keeps the server single-threaded.
void TestServer::answer(Sock c) {
  std::string head;
  char buf[4096];
  // Only the request head is read, up to the blank line; any request body is never consumed. If
  // the peer closes or errors first, the connection is dropped without a reply.
  while (head.find("\r\n\r\n") == std::string::npos) {
    const long n = sockRecv(c, buf, sizeof buf);
    if (n <= 0) {
      sockClose(c);
      return;
    }
    head.append(buf, static_cast<size_t>(n));
  }
  // The route key is the text between the first two spaces, so "GET /a?b HTTP/1.1" looks up
  // "/a?b", query included.
  const size_t sp1 = head.find(' '), sp2 = head.find(' ', sp1 + 1);
  const std::string path = head.substr(sp1 + 1, sp2 - sp1 - 1);
  Response r;
  {
    std::lock_guard<std::mutex> lock(mu_);
    requests_.push_back(head.substr(0, head.find("\r\n\r\n")));
    auto it = routes_.find(path);
    if (it == routes_.end()) {
      r.status = 404;
      r.body = "404 page not found\n";
    } else {
      // The route is copied so the lock is released before any socket I/O.
      r = it->second;
    }
  }
  if (r.stall) {
    stalled_.push_back(c);
    return;
  }
  std::string out = "HTTP/1.1 " + std::to_string(r.status) + " X\r\nConnection: close\r\n";
  bool hasLength = false;
  for (const auto& [k, v] : r.headers) {
    out += k + ": " + v + "\r\n";
    if (k == "Content-Length") hasLength = true;
  }
  // Content-Length counts the whole body even when resetAfter or holdAfter cut it. The client is
  // therefore promised more bytes than it gets. A handler-supplied Content-Length suppresses this.
  if (!hasLength && r.status != 204 && r.status != 304) out += "Content-Length: " + std::to_string(r.body.size()) + "\r\n";
  out += "\r\n";
  if (r.resetAfter >= 0) {
    out += r.body.substr(0, static_cast<size_t>(r.resetAfter));
    sockSendAll(c, out.data(), out.size());
    sockReset(c);
    return;
  }
  if (r.holdAfter >= 0) {
    out += r.body.substr(0, static_cast<size_t>(r.holdAfter));
    sockSendAll(c, out.data(), out.size());
    stalled_.push_back(c);
    return;
  }
  // 204 and 304 replies never carry a body, even if one was registered.
  if (r.status != 204 && r.status != 304) out += r.body;
  sockSendAll(c, out.data(), out.size());
  sockClose(c);
}

}  // namespace qz::relz::testing
