#include "loglib/rotatingfile.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include "loglib/format.h"

namespace qz::loglib {

namespace fs = std::filesystem;

namespace {
constexpr std::size_t flushThreshold = std::size_t{64} * 1024;
}

fileFamily::fileFamily(const std::string& basePath) {
  const std::size_t slash = basePath.find_last_of("/\\");
  if (slash == std::string::npos) {
    link = basePath;
  } else {
    dir = basePath.substr(0, slash == 0 ? 1 : slash);
    link = basePath.substr(slash + 1);
  }
  const std::size_t dot = link.rfind('.');
  if (dot == std::string::npos) {
    prefix = link;
  } else {
    prefix = link.substr(0, dot);
    ext = link.substr(dot);
  }
}

namespace {
bool endsWith(const std::string& s, const std::string& suffix) {
  return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
}
}  // namespace

bool fileFamily::member(const std::string& name) const {
  if (name == link || name == prefix + ".error" + ext) return false;
  if (name.rfind(prefix + ".", 0) != 0) return false;
  return endsWith(name, ext) || endsWith(name, ext + ".gz");
}

rotatingFile::rotatingFile(rotatingFileConfig cfg) : cfg_(std::move(cfg)), fam_(cfg_.basePath) {}

rotatingFile::~rotatingFile() {
  (void)Close();
  tasks_.Wait();
}

std::string rotatingFile::join(const std::string& name) const {
  if (fam_.dir.empty()) return name;
  if (fam_.dir.back() == '/' || fam_.dir.back() == '\\') return fam_.dir + name;
  return fam_.dir + "/" + name;
}

void rotatingFile::setHeader(headerFn h) {
  std::lock_guard lock(mu_);
  cfg_.header = std::move(h);
}

std::string rotatingFile::current() {
  std::lock_guard lock(mu_);
  return file_ ? join(currentName_) : std::string();
}

qz::Error rotatingFile::WriteLine(Severity, std::string_view line) { return write(line); }

qz::Error rotatingFile::write(std::string_view bytes) {
  std::lock_guard lock(mu_);
  if (closed_) return qz::NewError("write " + cfg_.basePath + ": file sink is closed");
  if (!file_) {
    if (qz::Error err = openFirstLocked()) return err;
  }
  buf_.append(bytes);
  size_ += static_cast<std::int64_t>(bytes.size());
  // The line that crossed the limit stays; the next one starts the new file.
  if (cfg_.maxSize > 0 && size_ > cfg_.maxSize) {
    if (qz::Error err = flushLocked()) return err;
    return rotateLocked();
  }
  if (buf_.size() >= flushThreshold) return flushLocked();
  return {};
}

qz::Error rotatingFile::flushLocked() {
  if (buf_.empty() || !file_) return {};
  qz::Error err = file_->write(buf_);
  buf_.clear();
  return err;
}

qz::Error rotatingFile::EndBatch() {
  std::lock_guard lock(mu_);
  return flushLocked();
}

qz::Error rotatingFile::openFirstLocked() {
  if (cfg_.createDir && !fam_.dir.empty()) {
    if (qz::Error err = makeDirs(fam_.dir, 0755)) return err;
  }
  const auto now = cfg_.clock ? cfg_.clock() : std::chrono::system_clock::now();
  const std::string name = fam_.fileName(fileStamp(now, cfg_.localTime));
  qz::Error err;
  bool notFound = false;
  auto f = appendFile::open(join(name), cfg_.mode, err, notFound);
  if (!f) return err;
  file_ = std::move(f);
  currentName_ = name;
  // A rotation at once: same second, same file; it runs the header hook
  // and the first clean-up pass. It reuses the moment read above: a second
  // boundary in between must not leave an empty file behind.
  if (qz::Error rerr = rotateLocked(now)) return rerr;
  if (size_ == 0 && cfg_.header) {
    const std::string h = cfg_.header(join(currentName_));
    if (!h.empty()) {
      if (qz::Error herr = file_->write(h)) return herr;
      size_ += static_cast<std::int64_t>(h.size());
    }
  }
  return {};
}

qz::Error rotatingFile::Rotate() {
  std::lock_guard lock(mu_);
  if (closed_) return qz::NewError("rotate " + cfg_.basePath + ": file sink is closed");
  if (!file_) return openFirstLocked();
  if (qz::Error err = flushLocked()) return err;
  return rotateLocked();
}

qz::Error rotatingFile::rotateLocked() {
  return rotateLocked(cfg_.clock ? cfg_.clock() : std::chrono::system_clock::now());
}

qz::Error rotatingFile::rotateLocked(std::chrono::system_clock::time_point now) {
  const std::string name = fam_.fileName(fileStamp(now, cfg_.localTime));
  qz::Error err;
  bool notFound = false;
  auto f = appendFile::open(join(name), cfg_.mode, err, notFound);
  if (!f && notFound && !fam_.dir.empty()) {
    if (!makeDirs(fam_.dir, 0755)) f = appendFile::open(join(name), cfg_.mode, err, notFound);
  }
  if (!f) return err;  // keep writing to the old file
  if (file_) (void)file_->close();
  file_ = std::move(f);
  currentName_ = name;
  size_ = 0;
  if (cfg_.header) {
    const std::string h = cfg_.header(join(currentName_));
    if (!h.empty()) {
      if (qz::Error herr = file_->write(h)) return herr;
      size_ += static_cast<std::int64_t>(h.size());
    }
  }
  // The link moves with the rotation, not in the pass: passes run unordered
  // and protect the link's target, so a link that lagged behind the files a
  // pass lists would shield an older file while newer ones are deleted -- a
  // gap in a signed chain.
  relink(cfg_.basePath, currentName_);
  startCleanup();
  return {};
}

void rotatingFile::startCleanup() {
  tasks_.Run([base = cfg_.basePath, fam = fam_, dir = fam_.dir, backups = cfg_.backups, cleanup = cfg_.cleanup,
              this] {
    std::vector<familyFile> files;
    std::error_code ec;
    fs::directory_iterator it(dir.empty() ? fs::path(".") : fs::path(dir), ec);
    if (ec) return;  // listing failed: this pass ends, the next one retries
    for (const auto& de : it) {
      std::error_code e2;
      if (!de.is_regular_file(e2)) continue;
      std::string name = de.path().filename().string();
      if (!fam.member(name)) continue;
      familyFile ff{name, static_cast<std::int64_t>(de.file_size(e2)), de.last_write_time(e2)};
      if (e2) continue;
      files.push_back(std::move(ff));
    }
    std::stable_sort(files.begin(), files.end(),
                     [](const familyFile& a, const familyFile& b) { return a.modTime < b.modTime; });
    if (cleanup) {
      cleanup(base, backups, files, tasks_);
      return;
    }
    // No clean-up hook (single-file sinks): only the newest file stays.
    for (std::size_t i = 0; i + 1 < files.size(); ++i) {
      const std::string path = dir.empty() ? files[i].name : (fs::path(dir) / files[i].name).string();
      fs::remove(path, ec);
    }
  });
}

qz::Error rotatingFile::Close() {
  std::lock_guard lock(mu_);
  if (closed_) return {};
  closed_ = true;
  if (!file_) return {};
  qz::Error err = flushLocked();
  qz::Error cerr = file_->close();
  file_.reset();
  return err ? err : cerr;
}

}  // namespace qz::loglib
