// The standard widgets. Each is a small style value, made fresh every
// frame, whose Layout draws it in the offered space and returns its size.
// State that must outlive a frame (clicks, the chosen radio key, the check
// box) lives in Clickable, Enum and Bool values the caller owns.
//
//   Button(th, installBtn, "Install").Layout(gtx);
//   RadioButton(th, accessSel, "local", "This machine only").Layout(gtx);
#pragma once

#include <map>
#include <string>

#include "ui/clickable.h"
#include "ui/image.h"
#include "ui/layout.h"
#include "ui/theme.h"

namespace qz::ui {

struct LabelStyle {
  std::string text;
  Color color;
  float textSize = 16;  // sp
  Weight weight = Weight::Normal;
  Align alignment = Align::Start;
  std::shared_ptr<Shaper> shaper;
  Dimensions Layout(Context& gtx) const;
};

LabelStyle Label(const Theme& th, float sizeSp, std::string text);

// Shows an image at `scale` dp per image pixel, filtered to the pixel grid.
struct ImageWidget {
  const Image* image = nullptr;
  float scale = 1;
  Dimensions Layout(Context& gtx) const;
};

struct ButtonStyle {
  std::string text;
  Color color;        // label
  Color background;
  float cornerRadius = 4;  // dp
  Inset inset{10, 12, 10, 12};
  float textSize = 16;     // sp
  std::shared_ptr<Shaper> shaper;
  Clickable* button = nullptr;
  Dimensions Layout(Context& gtx) const;
};

ButtonStyle Button(const Theme& th, Clickable& button, std::string text);

// Draws a standard icon in a square of `sizePx`.
void DrawIcon(Context& gtx, Icon icon, int sizePx, Color c, Color cutout);

struct CheckableStyle {
  std::string label;
  Color color;      // label
  Color iconColor;
  float size = 26;  // icon, dp
  float textSize = 16;
  std::shared_ptr<Shaper> shaper;
  Icon checkedIcon = Icon::CheckBoxChecked;
  Icon uncheckedIcon = Icon::CheckBoxUnchecked;
  Color cutout;  // colour of the tick drawn into a filled icon
  Dimensions layout(Context& gtx, Clickable& click, bool checked) const;
};

// A single-choice group: the chosen key and one click tracker per key.
struct EnumGroup {
  Enum value;
  std::map<std::string, Clickable> clicks;
};

struct RadioButtonStyle {
  CheckableStyle style;
  EnumGroup* group = nullptr;
  std::string key;
  // A click makes the key the group's value.
  Dimensions Layout(Context& gtx) const;
};

RadioButtonStyle RadioButton(const Theme& th, EnumGroup& group, std::string key, std::string label);

struct CheckBoxStyle {
  CheckableStyle style;
  Bool* checkBox = nullptr;
  // A click toggles the value.
  Dimensions Layout(Context& gtx) const;
};

CheckBoxStyle CheckBox(const Theme& th, Bool& checkBox, std::string label);

struct ProgressBarStyle {
  float progress = 0;  // held to 0..1
  Color color;         // fill
  Color trackColor;
  float height = 4;    // dp
  float radius = 2;    // dp
  Dimensions Layout(Context& gtx) const;
};

ProgressBarStyle ProgressBar(const Theme& th, float progress);

// The fill width in pixels for a track `width` wide.
int ProgressFillWidth(float progress, int width);

}  // namespace qz::ui
