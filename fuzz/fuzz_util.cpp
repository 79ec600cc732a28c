/*
 * Gives the targets a private place for their files and a second opinion on CT files, read
 * straight from the bytes instead of through the CT library. The scratch directory is made on
 * first use; enter_dir also remembers where the process started, so leave_dir needs an enter_dir
 * before it. parse_sound_ct decides which files may be updated, and is_committed_layout holds the
 * result to the stricter rule of index order without gaps. A failed check or change of directory
 * aborts the process.
 */
#include "fuzz/fuzz_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fuzz_util {

namespace fs = std::filesystem;

namespace {

// Little-endian, low byte first: 43 54 reads as 0x5443. The casts to uint8_t keep bytes from 0x80
// up from sign-extending into the high bits. Nothing here tests the range, so callers compare with
// the file size first.
uint32_t get_u16(std::string_view b, std::size_t at) {
  return static_cast<uint32_t>(static_cast<uint8_t>(b[at])) | static_cast<uint32_t>(static_cast<uint8_t>(b[at + 1])) << 8;
}

uint32_t get_u32(std::string_view b, std::size_t at) { return get_u16(b, at) | get_u16(b, at + 2) << 16; }

constexpr std::size_t kHeader = 8;
constexpr std::size_t kEntry = 28;

void remove_scratch() {
  std::error_code ec;
  fs::remove_all(scratch_dir(), ec);
}

}  // namespace

const std::string &scratch_dir() {
  static const std::string dir = [] {
    // A file system in memory where there is one: replacing a file on a
    // disk file system may flush it, which would cost more than the run.
    std::error_code ec;
    const fs::path base = fs::is_directory("/dev/shm", ec) ? fs::path("/dev/shm") : fs::temp_directory_path();
    // The process id keeps fuzzers running side by side apart; a directory left under a reused id
    // is cleared first.
    const fs::path path = base / ("dad_avaz_fuzz_" + std::to_string(getpid()));
    fs::remove_all(path, ec);
    fs::create_directories(path);
    return path.string();
  }();
  // Registered once `dir` is built: exit handlers run in reverse order, so remove_scratch still
  // finds the string alive.
  static const bool registered = std::atexit(remove_scratch) == 0;
  (void)registered;
  return dir;
}

PlatformOps quick_ops() {
  PlatformOps ops = plat_native_ops();
  ops.pause_ms = [](unsigned) {};
  ops.sync_file = [](std::FILE *stream) { return std::fflush(stream) == 0 ? 0 : -1; };
  ops.sync_dir = [](const std::string &) { return 0; };
  return ops;
}

namespace {
// The directory the fuzzer started in, held open: going back to it needs no
// text of its path, whose length would show in the coverage.
int g_start_dir = -1;
}  // namespace

void enter_dir(const std::string &dir) {
  // Opened once, so a second enter_dir without a leave_dir keeps the first start directory. A
  // failed open leaves -1, on which leave_dir aborts.
  if (g_start_dir < 0) g_start_dir = open(".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (chdir(dir.c_str()) != 0) std::abort();
}

void leave_dir() {
  if (fchdir(g_start_dir) != 0) std::abort();
}

int check_as_line_and_file(const uint8_t *data, std::size_t size, void (*check_line)(std::string_view input),
                           void (*check_file)(std::string_view input)) {
  const std::string_view input(reinterpret_cast<const char *>(data), size);
  check_line(input);
  enter_dir();
  check_file(input);
  leave_dir();
  return 0;
}

void make_dirs(const std::string &path) {
  std::error_code ec;
  fs::create_directories(path, ec);
}

void write_file(const std::string &path, std::string_view bytes) {
  remove_file(path);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string read_file(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool file_exists(const std::string &path) {
  std::error_code ec;
  return fs::exists(path, ec);
}

void remove_file(const std::string &path) {
  std::error_code ec;
  fs::remove(path, ec);
}

std::vector<std::string> list_dir(const std::string &dir) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto &e : fs::directory_iterator(dir, ec)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

std::vector<std::string_view> split(std::string_view input, std::string_view separator, std::size_t parts) {
  std::vector<std::string_view> out;
  // Stops one short of `parts`, leaving room for the rest: "a,b,c,d" cut at commas into 3 gives
  // "a", "b" and "c,d". Empty input gives one empty piece.
  while (out.size() + 1 < parts) {
    const std::size_t at = input.find(separator);
    if (at == std::string_view::npos) break;
    out.push_back(input.substr(0, at));
    input.remove_prefix(at + separator.size());
  }
  out.push_back(input);
  return out;
}

void silence_stdout() {
  if (std::freopen("/dev/null", "w", stdout) == nullptr) std::abort();
}

void check(bool ok, const char *what) {
  if (ok) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

bool parse_sound_ct(std::string_view file, std::vector<RawTable> *tables) {
  tables->clear();
  if (file.size() < kHeader || get_u16(file, 0) != 0x5443 || get_u16(file, 2) != 0x0300) return false;
  const uint64_t count = get_u32(file, 4);
  // In 64 bits even a count of 0xFFFFFFFF cannot wrap: 8 + 28 * 4294967295 = 120259084268.
  const uint64_t data_start = kHeader + kEntry * count;
  if (data_start > file.size()) return false;
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  for (uint64_t i = 0; i < count; ++i) {
    const std::size_t at = static_cast<std::size_t>(kHeader + kEntry * i);
    RawTable t;
    t.type = static_cast<uint16_t>(get_u16(file, at));
    t.name.assign(file.substr(at + 2, 10));
    const uint64_t offset = get_u32(file, at + 12);
    t.header_length = get_u32(file, at + 16);
    t.row_length = get_u32(file, at + 20);
    t.row_count = get_u32(file, at + 24);
    const uint64_t size = t.header_length + uint64_t{t.row_length} * t.row_count;
    if (offset == 0) {
      // Offset 0 means no data, so a header or rows are refused; a row length alone is accepted.
      if (t.header_length > 0 || t.row_count > 0) return false;
    } else {
      // The size is compared first, so that file.size() - size cannot go below zero and wrap.
      if (offset < data_start || size > file.size() || offset > file.size() - size) return false;
      t.data.assign(file.substr(static_cast<std::size_t>(offset), static_cast<std::size_t>(size)));
      if (size > 0) spans.emplace_back(offset, offset + size);
    }
    tables->push_back(std::move(t));
  }
  std::sort(spans.begin(), spans.end());
  // Sorted by start, an overlap shows between neighbours; 64-80 and 80-90 merely touch and pass.
  // Empty tables were left out above, as they may share an offset.
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first < spans[i - 1].second) return false;
  }
  return true;
}

bool is_committed_layout(std::string_view file) {
  if (file.size() < kHeader || get_u16(file, 0) != 0x5443 || get_u16(file, 2) != 0x0300) return false;
  const uint64_t count = get_u32(file, 4);
  uint64_t next = kHeader + kEntry * count;
  if (next > file.size()) return false;
  for (uint64_t i = 0; i < count; ++i) {
    const std::size_t at = static_cast<std::size_t>(kHeader + kEntry * i);
    // An empty table must carry the running position too, though it does not advance it.
    if (get_u32(file, at + 12) != next) return false;
    next += get_u32(file, at + 16) + uint64_t{get_u32(file, at + 20)} * get_u32(file, at + 24);
  }
  return next == file.size();
}

}  // namespace fuzz_util
