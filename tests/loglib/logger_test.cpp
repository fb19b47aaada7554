/*
 * Tests of the logger's public behaviour: option validation messages, Reconfigure, severity
 * filtering, Close and discard semantics, and line formatting for custom writers. Each test builds
 * a logger with New over an in-memory writer and reads back what reached it. Flush or Close must
 * run before lines are inspected, because writing goes through the asynchronous pipeline. Flush,
 * Close and Reconfigure return an Error that tests as false on success.
 */
#include <gtest/gtest.h>

#include <thread>

#include "loglib/asyncwriter.h"
#include "loglib/helpers.h"

namespace qz::loglib {
namespace {

using testing::memWriter;
using testing::scratchDir;

// Each case is an invalid option set, and New must refuse it with exactly this message, so any
// change to a validation message breaks this table.
TEST(Logger, ValidationMessages) {
  auto w = std::make_shared<memWriter>();
  struct {
    const char* name;
    std::vector<LoggerOption> opts;
    std::string want;
  } cases[] = {
      {"severity none", {OptSeverity(SeverityNone)}, "severity level must be set, and cannot be set to SeverityNone"},
      {"severity 6", {OptSeverity(static_cast<Severity>(6))}, "severity level must be set to one of the predefined values"},
      {"severity -1", {OptSeverity(static_cast<Severity>(-1))}, "severity level must be set to one of the predefined values"},
      {"file without dir", {OptDestination(DstFile)}, "log directory must be set when logging to file"},
      {"syslog without network", {OptDestination(DstSyslog), OptSyslog("", "localhost:514", "", "")},
       "network must be set when logging to syslog"},
      {"syslog without address", {OptDestination(DstSyslog), OptSyslog("udp", "", "", "")},
       "address must be set when logging to syslog"},
      {"io writer missing", {OptDestination(DstIOWriter)},
       "the OptIOWriter setter must be used when logging to custom writer"},
      {"raw writer missing", {OptDestination(DstRawWriter)},
       "the OptIOWriter setter must be used when logging to raw writer"},
      {"single file without path", {OptDestination(DstSingleFile)},
       "file path must be set when using DstSingleFile; use OptSingleFile"},
      {"destination 8", {OptDestination(static_cast<Destination>(8))},
       "destination must be set to one of the predefined values"},
      {"destination -1", {OptDestination(static_cast<Destination>(-1))},
       "destination must be set to one of the predefined values"},
      {"chain with syslog required",
       {OptDestination(DstSyslog), OptSyslog("udp", "127.0.0.1:1", "", ""), OptChainSecret(""), OptChainRequired(true)},
       "chain signature is not supported with DstSyslog"},
      {"chain with w3c required",
       {OptDestination(DstFile), OptFileOptions({.LogDir = "x"}), OptW3C(true), OptChainSecret("k"),
        OptChainRequired(true)},
       "chain signature is not supported with W3C format"},
  };
  // The case name is streamed into each assertion so a failing row can be identified.
  for (auto& c : cases) {
    auto l = New("t", c.opts);
    ASSERT_FALSE(l.ok()) << c.name;
    EXPECT_EQ(l.error().Message(), c.want) << c.name;
  }
}

// Syslog cannot carry a chain, but the secret alone is not an error: the logger is built and
// signing is quietly left off. Only OptChainRequired turns this into a failure, as the table above
// shows.
TEST(Logger, ChainSettingsDroppedForSyslogWhenNotRequired) {
  auto l = New("t", {OptDestination(DstSyslog), OptSyslog("udp", "127.0.0.1:9", "", ""), OptChainSecret("k")});
  ASSERT_TRUE(l.ok()) << l.error().Message();
  EXPECT_FALSE((*l)->ChainSignatureActive());
}

// The whole new option set is validated before anything is swapped. After the failure, writer a
// and the Warning threshold still apply, and b never receives a byte.
TEST(Logger, ReconfigureErrorLeavesLoggerUntouched) {
  auto a = std::make_shared<memWriter>();
  auto b = std::make_shared<memWriter>();
  auto l = New("t", {OptDestination(DstRawWriter), OptIOWriter(a), OptSeverity(SeverityWarning)});
  ASSERT_TRUE(l.ok());
  LoggerPtr log = *l;
  Error err = log->Reconfigure({OptIOWriter(b), OptSeverity(SeverityTrace), OptDestination(DstFile)});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "log directory must be set when logging to file");
  log->Inf().Str("k", "dropped").Write();  // still at warning
  log->Wrn().Str("k", "kept").Write();
  ASSERT_FALSE(log->Flush());
  auto lines = a->lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"k\":\"kept\""), std::string::npos);
  EXPECT_EQ(b->data(), "");
}

// Reconfigure starts from the given options only, so a raw destination needs its writer passed
// again. An entry opened before the swap still writes through the pipeline it was opened on.
TEST(Logger, ReconfigureSwapsPipelineAndCustomSinksMustBeGivenAgain) {
  auto a = std::make_shared<memWriter>();
  auto b = std::make_shared<memWriter>();
  auto l = New("t", {OptDestination(DstRawWriter), OptIOWriter(a)});
  ASSERT_TRUE(l.ok());
  LoggerPtr log = *l;
  // Opened on a's pipeline before either Reconfigure call.
  LogEntry opened = log->Inf();
  opened.Str("on", "a");
  // Without the writer again, the raw destination has no sink.
  Error err = log->Reconfigure({OptSeverity(SeverityDebug)});
  ASSERT_TRUE(err);
  EXPECT_EQ(err.Message(), "the OptIOWriter setter must be used when logging to raw writer");
  // Debug is enabled from here on, so the Dbg entry below reaches b.
  ASSERT_FALSE(log->Reconfigure({OptSeverity(SeverityDebug), OptIOWriter(b)}));
  log->Dbg().Str("on", "b").Write();
  opened.Write();  // keeps the pipeline it was opened on
  ASSERT_FALSE(log->Flush());
  ASSERT_EQ(b->lines().size(), 1u);
  EXPECT_NE(b->lines()[0].find("\"on\":\"b\""), std::string::npos);
  // a's pipeline is gone once its last entry was written; it delivered its line.
  ASSERT_EQ(a->lines().size(), 1u);
  EXPECT_NE(a->lines()[0].find("\"on\":\"a\""), std::string::npos);
}

// The threshold is inclusive: each level at or above it is written, and the levels come out in the
// order they were logged. Every case gets a fresh writer, and Close drains it before reading.
TEST(Logger, SeverityFiltering) {
  struct {
    Severity at;
    std::vector<std::string> want;
  } cases[] = {
      {SeverityTrace, {"trace", "debug", "info", "warn", "error"}},
      {SeverityInfo, {"info", "warn", "error"}},
      {SeverityWarning, {"warn", "error"}},
      {SeverityError, {"error"}},
  };
  for (const auto& c : cases) {
    auto w = std::make_shared<memWriter>();
    auto l = New("t", {OptDestination(DstRawWriter), OptIOWriter(w), OptSeverity(c.at)});
    ASSERT_TRUE(l.ok());
    LoggerPtr log = *l;
    log->Trc().Write();
    log->Dbg().Write();
    log->Inf().Write();
    log->Wrn().Write();
    log->Err().Write();
    ASSERT_FALSE(log->Close());
    std::vector<std::string> got;
    for (const auto& line : w->lines()) {
      // The offset 9 is the length of the "level":" prefix, so at points to the first character of
      // the value. The substr then runs to the next quote, so "level":"warn" yields warn.
      auto at = line.find("\"level\":\"") + 9;
      got.push_back(line.substr(at, line.find('"', at) - at));
    }
    EXPECT_EQ(got, c.want) << c.at;
  }
}

// An entry below the threshold is disabled when it is created, and every builder call on it does
// nothing. The unchanged pool size shows that no asynchronous writer item was taken.
TEST(Logger, FastDropBuildsNothing) {
  auto w = std::make_shared<memWriter>();
  auto l = New("t", {OptDestination(DstRawWriter), OptIOWriter(w), OptSeverity(SeverityWarning)});
  ASSERT_TRUE(l.ok());
  LoggerPtr log = *l;
  const std::size_t pool = asyncWriterPoolSize();
  LogEntry e = log->Inf();
  EXPECT_FALSE(e.Enabled());
  e.Svc("s").Fn("f").Str("k", "v").Error(NewError("x")).Comment("%d", 1).Num("n", 1).Write();
  EXPECT_EQ(asyncWriterPoolSize(), pool);  // no item taken
  EXPECT_TRUE(log->Wrn().Enabled());
  ASSERT_FALSE(log->Close());
  EXPECT_EQ(w->data(), "");
}

// A buffer of 100 holds all 50 entries, so Close must drain them before closing the writer once.
// After that, entries are dropped even if they were opened earlier, and a second Close succeeds
// without closing the writer again.
TEST(Logger, CloseDrainsAndLaterEntriesAreDropped) {
  auto w = std::make_shared<memWriter>();
  auto l = New("t", {OptDestination(DstRawWriter), OptIOWriter(w), OptBufferSize(100)});
  ASSERT_TRUE(l.ok());
  LoggerPtr log = *l;
  for (int i = 0; i < 50; ++i) log->Inf().Num("i", i).Write();
  // Created while the logger is live but written only after Close.
  LogEntry late = log->Inf();
  ASSERT_FALSE(log->Close());
  EXPECT_EQ(w->lines().size(), 50u);
  EXPECT_EQ(w->closes(), 1);
  late.Write();
  log->Inf().Write();
  EXPECT_FALSE(log->Inf().Enabled());
  EXPECT_FALSE(log->Close());
  EXPECT_EQ(w->lines().size(), 50u);
  EXPECT_EQ(w->closes(), 1);
}

TEST(Logger, NewDiscardDropsEverything) {
  LoggerPtr log = NewDiscard();
  ASSERT_TRUE(log);
  log->Inf().Svc("installer").Fn("x").Error(NewError("e")).Str("a", "b").Comment("%s", "c").Write();
  log->Wrn().Write();
  EXPECT_FALSE(log->Flush());
  EXPECT_FALSE(log->Close());
}

// DstIOWriter receives the console form rather than JSON. The fake clock fixes the timestamp so
// the whole line can be compared.
TEST(Logger, IOWriterGetsConsoleForm) {
  auto w = std::make_shared<memWriter>();
  testing::fakeClock clk(testing::sampleTime());
  auto l = New("svc", {OptDestination(DstIOWriter), OptIOWriter(w), OptClock(clk.clock())});
  ASSERT_TRUE(l.ok());
  (*l)->Inf().Fn("f").Comment("%s", "hello world").Write();
  ASSERT_FALSE((*l)->Close());
  EXPECT_EQ(w->data(), "2026-08-26 16:11:00.123 INF [svc] fn=f comment=\"hello world\"\n");
  EXPECT_EQ(w->closes(), 1);  // a custom writer is not borrowed
}

// The extra writer gets the JSON line while the main writer gets the console form.
TEST(Logger, MultiWriterGetsRawLinesToo) {
  auto w = std::make_shared<memWriter>();
  auto extra = std::make_shared<memWriter>();
  auto l = New("svc", {OptDestination(DstIOWriter), OptIOWriter(w), OptMultiWriter(extra)});
  ASSERT_TRUE(l.ok());
  (*l)->Inf().Fn("f").Write();
  ASSERT_FALSE((*l)->Close());
  ASSERT_EQ(extra->lines().size(), 1u);
  EXPECT_EQ(extra->lines()[0].substr(0, 9), "{\"time\":\"");
  EXPECT_NE(w->data().find("fn=f"), std::string::npos);
}

// Four threads push 2000 entries through a queue of 8. Every line must arrive whole, and each
// thread's lines must keep their order.
TEST(Logger, ManyThreadsKeepEveryLineWhole) {
  auto w = std::make_shared<memWriter>();
  auto l = New("t", {OptDestination(DstRawWriter), OptIOWriter(w), OptBufferSize(8)});
  ASSERT_TRUE(l.ok());
  LoggerPtr log = *l;
  std::vector<std::thread> ts;
  for (int t = 0; t < 4; ++t) {
    ts.emplace_back([&log, t] {
      for (int i = 0; i < 500; ++i) log->Inf().Num("t", t).Num("i", i).Write();
    });
  }
  for (auto& t : ts) t.join();
  ASSERT_FALSE(log->Close());
  auto lines = w->lines();
  ASSERT_EQ(lines.size(), 2000u);
  // Per thread, lines arrive in the order they were written.
  int next[4] = {0, 0, 0, 0};
  for (const auto& line : lines) {
    // The thread index is the single digit right after the 5-character "t":" prefix.
    const int t = line[line.find("\"t\":\"") + 5] - '0';
    const auto at = line.find("\"i\":\"") + 5;
    // stoi stops at the closing quote, so the value is read without finding its end.
    EXPECT_EQ(std::stoi(line.substr(at)), next[t]++);
  }
}

}  // namespace
}  // namespace qz::loglib
