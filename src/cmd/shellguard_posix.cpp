#include "cmd/commands.h"

namespace qz::cmd {

// There is no Windows shell to start the development build.
bool startedFromExplorer() { return false; }

}  // namespace qz::cmd
