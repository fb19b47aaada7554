// Every screen, in the cases worth seeing, rendered at 1x and 2x and
// compared with reviewed screenshots. A failing comparison writes
// NAME.actual.png and NAME.diff.png beside NAME.png; QZ_UPDATE_GOLDEN=1
// rewrites the screenshots instead (review them before committing).
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <functional>
#include <iterator>

#include "gui/preview.h"
#include "ui/image.h"

namespace qz::gui {
namespace {

// Per channel; room for rounding differences between compilers, far below
// anything a layout or colour change produces.
constexpr int kTolerance = 24;

// One screenshot case: name is both the file stem and the test-name prefix, and set turns a
// default Scene into the state to draw; an empty set draws the default welcome screen.
struct goldenCase {
  const char* name;
  std::function<void(Scene&)> set;
};

// Builds an install result carrying only the given admin URLs and an optional warning.
installer::Result urls(std::vector<std::string> u, std::string warning = "") {
  installer::Result r;
  r.URLs = std::move(u);
  r.Warning = std::move(warning);
  return r;
}

// Builds an uninstall result carrying only a fixed data directory and an optional warning.
installer::Result dataDir(std::string warning = "") {
  installer::Result r;
  r.DataDir = "C:\\ProgramData\\Quillora\\Connector";
  r.Warning = std::move(warning);
  return r;
}

const std::string kLog = "C:\\ProgramData\\Quillora\\qz-setup\\logs";

// Every entry is rendered at 1x and 2x by the instantiation below, so a new entry needs two
// reviewed PNGs; the _null cases leave result unset, and failed_unknown has neither an error nor a
// log path.
const goldenCase kCases[] = {
    {"welcome", [](Scene&) {}},
    {"welcome_network", [](Scene& s) { s.accessSel.value.Value = "network"; }},
    {"running_start", [](Scene& s) { s.screen = Screen::Running; }},
    {"running_step", [](Scene& s) {
       s.screen = Screen::Running;
       // Step and total drive the progress bar: 3 of 8 fills three eighths of the track.
       s.step = 3, s.total = 8, s.message = "Downloading and verifying the release";
     }},
    {"running_full", [](Scene& s) {
       s.screen = Screen::Running;
       s.step = 8, s.total = 8, s.message = "Registering the uninstaller";
     }},
    {"running_removing", [](Scene& s) {
       s.screen = Screen::Running, s.uninstall = true;
       s.step = 2, s.total = 4, s.message = "Stopping the service";
     }},
    {"installdone_local", [](Scene& s) {
       s.screen = Screen::InstallDone;
       s.result = urls({"http://127.0.0.1:8883/setup"});
     }},
    {"installdone_network", [](Scene& s) {
       s.screen = Screen::InstallDone;
       s.result = urls({"https://192.168.1.20:8883/setup", "https://10.0.0.7:8883/setup",
                        "https://127.0.0.1:8883/setup"});
     }},
    {"installdone_warning", [](Scene& s) {
       s.screen = Screen::InstallDone;
       s.result = urls({"http://127.0.0.1:8883/setup"}, "the uninstall entry could not be written");
     }},
    {"installdone_null", [](Scene& s) { s.screen = Screen::InstallDone; }},
    {"failed_unknown", [](Scene& s) { s.screen = Screen::Failed; }},
    {"failed_error_log", [](Scene& s) {
       s.screen = Screen::Failed;
       s.err = NewError("fetch release: get channels.json: connection refused");
       s.logPath = kLog;
     }},
    {"failed_uninstall_long", [](Scene& s) {
       s.screen = Screen::Failed, s.uninstall = true;
       // Long enough that the failed screen has to wrap it over several lines.
       s.err = NewError(
           "remove service: qz-conn uninstall exited with code 3: the service did not stop within the time "
           "allowed, and the direct clean-up through the service manager failed as well: access is denied");
       s.logPath = kLog;
     }},
    {"uninstallconfirm", [](Scene& s) { s.screen = Screen::UninstallConfirm, s.uninstall = true; }},
    {"uninstallconfirm_checked", [](Scene& s) {
       s.screen = Screen::UninstallConfirm, s.uninstall = true;
       s.purgeCheck.Value = true;
     }},
    {"uninstalldone_kept", [](Scene& s) {
       s.screen = Screen::UninstallDone, s.uninstall = true;
       s.result = dataDir();
     }},
    {"uninstalldone_kept_warning", [](Scene& s) {
       s.screen = Screen::UninstallDone, s.uninstall = true;
       s.result = dataDir("qz-conn.exe is removed at the next restart");
     }},
    {"uninstalldone_purged", [](Scene& s) {
       s.screen = Screen::UninstallDone, s.uninstall = true, s.purged = true;
       s.result = dataDir();
     }},
    {"uninstalldone_purged_warning", [](Scene& s) {
       s.screen = Screen::UninstallDone, s.uninstall = true, s.purged = true;
       s.result = dataDir("qz-conn.exe is removed at the next restart");
     }},
    {"uninstalldone_null", [](Scene& s) { s.screen = Screen::UninstallDone, s.uninstall = true; }},
};

// Reads the whole file as bytes; a file that cannot be opened yields an empty vector rather than
// an error, leaving the decode step to report it.
std::vector<unsigned char> readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Binary mode keeps PNG bytes from any newline translation; an existing file is overwritten.
void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// Grey copy of the expected image with every pixel out of tolerance in red.
ui::Image diffImage(const ui::Image& want, const ui::Image& got, int* bad) {
  // Indexes got with want's offsets, so both must have the same size at 4 bytes per pixel; the
  // caller checks width and height first, and bad counts pixels, not channels.
  ui::Image d{want.width, want.height, std::vector<uint8_t>(want.pixels.size())};
  *bad = 0;
  for (size_t i = 0; i < want.pixels.size(); i += 4) {
    int worst = 0;
    // The largest difference over the four channels decides, so a pixel fails when any channel,
    // alpha included, is off by more than kTolerance.
    for (int c = 0; c < 4; ++c) worst = std::max(worst, std::abs(int(want.pixels[i + c]) - int(got.pixels[i + c])));
    const uint8_t grey = static_cast<uint8_t>(
        (want.pixels[i] * 3 + want.pixels[i + 1] * 6 + want.pixels[i + 2]) / 10 / 2 + 127);
    if (worst > kTolerance) {
      ++*bad;
      d.pixels[i] = 255, d.pixels[i + 1] = 0, d.pixels[i + 2] = 0;
    } else {
      d.pixels[i] = d.pixels[i + 1] = d.pixels[i + 2] = grey;
    }
    // Every diff pixel is opaque whatever the source alpha.
    d.pixels[i + 3] = 255;
  }
  return d;
}

// The parameter pairs an index into kCases with an integer scale.
class Golden : public ::testing::TestWithParam<std::tuple<size_t, int>> {};

TEST_P(Golden, MatchesReviewedScreenshot) {
  const auto [index, scale] = GetParam();
  const goldenCase& c = kCases[index];
  Scene s;
  c.set(s);
  // Static, so it is built once and shared by every parameterized run.
  static const Look look;
  ui::Renderer r;
  const ui::Image got = renderScene(s, static_cast<float>(scale), look, r).ToImage();
  // Case "welcome" at scale 2 gives QZ_GOLDEN_DIR/welcome@2x, to which .png, .diff.png and
  // .actual.png are appended.
  const std::string base = std::string(QZ_GOLDEN_DIR) + "/" + c.name + "@" + std::to_string(scale) + "x";
  const char* update = std::getenv("QZ_UPDATE_GOLDEN");
  // Only the exact value "1" rewrites; the case is then skipped, so it neither passes nor
  // compares.
  if (update && std::string(update) == "1") {
    writeFile(base + ".png", ui::EncodePNG(got));
    GTEST_SKIP() << "rewrote " << base << ".png";
  }
  const auto bytes = readFile(base + ".png");
  auto want = ui::DecodePNG(bytes);
  // A missing or undecodable screenshot ends this case here, before want is dereferenced below.
  ASSERT_TRUE(want) << base << ".png: " << want.error().Message();
  // A size mismatch skips the pixel diff, so only .actual.png is written and the message reports 0
  // differing pixels.
  bool same = want->width == got.width && want->height == got.height;
  int bad = 0;
  if (same) {
    const ui::Image diff = diffImage(*want, got, &bad);
    same = bad == 0;
    if (!same) writeFile(base + ".diff.png", ui::EncodePNG(diff));
  }
  if (!same) writeFile(base + ".actual.png", ui::EncodePNG(got));
  EXPECT_TRUE(same) << c.name << " at " << scale << "x: " << bad << " pixels differ (size " << got.width << "x"
                    << got.height << " vs " << want->width << "x" << want->height << "); see " << base
                    << ".actual.png and .diff.png";
}

// Combine yields every case index with scale 1 and 2, and the name generator turns index 0 at
// scale 2 into "welcome_2x".
INSTANTIATE_TEST_SUITE_P(Screens, Golden,
                         ::testing::Combine(::testing::Range<size_t>(0, std::size(kCases)), ::testing::Values(1, 2)),
                         [](const auto& info) {
                           return std::string(kCases[std::get<0>(info.param)].name) + "_" +
                                  std::to_string(std::get<1>(info.param)) + "x";
                         });

}  // namespace
}  // namespace qz::gui
