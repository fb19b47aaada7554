#include "gui/wizard.h"

#include <optional>
#include <thread>
#include <utility>

#include "gui/browser.h"
#include "gui/layout.h"
#include "gui/theme.h"
#include "installer/os.h"

namespace qz::gui {

wizardHooks defaultHooks() {
  return {
      .install = [](installer::Config cfg) { return installer::New(std::move(cfg))->Install(); },
      .uninstall = [](installer::Config cfg) { return installer::New(std::move(cfg))->Uninstall(); },
      .openBrowser = openBrowser,
      .startWorker = [](std::function<void()> work) { std::thread(std::move(work)).detach(); },
  };
}

namespace {

// What the window thread creates once per window and keeps for the run.
struct lookObjects {
  ui::Theme th = newTheme();
  std::optional<ui::Image> icon = loadIcon();
  bool hasIcon() const { return icon.has_value(); }
  // The embedded icon is 256 px wide; shown 32 dp wide whatever its size.
  ui::ImageWidget iconWidget() const {
    return {icon ? &*icon : nullptr, icon ? 32.0f / static_cast<float>(icon->width) : 1.0f};
  }
};

// Called on the window thread for the accepted Install or Uninstall click.
// The worker gets its configuration by value and never sees the window or
// an interface object.
void startWorker(const std::shared_ptr<manager>& m, installer::Config runCfg,
                 const std::function<Expected<installer::Result>(installer::Config)>& engine,
                 const wizardHooks& hooks) {
  runCfg.SidecarOptional = true;
  runCfg.Progress = [m](int step, int total, const std::string& message) { m->progress(step, total, message); };
  m->setState(StateRunning);
  hooks.startWorker([m, engine, runCfg = std::move(runCfg)]() mutable {
    Expected<installer::Result> r = engine(std::move(runCfg));
    if (r) {
      m->finish(std::make_shared<const installer::Result>(std::move(r).value()), {});
    } else {
      m->finish(nullptr, r.error());
    }
  });
}

// The frame skeleton both windows share: the background, one snapshot for
// every decision and the whole drawing, the clicks, then the screen inside
// the window margin.
template <typename HandleClicks, typename DrawScreen>
Error eventLoop(ui::Window& w, const manager& m, HandleClicks handleClicks, DrawScreen drawScreen) {
  ui::Ops ops;
  for (;;) {
    ui::Event ev = w.NextEvent();
    if (auto* d = std::get_if<ui::DestroyEvent>(&ev)) return d->err;
    const auto& fe = std::get<ui::FrameEvent>(ev);
    ops.Reset();
    ui::Context gtx = fe.NewContext(ops);
    fillBackground(gtx);
    const Snapshot snap = m.snapshot();
    handleClicks(snap);
    ui::Inset::Uniform(24).Layout(gtx, [&](ui::Context& c) { return drawScreen(c, snap); });
    w.Submit(ops);
  }
}

}  // namespace

Error installLoop(ui::Window& w, const std::shared_ptr<manager>& m, const installer::Config& cfg,
                  const wizardHooks& hooks) {
  const lookObjects look;
  const ui::ImageWidget iconWidget = look.iconWidget();
  const bool hasIcon = look.hasIcon();
  const ui::Theme& th = look.th;
  ui::Clickable installBtn, cancelBtn, openBtn, closeBtn;
  ui::EnumGroup accessSel{{installer::AccessLocal}, {}};

  auto handleClicks = [&](const Snapshot& snap) {
    // Clicked() is asked first so that a click in the wrong state is
    // consumed rather than kept for later.
    if (installBtn.Clicked() && snap.state == StateWelcome) {
      installer::Config runCfg = cfg;
      runCfg.Access = accessSel.value.Value;
      startWorker(m, std::move(runCfg), hooks.install, hooks);
    }
    // Cancel first; a Close click is only asked for when Cancel had none.
    if (cancelBtn.Clicked() || closeBtn.Clicked()) w.Close();
    if (openBtn.Clicked() && snap.result && !snap.result->URLs.empty()) hooks.openBrowser(snap.result->URLs.front());
  };
  auto drawScreen = [&](ui::Context& c, const Snapshot& snap) -> ui::Dimensions {
    switch (snap.state) {
      case StateWelcome:
        return layoutWelcome(c, th, iconWidget, hasIcon, accessSel, installBtn, cancelBtn);
      case StateRunning:
        return layoutRunning(c, th, iconWidget, hasIcon, "Installing", snap.step, snap.total, snap.message);
      case StateDone:
        return layoutInstallDone(c, th, iconWidget, hasIcon, snap.result.get(), openBtn, closeBtn);
      default:
        return layoutFailed(c, th, iconWidget, hasIcon, "Installation failed", snap.err, m->logPath, closeBtn);
    }
  };
  return eventLoop(w, *m, handleClicks, drawScreen);
}

Error uninstallLoop(ui::Window& w, const std::shared_ptr<manager>& m, const installer::Config& cfg,
                    const wizardHooks& hooks) {
  const lookObjects look;
  const ui::ImageWidget iconWidget = look.iconWidget();
  const bool hasIcon = look.hasIcon();
  const ui::Theme& th = look.th;
  ui::Clickable uninstallBtn, cancelBtn, closeBtn;
  ui::Bool purgeCheck;

  auto handleClicks = [&](const Snapshot& snap) {
    if (uninstallBtn.Clicked() && snap.state == StateConfirmUninstall) {
      installer::Config runCfg = cfg;
      runCfg.Purge = purgeCheck.Value;
      startWorker(m, std::move(runCfg), hooks.uninstall, hooks);
    }
    // Cancel first; a Close click is only asked for when Cancel had none.
    if (cancelBtn.Clicked() || closeBtn.Clicked()) w.Close();
  };
  auto drawScreen = [&](ui::Context& c, const Snapshot& snap) -> ui::Dimensions {
    switch (snap.state) {
      case StateConfirmUninstall:
        return layoutUninstallConfirm(c, th, iconWidget, hasIcon, purgeCheck, uninstallBtn, cancelBtn);
      case StateRunning:
        return layoutRunning(c, th, iconWidget, hasIcon, "Removing", snap.step, snap.total, snap.message);
      case StateDone:
        return layoutUninstallDone(c, th, iconWidget, hasIcon, snap.result.get(), purgeCheck.Value, closeBtn);
      default:
        return layoutFailed(c, th, iconWidget, hasIcon, "Uninstall failed", snap.err, m->logPath, closeBtn);
    }
  };
  return eventLoop(w, *m, handleClicks, drawScreen);
}

}  // namespace qz::gui
