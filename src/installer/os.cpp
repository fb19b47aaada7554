/*
 * Provides Windows path cleaning that works on any host, the message for missing elevation, and
 * New, which builds every Installer over one platform layer made on first use.
 */
#include "installer/os.h"

#include <vector>

namespace qz::installer {
namespace {

bool isSep(char c) { return c == '\\' || c == '/'; }

// The length of a leading drive ("C:") or UNC share ("\\server\share").
size_t volumeLength(std::string_view p) {
  // A letter and a colon make a drive volume even without a separator after them, so "C:foo" gives
  // the volume "C:" and an unrooted rest "foo".
  if (p.size() >= 2 && p[1] == ':' && ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z'))) return 2;
  // For "\\srv\share\x" the server ends at index 5 and the share at index 11, so the volume is
  // "\\srv\share"; a third separator means the path is not a UNC share.
  if (p.size() >= 3 && isSep(p[0]) && isSep(p[1]) && !isSep(p[2])) {
    size_t i = p.find_first_of("\\/", 2);  // end of the server
    if (i == std::string_view::npos) return p.size();
    i = p.find_first_of("\\/", i + 1);  // end of the share
    return i == std::string_view::npos ? p.size() : i;
  }
  return 0;
}

}  // namespace

std::string joinWindowsPath(std::initializer_list<std::string_view> elems) {
  std::string joined;
  for (std::string_view e : elems) {
    if (e.empty()) continue;
    if (!joined.empty()) joined += '\\';
    joined += e;
  }
  if (joined.empty()) return ".";

  const size_t volLen = volumeLength(joined);
  std::string out = joined.substr(0, volLen);
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  const std::string_view rest = std::string_view(joined).substr(volLen);
  const bool rooted = !rest.empty() && isSep(rest.front());

  std::vector<std::string_view> parts;
  size_t i = 0;
  while (i < rest.size()) {
    while (i < rest.size() && isSep(rest[i])) ++i;
    const size_t start = i;
    while (i < rest.size() && !isSep(rest[i])) ++i;
    const std::string_view part = rest.substr(start, i - start);
    if (part.empty() || part == ".") continue;
    // A ".." removes the previous real element; with none left it is dropped after a root and kept
    // otherwise, so "a\..\..\b" cleans to "..\b" and "C:\..\x" to "C:\x".
    if (part == "..") {
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (rooted) continue;  // nothing lies above a root
    }
    parts.push_back(part);
  }

  if (rooted) out += '\\';
  for (size_t k = 0; k < parts.size(); ++k) {
    if (k > 0) out += '\\';
    out += parts[k];
  }
  // Elements that cancel out, as in "a\..", leave nothing, which is written ".".
  if (out.empty()) return ".";
  return out;
}

Error elevationResult(std::optional<bool> elevated) {
  // An unknown answer (nullopt) is treated as not elevated.
  if (elevated.value_or(false)) return {};
  return NewError("qz-setup must run elevated; right click it and choose Run as administrator");
}

std::unique_ptr<Installer> New(Config cfg) {
  // The layer keeps no state of its own, so every Installer shares one.
  static const std::shared_ptr<Sys> shared = newPlatformSys();
  return NewWithSys(std::move(cfg), shared);
}

}  // namespace qz::installer
