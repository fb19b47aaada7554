/*
 * Converts UTF-8 to UTF-16 strictly and turns Windows error codes into error values using the
 * system's message text. Both conversion calls use the same flags, so the measuring call and the
 * filling call agree.
 */
#include "installer/winutil_windows.h"

#include <climits>

#include "base/quote.h"
#include "utilz/wide_windows.h"

namespace qz::installer::win {

Expected<std::wstring> ToWide(std::string_view s) {
  if (s.find('\0') != std::string_view::npos) return NewError("text " + Quote(s) + " holds a NUL character");
  if (s.empty()) return std::wstring();
  // MultiByteToWideChar takes an int length, so longer input is refused before the cast.
  if (s.size() > INT_MAX) return NewError("text too long to convert");
  const int len = static_cast<int>(s.size());
  // The first call with no buffer only measures the output length; the second call fills the
  // buffer.
  const int n = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), len, nullptr, 0);
  if (n <= 0) return Wrap(LastError(), "convert " + Quote(s) + " to UTF-16");
  std::wstring out(static_cast<size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, s.data(), len, out.data(), n);
  return out;
}

Error SysError(DWORD code) { return NewError(utilz::SystemMessage(code)); }

Error LastError() { return SysError(GetLastError()); }

}  // namespace qz::installer::win
