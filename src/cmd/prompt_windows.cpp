/*
 * Checks whether standard input is a console or other character device.
 */
#include <windows.h>

#include "cmd/prompt.h"

namespace qz::cmd {

bool stdinIsTTY() {
  const HANDLE in = GetStdHandle(STD_INPUT_HANDLE);
  if (in == nullptr || in == INVALID_HANDLE_VALUE) return false;
  // FILE_TYPE_UNKNOWN is also a successful answer, so only an error code set by this call marks a
  // failed query.
  SetLastError(NO_ERROR);
  const DWORD type = GetFileType(in);
  if (type == FILE_TYPE_UNKNOWN && GetLastError() != NO_ERROR) return false;
  return type == FILE_TYPE_CHAR;
}

}  // namespace qz::cmd
