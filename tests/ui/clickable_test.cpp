/*
 * Tests pointer input routing for clickable widgets, cursors and simple controls. Each frame lays
 * a widget out into Ops, renders it, and hands the resulting hit map to a Router; pointer events
 * are then matched against that map, and a Clickable reports a click when it is read. Clicks only
 * take effect for widgets in the last map, and the widget tests draw a frame after each click
 * before checking state.
 */
#include "ui/clickable.h"

#include <gtest/gtest.h>

#include <cmath>

#include "ui/render.h"
#include "ui/widget.h"

namespace qz::ui {
namespace {

// Lays out `w` in a 200 x 100 frame, renders it and hands the hit map to
// the router, as a window does on Submit.
void frame(Router& router, const Widget& w) {
  Ops ops;
  // Exact 200 x 100 constraints at scale 1, so dp sizes equal pixel sizes.
  Context gtx{Constraints::Exact({200, 100}), {1, 1}, &ops};
  w(gtx);
  Frame f(200, 100);
  Renderer r;
  router.Frame(r.Render(ops, f));
}

// Adds c's hit area of the given size at the current origin; c is captured by reference, so it
// must outlive the widget.
Widget area(Clickable& c, Point size) {
  return [&c, size](Context& gtx) -> Dimensions {
    c.Add(*gtx.ops, size);
    return {size};
  };
}

// A click is a press and a release at the same point.
void click(Router& r, Point p) {
  r.Pointer(PointerKind::Press, p);
  r.Pointer(PointerKind::Release, p);
}

TEST(Clickable, ClickCountsOnceInTheNextFrame) {
  Router router;
  Clickable btn;
  frame(router, area(btn, {50, 20}));
  click(router, {10, 10});
  EXPECT_TRUE(btn.Clicked());
  // Reading a click consumes it.
  EXPECT_FALSE(btn.Clicked()) << "consumed";
}

TEST(Clickable, UnclaimedClickIsDroppedAfterOneFrame) {
  Router router;
  Clickable btn;
  frame(router, area(btn, {50, 20}));
  click(router, {10, 10});
  // A click not read before the next frame is discarded.
  frame(router, area(btn, {50, 20}));  // nobody asked
  EXPECT_FALSE(btn.Clicked());
}

TEST(Clickable, OnlyWidgetsDrawnInThePreviousFrameTakeClicks) {
  Router router;
  Clickable shown, hidden;
  frame(router, area(shown, {50, 20}));
  click(router, {10, 10});
  EXPECT_FALSE(hidden.Clicked());
  // An empty frame drops shown from the hit map, so a click at the same point reaches nothing.
  frame(router, [](Context&) -> Dimensions { return {}; });
  click(router, {10, 10});
  EXPECT_FALSE(shown.Clicked()) << "no longer on screen";
}

TEST(Clickable, PressAndReleaseMustBothHitTheWidget) {
  Router router;
  Clickable btn;
  frame(router, area(btn, {50, 20}));
  router.Pointer(PointerKind::Press, {10, 10});
  // (100, 90) lies outside the 50 x 20 area, so a press inside with a release outside is not a
  // click, and neither is the reverse.
  router.Pointer(PointerKind::Release, {100, 90});
  EXPECT_FALSE(btn.Clicked());
  router.Pointer(PointerKind::Press, {100, 90});
  router.Pointer(PointerKind::Release, {10, 10});
  EXPECT_FALSE(btn.Clicked());
}

TEST(Clickable, HitsAreCutByTheClip) {
  Router router;
  Clickable btn;
  frame(router, [&](Context& gtx) {
    // The 20 x 20 clip cuts the 50 x 50 area, so (30, 30) is inside the area but outside the clip.
    PushClip(gtx, {{0, 0}, {20, 20}});
    const Dimensions d = area(btn, {50, 50})(gtx);
    PopClip(gtx);
    return d;
  });
  click(router, {30, 30});
  EXPECT_FALSE(btn.Clicked());
  click(router, {5, 5});
  EXPECT_TRUE(btn.Clicked());
}

TEST(Clickable, CursorFollowsTheRegionsUnderThePointer) {
  Router router;
  frame(router, [](Context& gtx) {
    // The region reaches y = 500, past the 100-pixel frame; (10, 10) is above it and (10, 99)
    // inside it.
    SetCursor(gtx, {{0, 50}, {200, 500}}, Cursor::Hand);
    return Dimensions{};
  });
  router.Pointer(PointerKind::Move, {10, 10});
  EXPECT_EQ(router.CurrentCursor(), Cursor::Default);
  router.Pointer(PointerKind::Move, {10, 99});
  EXPECT_EQ(router.CurrentCursor(), Cursor::Hand);
  ASSERT_EQ(router.Map().cursors.size(), 1u);
  EXPECT_EQ(router.Map().cursors[0].rect, (Rect{{0, 50}, {200, 100}})) << "cut to the frame";
  // A pointer leaving the window resets the cursor.
  router.Pointer(PointerKind::Leave, {});
  EXPECT_EQ(router.CurrentCursor(), Cursor::Default);
}

Theme testTheme() {
  Theme th;
  th.palette = {{255, 255, 255, 255}, {0, 0, 0, 255}, {0, 0, 255, 255}, {255, 255, 255, 255}};
  th.shaper = std::make_shared<Shaper>(BuiltinCollection());
  return th;
}

TEST(Widgets, RadioClickChoosesItsKeyAndCheckBoxToggles) {
  const Theme th = testTheme();
  EnumGroup group{{"local"}, {}};
  Bool check;
  Router router;
  auto draw = [&](Context& gtx) {
    return Flex{.axis = Axis::Vertical}.Layout(gtx, {
        Rigid([&](Context& c) { return RadioButton(th, group, "local", "Local").Layout(c); }),
        Rigid([&](Context& c) { return RadioButton(th, group, "network", "Network").Layout(c); }),
        Rigid([&](Context& c) { return CheckBox(th, check, "Purge").Layout(c); }),
    });
  };
  frame(router, draw);
  // The hits are copied before later frames replace the map; the test relies on them being in draw
  // order: local radio, network radio, check box.
  const auto hits = router.Map().hits;
  ASSERT_EQ(hits.size(), 3u);
  auto centre = [](Rect r) { return Point{(r.min.x + r.max.x) / 2, (r.min.y + r.max.y) / 2}; };
  click(router, centre(hits[1].rect));
  // The click is handled during the next frame's layout, so the frame is drawn before the state is
  // checked.
  frame(router, draw);
  EXPECT_EQ(group.value.Value, "network");
  click(router, centre(hits[2].rect));
  frame(router, draw);
  EXPECT_TRUE(check.Value);
  // A second click on the check box clears it and leaves the radio group as it was.
  click(router, centre(hits[2].rect));
  frame(router, draw);
  EXPECT_FALSE(check.Value);
  EXPECT_EQ(group.value.Value, "network");
}

TEST(Widgets, ProgressFillIsHeldToTheTrack) {
  struct tc {
    float progress;
    int fill;
  };
  // The fill is held to 0 through the track width of 100: 0.5 gives 50, 1.5 gives 100, and -0.2
  // and NaN give 0.
  const tc cases[] = {{0, 0}, {0.5f, 50}, {1, 100}, {1.5f, 100}, {-0.2f, 0}, {std::nanf(""), 0}};
  for (const auto& c : cases) EXPECT_EQ(ProgressFillWidth(c.progress, 100), c.fill) << c.progress;
}

}  // namespace
}  // namespace qz::ui
