/*
 * Lays out widgets by constraints. A parent takes an Ops mark, lets the child record at its own
 * origin, then shifts that range once it knows the position. Flex records each child into its own
 * scratch list, because rigid children are laid out before flexed ones, and splices the lists back
 * in order. The closing helpers append clip, cursor and fill ops with their rectangle in op.r, so
 * an enclosing Offset moves them too.
 */
#include "ui/layout.h"

#include <cmath>

namespace qz::ui {

namespace {

// main and cross read a point along and across the axis; point builds one back from them.
int main(Axis a, Point p) { return a == Axis::Horizontal ? p.x : p.y; }
int cross(Axis a, Point p) { return a == Axis::Horizontal ? p.y : p.x; }
Point point(Axis a, int mainV, int crossV) { return a == Axis::Horizontal ? Point{mainV, crossV} : Point{crossV, mainV}; }

}  // namespace

// There are three passes: rigid children, then flexed children sharing what is left, then
// placement and splicing into the parent's list.
Dimensions Flex::Layout(Context& gtx, const std::vector<FlexChild>& children) const {
  const Constraints cs = gtx.constraints;
  const int mainMin = main(axis, cs.min), mainMax = main(axis, cs.max);
  const int crossMin = cross(axis, cs.min), crossMax = cross(axis, cs.max);
  struct placed {
    Dimensions dims;
  };
  std::vector<placed> done(children.size());
  float totalWeight = 0;
  int size = 0;
  // Children are recorded out of order (rigid first); each keeps its own
  // range, so record into scratch lists and splice them in order later.
  std::vector<Ops> scratch(children.size());
  Ops* const parentOps = gtx.ops;
  for (size_t i = 0; i < children.size(); ++i) {
    if (children[i].flexed) {
      totalWeight += children[i].weight;
      continue;
    }
    Context c = gtx;
    c.ops = &scratch[i];
    // A rigid child may take up to what the earlier ones left: with mainMax 100 and 30 used, the
    // next is offered 0..70.
    c.constraints = {point(axis, 0, crossMin), point(axis, std::max(0, mainMax - size), crossMax)};
    done[i].dims = children[i].widget(c);
    size += main(axis, done[i].dims.size);
  }
  // Fixed after the rigid pass, so every flexed share is a part of this amount.
  int remaining = std::max(0, mainMax - size);
  int fraction = 0;
  for (size_t i = 0; i < children.size(); ++i) {
    if (!children[i].flexed) continue;
    int share = 0;
    if (totalWeight > 0) {
      // Hand out rounding leftovers to the later children.
      const float exact = remaining * children[i].weight / totalWeight + fraction / 1024.0f;
      share = static_cast<int>(exact);
      fraction = static_cast<int>((exact - share) * 1024);
    }
    share = std::min(share, std::max(0, mainMax - size));
    Context c = gtx;
    c.ops = &scratch[i];
    // The flexed child is forced to exactly its share along the main axis.
    c.constraints = {point(axis, share, crossMin), point(axis, share, crossMax)};
    done[i].dims = children[i].widget(c);
    size += main(axis, done[i].dims.size);
  }
  int maxCross = crossMin;
  for (const auto& d : done) maxCross = std::max(maxCross, cross(axis, d.dims.size));
  // The largest child, kept between crossMin and crossMax.
  maxCross = std::min(maxCross, std::max(crossMin, crossMax));
  const int mainSize = std::max(size, mainMin);
  // Spare room exists only when the children fill less than mainMin, so with a zero minimum every
  // Spacing places children alike.
  const int space = std::max(0, mainMin - size);
  int pos = 0;
  switch (spacing) {
    case Spacing::Start: break;
    case Spacing::End: pos = space; break;
    case Spacing::Center: pos = space / 2; break;
    case Spacing::SpaceBetween: break;
  }
  for (size_t i = 0; i < children.size(); ++i) {
    const Dimensions d = done[i].dims;
    int off = 0;
    if (alignment == Alignment::Middle) off = (maxCross - cross(axis, d.size)) / 2;
    if (alignment == Alignment::End) off = maxCross - cross(axis, d.size);
    // The child's ops are spliced in, then only that range moves to its slot.
    const size_t mark = parentOps->Mark();
    parentOps->Append(scratch[i]);
    parentOps->Offset(mark, point(axis, pos, off));
    pos += main(axis, d.size);
    if (spacing == Spacing::SpaceBetween && children.size() > 1 && i + 1 < children.size()) {
      // Split the spare room evenly between neighbours.
      const int gaps = static_cast<int>(children.size()) - 1;
      // Uneven leftovers go to the first gaps: 7 pixels over 2 gaps gives 4, then 3.
      pos += space / gaps + (static_cast<int>(i) < space % gaps ? 1 : 0);
    }
  }
  return {point(axis, mainSize, maxCross), 0};
}

Dimensions Inset::Layout(Context& gtx, const Widget& w) const {
  const int t = gtx.Dp(top), r = gtx.Dp(right), b = gtx.Dp(bottom), l = gtx.Dp(left);
  Context c = gtx;
  Constraints& cs = c.constraints;
  // Margins come off the maximum, never below zero; the minimum shrinks too but stays within the
  // new maximum.
  cs.max.x = std::max(0, cs.max.x - l - r);
  cs.max.y = std::max(0, cs.max.y - t - b);
  cs.min.x = std::clamp(cs.min.x - l - r, 0, cs.max.x);
  cs.min.y = std::clamp(cs.min.y - t - b, 0, cs.max.y);
  const size_t mark = gtx.ops->Mark();
  Dimensions d = w(c);
  // Only the child's ops, recorded after the mark, shift by the left and top margins.
  gtx.ops->Offset(mark, {l, t});
  // The baseline counts from the bottom edge, so the bottom margin is added to it.
  return {gtx.constraints.Constrain({d.size.x + l + r, d.size.y + t + b}), d.baseline + b};
}

Dimensions Center(Context& gtx, const Widget& w) {
  Context c = gtx;
  c.constraints.min = {0, 0};
  const size_t mark = gtx.ops->Mark();
  Dimensions d = w(c);
  // With a minimum width of 100 and a child 40 wide, the x offset is 30.
  const Point size{std::max(d.size.x, gtx.constraints.min.x), std::max(d.size.y, gtx.constraints.min.y)};
  gtx.ops->Offset(mark, {(size.x - d.size.x) / 2, (size.y - d.size.y) / 2});
  return {size, d.baseline};
}

Dimensions Stack(Context& gtx, const std::vector<Widget>& children) {
  if (children.empty()) return {gtx.constraints.min};
  // Lay out the later children first to learn the size, then the first
  // one, expanded to it, below them.
  Ops front;
  Context c = gtx;
  // Later children record into `front` so they can be appended after the background and draw over
  // it.
  c.ops = &front;
  c.constraints.min = {0, 0};
  Point size = gtx.constraints.min;
  for (size_t i = 1; i < children.size(); ++i) {
    const Dimensions d = children[i](c);
    size = {std::max(size.x, d.size.x), std::max(size.y, d.size.y)};
  }
  Context bg = gtx;
  bg.constraints = Constraints::Exact(size);
  // A lone child gets the original constraints, and its dimensions are returned unchanged.
  if (children.size() == 1) bg.constraints = gtx.constraints;
  const Dimensions d0 = children[0](bg);
  if (children.size() == 1) return d0;
  gtx.ops->Append(front);
  return {size, 0};
}

Widget Spacer(float widthDp, float heightDp) {
  return [=](Context& gtx) -> Dimensions {
    return {gtx.constraints.Constrain({gtx.Dp(widthDp), gtx.Dp(heightDp)})};
  };
}

Dimensions Exactly(Context& gtx, Point size, const Widget& w) {
  Context c = gtx;
  // The requested size is first clamped into the parent's constraints.
  c.constraints = Constraints::Exact(gtx.constraints.Constrain(size));
  return w(c);
}

void PushClip(Context& gtx, Rect r, float radiusPx) {
  Op op;
  op.type = OpType::PushClip;
  op.r = {float(r.min.x), float(r.min.y), float(r.max.x), float(r.max.y)};
  op.radius = radiusPx;
  gtx.ops->Add(op);
}

void PopClip(Context& gtx) {
  Op op;
  op.type = OpType::PopClip;
  gtx.ops->Add(op);
}

void SetCursor(Context& gtx, Rect r, Cursor c) {
  Op op;
  op.type = OpType::SetCursor;
  op.r = {float(r.min.x), float(r.min.y), float(r.max.x), float(r.max.y)};
  op.cursor = c;
  gtx.ops->Add(op);
}

void FillRect(Context& gtx, Rect r, Color c) {
  Op op;
  op.type = OpType::Rect;
  op.r = {float(r.min.x), float(r.min.y), float(r.max.x), float(r.max.y)};
  op.color = c;
  gtx.ops->Add(op);
}

void FillRoundRect(Context& gtx, RectF r, float radiusPx, Color c, float strokePx) {
  Op op;
  op.type = OpType::RoundRect;
  op.r = r;
  op.radius = radiusPx;
  op.color = c;
  op.stroke = strokePx;
  gtx.ops->Add(op);
}

}  // namespace qz::ui
