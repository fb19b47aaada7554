#include <fcntl.h>
#include <io.h>

#include "release.h"
#include "utilz/wide_windows.h"

// Arguments arrive as UTF-16 and are handed on as UTF-8; output is binary
// so a line feed stays a line feed.
int wmain(int argc, wchar_t** argv) {
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(qz::utilz::Narrow(argv[i]));
  return qz::release::Run(args);
}
