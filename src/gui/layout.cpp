/*
 * Lays out the wizard's screens with the ui toolkit. Most public layout functions build a body
 * inside a card from text, spacers and controls. They pass that body, a status line and a button
 * list to commonFrame, which stacks the header, a gap, the body, a filler and the button row.
 * layoutRunning builds its own column instead. Body widgets capture locals by reference and run
 * within the same call. progressFraction, failedMessage and uninstallDoneBody keep the text and
 * number logic apart from drawing.
 */
#include "gui/layout.h"

#include "gui/theme.h"

namespace qz::gui {

namespace {

// Header, a 20 dp gap, the body, a filler that pushes the button row to the
// bottom of the margin, and the button row.
ui::Dimensions commonFrame(ui::Context& gtx, const ui::Theme& th, const ui::ImageWidget& iconWidget, bool hasIcon,
                           std::string_view status, ui::Color statusColor, const ui::Widget& body,
                           const std::vector<ui::ButtonStyle>& buttons) {
  return ui::Flex{.axis = ui::Axis::Vertical}.Layout(gtx, {
      ui::Rigid([&](ui::Context& c) {
        return header(c, th, iconWidget, hasIcon, headerTitle, status, statusColor);
      }),
      ui::Rigid(ui::Spacer(0, 20)),
      ui::Rigid(body),
      ui::Flexed(1, [](ui::Context& c) -> ui::Dimensions { return {c.constraints.min}; }),
      ui::Rigid([&](ui::Context& c) {
        // The buttons are laid out in the given order and spaced from edge to edge, so with two
        // buttons the first sits at the left and the last at the right.
        std::vector<ui::FlexChild> row;
        row.reserve(buttons.size());
        for (const auto& b : buttons)
          row.push_back(ui::Rigid([&b](ui::Context& bc) {
            // b refers into the caller's temporary buttons vector, which lives until the caller's
            // full expression ends and so outlasts this layout.
            return clickableArea(bc, [&b](ui::Context& w) { return b.Layout(w); });
          }));
        return ui::Flex{.axis = ui::Axis::Horizontal, .spacing = ui::Spacing::SpaceBetween}.Layout(c, row);
      }),
  });
}

// Each entry becomes a rigid child of a vertical flex, so entries stack top to bottom at their
// natural heights; the widget owns the moved entries.
ui::Widget column(std::vector<ui::Widget> entries) {
  return [entries = std::move(entries)](ui::Context& c) {
    std::vector<ui::FlexChild> kids;
    for (const auto& e : entries) kids.push_back(ui::Rigid(e));
    return ui::Flex{.axis = ui::Axis::Vertical}.Layout(c, kids);
  };
}

// The label style is built once and captured by value, so the widget keeps its own copy of the
// string.
ui::Widget text(const ui::Theme& th, std::string s, ui::Color color) {
  return [l = bodyText(th, std::move(s), color)](ui::Context& c) { return l.Layout(c); };
}

}  // namespace

// Example: step 3 of total 8 gives 0.375. A total of 0 or below gives 0 instead of dividing by
// zero, and a step above the total gives more than 1.
float progressFraction(int64_t step, int64_t total) {
  if (total <= 0) return 0;
  return static_cast<float>(step) / static_cast<float>(total);
}

// An empty Error reads "unknown error". With the log path logs/setup.log, the result is the
// message, a blank line, then "The log is in logs/setup.log".
std::string failedMessage(const Error& err, std::string_view logPath) {
  std::string msg = err ? err.Message() : "unknown error";
  if (!logPath.empty()) msg += "\n\nThe log is in " + std::string(logPath);
  return msg;
}

// The kept-data sentence needs a result and no purge, and the warning follows it after a blank
// line. So a purge with no warning, or a null result, gives an empty body.
std::string uninstallDoneBody(const installer::Result* result, bool purged) {
  std::string body;
  if (!purged && result)
    body = "Your data was kept at " + result->DataDir +
           "; delete that directory yourself if you no longer need it.";
  if (result && !result->Warning.empty()) {
    if (!body.empty()) body += "\n\n";
    body += "Note: " + result->Warning;
  }
  return body;
}

ui::Dimensions layoutWelcome(ui::Context& gtx, const ui::Theme& th, const ui::ImageWidget& iconWidget, bool hasIcon,
                             ui::EnumGroup& accessSel, ui::Clickable& installBtn, ui::Clickable& cancelBtn) {
  // The keys "local" and "network" are what the radio group records for the chosen option, the
  // same words --access accepts.
  auto radio = [&](std::string key, std::string label) -> ui::Widget {
    return [&th, &accessSel, key = std::move(key), label = std::move(label)](ui::Context& c) {
      ui::RadioButtonStyle r = ui::RadioButton(th, accessSel, key, label);
      r.style.color = colText1;
      r.style.iconColor = colPrimary;
      r.style.size = 26;
      r.style.textSize = bodyTextSize;
      return r.Layout(c);
    };
  };
  const ui::Widget body = [&](ui::Context& c) {
    return card(c, column({
        text(th, "The current release is downloaded and its signature verified before anything is installed.",
             colText2),
        ui::Spacer(0, 14),
        text(th, "How should the Admin UI be reachable?", colText1),
        ui::Spacer(0, 6),
        radio("local", "This machine only (http://127.0.0.1:8883)"),
        radio("network", "Accessible from the network (https on all interfaces, self signed certificate)"),
    }));
  };
  return commonFrame(gtx, th, iconWidget, hasIcon,
                     "This installs the Storage Connector as a system service and starts it.", colText2, body,
                     {quietButton(th, cancelBtn, "Cancel"), primaryButton(th, installBtn, "Install")});
}

// Builds its own column instead of using commonFrame: there are no buttons, and the progress bar
// and message are centered in the space below the header.
ui::Dimensions layoutRunning(ui::Context& gtx, const ui::Theme& th, const ui::ImageWidget& iconWidget, bool hasIcon,
                             std::string_view verb, int64_t step, int64_t total, std::string_view message) {
  // The fraction is computed once, before layout, and the bar closure reads it by reference.
  const float fraction = progressFraction(step, total);
  return ui::Flex{.axis = ui::Axis::Vertical}.Layout(gtx, {
      ui::Rigid([&](ui::Context& c) { return header(c, th, iconWidget, hasIcon, headerTitle, verb, colText2); }),
      ui::Flexed(1, [&](ui::Context& c) {
        return ui::Center(c, [&](ui::Context& cc) {
          return ui::Flex{.axis = ui::Axis::Vertical, .alignment = ui::Alignment::Middle}.Layout(cc, {
              ui::Rigid([&](ui::Context& bc) {
                return ui::Inset{0, 40, 12, 40}.Layout(bc, [&](ui::Context& pc) {
                  ui::ProgressBarStyle bar = ui::ProgressBar(th, fraction);
                  bar.trackColor = colSurface2;
                  bar.color = colPrimary;
                  bar.height = 4;
                  bar.radius = 2;
                  return bar.Layout(pc);
                });
              }),
              ui::Rigid([&](ui::Context& mc) {
                ui::LabelStyle l = bodyText(th, std::string(message), colText3);
                l.alignment = ui::Align::Middle;
                return l.Layout(mc);
              }),
          });
        });
      }),
  });
}

ui::Dimensions layoutInstallDone(ui::Context& gtx, const ui::Theme& th, const ui::ImageWidget& iconWidget,
                                 bool hasIcon, const installer::Result* result, ui::Clickable& openBtn,
                                 ui::Clickable& closeBtn) {
  // warned is false for a null result, so the dereference in the status text below only happens
  // when a result exists.
  const bool warned = result && !result->Warning.empty();
  std::string urls;
  // URLs are joined one per line with no trailing line feed; a null result leaves the list empty.
  if (result)
    for (size_t i = 0; i < result->URLs.size(); ++i) urls += (i ? "\n" : "") + result->URLs[i];
  const ui::Widget body = [&](ui::Context& c) {
    return card(c, column({
        text(th, "Open the setup wizard in a browser to create the first administrator and enroll this Connector:",
             colText2),
        ui::Spacer(0, 8),
        text(th, urls, colPrimary),
    }));
  };
  // With a warning the status reads "Installed. " plus the warning in the warning colour;
  // otherwise it reads "Installed and running." in the success colour.
  return commonFrame(gtx, th, iconWidget, hasIcon,
                     warned ? "Installed. " + result->Warning : std::string("Installed and running."),
                     warned ? colWarnText : colSuccess, body,
                     {quietButton(th, closeBtn, "Close"), primaryButton(th, openBtn, "Open setup in browser")});
}

ui::Dimensions layoutFailed(ui::Context& gtx, const ui::Theme& th, const ui::ImageWidget& iconWidget, bool hasIcon,
                            std::string_view title, const Error& err, std::string_view logPath,
                            ui::Clickable& closeBtn) {
  // The title and the message share the danger colour; failedMessage adds the log location when a
  // path is given.
  const ui::Widget msg = text(th, failedMessage(err, logPath), colDangerText);
  const ui::Widget body = [&](ui::Context& c) { return card(c, msg); };
  return commonFrame(gtx, th, iconWidget, hasIcon, title, colDangerText, body,
                     {primaryButton(th, closeBtn, "Close")});
}

ui::Dimensions layoutUninstallConfirm(ui::Context& gtx, const ui::Theme& th, const ui::ImageWidget& iconWidget,
                                      bool hasIcon, ui::Bool& purgeCheck, ui::Clickable& uninstallBtn,
                                      ui::Clickable& cancelBtn) {
  // The check box toggles the caller's purgeCheck, so its value persists from one frame to the
  // next.
  const ui::Widget check = [&](ui::Context& c) {
    ui::CheckBoxStyle cb = ui::CheckBox(th, purgeCheck, "Also delete all data (cannot be undone)");
    cb.style.color = colDangerText;
    cb.style.iconColor = colDangerText;
    cb.style.size = 26;
    cb.style.textSize = bodyTextSize;
    return cb.Layout(c);
  };
  const ui::Widget body = [&](ui::Context& c) {
    return card(c, column({
        text(th,
             "The data directory (configuration, encryption keys, enrollment identity) is kept, so a reinstall "
             "can pick up where the Connector left off.",
             colText2),
        ui::Spacer(0, 12),
        check,
    }));
  };
  return commonFrame(gtx, th, iconWidget, hasIcon,
                     "This removes the Storage Connector service and binary from this machine.", colText2, body,
                     {quietButton(th, cancelBtn, "Cancel"), dangerButton(th, uninstallBtn, "Uninstall")});
}

ui::Dimensions layoutUninstallDone(ui::Context& gtx, const ui::Theme& th, const ui::ImageWidget& iconWidget,
                                   bool hasIcon, const installer::Result* result, bool purged,
                                   ui::Clickable& closeBtn) {
  const std::string message = uninstallDoneBody(result, purged);
  // An empty message draws nothing, not even the card, because zero dimensions are returned.
  const ui::Widget body = [&](ui::Context& c) -> ui::Dimensions {
    if (message.empty()) return {};
    return card(c, text(th, message, colText2));
  };
  return commonFrame(gtx, th, iconWidget, hasIcon, "The Storage Connector was removed.", colSuccess, body,
                     {primaryButton(th, closeBtn, "Close")});
}

}  // namespace qz::gui
