/*
 * Runs a program on Windows through CreateProcessW, with standard output on an inheritable pipe
 * and input and error on NUL. A reader thread drains the pipe while the main thread waits for the
 * process until the deadline and terminates it if the wait ends without an exit. The thread is
 * joined before the output and the exit code are read.
 */
#include <windows.h>

#include <thread>

#include "utilz/exec.h"
#include "utilz/wide_windows.h"

namespace qz::utilz {
namespace {

// "C:\tools\x.exe" gives "C:\tools", "C:\x.exe" keeps its root "C:\", and a name with no separator
// gives "", so the child starts in this process's current directory.
std::string dirOf(const std::string& path) {
  const size_t sep = path.find_last_of("\\/");
  if (sep == std::string::npos) return "";
  if (sep == 2 && path[1] == ':') return path.substr(0, 3);  // "C:\"
  return path.substr(0, sep);
}

}  // namespace

CommandResult ExecuteCommandEx(std::chrono::milliseconds timeout, bool hide, const std::string& command,
                               const std::vector<std::string>& arg) {
  // A negative timeout counts as zero.
  const ULONGLONG deadline = GetTickCount64() + static_cast<ULONGLONG>(std::max<long long>(0, timeout.count()));
  CommandResult res;

  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE rd = nullptr, wr = nullptr;
  if (!CreatePipe(&rd, &wr, &inherit, 0)) {
    res.err = WinError("pipe", "", GetLastError());
    return res;
  }
  Handle readEnd(rd), writeEnd(wr);
  // bInheritHandles is TRUE below, so the child gets every inheritable handle; only the write end
  // and NUL are meant for it.
  SetHandleInformation(readEnd.get(), HANDLE_FLAG_INHERIT, 0);
  Handle nul(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit,
                         OPEN_EXISTING, 0, nullptr));
  if (!nul.valid()) {
    res.err = WinError("open", "NUL", GetLastError());
    return res;
  }

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = nul.get();
  si.hStdOutput = writeEnd.get();
  si.hStdError = nul.get();
  if (hide) {
    si.dwFlags |= STARTF_USESHOWWINDOW;
    si.wShowWindow = SW_HIDE;
  }
  std::vector<std::string> all;
  all.push_back(command);
  all.insert(all.end(), arg.begin(), arg.end());
  std::wstring cmdline = Widen(BuildWindowsCommandLine(all));
  const std::wstring app = Widen(command);
  const std::string dir = dirOf(command);
  const std::wstring wdir = Widen(dir);
  PROCESS_INFORMATION pi{};
  // app names the executable exactly, so no search takes place; cmdline is passed as a writable
  // buffer because CreateProcessW may modify it.
  if (!CreateProcessW(app.c_str(), cmdline.data(), nullptr, nullptr, TRUE, CREATE_UNICODE_ENVIRONMENT | CREATE_NO_WINDOW,
                      nullptr, dir.empty() ? nullptr : wdir.c_str(), &si, &pi)) {
    res.err = WinError("exec", command, GetLastError());
    return res;
  }
  Handle process(pi.hProcess), thread(pi.hThread);
  // Our copy of the write end must go, or the reader never sees the end.
  writeEnd.reset();
  nul.reset();

  // A thread drains the pipe while we wait, so a child writing more than
  // the pipe holds never blocks against us.
  std::string output;
  std::thread reader([&output, h = readEnd.get()] {
    char buf[65536];
    DWORD n = 0;
    while (::ReadFile(h, buf, sizeof buf, &n, nullptr) && n > 0) output.append(buf, n);
  });
  const ULONGLONG now = GetTickCount64();
  // Capped at INFINITE - 1 so a very long timeout still ends instead of becoming an unbounded
  // wait.
  const DWORD wait = now >= deadline ? 0 : static_cast<DWORD>(std::min<ULONGLONG>(deadline - now, INFINITE - 1));
  if (WaitForSingleObject(process.get(), wait) != WAIT_OBJECT_0) {
    // A terminated child reports exit code 1, which is what exitCode then shows.
    TerminateProcess(process.get(), 1);
    WaitForSingleObject(process.get(), INFINITE);
  }
  reader.join();
  res.output = std::move(output);
  DWORD code = 0;
  if (!GetExitCodeProcess(process.get(), &code)) {
    res.err = WinError("exit code", command, GetLastError());
    return res;
  }
  res.exitCode = static_cast<int64_t>(code);
  res.err = ExitStatusError(res.exitCode);
  return res;
}

}  // namespace qz::utilz
