/*
 * Routes pointer events to Clickable trackers through the hit map of the last frame shown. Add
 * records a widget's area while drawing. Frame swaps in the new map and clears stale clicks, hover
 * and press. Pointer updates hover, press and click counts, and the topmost area wins.
 */
#include "ui/clickable.h"

namespace qz::ui {

void Clickable::Add(Ops& ops, Point size) {
  Op op;
  op.type = OpType::Hit;
  op.r = {0, 0, static_cast<float>(size.x), static_cast<float>(size.y)};
  op.target = this;
  ops.Add(op);
}

void Router::Frame(HitMap map) {
  for (const auto& h : map_.hits) h.target->clicks_ = 0;
  map_ = std::move(map);
  // Widgets that are gone keep no hover or press.
  auto present = [&](Clickable* c) {
    for (const auto& h : map_.hits)
      if (h.target == c) return true;
    return false;
  };
  if (hovered_ && !present(hovered_)) hovered_ = nullptr;
  if (pressed_ && !present(pressed_)) pressed_ = nullptr;
  // Hover is recomputed at the last position because the widgets may have moved.
  if (inside_) setHover(hit(pos_));
}

Clickable* Router::hit(Point p) const {
  // Searching from the last area down makes the one drawn on top win.
  for (auto it = map_.hits.rbegin(); it != map_.hits.rend(); ++it)
    if (it->rect.Contains(p)) return it->target;
  return nullptr;
}

void Router::setHover(Clickable* c) {
  if (hovered_ == c) return;
  if (hovered_) hovered_->hovered_ = false;
  hovered_ = c;
  if (hovered_) hovered_->hovered_ = true;
}

bool Router::Pointer(PointerKind kind, Point p) {
  Clickable* const before = hovered_;
  switch (kind) {
    case PointerKind::Leave:
      inside_ = false;
      setHover(nullptr);
      return before != nullptr;
    case PointerKind::Move:
      pos_ = p, inside_ = true;
      setHover(hit(p));
      return before != hovered_;
    case PointerKind::Press:
      pos_ = p, inside_ = true;
      setHover(hit(p));
      pressed_ = hovered_;
      if (pressed_) pressed_->pressed_ = true;
      return true;
    case PointerKind::Release: {
      pos_ = p, inside_ = true;
      setHover(hit(p));
      Clickable* const was = pressed_;
      pressed_ = nullptr;
      if (was) {
        was->pressed_ = false;
        // A click counts only when the release lands on the widget that took the press.
        if (was == hovered_) ++was->clicks_;
      }
      return true;
    }
  }
  return false;
}

Cursor Router::CurrentCursor() const {
  if (!inside_) return Cursor::Default;
  Cursor c = Cursor::Default;
  for (const auto& a : map_.cursors)
    if (a.rect.Contains(pos_)) c = a.cursor;
  return c;
}

}  // namespace qz::ui
