// The wizard's loops over a scripted window and a stand-in engine: which
// clicks start the one worker, what configuration reaches the engine, and
// that every frame shows the screen of the state it was drawn for (compared
// pixel for pixel with the same screen drawn from plain values).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <condition_variable>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include "gui/preview.h"
#include "gui/scripted_window.h"
#include "gui/wizard.h"
#include "ui/image.h"

namespace qz::gui::testing {
namespace {

using Step = ScriptedWindow::Step;

// The engine as the worker sees it: records each call, reports what it is
// told to, then waits until the test lets it return.
class FakeEngine {
 public:
  // Each pair becomes one Progress call of (step, total, "step " + step); with {1, 8} the wizard
  // is told step 1 of 8 with the message "step 1".
  std::vector<std::pair<int, int>> reports;  // progress calls made before blocking
  // What every engine call returns once released; a test may store an Error here instead, as the
  // failure test does, and the default is an empty Result.
  Expected<installer::Result> outcome = installer::Result{};

  // Both hooks take this same callable, so calls() counts install and uninstall entries alike; the
  // config arrives by value, so its Progress is whatever the wizard put there.
  std::function<Expected<installer::Result>(installer::Config)> fn() {
    return [this](installer::Config cfg) -> Expected<installer::Result> {
      {
        std::lock_guard l(mu_);
        // The config is stored before anything else, so a test that saw waitCalls(n) can read the
        // exact config the worker passed.
        seen_.push_back(cfg);
      }
      // Notifying after the lock is dropped wakes waitCalls to recheck seen_; reports then run
      // without holding mu_, so calls() and waitCalls are not held up by them.
      cv_.notify_all();
      for (const auto& [step, total] : reports) cfg.Progress(step, total, "step " + std::to_string(step));
      std::unique_lock l(mu_);
      // released_ is never reset, so after one release every later call returns at once instead of
      // blocking.
      cv_.wait(l, [&] { return released_; });
      return outcome;
    };
  }
  // Called by releaseEngine from the script and again by WizardRun's destructor; a second call
  // changes nothing.
  void release() {
    {
      std::lock_guard l(mu_);
      released_ = true;
    }
    cv_.notify_all();
  }
  // Waits (bounded) until the worker has entered the engine `n` times.
  bool waitCalls(size_t n) {
    std::unique_lock l(mu_);
    // Returns false if 30 seconds pass first, so a script that never reaches the engine fails its
    // expectation instead of hanging.
    return cv_.wait_for(l, std::chrono::seconds(30), [&] { return seen_.size() >= n; });
  }
  // Hands back a copy taken under the lock, so the test can inspect it while a worker may still be
  // appending.
  std::vector<installer::Config> calls() {
    std::lock_guard l(mu_);
    return seen_;
  }

 private:
  std::mutex mu_;
  std::condition_variable cv_;
  bool released_ = false;
  std::vector<installer::Config> seen_;
};

// One wizard run: the window, the manager, the hooks and the workers, which
// are joined before the window goes away.
struct WizardRun {
  // The heights match windowOptions (440 for install, 400 for uninstall), so screens drawn by
  // where and shows have the window's size; the log directory given to the manager is the one the
  // failed screen must show.
  explicit WizardRun(bool uninstall)
      : uninstall(uninstall), win(uninstall ? ui::Point{560, 400} : ui::Point{560, 440}) {
    m = newManager(&win, uninstall ? StateConfirmUninstall : StateWelcome, "C:\\ProgramData\\qz-setup\\logs");
    hooks.install = engine.fn();
    hooks.uninstall = engine.fn();
    hooks.openBrowser = [this](const std::string& url) { opened.push_back(url); };
    // Each started job gets its own thread, kept so that workers.size() counts how often the
    // wizard started work and the destructor can join them.
    hooks.startWorker = [this](std::function<void()> work) { workers.emplace_back(std::move(work)); };
  }
  ~WizardRun() {
    // Releasing first matters: a worker still blocked in the engine, as after closing during a
    // run, would otherwise make the join below wait forever.
    engine.release();
    for (auto& t : workers) t.join();
  }

  // An empty Error is false, so the tests' EXPECT_FALSE(loop()) means the loop ended without
  // error.
  Error loop(const installer::Config& cfg = {}) {
    return uninstall ? uninstallLoop(win, m, cfg, hooks) : installLoop(win, m, cfg, hooks);
  }
  State state() const { return m->snapshot().state; }
  // The predicate reads the manager's snapshot, so the script step waits on the state the worker
  // or a click set.
  Step waitForState(State s) {
    return win.waitFor([this, s] { return state() == s; });
  }

  // Where a tracker of `scene` sits once the scene is drawn: the loop draws
  // the same screen in the same place.
  ui::Rect where(Scene& scene, const ui::Clickable& target) {
    // Setting the mode first keeps the layout equal to the loop's, since an uninstall scene can
    // place trackers elsewhere.
    scene.uninstall = uninstall;
    ui::HitMap hits;
    (void)renderScene(scene, 1, look, renderer, &hits);
    for (const auto& h : hits.hits) {
      // Matching is by address, so the tracker must belong to this very scene; callers therefore
      // pass a member of the same local Scene they hand in.
      if (h.target == &target) return h.rect;
    }
    ADD_FAILURE() << "the tracker is not on the screen";
    return {};
  }
  // The member pointer picks the tracker on a fresh scene of `screen`; times=2 sends two clicks at
  // the same spot, as the first install test does.
  Step click(Screen screen, ui::Clickable Scene::* button, int times = 1) {
    Scene s;
    s.screen = screen;
    return win.clickOn(where(s, s.*button), times);
  }
  Step clickRadio(const std::string& key) {
    Scene s;
    // The scene keeps its default screen, and the key (such as "network" or "local") selects that
    // radio's tracker.
    return win.clickOn(where(s, s.accessSel.clicks[key]));
  }
  Step clickPurge() {
    Scene s;
    s.screen = Screen::UninstallConfirm;
    return win.clickOn(where(s, s.purgeCheck.click));
  }
  // Expects the window to show exactly `scene` now.
  Step shows(std::function<void(Scene&)> set) {
    // The comparison is deferred: it runs when the script reaches this step, against whatever
    // frame the loop drew last.
    return ScriptedWindow::check([this, set = std::move(set)] {
      Scene s;
      // Only fields set by `set` differ from defaults, so an untouched step, total and message
      // check the drawn screen against empty progress values.
      s.uninstall = uninstall;
      set(s);
      const ui::Frame want = renderScene(s, 1, look, renderer);
      const ui::Frame& got = win.LastFrame();
      // An ASSERT inside the lambda returns from the lambda alone, skipping the pixel loop when
      // the sizes differ.
      ASSERT_EQ(got.pixels.size(), want.pixels.size());
      int differ = 0;
      // The box starts inverted, so the first differing pixel sets both corners; a single
      // differing pixel at (5,7) reports (5,7)-(6,8).
      ui::Rect box{{got.width, got.height}, {0, 0}};
      for (int y = 0; y < got.height; ++y) {
        for (int x = 0; x < got.width; ++x) {
          if (got.At(x, y) == want.At(x, y)) continue;
          ++differ;
          box.min = {std::min(box.min.x, x), std::min(box.min.y, y)};
          box.max = {std::max(box.max.x, x + 1), std::max(box.max.y, y + 1)};
        }
      }
      // QZ_DUMP=1 keeps both images in the test temporary directory.
      if (differ && std::getenv("QZ_DUMP")) {
        // Writes both frames as PNG files named wizard_got and wizard_want, so the two can be
        // compared by eye.
        for (auto [name, f] : {std::pair{"got", &got}, {"want", &want}}) {
          ui::Image img{f->width, f->height, f->pixels};
          auto png = ui::EncodePNG(img);
          std::ofstream(::testing::TempDir() + "wizard_" + name + ".png", std::ios::binary)
              .write(reinterpret_cast<const char*>(png.data()), static_cast<std::streamsize>(png.size()));
        }
      }
      EXPECT_EQ(differ, 0) << "screen " << static_cast<int>(s.screen) << " differs within (" << box.min.x << ","
                           << box.min.y << ")-(" << box.max.x << "," << box.max.y << ")";
    });
  }

  bool uninstall;
  ScriptedWindow win;
  std::shared_ptr<manager> m;
  FakeEngine engine;
  wizardHooks hooks;
  std::vector<std::string> opened;
  std::vector<std::thread> workers;
  Look look;
  ui::Renderer renderer;
};

Step releaseEngine(WizardRun& r) {
  // Wrapped as a step, so the engine returns only when the script reaches this point, after the
  // earlier frames were checked against the running screen.
  return ScriptedWindow::check([&r] { r.engine.release(); });
}

// Three clicks on Install (two before a frame, one after) must still yield a single worker and
// engine call, carrying the access radio as it stood at the click.
TEST(InstallWizard, OneWorkerWithTheAccessChosenAtTheClick) {
  struct Case {
    std::string name;
    std::vector<std::string> radioClicks;
    std::string access;
  };
  for (const Case& c : std::vector<Case>{{"untouched", {}, "local"},
                                         {"network", {"network"}, "network"},
                                         {"network then local", {"network", "local"}, "local"}}) {
    SCOPED_TRACE(c.name);
    WizardRun r(false);
    bool callerProgressCalled = false;
    // The caller asks for a required sidecar and a purge; the engine must see SidecarOptional
    // forced true, Purge kept and the caller's Progress replaced.
    installer::Config cfg{.Purge = true, .SidecarOptional = false};
    cfg.Progress = [&](int, int, const std::string&) { callerProgressCalled = true; };
    r.engine.reports = {{1, 8}};
    installer::Result done;
    done.URLs = {"http://127.0.0.1:8883/"};
    r.engine.outcome = done;

    // Each radio click is followed by a frame so the next click hits the screen as redrawn.
    std::deque<Step> steps = {ScriptedWindow::frame()};
    for (const auto& key : c.radioClicks) {
      steps.push_back(r.clickRadio(key));
      steps.push_back(ScriptedWindow::frame());
    }
    // Two clicks before the next frame, and one more on the running screen.
    steps.insert(steps.end(), {r.click(Screen::Welcome, &Scene::installBtn, 2), ScriptedWindow::frame(),
                               r.click(Screen::Welcome, &Scene::installBtn), r.waitForState(StateRunning),
                               r.win.waitFor([&] { return r.m->snapshot().step == 1; }), ScriptedWindow::frame(),
                               r.shows([](Scene& s) {
                                 s.screen = Screen::Running;
                                 // These match the engine's single report {1, 8} and its "step " +
                                 // step message.
                                 s.step = 1, s.total = 8, s.message = "step 1";
                               }),
                               releaseEngine(r), r.waitForState(StateDone), ScriptedWindow::frame(),
                               r.shows([&](Scene& s) {
                                 s.screen = Screen::InstallDone;
                                 s.result = done;
                               }),
                               r.click(Screen::InstallDone, &Scene::closeBtn), ScriptedWindow::frame()});
    // The script is handed over before the loop starts, and the loop drives it frame by frame.
    r.win.script(std::move(steps));

    EXPECT_FALSE(r.loop(cfg));
    EXPECT_TRUE(r.win.closed());
    const auto calls = r.engine.calls();
    ASSERT_EQ(calls.size(), 1u);
    // One worker proves the later Install clicks did not start another run.
    EXPECT_EQ(r.workers.size(), 1u);
    EXPECT_EQ(calls[0].Access, c.access);
    EXPECT_TRUE(calls[0].SidecarOptional);
    EXPECT_TRUE(calls[0].Purge) << "an install keeps the caller's Purge";
    EXPECT_FALSE(callerProgressCalled) << "the wizard's own progress replaces the caller's";
  }
}

// No report is set, so the engine blocks before any progress and the running screen must match one
// with the default zero step and total.
TEST(InstallWizard, RunningScreenBeforeTheFirstReportShowsAnEmptyBar) {
  WizardRun r(false);
  r.win.script({ScriptedWindow::frame(), r.click(Screen::Welcome, &Scene::installBtn), ScriptedWindow::frame(),
                ScriptedWindow::frame(),
                r.shows([](Scene& s) { s.screen = Screen::Running; }),
                r.win.userClose()});
  EXPECT_FALSE(r.loop());
  // The user closed while the engine was still blocked, so the state remains Running; the
  // destructor then releases and joins.
  EXPECT_EQ(r.state(), StateRunning);
}

// Open is clicked twice on the done screen: with no URL nothing opens, with two URLs the first
// opens each time, and the window stays open.
TEST(InstallWizard, OpenUsesOnlyTheFirstAddressAndNothingWithoutOne) {
  for (const std::vector<std::string>& urls :
       {std::vector<std::string>{}, {"https://192.0.2.7:8883/", "https://127.0.0.1:8883/"}}) {
    SCOPED_TRACE(urls.size());
    WizardRun r(false);
    installer::Result done;
    done.URLs = urls;
    r.engine.outcome = done;
    // Built once and reused for both clicks, since the done screen's layout does not move between
    // them.
    const Step open = r.click(Screen::InstallDone, &Scene::openBtn);
    r.win.script({ScriptedWindow::frame(), r.click(Screen::Welcome, &Scene::installBtn), ScriptedWindow::frame(),
                  releaseEngine(r), r.waitForState(StateDone), ScriptedWindow::frame(), open,
                  ScriptedWindow::frame(), ScriptedWindow::check([&] { EXPECT_FALSE(r.win.closed()); }), open,
                  ScriptedWindow::frame(), r.win.userClose()});
    EXPECT_FALSE(r.loop());
    if (urls.empty()) {
      EXPECT_THAT(r.opened, ::testing::IsEmpty());
    } else {
      EXPECT_THAT(r.opened, ::testing::ElementsAre(urls[0], urls[0]));
    }
  }
}

// The engine returns an error; the failed screen must show it with the manager's log directory,
// and the snapshot keeps the error with no result.
TEST(InstallWizard, FailedRunShowsTheErrorAndTheLogThenClosesCleanly) {
  WizardRun r(false);
  const Error boom = NewError("fetch release: invalid signature");
  r.engine.outcome = boom;
  r.win.script({ScriptedWindow::frame(), r.click(Screen::Welcome, &Scene::installBtn), ScriptedWindow::frame(),
                releaseEngine(r), r.waitForState(StateFailed), ScriptedWindow::frame(),
                r.shows([&](Scene& s) {
                  s.screen = Screen::Failed;
                  s.err = boom;
                  s.logPath = "C:\\ProgramData\\qz-setup\\logs";
                }),
                r.click(Screen::Failed, &Scene::closeBtn), ScriptedWindow::frame()});
  EXPECT_FALSE(r.loop());
  EXPECT_TRUE(r.win.closed());
  const Snapshot snap = r.m->snapshot();
  EXPECT_EQ(snap.err, boom);
  EXPECT_EQ(snap.result, nullptr);
}

// Cancel on the first screen of either wizard must close the window without starting a worker.
TEST(Wizards, CancelOnTheFirstScreenNeverCallsTheEngine) {
  for (bool uninstall : {false, true}) {
    SCOPED_TRACE(uninstall ? "uninstall" : "install");
    WizardRun r(uninstall);
    r.win.script({ScriptedWindow::frame(),
                  r.click(uninstall ? Screen::UninstallConfirm : Screen::Welcome, &Scene::cancelBtn),
                  ScriptedWindow::frame()});
    EXPECT_FALSE(r.loop());
    EXPECT_TRUE(r.win.closed());
    EXPECT_THAT(r.engine.calls(), ::testing::IsEmpty());
    EXPECT_THAT(r.workers, ::testing::IsEmpty());
  }
}

// The check step waits until the engine has been entered before the user closes, so the close
// happens mid-run.
TEST(Wizards, ClosingDuringARunReturnsWithoutWaitingForTheWorker) {
  for (bool uninstall : {false, true}) {
    SCOPED_TRACE(uninstall ? "uninstall" : "install");
    WizardRun r(uninstall);
    r.win.script({ScriptedWindow::frame(),
                  uninstall ? r.click(Screen::UninstallConfirm, &Scene::uninstallBtn)
                            : r.click(Screen::Welcome, &Scene::installBtn),
                  ScriptedWindow::check([&] { EXPECT_TRUE(r.engine.waitCalls(1)); }), r.win.userClose()});
    // The engine is still blocked when the loop returns.
    EXPECT_FALSE(r.loop());
    EXPECT_EQ(r.state(), StateRunning);
    EXPECT_EQ(r.engine.calls().size(), 1u);
  }
}

// ticks 0, 1 and 2 toggle the purge box to false, true and false; the caller's Purge is set to the
// opposite, so only the box can produce the value the engine sees.
TEST(UninstallWizard, PurgeIsTheCheckBoxAtTheClickAndTheResultReadsItAgain) {
  for (int ticks : {0, 1, 2}) {
    SCOPED_TRACE(ticks);
    // With 2 ticks the box goes on then off, so 2 % 2 == 0 expects no purge.
    const bool purge = ticks % 2 == 1;
    WizardRun r(true);
    installer::Result done;
    done.DataDir = "C:\\ProgramData\\Brennivo\\qz-conn";
    r.engine.outcome = done;
    std::deque<Step> steps = {ScriptedWindow::frame()};
    for (int i = 0; i < ticks; ++i) steps.insert(steps.end(), {r.clickPurge(), ScriptedWindow::frame()});
    steps.insert(steps.end(), {r.click(Screen::UninstallConfirm, &Scene::uninstallBtn), ScriptedWindow::frame(),
                               ScriptedWindow::frame(),
                               r.shows([](Scene& s) { s.screen = Screen::Running; }), releaseEngine(r),
                               r.waitForState(StateDone), ScriptedWindow::frame(),
                               r.shows([&](Scene& s) {
                                 s.screen = Screen::UninstallDone;
                                 s.result = done;
                                 // The done screen reads the purge choice again and must match the
                                 // checkbox.
                                 s.purged = purge;
                               }),
                               r.click(Screen::UninstallDone, &Scene::closeBtn), ScriptedWindow::frame()});
    r.win.script(std::move(steps));
    installer::Config cfg{.Access = installer::AccessNetwork, .Purge = !purge};
    EXPECT_FALSE(r.loop(cfg));
    const auto calls = r.engine.calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].Purge, purge);
    EXPECT_EQ(calls[0].Access, installer::AccessNetwork) << "an uninstall keeps the caller's Access";
    EXPECT_TRUE(calls[0].SidecarOptional);
  }
}

TEST(RunWindow, ExitCodeAndTheWindowSystemsError) {
  // With cancel runWindow returns 0 and writes nothing; a window destroyed with an error returns 1
  // and writes the message plus a newline to the stream.
  installer::Config cfg;
  {
    WizardRun r(false);
    r.win.script({ScriptedWindow::frame(), r.click(Screen::Welcome, &Scene::cancelBtn), ScriptedWindow::frame()});
    std::ostringstream err;
    EXPECT_EQ(runWindow(WizardKind::Install, r.win, "", cfg, err, r.hooks), 0);
    EXPECT_EQ(err.str(), "");
  }
  {
    WizardRun r(true);
    r.win.script({ScriptedWindow::frame(), r.win.destroyWith(NewError("window: lost the X server connection"))});
    std::ostringstream err;
    EXPECT_EQ(runWindow(WizardKind::Uninstall, r.win, "", cfg, err, r.hooks), 1);
    EXPECT_EQ(err.str(), "window: lost the X server connection\n");
  }
}

TEST(RunWindow, TitlesAndFixedSizes) {
  const ui::WindowOptions install = windowOptions(WizardKind::Install);
  EXPECT_EQ(install.title, "Quillora Storage Connector Setup");
  EXPECT_EQ(install.widthDp, 560);
  EXPECT_EQ(install.heightDp, 440);
  const ui::WindowOptions uninstall = windowOptions(WizardKind::Uninstall);
  EXPECT_EQ(uninstall.title, "Quillora Storage Connector Uninstall");
  EXPECT_EQ(uninstall.widthDp, 560);
  EXPECT_EQ(uninstall.heightDp, 400);
}

// Each of setState, progress and finish asks for one redraw, three in all; finish moves to Done
// and keeps the last step, total and message.
TEST(Manager, RedrawIsRequestedAfterEveryChange) {
  ScriptedWindow win({560, 440});
  auto m = newManager(&win, StateWelcome, "logs");
  const Snapshot fresh = m->snapshot();
  EXPECT_EQ(fresh.state, StateWelcome);
  EXPECT_EQ(fresh.step, 0);
  EXPECT_EQ(fresh.total, 0);
  EXPECT_EQ(fresh.message, "");
  EXPECT_EQ(fresh.result, nullptr);
  EXPECT_FALSE(fresh.err);

  m->setState(StateRunning);
  m->progress(3, 8, "Downloading");
  // A non-null result with an empty error is what brings the state to Done.
  m->finish(std::make_shared<const installer::Result>(), {});
  EXPECT_EQ(win.invalidations(), 3);
  const Snapshot done = m->snapshot();
  EXPECT_EQ(done.state, StateDone);
  EXPECT_EQ(done.step, 3);
  EXPECT_EQ(done.total, 8);
  EXPECT_EQ(done.message, "Downloading");
  EXPECT_NE(done.result, nullptr);
}

// Many progress reports from the worker while the window thread draws
// frames: run under ThreadSanitizer this proves the sharing sound.
TEST(Wizards, ProgressFloodWhileFramesAreDrawn) {
  WizardRun r(false);
  // This hook never blocks, so the flood runs while the window thread keeps drawing; i % 8 + 1
  // cycles the step through 2..8 then 1.
  r.hooks.install = [](installer::Config cfg) -> Expected<installer::Result> {
    for (int i = 1; i <= 2000; ++i) cfg.Progress(i % 8 + 1, 8, "step " + std::to_string(i));
    installer::Result res;
    res.URLs = {"http://127.0.0.1:8883/"};
    return res;
  };
  std::atomic<int> frames{0};
  // The until step counts each frame drawn until the worker's finish reaches Done, so at least one
  // frame overlaps the flood.
  r.win.script({ScriptedWindow::frame(), r.click(Screen::Welcome, &Scene::installBtn),
                ScriptedWindow::until([&] {
                  ++frames;
                  return r.state() == StateDone;
                }),
                ScriptedWindow::frame(), r.win.userClose()});
  EXPECT_FALSE(r.loop());
  EXPECT_EQ(r.state(), StateDone);
  EXPECT_GT(frames.load(), 0);
}

}  // namespace
}  // namespace qz::gui::testing
