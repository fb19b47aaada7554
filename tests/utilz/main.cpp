// The utilz tests; started with "child" as first argument the binary plays
// the child program of the process tests instead.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "selfexe.h"

namespace {

int child(int argc, char** argv) {
  using qz::utilz::testing::BinaryStdout;
  BinaryStdout();
  const std::string mode = argc > 2 ? argv[2] : "";
  if (mode == "args") {
    // Each argument followed by a NUL, so blanks and quotes show exactly.
    const auto args = qz::utilz::testing::Args(argc, argv);
    for (size_t i = 3; i < args.size(); ++i) std::fwrite(args[i].c_str(), 1, args[i].size() + 1, stdout);
  } else if (mode == "big") {
    const long n = std::atol(argv[3]);
    std::string chunk(4096, 'x');
    for (long done = 0; done < n; done += 4096) {
      std::fwrite(chunk.data(), 1, static_cast<size_t>(std::min<long>(4096, n - done)), stdout);
    }
    std::fputs("stderr is not captured", stderr);
  } else if (mode == "exit") {
    std::fputs("bye", stdout);
    std::fflush(stdout);
    std::exit(std::atoi(argv[3]));
  } else if (mode == "cwd") {
    std::fputs(qz::utilz::testing::CurrentDir().c_str(), stdout);
  } else if (mode == "stdin") {
    // An empty standard input ends at once.
    int c = std::getchar();
    std::fputs(c == EOF ? "eof" : "data", stdout);
  } else if (mode == "hang") {
    // Only ever ended by the caller's deadline.
    for (int i = 0; i < 600; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  std::fflush(stdout);
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "child") == 0) return child(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
