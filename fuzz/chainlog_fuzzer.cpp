// The reader of chain-signed log files and of per-piece key files: both
// take whatever a directory or an operator hands them.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "loglib/chainverify.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view in(reinterpret_cast<const char*>(data), size);
  (void)qz::loglib::ParseKeysFile(in);

  // Files are separated by a NUL byte, so one input can hold a whole chain
  // across rotations.
  std::vector<std::pair<std::string, std::string>> files;
  size_t start = 0;
  while (start <= in.size() && files.size() < 8) {
    size_t end = in.find('\0', start);
    if (end == std::string_view::npos) end = in.size();
    files.emplace_back("qz." + std::to_string(files.size()) + ".jsonl", std::string(in.substr(start, end - start)));
    start = end + 1;
  }
  qz::loglib::chainKeys keys;
  keys.secret = "fuzz-secret";
  (void)qz::loglib::VerifyChainContents(files, keys, true);
  (void)qz::loglib::VerifyChainContents(std::move(files), keys, false);
  return 0;
}
