/*
 * Keeps one frame's operations, plus the text layouts that Text ops refer to by index. A range is
 * addressed by a mark, the list size before recording.
 */
#include "ui/ops.h"

namespace qz::ui {

void Ops::Offset(size_t mark, Point off) {
  if (off.x == 0 && off.y == 0) return;
  const float dx = static_cast<float>(off.x), dy = static_cast<float>(off.y);
  for (size_t i = mark; i < ops_.size(); ++i) {
    RectF& r = ops_[i].r;
    r.x0 += dx, r.x1 += dx, r.y0 += dy, r.y1 += dy;
  }
}

void Ops::AddText(TextLayout layout, Color c) {
  Op op;
  op.type = OpType::Text;
  op.color = c;
  op.text = texts_.size();
  texts_.push_back(std::move(layout));
  ops_.push_back(op);
}

void Ops::Append(const Ops& other) {
  const size_t base = texts_.size();
  texts_.insert(texts_.end(), other.texts_.begin(), other.texts_.end());
  for (Op op : other.ops_) {
    // Indices in `other` count from its own first text, so they shift past the texts already held.
    if (op.type == OpType::Text) op.text += base;
    ops_.push_back(op);
  }
}

}  // namespace qz::ui
