// Structural tests of the screens: sizes and positions that do not depend
// on how the pixels come out.
#include "gui/layout.h"

#include <gtest/gtest.h>

#include "gui/preview.h"
#include "gui/theme.h"
#include "ui/render.h"

namespace qz::gui {
namespace {

// The parameter is the scale, so every test runs at 1x and 2x; ops collects the drawing operations
// the tests search.
class Screens : public ::testing::TestWithParam<float> {
 protected:
  // Clears ops first so findText sees only this layout; the size is in dp and is scaled to pixels,
  // so 500 at 2x becomes a 1000-pixel maximum.
  ui::Context context(ui::Point size) {
    ops.Reset();
    const float s = GetParam();
    // Sizes are given at 1x, like the window's.
    return {{{0, 0}, {int(size.x * s), int(size.y * s)}}, {s, s}, &ops};
  }
  // The first text operation that laid out `text`.
  const ui::Op* findText(std::string_view text) const {
    // Returns the first match only, or null when no text op carries that string.
    for (const ui::Op& op : ops.List())
      if (op.type == ui::OpType::Text && ops.Texts()[op.text].text == text) return &op;
    return nullptr;
  }
  // Lays out one character at sp times the scale, giving the pixel height a single line of that
  // size and weight takes.
  int lineHeight(float sp, ui::Weight w = ui::Weight::Normal) const {
    return look.th.shaper->Layout("x", w, sp * GetParam(), 0, ui::Align::Start).lineHeight;
  }

  Look look;
  ui::Ops ops;
};

TEST_P(Screens, HeaderWithoutStatusIsItsTitleRow) {
  for (bool hasIcon : {true, false}) {
    ui::Context gtx = context({500, 500});
    const ui::Dimensions d = header(gtx, look.th, look.iconWidget(), hasIcon, headerTitle, "", colText2);
    const int title = lineHeight(titleTextSize, ui::Weight::SemiBold);
    // The icon is 32 dp tall, so with it the row is the taller of the icon and the title line.
    EXPECT_EQ(d.size.y, hasIcon ? std::max(title, gtx.Dp(32)) : title) << hasIcon;
    // With a status: the row, a 10 dp gap, the status line.
    gtx = context({500, 500});
    const ui::Dimensions withStatus = header(gtx, look.th, look.iconWidget(), hasIcon, headerTitle, "Ready", colText2);
    EXPECT_EQ(withStatus.size.y, d.size.y + gtx.Dp(10) + lineHeight(bodyTextSize));
  }
}

// The card adds 32 dp of height around its content at either scale.
TEST_P(Screens, CardAroundOneLineIsTheLinePlus32Dp) {
  ui::Context gtx = context({500, 500});
  const ui::LabelStyle l = bodyText(look.th, "One line", colText2);
  const ui::Dimensions d = card(gtx, [&](ui::Context& c) { return l.Layout(c); });
  EXPECT_EQ(d.size.y, lineHeight(bodyTextSize) + gtx.Dp(32));
}

TEST_P(Screens, WithoutIconTheTitleStartsAtTheMargin) {
  Scene s;
  Look noIcon;
  noIcon.icon.reset();
  ui::Renderer r;
  const float scale = GetParam();
  // Exact constraints fill 560 by 440 dp, so the whole scene lays out as it would in the window.
  ui::Context gtx{ui::Constraints::Exact({int(560 * scale), int(440 * scale)}), {scale, scale}, &ops};
  drawScene(gtx, noIcon, s);
  const ui::Op* title = findText(headerTitle);
  ASSERT_NE(title, nullptr);
  // 24 dp is the left page margin.
  EXPECT_EQ(title->r.x0, gtx.Dp(24));
  // With the icon it moves right by the icon and the 12 dp gap.
  ops.Reset();
  drawScene(gtx, look, s);
  title = findText(headerTitle);
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->r.x0, gtx.Dp(24) + gtx.Dp(32) + gtx.Dp(12));
}

TEST_P(Screens, HandCursorOfTheButtonRowReachesTheBottomEdge) {
  // Every screen with a button row; uninstall is set for the two uninstall screens so they draw
  // their own buttons.
  for (Screen screen : {Screen::Welcome, Screen::InstallDone, Screen::Failed, Screen::UninstallConfirm,
                        Screen::UninstallDone}) {
    Scene s;
    s.screen = screen;
    s.uninstall = screen == Screen::UninstallConfirm || screen == Screen::UninstallDone;
    ui::Renderer r;
    ui::HitMap hits;
    const ui::Frame f = renderScene(s, GetParam(), look, r, &hits);
    ASSERT_FALSE(hits.cursors.empty());
    ASSERT_FALSE(hits.hits.empty());
    // Rounded like Dp, so 24 at 2x is 48 pixels.
    const int margin = static_cast<int>(std::lround(24 * GetParam()));
    for (const auto& c : hits.cursors) {
      EXPECT_EQ(c.cursor, ui::Cursor::Hand);
      // Cursor bands run past the bottom margin to the frame edge, while the hit rects checked
      // below stop at the margin.
      EXPECT_EQ(c.rect.max.y, f.height) << int(screen);
    }
    // The first button's band starts at the margin and spans the row.
    EXPECT_EQ(hits.cursors.front().rect.min.x, margin);
    EXPECT_GE(hits.cursors.front().rect.max.x, f.width - margin);
    // The buttons themselves sit on the bottom margin.
    const ui::Rect last = hits.hits.back().rect;
    EXPECT_EQ(last.max.y, f.height - margin) << int(screen);
  }
}

// The default scene is the welcome screen; its two buttons are found by comparing hit targets with
// the scene's widgets.
TEST_P(Screens, ButtonsStandAtTheEdgesOfTheRow) {
  Scene s;
  ui::Renderer r;
  ui::HitMap hits;
  const ui::Frame f = renderScene(s, GetParam(), look, r, &hits);
  const int margin = static_cast<int>(std::lround(24 * GetParam()));
  const ui::HitArea* cancel = nullptr;
  const ui::HitArea* install = nullptr;
  for (const auto& h : hits.hits) {
    if (h.target == &s.cancelBtn) cancel = &h;
    if (h.target == &s.installBtn) install = &h;
  }
  ASSERT_TRUE(cancel && install);
  EXPECT_EQ(cancel->rect.min.x, margin);
  EXPECT_EQ(install->rect.max.x, f.width - margin);
  // A button is its label plus 10 dp above and below.
  EXPECT_EQ(install->rect.Dy(), lineHeight(bodyTextSize) + 2 * static_cast<int>(std::lround(10 * GetParam())));
}

// An empty result with purged set has an empty body, and a card would show up as a rounded
// rectangle in colBorderSubtle.
TEST_P(Screens, EmptyUninstallBodyHasNoCard) {
  Scene s;
  s.screen = Screen::UninstallDone;
  s.uninstall = true;
  s.result = installer::Result{};
  s.purged = true;
  ui::Context gtx = context({560, 400});
  // Setting min to max forces the exact size.
  gtx.constraints.min = gtx.constraints.max;
  drawScene(gtx, look, s);
  for (const ui::Op& op : ops.List())
    EXPECT_FALSE(op.type == ui::OpType::RoundRect && op.color == colBorderSubtle) << "a card was drawn";
}

INSTANTIATE_TEST_SUITE_P(Scales, Screens, ::testing::Values(1.0f, 2.0f));

// The fraction is step over total with no clamping, giving 1.125 at 9/8 and -0.125 at -1/8, and 0
// whenever total is 0 or negative; ProgressFillWidth clamps into 0..200, so 3/8 of 200 is 75.
TEST(Progress, FractionOfStepsHeldWhenDrawn) {
  struct tc {
    int64_t step, total;
    float fraction;
    int fill;  // of a 200 px track
  };
  const tc cases[] = {
      {0, 0, 0, 0}, {5, 0, 0, 0}, {0, 8, 0, 0}, {3, 8, 0.375f, 75}, {8, 8, 1, 200},
      {9, 8, 1.125f, 200}, {-1, 8, -0.125f, 0}, {1, -4, 0, 0},
  };
  for (const auto& c : cases) {
    EXPECT_FLOAT_EQ(progressFraction(c.step, c.total), c.fraction) << c.step << "/" << c.total;
    EXPECT_EQ(ui::ProgressFillWidth(progressFraction(c.step, c.total), 200), c.fill) << c.step << "/" << c.total;
  }
}

// A null error reads "unknown error"; a non-empty log path adds a blank line and the path.
TEST(Texts, FailedMessage) {
  EXPECT_EQ(failedMessage(Error(), ""), "unknown error");
  EXPECT_EQ(failedMessage(NewError("boom"), ""), "boom");
  EXPECT_EQ(failedMessage(Error(), "C:\\logs"), "unknown error\n\nThe log is in C:\\logs");
  EXPECT_EQ(failedMessage(NewError("fetch: refused"), "C:\\logs"), "fetch: refused\n\nThe log is in C:\\logs");
}

// A null result gives an empty body whatever purged says; the kept-data sentence appears only when
// not purged, and a warning gets a "Note: " prefix after a blank line.
TEST(Texts, UninstallDoneBody) {
  installer::Result plain;
  plain.DataDir = "C:\\ProgramData\\Quillora";
  installer::Result warned = plain;
  warned.Warning = "reboot needed";
  const std::string kept =
      "Your data was kept at C:\\ProgramData\\Quillora; delete that directory yourself if you no longer need it.";
  struct tc {
    const installer::Result* result;
    bool purged;
    std::string body;
  };
  const tc cases[] = {
      {nullptr, false, ""},
      {nullptr, true, ""},
      {&plain, false, kept},
      {&plain, true, ""},
      {&warned, true, "Note: reboot needed"},
      {&warned, false, kept + "\n\nNote: reboot needed"},
  };
  for (const auto& c : cases) EXPECT_EQ(uninstallDoneBody(c.result, c.purged), c.body);
}

}  // namespace
}  // namespace qz::gui
