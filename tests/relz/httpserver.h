// A loopback HTTP/1.1 server for the download tests: canned responses per
// path, including broken ones (a connection reset half way through).
#pragma once

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "sock.h"

namespace qz::relz::testing {

struct Response {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  long long resetAfter = -1;  // send this many body bytes, then reset the connection
  bool stall = false;         // never answer; the connection stays open until the server stops
  long long holdAfter = -1;   // send this many body bytes, then nothing more; the connection stays open
                              // until the server stops
};

class TestServer {
 public:
  TestServer();
  ~TestServer();
  TestServer(const TestServer&) = delete;
  TestServer& operator=(const TestServer&) = delete;

  void Handle(const std::string& path, Response r);
  std::string URL() const { return "http://127.0.0.1:" + std::to_string(port_); }
  // The raw request heads received, in order.
  std::vector<std::string> Requests();

 private:
  void serve();
  void answer(Sock c);
  int port_ = 0;
  Sock listener_ = kNoSock;
  std::atomic<bool> stop_{false};
  std::mutex mu_;
  std::map<std::string, Response> routes_;
  std::vector<std::string> requests_;
  std::vector<Sock> stalled_;
  std::thread thread_;
};

}  // namespace qz::relz::testing
