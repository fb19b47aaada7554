// Layout by constraints and dimensions. A widget is a function from a
// context (the minimum and maximum size it is offered, the pixel metrics,
// the operation list) to the size it took. It records its drawing at its
// own (0, 0); the parent moves it into place afterwards.
//
//   Flex{.axis = Axis::Vertical}.Layout(gtx, {
//       Rigid(header),
//       Rigid(Spacer(0, 20)),
//       Flexed(1, Spacer(0, 0)),
//       Rigid(buttons),
//   });
#pragma once

#include <algorithm>
#include <chrono>
#include <cmath>
#include <functional>
#include <vector>

#include "ui/geom.h"
#include "ui/ops.h"

namespace qz::ui {

struct Constraints {
  Point min;
  Point max;
  Point Constrain(Point p) const {
    return {std::clamp(p.x, min.x, std::max(min.x, max.x)), std::clamp(p.y, min.y, std::max(min.y, max.y))};
  }
  static Constraints Exact(Point p) { return {p, p}; }
};

// Pixels per device-independent pixel and per scaled point.
struct Metric {
  float pxPerDp = 1;
  float pxPerSp = 1;
};

struct Dimensions {
  Point size;
  int baseline = 0;  // from the bottom edge
};

struct Context {
  Constraints constraints;
  Metric metric;
  Ops* ops = nullptr;
  // When the frame is shown, for anything that moves with time.
  std::chrono::steady_clock::time_point now{};

  // Lengths round to whole pixels; text sizes stay fractional.
  int Dp(float v) const { return static_cast<int>(std::lround(v * metric.pxPerDp)); }
  float Sp(float v) const { return v * metric.pxPerSp; }
};

using Widget = std::function<Dimensions(Context&)>;

enum class Axis { Horizontal, Vertical };
// Placement of children along the main axis when there is room to spare.
enum class Spacing { Start, End, SpaceBetween, Center };
// Placement across the main axis.
enum class Alignment { Start, End, Middle };

struct FlexChild {
  Widget widget;
  float weight = 0;  // 0: rigid, laid out at its natural size first
  bool flexed = false;
};

inline FlexChild Rigid(Widget w) { return {std::move(w), 0, false}; }
inline FlexChild Flexed(float weight, Widget w) { return {std::move(w), weight, true}; }

// A row or column: rigid children first, in order, each offered what the
// ones before left; then the flexed children share the rest by weight.
struct Flex {
  Axis axis = Axis::Horizontal;
  Spacing spacing = Spacing::Start;
  Alignment alignment = Alignment::Start;
  Dimensions Layout(Context& gtx, const std::vector<FlexChild>& children) const;
};

// Shrinks the offered space by the given margins (dp) and shifts the child.
struct Inset {
  float top = 0, right = 0, bottom = 0, left = 0;
  static Inset Uniform(float v) { return {v, v, v, v}; }
  Dimensions Layout(Context& gtx, const Widget& w) const;
};

// Lays out the child with no minimum and centres it in the offered minimum.
Dimensions Center(Context& gtx, const Widget& w);

// Stacks children at (0, 0), later ones on top; the first child is
// expanded to the size of the largest, like a background.
Dimensions Stack(Context& gtx, const std::vector<Widget>& children);

// A box of a fixed size in dp, clamped to the constraints.
Widget Spacer(float widthDp, float heightDp);

// Lays `w` out with exactly `size` pixels offered.
Dimensions Exactly(Context& gtx, Point size, const Widget& w);

// Clip helpers: everything recorded between PushClip and PopClip is
// restricted to the widget-local rectangle, whose corners may be rounded.
void PushClip(Context& gtx, Rect r, float radiusPx = 0);
void PopClip(Context& gtx);

// Records a cursor for a widget-local rectangle (cut by the current clip).
void SetCursor(Context& gtx, Rect r, Cursor c);

// Drawing shortcuts in widget-local pixels.
void FillRect(Context& gtx, Rect r, Color c);
void FillRoundRect(Context& gtx, RectF r, float radiusPx, Color c, float strokePx = 0);

}  // namespace qz::ui
