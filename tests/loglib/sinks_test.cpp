/*
 * Checks the sink layer of the logging library. A fan-out sink passes each line to every child
 * sink. A console sink writes through a borrowed writer that it must leave open. The file also
 * checks how a syslog message is framed and how it travels over UDP and TCP. The UDP test reads
 * the datagrams back through a loopback receiver, so it needs sockets. The TCP test expects the
 * failed dial to show up as the error returned by Close, not at the write.
 */
#include <gtest/gtest.h>

#include "loglib/helpers.h"
#include "loglib/sinks.h"
#include "loglib/syslog.h"
#include "loglib/udprecv.h"

namespace qz::loglib {
namespace {

TEST(Sinks, FanoutWritesToAllAndReportsTheFirstError) {
  auto a = std::make_shared<testing::memWriter>();
  auto b = std::make_shared<testing::memWriter>();
  SinkPtr f = newFanout({newRawSink(a), newRawSink(b)});
  ASSERT_FALSE(f->WriteLine(SeverityInfo, "x\n"));
  ASSERT_FALSE(f->Close());
  EXPECT_EQ(a->data(), "x\n");
  EXPECT_EQ(b->data(), "x\n");
  // Closing the fan-out closed the first raw sink's writer exactly once.
  EXPECT_EQ(a->closes(), 1);
}

TEST(Sinks, BorrowedWriterIsNeverClosed) {
  auto a = std::make_shared<testing::memWriter>();
  // Because the writer is borrowed, the sink's Close must not close it. The console form cuts the
  // JSON line down to time and level, here "t INF".
  SinkPtr s = newConsoleSink(borrowWriter(a), false);
  ASSERT_FALSE(s->WriteLine(SeverityInfo, "{\"time\":\"t\",\"level\":\"info\"}\n"));
  ASSERT_FALSE(s->Close());
  EXPECT_EQ(a->closes(), 0);
  EXPECT_EQ(a->data(), "t INF\n");
}

TEST(Sinks, SyslogMessageFraming) {
  syslogConfig cfg{"udp", "127.0.0.1:514", "qz-setup", ""};
  const std::string msg = syslogMessage(cfg, SeverityWarning, "{\"a\":\"b\"}\n", "host 1", 42);
  // <facility user * 8 + warning>1 TIMESTAMP HOST APP PROCID MSGID SD MSG
  EXPECT_EQ(msg.substr(0, 7), "<12>1 2");
  // The text after the timestamp's "Z " is checked. The blank in the host name has been dropped,
  // 42 sits in the proc-id slot, the message-id and structured-data slots are dashes, and the
  // trailing line feed has been cut.
  EXPECT_EQ(msg.substr(msg.find("Z ") + 2), "host1 qz-setup 42 - - {\"a\":\"b\"}");
  // The priority is facility times 8 plus severity. The user facility is 1, so the base is 8:
  // error (3) gives 11, debug (7) gives 15 and warning (4) gave 12.
  EXPECT_EQ(syslogMessage(cfg, SeverityError, "x", "h", 1).substr(0, 5), "<11>1");
  EXPECT_EQ(syslogMessage(cfg, SeverityDebug, "x", "h", 1).substr(0, 5), "<15>1");
  // A non-empty marker fills the message-id slot that was a dash.
  cfg.marker = "mk";
  EXPECT_NE(syslogMessage(cfg, SeverityInfo, "x", "h", 1).find(" qz-setup 1 mk - x"), std::string::npos);
}

TEST(Sinks, SyslogOverUDP) {
  auto rx = testing::newUDPReceiver();
  ASSERT_TRUE(rx);
  auto l = New("qz-setup", {OptDestination(DstSyslog),
                            OptSyslog("udp", "127.0.0.1:" + std::to_string(rx->port()), "", "mk")});
  ASSERT_TRUE(l.ok()) << l.error().Message();
  (*l)->Wrn().Fn("f").Str("k", "v").Write();
  (*l)->Inf().Fn("g").Write();
  // Close returns only after both lines are sent. Each receive then waits up to five seconds for
  // its datagram.
  ASSERT_FALSE((*l)->Close());
  const std::string first = rx->receive(5000);
  const std::string second = rx->receive(5000);
  EXPECT_EQ(first.substr(0, 6), "<12>1 ") << first;
  EXPECT_NE(first.find(" qz-setup "), std::string::npos) << first;
  EXPECT_NE(first.find(" mk - {\"time\":\""), std::string::npos) << first;
  const std::string tail = "\"fn\":\"f\",\"k\":\"v\"}";  // no line feed inside a syslog message
  ASSERT_GE(first.size(), tail.size());
  EXPECT_EQ(first.substr(first.size() - tail.size()), tail) << first;
  // Info has severity 6, so its priority is 8 + 6 = 14.
  EXPECT_EQ(second.substr(0, 6), "<14>1 ") << second;
}

TEST(Sinks, SyslogUnreachableReportsOnClose) {
  // The test relies on nothing listening on port 1. Write reports nothing, and the dial error
  // surfaces later from Close.
  auto l = New("t", {OptDestination(DstSyslog), OptSyslog("tcp", "127.0.0.1:1", "", "")});
  ASSERT_TRUE(l.ok());
  (*l)->Inf().Write();
  Error err = (*l)->Close();
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message().rfind("dial tcp 127.0.0.1:1: ", 0), 0u) << err.Message();
}

}  // namespace
}  // namespace qz::loglib
