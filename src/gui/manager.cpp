#include <utility>

#include "gui/wizard.h"

namespace qz::gui {

manager::manager(ui::Window* w, State initial, std::string path)
    : win(w), logPath(std::move(path)), state(initial) {}

std::shared_ptr<manager> newManager(ui::Window* win, State initial, std::string logPath) {
  return std::make_shared<manager>(win, initial, std::move(logPath));
}

Snapshot manager::snapshot() const {
  std::lock_guard lock(mu);
  return Snapshot{state, step, total, message, result, err};
}

void manager::setState(State s) {
  {
    std::lock_guard lock(mu);
    state = s;
  }
  redraw();
}

void manager::progress(int64_t st, int64_t tot, const std::string& msg) {
  {
    std::lock_guard lock(mu);
    step = st;
    total = tot;
    message = msg;
  }
  redraw();
}

void manager::finish(std::shared_ptr<const installer::Result> res, Error e) {
  {
    std::lock_guard lock(mu);
    result = std::move(res);
    err = std::move(e);
    state = err ? StateFailed : StateDone;
  }
  redraw();
}

// Always called after the lock is released: the window's redraw request
// may take its own locks, and the window thread may hold those while it
// asks for a snapshot.
void manager::redraw() const {
  if (win != nullptr) win->Invalidate();
}

}  // namespace qz::gui
