// windows.h must come first: tlhelp32.h relies on its types.
#include <windows.h>

#include <tlhelp32.h>

#include <cwchar>

#include "cmd/commands.h"

namespace qz::cmd {
namespace {

// Closes the snapshot handle when it leaves scope, on every return path below.
struct snapshotHandle {
  HANDLE h;
  ~snapshotHandle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
};

}  // namespace

bool startedFromExplorer() {
  snapshotHandle snap{CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0)};
  if (snap.h == INVALID_HANDLE_VALUE) return false;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof(entry);
  const DWORD self = GetCurrentProcessId();
  DWORD parent = 0;
  // The first pass finds this process's parent id; if the process is not listed, parent stays 0
  // and the check answers false.
  for (BOOL ok = Process32FirstW(snap.h, &entry); ok; ok = Process32NextW(snap.h, &entry)) {
    if (entry.th32ProcessID == self) {
      parent = entry.th32ParentProcessID;
      break;
    }
  }
  if (parent == 0) return false;
  entry.dwSize = sizeof(entry);
  // The second pass compares the parent's executable name without regard to case; a parent that is
  // no longer in the snapshot also gives false.
  for (BOOL ok = Process32FirstW(snap.h, &entry); ok; ok = Process32NextW(snap.h, &entry)) {
    if (entry.th32ProcessID == parent) return _wcsicmp(entry.szExeFile, L"explorer.exe") == 0;
  }
  return false;
}

}  // namespace qz::cmd
