/*
 * Checks decoding, selection and encoding of the release documents: the channel index, which maps
 * channel names to lists of release entries, and the package manifest. Decoding matches member
 * names regardless of case but prefers an exact match, and skips unknown members. It refuses wrong
 * JSON types, versions that are not integers, bad RFC 3339 dates and trailing text. Select picks
 * an entry by channel, OS, architecture and an optional version pin.
 */
#include "relz/documents.h"

#include <gtest/gtest.h>

namespace qz::relz {
namespace {

// The second stable entry spells its members in upper and mixed case and carries unknown ones.
// "Stable" is a channel key separate from "stable".
const char* kIndex = R"({
  "formatVersion": 1,
  "publishedOn": "2024-05-01T12:30:00.5+02:00",
  "extra": {"nested": [1, 2]},
  "channels": {
    "stable": [
      {"name": "qz-conn", "version": "2.0.0", "goos": "linux", "goarch": "amd64", "key": "l", "sha512": "aa"},
      {"NAME": "qz-conn", "Version": "1.9.0", "GOOS": "windows", "goArch": "amd64", "KEY": "w1", "sha512": "bb",
       "unknown": true, "image": "img"},
      {"name": "qz-conn", "version": "1.8.0", "goos": "windows", "goarch": "amd64", "key": "w2", "sha512": "cc"}
    ],
    "beta": [],
    "Stable": [{"name": "x", "goos": "windows", "goarch": "amd64"}]
  }
})";

TEST(ChannelIndex, DecodesWithCaseInsensitiveMembers) {
  auto ci = DecodeChannelIndex(kIndex);
  ASSERT_TRUE(ci) << ci.error().Message();
  EXPECT_EQ(ci->FormatVersion, 1);
  EXPECT_EQ(ci->PublishedOn, "2024-05-01T12:30:00.5+02:00");
  ASSERT_EQ(ci->Channels.at("stable").size(), 3u);
  const ChannelRelease& r = ci->Channels.at("stable")[1];
  EXPECT_EQ(r, (ChannelRelease{"qz-conn", "1.9.0", "windows", "amd64", "w1", "bb", "img", ""}));
}

TEST(ChannelIndex, ExactMemberNamePreferredAndMissingMembersEmpty) {
  // Both spellings match, and the exact one wins.
  auto m = DecodeManifest(R"({"Name": "upper", "name": "exact"})");
  ASSERT_TRUE(m);
  EXPECT_EQ(m->Name, "exact");
  auto empty = DecodeChannelIndex("{}");
  ASSERT_TRUE(empty);
  // Missing members decode as zero or empty, so an empty object is a valid index.
  EXPECT_EQ(empty->FormatVersion, 0);
  EXPECT_TRUE(empty->Channels.empty());
}

TEST(ChannelIndex, RefusesWrongTypesAndDates) {
  // 1e400 overflows a double. A date needs the T, a real calendar day, an hour below 24 and an
  // offset. The text must be a single object with nothing after it, and empty text is refused.
  for (const char* bad : {
           R"({"formatVersion": "1"})",
           R"({"formatVersion": 1.5})",
           R"({"formatVersion": 1e400})",
           R"({"publishedOn": "2024-05-01 12:30:00Z"})",
           R"({"publishedOn": "2024-02-30T00:00:00Z"})",
           R"({"publishedOn": "2024-05-01T24:00:00Z"})",
           R"({"publishedOn": "2024-05-01T12:00:00"})",
           R"({"publishedOn": 5})",
           R"({"channels": []})",
           R"({"channels": {"stable": {}}})",
           R"({"channels": {"stable": [{"version": 2}]}})",
           R"({"channels": {"stable": ["x"]}})",
           R"([1])",
           R"({"formatVersion": 1} trailing)",
           "{\"formatVersion\": 1",
           "",
       }) {
    EXPECT_FALSE(DecodeChannelIndex(bad)) << bad;
  }
  EXPECT_FALSE(DecodeManifest(R"({"sha512": ["a"]})"));
  EXPECT_FALSE(DecodeManifest("\"text\""));
}

TEST(IsRFC3339, Table) {
  struct Case {
    const char* text;
    bool ok;
  } cases[] = {
      {"2024-02-29T23:59:59Z", true},      {"2023-02-29T00:00:00Z", false}, {"2024-05-01T12:00:00-05:30", true},
      {"2024-05-01T12:00:00.123456789Z", true}, {"2024-05-01T12:00:00.Z", false}, {"2024-13-01T00:00:00Z", false},
      {"2024-05-01t12:00:00Z", false},     {"2024-05-01T12:00:00z", false}, {"2024-05-01T12:00:60Z", false},
      {"2024-05-01T12:00:00+0200", false}, {"24-05-01T12:00:00Z", false},   {"2024-05-01T12:00:00+24:00", false},
  };
  // 2024 has a leap day and 2023 does not. T and Z must be upper case, an offset needs its colon
  // and an hour below 24, seconds stop at 59, and a dot must be followed by digits.
  for (const auto& c : cases) EXPECT_EQ(IsRFC3339(c.text), c.ok) << c.text;
}

TEST(Select, FirstFittingEntry) {
  auto ci = DecodeChannelIndex(kIndex);
  ASSERT_TRUE(ci);
  struct Case {
    const char *channel, *goos, *pin;
    const char* key;   // expected entry key, or nullptr
    const char* want;  // expected error
  } cases[] = {
      {"stable", "windows", "", "w1", ""},
      {"stable", "linux", "", "l", ""},
      {"stable", "windows", "1.8.0", "w2", ""},
      {"stable", "windows", "2.0.0", nullptr, "channel \"stable\" offers no version \"2.0.0\" for windows/amd64"},
      {"stable", "darwin", "", nullptr, "channel \"stable\" offers no release for darwin/amd64"},
      {"beta", "windows", "", nullptr, "channel \"beta\" has no releases"},
      {"nightly", "windows", "", nullptr, "channel \"nightly\" has no releases"},
      {"STABLE", "windows", "", nullptr, "channel \"STABLE\" has no releases"},
  };
  ChannelRelease kept;
  for (const auto& c : cases) {
    // With no pin, the first entry in list order for the OS and architecture wins, so windows gets
    // 1.9.0 rather than 1.8.0. Channel names are matched exactly, and an empty channel fails the
    // same way as an absent one.
    auto r = ci->Select(c.channel, c.goos, "amd64", c.pin);
    if (c.key) {
      ASSERT_TRUE(r) << r.error().Message();
      EXPECT_EQ(r->Key, c.key);
      kept = *r;
    } else {
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().Message(), c.want);
    }
  }
  ci = DecodeChannelIndex("{}");  // the entry is a copy: it outlives the index
  EXPECT_EQ(kept.Key, "w2");
}

TEST(Encode, RoundTripsAndSortsMembers) {
  auto ci = DecodeChannelIndex(kIndex);
  ASSERT_TRUE(ci);
  auto again = DecodeChannelIndex(EncodeChannelIndex(*ci));
  ASSERT_TRUE(again);
  EXPECT_EQ(again->Channels, ci->Channels);
  // Members are written in sorted order of their lower-case names, whatever order the struct
  // fields are in.
  EXPECT_EQ(EncodeManifest(Manifest{"n", "v", "o", "a", "d"}),
            R"({"goarch":"a","goos":"o","name":"n","sha512":"d","version":"v"})");
}

}  // namespace
}  // namespace qz::relz
