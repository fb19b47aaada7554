#include <windows.h>

#include "installer/installer.h"
#include "base/win32.h"

namespace qz::installer {

Error replaceFile(const std::string& from, const std::string& to) {
  // The C runtime's rename refuses an existing target; an update must
  // replace the old executable in one step.
  if (!MoveFileExW(Widen(from).c_str(), Widen(to).c_str(),
                   MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return LastWinError();
  }
  return {};
}

}  // namespace qz::installer
