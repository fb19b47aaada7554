/*
 * Checks how one log entry becomes a JSON line and how lines are read back. rawLogger points a
 * logger at a memWriter and a fakeClock, so each test can compare whole lines byte for byte. The
 * lines show time, level and service first, then the fields in the order they were called. Other
 * tests drive the helpers directly: appendEscaped, sanitizeSoftwareName, readJSONString,
 * parseLine, consoleLine, and the readers of names and raw fields.
 */
#include <gtest/gtest.h>

#include "loglib/cleaner.h"
#include "loglib/format.h"
#include "loglib/settings.h"
#include "loglib/sinks.h"
#include "loglib/helpers.h"

namespace qz::loglib {
namespace {

using testing::fakeClock;
using testing::memWriter;

TEST(Format, EscapingTable) {
  struct {
    std::string in;
    std::string want;
  } cases[] = {
      {"plain text", "plain text"},
      {"a\"b", "a\\\"b"},
      {"a\\b", "a\\\\b"},
      {"l\nc\rt\t", "l\\nc\\rt\\t"},
      {"\f\b", "\\u000c\\u0008"},
      {std::string("n\0l", 3), "n\\u0000l"},
      {"<tag>", "\\u003ctag>"},
      {"it's", "it\\u0027s"},
      {"\x01\x1f\x7f", "\\u0001\\u001f\x7f"},  // other control bytes keep the line valid JSON
      {"gr\xc3\xbc\xc3\x9f", "gr\xc3\xbc\xc3\x9f"},  // UTF-8 copied
      {"\xff\xfe", "\xff\xfe"},                // invalid UTF-8 copied too
      {"&>/", "&>/"},
  };
  for (const auto& c : cases) {
    std::string out;
    appendEscaped(out, c.in);
    EXPECT_EQ(out, c.want) << c.in;
  }
}

// Each instance has its own writer and clock, starting at sampleTime. Extra options are added
// after the three defaults.
struct rawLogger {
  std::shared_ptr<memWriter> w = std::make_shared<memWriter>();
  fakeClock clk{testing::sampleTime()};
  LoggerPtr log;
  explicit rawLogger(std::string_view name = "qz-setup", std::vector<LoggerOption> extra = {}) {
    std::vector<LoggerOption> opts{OptDestination(DstRawWriter), OptIOWriter(w), OptClock(clk.clock())};
    for (auto& o : extra) opts.push_back(o);
    auto l = New(name, opts);
    EXPECT_TRUE(l.ok()) << l.error().Message();
    log = *l;
  }
  // Flushes first so buffered entries reach the writer.
  std::vector<std::string> lines() {
    EXPECT_FALSE(log->Flush());
    return w->lines();
  }
};

TEST(Format, InstallerProgressLine) {
  rawLogger r;
  // The logger name fills service, and Svc fills subsystem.
  r.log->Inf().Svc("installer").Fn("progress").Str("step", "1/8").Comment("%s", "Verifying installer integrity").Write();
  auto lines = r.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "{\"time\":\"2026-08-26 16:11:00.123\",\"level\":\"info\",\"service\":\"qz-setup\",\"subsystem\":"
            "\"installer\",\"fn\":\"progress\",\"step\":\"1/8\",\"comment\":\"Verifying installer integrity\"}");
  EXPECT_EQ(r.w->data().back(), '\n');
  // Lines end in a bare '\n'.
  EXPECT_EQ(r.w->data().find('\r'), std::string::npos);
}

TEST(Format, ValuesEscapedKeysNot) {
  rawLogger r;
  // Keys are written as given; values and the error text are escaped.
  r.log->Wrn().Str("k", "q\"b\\t\t<'").Error(NewError("bad \"x\"")).Write();
  auto lines = r.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0],
            "{\"time\":\"2026-08-26 16:11:00.123\",\"level\":\"warn\",\"service\":\"qz-setup\",\"k\":\"q\\\"b\\\\t\\t"
            "\\u003c\\u0027\",\"error\":\"bad \\\"x\\\"\"}");
}

TEST(Format, TimeIsTakenWhenTheEntryStarts) {
  rawLogger r;
  LogEntry e = r.log->Inf();
  // 2.5 s pass between starting the entry and writing it.
  r.clk.advance(std::chrono::milliseconds(2500));
  e.Str("a", "b").Write();
  auto lines = r.lines();
  ASSERT_EQ(lines.size(), 1u);
  // The 34 bytes are {"time":" (9), the 23-character time, and ", (2).
  EXPECT_EQ(lines[0].substr(0, 34), "{\"time\":\"2026-08-26 16:11:00.123\",");
}

TEST(Format, MillisecondsAndMidnightArePadded) {
  rawLogger r;
  // Milliseconds are padded to three digits and the hour to two.
  r.clk.set(std::chrono::system_clock::time_point(std::chrono::milliseconds(1767225600007LL)));  // 2026-01-01 00:00:00.007
  r.log->Err().Write();
  auto lines = r.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "{\"time\":\"2026-01-01 00:00:00.007\",\"level\":\"error\",\"service\":\"qz-setup\"}");
}

TEST(Format, EmptyErrorAndCommentAddNothing) {
  rawLogger r;
  const char* empty = "";
  // A default Error and an empty comment add no field.
  r.log->Inf().Error(qz::Error()).Comment(empty).Fn("f").Write();
  auto lines = r.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], "{\"time\":\"2026-08-26 16:11:00.123\",\"level\":\"info\",\"service\":\"qz-setup\",\"fn\":\"f\"}");
}

TEST(Format, SoftwareNameIsSanitized) {
  struct {
    std::string in, want;
  } cases[] = {{"qz-setup", "qz-setup"}, {"a b/c:d", "abcd"}, {"x_y.z-1", "x_y.z-1"}, {"/ :", ""}, {"\xc3\xa9t\xc3\xa9", "t"}};
  for (const auto& c : cases) EXPECT_EQ(sanitizeSoftwareName(c.in), c.want) << c.in;

  rawLogger r("/ :");
  r.log->Inf().Write();
  auto lines = r.lines();
  ASSERT_EQ(lines.size(), 1u);
  // A name that sanitizes to nothing falls back to service "log".
  EXPECT_NE(lines[0].find("\"service\":\"log\""), std::string::npos) << lines[0];
}

TEST(Format, OtherFieldMethods) {
  rawLogger r;
  r.log->Inf()
      .Num("n", -42)
      .Bool("b", true)
      .CliIP("10.0.0.1")
      .CliPort(443)
      .Status(200)
      .Hex("h", std::string("\x01\xff", 2))
      .StrOpt("skip", "")
      .Strs("list", {"a", "b"})
      .Strf("f", "%d-%s", 7, "x")
      .Write();
  auto lines = r.lines();
  ASSERT_EQ(lines.size(), 1u);
  // The comparison starts at "service" to skip time and level. Every value, numbers and booleans
  // included, is a JSON string. StrOpt with an empty value adds nothing, Strs joins with commas,
  // and Hex writes lowercase pairs.
  EXPECT_EQ(lines[0].substr(lines[0].find("\"service\"")),
            "\"service\":\"qz-setup\",\"n\":\"-42\",\"b\":\"true\",\"clientIp\":\"10.0.0.1\",\"clientPort\":\"443\","
            "\"status\":\"200\",\"h\":\"01ff\",\"list\":\"a,b\",\"f\":\"7-x\"}");
}

// A function of its own, so the name that FromFunc records can be searched for.
void namedCaller(rawLogger& r) { r.log->Inf().FromFunc().Write(); }

// Array and Struct are written as JSON text inside a string value, escaped once more. Latmh writes
// 1500 microseconds as 1.500ms under latency.
TEST(Format, DeclaredHelpersWriteText) {
  rawLogger r;
  r.log->Inf()
      .Any("any", 2.5)
      .Array("arr", {"a", "b\"c"})
      .Struct("obj", {{"k", "v"}})
      .TypeOf("type", 42u)
      .Latmh(std::chrono::microseconds(1500))
      .Write();
  namedCaller(r);
  auto lines = r.lines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].substr(lines[0].find("\"service\"")),
            R"("service":"qz-setup","any":"2.5","arr":"[\"a\",\"b\\\"c\"]","obj":"{\"k\":\"v\"}",)"
            R"("type":"unsigned int",)"
            R"("latency":"1.500ms"})");
  EXPECT_NE(lines[1].find("namedCaller"), std::string::npos) << lines[1];
}

TEST(Format, LongCommentIsWhole) {
  rawLogger r;
  const std::string big(5000, 'x');
  // Passed through "%s" with a 5000-byte argument, the comment is not cut short.
  r.log->Inf().Comment("%s", big.c_str()).Write();
  auto lines = r.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("\"comment\":\"" + big + "\"}"), std::string::npos);
}

TEST(Format, ParseLineReadsBackEscapes) {
  std::string line = "{\"time\":\"t\",\"k\":\"";
  appendEscaped(line, "a\"b\\c\n<'\f\b");
  line += "\"}\n";
  // parseLine yields fields in order with values unescaped, so index 1 is k, after time.
  auto m = parseLine(line);
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(m[1].first, "k");
  EXPECT_EQ(m[1].second, "a\"b\\c\n<'\f\b");
}

// The one JSON string reader behind the console formatter and the W3C
// format: what it decodes, what it keeps as written, and what it refuses.
TEST(Format, ReadJSONStringTable) {
  struct Case {
    std::string_view in;
    bool ok;
    std::string decoded;  // with unescape
    std::string raw;      // without
  };
  const Case cases[] = {
      {R"("plain" rest)", true, "plain", "plain"},
      {R"("a\"b")", true, "a\"b", R"(a\"b)"},
      {R"("tab\tnl\n")", true, "tab\tnl\n", R"(tab\tnl\n)"},
      {R"("\u00e9")", true, "\xc3\xa9", R"(\u00e9)"},
      {R"("\ud83d\ude00")", true, "\xf0\x9f\x98\x80", R"(\ud83d\ude00)"},
      // A lone high surrogate stays a code point of its own.
      {R"("\ud83dx")", true, "\xed\xa0\xbdx", R"(\ud83dx)"},
      {R"("\u12")", false, "", ""},
      {R"("open)", false, "", ""},
      {R"("ends in a backslash\)", false, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.in));
    std::size_t i = 0;
    std::string decoded;
    // The default decodes escapes.
    EXPECT_EQ(readJSONString(c.in, i, decoded), c.ok);
    if (c.ok) {
      EXPECT_EQ(decoded, c.decoded);
      // Left just after the closing quote.
      EXPECT_EQ(c.in.substr(i), c.in.starts_with(R"("plain")") ? " rest" : "");
    }
    i = 0;
    std::string raw;
    // With false the escapes stay as written; raw results are compared only for inputs that
    // decode.
    const bool rawOK = readJSONString(c.in, i, raw, false);
    if (c.ok) {
      EXPECT_TRUE(rawOK);
      EXPECT_EQ(raw, c.raw);
    }
  }
}

TEST(Format, ConsoleLine) {
  const std::string line =
      "{\"time\":\"2026-08-26 16:11:00.123\",\"level\":\"warn\",\"service\":\"qz-setup\",\"comment\":\"two words\","
      "\"fn\":\"x\",\"error\":\"a=b\"}\n";
  // The line gives the time, a three-letter level and the service in brackets, then fn, error and,
  // last, comment. Values with a space or '=' are quoted.
  EXPECT_EQ(consoleLine(line, false), "2026-08-26 16:11:00.123 WRN [qz-setup] fn=x error=\"a=b\" comment=\"two words\"\n");
  const std::string colored = consoleLine(line, true);
  // Colour wraps only the level.
  EXPECT_NE(colored.find("\x1b[31mWRN\x1b[0m"), std::string::npos);
}

TEST(Format, NameTimeAndRawField) {
  EXPECT_EQ(nameTime("qz-setup.2026-08-26T16-11-00.jsonl"), "2026-08-26 16:11:00");
  EXPECT_EQ(nameTime("qz-setup.jsonl"), "");
  // The value is taken up to the next quote without regard to escapes, so an escaped quote ends
  // it.
  EXPECT_EQ(rawField("{\"a\":\"1\",\"chain_id\":\"ab\\\"c\"}", "chain_id"), "ab\\");
  EXPECT_EQ(rawField("{\"a\":\"1\"}", "b"), "");
  // An unterminated value gives "".
  EXPECT_EQ(rawField("{\"a\":\"1", "a"), "");
}

TEST(Format, DailyRotateKey) {
  // The sample day as a yyyymmdd number.
  EXPECT_EQ(dailyRotateKey(testing::sampleTime(), false), 20260826);
}

}  // namespace
}  // namespace qz::loglib
