// The toolkit's theme: the palette every style starts from, the text
// shaper, the base text size and the standard check-box and radio icons.
#pragma once

#include <memory>

#include "ui/geom.h"
#include "ui/text.h"

namespace qz::ui {

struct Palette {
  Color bg;          // background of surfaces
  Color fg;          // text on them
  Color contrastBg;  // accent background (buttons, indicators)
  Color contrastFg;  // text on the accent
};

// The standard icons; drawn as vector shapes at any size.
enum class Icon { CheckBoxChecked, CheckBoxUnchecked, RadioChecked, RadioUnchecked };

struct Icons {
  Icon checkBoxChecked = Icon::CheckBoxChecked;
  Icon checkBoxUnchecked = Icon::CheckBoxUnchecked;
  Icon radioChecked = Icon::RadioChecked;
  Icon radioUnchecked = Icon::RadioUnchecked;
};

struct Theme {
  Palette palette;
  std::shared_ptr<Shaper> shaper;
  float textSize = 16;  // sp
  Icons icons;
};

}  // namespace qz::ui
