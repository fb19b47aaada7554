/*
 * Adds the version command. It prints the version, OS and architecture as one plain line, or as a
 * JSON object with --json.
 */
#include <nlohmann/json.hpp>
#include <ostream>

#include "cmd/commands.h"
#include "cmd/flags.h"
#include "version/version.h"

namespace qz::cmd {

void addVersionCmd(cli::Command& root) {
  auto& versionCmd = root.AddCommand({
      .use = "version",
      .short_ = "Print the installer version",
      .run = [](cli::Command& self, const std::vector<std::string>&) -> Error {
        if (!versionJSON) {
          self.Out() << "qz-setup " << version::Version << " " << version::OS << "/" << version::Arch << "\n";
          return {};
        }
        // dump throws on invalid UTF-8, and that exception becomes an "encode version" error
        // instead of leaving the handler.
        try {
          // nlohmann's default object keeps its keys sorted.
          const nlohmann::json doc = {{"arch", version::Arch}, {"os", version::OS}, {"version", version::Version}};
          self.Out() << doc.dump() << "\n";
        } catch (const nlohmann::json::exception& e) {
          return NewError(std::string("encode version: ") + e.what());
        }
        return {};
      },
  });
  // --json belongs to this command only and sets versionJSON, which the handler reads.
  versionCmd.Flags().Bool("json", 0, &versionJSON, "print as JSON");
}

}  // namespace qz::cmd
