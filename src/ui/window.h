// A fixed-size window that shows frames drawn by the UI layer. The same
// contract on every platform: open with a title and a size in dp (the
// window cannot be resized), then take events in a loop on the thread that
// opened it. A FrameEvent asks for a frame: lay it out and Submit it. A
// DestroyEvent ends the loop; it carries an error only when the window
// system failed. Invalidate may be called from any thread.
//
//   auto w = ui::Window::Open({"Title", 560, 440});
//   for (;;) {
//     ui::Event ev = (*w)->NextEvent();
//     if (auto* d = std::get_if<ui::DestroyEvent>(&ev)) return d->err;
//     ops.Reset();
//     ui::Context gtx = std::get<ui::FrameEvent>(ev).NewContext(ops);
//     ... layout ...
//     (*w)->Submit(ops);
//   }
#pragma once

#include <memory>
#include <string>
#include <variant>

#include "base/error.h"
#include "ui/clickable.h"
#include "ui/layout.h"
#include "ui/raster.h"
#include "ui/render.h"

namespace qz::ui {

struct WindowOptions {
  std::string title;
  int widthDp = 0;
  int heightDp = 0;
};

struct FrameEvent {
  Point size;  // pixels
  Metric metric;
  std::chrono::steady_clock::time_point now = std::chrono::steady_clock::now();
  // A desktop window has no system insets (no notches or on-screen
  // keyboards), so the whole size is offered.
  Context NewContext(Ops& ops) const { return {Constraints::Exact(size), metric, &ops, now}; }
};

struct DestroyEvent {
  Error err;
};

using Event = std::variant<FrameEvent, DestroyEvent>;

class Window {
 public:
  // Opens the window on the calling thread, which must run the event loop.
  static Expected<std::unique_ptr<Window>> Open(const WindowOptions& opts);

  virtual ~Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;

  // Blocks for the next event that concerns the caller.
  virtual Event NextEvent() = 0;
  // Asks for a new frame; safe from any thread while the window lives.
  virtual void Invalidate() = 0;
  // Closes the window; a DestroyEvent follows.
  virtual void Close() = 0;

  // Draws the frame, shows it and makes its click areas current.
  void Submit(const Ops& ops);

  // The pixels last shown (for tests).
  const Frame& LastFrame() const { return frame_; }
  const HitMap& Hits() const { return router_.Map(); }

 protected:
  Window() = default;
  // The frame size the window's client area has, in pixels.
  virtual Point pixelSize() const = 0;
  virtual void present(const Frame& f) = 0;
  virtual void showCursor(Cursor c) = 0;
  // Pointer input from the platform; redraws when something changed.
  void pointer(PointerKind kind, Point p);

 private:
  Renderer renderer_;
  Router router_;
  Frame frame_;
  Cursor cursor_ = Cursor::Default;
};

}  // namespace qz::ui
