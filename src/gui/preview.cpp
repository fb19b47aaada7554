/*
 * Draws one wizard screen from a Scene by picking the layout function for its screen inside a 24
 * dp margin. renderScene sizes the scene in pixels for a scale, records drawing operations,
 * renders them into a frame and can hand back the renderer's hit map.
 */
#include "gui/preview.h"

#include <cmath>

#include "gui/layout.h"

namespace qz::gui {

// Uninstall scenes are 400 dp tall and install scenes 440 dp; both are 560 dp wide.
ui::Point sceneSizeDp(const Scene& s) { return {560, s.uninstall ? 400 : 440}; }

ui::Dimensions drawScene(ui::Context& gtx, const Look& look, Scene& s) {
  fillBackground(gtx);
  const ui::ImageWidget icon = look.iconWidget();
  const bool hasIcon = look.icon.has_value();
  const ui::Theme& th = look.th;
  // result is null when the scene has none, which the done screens treat as no URLs, no kept-data
  // text and no warning.
  const installer::Result* result = s.result ? &*s.result : nullptr;
  return ui::Inset::Uniform(24).Layout(gtx, [&](ui::Context& c) -> ui::Dimensions {
    switch (s.screen) {
      case Screen::Welcome:
        return layoutWelcome(c, th, icon, hasIcon, s.accessSel, s.installBtn, s.cancelBtn);
      case Screen::Running:
        return layoutRunning(c, th, icon, hasIcon, s.uninstall ? "Removing" : "Installing", s.step, s.total,
                             s.message);
      case Screen::InstallDone:
        return layoutInstallDone(c, th, icon, hasIcon, result, s.openBtn, s.closeBtn);
      case Screen::Failed:
        return layoutFailed(c, th, icon, hasIcon, s.uninstall ? "Uninstall failed" : "Installation failed", s.err,
                            s.logPath, s.closeBtn);
      case Screen::UninstallConfirm:
        return layoutUninstallConfirm(c, th, icon, hasIcon, s.purgeCheck, s.uninstallBtn, s.cancelBtn);
      case Screen::UninstallDone:
        return layoutUninstallDone(c, th, icon, hasIcon, result, s.purged, s.closeBtn);
    }
    // Reached only for a Screen value outside the listed cases; it draws nothing.
    return {};
  });
}

ui::Frame renderScene(Scene& s, float scale, const Look& look, ui::Renderer& r, ui::HitMap* hits) {
  const ui::Point dp = sceneSizeDp(s);
  // Example: at scale 1.5 an install scene is 840 by 660 pixels; lround rounds halves away from
  // zero.
  const ui::Point px{static_cast<int>(std::lround(dp.x * scale)), static_cast<int>(std::lround(dp.y * scale))};
  ui::Ops ops;
  // Exact constraints make the root layout fill the whole frame.
  ui::Context gtx{ui::Constraints::Exact(px), {scale, scale}, &ops};
  drawScene(gtx, look, s);
  ui::Frame f(px.x, px.y);
  ui::HitMap h = r.Render(ops, f);
  // The hit map is moved out only when the caller passes somewhere to put it.
  if (hits) *hits = std::move(h);
  return f;
}

}  // namespace qz::gui
