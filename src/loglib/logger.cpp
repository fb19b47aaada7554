/*
 * Gives LogEntry methods that only return the entry and a Write that does nothing. Also provides
 * NewDiscard, whose logger returns default-constructed entries from its entry methods and a
 * default qz::Error from Close and Flush.
 */
#include "loglib/logger.h"

#include <cstdarg>

namespace qz::loglib {

// Placeholder until the full library lands: entries carry no fields yet.
class EntryImpl {};

LogEntry::LogEntry(std::unique_ptr<EntryImpl> impl) : impl_(std::move(impl)) {}
LogEntry::LogEntry(LogEntry&&) noexcept = default;
LogEntry& LogEntry::operator=(LogEntry&&) noexcept = default;
LogEntry::~LogEntry() = default;

LogEntry& LogEntry::Svc(std::string_view) { return *this; }
LogEntry& LogEntry::Fn(std::string_view) { return *this; }
LogEntry& LogEntry::Error(const qz::Error&) { return *this; }
LogEntry& LogEntry::Str(std::string_view, std::string_view) { return *this; }
LogEntry& LogEntry::Comment(const char*, ...) { return *this; }
void LogEntry::Write() {}

namespace {
class discardLogger final : public Logger {
 public:
  qz::Error Close() override { return {}; }
  LogEntry Dbg() override { return {}; }
  LogEntry Err() override { return {}; }
  qz::Error Flush() override { return {}; }
  LogEntry Inf() override { return {}; }
  LogEntry Trc() override { return {}; }
  LogEntry Wrn() override { return {}; }
};
}  // namespace

// Each call makes a new discardLogger instance.
LoggerPtr NewDiscard() { return std::make_shared<discardLogger>(); }

}  // namespace qz::loglib
