// The operation list of one frame. Layout records drawing, clips, cursor
// regions and hit areas in the local coordinates of the widget being laid
// out; once a parent knows where a child goes it moves the child's range of
// operations there (Offset). The renderer then runs the list in order.
//
//   size_t m = ops.Mark();
//   Dimensions d = child(gtx);          // records at (0, 0)
//   ops.Offset(m, {x, y});              // places it
#pragma once

#include <cstddef>
#include <vector>

#include "ui/geom.h"
#include "ui/image.h"
#include "ui/raster.h"
#include "ui/text.h"

namespace qz::ui {

class Clickable;

enum class Cursor { Default, Hand };

enum class OpType { Rect, RoundRect, Capsule, Image, Text, PushClip, PopClip, SetCursor, Hit };

struct Op {
  OpType type = OpType::Rect;
  RectF r;  // the shape; for Capsule the two end points; for Text the origin
  float radius = 0;
  float stroke = 0;  // width of a Capsule or of a stroked RoundRect
  Color color;
  const Image* image = nullptr;
  size_t text = 0;  // index into Ops::Texts()
  Clickable* target = nullptr;
  Cursor cursor = Cursor::Default;
};

class Ops {
 public:
  void Reset() {
    ops_.clear();
    texts_.clear();
  }
  size_t Mark() const { return ops_.size(); }
  void Offset(size_t mark, Point off);

  void Add(const Op& op) { ops_.push_back(op); }
  void AddText(TextLayout layout, Color c);
  // Appends another list's operations, in its own coordinates.
  void Append(const Ops& other);

  const std::vector<Op>& List() const { return ops_; }
  const std::vector<TextLayout>& Texts() const { return texts_; }

 private:
  std::vector<Op> ops_;
  std::vector<TextLayout> texts_;
};

}  // namespace qz::ui
