// The W3C extended format: the encodings, comment and data lines, and the
// header at the start of every file of the family.
#include "loglib/w3cformatter.h"

#include <gtest/gtest.h>

#include "loglib/helpers.h"

namespace qz::loglib {
namespace {

using namespace qz::loglib::testing;
using namespace std::chrono_literals;

TEST(W3C, Encodings) {
  struct tc {
    std::string in, field, str;
  };
  // Each case gives an input, its form as a W3C field and its form as a quoted string. A field is
  // percent-encoded, with a blank as plus and an empty value as a dash. A quoted string doubles
  // its quotes and backslash-escapes control bytes. For example, "x=1&y=2" becomes "x%3D1%26y%3D2"
  // as a field but stays literal inside quotes. A percent sign is itself encoded as %25.
  const std::vector<tc> cases = {
      {"", "-", "-"},
      {"/files/a b.txt", "/files/a+b.txt", "\"/files/a b.txt\""},
      {"x=1&y=2", "x%3D1%26y%3D2", "\"x=1&y=2\""},
      {"Mozilla \"5\"\tX", "Mozilla+%225%22%09X", "\"Mozilla \"\"5\"\"\\tX\""},
      {std::string("a\x07z"), "a%07z", "\"a\\x07z\""},
      {"-_.~AZaz09", "-_.~AZaz09", "\"-_.~AZaz09\""},
      {"a/b%2Fc", "a/b%252Fc", "\"a/b%2Fc\""},
      {"gr\xc3\xbc\x7f", "gr%C3%BC%7F", "\"gr\xc3\xbc\\x7f\""},
      {"\r\n", "%0D%0A", "\"\\r\\n\""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(w3cFieldOrDash(c.in), c.field) << c.in;
    EXPECT_EQ(w3cString(c.in), c.str) << c.in;
  }
  // Control escaping leaves quotes alone. A tab becomes \t, and other control bytes become \x plus
  // two hex digits.
  EXPECT_EQ(w3cControlEscape("plain \"text\""), "plain \"text\"");
  EXPECT_EQ(w3cControlEscape(std::string("\x01\x1f\x7f\t", 4)), "\\x01\\x1f\\x7f\\t");
  // A one-byte string holding NUL, which a plain literal would end before.
  EXPECT_EQ(w3cControlEscape(std::string(1, '\0')), "\\x00");
}

TEST(W3C, ParsesLinesMemberByMember) {
  // A nested object keeps its raw JSON text even when a string inside holds a brace. time, level
  // and msg are lifted out of the members, caller and goid are dropped, and a "message" member
  // stays in the list.
  auto e = parseW3CEntry(
      R"({"time":"t1","level":"warn","service":"app","caller":"c","n":12,"o":{"a":[1,"}"]},"msg":"m\u0007","message":"second","goid":3,"s":"a\"b"})");
  ASSERT_TRUE(e);
  EXPECT_EQ(e->time, "t1");
  EXPECT_EQ(e->level, "warn");
  EXPECT_EQ(e->message, "m\x07");
  std::vector<std::string> got;
  // A trailing apostrophe marks members whose JSON value was a string. So n=12 is numeric, and s
  // holds a string with its escape decoded.
  for (const auto& m : e->members) got.push_back(m.key + "=" + m.value + (m.isString ? "'" : ""));
  EXPECT_EQ(got, (std::vector<std::string>{"service=app'", "n=12", "o={\"a\":[1,\"}\"]}", "message=second'",
                                           "s=a\"b'"}));
  // A first member that is none of the reserved names is the time.
  auto f = parseW3CEntry(R"({"ts":"when","a":"b"})");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->time, "when");
  // With no level member, the level reads as four question marks.
  EXPECT_EQ(f->level, "????");
  ASSERT_EQ(f->members.size(), 1u);
  // The entry is refused when its first member is level rather than something usable as the time,
  // and when the text is not JSON.
  EXPECT_FALSE(parseW3CEntry(R"({"level":"info","a":"b"})"));
  EXPECT_FALSE(parseW3CEntry("not json\n"));
}

const auto at = sampleTime();  // formats as 2026-08-26 16:11:00

TEST(W3C, DataLineOfAnEntryWithoutRequestMembers) {
  auto e = parseW3CEntry(R"({"time":"x","level":"info","service":"app","fn":"f","comment":"all \"done\""})");
  ASSERT_TRUE(e);
  // With no request members, the fifteen fields from c-ip to x-protocol are dashes. The service
  // fills x-sender and the quoted comment fills x-comment. The date and time come from the
  // argument, not from the entry's time.
  EXPECT_EQ(w3cLine(*e, at),
            "2026-08-26 16:11:00 - - - - - - - - - - - - - - - app - \"all \"\"done\"\"\"\r\n");
}

TEST(W3C, DataLineOfARequest) {
  auto e = parseW3CEntry(
      R"({"time":"x","level":"info","service":"web","clientIp":"10.0.0.1","username":"ann","serverIp":"10.0.0.2",)"
      R"("serverPort":"443","method":"GET","path":"/files/a b.txt","queryString":"x=1&y=2","statusCode":"200",)"
      R"("srvToCliBytes":"512","cliToSrvBytes":"64","latencyMillisec":"12","userAgent":"Agent \"1\"\tZ",)"
      R"("nodeId":"n1","sessionId":"s1","protocol":"HTTP/1.1","latencyHuman":"12ms","statusCode":"404"})");
  ASSERT_TRUE(e);
  // The last of two equal keys wins.
  EXPECT_EQ(w3cLine(*e, at),
            "2026-08-26 16:11:00 10.0.0.1 ann 10.0.0.2 443 GET /files/a+b.txt x%3D1%26y%3D2 404 512 64 12 "
            "\"Agent \"\"1\"\"\\tZ\" n1 s1 HTTP/1.1 web \"12ms\" -\r\n");
}

TEST(W3C, CommentLines) {
  auto e = parseW3CEntry(
      R"({"time":"x","level":"warn","service":"app","message":"bell \u0007 here","n":7,"fn":"a\tb"})");
  ASSERT_TRUE(e);
  // A message turns the entry into a comment line. It holds the time, the level, the remaining
  // members in braces with strings quoted and escaped, then "> " and the message with its controls
  // escaped.
  EXPECT_EQ(w3cLine(*e, at), "# 2026-08-26 16:11:00 warn {service:\"app\" n:7 fn:\"a\\tb\"} > bell \\x07 here\r\n");
  auto bare = parseW3CEntry(R"({"time":"x","level":"info","message":"hello"})");
  ASSERT_TRUE(bare);
  EXPECT_EQ(w3cLine(*bare, at), "# 2026-08-26 16:11:00 info > hello\r\n");
}

// A final piece without CRLF is kept with a marker prefix, so a missing terminator fails the
// comparisons instead of vanishing.
std::vector<std::string> crlfLines(const std::string& data) {
  std::vector<std::string> out;
  std::size_t pos = 0;
  while (pos < data.size()) {
    const std::size_t end = data.find("\r\n", pos);
    if (end == std::string::npos) {
      out.push_back("<unterminated>" + data.substr(pos));
      break;
    }
    out.push_back(data.substr(pos, end - pos));
    pos = end + 2;
  }
  return out;
}

TEST(W3C, EveryFileOfTheFamilyOpensWithTheHeader) {
  scratchDir dir;
  // The clock moves only when advance is called. One-second steps give each rotated file a
  // distinct name, and the 600-byte cap forces the rotations.
  fakeClock clk(sampleTime());
  auto l = New("web", {OptDestination(DstFile), OptW3C(true), OptClock(clk.clock()),
                       OptFileOptions({.LogDir = dir.str(), .MaxFilesToKeep = 50, .MaxSizeInBytes = 600})});
  ASSERT_TRUE(l.ok()) << l.error().Message();
  LoggerPtr log = *l;
  EXPECT_FALSE(log->ChainSignatureActive());
  for (int i = 0; i < 12; ++i) {
    clk.advance(1s);
    log->Inf().Str("method", "GET").Str("path", std::string("/p") + std::to_string(i)).Str("statusCode", "200").Write();
    if (i % 3 == 0) log->Wrn().Str("message", std::string("note ") + std::to_string(i)).Write();
    ASSERT_FALSE(log->Flush());
  }
  ASSERT_FALSE(log->Close());
  int files = 0, data = 0, comments = 0;
  for (const auto& name : dir.names()) {
    ASSERT_EQ(name.substr(0, 4), "web.") << name;
    ASSERT_EQ(name.substr(name.size() - 4), ".log") << name;
    const auto lines = crlfLines(dir.read(name));
    ++files;
    ASSERT_GE(lines.size(), 4u) << name;
    EXPECT_EQ(lines[0], "#web");
    EXPECT_EQ(lines[1], "#Version: 1.0");
    EXPECT_EQ(lines[2].substr(0, 7), "#Date: ");
    // "#Date: " is 7 characters and a date-time is 19, so the line is 26.
    EXPECT_EQ(lines[2].size(), 26u);
    EXPECT_EQ(lines[3],
              "#Fields: date time c-ip cs-username s-ip s-port cs-method cs-uri-stem cs-uri-query sc-status sc-bytes "
              "cs-bytes time-taken cs(UserAgent) x-node x-session x-protocol x-sender x-latency-human x-comment");
    for (std::size_t i = 4; i < lines.size(); ++i) {
      ASSERT_EQ(lines[i].find('\n'), std::string::npos);
      // Lines after the four header lines are comments when they start with '#' and data lines
      // otherwise.
      if (lines[i][0] == '#') {
        ++comments;
        EXPECT_NE(lines[i].find(" warn {service:\"web\"} > note "), std::string::npos) << lines[i];
      } else {
        ++data;
        EXPECT_NE(lines[i].find(" GET /p"), std::string::npos) << lines[i];
      }
    }
  }
  EXPECT_GE(files, 3);
  // The twelve requests give twelve data lines. The warnings at i = 0, 3, 6 and 9 give four
  // comments, and at least three files show that rotation happened.
  EXPECT_EQ(data, 12);
  EXPECT_EQ(comments, 4);
}

}  // namespace
}  // namespace qz::loglib
