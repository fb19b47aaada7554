#include <windows.h>

#include <string>

#include "base/win32.h"
#include "installer/selfverify.h"

namespace qz::installer {
namespace {

Expected<std::string> rawExePath() {
  std::wstring buf(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return Wrap(LastWinError(), "locate own executable");
    if (n < buf.size()) {
      buf.resize(n);
      return Narrow(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

// The final path of the file behind every link and junction.
Expected<std::string> resolveLinks(const std::string& path) {
  WinHandle h(CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                          OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!h) return Wrap(LastWinError(), "resolve own executable");
  std::wstring buf(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return Wrap(LastWinError(), "resolve own executable");
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    buf.resize(n + 1);
  }
  return Narrow(StripExtendedPrefix(buf));
}

}  // namespace

Expected<std::string> selfPath() {
  auto raw = rawExePath();
  if (!raw.ok()) return raw.error();
  return resolveLinks(*raw);
}

Expected<std::string> selfExePath() {
  auto raw = rawExePath();
  if (!raw.ok()) return raw.error();
  auto resolved = resolveLinks(*raw);
  return resolved.ok() ? resolved : raw;
}

}  // namespace qz::installer
