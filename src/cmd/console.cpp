#include <ostream>

#include "cmd/commands.h"

namespace qz::cmd {

installer::ProgressFunc printProgress(std::ostream& out) {
  return [&out](int step, int total, const std::string& message) {
    out << "[" << step << "/" << total << "] " << message << "\n";
    out.flush();
  };
}

Error withLogDir(const Error& err, const std::string& logDir) {
  if (logDir.empty()) return err;
  return WrapMessage(err, err.Message() + "\nThe log is in " + logDir);
}

void closeLog(const LogSetup& setup) {
  // A run's log must be complete on disk before the process reports back.
  if (setup.log) (void)setup.log->Close();
}

}  // namespace qz::cmd
