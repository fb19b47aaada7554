/*
 * Windows versions of the file.h helpers, plus the UTF-8/UTF-16 conversions and Win32 error text
 * that the exec code also uses. Paths pass through Widen to the wide-character APIs. Errors read
 * "OP PATH: message", with the message from FormatMessageW or from strerror for CRT calls.
 * Temporary files, writes and copies follow the same rules as on POSIX: exclusive names, write
 * loops, explicit closes and a same-file check before truncating.
 */
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

#include <cerrno>
#include <cstring>
#include <random>
#include <vector>

#include "base/strings.h"
#include "utilz/wide_windows.h"
#include "utilz/file.h"

namespace qz::utilz {

std::wstring Widen(std::string_view s) {
  if (s.empty()) return {};
  // The first call without a buffer returns the needed length in wide characters, and the second
  // fills a string of exactly that size.
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n);
  return out;
}

std::string Narrow(std::wstring_view s) {
  if (s.empty()) return {};
  // The same two-pass sizing, measured in UTF-8 bytes.
  const int n = WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), out.data(), n, nullptr, nullptr);
  return out;
}

std::string SystemMessage(DWORD code) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(
      FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
      0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string msg;
  if (n > 0 && buf) msg = Narrow(std::wstring_view(buf, n));
  if (buf) LocalFree(buf);
  // Strips the trailing period and line break of system messages, so "Access is denied.\r\n"
  // becomes "Access is denied".
  while (!msg.empty() && (msg.back() == '\n' || msg.back() == '\r' || msg.back() == ' ' || msg.back() == '.')) {
    msg.pop_back();
  }
  if (msg.empty()) msg = Sprintf("error %lu", static_cast<unsigned long>(code));
  // Messages are lower case without a final stop, like ours.
  if (!msg.empty() && msg[0] >= 'A' && msg[0] <= 'Z' && !(msg.size() > 1 && msg[1] >= 'A' && msg[1] <= 'Z')) {
    msg[0] = static_cast<char>(msg[0] - 'A' + 'a');
  }
  return msg;
}

Error WinError(std::string_view op, std::string_view path, DWORD code) {
  std::string m(op);
  if (!path.empty()) m.append(" ").append(path);
  return NewError(m + ": " + SystemMessage(code));
}

namespace {

std::string randomPart() {
  static constexpr char kChars[] = "0123456789abcdefghijklmnopqrstuvwxyz";
  std::random_device rd;
  std::string s;
  for (int i = 0; i < 12; ++i) s += kChars[rd() % 36];
  return s;
}

Error errnoError(std::string_view op, const std::string& path) {
  return NewError(std::string(op) + " " + path + ": " + std::strerror(errno));
}

}  // namespace

char PathSeparator() { return '\\'; }

std::string GetEnv(const char* name) {
  const std::wstring wname = Widen(name);
  // Without a buffer the call returns the size needed including the terminating null, or 0 when
  // unset; the second call returns the characters copied without it, so buf is cut to got.
  const DWORD n = GetEnvironmentVariableW(wname.c_str(), nullptr, 0);
  if (n == 0) return "";
  std::wstring buf(n, L'\0');
  const DWORD got = GetEnvironmentVariableW(wname.c_str(), buf.data(), n);
  buf.resize(got);
  return Narrow(buf);
}

Expected<FilePtr> OpenFile(const std::string& path, const char* mode) {
  std::FILE* f = _wfopen(Widen(path).c_str(), Widen(mode).c_str());
  if (!f) return errnoError("open", path);
  return FilePtr(f);
}

Error RemoveFile(const std::string& path) {
  const std::wstring w = Widen(path);
  if (!DeleteFileW(w.c_str())) {
    const DWORD err = GetLastError();
    // A missing file or directory counts as already removed.
    if (err == ERROR_FILE_NOT_FOUND || err == ERROR_PATH_NOT_FOUND) return Error();
    if (err == ERROR_ACCESS_DENIED) {
      // A read-only file: clear the attribute and try once more.
      SetFileAttributesW(w.c_str(), FILE_ATTRIBUTE_NORMAL);
      if (DeleteFileW(w.c_str())) return Error();
    }
    // If the retry also fails, the reported code is the original access-denied one.
    return WinError("remove", path, err);
  }
  return Error();
}

bool FileExists(const std::string& path) {
  return GetFileAttributesW(Widen(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

Error RenameFile(const std::string& from, const std::string& to) {
  if (!MoveFileExW(Widen(from).c_str(), Widen(to).c_str(), MOVEFILE_REPLACE_EXISTING)) {
    return WinError("rename", from + " " + to, GetLastError());
  }
  return Error();
}

Error WriteFile(const std::string& path, std::string_view data, unsigned perm) {
  // For example 0644 gives a normal file and 0444 a read-only one.
  const DWORD attrs = (perm & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  // CREATE_ALWAYS replaces an existing file, and share mode 0 keeps other opens out while writing.
  Handle h(CreateFileW(Widen(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, attrs, nullptr));
  if (!h.valid()) return WinError("open", path, GetLastError());
  while (!data.empty()) {
    DWORD n = 0;
    // Chunks of at most 1 MiB keep each length within a DWORD.
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(data.size(), 1 << 20));
    if (!::WriteFile(h.get(), data.data(), chunk, &n, nullptr)) return WinError("write", path, GetLastError());
    data.remove_prefix(n);
  }
  return Error();
}

std::string TempDir() {
  wchar_t buf[MAX_PATH + 2];
  const DWORD n = GetTempPathW(MAX_PATH + 2, buf);
  std::string d = n > 0 ? Narrow(std::wstring_view(buf, n)) : "C:\\Windows\\Temp";
  while (d.size() > 3 && (d.back() == '\\' || d.back() == '/')) d.pop_back();
  return d;
}

Expected<TempFile> CreateTemp(std::string_view prefix, std::string_view suffix) {
  const std::string dir = TempDir();
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string path = JoinPath(dir, std::string(prefix) + randomPart() + std::string(suffix));
    // _O_EXCL turns a name clash into EEXIST and a retry; _O_NOINHERIT keeps the descriptor out of
    // children, such as those ExecuteCommandEx starts with inherited handles.
    const int fd = _wopen(Widen(path).c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_BINARY | _O_NOINHERIT,
                          _S_IREAD | _S_IWRITE);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return errnoError("open", path);
    }
    std::FILE* f = _fdopen(fd, "wb");
    if (!f) {
      _close(fd);
      (void)RemoveFile(path);
      return errnoError("open", path);
    }
    TempFile t{path, RemoveGuard(path), FilePtr(f)};
    return t;
  }
  return NewError("create temporary file in " + dir + ": too many name collisions");
}

Error CopyFile(const std::string& src, const std::string& dst, unsigned perm) {
  Handle in(CreateFileW(Widen(src).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                        nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!in.valid()) return WinError("open", src, GetLastError());
  const DWORD attrs = (perm & 0200) ? FILE_ATTRIBUTE_NORMAL : FILE_ATTRIBUTE_READONLY;
  // OPEN_ALWAYS rather than CREATE_ALWAYS: if dst is src under another
  // name, truncating on open would destroy the bytes about to be copied.
  Handle out(CreateFileW(Widen(dst).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                         OPEN_ALWAYS, attrs, nullptr));
  if (!out.valid()) return WinError("open", dst, GetLastError());
  BY_HANDLE_FILE_INFORMATION a{}, b{};
  // Same volume serial and file index means dst is src; if either lookup fails the copy goes
  // ahead.
  if (GetFileInformationByHandle(in.get(), &a) && GetFileInformationByHandle(out.get(), &b) &&
      a.dwVolumeSerialNumber == b.dwVolumeSerialNumber && a.nFileIndexHigh == b.nFileIndexHigh &&
      a.nFileIndexLow == b.nFileIndexLow) {
    return Error();
  }
  // A freshly opened handle sits at offset 0, so this empties dst before copying.
  if (!SetEndOfFile(out.get())) return WinError("truncate", dst, GetLastError());
  std::vector<char> buf(1 << 20);
  for (;;) {
    DWORD n = 0;
    if (!::ReadFile(in.get(), buf.data(), static_cast<DWORD>(buf.size()), &n, nullptr)) {
      return WinError("read", src, GetLastError());
    }
    if (n == 0) break;
    DWORD off = 0;
    while (off < n) {
      DWORD w = 0;
      if (!::WriteFile(out.get(), buf.data() + off, n - off, &w, nullptr)) {
        return WinError("write", dst, GetLastError());
      }
      off += w;
    }
  }
  // out is released so a failing CloseHandle can be reported; in is closed by its Handle.
  if (!CloseHandle(out.release())) return WinError("close", dst, GetLastError());
  return Error();
}

}  // namespace qz::utilz
