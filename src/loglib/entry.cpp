// The normal entry: fields are appended straight into a pooled buffer that
// is handed to the writer thread as it is, so a warm logger formats and
// queues a line without allocating.
#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cxxabi.h>
#include <nlohmann/json.hpp>
#include <string>

#include "loglib/format.h"
#include "loglib/rotatingfile.h"
#include "loglib/settings.h"
#include "utilz/encoding.h"

namespace qz::loglib {

// The pipeline and the pooled item are taken over by move. finish moves both out again, so after
// Write the entry holds neither.
LogEntry::LogEntry(std::shared_ptr<pipeline> pipe, itemPtr item) : pipe_(std::move(pipe)), item_(std::move(item)) {}
LogEntry::LogEntry(LogEntry&&) noexcept = default;
LogEntry& LogEntry::operator=(LogEntry&&) noexcept = default;
LogEntry::~LogEntry() = default;

// Every member starts with a comma, so the buffer must already be inside an open object after at
// least one member. Only the value goes through appendEscaped; the key is copied as given.
// Example: key tag and value a"b append ,"tag":"a\"b".
void LogEntry::add(std::string_view key, std::string_view value) {
  std::string& b = item_->buf;
  b.append(",\"", 2);
  b.append(key);
  b.append("\":\"", 3);
  appendEscaped(b, value);
  b.push_back('"');
}

namespace {
// printf into a stack buffer; only texts over 1 KiB touch the heap.
template <typename Fn>
void withFormatted(const char* format, va_list ap, Fn&& fn) {
  // vsnprintf returns the length the whole text needs. An n of 1024 or more means the stack copy
  // was cut short, so the text is printed again into a heap string of n+1 bytes (room for the
  // terminating NUL) and then trimmed to n.
  char small[1024];
  va_list copy;
  // The first pass consumes a copy so that ap is still unused for the second, heap-sized pass; a
  // va_list that vsnprintf has walked cannot be walked again.
  va_copy(copy, ap);
  const int n = std::vsnprintf(small, sizeof small, format, copy);
  va_end(copy);
  // A negative result is a formatting error; fn is not called, so no member is added.
  if (n < 0) return;
  // Example: a 1023-character text gives n = 1023, which fits together with its NUL. A
  // 1024-character text goes to the heap.
  if (static_cast<std::size_t>(n) < sizeof small) {
    fn(std::string_view(small, static_cast<std::size_t>(n)));
    return;
  }
  std::string big(static_cast<std::size_t>(n) + 1, '\0');
  std::vsnprintf(big.data(), big.size(), format, ap);
  big.resize(static_cast<std::size_t>(n));
  fn(std::string_view(big));
}

// Values are joined with a bare comma and get no quoting of their own; add escapes the joined text
// as one value. An empty vector gives an empty value.
std::string joinList(const std::vector<std::string>& values) {
  std::string out;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out.push_back(',');
    out += values[i];
  }
  return out;
}

// Nanoseconds divided by 1e6 and printed with three decimals: 1234567 ns gives 1.235ms.
std::string durText(std::chrono::nanoseconds d) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.3fms", static_cast<double>(d.count()) / 1e6);
  return buf;
}

// 1h2m3.5s style, the unit set a reader expects from a duration.
std::string durHumanText(std::chrono::nanoseconds d) {
  // Example: 3723500000000 ns is 1 h, leaving 123500000000 ns; that is 2 m, leaving 3500000000 ns,
  // which %g prints as 3.5s, so the result is 1h2m3.5s. Minutes appear whenever hours do (1h0m5s).
  // Under a minute only seconds appear (250 ms gives 0.25s). %g keeps at most six significant
  // digits.
  std::int64_t ns = d.count();
  std::string out;
  // The sign is written once up front, and the rest works on the magnitude.
  if (ns < 0) {
    out.push_back('-');
    ns = -ns;
  }
  const std::int64_t h = ns / 3600000000000LL;
  ns %= 3600000000000LL;
  const std::int64_t m = ns / 60000000000LL;
  ns %= 60000000000LL;
  char buf[64];
  if (h > 0) out += std::to_string(h) + "h";
  if (h > 0 || m > 0) out += std::to_string(m) + "m";
  std::snprintf(buf, sizeof buf, "%gs", static_cast<double>(ns) / 1e9);
  out += buf;
  return out;
}
}  // namespace

// An entry below severity has no item, so each out-of-line method returns before any formatting
// work. For example, Comment never reaches vsnprintf.
#define QZ_ENTRY_GUARD \
  if (!item_) return *this

LogEntry& LogEntry::Anys(std::string_view key, const std::vector<std::string>& values) {
  QZ_ENTRY_GUARD;
  add(key, joinList(values));
  return *this;
}
LogEntry& LogEntry::Bool(std::string_view key, bool value) {
  QZ_ENTRY_GUARD;
  // Booleans are stored as the quoted strings true and false, like every other value.
  add(key, value ? "true" : "false");
  return *this;
}
LogEntry& LogEntry::Bytes(std::string_view key, std::string_view raw) {
  QZ_ENTRY_GUARD;
  // The bytes go through the same escaping as text, so bytes 0x80 and above are copied into the
  // line unchanged.
  add(key, raw);
  return *this;
}
LogEntry& LogEntry::CliIP(std::string_view ip) {
  QZ_ENTRY_GUARD;
  add("clientIp", ip);
  return *this;
}
LogEntry& LogEntry::CliIPs(const std::vector<std::string>& ips) {
  QZ_ENTRY_GUARD;
  add("clientIps", joinList(ips));
  return *this;
}
LogEntry& LogEntry::CliPort(int port) {
  QZ_ENTRY_GUARD;
  add("clientPort", std::to_string(port));
  return *this;
}
LogEntry& LogEntry::Comment(const char* format, ...) {
  QZ_ENTRY_GUARD;
  // A null or empty format adds no member at all, while Strf formats whatever it is given.
  if (format == nullptr || *format == '\0') return *this;
  va_list ap;
  va_start(ap, format);
  // The lambda runs before withFormatted returns, so the view into the stack or heap buffer is
  // used while that buffer still exists.
  withFormatted(format, ap, [this](std::string_view s) { add("comment", s); });
  va_end(ap);
  return *this;
}
LogEntry& LogEntry::Dur(std::string_view key, std::chrono::nanoseconds d) {
  QZ_ENTRY_GUARD;
  add(key, durText(d));
  return *this;
}
LogEntry& LogEntry::DurHuman(std::string_view key, std::chrono::nanoseconds d) {
  QZ_ENTRY_GUARD;
  add(key, durHumanText(d));
  return *this;
}
LogEntry& LogEntry::Error(const qz::Error& err) {
  QZ_ENTRY_GUARD;
  // A member is added only when err tests true; otherwise the line is unchanged.
  if (err) add("error", err.Message());
  return *this;
}
LogEntry& LogEntry::Fields(const std::map<std::string, std::string>& fields) {
  QZ_ENTRY_GUARD;
  // std::map iterates in key order, so these members appear sorted by key, not in the order they
  // were inserted.
  for (const auto& [k, v] : fields) add(k, v);
  return *this;
}
LogEntry& LogEntry::Func(const std::function<void(LogEntry&)>& fn) {
  QZ_ENTRY_GUARD;
  // An empty function is ignored. fn receives this same entry and may chain further members onto
  // it.
  if (fn) fn(*this);
  return *this;
}
LogEntry& LogEntry::Hex(std::string_view key, std::string_view raw) {
  QZ_ENTRY_GUARD;
  add(key, utilz::HexLower(raw));
  return *this;
}
// Lath, Latmh and Latsh all write the key latency, in different formats; Latm writes latencyMs and
// Lats writes latencyS.
LogEntry& LogEntry::Lath(std::chrono::nanoseconds d) {
  QZ_ENTRY_GUARD;
  add("latency", durHumanText(d));
  return *this;
}
LogEntry& LogEntry::Latm(std::chrono::nanoseconds d) {
  QZ_ENTRY_GUARD;
  char buf[48];
  // Example: 1500000 ns gives 1.500 here, and 0.001500 in Lats.
  std::snprintf(buf, sizeof buf, "%.3f", static_cast<double>(d.count()) / 1e6);
  add("latencyMs", buf);
  return *this;
}
LogEntry& LogEntry::Lats(std::chrono::nanoseconds d) {
  QZ_ENTRY_GUARD;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.6f", static_cast<double>(d.count()) / 1e9);
  add("latencyS", buf);
  return *this;
}
LogEntry& LogEntry::Mtd(std::string_view method) {
  QZ_ENTRY_GUARD;
  add("method", method);
  return *this;
}
LogEntry& LogEntry::Num(std::string_view key, std::int64_t value) {
  QZ_ENTRY_GUARD;
  // 24 bytes hold the longest int64 text, -9223372036854775808 (20 characters), plus the NUL, so n
  // is always the full length.
  char buf[24];
  const int n = std::snprintf(buf, sizeof buf, "%" PRId64, value);
  add(key, std::string_view(buf, static_cast<std::size_t>(n)));
  return *this;
}
LogEntry& LogEntry::Proto(std::string_view proto) {
  QZ_ENTRY_GUARD;
  add("proto", proto);
  return *this;
}
LogEntry& LogEntry::Sess(std::string_view session) {
  QZ_ENTRY_GUARD;
  add("session", session);
  return *this;
}
LogEntry& LogEntry::SrvIP(std::string_view ip) {
  QZ_ENTRY_GUARD;
  add("serverIp", ip);
  return *this;
}
LogEntry& LogEntry::SrvIPs(const std::vector<std::string>& ips) {
  QZ_ENTRY_GUARD;
  add("serverIps", joinList(ips));
  return *this;
}
LogEntry& LogEntry::SrvPort(int port) {
  QZ_ENTRY_GUARD;
  add("serverPort", std::to_string(port));
  return *this;
}
LogEntry& LogEntry::Stack(std::string_view stack) {
  QZ_ENTRY_GUARD;
  add("stack", stack);
  return *this;
}
LogEntry& LogEntry::Status(int status) {
  QZ_ENTRY_GUARD;
  add("status", std::to_string(status));
  return *this;
}
LogEntry& LogEntry::StrOpt(std::string_view key, std::string_view value) {
  QZ_ENTRY_GUARD;
  if (!value.empty()) add(key, value);
  return *this;
}
LogEntry& LogEntry::Strf(std::string_view key, const char* format, ...) {
  QZ_ENTRY_GUARD;
  va_list ap;
  va_start(ap, format);
  // The key view is captured by value. Both the key and the formatted text are used inside this
  // call, before va_end.
  withFormatted(format, ap, [this, key](std::string_view s) { add(key, s); });
  va_end(ap);
  return *this;
}
LogEntry& LogEntry::Strs(std::string_view key, const std::vector<std::string>& values) {
  QZ_ENTRY_GUARD;
  add(key, joinList(values));
  return *this;
}
LogEntry& LogEntry::Tag(std::string_view tag) {
  QZ_ENTRY_GUARD;
  add("tag", tag);
  return *this;
}
LogEntry& LogEntry::Time(std::string_view key, std::chrono::system_clock::time_point t) {
  QZ_ENTRY_GUARD;
  std::string s;
  // Uses the same YYYY-MM-DD HH:MM:SS.mmm form and time zone choice as the line's own time.
  appendLineTime(s, t, pipe_->useLocalTime);
  add(key, s);
  return *this;
}
LogEntry& LogEntry::User(std::string_view user) {
  QZ_ENTRY_GUARD;
  add("user", user);
  return *this;
}

void LogEntry::finish() {
  // Both members are moved out first, so the entry is spent whatever follows. Write calls finish
  // only when item_ is set.
  std::shared_ptr<pipeline> pipe = std::move(pipe_);
  itemPtr item = std::move(item_);
  // currentDay holds the key of the day the current file belongs to. Rotate is called before this
  // line reaches writeEntry. Its result is discarded, and the line is queued either way.
  if (pipe->rotateDaily && pipe->fileWriter) {
    const std::int64_t today = dailyRotateKey(pipe->now(), pipe->useLocalTime);
    std::int64_t seen = pipe->currentDay.load();
    // Only the writer that wins the swap rotates, however many race here.
    if (seen != today && pipe->currentDay.compare_exchange_strong(seen, today)) {
      (void)pipe->fileWriter->Rotate();
    }
  }
  // Closes the object and ends it with LF, so each entry is one JSON object on one line.
  item->buf.append("}\n", 2);
  writeEntry(*pipe, std::move(item));
}

}  // namespace qz::loglib

namespace qz::loglib {

std::string typeName(const std::type_info& type) {
  int status = 0;
  // __cxa_demangle returns a malloc'd buffer, which std::free releases through the unique_ptr. On
  // a nonzero status or a null result, the mangled type.name() is returned.
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  return status == 0 && name ? std::string(name.get()) : std::string(type.name());
}

LogEntry& LogEntry::Array(std::string_view key, const std::vector<std::string>& values) {
  QZ_ENTRY_GUARD;
  // Dumped compactly (indent -1). Invalid UTF-8 is replaced instead of throwing. add then escapes
  // the JSON text as a string value, so values a and b end up as "[\"a\",\"b\"]".
  add(key, nlohmann::json(values).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return *this;
}

LogEntry& LogEntry::Struct(std::string_view key, const std::map<std::string, std::string>& members) {
  QZ_ENTRY_GUARD;
  // Same as Array; the object's members come out in std::map key order.
  add(key, nlohmann::json(members).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
  return *this;
}

LogEntry& LogEntry::FromFunc(const char* function) {
  QZ_ENTRY_GUARD;
  // A null function name becomes an empty value. The default argument is taken from the call site,
  // not from this function.
  add("fn", function != nullptr ? function : "");
  return *this;
}

LogEntry& LogEntry::Latmh(std::chrono::nanoseconds d) {
  QZ_ENTRY_GUARD;
  char buf[48];
  // The same text as durText, but under the fixed key latency.
  std::snprintf(buf, sizeof buf, "%.3fms", static_cast<double>(d.count()) / 1e6);
  add("latency", buf);
  return *this;
}

LogEntry& LogEntry::Latsh(std::chrono::nanoseconds d) {
  QZ_ENTRY_GUARD;
  char buf[48];
  std::snprintf(buf, sizeof buf, "%.6fs", static_cast<double>(d.count()) / 1e9);
  add("latency", buf);
  return *this;
}

}  // namespace qz::loglib
