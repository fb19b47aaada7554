#include <windows.h>

#include "installer/installer.h"
#include "installer/winutil_windows.h"
#include "utilz/wide_windows.h"

namespace qz::installer {

Error replaceFile(const std::string& from, const std::string& to) {
  // The C runtime's rename refuses an existing target; an update must
  // replace the old executable in one step.
  if (!MoveFileExW(utilz::Widen(from).c_str(), utilz::Widen(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return win::LastError();
  }
  return {};
}

}  // namespace qz::installer
