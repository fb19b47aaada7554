// Frame time of the wizard's screens: layout plus rasterizing one whole
// frame, as a window does for every redraw. The goal is well under a
// display refresh: at most 4 ms at 1x and 12 ms at 2x.
#include <benchmark/benchmark.h>

#include "gui/preview.h"

namespace {

using qz::gui::Scene;
using qz::gui::Screen;

void setScreen(Scene& s, int which) {
  s.screen = static_cast<Screen>(which);
  s.uninstall = s.screen == Screen::UninstallConfirm || s.screen == Screen::UninstallDone;
  s.step = 3, s.total = 8, s.message = "Downloading and verifying the release";
  qz::installer::Result r;
  r.URLs = {"https://192.168.1.20:8883/setup", "https://127.0.0.1:8883/setup"};
  r.DataDir = "C:\\ProgramData\\Quillora\\Connector";
  s.result = r;
  s.err = qz::NewError("fetch release: connection refused");
  s.logPath = "C:\\ProgramData\\Quillora\\qz-setup\\logs";
}

void BM_Frame(benchmark::State& state) {
  static const qz::gui::Look look;
  Scene s;
  setScreen(s, static_cast<int>(state.range(0)));
  const float scale = static_cast<float>(state.range(1));
  qz::ui::Renderer r;  // one per window: glyphs stay cached between frames
  for (auto _ : state) {
    qz::ui::Frame f = qz::gui::renderScene(s, scale, look, r);
    benchmark::DoNotOptimize(f.pixels.data());
  }
}

BENCHMARK(BM_Frame)
    ->ArgNames({"screen", "scale"})
    ->ArgsProduct({{0, 1, 2, 3, 4, 5}, {1, 2}})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
