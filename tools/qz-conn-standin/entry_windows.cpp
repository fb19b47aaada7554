#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "standin.h"
#include "utilz/wide_windows.h"

// Wide arguments, so paths outside the ANSI code page arrive intact.
int wmain(int argc, wchar_t** argv) {
  // Callers parse our output: "\n" must stay a line feed.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(qz::utilz::Narrow(argv[i]));
  return qz::standin::Run(args);
}
