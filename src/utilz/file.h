// Files: RAII handles, temporary files that clean up after themselves,
// streaming digests and copies. Paths are UTF-8 text on every platform.
//
//   auto tmp = CreateTemp("qz-conn-upgrade-", ".bin");   // in the temp dir
//   if (!tmp) return tmp.error();
//   ... write tmp->file ...
//   tmp->guard.Release();   // keep it; otherwise it is removed on scope exit
#pragma once

#include <array>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <string_view>

#include "base/error.h"

namespace qz::utilz {

struct FileCloser {
  void operator()(std::FILE* f) const;
};
using FilePtr = std::unique_ptr<std::FILE, FileCloser>;

// Opens with an fopen mode ("rb", "wb", ...). Error: "open PATH: reason".
Expected<FilePtr> OpenFile(const std::string& path, const char* mode);

// Closes and reports a failure to flush ("close PATH: reason").
Error CloseFile(FilePtr f, const std::string& path);

// Removes a file; a missing file is not an error.
Error RemoveFile(const std::string& path);

bool FileExists(const std::string& path);

// Renames, replacing an existing target.
Error RenameFile(const std::string& from, const std::string& to);

// Reads a whole (small) file into memory.
Expected<std::string> ReadFile(const std::string& path);

// Writes data to path, replacing it; new files get `perm` (on Windows only
// the owner's write bit counts).
Error WriteFile(const std::string& path, std::string_view data, unsigned perm);

// The system's temporary directory, without a trailing separator.
std::string TempDir();

char PathSeparator();

// An environment variable as UTF-8 text; empty when unset.
std::string GetEnv(const char* name);
std::string JoinPath(std::string_view dir, std::string_view name);

// Removes a path when it goes out of scope, unless released.
class RemoveGuard {
 public:
  RemoveGuard() = default;
  explicit RemoveGuard(std::string path) : path_(std::move(path)) {}
  ~RemoveGuard() { Run(); }
  RemoveGuard(RemoveGuard&& o) noexcept : path_(std::move(o.path_)) { o.path_.clear(); }
  RemoveGuard& operator=(RemoveGuard&& o) noexcept {
    if (this != &o) {
      Run();
      path_ = std::move(o.path_);
      o.path_.clear();
    }
    return *this;
  }
  RemoveGuard(const RemoveGuard&) = delete;
  RemoveGuard& operator=(const RemoveGuard&) = delete;
  void Release() { path_.clear(); }
  void Run() {
    if (!path_.empty()) (void)RemoveFile(path_);
    path_.clear();
  }

 private:
  std::string path_;
};

// A temporary file open for writing. Whenever it is removed (destruction,
// assignment) the file is closed first: Windows cannot delete an open file.
struct TempFile {
  std::string path;
  RemoveGuard guard;
  FilePtr file;

  TempFile() = default;
  TempFile(std::string p, RemoveGuard g, FilePtr f) : path(std::move(p)), guard(std::move(g)), file(std::move(f)) {}
  TempFile(TempFile&&) = default;
  TempFile& operator=(TempFile&& o) noexcept {
    if (this != &o) {
      file.reset();
      guard = std::move(o.guard);
      file = std::move(o.file);
      path = std::move(o.path);
    }
    return *this;
  }
  ~TempFile() {
    file.reset();
    guard.Run();
  }
};

// Creates a new file prefix + random + suffix in TempDir(), open for
// writing in binary mode, readable only by its owner.
Expected<TempFile> CreateTemp(std::string_view prefix, std::string_view suffix);

// The raw 64-byte SHA-512 of a file's content, streamed in large blocks.
Expected<std::string> FileSHA512(const std::string& fname);

// Streams src into dst (created with `perm`, or truncated) through a bounded
// buffer. Copying a file onto itself leaves it untouched and succeeds.
Error CopyFile(const std::string& src, const std::string& dst, unsigned perm);

// The per-machine data folder of a product: %ProgramData%\Brennivo\<slug>.
std::string StandardAppDataDir(std::string_view slug);

}  // namespace qz::utilz
