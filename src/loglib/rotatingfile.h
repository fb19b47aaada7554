// The rotating file sink: writes into a family of time-stamped files next
// to a base path, begins a new file past a size limit or on request, keeps
// a link named by the base path pointing at the current file (moved with
// each rotation), and after every rotation (the first opening included) runs
// a clean-up pass in the background.
//
//   base  /logs/app.jsonl                         (the link)
//   file  /logs/app.2026-08-26T16-11-00.jsonl     (named by its opening time)
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "loglib/background.h"
#include "loglib/logger.h"
#include "loglib/platform.h"
#include "loglib/sink.h"

namespace qz::loglib {

struct familyFile {
  std::string name;  // without directory
  std::int64_t size = 0;
  std::filesystem::file_time_type modTime;
};

// Base path, the backup count and the family files sorted by modification
// time, oldest first; tasks lets the pass start work of its own.
using cleanerFn = std::function<void(const std::string& basePath, int count, const std::vector<familyFile>& files,
                                     backgroundTasks& tasks)>;
// Given the new file's path, the bytes to put at its start (empty for none).
using headerFn = std::function<std::string(const std::string& path)>;

struct rotatingFileConfig {
  std::string basePath;
  int mode = 0644;
  std::int64_t maxSize = 0;  // 0: no size rotation
  int backups = 0;
  bool localTime = false;
  bool createDir = true;
  headerFn header;
  cleanerFn cleanup;  // none: keep only the newest family file
  Clock clock;
};

// The family of a base path: prefix and extension split at the last "."
// of the final element.
struct fileFamily {
  std::string dir;     // directory of the base path ("" for the working directory)
  std::string link;    // final element of the base path
  std::string prefix;  // final element up to its last "."
  std::string ext;     // from the last "." on, or empty
  explicit fileFamily(const std::string& basePath);
  std::string fileName(const std::string& stamp) const { return prefix + "." + stamp + ext; }
  // Whether name (without directory) is a log file of this family.
  bool member(const std::string& name) const;
};

class rotatingFile final : public Sink {
 public:
  explicit rotatingFile(rotatingFileConfig cfg);
  ~rotatingFile() override;

  qz::Error WriteLine(Severity level, std::string_view line) override;
  qz::Error write(std::string_view bytes);
  // Begins a new file now.
  qz::Error Rotate();
  qz::Error Close() override;
  qz::Error EndBatch() override;
  void Wait() override { tasks_.Wait(); }
  // The current file's path, empty before the first write.
  std::string current();
  void setHeader(headerFn h);

 private:
  qz::Error openFirstLocked();
  qz::Error rotateLocked();
  qz::Error rotateLocked(std::chrono::system_clock::time_point now);
  qz::Error flushLocked();
  std::string join(const std::string& name) const;
  void startCleanup();

  rotatingFileConfig cfg_;
  fileFamily fam_;
  std::mutex mu_;
  std::unique_ptr<appendFile> file_;
  std::string currentName_;
  std::int64_t size_ = 0;  // of the current file, buffered bytes included
  // Lines of one batch go out in one write; the writer thread flushes at
  // the end of every batch, so a line waits at most for its batch-mates.
  std::string buf_;
  bool closed_ = false;
  backgroundTasks tasks_;  // last member: waited for before the rest goes
};

}  // namespace qz::loglib
