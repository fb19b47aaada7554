// Writes a rotating log family with awkward values into the directory
// given as the only argument, for jq_readback_test.sh to read back.
#include <atomic>
#include <chrono>
#include <cstdio>
#include <string>

#include "loglib/logger.h"

int main(int argc, char** argv) {
  using namespace qz::loglib;
  if (argc != 2) {
    std::fprintf(stderr, "usage: jq_sample DIR\n");
    return 2;
  }
  // File names have one-second resolution: a clock that moves a second
  // every 50 readings gives each rotation a file of its own.
  std::atomic<int> calls{0};
  const auto start = std::chrono::system_clock::now();
  Clock clock = [&calls, start] { return start + std::chrono::seconds(calls++ / 50); };
  auto l = New("sample", {OptDestination(DstFile), OptSeverity(SeverityDebug), OptClock(clock),
                          OptFileOptions({.LogDir = argv[1], .MaxFilesToKeep = 100, .MaxSizeInBytes = 4096})});
  if (!l) {
    std::fprintf(stderr, "%s\n", l.error().Message().c_str());
    return 1;
  }
  LoggerPtr log = *l;
  const std::string tricky = std::string("q\"b\\s/<tag>'it'\n\r\t\f\b") + std::string(1, '\0') +
                             "\x01\x1f\x7f gr\xc3\xbc\xc3\x9f \xe2\x82\xac";
  log->Wrn().Svc("sample").Fn("tricky").Str("value", tricky).Str("z", "1").Str("a", "2").Comment("%s", "done").Write();
  for (int i = 0; i < 300; ++i) {
    log->Inf().Svc("sample").Fn("fill").Num("i", i).Error(qz::NewError("e \"" + std::to_string(i) + "\"")).Write();
    log->Dbg().Fn("debug").Comment("line %d", i).Write();
  }
  if (qz::Error err = log->Close()) {
    std::fprintf(stderr, "%s\n", err.Message().c_str());
    return 1;
  }
  return 0;
}
