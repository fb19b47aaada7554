// A window without a display for the wizard's loops: it hands out one frame
// per script step and runs the step first, so a test clicks, waits for the
// worker and looks at what was drawn, all on the loop's own thread.
//
//   ScriptedWindow w({560, 440});
//   w.script({w.clickOn(rect), w.frame(), w.until([&] { return done(); })});
//   Error err = installLoop(w, m, cfg, hooks);
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>

#include "ui/window.h"

namespace qz::gui::testing {

class ScriptedWindow final : public ui::Window {
 public:
  // A step runs before a frame is handed out and returns true when the
  // script may go on to the next step, false to be asked again next frame.
  using Step = std::function<bool()>;

  explicit ScriptedWindow(ui::Point sizePx) : size_(sizePx) {}

  void script(std::deque<Step> steps) { steps_ = std::move(steps); }

  ui::Event NextEvent() override {
    for (;;) {
      if (closed_) return ui::DestroyEvent{destroyErr_};
      if (steps_.empty()) return ui::DestroyEvent{NewError("the script ended with the window still open")};
      if (steps_.front()()) steps_.pop_front();
      if (closed_) continue;
      return ui::FrameEvent{size_, {1, 1}};
    }
  }

  void Invalidate() override {
    {
      std::lock_guard l(mu_);
      ++invalidations_;
    }
    cv_.notify_all();
  }

  void Close() override { closed_ = true; }

  bool closed() const { return closed_; }
  int invalidations() const {
    std::lock_guard l(mu_);
    return invalidations_;
  }

  // --- steps ---

  static Step frame() {
    return [] { return true; };
  }
  // `times` presses and releases in the middle of `r` (window pixels),
  // all before the next frame, then the pointer leaves the window.
  Step clickOn(ui::Rect r, int times = 1) {
    return [this, r, times] {
      const ui::Point p{(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2};
      pointer(ui::PointerKind::Move, p);
      for (int i = 0; i < times; ++i) {
        pointer(ui::PointerKind::Press, p);
        pointer(ui::PointerKind::Release, p);
      }
      // Away again, so no later screen is drawn with a hovered widget.
      pointer(ui::PointerKind::Leave, p);
      return true;
    };
  }
  // Waits (on redraw requests, not on a clock) until `ready` holds; gives
  // up after a generous bound so a broken build fails instead of hanging.
  Step waitFor(std::function<bool()> ready) {
    return [this, ready = std::move(ready)] {
      std::unique_lock l(mu_);
      if (!cv_.wait_for(l, std::chrono::seconds(30), [&] { return ready(); })) {
        ADD_FAILURE() << "the awaited condition never held";
        closed_ = true;
      }
      return true;
    };
  }
  // Hands out frames until `done` holds: frames drawn while another thread
  // keeps changing the state.
  static Step until(std::function<bool()> done) {
    return [done = std::move(done)] { return done(); };
  }
  // The user closes the window with its own close control.
  Step userClose() {
    return [this] {
      closed_ = true;
      return true;
    };
  }
  Step destroyWith(Error err) {
    return [this, err] {
      destroyErr_ = err;
      closed_ = true;
      return true;
    };
  }
  // Runs a check against what the window shows now.
  static Step check(std::function<void()> f) {
    return [f = std::move(f)] {
      f();
      return true;
    };
  }

 protected:
  ui::Point pixelSize() const override { return size_; }
  void present(const ui::Frame&) override {}
  void showCursor(ui::Cursor) override {}

 private:
  ui::Point size_;
  std::deque<Step> steps_;
  bool closed_ = false;
  Error destroyErr_;
  mutable std::mutex mu_;
  std::condition_variable cv_;
  int invalidations_ = 0;
};

}  // namespace qz::gui::testing
