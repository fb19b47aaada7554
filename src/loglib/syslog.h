// The syslog sink: RFC 5424 messages over udp, tcp (octet counting, RFC
// 6587) or, on POSIX, a unix socket. The connection is made on the first
// line and made again after a failed write.
#pragma once

#include <memory>
#include <string>

#include "loglib/sink.h"

namespace qz::loglib {

struct syslogConfig {
  std::string network;  // "udp", "tcp", "unix", "unixgram"
  std::string address;  // host:port, or a socket path
  std::string tag;      // APP-NAME; the logger's name when empty
  std::string marker;   // MSGID; "-" when empty
};

SinkPtr newSyslogSink(syslogConfig cfg);

// One RFC 5424 message (without transport framing) for a JSON line.
std::string syslogMessage(const syslogConfig& cfg, Severity level, std::string_view line, const std::string& host,
                          int pid);

// The transport: connect, send one message, close. Implemented per platform.
class syslogConn {
 public:
  virtual ~syslogConn() = default;
  virtual qz::Error send(std::string_view msg) = 0;
};
std::unique_ptr<syslogConn> dialSyslog(const std::string& network, const std::string& address, qz::Error& err);
std::string syslogHostname();
int syslogPid();

}  // namespace qz::loglib
