/*
 * Tests where the installer's file logger puts its logs. logDirFrom tries candidate base
 * directories in order, and NewFileLogger uses the temporary directory, then the working
 * directory, then a logger that writes nothing. scratchCwd gives each test a fresh working
 * directory, and scopedTemp redirects the temporary directory. Regular files are planted as
 * blockers so that creating a directory fails on purpose.
 */
#include "installer/logger.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "testutil/env.h"

namespace qz::installer {
namespace {

namespace fs = std::filesystem;

// A scratch directory that is also the working directory for the test.
class scratchCwd {
 public:
  scratchCwd() : old_(fs::current_path()) {
    std::random_device rd;
    // Two random_device draws make the name unlikely to clash with another run at the same time.
    dir_ = fs::temp_directory_path() / ("qzinst-" + std::to_string(rd()) + std::to_string(rd()));
    fs::create_directories(dir_);
    fs::current_path(dir_);
  }
  // The old working directory is restored before the scratch tree is removed. The error_code
  // overloads keep the destructor from throwing if either step fails.
  ~scratchCwd() {
    std::error_code ec;
    fs::current_path(old_, ec);
    fs::remove_all(dir_, ec);
  }
  scratchCwd(const scratchCwd&) = delete;
  scratchCwd& operator=(const scratchCwd&) = delete;
  const fs::path& dir() const { return dir_; }
  // A regular file: nothing can be created below it.
  std::string blocker(const std::string& name) const {
    std::ofstream(dir_ / name) << "x";
    return (dir_ / name).string();
  }

 private:
  fs::path old_;
  fs::path dir_;
};

// Points the operating system's temporary directory at path.
struct scopedTemp {
  // All three variables are set because different platforms read different ones when finding the
  // temporary directory.
  explicit scopedTemp(const std::string& path) : tmpdir("TMPDIR", path), tmp("TMP", path), temp("TEMP", path) {}
  testutil::ScopedEnv tmpdir, tmp, temp;
};

std::vector<std::string> logFiles(const fs::path& dir) {
  std::vector<std::string> out;
  for (const auto& de : fs::directory_iterator(dir)) {
    // Only regular files count, so subdirectories such as qz-setup-logs itself are not listed.
    if (de.is_regular_file() && !de.is_symlink()) out.push_back(de.path().filename().string());
  }
  return out;
}

TEST(LogDir, Candidates) {
  scratchCwd cwd;
  const std::string blocked = cwd.blocker("file");
  fs::create_directories(cwd.dir() / "tmp");
  const std::string tmp = (cwd.dir() / "tmp").string();

  EXPECT_EQ(logDirFrom({tmp, "."}), (fs::path(tmp) / "qz-setup-logs").string());
  EXPECT_TRUE(fs::is_directory(fs::path(tmp) / "qz-setup-logs"));
  EXPECT_EQ(logDirFrom({tmp, "."}), (fs::path(tmp) / "qz-setup-logs").string());  // existing is fine
  // A regular file cannot hold a subdirectory, so the first candidate fails. The "." candidate
  // then wins and comes back as the bare relative name, not joined with ".".
  EXPECT_EQ(logDirFrom({blocked, "."}), "qz-setup-logs");
  // An empty candidate is passed over in the same way.
  EXPECT_EQ(logDirFrom({"", "."}), "qz-setup-logs");
  fs::remove_all(cwd.dir() / "qz-setup-logs");
  cwd.blocker("qz-setup-logs");  // neither can be created now
  // When every candidate fails, the empty string is returned, which NewFileLogger turns into the
  // discarding case.
  EXPECT_EQ(logDirFrom({blocked, "."}), "");
}

TEST(NewFileLogger, WritesIntoTheTemporaryDirectory) {
  scratchCwd cwd;
  fs::create_directories(cwd.dir() / "tmp");
  scopedTemp t((cwd.dir() / "tmp").string());
  FileLogger fl = NewFileLogger();
  ASSERT_TRUE(fl.Log);
  ASSERT_FALSE(fl.Dir.empty());
  EXPECT_TRUE(fs::equivalent(fl.Dir, cwd.dir() / "tmp" / "qz-setup-logs"));
  fl.Log->Inf().Svc("installer").Fn("progress").Str("step", "1/8").Comment("%s", "x").Write();
  // A debug record is filtered out, so the file must hold exactly one line, as checked below.
  fl.Log->Dbg().Write();  // below the installer's severity
  ASSERT_FALSE(fl.Log->Close());
  auto files = logFiles(fl.Dir);
  ASSERT_EQ(files.size(), 1u);
  EXPECT_EQ(files[0].rfind("qz-setup.", 0), 0u);
  EXPECT_EQ(files[0].substr(files[0].size() - 6), ".jsonl");
  std::ifstream in(fs::path(fl.Dir) / files[0]);
  std::string line;
  ASSERT_TRUE(std::getline(in, line));
  // The fragment fixes the field order: level, then service qz-setup, then the subsystem given to
  // Svc.
  EXPECT_NE(line.find("\"level\":\"info\",\"service\":\"qz-setup\",\"subsystem\":\"installer\""), std::string::npos);
  EXPECT_FALSE(std::getline(in, line));
}

TEST(NewFileLogger, FallsBackToTheWorkingDirectory) {
  scratchCwd cwd;
  // A path below a regular file cannot be created, so the temporary-directory candidate fails and
  // the working directory is used.
  scopedTemp t(cwd.blocker("notadir") + "/sub");
  FileLogger fl = NewFileLogger();
  ASSERT_TRUE(fl.Log);
  EXPECT_EQ(fl.Dir, "qz-setup-logs");
  fl.Log->Wrn().Svc("installer").Write();
  ASSERT_FALSE(fl.Log->Close());
  EXPECT_EQ(logFiles(cwd.dir() / "qz-setup-logs").size(), 1u);
}

TEST(NewFileLogger, FallsBackToDiscarding) {
  scratchCwd cwd;
  scopedTemp t(cwd.blocker("notadir") + "/sub");
  cwd.blocker("qz-setup-logs");
  FileLogger fl = NewFileLogger();
  ASSERT_TRUE(fl.Log);
  EXPECT_EQ(fl.Dir, "");
  fl.Log->Inf().Svc("installer").Comment("%s", "dropped").Write();
  // Close on the discarding logger reports no error either.
  EXPECT_FALSE(fl.Log->Close());
  // The discarding logger creates nothing, so only the two blocker files are present.
  EXPECT_EQ(logFiles(cwd.dir()).size(), 2u);  // the two blockers only
}

}  // namespace
}  // namespace qz::installer
