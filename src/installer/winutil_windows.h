// Small Windows helpers shared by the platform layer, its tests and the
// stand-in Connector: a checked UTF-16 conversion, the system's error texts
// as error values, and owning wrappers for service and registry handles.
#pragma once

#include <windows.h>

#include <memory>
#include <string>
#include <string_view>
#include <type_traits>

#include "base/error.h"

namespace qz::installer::win {

// Converts UTF-8 to UTF-16. Invalid UTF-8 and embedded NUL characters fail:
// a NUL would silently cut a path short at the API boundary.
Expected<std::wstring> ToWide(std::string_view s);

// The system's text for an error code.
Error SysError(DWORD code);
// SysError(GetLastError()).
Error LastError();

struct scDeleter {
  void operator()(SC_HANDLE h) const { CloseServiceHandle(h); }
};
using ScHandle = std::unique_ptr<std::remove_pointer_t<SC_HANDLE>, scDeleter>;

struct keyDeleter {
  void operator()(HKEY k) const { RegCloseKey(k); }
};
using KeyHandle = std::unique_ptr<std::remove_pointer_t<HKEY>, keyDeleter>;

}  // namespace qz::installer::win
