/*
 * Finds the running executable on Windows. rawExePath asks for the module's file name, doubling
 * the buffer until the name fits. resolveLinks opens the file without requesting access rights,
 * then reads its normalized final path, which has every link and junction followed. The
 * extended-length prefix is stripped so callers get an ordinary drive or UNC path.
 */
#include <windows.h>

#include <string>

#include "installer/selfverify.h"
#include "installer/winutil_windows.h"
#include "utilz/wide_windows.h"

namespace qz::installer {
namespace {

using utilz::Narrow;
using utilz::Widen;
using win::LastError;

// Removes the \\?\ (and \\?\UNC\) prefix that GetFinalPathNameByHandle adds.
std::wstring stripExtendedPrefix(std::wstring path) {
  // Drops the eight-character UNC form and restores the leading backslashes. For example,
  // \\?\UNC\srv\share becomes \\srv\share.
  if (path.rfind(L"\\\\?\\UNC\\", 0) == 0) return L"\\\\" + path.substr(8);
  if (path.rfind(L"\\\\?\\", 0) == 0) return path.substr(4);
  return path;
}

}  // namespace

Expected<std::string> rawExePath() {
  std::wstring buf(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return Wrap(LastError(), "locate own executable");
    // A result equal to the buffer size means the name was truncated. The loop then doubles the
    // buffer, for example from 260 to 520 characters.
    if (n < buf.size()) {
      buf.resize(n);
      return Narrow(buf);
    }
    buf.resize(buf.size() * 2);
  }
}

// The final path of the file behind every link and junction.
Expected<std::string> resolveLinks(const std::string& path) {
  const HANDLE raw = CreateFileW(Widen(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (raw == INVALID_HANDLE_VALUE) return Wrap(LastError(), "resolve own executable");
  utilz::Handle h(raw);
  std::wstring buf(MAX_PATH, L'\0');
  while (true) {
    const DWORD n = GetFinalPathNameByHandleW(h.get(), buf.data(), static_cast<DWORD>(buf.size()), FILE_NAME_NORMALIZED);
    if (n == 0) return Wrap(LastError(), "resolve own executable");
    if (n < buf.size()) {
      buf.resize(n);
      break;
    }
    // When the buffer is too small, n is the size needed including the NUL.
    buf.resize(n + 1);
  }
  return Narrow(stripExtendedPrefix(buf));
}

}  // namespace qz::installer
