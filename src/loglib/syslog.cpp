/*
 * Formats log lines as RFC 5424 messages and sends them over a connection dialed on first use.
 * syslogMessage builds the message; the sink adds the framing its transport needs and holds one
 * connection, replaced after a failed send.
 */
#include "loglib/syslog.h"

#include <chrono>
#include <mutex>

#include "loglib/format.h"

namespace qz::loglib {

namespace {
int syslogSeverity(Severity level) {
  switch (level) {
    case SeverityTrace:
    // Trace has no syslog level of its own and shares debug's.
    case SeverityDebug: return 7;
    case SeverityWarning: return 4;
    case SeverityError: return 3;
    default: return 6;
  }
}

// RFC 5424 names: printable ASCII without blanks, bounded length; "-" when empty.
std::string headerField(std::string_view v, std::size_t max) {
  std::string out;
  for (char c : v) {
    // Disallowed bytes are dropped, not replaced, and output stops growing at max: "my app"
    // becomes "myapp".
    if (c > ' ' && c < 127 && out.size() < max) out.push_back(c);
  }
  return out.empty() ? "-" : out;
}

class syslogSink final : public Sink {
 public:
  explicit syslogSink(syslogConfig cfg) : cfg_(std::move(cfg)), host_(syslogHostname()), pid_(syslogPid()) {}

  qz::Error WriteLine(Severity level, std::string_view line) override {
    std::string msg = syslogMessage(cfg_, level, line, host_, pid_);
    if (cfg_.network == "tcp" || cfg_.network == "tcp4" || cfg_.network == "tcp6") {
      // A 120-byte message goes out as "120 " followed by the message.
      msg = std::to_string(msg.size()) + " " + msg;  // octet counting
    } else if (cfg_.network == "unix") {
      msg.push_back('\n');
    }
    std::lock_guard lock(mu_);
    // One fresh connection per failure: a restarted server is found again.
    for (int attempt = 0; attempt < 2; ++attempt) {
      if (!conn_) {
        qz::Error err;
        conn_ = dialSyslog(cfg_.network, cfg_.address, err);
        if (!conn_) return err;
      }
      qz::Error err = conn_->send(msg);
      if (!err) return {};
      // A failed send drops the connection and the second pass redials once; a failed dial returns
      // at once.
      conn_.reset();
      if (attempt == 1) return err;
    }
    return {};
  }

  qz::Error Close() override {
    std::lock_guard lock(mu_);
    // The next WriteLine dials again.
    conn_.reset();
    return {};
  }

 private:
  syslogConfig cfg_;
  std::string host_;
  int pid_;
  std::mutex mu_;
  std::unique_ptr<syslogConn> conn_;
};
}  // namespace

std::string syslogMessage(const syslogConfig& cfg, Severity level, std::string_view line, const std::string& host,
                          int pid) {
  constexpr int facilityUser = 1;
  std::string out;
  out.reserve(line.size() + 128);
  out.push_back('<');
  // PRI is facility * 8 + severity: an error line gives <11>.
  out.append(std::to_string(facilityUser * 8 + syslogSeverity(level)));
  out.append(">1 ");
  const std::size_t tsAt = out.size();
  // false asks for UTC, matching the Z suffix.
  appendLineTime(out, std::chrono::system_clock::now(), false);
  out[tsAt + 10] = 'T';
  out.append("Z ");
  out.append(headerField(host, 255));
  out.push_back(' ');
  out.append(headerField(cfg.tag, 48));
  out.push_back(' ');
  out.append(std::to_string(pid));
  out.push_back(' ');
  out.append(headerField(cfg.marker, 32));
  // No structured data; the JSON line, without its newline, is the message body.
  out.append(" - ");
  if (!line.empty() && line.back() == '\n') line.remove_suffix(1);
  out.append(line);
  return out;
}

SinkPtr newSyslogSink(syslogConfig cfg) { return std::make_shared<syslogSink>(std::move(cfg)); }

}  // namespace qz::loglib
