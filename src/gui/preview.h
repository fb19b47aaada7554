// One wizard frame from plain values, without a window: used by the
// preview tool, the screenshot tests and the benchmark to draw exactly
// what a window shows.
//
//   Scene s;
//   s.screen = Screen::Running;
//   s.step = 3, s.total = 8, s.message = "Downloading";
//   ui::Frame f = renderScene(s, 2.0f);
#pragma once

#include <optional>
#include <string>

#include "base/error.h"
#include "gui/theme.h"
#include "installer/installer.h"
#include "ui/clickable.h"
#include "ui/layout.h"
#include "ui/raster.h"
#include "ui/render.h"
#include "ui/widget.h"

namespace qz::gui {

enum class Screen { Welcome, Running, InstallDone, Failed, UninstallConfirm, UninstallDone };

struct Scene {
  Screen screen = Screen::Welcome;
  bool uninstall = false;  // which window: sets the size, verb and failure title
  int64_t step = 0;
  int64_t total = 0;
  std::string message;
  std::optional<installer::Result> result;
  Error err;
  std::string logPath;
  bool purged = false;

  // Interface state the screens show and update.
  ui::EnumGroup accessSel{{"local"}, {}};
  ui::Bool purgeCheck;
  ui::Clickable installBtn, cancelBtn, openBtn, closeBtn, uninstallBtn;
};

// The window's size in dp for a scene: 560 x 440 (install) or 560 x 400.
ui::Point sceneSizeDp(const Scene& s);

// Everything one frame needs besides the scene: the theme and the icon.
struct Look {
  ui::Theme th = newTheme();
  std::optional<ui::Image> icon = loadIcon();
  ui::ImageWidget iconWidget() const {
    return {icon ? &*icon : nullptr, icon ? 32.0f / static_cast<float>(icon->width) : 1.0f};
  }
};

// Draws the background and the scene's screen inside the 24 dp margin.
ui::Dimensions drawScene(ui::Context& gtx, const Look& look, Scene& s);

// Renders one frame of the scene at `scale` px per dp (and per sp).
ui::Frame renderScene(Scene& s, float scale, const Look& look, ui::Renderer& r, ui::HitMap* hits = nullptr);

}  // namespace qz::gui
