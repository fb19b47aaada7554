#include <chrono>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <utility>

#include "gui/wizard.h"

namespace qz::gui {

ui::WindowOptions windowOptions(WizardKind kind) {
  if (kind == WizardKind::Install) return {"Quillora Storage Connector Setup", 560, 440};
  return {"Quillora Storage Connector Uninstall", 560, 400};
}

int runWindow(WizardKind kind, ui::Window& w, const std::string& logPath, const installer::Config& cfg,
              std::ostream& errOut, const wizardHooks& hooks) {
  const bool install = kind == WizardKind::Install;
  auto m = newManager(&w, install ? StateWelcome : StateConfirmUninstall, logPath);
  const Error err = install ? installLoop(w, m, cfg, hooks) : uninstallLoop(w, m, cfg, hooks);
  if (err) {
    errOut << err.Message() << "\n";
    errOut.flush();
    return 1;
  }
  return 0;
}

namespace {

// Ends the process from the window thread. The log is flushed and closed
// first so the run's record is complete on disk; a worker still inside the
// engine is not waited for, and no static destructor runs under its feet.
[[noreturn]] void endProcess(const installer::Config& cfg, int code) {
  if (cfg.Log) (void)cfg.Log->Close();
  std::cout.flush();
  std::cerr.flush();
  std::_Exit(code);
}

[[noreturn]] void windowThread(WizardKind kind, const std::string& logPath, const installer::Config& cfg) {
  auto w = ui::Window::Open(windowOptions(kind));
  if (!w) {
    std::cerr << w.error().Message() << "\n";
    endProcess(cfg, 1);
  }
  // The window is deliberately never destroyed: a worker may ask it to
  // redraw until the very end of the process.
  endProcess(cfg, runWindow(kind, **w, logPath, cfg, std::cerr));
}

[[noreturn]] void run(WizardKind kind, std::string logPath, installer::Config cfg) {
  std::thread(windowThread, kind, std::move(logPath), std::move(cfg)).detach();
  // The process ends only from the window thread.
  for (;;) std::this_thread::sleep_for(std::chrono::hours(24));
}

}  // namespace

void RunInstall(std::string logPath, installer::Config cfg) { run(WizardKind::Install, std::move(logPath), std::move(cfg)); }

void RunUninstall(std::string logPath, installer::Config cfg) {
  run(WizardKind::Uninstall, std::move(logPath), std::move(cfg));
}

}  // namespace qz::gui
