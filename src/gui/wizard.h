// The wizard: one fixed-size window for one install or uninstall run, a
// five-state machine shared by the window thread and one worker thread,
// and the engine behind it.
//
//   gui::RunInstall(logDir, installer::Config{.Log = log});   // never returns
//
// Threads: the caller of RunInstall/RunUninstall only blocks; the window
// thread owns the window and every interface object and draws each frame
// from one snapshot of the manager; the worker runs the engine and reports
// through progress and finish. The manager's mutex is held only while
// values are copied in or out, never while drawing, never across a call
// into the engine and never while a redraw is requested.
#pragma once

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>

#include "base/error.h"
#include "installer/installer.h"
#include "ui/window.h"

namespace qz::gui {

enum State : int {
  StateWelcome = 0,           // install: waits for the access choice and Install
  StateConfirmUninstall = 1,  // uninstall: waits for the confirmation
  StateRunning = 2,           // the worker runs the engine
  StateDone = 3,              // the engine returned no error
  StateFailed = 4,            // the engine returned an error
};

// One consistent copy of the manager's mutable fields.
struct Snapshot {
  State state = StateWelcome;
  int64_t step = 0;
  int64_t total = 0;
  std::string message;
  std::shared_ptr<const installer::Result> result;  // may be null
  Error err;
};

// The record the window thread and the worker share.
class manager {
 public:
  manager(ui::Window* win, State initial, std::string logPath);

  Snapshot snapshot() const;
  void setState(State s);
  void progress(int64_t step, int64_t total, const std::string& message);
  // Stores the engine's outcome once and moves to StateDone or StateFailed.
  void finish(std::shared_ptr<const installer::Result> result, Error err);

  // Set at construction and read without the lock.
  ui::Window* const win;  // used only to request redraws
  const std::string logPath;

 private:
  void redraw() const;

  mutable std::mutex mu;
  State state;
  int64_t step = 0;
  int64_t total = 0;
  std::string message;
  std::shared_ptr<const installer::Result> result;
  Error err;
};

std::shared_ptr<manager> newManager(ui::Window* win, State initial, std::string logPath);

// What the loops reach outside the window; the defaults are the product's,
// tests replace them.
struct wizardHooks {
  // The engine over this build's platform layer.
  std::function<Expected<installer::Result>(installer::Config)> install;
  std::function<Expected<installer::Result>(installer::Config)> uninstall;
  std::function<void(const std::string& url)> openBrowser;
  // Runs the worker on a thread of its own. The product never waits for it:
  // closing the window ends the process wherever the engine is.
  std::function<void(std::function<void()> work)> startWorker;
};

wizardHooks defaultHooks();

// The event loops: they run until the window is destroyed and return the
// error the destroy event carries (none when the window was just closed).
Error installLoop(ui::Window& w, const std::shared_ptr<manager>& m, const installer::Config& cfg,
                  const wizardHooks& hooks = defaultHooks());
Error uninstallLoop(ui::Window& w, const std::shared_ptr<manager>& m, const installer::Config& cfg,
                    const wizardHooks& hooks = defaultHooks());

enum class WizardKind { Install, Uninstall };

// The window thread's work once its window is open: makes the manager,
// runs the loop and returns the process exit code (0 when the window
// closed; 1 after writing the window system's error and a line break to
// `errOut`). The window must outlive any worker, so the caller never
// destroys it before the process ends.
int runWindow(WizardKind kind, ui::Window& w, const std::string& logPath, const installer::Config& cfg,
              std::ostream& errOut, const wizardHooks& hooks = defaultHooks());

// The window's title and size in dp.
ui::WindowOptions windowOptions(WizardKind kind);

// The graphical entries. Each starts the window thread and blocks the
// caller for good; the process ends when the window closes, after the log
// in cfg.Log has been flushed and closed.
[[noreturn]] void RunInstall(std::string logPath, installer::Config cfg);
[[noreturn]] void RunUninstall(std::string logPath, installer::Config cfg);

}  // namespace qz::gui
