/*
 * Widget styles are made by small functions that copy colours, sizes and the shaper from a Theme;
 * each Layout converts dp and sp to pixels through the context, appends ops (shapes, text, click
 * areas) in drawing order and returns its size and baseline. Buttons draw the background, hover
 * overlay and click area beneath an inset, centred label. Check boxes and radio buttons first
 * drain pending clicks into the caller's state so the same frame shows the result, then share
 * CheckableStyle::layout for the icon-and-label row.
 */
#include "ui/widget.h"

#include <array>
#include <cmath>

namespace qz::ui {

namespace {

// Hover and press darken what lies below, like ink on the surface.
Color overlay(bool hovered, bool pressed) {
  // Black at alpha 48 when pressed, 24 when only hovered, blended over the background.
  return Color{0, 0, 0, static_cast<uint8_t>(pressed ? 48 : hovered ? 24 : 0)};
}

}  // namespace

Dimensions LabelStyle::Layout(Context& gtx) const {
  const Constraints cs = gtx.constraints;
  // Only middle alignment passes the minimum width, so its lines centre across the offered space.
  TextLayout t = shaper->Layout(text, weight, gtx.Sp(textSize), cs.max.x, alignment,
                                alignment == Align::Middle ? cs.min.x : 0);
  const Point size = cs.Constrain({t.width, t.height});
  // The baseline is counted up from the bottom: a height of 40 with a first-line baseline of 14
  // gives 26.
  const int baseline = size.y - t.baseline;
  gtx.ops->AddText(std::move(t), color);
  return {size, baseline};
}

LabelStyle Label(const Theme& th, float sizeSp, std::string text) {
  return {std::move(text), th.palette.fg, sizeSp, Weight::Normal, Align::Start, th.shaper};
}

Dimensions ImageWidget::Layout(Context& gtx) const {
  // With no image, nothing is drawn and the minimum size is taken.
  if (!image) return {gtx.constraints.min};
  // Example: a 32 px wide image at scale 1 and 1.5 px per dp becomes 48 px.
  const float w = image->width * scale * gtx.metric.pxPerDp, h = image->height * scale * gtx.metric.pxPerDp;
  const Point size = gtx.constraints.Constrain({static_cast<int>(std::lround(w)), static_cast<int>(std::lround(h))});
  Op op;
  op.type = OpType::Image;
  op.image = image;
  op.r = {0, 0, static_cast<float>(size.x), static_cast<float>(size.y)};
  gtx.ops->Add(op);
  return {size};
}

Dimensions ButtonStyle::Layout(Context& gtx) const {
  const float radius = static_cast<float>(gtx.Dp(cornerRadius));
  const Color bg = background;
  Clickable* const b = button;
  return Stack(gtx, {
      [&](Context& c) -> Dimensions {
        // The background layer fills its minimum constraint and registers the click area with the
        // same size.
        const Point sz = c.constraints.min;
        const RectF r{0, 0, float(sz.x), float(sz.y)};
        FillRoundRect(c, r, radius, bg);
        // A second rounded rect darkens the background, more when pressed than when hovered.
        if (b && (b->Hovered() || b->Pressed())) FillRoundRect(c, r, radius, overlay(b->Hovered(), b->Pressed()));
        if (b) b->Add(*c.ops, sz);
        return {sz};
      },
      [&](Context& c) -> Dimensions {
        // The label sits inside the inset, centred, and is middle-aligned across the space it is
        // offered.
        return inset.Layout(c, [&](Context& ic) {
          return Center(ic, [&](Context& lc) {
            LabelStyle l{text, color, textSize, Weight::Normal, Align::Middle, shaper};
            return l.Layout(lc);
          });
        });
      },
  });
}

ButtonStyle Button(const Theme& th, Clickable& button, std::string text) {
  ButtonStyle s;
  s.text = std::move(text);
  s.color = th.palette.contrastFg;
  s.background = th.palette.contrastBg;
  // Labels are 14/16 of the theme size: 16 sp becomes 14 sp.
  s.textSize = th.textSize * 14.0f / 16.0f;
  s.shaper = th.shaper;
  s.button = &button;
  return s;
}

void DrawIcon(Context& gtx, Icon icon, int sizePx, Color c, Color cutout) {
  // Drawn on a 24-unit grid, as icon sets are, with the glyph in the middle.
  const float u = sizePx / 24.0f;
  auto add = [&](Op op) { gtx.ops->Add(op); };
  switch (icon) {
    case Icon::RadioChecked:
    case Icon::RadioUnchecked: {
      Op ring;
      ring.type = OpType::RoundRect;
      ring.r = {2 * u, 2 * u, 22 * u, 22 * u};
      // A radius of half the 20u square makes a circle; the 2u stroke draws only the ring.
      ring.radius = 10 * u;
      ring.stroke = 2 * u;
      ring.color = c;
      add(ring);
      if (icon == Icon::RadioChecked) {
        Op dot;
        dot.type = OpType::RoundRect;
        // A 10u square with radius 5u is a filled dot.
        dot.r = {7 * u, 7 * u, 17 * u, 17 * u};
        dot.radius = 5 * u;
        dot.color = c;
        add(dot);
      }
      break;
    }
    case Icon::CheckBoxUnchecked: {
      Op box;
      box.type = OpType::RoundRect;
      box.r = {3 * u, 3 * u, 21 * u, 21 * u};
      box.radius = 2 * u;
      box.stroke = 2 * u;
      box.color = c;
      add(box);
      break;
    }
    case Icon::CheckBoxChecked: {
      Op box;
      box.type = OpType::RoundRect;
      box.r = {3 * u, 3 * u, 21 * u, 21 * u};
      box.radius = 2 * u;
      box.color = c;
      add(box);
      // Two capsules share the point (10.2, 15.8) so the tick's strokes join; they are drawn in
      // the cutout colour over the filled box.
      for (auto [x0, y0, x1, y1] : {std::array<float, 4>{6.8f, 12.4f, 10.2f, 15.8f}, std::array<float, 4>{10.2f, 15.8f, 17.4f, 8.6f}}) {
        Op tick;
        tick.type = OpType::Capsule;
        tick.r = {x0 * u, y0 * u, x1 * u, y1 * u};
        tick.stroke = 2.2f * u;
        tick.color = cutout;
        add(tick);
      }
      break;
    }
  }
}

Dimensions CheckableStyle::layout(Context& gtx, Clickable& click, bool checked) const {
  Flex row{.axis = Axis::Horizontal, .alignment = Alignment::Middle};
  Context c = gtx;
  // The row is laid out with no minimum so it keeps its natural size; the outer minimum is applied
  // on return.
  c.constraints.min = {0, 0};
  const Dimensions d = row.Layout(c, {
      Rigid([&](Context& ic) {
        return Inset::Uniform(2).Layout(ic, [&](Context& cc) -> Dimensions {
          const int px = cc.Dp(size);
          // The halo is added before the icon, so the icon is drawn over it.
          if (click.Hovered()) {
            Op halo;
            halo.type = OpType::RoundRect;
            halo.r = {0, 0, float(px), float(px)};
            halo.radius = px / 2.0f;
            halo.color = MulAlpha(iconColor, 28);
            cc.ops->Add(halo);
          }
          DrawIcon(cc, checked ? checkedIcon : uncheckedIcon, px, iconColor, cutout);
          return {cc.constraints.Constrain({px, px})};
        });
      }),
      Rigid([&](Context& ic) {
        return Inset::Uniform(2).Layout(ic, [&](Context& lc) {
          LabelStyle l{label, color, textSize, Weight::Normal, Align::Start, shaper};
          return l.Layout(lc);
        });
      }),
  });
  // The whole widget, icon and label, takes the click.
  click.Add(*gtx.ops, d.size);
  return {gtx.constraints.Constrain(d.size), d.baseline};
}

Dimensions RadioButtonStyle::Layout(Context& gtx) const {
  // operator[] creates the key's tracker the first time this key is laid out.
  Clickable& click = group->clicks[key];
  while (click.Clicked()) group->value.Value = key;
  return style.layout(gtx, click, group->value.Value == key);
}

namespace {

CheckableStyle checkable(const Theme& th, std::string label) {
  CheckableStyle s;
  s.label = std::move(label);
  s.color = th.palette.fg;
  s.iconColor = th.palette.contrastBg;
  s.textSize = th.textSize * 14.0f / 16.0f;
  s.shaper = th.shaper;
  s.cutout = th.palette.bg;
  return s;
}

}  // namespace

RadioButtonStyle RadioButton(const Theme& th, EnumGroup& group, std::string key, std::string label) {
  RadioButtonStyle r{checkable(th, std::move(label)), &group, std::move(key)};
  r.style.checkedIcon = th.icons.radioChecked;
  r.style.uncheckedIcon = th.icons.radioUnchecked;
  return r;
}

Dimensions CheckBoxStyle::Layout(Context& gtx) const {
  while (checkBox->click.Clicked()) checkBox->Value = !checkBox->Value;
  return style.layout(gtx, checkBox->click, checkBox->Value);
}

CheckBoxStyle CheckBox(const Theme& th, Bool& checkBox, std::string label) {
  CheckBoxStyle c{checkable(th, std::move(label)), &checkBox};
  c.style.checkedIcon = th.icons.checkBoxChecked;
  c.style.uncheckedIcon = th.icons.checkBoxUnchecked;
  return c;
}

int ProgressFillWidth(float progress, int width) {
  // Comparisons with NaN are false, so this catches NaN as well as zero and negatives.
  if (!(progress > 0)) return 0;  // also NaN
  if (progress > 1) progress = 1;
  // Example: progress 0.5 on width 301 gives 150.5, which lround takes to 151.
  return static_cast<int>(std::lround(progress * static_cast<float>(width)));
}

Dimensions ProgressBarStyle::Layout(Context& gtx) const {
  const int w = gtx.constraints.max.x;
  const int h = gtx.Dp(height);
  const float r = static_cast<float>(gtx.Dp(radius));
  FillRoundRect(gtx, {0, 0, float(w), float(h)}, r, trackColor);
  const int fill = ProgressFillWidth(progress, w);
  // The fill is drawn over the track with the same radius; a zero fill adds no op.
  if (fill > 0) FillRoundRect(gtx, {0, 0, float(fill), float(h)}, r, color);
  return {gtx.constraints.Constrain({w, h})};
}

ProgressBarStyle ProgressBar(const Theme& th, float progress) {
  // In order: progress, fill colour, track colour, height 4 dp, radius 2 dp.
  return {progress, th.palette.contrastBg, MulAlpha(th.palette.fg, 0x20), 4, 2};
}

}  // namespace qz::ui
