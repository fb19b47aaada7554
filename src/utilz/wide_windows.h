// UTF-8 <-> UTF-16 for the Windows files: our paths and texts are UTF-8,
// the system's wide calls take UTF-16.
#pragma once

#include <windows.h>
// Our utilz::CopyFile, not the Win32 macro.
#undef CopyFile

#include <string>
#include <string_view>

#include "base/error.h"

namespace qz::utilz {

std::wstring Widen(std::string_view s);
std::string Narrow(std::wstring_view s);

// The system's text for a Win32 error code, without the trailing line end.
std::string SystemMessage(DWORD code);

// "op path: system message"
Error WinError(std::string_view op, std::string_view path, DWORD code);

// Closes a kernel handle on scope exit.
class Handle {
 public:
  Handle() = default;
  explicit Handle(HANDLE h) : h_(h) {}
  ~Handle() { reset(); }
  Handle(Handle&& o) noexcept : h_(o.h_) { o.h_ = nullptr; }
  Handle& operator=(Handle&& o) noexcept {
    if (this != &o) {
      reset();
      h_ = o.h_;
      o.h_ = nullptr;
    }
    return *this;
  }
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;
  HANDLE get() const { return h_; }
  bool valid() const { return h_ != nullptr && h_ != INVALID_HANDLE_VALUE; }
  HANDLE release() {
    HANDLE h = h_;
    h_ = nullptr;
    return h;
  }
  void reset(HANDLE h = nullptr) {
    if (valid()) CloseHandle(h_);
    h_ = h;
  }

 private:
  HANDLE h_ = nullptr;
};

}  // namespace qz::utilz
