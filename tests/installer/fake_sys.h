// A Sys that records every call and answers from its fields.
#pragma once

#include <deque>
#include <string>
#include <vector>

#include "installer/sys.h"

namespace qz::installer::testing {

// Each override appends a line to calls and answers from the matching field; the error fields
// start empty, so by default every call succeeds.
class FakeSys : public Sys {
 public:
  // One line per call, with arguments appended and separated by spaces, e.g. "RunConn <program>
  // svc install".
  std::vector<std::string> calls;

  Error cleanupErr, registerErr, removeErr, elevatedErr, unregisterErr;
  std::string installTarget = "C:\\Program Files\\Quillora\\qz-conn.exe";
  std::optional<std::string> dataDirHint;
  bool serviceExists = false;
  std::string standardDataDir = "C:\\ProgramData\\Quillora";
  std::string uninstallerPath = "C:\\Program Files\\Quillora\\qz-setup.exe";
  std::deque<ConnRun> connRuns;  // answers to RunConn, in order; success when used up

  // The comma operator runs record first, then returns the field's value.
  Error DirectServiceCleanup() override { return record("DirectServiceCleanup"), cleanupErr; }
  std::string InstallTarget() override { return record("InstallTarget"), installTarget; }
  std::optional<std::string> InstalledDataDirHint() override { return record("InstalledDataDirHint"), dataDirHint; }
  Error RegisterUninstaller(const std::string& path, const std::string& version) override {
    return record("RegisterUninstaller " + path + " " + version), registerErr;
  }
  // Paths are joined with spaces into one recorded line, so a test can match the whole list at
  // once.
  Error RemoveSelfArtifacts(const std::vector<std::string>& paths) override {
    std::string c = "RemoveSelfArtifacts";
    for (const auto& p : paths) c += " " + p;
    return record(c), removeErr;
  }
  Error RequireElevated() override { return record("RequireElevated"), elevatedErr; }
  ConnRun RunConn(const std::string& program, const std::vector<std::string>& args) override {
    std::string c = "RunConn " + program;
    for (const auto& a : args) c += " " + a;
    record(c);
    // When no answer is queued, RunConn reports empty output, exit code 0 and no error.
    if (connRuns.empty()) return ConnRun{"", 0, {}};
    ConnRun next = connRuns.front();
    connRuns.pop_front();
    return next;
  }
  bool ServiceExists() override { return record("ServiceExists"), serviceExists; }
  std::string StandardDataDir() override { return record("StandardDataDir"), standardDataDir; }
  std::string UninstallerPath() override { return record("UninstallerPath"), uninstallerPath; }
  Error UnregisterUninstaller() override { return record("UnregisterUninstaller"), unregisterErr; }

 private:
  void record(std::string call) { calls.push_back(std::move(call)); }
};

}  // namespace qz::installer::testing
