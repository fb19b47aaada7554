// The wizard's six screens. Each draws one state of a window from plain
// values, inside the window margin, and returns the size it used; the
// click trackers, the radio group and the check box belong to the caller.
//
//   layoutWelcome(gtx, th, iconWidget, hasIcon, accessSel, installBtn, cancelBtn);
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "base/error.h"
#include "installer/installer.h"
#include "ui/clickable.h"
#include "ui/layout.h"
#include "ui/theme.h"
#include "ui/widget.h"

namespace qz::gui {

inline constexpr std::string_view headerTitle = "Quillora Storage Connector";

ui::Dimensions layoutWelcome(ui::Context& gtx, const ui::Theme& th, const ui::ImageWidget& iconWidget, bool hasIcon,
                             ui::EnumGroup& accessSel, ui::Clickable& installBtn, ui::Clickable& cancelBtn);

// `verb` is "Installing" or "Removing".
ui::Dimensions layoutRunning(ui::Context& gtx, const ui::Theme& th, const ui::ImageWidget& iconWidget, bool hasIcon,
                             std::string_view verb, int64_t step, int64_t total, std::string_view message);

ui::Dimensions layoutInstallDone(ui::Context& gtx, const ui::Theme& th, const ui::ImageWidget& iconWidget,
                                 bool hasIcon, const installer::Result* result, ui::Clickable& openBtn,
                                 ui::Clickable& closeBtn);

// `title` is "Installation failed" or "Uninstall failed".
ui::Dimensions layoutFailed(ui::Context& gtx, const ui::Theme& th, const ui::ImageWidget& iconWidget, bool hasIcon,
                            std::string_view title, const Error& err, std::string_view logPath,
                            ui::Clickable& closeBtn);

ui::Dimensions layoutUninstallConfirm(ui::Context& gtx, const ui::Theme& th, const ui::ImageWidget& iconWidget,
                                      bool hasIcon, ui::Bool& purgeCheck, ui::Clickable& uninstallBtn,
                                      ui::Clickable& cancelBtn);

ui::Dimensions layoutUninstallDone(ui::Context& gtx, const ui::Theme& th, const ui::ImageWidget& iconWidget,
                                   bool hasIcon, const installer::Result* result, bool purged,
                                   ui::Clickable& closeBtn);

// step / total in single precision; 0 when total is not positive. Drawing
// holds it to 0..1.
float progressFraction(int64_t step, int64_t total);

// The texts the result screens print, apart from their layout.
std::string failedMessage(const Error& err, std::string_view logPath);
std::string uninstallDoneBody(const installer::Result* result, bool purged);

}  // namespace qz::gui
