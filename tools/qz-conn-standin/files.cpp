/*
 * File helpers for the connector tool, built on std::filesystem with every path converted from
 * UTF-8; failures come back as an Error, an empty optional or false rather than as exceptions.
 */
#include <filesystem>
#include <fstream>
#include <sstream>

#include "standin.h"

namespace qz::standin {
namespace fs = std::filesystem;

namespace {

// Our texts are UTF-8; a plain std::string would be read in the ANSI code
// page on Windows.
fs::path toPath(const std::string& s) { return fs::path(std::u8string(s.begin(), s.end())); }

}  // namespace

Error makeDirs(const std::string& dir) {
  std::error_code ec;
  fs::create_directories(toPath(dir), ec);
  if (ec) return NewError("create " + dir + ": " + ec.message());
  return {};
}

bool fileExists(const std::string& path) {
  std::error_code ec;
  return fs::exists(toPath(path), ec);
}

std::optional<std::string> readSmallFile(const std::string& path) {
  std::ifstream in(toPath(path), std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

Error writeSmallFile(const std::string& path, const std::string& content) {
  std::ofstream out(toPath(path), std::ios::binary | std::ios::trunc);
  if (out) out << content;
  if (out) out.close();
  if (!out) return NewError("write " + path);
  return {};
}

std::string joinPath(const std::string& dir, const std::string& name) {
  // The joined path is normalized, so "a/./b" or "a/x/../b" becomes "a/b" with the platform's
  // preferred separators, and returned as UTF-8 bytes.
  const std::u8string u = (toPath(dir) / toPath(name)).lexically_normal().u8string();
  return std::string(u.begin(), u.end());
}

// Each switch is on when its marker file exists in the data directory; the file's content is
// ignored.
ServiceSwitches readSwitches(const std::string& dataDir) {
  return ServiceSwitches{
      .ignoreStop = fileExists(joinPath(dataDir, "standin-ignore-stop")),
      .healthSilent = fileExists(joinPath(dataDir, "standin-health-silent")),
  };
}

}  // namespace qz::standin
