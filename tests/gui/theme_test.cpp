/*
 * Checks the theme's constants and loaders: rgb splitting a 0xRRGGBB value into opaque colour
 * bytes, the text sizes and palette of newTheme, and the two-face font collection with its builtin
 * fallback when either font fails to parse. It also covers icon decoding and that browserCommand
 * passes the URL as its own last argument.
 */
#include "gui/theme.h"

#include <gtest/gtest.h>

#include "assets/assets.h"
#include "gui/browser.h"

namespace qz::gui {
namespace {

TEST(Theme, RgbSplitsTheBytes) {
  EXPECT_EQ(rgb(0x1F7D9B), (ui::Color{0x1F, 0x7D, 0x9B, 255}));
  EXPECT_EQ(rgb(0), (ui::Color{0, 0, 0, 255}));
  EXPECT_EQ(colAppBg, (ui::Color{0xE9, 0xF2, 0xF7, 255}));
  EXPECT_EQ(colWarnText, (ui::Color{0x9C, 0x5D, 0x0B, 255}));
}

TEST(Theme, TextSizesDeriveFromTheBase) {
  // Both derive from the base text size of 15: 15 × 0.875 = 13.125 and 15 × 1.25 = 18.75.
  EXPECT_FLOAT_EQ(bodyTextSize, 13.125f);
  EXPECT_FLOAT_EQ(titleTextSize, 18.75f);
  const ui::Theme th = newTheme();
  EXPECT_FLOAT_EQ(th.textSize, 15);
  EXPECT_EQ(th.palette.bg, colSurface);
  EXPECT_EQ(th.palette.fg, colText1);
  EXPECT_EQ(th.palette.contrastBg, colPrimary);
  EXPECT_EQ(th.palette.contrastFg, colPrimaryLabel);
}

TEST(Theme, FontCollectionHoldsBothWeights) {
  const ui::FontCollection fc = fontCollection();
  ASSERT_EQ(fc.size(), 2u);
  EXPECT_EQ(fc[0].family, "Public Sans");
  EXPECT_EQ(fc[0].weight, ui::Weight::Normal);
  EXPECT_EQ(fc[1].weight, ui::Weight::SemiBold);
}

TEST(Theme, BrokenFontFallsBackToBuiltinFaces) {
  // Sixty-four bytes of 7 do not parse as a font, and either broken face replaces the whole
  // collection with builtin faces.
  const std::vector<unsigned char> junk(64, 7);
  for (const auto& fc : {fontCollectionFrom(junk, assets::PublicSansSemiBold),
                         fontCollectionFrom(assets::PublicSansRegular, junk)}) {
    ASSERT_EQ(fc.size(), 2u);
    EXPECT_EQ(fc[0].family, "builtin");
    // The title still asks for, and gets, the heavier face.
    EXPECT_EQ(fc[1].weight, ui::Weight::SemiBold);
  }
}

TEST(Theme, IconDecodesOrIsAbsent) {
  const auto icon = loadIcon();
  ASSERT_TRUE(icon.has_value());
  EXPECT_EQ(icon->width, 256);
  const std::vector<unsigned char> junk(64, 7);
  EXPECT_FALSE(loadIconFrom(junk).has_value());
}

TEST(Browser, UrlIsItsOwnArgument) {
  // Quotes, spaces and & must reach the handler unsplit; one branch expects rundll32 with the
  // protocol handler entry, the other xdg-open.
  const std::string url = "https://127.0.0.1:8883/setup?a=1&b=\"two words\"";
  const auto cmd = browserCommand(url);
  ASSERT_GE(cmd.size(), 2u);
  EXPECT_EQ(cmd.back(), url);
  if (cmd.front() == "rundll32") {
    ASSERT_EQ(cmd.size(), 3u);
    EXPECT_EQ(cmd[1], "url.dll,FileProtocolHandler");
  } else {
    EXPECT_EQ(cmd.front(), "xdg-open");
  }
}

}  // namespace
}  // namespace qz::gui
