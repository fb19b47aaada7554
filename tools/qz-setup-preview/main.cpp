// Renders one wizard screen from given values to a PNG file, or shows it in
// a real window, for looking at the wizard without running an install.
//
//   qz-setup-preview --screen installdone --url https://10.0.0.5:8883/setup
//       --url https://127.0.0.1:8883/setup --scale 2 -o done.png
//   qz-setup-preview --screen welcome --window
//   qz-setup-preview --screen welcome --targets    (where to click, for tests)
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <string>

#include "gui/preview.h"
#include "ui/image.h"
#include "ui/window.h"

namespace {

using qz::gui::Scene;
using qz::gui::Screen;

// Always written to stderr by usage, after the reason line.
const char* kUsage =
    "usage: qz-setup-preview --screen NAME [options] (-o FILE.png | --window)\n"
    "screens: welcome running installdone failed uninstallconfirm uninstalldone\n"
    "options:\n"
    "  --uninstall          the uninstall window (size, verb, failure title)\n"
    "  --step N --total N   progress of the running screen\n"
    "  --message TEXT       the running screen's step message\n"
    "  --result             a result (implied by --url, --warning, --datadir)\n"
    "  --url URL            a setup address (repeatable)\n"
    "  --warning TEXT       the result's warning\n"
    "  --datadir DIR        the result's data directory\n"
    "  --error TEXT         the error of the failed screen\n"
    "  --log DIR            the log directory of the failed screen\n"
    "  --purged             the uninstall removed the data\n"
    "  --network            select the network access choice\n"
    "  --purge-check        tick the purge check box\n"
    "  --scale F            pixels per dp (default 1)\n"
    "  --targets            print the clickable widgets as NAME X0 Y0 X1 Y1 (pixels)\n";

// Returns 2, which run passes straight out as the exit code.
int usage(const std::string& why) {
  if (!why.empty()) std::cerr << "qz-setup-preview: " << why << "\n";
  std::cerr << kUsage;
  return 2;
}

// Opens a window sized to the scene in dp and redraws the whole scene on every frame event until
// the window is destroyed; returns 1 if opening fails or the window ends with an error, else 0.
// The --scale value is not used here.
int showWindow(Scene& s, const qz::gui::Look& look) {
  const qz::ui::Point dp = qz::gui::sceneSizeDp(s);
  auto win = qz::ui::Window::Open({"qz-setup preview", dp.x, dp.y});
  if (!win) {
    std::cerr << "qz-setup-preview: " << win.error().Message() << "\n";
    return 1;
  }
  qz::ui::Ops ops;
  for (;;) {
    qz::ui::Event ev = (*win)->NextEvent();
    if (auto* d = std::get_if<qz::ui::DestroyEvent>(&ev)) {
      if (d->err) {
        std::cerr << "qz-setup-preview: " << d->err.Message() << "\n";
        return 1;
      }
      return 0;
    }
    // Every event that is not a destroy event is taken as a frame event; std::get throws
    // bad_variant_access on any other kind, which main catches and reports.
    auto& fe = std::get<qz::ui::FrameEvent>(ev);
    // The op list is reset each frame so only the latest drawing is submitted.
    ops.Reset();
    qz::ui::Context gtx = fe.NewContext(ops);
    qz::gui::drawScene(gtx, look, s);
    (*win)->Submit(ops);
  }
}

// The clickable widgets of a scene by the names the end-to-end suite uses.
int printTargets(Scene& s, float scale, const qz::gui::Look& look) {
  // Keyed by widget address, so a hit is printed only when its target is one of this scene's own
  // widget objects.
  const std::map<const qz::ui::Clickable*, std::string> names = {
      {&s.installBtn, "install"}, {&s.cancelBtn, "cancel"},       {&s.openBtn, "open"},
      {&s.closeBtn, "close"},     {&s.uninstallBtn, "uninstall"}, {&s.purgeCheck.click, "purge"},
      {&s.accessSel.clicks["local"], "local"}, {&s.accessSel.clicks["network"], "network"}};
  // The scene is rendered only to fill hits, and the frame itself is discarded.
  qz::ui::Renderer r;
  qz::ui::HitMap hits;
  (void)qz::gui::renderScene(s, scale, look, r, &hits);
  for (const auto& h : hits.hits) {
    auto it = names.find(h.target);
    // Hits on widgets not in names are skipped; lines come out in the order of hits, with rects in
    // pixels at the given scale.
    if (it == names.end()) continue;
    std::cout << it->second << " " << h.rect.min.x << " " << h.rect.min.y << " " << h.rect.max.x << " "
              << h.rect.max.y << "\n";
  }
  return 0;
}

}  // namespace

// Parses every option into the Scene and the output settings, then does one thing: --window wins
// over --targets, which wins over writing a PNG to -o.
static int run(int argc, char** argv) {
  static const std::map<std::string, Screen> screens = {
      {"welcome", Screen::Welcome},          {"running", Screen::Running},
      {"installdone", Screen::InstallDone},  {"failed", Screen::Failed},
      {"uninstallconfirm", Screen::UninstallConfirm}, {"uninstalldone", Screen::UninstallDone}};
  Scene s;
  std::string out;
  float scale = 1;
  bool window = false, haveScreen = false, targets = false;
  // Creates the optional result on first use, so --result, --url, --warning and --datadir each
  // give the scene a result, and repeated --url values add to the same one.
  auto result = [&]() -> qz::installer::Result& {
    if (!s.result) s.result.emplace();
    return *s.result;
  };
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    // Moves i past the value it returns; at the last argument it returns null without moving.
    auto next = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    // Value-less options are matched first; any other word takes the next word as its value before
    // it is compared, so an unknown option with a word after it fails as unknown, and an unknown
    // option in last place fails as a missing value.
    if (a == "--screen") {
      if (!(v = next()) || !screens.count(v)) return usage("unknown screen");
      s.screen = screens.at(v), haveScreen = true;
    } else if (a == "--uninstall") s.uninstall = true;
    else if (a == "--result") result();
    else if (a == "--purged") s.purged = true;
    else if (a == "--network") s.accessSel.value.Value = "network";
    else if (a == "--purge-check") s.purgeCheck.Value = true;
    else if (a == "--window") window = true;
    else if (a == "--targets") targets = true;
    else if (!(v = next())) return usage("missing value for " + a);
    else if (a == "--step") s.step = std::atoll(v);
    else if (a == "--total") s.total = std::atoll(v);
    else if (a == "--message") s.message = v;
    else if (a == "--url") result().URLs.push_back(v);
    else if (a == "--warning") result().Warning = v;
    else if (a == "--datadir") result().DataDir = v;
    else if (a == "--error") s.err = qz::NewError(v);
    else if (a == "--log") s.logPath = v;
    else if (a == "--scale") scale = std::strtof(v, nullptr);
    else if (a == "-o") out = v;
    else return usage("unknown option " + a);
  }
  if (!haveScreen) return usage("no screen given");
  // The two uninstall screens always use the uninstall window, with or without --uninstall.
  if (s.screen == Screen::UninstallConfirm || s.screen == Screen::UninstallDone) s.uninstall = true;
  // The negated form also rejects a NaN scale; the accepted range excludes 0.25 and includes 8,
  // and a value strtof cannot parse gives 0, which fails here.
  if (!(scale > 0.25f && scale <= 8)) return usage("scale must be between 0.25 and 8");
  qz::gui::Look look;
  if (window) return showWindow(s, look);
  if (targets) return printTargets(s, scale, look);
  // -o is needed only for the PNG path, since --window and --targets have already returned.
  if (out.empty()) return usage("no output file given");
  qz::ui::Renderer r;
  const qz::ui::Frame f = qz::gui::renderScene(s, scale, look, r);
  const auto png = qz::ui::EncodePNG(f.ToImage());
  std::ofstream o(out, std::ios::binary);
  o.write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
  // A file that could not be opened leaves the stream failed, so that case is caught here too.
  if (!o.flush()) {
    std::cerr << "qz-setup-preview: cannot write " << out << "\n";
    return 1;
  }
  return 0;
}

// Any std::exception that escapes run, such as one from std::get on an unexpected event, is
// printed and gives exit code 1.
int main(int argc, char** argv) {
  try {
    return run(argc, argv);
  } catch (const std::exception& e) {
    std::cerr << "qz-setup-preview: " << e.what() << "\n";
    return 1;
  }
}
