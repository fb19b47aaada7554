// Opens the real window with the welcome screen for window_test.sh, which
// photographs it and clicks Install. Writes the headless rendering of the
// same frame and the Install button's rectangle once the frame is shown,
// prints "clicked Install" when the click tracker sees the click, and
// closes the window. Meanwhile a second thread keeps asking for redraws,
// as the installer's worker does with its progress.
//
//   window_check HEADLESS.png RECT.txt
#include <atomic>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <thread>

#include "gui/preview.h"
#include "ui/image.h"
#include "ui/window.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: window_check HEADLESS.png RECT.txt\n";
    return 2;
  }
  qz::gui::Scene s;
  const qz::gui::Look look;
  const qz::ui::Point dp = qz::gui::sceneSizeDp(s);
  auto win = qz::ui::Window::Open({"qz-setup window check", dp.x, dp.y});
  if (!win) {
    std::cerr << win.error().Message() << "\n";
    return 1;
  }
  qz::ui::Window* const w = win->get();
  std::atomic<bool> stop{false};
  std::thread worker([&] {
    for (int i = 0; i < 2000 && !stop.load(); ++i) {
      w->Invalidate();
      std::this_thread::yield();
    }
  });
  auto finish = [&](int rc) {
    stop.store(true);
    worker.join();
    return rc;
  };
  qz::ui::Ops ops;
  bool reported = false;
  for (;;) {
    qz::ui::Event ev = (*win)->NextEvent();
    if (auto* d = std::get_if<qz::ui::DestroyEvent>(&ev)) {
      if (d->err) std::cerr << d->err.Message() << "\n";
      return finish(d->err ? 1 : 0);
    }
    const auto& fe = std::get<qz::ui::FrameEvent>(ev);
    if (s.installBtn.Clicked()) {
      std::cout << "clicked Install" << std::endl;
      (*win)->Close();
      continue;
    }
    if (s.cancelBtn.Clicked()) std::cout << "clicked Cancel" << std::endl;
    ops.Reset();
    qz::ui::Context gtx = fe.NewContext(ops);
    qz::gui::drawScene(gtx, look, s);
    (*win)->Submit(ops);
    if (!reported) {
      reported = true;
      const auto png = qz::ui::EncodePNG((*win)->LastFrame().ToImage());
      std::ofstream(argv[1], std::ios::binary)
          .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
      for (const auto& h : (*win)->Hits().hits) {
        if (h.target != &s.installBtn) continue;
        // Written last and renamed into place: its presence means ready.
        const std::string tmp = std::string(argv[2]) + ".tmp";
        std::ofstream(tmp) << h.rect.min.x << " " << h.rect.min.y << " " << h.rect.Dx() << " " << h.rect.Dy()
                           << " " << fe.metric.pxPerDp << "\n";
        std::rename(tmp.c_str(), argv[2]);
      }
    }
  }
}
