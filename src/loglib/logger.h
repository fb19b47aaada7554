// The structured JSON-lines logger.
//
//   auto log = loglib::New("qz-setup", {loglib::OptDestination(loglib::DstFile),
//                                       loglib::OptFileOptions({.LogDir = dir, .MaxFilesToKeep = 5})});
//   if (!log) return log.error();
//   (*log)->Inf().Svc("installer").Fn("progress").Str("step", "3/8").Comment("%s", msg).Write();
//
// Every entry method except Write returns the entry so that calls chain;
// Write finishes the line and hands it to the logger's writer thread. An
// entry below the logger's severity is a no-op builder: nothing is
// formatted, the clock is not read and nothing is allocated.
//
// Lines look like
//   {"time":"2026-08-26 16:11:00.123","level":"info","service":"qz-setup","fn":"x","comment":"y"}
// with the members in call order and every value a string.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

#include "base/error.h"
#include "base/strings.h"

namespace qz::loglib {

enum Severity : int {
  SeverityNone = 0,
  SeverityTrace = 1,
  SeverityDebug = 2,
  SeverityInfo = 3,
  SeverityWarning = 4,
  SeverityError = 5,
};

enum Destination : int {
  DstDiscard = 0,
  DstStdout = 1,
  DstStderr = 2,
  DstFile = 3,
  DstSyslog = 4,
  DstIOWriter = 5,
  DstRawWriter = 6,
  DstSingleFile = 7,
};

// A byte sink supplied by the caller (OptIOWriter, OptMultiWriter). Write
// receives whole lines; Close is called when a pipeline that owns the
// writer is closed, unless the writer is borrowed.
class Writer {
 public:
  virtual ~Writer() = default;
  virtual qz::Error Write(std::string_view bytes) = 0;
  virtual qz::Error Close() { return {}; }
};
using WriterPtr = std::shared_ptr<Writer>;

// The source of "now" for entry times, file names and day keys. Tests
// replace it to rotate across midnight without waiting for one.
using Clock = std::function<std::chrono::system_clock::time_point()>;

struct FileOptions {
  std::string LogDir;
  int MaxFilesToKeep = 0;          // older files kept besides the current; negative: 365
  std::int64_t MaxSizeInBytes = 0;  // 0: no size rotation; negative: 8 MiB
  std::int64_t MaxTotalBytes = 0;   // 0 or less: no byte budget
  std::chrono::milliseconds MaxAge{0};  // 0 or less: no age limit
  bool GzipOnRotation = false;
  bool UseLocalTime = false;
  bool DebugToStderr = false;
  bool RotateDaily = false;
};

// Chain-signing anchor, reported to the anchor receiver of a signing logger.
struct ChainAnchor {
  std::string ChainID;
  std::uint64_t Seq = 0;
  std::uint64_t LineCount = 0;
  std::string ChainMAC;
  std::chrono::system_clock::time_point First;
  std::chrono::system_clock::time_point Last;
  bool Final = false;
};

struct settings;
// An option changes the logger's working copy; options apply in order.
using LoggerOption = std::function<void(settings&)>;

LoggerOption OptDestination(Destination dst);
LoggerOption OptSeverity(Severity sev);
LoggerOption OptFileOptions(FileOptions fo);
LoggerOption OptIOWriter(WriterPtr w);
LoggerOption OptSingleFile(std::string path);
// Queue capacity of the writer thread; 0 hands each line over directly,
// a negative value selects 5000.
LoggerOption OptBufferSize(int size);
LoggerOption OptColor(bool on);
LoggerOption OptW3C(bool on);
// Syslog transport ("udp", "tcp", and on POSIX "unix"/"unixgram"), address,
// tag (APP-NAME) and marker (MSGID).
LoggerOption OptSyslog(std::string network, std::string address, std::string tag, std::string marker);
// An extra sink that receives every raw JSON line besides the destination.
LoggerOption OptMultiWriter(WriterPtr w);
// Chain signing: a secret (present even when empty), whether signing must
// never be dropped silently, a per-file key source and an anchor receiver.
LoggerOption OptChainSecret(std::optional<std::string> secret);
LoggerOption OptChainRequired(bool on);
LoggerOption OptChainKeyForFile(std::function<std::string(const std::string& chainID, std::uint64_t seq)> fn);
LoggerOption OptChainAnchorSink(std::function<void(const ChainAnchor&)> fn);
// Replaces the clock (entry times, file names, day keys).
LoggerOption OptClock(Clock clock);

struct pipeline;
struct asyncWriterItem;
struct itemRecycler {
  void operator()(asyncWriterItem* item) const noexcept;
};
using itemPtr = std::unique_ptr<asyncWriterItem, itemRecycler>;

// A log entry under construction. An entry belongs to the thread that
// made it. Entries below the logger's severity carry nothing and every
// method does nothing.
// The demangled name of a type.
std::string typeName(const std::type_info& type);

class LogEntry {
 public:
  LogEntry() = default;
  LogEntry(std::shared_ptr<pipeline> pipe, itemPtr item);
  LogEntry(LogEntry&&) noexcept;
  LogEntry& operator=(LogEntry&&) noexcept;
  ~LogEntry();

  // Whether this entry will produce a line (false for a fast-drop entry).
  bool Enabled() const { return item_ != nullptr; }

  // A value of any streamable type, in its text form.
  template <typename T>
  LogEntry& Any(std::string_view key, const T& value) {
    if (!Enabled()) return *this;
    std::ostringstream os;
    os << value;
    return Str(key, os.str());
  }
  LogEntry& Anys(std::string_view key, const std::vector<std::string>& values);
  // The values as the text of a JSON array.
  LogEntry& Array(std::string_view key, const std::vector<std::string>& values);
  LogEntry& Bool(std::string_view key, bool value);
  LogEntry& Bytes(std::string_view key, std::string_view raw);
  LogEntry& CliIP(std::string_view ip);
  LogEntry& CliIPs(const std::vector<std::string>& ips);
  LogEntry& CliPort(int port);
  LogEntry& Comment(const char* format, ...) QZ_PRINTF_FORMAT(2, 3);
  LogEntry& Dur(std::string_view key, std::chrono::nanoseconds d);
  LogEntry& DurHuman(std::string_view key, std::chrono::nanoseconds d);
  LogEntry& Error(const qz::Error& err);
  LogEntry& Fields(const std::map<std::string, std::string>& fields);
  LogEntry& Fn(std::string_view funcName) {
    if (item_) add("fn", funcName);
    return *this;
  }
  // The calling function's name as "fn". The default argument is filled in
  // at the call site; std::source_location would do the same but is not
  // available to every compiler we build and analyse with.
  LogEntry& FromFunc(const char* function = __builtin_FUNCTION());
  LogEntry& Func(const std::function<void(LogEntry&)>& fn);
  LogEntry& Hex(std::string_view key, std::string_view raw);
  LogEntry& Lath(std::chrono::nanoseconds d);
  LogEntry& Latm(std::chrono::nanoseconds d);
  LogEntry& Lats(std::chrono::nanoseconds d);
  // Latency with its unit: "12.345ms", "1.234567s".
  LogEntry& Latmh(std::chrono::nanoseconds d);
  LogEntry& Latsh(std::chrono::nanoseconds d);
  LogEntry& Mtd(std::string_view method);
  LogEntry& Num(std::string_view key, std::int64_t value);
  LogEntry& Proto(std::string_view proto);
  LogEntry& Sess(std::string_view session);
  LogEntry& SrvIP(std::string_view ip);
  LogEntry& SrvIPs(const std::vector<std::string>& ips);
  LogEntry& SrvPort(int port);
  LogEntry& Stack(std::string_view stack);
  LogEntry& Status(int status);
  LogEntry& Str(std::string_view key, std::string_view value) {
    if (item_) add(key, value);
    return *this;
  }
  // Adds the member only when value is not empty.
  LogEntry& StrOpt(std::string_view key, std::string_view value);
  LogEntry& Strf(std::string_view key, const char* format, ...) QZ_PRINTF_FORMAT(3, 4);
  LogEntry& Strs(std::string_view key, const std::vector<std::string>& values);
  LogEntry& Svc(std::string_view subSysName) {
    if (item_) add("subsystem", subSysName);
    return *this;
  }
  // The members as the text of a JSON object.
  LogEntry& Struct(std::string_view key, const std::map<std::string, std::string>& members);
  LogEntry& Tag(std::string_view tag);
  LogEntry& Time(std::string_view key, std::chrono::system_clock::time_point t);
  // The readable name of the static type of `value`.
  template <typename T>
  LogEntry& TypeOf(std::string_view key, const T& value) {
    (void)value;
    return Str(key, typeName(typeid(T)));
  }
  LogEntry& User(std::string_view user);
  // Finishes the line and hands it on. The entry is spent afterwards.
  void Write() {
    if (item_) finish();  // a fast-drop entry has nothing to hand on
  }

 private:
  // The guards above are inline so that an entry below severity costs no calls.
  void add(std::string_view key, std::string_view value);
  void finish();
  std::shared_ptr<pipeline> pipe_;
  itemPtr item_;
};

class Logger {
 public:
  virtual ~Logger() = default;
  // Drains the writer thread and closes the sinks; the result is the last
  // line's write result or the sink's close error. Later entries are dropped.
  virtual qz::Error Close() = 0;
  virtual LogEntry Dbg() = 0;
  virtual LogEntry Err() = 0;
  // Waits until every line handed over so far has reached the sink and
  // background clean-up has finished.
  virtual qz::Error Flush() = 0;
  virtual LogEntry Inf() = 0;
  virtual qz::Error Reconfigure(const std::vector<LoggerOption>& opts) = 0;
  virtual LogEntry Sev(Severity sev) = 0;
  virtual LogEntry Trc() = 0;
  virtual LogEntry Wrn() = 0;
  // Whether lines are being chain-signed now: the live configuration has a
  // signer and the logger is not closed.
  virtual bool ChainSignatureActive() = 0;
  // Delivers a non-final anchor of the lines signed so far (not those still
  // queued) to the anchor receiver, on the calling thread. Does nothing
  // without a signer or a receiver, after Close, or when no line was signed
  // since the last anchor.
  virtual void RequestAnchor() = 0;
};

using LoggerPtr = std::shared_ptr<Logger>;

// A logger named after logName (restricted to letters, digits, "-", "_"
// and "."; "log" when nothing is left) configured by opts.
Expected<LoggerPtr> New(std::string_view logName, const std::vector<LoggerOption>& opts);

// A logger that drops every entry.
LoggerPtr NewDiscard();

// The error of writes handed to a closed asynchronous writer.
extern const qz::Error ErrWriterClosed;

}  // namespace qz::loglib
