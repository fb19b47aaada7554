// windows.h must come first: shellapi.h relies on its types.
#include <windows.h>

#include <fcntl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <iostream>

#include "cmd/cmd.h"
#include "cmd/commands.h"
#include "utilz/wide_windows.h"

namespace qz::cmd {

int Main(int, char**) {
  // Scripts and deployment tools read our output: "\n" must stay a line
  // feed rather than become CR LF.
  _setmode(_fileno(stdout), _O_BINARY);
  _setmode(_fileno(stderr), _O_BINARY);
  _setmode(_fileno(stdin), _O_BINARY);

  // The narrow argv is in the ANSI code page; take the wide one instead.
  int argc = 0;
  wchar_t** wargv = CommandLineToArgvW(GetCommandLineW(), &argc);
  std::vector<std::string> args;
  for (int i = 1; wargv != nullptr && i < argc; ++i) args.push_back(utilz::Narrow(wargv[i]));
  if (wargv != nullptr) LocalFree(wargv);

  return runProcess(args);
}

}  // namespace qz::cmd
