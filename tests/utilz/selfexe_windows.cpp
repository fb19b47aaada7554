#include <fcntl.h>
#include <io.h>
#include <windows.h>

#include "selfexe.h"
#include "utilz/wide_windows.h"

namespace qz::utilz::testing {

std::string SelfExe() {
  wchar_t buf[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH * 4);
  return Narrow(std::wstring_view(buf, n));
}

void BinaryStdout() { _setmode(1, _O_BINARY); }

std::string CurrentDir() {
  wchar_t buf[MAX_PATH * 4];
  const DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, buf);
  return Narrow(std::wstring_view(buf, n));
}

}  // namespace qz::utilz::testing
