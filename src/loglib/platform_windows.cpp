/*
 * Windows side of the platform layer. UTF-8 paths are widened for the wide-character Win32 calls,
 * and system error codes are turned into UTF-8 text. The HANDLE is stored in the same intptr_t
 * field as the POSIX descriptor, with -1 marking a closed file. Permission modes are accepted but
 * ignored, since access comes from inherited ACLs.
 */
#include <windows.h>

#include <filesystem>
#include <system_error>

#include "loglib/platform.h"

namespace qz::loglib {
namespace {
std::wstring widen(const std::string& s) {
  if (s.empty()) return {};
  // Two passes: the first call returns the number of wide characters needed, the second fills the
  // buffer of that size.
  const int n = MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), nullptr, 0);
  std::wstring w(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, s.data(), static_cast<int>(s.size()), w.data(), n);
  return w;
}

// Returns the system message as UTF-8 without trailing newlines, spaces or periods. If no text
// comes back, it returns "error <code>".
std::string lastErrorText(DWORD code) {
  wchar_t* buf = nullptr;
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, code, 0, reinterpret_cast<wchar_t*>(&buf), 0, nullptr);
  std::string out;
  if (n > 0 && buf != nullptr) {
    const int len = WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), nullptr, 0, nullptr, nullptr);
    out.resize(static_cast<std::size_t>(len));
    WideCharToMultiByte(CP_UTF8, 0, buf, static_cast<int>(n), out.data(), len, nullptr, nullptr);
    while (!out.empty() && (out.back() == '\n' || out.back() == '\r' || out.back() == ' ' || out.back() == '.')) {
      out.pop_back();
    }
  }
  // FORMAT_MESSAGE_ALLOCATE_BUFFER makes the system allocate buf, which must be released with
  // LocalFree.
  if (buf != nullptr) LocalFree(buf);
  if (out.empty()) out = "error " + std::to_string(code);
  return out;
}
}  // namespace

void civilTime(std::time_t t, bool local, std::tm& out) {
  if (local) {
    localtime_s(&out, &t);
  } else {
    gmtime_s(&out, &t);
  }
}

std::time_t fromCivil(std::tm& tm, bool local) {
  if (local) {
    tm.tm_isdst = -1;
    return std::mktime(&tm);
  }
  // _mkgmtime reads the fields as UTC, the inverse of gmtime_s.
  return _mkgmtime(&tm);
}

qz::Error makeDirs(const std::string& dir, int) {
  // Windows has no permission bits; the directory inherits its ACL.
  if (dir.empty()) return {};
  std::error_code ec;
  const std::filesystem::path p(widen(dir));
  // An error is tolerated when the directory exists afterwards, for example when another thread
  // created it first.
  std::filesystem::create_directories(p, ec);
  if (ec && !std::filesystem::is_directory(p)) return qz::NewError("mkdir " + dir + ": " + ec.message());
  if (!std::filesystem::is_directory(p, ec)) return qz::NewError("mkdir " + dir + ": not a directory");
  return {};
}

std::unique_ptr<appendFile> appendFile::open(const std::string& path, int, qz::Error& err, bool& notFound) {
  // Sharing delete and write lets the clean-up rename or remove older
  // files and lets readers follow the current one.
  HANDLE h = CreateFileW(widen(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                         nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) {
    const DWORD code = GetLastError();
    // A missing directory can surface as either code; both let rotateLocked recreate the directory
    // and retry.
    notFound = code == ERROR_PATH_NOT_FOUND || code == ERROR_FILE_NOT_FOUND;
    err = qz::NewError("open " + path + ": " + lastErrorText(code));
    return nullptr;
  }
  // INVALID_HANDLE_VALUE is the handle value -1, so a valid handle never equals the -1 that marks
  // a closed file.
  return std::unique_ptr<appendFile>(new appendFile(path, reinterpret_cast<std::intptr_t>(h)));
}

appendFile::~appendFile() { (void)close(); }

qz::Error appendFile::write(std::string_view bytes) {
  if (h_ == -1) return qz::NewError("write " + path_ + ": file already closed");
  HANDLE h = reinterpret_cast<HANDLE>(h_);
  while (!bytes.empty()) {
    DWORD n = 0;
    // WriteFile takes a DWORD length, so large buffers go out in chunks of at most 0x40000000
    // bytes (1 GiB). A partial write just continues the loop.
    const DWORD chunk = bytes.size() > 0x40000000 ? 0x40000000 : static_cast<DWORD>(bytes.size());
    if (!WriteFile(h, bytes.data(), chunk, &n, nullptr)) {
      return qz::NewError("write " + path_ + ": " + lastErrorText(GetLastError()));
    }
    bytes.remove_prefix(n);
  }
  return {};
}

qz::Error appendFile::close() {
  if (h_ == -1) return {};
  HANDLE h = reinterpret_cast<HANDLE>(h_);
  // Marked closed before CloseHandle, so a failed close is not retried by the destructor.
  h_ = -1;
  if (!CloseHandle(h)) return qz::NewError("close " + path_ + ": " + lastErrorText(GetLastError()));
  return {};
}

void relink(const std::string& link, const std::string& target) {
  const std::wstring wl = widen(link);
  // A failure to delete, for example when no link exists yet, is ignored like the creation below.
  DeleteFileW(wl.c_str());
#ifndef SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE
// Defined here for SDK headers that lack it. The flag lets the call succeed without elevated
// rights where the system allows unprivileged links.
#define SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE 0x2
#endif
  (void)CreateSymbolicLinkW(wl.c_str(), widen(target).c_str(), SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE);
}

}  // namespace qz::loglib
