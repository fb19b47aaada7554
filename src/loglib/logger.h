// The structured JSON-lines logger.
//
//   std::shared_ptr<loglib::Logger> log = loglib::NewDiscard();
//   log->Inf().Svc("installer").Fn("progress").Str("step", "3/8").Comment("%s", msg).Write();
//
// Every entry method except Write returns the entry so that calls chain;
// Write finishes the line and hands it to the pipeline.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"
#include "base/strings.h"

namespace qz::loglib {

class EntryImpl;

// A log entry under construction. Entries below the logger's severity carry
// no implementation and every method does nothing.
class LogEntry {
 public:
  LogEntry() = default;
  explicit LogEntry(std::unique_ptr<EntryImpl> impl);
  LogEntry(LogEntry&&) noexcept;
  LogEntry& operator=(LogEntry&&) noexcept;
  ~LogEntry();

  LogEntry& Svc(std::string_view subSysName);
  LogEntry& Fn(std::string_view funcName);
  LogEntry& Error(const qz::Error& err);
  LogEntry& Str(std::string_view key, std::string_view value);
  LogEntry& Comment(const char* format, ...) QZ_PRINTF_FORMAT(2, 3);
  void Write();

 private:
  std::unique_ptr<EntryImpl> impl_;
};

class Logger {
 public:
  virtual ~Logger() = default;
  virtual qz::Error Close() = 0;
  virtual LogEntry Dbg() = 0;
  virtual LogEntry Err() = 0;
  virtual qz::Error Flush() = 0;
  virtual LogEntry Inf() = 0;
  virtual LogEntry Trc() = 0;
  virtual LogEntry Wrn() = 0;
};

using LoggerPtr = std::shared_ptr<Logger>;

// A logger that drops every entry.
LoggerPtr NewDiscard();

}  // namespace qz::loglib
