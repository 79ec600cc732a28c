// Helpers shared by the test programs.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"

namespace testing_util {

using Bytes = std::vector<uint8_t>;

// A fresh directory below the system's temporary directory, removed with
// everything in it when the object goes.
class ScratchDir {
 public:
  ScratchDir();
  ~ScratchDir();
  ScratchDir(const ScratchDir &) = delete;
  ScratchDir &operator=(const ScratchDir &) = delete;

  const std::filesystem::path &path() const { return path_; }
  // The path of `relative` below the directory, as a generic string.
  std::string file(const std::string &relative) const;

 private:
  std::filesystem::path path_;
};

// Installs a table of platform operations for the lifetime of the object and
// restores the native ones afterwards. Starts as a copy of the native table.
class ScopedOps {
 public:
  ScopedOps();
  ~ScopedOps();
  ScopedOps(const ScopedOps &) = delete;
  ScopedOps &operator=(const ScopedOps &) = delete;

  PlatformOps ops;
};

// The object a test hung on the table in force as its context (see
// PlatformOps::context), for the test's own entries of that table.
template <class T>
T &ops_context() {
  return *static_cast<T *>(plat_context());
}

Bytes read_bytes(const std::filesystem::path &path);
void write_bytes(const std::filesystem::path &path, const Bytes &bytes);
void write_text(const std::filesystem::path &path, const std::string &text);

// Little-endian building blocks for hand-made fixtures.
void put_u16(Bytes &b, uint16_t v);
void put_u32(Bytes &b, uint32_t v);
void put_name(Bytes &b, const std::string &name, std::size_t width);

// Sets an environment variable for the lifetime of the object (unset when
// `value` is nullptr) and restores the old state afterwards.
class ScopedEnv {
 public:
  ScopedEnv(const char *name, const char *value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv &) = delete;
  ScopedEnv &operator=(const ScopedEnv &) = delete;

 private:
  std::string name_;
  bool had_ = false;
  std::string old_;
};

// The working directory for the lifetime of the object, so that files named
// without a path (item files, message files) are found relative to `dir`.
class ScopedWorkingDir {
 public:
  explicit ScopedWorkingDir(const std::filesystem::path &dir) : old_(std::filesystem::current_path()) {
    std::filesystem::current_path(dir);
  }
  ~ScopedWorkingDir() { std::filesystem::current_path(old_); }
  ScopedWorkingDir(const ScopedWorkingDir &) = delete;
  ScopedWorkingDir &operator=(const ScopedWorkingDir &) = delete;

 private:
  std::filesystem::path old_;
};

// Whether a file's last-access stamp stays as it was set when the file is
// opened again through the platform (without reading data). POSIX compares
// last-write times only, and Windows moves the stamp on reads alone; Wine
// reads every file it opens, which moves the stamp on file systems that keep
// one. Tests that need two files to compare equal after they were opened
// state this premise and are skipped, with the reason, where it does not hold.
bool opening_keeps_last_access();
constexpr const char *kOpeningMovesLastAccess =
    "premise not met: opening a file moves its last-access stamp on this system (Wine reads every file it opens), "
    "so two files that were opened do not reliably carry equal stamps";

}  // namespace testing_util
