/*
 * Tests the layout helpers by recording where fixed-size boxes land. Each box clamps its size to
 * the constraints it is offered and fills one rectangle, and placed reads the rectangles back from
 * the op list in order. The cases cover Flex sizing, spacing and alignment, Inset, Center, Stack,
 * and rounding from dp to pixels.
 */
#include "ui/layout.h"

#include <gtest/gtest.h>

namespace qz::ui {
namespace {

// A box of a fixed pixel size that records one rectangle where it lands.
Widget box(int w, int h) {
  return [=](Context& c) -> Dimensions {
    // The requested size is clamped to the constraints, so under Exact constraints a box fills the
    // whole width; for example, box(10, 50) in a 100-wide column becomes 100 x 50.
    const Point size = c.constraints.Constrain({w, h});
    FillRect(c, {{0, 0}, size}, Color{1, 2, 3, 255});
    return {size};
  };
}

// Where each recorded rectangle ended up, in order.
std::vector<Rect> placed(const Ops& ops) {
  std::vector<Rect> out;
  for (const Op& op : ops.List())
    if (op.type == OpType::Rect)
      out.push_back({{int(op.r.x0), int(op.r.y0)}, {int(op.r.x1), int(op.r.y1)}});
  return out;
}

Context context(Ops& ops, Point size, float scale = 1) {
  // Exact constraints of the given size, with the same scale on both axes.
  return {Constraints::Exact(size), {scale, scale}, &ops};
}

TEST(Flex, RigidFirstThenFlexedShareTheRestByWeight) {
  Ops ops;
  Context gtx = context(ops, {100, 300});
  const Dimensions d = Flex{.axis = Axis::Vertical}.Layout(
      gtx, {Rigid(box(10, 50)), Flexed(1, box(10, 0)), Flexed(3, box(10, 0)), Rigid(box(10, 50))});
  EXPECT_EQ(d.size, (Point{100, 300}));
  const auto r = placed(ops);
  ASSERT_EQ(r.size(), 4u);
  // Children keep their order on screen though rigid ones were laid out first.
  EXPECT_EQ(r[0], (Rect{{0, 0}, {100, 50}}));
  EXPECT_EQ(r[1], (Rect{{0, 50}, {100, 100}}));
  EXPECT_EQ(r[2], (Rect{{0, 100}, {100, 250}}));
  EXPECT_EQ(r[3], (Rect{{0, 250}, {100, 300}}));
}

TEST(Flex, Spacing) {
  struct tc {
    Spacing spacing;
    int firstX, secondX;
  };
  // Two 20-pixel boxes in 100 pixels leave 60 spare: End starts at 60, Center puts 30 on each
  // side, and SpaceBetween puts the second box at 100 - 20 = 80.
  const tc cases[] = {
      {Spacing::Start, 0, 20},
      {Spacing::End, 60, 80},
      {Spacing::Center, 30, 50},
      {Spacing::SpaceBetween, 0, 80},
  };
  for (const auto& c : cases) {
    Ops ops;
    Context gtx = context(ops, {100, 40});
    Flex{.axis = Axis::Horizontal, .spacing = c.spacing}.Layout(gtx, {Rigid(box(20, 10)), Rigid(box(20, 10))});
    const auto r = placed(ops);
    ASSERT_EQ(r.size(), 2u);
    EXPECT_EQ(r[0].min.x, c.firstX) << int(c.spacing);
    EXPECT_EQ(r[1].min.x, c.secondX) << int(c.spacing);
  }
}

TEST(Flex, RigidChildIsOfferedOnlyWhatIsLeft) {
  Ops ops;
  Context gtx = context(ops, {100, 40});
  Point offered;
  Flex{}.Layout(gtx, {Rigid(box(70, 10)), Rigid([&](Context& c) -> Dimensions {
                        offered = c.constraints.max;
                        return {};
                      })});
  // After the 70-wide first child, 100 - 70 = 30 remain across, with the full height of 40.
  EXPECT_EQ(offered, (Point{30, 40}));
}

TEST(Flex, MiddleAlignmentCentresAcross) {
  Ops ops;
  Context gtx = context(ops, {0, 0});
  gtx.constraints = {{0, 0}, {200, 200}};
  // With a minimum of zero the flex takes its content's size: 10 + 10 wide and 40 high, and the
  // 10-high box is centred at (40 - 10) / 2 = 15.
  const Dimensions d = Flex{.alignment = Alignment::Middle}.Layout(gtx, {Rigid(box(10, 40)), Rigid(box(10, 10))});
  EXPECT_EQ(d.size, (Point{20, 40}));
  EXPECT_EQ(placed(ops)[1].min.y, 15);
}

TEST(Inset, ShrinksAndShiftsInDp) {
  Ops ops;
  Context gtx = context(ops, {200, 100}, 2);
  Point offered;
  const Dimensions d = Inset{1, 2, 3, 4}.Layout(gtx, [&](Context& c) {
    offered = c.constraints.max;
    return box(10, 10)(c);
  });
  // At scale 2, the numbers read as top, right, bottom, left in dp: the width shrinks by (2 + 4) *
  // 2 = 12, the height by (1 + 3) * 2 = 8, and the content starts at (4 * 2, 1 * 2).
  EXPECT_EQ(offered, (Point{200 - 12, 100 - 8}));
  EXPECT_EQ(placed(ops)[0].min, (Point{8, 2}));
  EXPECT_EQ(d.size, (Point{200, 100}));
}

TEST(Center, CentresInTheOfferedMinimum) {
  Ops ops;
  Context gtx = context(ops, {100, 50});
  Center(gtx, box(20, 10));
  // (100 - 20) / 2 = 40 across and (50 - 10) / 2 = 20 down.
  EXPECT_EQ(placed(ops)[0], (Rect{{40, 20}, {60, 30}}));
}

TEST(Stack, BackgroundTakesTheSizeOfTheContent) {
  Ops ops;
  Context gtx = context(ops, {0, 0});
  gtx.constraints = {{0, 0}, {300, 300}};
  // The first child is the background: it is drawn first and stretched from 1 x 1 to the content's
  // 40 x 30.
  const Dimensions d = Stack(gtx, {box(1, 1), box(40, 30)});
  EXPECT_EQ(d.size, (Point{40, 30}));
  const auto r = placed(ops);
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0], (Rect{{0, 0}, {40, 30}})) << "background first, expanded";
}

TEST(Context, DpRoundsToWholePixels) {
  Ops ops;
  Context gtx = context(ops, {1, 1}, 1.5f);
  // At scale 1.5, Dp rounds to whole pixels (1.5 to 2, 18 stays 18), while Sp is not rounded:
  // 13.125 * 1.5 = 19.6875.
  EXPECT_EQ(gtx.Dp(1), 2);
  EXPECT_EQ(gtx.Dp(12), 18);
  EXPECT_FLOAT_EQ(gtx.Sp(13.125f), 19.6875f);
}

}  // namespace
}  // namespace qz::ui
