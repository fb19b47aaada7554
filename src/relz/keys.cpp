/*
 * Builds key sets from text and checks signatures against them. ResolveKeys passes each source in
 * turn through ParseKeyList and stops at the first non-empty result; verifyWithKeyset tries the
 * keys in the set's order.
 */
#include "relz/keys.h"

#include "base/strings.h"
#include "utilz/crypto.h"
#include "utilz/file.h"

namespace qz::relz {

KeySet ParseKeyList(std::string_view s) {
  KeySet keys;
  while (!s.empty()) {
    const size_t nl = s.find('\n');
    std::string_view line = TrimSpace(s.substr(0, nl));
    // The last line needs no line feed: "a\nb" yields the keys a and b.
    s = nl == std::string_view::npos ? std::string_view() : s.substr(nl + 1);
    if (line.empty() || line.front() == '#') continue;
    while (true) {
      const size_t comma = line.find(',');
      std::string_view piece = TrimSpace(line.substr(0, comma));
      // Empty pieces from ",," or a trailing comma are dropped; duplicate keys are kept.
      if (!piece.empty()) keys.emplace_back(piece);
      if (comma == std::string_view::npos) break;
      line.remove_prefix(comma + 1);
    }
  }
  return keys;
}

KeySet ResolveKeys(const std::string& dataDir, const std::string& envVar, std::string_view baked) {
  // A variable that is set but holds only blanks or "#" lines counts as unset, and the next source
  // is tried.
  if (KeySet env = ParseKeyList(utilz::GetEnv(envVar.c_str())); !env.empty()) return env;
  if (!dataDir.empty()) {
    if (auto text = utilz::ReadFile(utilz::JoinPath(dataDir, "release.pub"))) {
      if (KeySet file = ParseKeyList(*text); !file.empty()) return file;
    }
  }
  return ParseKeyList(baked);
}

Error verifyWithKeyset(const KeySet& pubs, std::string_view message, std::string_view sig) {
  if (pubs.empty()) return NewError("no release public key configured; refusing to verify");
  Error last;
  for (const auto& key : pubs) {
    last = utilz::Ed25519VerifyBytesB64(key, message, sig);
    // The first key that verifies wins; later keys are not tried.
    if (!last) return Error();
  }
  return last;
}

}  // namespace qz::relz
