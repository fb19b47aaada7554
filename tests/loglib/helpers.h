// Shared fixtures of the logging library's tests: a writer that keeps what
// it receives, a clock the test moves, and a scratch directory.
#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "loglib/logger.h"

namespace qz::loglib::testing {

// Collects everything written into one string under a mutex, so several threads may write. Close
// only counts calls and does not stop later writes.
class memWriter final : public Writer {
 public:
  qz::Error Write(std::string_view bytes) override {
    std::lock_guard lock(mu_);
    data_.append(bytes);
    return {};
  }
  qz::Error Close() override {
    closes_.fetch_add(1);
    return {};
  }
  // Returns a copy taken under the lock.
  std::string data() {
    std::lock_guard lock(mu_);
    return data_;
  }
  // Splits on '\n' and drops it; a last line without '\n' is still returned.
  std::vector<std::string> lines() {
    std::vector<std::string> out;
    std::istringstream in(data());
    for (std::string l; std::getline(in, l);) out.push_back(l);
    return out;
  }
  int closes() const { return closes_.load(); }

 private:
  std::mutex mu_;
  std::string data_;
  std::atomic<int> closes_{0};
};

// A clock that stands still until the test moves it.
class fakeClock {
 public:
  // Holds the time as whole milliseconds in an atomic, so any finer part of t is dropped.
  explicit fakeClock(std::chrono::system_clock::time_point t) : ms_(toMs(t)) {}
  // The returned Clock reads ms_ on every call, so set and advance affect later readings. It holds
  // this, so the fakeClock must outlive every logger given it.
  Clock clock() {
    return [this] { return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms_.load())); };
  }
  void set(std::chrono::system_clock::time_point t) { ms_.store(toMs(t)); }
  void advance(std::chrono::milliseconds d) { ms_.fetch_add(d.count()); }

 private:
  static std::int64_t toMs(std::chrono::system_clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(t.time_since_epoch()).count();
  }
  std::atomic<std::int64_t> ms_;
};

// 2026-08-26 16:11:00.123 UTC
inline std::chrono::system_clock::time_point sampleTime() {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(1787760660123LL));
}

// A fresh directory, removed with everything in it at the end of the test.
class scratchDir {
 public:
  scratchDir() {
    std::random_device rd;
    // Two random_device draws make up the name.
    path_ = std::filesystem::temp_directory_path() / ("qzlog-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path_);
  }
  ~scratchDir() {
    std::error_code ec;
    // The error_code overload keeps the destructor from throwing.
    std::filesystem::remove_all(path_, ec);
  }
  // Copies are deleted: two owners would both remove the same directory.
  scratchDir(const scratchDir&) = delete;
  scratchDir& operator=(const scratchDir&) = delete;
  std::string str() const { return path_.string(); }
  std::filesystem::path path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }

  void put(const std::string& name, const std::string& content) const {
    // Binary mode with truncation: put replaces any existing file with exactly these bytes.
    std::ofstream(path_ / name, std::ios::binary) << content;
  }
  std::string read(const std::string& name) const {
    std::ifstream in(path_ / name, std::ios::binary);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
  }
  // Regular files only, sorted by name.
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& de : std::filesystem::directory_iterator(path_)) {
      // is_regular_file follows links, so the is_symlink check is what keeps links to files out.
      if (de.is_regular_file() && !de.is_symlink()) out.push_back(de.path().filename().string());
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  std::filesystem::path path_;
};

}  // namespace qz::loglib::testing
