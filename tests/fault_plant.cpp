/*
 * Sets up a directory with input files, runs the generator on it within the test process, and
 * inspects what is left. The constructor keeps the bytes of kpl.ct and rsq.ct, and restore()
 * writes them back, so one plant serves many runs. Both kinds of run share one helper and differ
 * only in the argument count.
 */
#include "tests/fault_plant.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "tests/support/plant_fixture.h"
#include "tool/run.h"

namespace fault_plant {

namespace fs = std::filesystem;
using namespace testing_util;

namespace {

void clear_dir(const fs::path &dir) {
  for (const auto &e : fs::directory_iterator(dir)) fs::remove_all(e.path());
}

}  // namespace

// The paths derive from dir, which is declared first in the struct and so already exists here.
Plant::Plant() : app(dir.path().string()), ct(dir.path() / "shared" / "ct"), tmp(dir.path() / "tmp") {
  fs::create_directories(tmp);
  EXPECT_TRUE(write_fixture_plant(dir.path(), app + "/items.txt"));
  kpl = read_bytes(ct / "kpl.ct");
  rsq = read_bytes(ct / "rsq.ct");
}

void Plant::restore() const {
  clear_dir(ct);
  clear_dir(tmp);
  write_bytes(ct / "kpl.ct", kpl);
  write_bytes(ct / "rsq.ct", rsq);
}

namespace {

RunResult run_with(const Plant &plant, bool forced, const RunOptions &options) {
  const std::string app_arg = "-A" + plant.app;
  const char *argv[] = {"dad_avaz", app_arg.c_str(), "-C"};
  RunResult r;
  Listing listing(&r.out);
  // An argument count of 2 hides the trailing "-C" from the generator.
  r.status = run_generator(forced ? 3 : 2, argv, listing, options);
  return r;
}

}  // namespace

RunResult run_plant(const Plant &plant, const RunOptions &options) { return run_with(plant, true, options); }

RunResult start_plant(const Plant &plant, const RunOptions &options) { return run_with(plant, false, options); }

std::vector<std::string> files_in(const fs::path &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  // Directory iteration has no specified order, and callers compare with fixed lists.
  std::sort(names.begin(), names.end());
  return names;
}

Bytes bytes_or_missing(const fs::path &path, bool *exists) {
  *exists = fs::exists(path);
  return *exists ? read_bytes(path) : Bytes{};
}

bool is_committed_ct(const Bytes &file) {
  auto u32 = [&](std::size_t at) {
    return static_cast<uint64_t>(file[at]) | static_cast<uint64_t>(file[at + 1]) << 8 |
           static_cast<uint64_t>(file[at + 2]) << 16 | static_cast<uint64_t>(file[at + 3]) << 24;
  };
  if (file.size() < 8 || file[0] != 'C' || file[1] != 'T' || file[2] != 0x00 || file[3] != 0x03) return false;
  const uint64_t count = u32(4);
  // With 2 entries the index ends at 8 + 56 = 64, so the first table's data must start at 64. The
  // 64-bit arithmetic keeps a huge count from wrapping.
  uint64_t next = 8 + 28 * count;
  // Keeps every index read in the loop inside the file.
  if (next > file.size()) return false;
  for (uint64_t i = 0; i < count; ++i) {
    const std::size_t at = static_cast<std::size_t>(8 + 28 * i);
    if (u32(at + 12) != next) return false;
    next += u32(at + 16) + u32(at + 20) * u32(at + 24);
  }
  return next == file.size();
}

int error_count(const std::string &listing) {
  const std::string key = "DAD_AVAZ: ";
  // The last match counts, as the closing line comes after all reports; "DAD_AVAZ: 2 ERRORS" gives
  // 2.
  const std::size_t at = listing.rfind(key);
  if (at == std::string::npos) return -1;
  return std::atoi(listing.c_str() + at + key.size());
}

bool contains(const std::string &text, const std::string &part) { return text.find(part) != std::string::npos; }

std::size_t occurrences(const std::string &text, const std::string &part) {
  std::size_t n = 0;
  // Moving on by one character finds overlaps: "aa" occurs twice in "aaa".
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace fault_plant
