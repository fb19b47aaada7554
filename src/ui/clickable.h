// Click trackers and the pointer router that feeds them.
//
// A Clickable records the clicks on the area it drew. Pointer events go to
// the Router, which knows the hit areas of the last frame shown: a click
// only reaches a widget that was drawn in that frame, and it counts in the
// first frame laid out after it; clicks nobody asked for are dropped when
// the next frame is shown. The router keeps pointers to the trackers of
// the frame on screen, so a tracker must outlive the frames it was drawn
// in (the wizard keeps its trackers for the whole run).
//
//   if (installBtn.Clicked()) startInstall();
//   ... Button(th, installBtn, "Install").Layout(gtx);
#pragma once

#include <string>
#include <vector>

#include "ui/geom.h"
#include "ui/ops.h"

namespace qz::ui {

class Clickable {
 public:
  // True once for each click since the frame before; consumes it.
  bool Clicked() {
    if (clicks_ == 0) return false;
    --clicks_;
    return true;
  }
  bool Hovered() const { return hovered_; }
  bool Pressed() const { return pressed_; }

  // Records the hit area (widget-local, from (0, 0) to size).
  void Add(Ops& ops, Point size);

 private:
  friend class Router;
  int clicks_ = 0;
  bool hovered_ = false;
  bool pressed_ = false;
};

// A single-choice group holding the chosen key.
struct Enum {
  std::string Value;
};

// A boolean toggled by a check box.
struct Bool {
  bool Value = false;
  Clickable click;
};

struct HitArea {
  Rect rect;
  Clickable* target = nullptr;
};

struct CursorArea {
  Rect rect;
  Cursor cursor = Cursor::Default;
};

// What a rendered frame exposes to the pointer: areas in window pixels, in
// drawing order (later ones lie on top).
struct HitMap {
  std::vector<HitArea> hits;
  std::vector<CursorArea> cursors;
};

enum class PointerKind { Move, Press, Release, Leave };

class Router {
 public:
  // Installs the hit map of the frame just shown and drops unclaimed clicks
  // of the previous one.
  void Frame(HitMap map);
  // Feeds one pointer event; returns true when the look of a widget may
  // have changed (hover, press, click), so the window should redraw.
  bool Pointer(PointerKind kind, Point p);
  // The cursor the pointer should show at its last position.
  Cursor CurrentCursor() const;
  const HitMap& Map() const { return map_; }

 private:
  Clickable* hit(Point p) const;
  void setHover(Clickable* c);

  HitMap map_;
  Point pos_{-1, -1};
  bool inside_ = false;
  Clickable* hovered_ = nullptr;
  Clickable* pressed_ = nullptr;
};

}  // namespace qz::ui
