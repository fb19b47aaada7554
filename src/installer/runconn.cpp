#include "installer/runconn.h"

#include <cstdint>

#include "utilz/exec.h"

namespace qz::installer {

ConnRun runConn(const std::string& program, const std::vector<std::string>& args, std::chrono::milliseconds timeout) {
  utilz::CommandResult r = utilz::ExecuteCommandEx(timeout, true, program, args);
  ConnRun out;
  out.output = std::move(r.output);
  // Windows exit codes are unsigned 32-bit numbers; ConnRun keeps them in an
  // int, so the few above INT_MAX (crash statuses) read as negative values
  // while -1 alone still means "did not run" for every ordinary code.
  out.exitCode = r.exitCode < 0 ? -1 : static_cast<int>(static_cast<uint32_t>(r.exitCode));
  out.err = std::move(r.err);
  return out;
}

}  // namespace qz::installer
