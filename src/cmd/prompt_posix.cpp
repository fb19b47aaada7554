/*
 * Reports whether standard input is a character device; a failed fstat counts as no terminal.
 */
#include <sys/stat.h>
#include <unistd.h>

#include "cmd/prompt.h"

namespace qz::cmd {

bool stdinIsTTY() {
  struct stat st {};
  if (fstat(STDIN_FILENO, &st) != 0) return false;
  return S_ISCHR(st.st_mode);
}

}  // namespace qz::cmd
