// Windows helpers shared by the platform files: UTF-8/UTF-16 conversion,
// system error texts and an owning HANDLE. Only _windows.cpp files include
// this header.
#pragma once

#include <windows.h>

#include <string>
#include <string_view>

#include "base/error.h"

namespace qz {

// UTF-8 to UTF-16 and back; invalid sequences become U+FFFD.
std::wstring Widen(std::string_view s);
std::string Narrow(std::wstring_view s);

// The system's text for an error code, as an error value.
Error WinError(DWORD code);
Error LastWinError();

// Removes the \\?\ (and \\?\UNC\) prefix of an extended-length path.
std::wstring StripExtendedPrefix(std::wstring path);

// Closes a kernel HANDLE on every way out.
class WinHandle {
 public:
  WinHandle() = default;
  explicit WinHandle(HANDLE h) : h_(h == INVALID_HANDLE_VALUE ? nullptr : h) {}
  WinHandle(WinHandle&& o) noexcept : h_(o.release()) {}
  WinHandle& operator=(WinHandle&& o) noexcept {
    if (this != &o) reset(o.release());
    return *this;
  }
  WinHandle(const WinHandle&) = delete;
  WinHandle& operator=(const WinHandle&) = delete;
  ~WinHandle() { reset(); }

  HANDLE get() const { return h_; }
  explicit operator bool() const { return h_ != nullptr; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(HANDLE h = nullptr) {
    if (h_ != nullptr) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace qz
