/*
 * Table tests for URL and address checks: CheckSecureURL's messages for accepted and refused URLs
 * and its wrapping of parser errors, IsLoopbackHost, IPAddr parsing and canonical printing, and
 * the KeepAddress filter behind NonLoopbackIPs. Each row pairs an input with its expected outcome,
 * and a failure prints the input.
 */
#include "utilz/url.h"

#include <gtest/gtest.h>

#include "utilz/ipaddr.h"
#include "utilz/netif.h"

namespace qz::utilz {
namespace {

TEST(CheckSecureURL, Rules) {
  const std::string cred =
      "x must not carry a username or password in the URL itself; a credential in a URL is a credential in every "
      "log it reaches";
  // Surrounding blanks, upper-case schemes, a trailing dot and any subdomain of localhost are
  // accepted; http passes only for loopback hosts, and a bare "@" already counts as a credential.
  struct Case {
    const char* url;
    std::string want;  // empty: accepted
  } cases[] = {
      {"https://releases.example.com", ""},
      {"  https://releases.example.com/base/  ", ""},
      {"HTTPS://RELEASES.EXAMPLE.COM", ""},
      {"http://localhost", ""},
      {"http://localhost:8080/x", ""},
      {"http://127.0.0.2", ""},
      {"http://[::1]:8443/", ""},
      {"http://repo.localhost", ""},
      {"http://LOCALHOST./", ""},
      {"   ", "x cannot be empty"},
      {"", "x cannot be empty"},
      {"example.com", "x must be an absolute URL, for example https://example.com"},
      {"/relative/path", "x must be an absolute URL, for example https://example.com"},
      {"file:///etc/passwd", "x must be an absolute URL, for example https://example.com"},
      {"https://user:pw@example.com", cred},
      {"https://user@example.com", cred},
      {"https://@example.com", cred},
      {"http://10.0.0.1", "x must use https (only a loopback host may use http)"},
      {"http://localhost.example.com", "x must use https (only a loopback host may use http)"},
      {"http://127.0.0.1.nip.io", "x must use https (only a loopback host may use http)"},
      {"ftp://example.com", "x must use https, not \"ftp\""},
      {"//example.com/x", "x must use https, not \"\""},
  };
  for (const auto& c : cases) {
    Error e = CheckSecureURL("x", c.url);
    EXPECT_EQ(e.Message(), c.want) << c.url;
  }
}

// Each input fails URL parsing; the message keeps the label as prefix and the parser's error stays
// attached as the cause.
TEST(CheckSecureURL, UnparsableKeepsParserCause) {
  for (const char* bad : {"https://exa mple.com", "https://example.com:80x", "https://[::1", ":foo",
                          "https://example.com/%zz", "https://exa\x01mple.com"}) {
    Error e = CheckSecureURL("release base url", bad);
    ASSERT_TRUE(e) << bad;
    EXPECT_EQ(e.Message().rfind("release base url is not a valid URL: ", 0), 0u) << e.Message();
    EXPECT_TRUE(e.Cause()) << bad;
  }
}

// Surrounding blanks, brackets, a trailing dot and IPv4-mapped IPv6 still count as loopback, while
// leading zeros in an octet and names that merely contain localhost do not.
TEST(IsLoopbackHost, Table) {
  struct Case {
    const char* host;
    bool want;
  } cases[] = {
      {"LOCALHOST.", true},    {" 127.0.0.1 ", true},  {"[::1]", true},       {"::ffff:127.0.0.1", true},
      {"127.255.0.9", true},   {"a.b.localhost", true}, {"::1", true},         {"", false},
      {"localhostx", false},   {"0.0.0.0", false},      {"127.000.0.1", false}, {"xlocalhost", false},
      {"10.0.0.1", false},     {"::2", false},          {"[fe80::1]", false},   {".", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsLoopbackHost(c.host), c.want) << "\"" << c.host << "\"";
}

// Output is canonical: IPv6 zero runs compressed, leading zeros dropped and IPv4-mapped addresses
// printed as IPv4; zone suffixes, leading zeros in IPv4 octets and more than eight groups are
// refused.
TEST(IPAddr, ParseAndFormat) {
  struct Case {
    const char* in;
    const char* out;  // nullptr: refused
  } cases[] = {
      {"192.168.1.10", "192.168.1.10"},
      {"2001:db8::1", "2001:db8::1"},
      {"2001:0db8:0000:0000:0000:0000:0000:0001", "2001:db8::1"},
      {"::", "::"},
      {"fe80::1:0:0:1", "fe80::1:0:0:1"},
      {"::ffff:10.1.2.3", "10.1.2.3"},
      {"1:2:3:4:5:6:7:8", "1:2:3:4:5:6:7:8"},
      {"1.2.3", nullptr},
      {"1.2.3.256", nullptr},
      {"01.2.3.4", nullptr},
      {"1:2:3:4:5:6:7:8:9", nullptr},
      {"1::2::3", nullptr},
      {"12345::", nullptr},
      {"fe80::1%eth0", nullptr},
      {"1:2:3:4:5:6:7::8", nullptr},
  };
  for (const auto& c : cases) {
    auto ip = IPAddr::Parse(c.in);
    if (!c.out) {
      EXPECT_FALSE(ip) << c.in;
      continue;
    }
    ASSERT_TRUE(ip) << c.in;
    EXPECT_EQ(ip->String(), c.out);
  }
}

// Private, unique-local and documentation addresses are kept; loopback, link-local, multicast,
// unspecified and broadcast addresses are dropped.
TEST(NonLoopbackIPs, FilterKeepsOnlyRoutableUnicast) {
  struct Case {
    const char* ip;
    bool keep;
  } cases[] = {
      {"10.0.0.5", true},   {"172.16.0.1", true},     {"192.168.0.2", true}, {"fd00::1", true},
      {"2001:db8::5", true}, {"127.0.0.1", false},    {"::1", false},        {"169.254.3.4", false},
      {"fe80::1", false},    {"224.0.0.1", false},    {"ff02::1", false},    {"0.0.0.0", false},
      {"::", false},         {"255.255.255.255", false},
  };
  for (const auto& c : cases) EXPECT_EQ(KeepAddress(*IPAddr::Parse(c.ip)), c.keep) << c.ip;
  // Whatever the machine's interfaces hold, every address NonLoopbackIPs returns must parse and
  // pass the same filter.
  for (const auto& ip : NonLoopbackIPs()) {
    auto parsed = IPAddr::Parse(ip);
    ASSERT_TRUE(parsed) << ip;
    EXPECT_TRUE(KeepAddress(*parsed)) << ip;
  }
}

}  // namespace
}  // namespace qz::utilz
