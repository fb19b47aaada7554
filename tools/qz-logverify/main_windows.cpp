#include <fcntl.h>
#include <io.h>

#include <cstdlib>

#include "logverify.h"
#include "utilz/wide_windows.h"

// Arguments and the environment arrive as UTF-16 and are handed on as
// UTF-8; output is binary so a line feed stays a line feed.
int wmain(int argc, wchar_t** argv) {
  _setmode(1, _O_BINARY);
  _setmode(2, _O_BINARY);
  std::vector<std::string> args;
  for (int i = 1; i < argc; ++i) args.push_back(qz::utilz::Narrow(argv[i]));
  const wchar_t* key = _wgetenv(L"QZ_LOG_KEY");
  return qz::logverify::Run(args, key ? std::optional<std::string>(qz::utilz::Narrow(key)) : std::nullopt);
}
