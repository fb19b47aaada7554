/*
 * Reads and writes the JSON channel index and package manifest of the release repository. Decoding
 * parses the bytes into an ordered JSON tree and passes it to decodeObject with a table of Fields.
 * Each Field pairs a member name with a setter that type-checks the value and writes it into the
 * result struct, and the first failing setter's error is returned. Encoding builds a plain JSON
 * tree, whose map ordering gives sorted member names. Select picks one release from a decoded
 * index.
 */
#include "relz/documents.h"

#include <functional>

#include <nlohmann/json.hpp>

#include "base/quote.h"
#include "base/strings.h"

namespace qz::relz {
namespace {

using Json = nlohmann::ordered_json;

const char* typeName(const Json& v) {
  switch (v.type()) {
    case Json::value_t::object: return "object";
    case Json::value_t::array: return "array";
    case Json::value_t::string: return "string";
    case Json::value_t::boolean: return "bool";
    case Json::value_t::null: return "null";
    default: return "number";
  }
}

// Produces messages such as: json: cannot unmarshal number into field "name" of type string.
Error typeError(const Json& v, std::string_view field, std::string_view want) {
  return NewError(Sprintf("json: cannot unmarshal %s into field %s of type %.*s", typeName(v),
                          Quote(field).c_str(), static_cast<int>(want.size()), want.data()));
}

// A field table: JSON member names in their canonical spelling.
struct Field {
  const char* name;
  std::function<Error(const Json&)> set;
};

// Assigns members to fields in document order: each member goes to the
// field of exactly its name, else to the first whose name matches without
// regard to case. A later member for the same field overwrites.
Error decodeObject(const Json& obj, std::string_view what, const std::vector<Field>& fields) {
  // A JSON null document decodes successfully and leaves every field empty.
  if (obj.is_null()) return Error();
  if (!obj.is_object()) return typeError(obj, what, "object");
  for (const auto& [key, value] : obj.items()) {
    const Field* match = nullptr;
    for (const auto& f : fields) {
      if (key == f.name) {
        match = &f;
        break;
      }
    }
    if (!match) {
      for (const auto& f : fields) {
        if (EqualFoldASCII(key, f.name)) {
          match = &f;
          break;
        }
      }
    }
    if (!match || value.is_null()) continue;  // null leaves the field as it is
    if (Error e = match->set(value)) return e;
  }
  return Error();
}

// The setter keeps references to name and dst, so both must outlive the returned Field. name also
// labels the field in error messages.
Field stringField(const char* name, std::string& dst) {
  return {name, [name, &dst](const Json& v) -> Error {
            if (!v.is_string()) return typeError(v, name, "string");
            dst = v.get<std::string>();
            return Error();
          }};
}

Error decodeRelease(const Json& v, ChannelRelease& r) {
  // Errors inside a release name the field "channels", since releases only appear under that
  // member.
  return decodeObject(v, "channels", {stringField("name", r.Name), stringField("version", r.Version),
                                      stringField("goos", r.GOOS), stringField("goarch", r.GOARCH),
                                      stringField("key", r.Key), stringField("sha512", r.SHA512),
                                      stringField("image", r.Image), stringField("imageDigest", r.ImageDigest)});
}

// Parser exceptions are turned into an Error carrying the exception's message, so malformed bytes
// come back as an Error instead of an exception.
Expected<Json> parse(std::string_view bytes) {
  try {
    return Json::parse(bytes.begin(), bytes.end());
  } catch (const std::exception& e) {
    return NewError(e.what());
  }
}

// Reads exactly n decimal digits starting at pos into out. It fails when the text is too short or
// a character is not a digit; ("2024-05", 0, 4) yields 2024.
bool digits(std::string_view s, size_t pos, size_t n, int& out) {
  if (pos + n > s.size()) return false;
  out = 0;
  for (size_t i = pos; i < pos + n; ++i) {
    if (s[i] < '0' || s[i] > '9') return false;
    out = out * 10 + (s[i] - '0');
  }
  return true;
}

}  // namespace

bool IsRFC3339(std::string_view s) {
  int year, month, day, hour, minute, second;
  // The four year digits are checked first, then a length of at least 20, so every fixed index up
  // to 19 is valid. The separators must be exactly -, -, T, : and :, so a lowercase t is refused.
  if (!digits(s, 0, 4, year) || s.size() < 20 || s[4] != '-' || !digits(s, 5, 2, month) || s[7] != '-' ||
      !digits(s, 8, 2, day) || s[10] != 'T' || !digits(s, 11, 2, hour) || s[13] != ':' ||
      !digits(s, 14, 2, minute) || s[16] != ':' || !digits(s, 17, 2, second)) {
    return false;
  }
  static constexpr int kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  // Uses the Gregorian leap rule: 2024 and 2000 are leap years but 1900 is not, so 1900-02-29
  // fails. A second of 60 is also refused.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  if (day > kDays[month - 1] + (month == 2 && leap ? 1 : 0)) return false;
  if (hour > 23 || minute > 59 || second > 59) return false;
  size_t i = 19;
  // A dot must be followed by at least one digit; the number of fraction digits is not limited.
  if (s[i] == '.') {
    ++i;
    const size_t start = i;
    while (i < s.size() && s[i] >= '0' && s[i] <= '9') ++i;
    if (i == start) return false;
  }
  // A Z must be the last character.
  if (i < s.size() && s[i] == 'Z') return i + 1 == s.size();
  int oh, om;
  // Otherwise exactly six characters must remain: a sign and hh:mm. In 2024-02-29T12:00:00.5+05:30
  // the offset starts at index 21 and the text is 27 characters long.
  if (i + 6 != s.size() || (s[i] != '+' && s[i] != '-') || !digits(s, i + 1, 2, oh) || s[i + 3] != ':' ||
      !digits(s, i + 4, 2, om)) {
    return false;
  }
  return oh <= 23 && om <= 59;
}

Expected<ChannelIndex> DecodeChannelIndex(std::string_view bytes) {
  auto doc = parse(bytes);
  if (!doc) return doc.error();
  ChannelIndex ci;
  Error e = decodeObject(
      *doc, "ChannelIndex",
      {{"formatVersion",
        [&](const Json& v) -> Error {
          if (!v.is_number_integer()) return typeError(v, "formatVersion", "int");
          // A non-negative integer above INT64_MAX cannot be stored in int64_t, so it is refused
          // like a non-integer. A number written as 1.0 parses as a float and is refused too.
          if (v.is_number_unsigned() && v.get<uint64_t>() > static_cast<uint64_t>(INT64_MAX)) {
            return typeError(v, "formatVersion", "int");
          }
          ci.FormatVersion = v.get<int64_t>();
          return Error();
        }},
       {"publishedOn",
        [&](const Json& v) -> Error {
          if (!v.is_string()) return typeError(v, "publishedOn", "time");
          const std::string s = v.get<std::string>();
          // The text is stored as written, not converted to a time value.
          if (!IsRFC3339(s)) return NewError("parsing time " + Quote(s) + " as RFC 3339: invalid date-time");
          ci.PublishedOn = s;
          return Error();
        }},
       {"channels", [&](const Json& v) -> Error {
          if (!v.is_object()) return typeError(v, "channels", "object");
          // Clearing first means a later channels member replaces the earlier one instead of
          // merging with it.
          ci.Channels.clear();
          for (const auto& [name, list] : v.items()) {
            std::vector<ChannelRelease> releases;
            // A null release list gives the channel an empty list, which Select reports as having
            // no releases.
            if (!list.is_null()) {
              if (!list.is_array()) return typeError(list, "channels", "array");
              for (const auto& item : list) {
                ChannelRelease r;
                if (Error e = decodeRelease(item, r)) return e;
                releases.push_back(std::move(r));
              }
            }
            ci.Channels[name] = std::move(releases);
          }
          return Error();
        }}});
  if (e) return e;
  return ci;
}

Expected<Manifest> DecodeManifest(std::string_view bytes) {
  auto doc = parse(bytes);
  if (!doc) return doc.error();
  Manifest m;
  Error e = decodeObject(*doc, "Manifest",
                         {stringField("name", m.Name), stringField("version", m.Version), stringField("goos", m.GOOS),
                          stringField("goarch", m.GOARCH), stringField("sha512", m.SHA512)});
  if (e) return e;
  return m;
}

Expected<ChannelRelease> ChannelIndex::Select(std::string_view channel, std::string_view goos,
                                              std::string_view goarch, std::string_view pinVersion) const {
  auto it = Channels.find(std::string(channel));
  if (it == Channels.end() || it->second.empty()) {
    return NewError("channel " + Quote(channel) + " has no releases");
  }
  // Entries are tried in document order and the first match wins; an empty pinVersion accepts any
  // version.
  for (const auto& r : it->second) {
    if (r.GOOS == goos && r.GOARCH == goarch && (pinVersion.empty() || r.Version == pinVersion)) return r;
  }
  const std::string platform = std::string(goos) + "/" + std::string(goarch);
  if (!pinVersion.empty()) {
    return NewError("channel " + Quote(channel) + " offers no version " + Quote(pinVersion) + " for " + platform);
  }
  return NewError("channel " + Quote(channel) + " offers no release for " + platform);
}

std::string EncodeChannelIndex(const ChannelIndex& ci) {
  nlohmann::json doc;  // std::map underneath: sorted member names
  doc["formatVersion"] = ci.FormatVersion;
  // An empty PublishedOn is left out, so decoding the output gives the same empty value.
  // formatVersion and channels are always written.
  if (!ci.PublishedOn.empty()) doc["publishedOn"] = ci.PublishedOn;
  doc["channels"] = nlohmann::json::object();
  for (const auto& [name, list] : ci.Channels) {
    nlohmann::json arr = nlohmann::json::array();
    for (const auto& r : list) {
      nlohmann::json o = {{"name", r.Name}, {"version", r.Version}, {"goos", r.GOOS},
                          {"goarch", r.GOARCH}, {"key", r.Key},     {"sha512", r.SHA512}};
      if (!r.Image.empty()) o["image"] = r.Image;
      if (!r.ImageDigest.empty()) o["imageDigest"] = r.ImageDigest;
      arr.push_back(std::move(o));
    }
    doc["channels"][name] = std::move(arr);
  }
  return doc.dump();
}

std::string EncodeManifest(const Manifest& m) {
  // All five members are written, even when empty.
  nlohmann::json doc = {{"name", m.Name},     {"version", m.Version}, {"goos", m.GOOS},
                        {"goarch", m.GOARCH}, {"sha512", m.SHA512}};
  return doc.dump();
}

}  // namespace qz::relz
