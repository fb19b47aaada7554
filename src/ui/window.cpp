/*
 * Submit resizes the frame when the pixel size changed, renders, hands the hit map to the router,
 * presents, then shows the cursor the router now wants; pointer routes input and asks for a frame
 * only when the router reports a change.
 */
#include "ui/window.h"

namespace qz::ui {

void Window::Submit(const Ops& ops) {
  const Point size = pixelSize();
  if (frame_.width != size.x || frame_.height != size.y) frame_ = Frame(size.x, size.y);
  HitMap hits = renderer_.Render(ops, frame_);
  router_.Frame(std::move(hits));
  present(frame_);
  const Cursor c = router_.CurrentCursor();
  if (c != cursor_) showCursor(cursor_ = c);
}

void Window::pointer(PointerKind kind, Point p) {
  const bool changed = router_.Pointer(kind, p);
  const Cursor c = router_.CurrentCursor();
  if (c != cursor_) showCursor(cursor_ = c);
  if (changed) Invalidate();
}

}  // namespace qz::ui
