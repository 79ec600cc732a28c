#include "tests/support/test_util.h"

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>

namespace testing_util {

namespace fs = std::filesystem;

#ifdef _WIN32
namespace {

// Removes `path` and everything below it through the platform's native
// calls. The C++ library's directory walk on Windows cannot read below
// MAX_PATH characters (it ends with "no such file"), so trees that tests
// make deeper than that would stay behind in the temporary directory.
// Windows only: there the walk meets no symbolic links of the tests, which
// it would follow.
void remove_tree_natively(const std::string &path) {
  const PlatformOps &ops = plat_native_ops();
  if (ops.file_kind(path) != FileKind::directory) {
    ops.remove_file(path);
    return;
  }
  std::vector<std::string> names;
  if (ops.list_dir(path, &names)) {
    for (const std::string &name : names) remove_tree_natively(path + "/" + name);
  }
  ops.remove_dir(path);
}

}  // namespace
#endif

// The names are this process's id, the time of its first scratch directory
// and a count: test programs that run side by side, or one after another,
// never draw the same names, so that a directory left behind by a program
// that was killed takes no name that a later program wants.
ScratchDir::ScratchDir() {
  static const std::string stem = "dad_avaz_test_" + std::to_string(plat_native_ops().process_id()) + "_" +
                                  std::to_string(std::chrono::system_clock::now().time_since_epoch().count()) + "_";
  static uint64_t count = 0;
  const fs::path base = fs::temp_directory_path();
  for (int i = 0; i < 100; ++i) {
    fs::path candidate = base / (stem + std::to_string(count++));
    std::error_code ec;
    if (fs::create_directory(candidate, ec)) {
      path_ = candidate;
      return;
    }
  }
  throw std::runtime_error("no scratch directory");
}

ScratchDir::~ScratchDir() {
  std::error_code ec;
  fs::remove_all(path_, ec);
#ifdef _WIN32
  if (fs::exists(path_, ec)) {
    // The platform names files in UTF-8.
    const std::u8string name = path_.u8string();
    remove_tree_natively(std::string(name.begin(), name.end()));
  }
#endif
}

std::string ScratchDir::file(const std::string &relative) const { return (path_ / relative).generic_string(); }

ScopedOps::ScopedOps() : ops(plat_native_ops()) { plat_set_ops(&ops); }
ScopedOps::~ScopedOps() { plat_set_ops(nullptr); }

Bytes read_bytes(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_bytes(const fs::path &path, const Bytes &bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void write_text(const fs::path &path, const std::string &text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

void put_u16(Bytes &b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v));
  b.push_back(static_cast<uint8_t>(v >> 8));
}

void put_u32(Bytes &b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}

void put_name(Bytes &b, const std::string &name, std::size_t width) {
  for (std::size_t i = 0; i < width; ++i) b.push_back(i < name.size() ? static_cast<uint8_t>(name[i]) : 0);
}

ScopedEnv::ScopedEnv(const char *name, const char *value) : name_(name) {
  if (const char *old = std::getenv(name)) {
    had_ = true;
    old_ = old;
  }
#ifdef _WIN32
  _putenv_s(name, value != nullptr ? value : "");
#else
  if (value != nullptr) {
    setenv(name, value, 1);
  } else {
    unsetenv(name);
  }
#endif
}

ScopedEnv::~ScopedEnv() {
#ifdef _WIN32
  _putenv_s(name_.c_str(), had_ ? old_.c_str() : "");
#else
  if (had_) {
    setenv(name_.c_str(), old_.c_str(), 1);
  } else {
    unsetenv(name_.c_str());
  }
#endif
}

bool opening_keeps_last_access() {
  static const bool keeps = [] {
    const PlatformOps &ops = plat_native_ops();
    ScratchDir dir;
    const std::string path = dir.file("probe.txt");
    write_text(path, "probe");
    std::FILE *f = ops.open_file(path, "rb+", nullptr);
    if (f == nullptr) return false;
    // Well before the last write, so that a file system that updates the
    // stamp lazily (relatime) updates it at the next read.
    FileStamps set;
    const bool set_ok = ops.get_file_stamps(f, &set) == 0;
    set.access = set.write - set.write / 100;
    set.creation = set.access;
    // What the platform reports for the stamps just set (on POSIX all three
    // are the last-write time).
    FileStamps expected;
    const bool written =
        set_ok && ops.set_file_stamps(f, &set) == 0 && ops.get_file_stamps(f, &expected) == 0;
    ops.close_file(f);
    if (!written) return false;
    f = ops.open_file(path, "rb+", nullptr);
    if (f == nullptr) return false;
    FileStamps again;
    const bool read = ops.get_file_stamps(f, &again) == 0;
    ops.close_file(f);
    return read && again.access == expected.access;
  }();
  return keeps;
}

}  // namespace testing_util
