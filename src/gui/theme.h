// The wizard's look: the palette, the theme with its fonts, the header icon
// and the building blocks every screen is made of.
//
//   ui::Theme th = newTheme();
//   fillBackground(gtx);
//   header(gtx, th, icon, hasIcon, "Quillora Storage Connector", status, colText2);
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "ui/image.h"
#include "ui/layout.h"
#include "ui/theme.h"
#include "ui/widget.h"

namespace qz::gui {

// An opaque colour from 0xRRGGBB.
constexpr ui::Color rgb(uint32_t v) {
  return {static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v), 255};
}

inline constexpr ui::Color colAppBg = rgb(0xE9F2F7);
inline constexpr ui::Color colSurface = rgb(0xFFFFFF);
inline constexpr ui::Color colSurface2 = rgb(0xF2F7FB);
inline constexpr ui::Color colText1 = rgb(0x173444);
inline constexpr ui::Color colText2 = rgb(0x3C5463);
inline constexpr ui::Color colText3 = rgb(0x5B6F7C);
inline constexpr ui::Color colBorderSubtle = rgb(0xD6E0E6);
inline constexpr ui::Color colPrimary = rgb(0x1F7D9B);
inline constexpr ui::Color colPrimaryLabel = rgb(0xFFFFFF);
inline constexpr ui::Color colSuccess = rgb(0x1A7D43);
inline constexpr ui::Color colDangerText = rgb(0xBC413E);
inline constexpr ui::Color colWarnText = rgb(0x9C5D0B);

// The base text size and the two sizes derived from it (sp).
inline constexpr float baseTextSize = 15;
inline constexpr float bodyTextSize = baseTextSize * 14 / 16;   // 13.125
inline constexpr float titleTextSize = baseTextSize * 20 / 16;  // 18.75

ui::Theme newTheme();

// Public Sans Regular and SemiBold from the embedded files, or the
// toolkit's built-in faces when either does not parse.
ui::FontCollection fontCollection();
ui::FontCollection fontCollectionFrom(std::span<const unsigned char> regular,
                                      std::span<const unsigned char> semiBold);

// The embedded product icon, or nothing when it does not decode.
std::optional<ui::Image> loadIcon();
std::optional<ui::Image> loadIconFrom(std::span<const unsigned char> png);

void fillBackground(ui::Context& gtx);

ui::Dimensions header(ui::Context& gtx, const ui::Theme& th, const ui::ImageWidget& icon, bool hasIcon,
                      std::string_view title, std::string_view status, ui::Color statusColor);

ui::Dimensions card(ui::Context& gtx, const ui::Widget& content);

ui::LabelStyle bodyText(const ui::Theme& th, std::string text, ui::Color color);

ui::ButtonStyle primaryButton(const ui::Theme& th, ui::Clickable& click, std::string label);
ui::ButtonStyle quietButton(const ui::Theme& th, ui::Clickable& click, std::string label);
ui::ButtonStyle dangerButton(const ui::Theme& th, ui::Clickable& click, std::string label);

// Lays out `w` with the pointing-hand cursor over everything from its
// top-left corner to the largest size offered, not just over `w`.
ui::Dimensions clickableArea(ui::Context& gtx, const ui::Widget& w);

}  // namespace qz::gui
