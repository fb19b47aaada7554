/*
 * Builds the wizard's look and the blocks its screens are made of. newTheme gives a theme whose
 * shaper uses the two embedded font faces, or the toolkit's built-in faces, and loadIcon gives the
 * optional header icon. fillBackground, header, card and bodyText draw the common pieces, and the
 * three button styles share one private helper that differs only in colours. clickableArea pushes
 * a clip over the whole offered area, sets the hand cursor on it, and pops the clip through a
 * scope guard once the widget has been laid out.
 */
#include "gui/theme.h"

#include <cmath>

#include "assets/assets.h"

namespace qz::gui {

ui::FontCollection fontCollectionFrom(std::span<const unsigned char> regular,
                                      std::span<const unsigned char> semiBold) {
  auto r = ui::ParseTrueType(regular);
  auto s = ui::ParseTrueType(semiBold);
  // Both faces must parse. If either one fails, the whole collection falls back to the built-in
  // faces, so one built-in weight never sits beside one embedded weight.
  if (!r || !s) return ui::BuiltinCollection();
  return {{"Public Sans", ui::Weight::Normal, *r}, {"Public Sans", ui::Weight::SemiBold, *s}};
}

ui::FontCollection fontCollection() {
  return fontCollectionFrom(assets::PublicSansRegular, assets::PublicSansSemiBold);
}

ui::Theme newTheme() {
  ui::Theme th;
  th.palette = {colSurface, colText1, colPrimary, colPrimaryLabel};
  th.shaper = std::make_shared<ui::Shaper>(fontCollection());
  th.textSize = baseTextSize;
  return th;
}

std::optional<ui::Image> loadIconFrom(std::span<const unsigned char> png) {
  auto img = ui::DecodePNG(png);
  // A decode failure or a zero width gives no icon. The width check also keeps the 32 / width
  // scale in iconWidget from dividing by zero.
  if (!img || img->width <= 0) return std::nullopt;
  return std::move(img).value();
}

std::optional<ui::Image> loadIcon() { return loadIconFrom(assets::Icon); }

void fillBackground(ui::Context& gtx) {
  ui::FillRect(gtx, {{0, 0}, gtx.constraints.max}, colAppBg);
}

ui::Dimensions header(ui::Context& gtx, const ui::Theme& th, const ui::ImageWidget& icon, bool hasIcon,
                      std::string_view title, std::string_view status, ui::Color statusColor) {
  std::vector<ui::FlexChild> rows;
  rows.push_back(ui::Rigid([&](ui::Context& c) {
    std::vector<ui::FlexChild> row;
    if (hasIcon) {
      row.push_back(ui::Rigid([&](ui::Context& ic) {
        // The icon always takes a 32 x 32 dp box, whatever the image's pixel size, and the header
        // row reserves exactly that space.
        return ui::Exactly(ic, {ic.Dp(32), ic.Dp(32)}, [&](ui::Context& e) { return icon.Layout(e); });
      }));
      row.push_back(ui::Rigid(ui::Spacer(12, 0)));
    }
    row.push_back(ui::Rigid([&](ui::Context& tc) {
      ui::LabelStyle l = ui::Label(th, titleTextSize, std::string(title));
      l.color = colText1;
      l.weight = ui::Weight::SemiBold;
      return l.Layout(tc);
    }));
    return ui::Flex{.axis = ui::Axis::Horizontal, .alignment = ui::Alignment::Middle}.Layout(c, row);
  }));
  if (!status.empty()) {
    rows.push_back(ui::Rigid(ui::Spacer(0, 10)));
    rows.push_back(ui::Rigid([&](ui::Context& c) {
      // Centred across the whole header, whatever the line's own width.
      c.constraints.min.x = c.constraints.max.x;
      ui::LabelStyle l = ui::Label(th, bodyTextSize, std::string(status));
      l.color = statusColor;
      l.alignment = ui::Align::Middle;
      return l.Layout(c);
    }));
  }
  return ui::Flex{.axis = ui::Axis::Vertical, .alignment = ui::Alignment::Middle}.Layout(gtx, rows);
}

ui::Dimensions card(ui::Context& gtx, const ui::Widget& content) {
  return ui::Stack(gtx, {
      [](ui::Context& c) -> ui::Dimensions {
        // The background is drawn at the minimum size the stack passes in, so its rectangle
        // follows the size the stack settles on rather than the size the background asks for.
        const ui::Point sz = c.constraints.min;
        const float radius = static_cast<float>(c.Dp(12));
        const float border = static_cast<float>(c.Dp(1));
        ui::FillRoundRect(c, {0, 0, float(sz.x), float(sz.y)}, radius, colBorderSubtle);
        // The inner fill is inset by 1 dp on every side and uses a radius one less than the outer
        // one. That leaves a thin colBorderSubtle ring as the card's border. At scale 2 this is a
        // 2 px inset, with radii of 24 and 23 px.
        ui::FillRoundRect(c, {border, border, sz.x - border, sz.y - border}, radius - 1, colSurface);
        return {sz};
      },
      [&](ui::Context& c) { return ui::Inset::Uniform(16).Layout(c, content); },
  });
}

ui::LabelStyle bodyText(const ui::Theme& th, std::string text, ui::Color color) {
  ui::LabelStyle l = ui::Label(th, bodyTextSize, std::move(text));
  l.color = color;
  return l;
}

namespace {

ui::ButtonStyle styled(const ui::Theme& th, ui::Clickable& click, std::string label, ui::Color bg, ui::Color fg) {
  ui::ButtonStyle b = ui::Button(th, click, std::move(label));
  b.background = bg;
  b.color = fg;
  b.textSize = bodyTextSize;
  b.cornerRadius = 9;
  b.inset = ui::Inset{10, 20, 10, 20};
  return b;
}

// Lifts a clip on every way out of the scope that pushed it.
struct clipScope {
  ui::Context& gtx;
  // Balances the PushClip made by clickableArea, whether the widget returns normally or throws.
  ~clipScope() { ui::PopClip(gtx); }
};

}  // namespace

ui::ButtonStyle primaryButton(const ui::Theme& th, ui::Clickable& click, std::string label) {
  return styled(th, click, std::move(label), colPrimary, colPrimaryLabel);
}

ui::ButtonStyle quietButton(const ui::Theme& th, ui::Clickable& click, std::string label) {
  return styled(th, click, std::move(label), colSurface2, colText2);
}

// The danger style uses the danger colour as the fill and the surface colour as the label, the
// reverse of the other two styles.
ui::ButtonStyle dangerButton(const ui::Theme& th, ui::Clickable& click, std::string label) {
  return styled(th, click, std::move(label), colDangerText, colSurface);
}

ui::Dimensions clickableArea(ui::Context& gtx, const ui::Widget& w) {
  // The area runs from the origin to constraints.max, not to the widget's returned size. A short
  // button therefore still shows the hand cursor across the whole offered width.
  const ui::Rect area{{0, 0}, gtx.constraints.max};
  ui::PushClip(gtx, area);
  clipScope pop{gtx};
  ui::SetCursor(gtx, area, ui::Cursor::Hand);
  return w(gtx);
}

}  // namespace qz::gui
