// Writes a rotating W3C log family of known requests into the directory
// given as the only argument, for w3c_goaccess_test.sh to read back.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "loglib/logger.h"

int main(int argc, char** argv) {
  using namespace qz::loglib;
  if (argc != 2) {
    std::fprintf(stderr, "usage: w3c_sample DIR\n");
    return 2;
  }
  // File names have one-second resolution: a clock that moves a second
  // every 20 readings gives each rotation a file of its own.
  std::atomic<int> calls{0};
  const auto start = std::chrono::system_clock::now();
  Clock clock = [&calls, start] { return start + std::chrono::seconds(calls++ / 20); };
  auto l = New("websrv", {OptDestination(DstFile), OptW3C(true), OptClock(clock),
                          OptFileOptions({.LogDir = argv[1], .MaxFilesToKeep = 100, .MaxSizeInBytes = 4096})});
  if (!l) {
    std::fprintf(stderr, "%s\n", l.error().Message().c_str());
    return 1;
  }
  LoggerPtr log = *l;
  // 120 requests: every fourth one is a 404, every third a POST; one path
  // with a blank and one query with reserved bytes.
  for (int i = 0; i < 120; ++i) {
    log->Inf()
        .Str("clientIp", std::string("192.0.2.") + std::to_string(1 + i % 7))
        .Str("username", i % 2 ? "ann" : "")
        .Str("serverIp", "198.51.100.1")
        .Str("serverPort", "443")
        .Str("method", i % 3 == 0 ? "POST" : "GET")
        .Str("path", i % 5 == 0 ? "/files/a b.txt" : std::string("/p") + std::to_string(i % 4))
        .Str("queryString", i % 2 ? "x=1&y=2" : "")
        .Str("statusCode", i % 4 == 0 ? "404" : "200")
        .Str("srvToCliBytes", std::to_string(100 + i))
        .Str("cliToSrvBytes", "64")
        .Str("latencyMillisec", std::to_string(i % 9))
        .Str("userAgent", "Agent/1.0 (test; x64)")
        .Str("protocol", "HTTP/1.1")
        .Str("latencyHuman", std::to_string(i % 9) + "ms")
        .Comment("request %d", i)
        .Write();
    if (i % 10 == 0) log->Wrn().Str("message", std::string("checkpoint {") + std::to_string(i) + "}").Write();
  }
  if (qz::Error err = log->Close()) {
    std::fprintf(stderr, "%s\n", err.Message().c_str());
    return 1;
  }
  return 0;
}
