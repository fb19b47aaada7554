/*
 * Windows helpers for the self-launching process tests, going through the wide API and Narrow so
 * paths and arguments come back as UTF-8.
 */
#include <fcntl.h>
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include "selfexe.h"
#include "utilz/wide_windows.h"

namespace qz::utilz::testing {

std::string SelfExe() {
  wchar_t buf[MAX_PATH * 4];
  const DWORD n = GetModuleFileNameW(nullptr, buf, MAX_PATH * 4);
  return Narrow(std::wstring_view(buf, n));
}

void BinaryStdout() { _setmode(1, _O_BINARY); }

// The argv passed in is ignored; the wide command line is split again instead.
std::vector<std::string> Args(int, char**) {
  int n = 0;
  wchar_t** w = CommandLineToArgvW(GetCommandLineW(), &n);
  std::vector<std::string> out;
  for (int i = 0; i < n; ++i) out.push_back(Narrow(w[i]));
  // CommandLineToArgvW hands back one allocated block, released here after every string has been
  // narrowed.
  LocalFree(w);
  return out;
}

std::string CurrentDir() {
  wchar_t buf[MAX_PATH * 4];
  const DWORD n = GetCurrentDirectoryW(MAX_PATH * 4, buf);
  return Narrow(std::wstring_view(buf, n));
}

}  // namespace qz::utilz::testing
