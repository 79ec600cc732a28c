// Inputs that claim far more than they hold, and memory that cannot be had.
//
// The program's allocations are watched through the global operator new of
// this test program: a kpl.ct whose index claims billions of entries or
// rows, entries that share their data, and an item file that is one endless
// line are handled with memory in proportion to the files' real size. When
// memory runs out, at any allocation of a run, the run ends with "FATAL: not
// enough memory" or reports the output it could not write, and leaves every
// file as it was or complete.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <string>
#include <vector>

#include "model/item_memory.h"
#include "items/items.h"
#include "tests/fault_plant.h"
#include "tests/support/ct_fixture.h"
#include "tool/run.h"

namespace {

// What the program allocated while `watching` is set; the allocation with
// the number `fail_at` fails.
struct Allocations {
  bool watching = false;
  std::size_t count = 0;
  std::size_t fail_at = SIZE_MAX;
  std::size_t live = 0;
  std::size_t peak = 0;
};

// The replaced operator new can reach nothing but a process-wide record; the
// table of operations carries the same record as its context.
Allocations g_alloc;

void *allocate(std::size_t size, std::size_t alignment) {
  if (g_alloc.watching && g_alloc.count++ == g_alloc.fail_at) return nullptr;
  const std::size_t n = size == 0 ? 1 : size;
  void *p = alignment <= alignof(std::max_align_t) ? std::malloc(n)
                                                   : std::aligned_alloc(alignment, (n + alignment - 1) / alignment * alignment);
  if (p != nullptr && g_alloc.watching) {
    g_alloc.live += malloc_usable_size(p);
    g_alloc.peak = std::max(g_alloc.peak, g_alloc.live);
  }
  return p;
}

// Item arrays live in blocks mapped through the platform: their mapping
// counts as an allocation that can fail, their arrays towards the peak.
void watch_item_memory(PlatformOps *ops) {
  ops->context = &g_alloc;
  ops->map_memory = [](std::size_t size) -> void * {
    Allocations &alloc = testing_util::ops_context<Allocations>();
    if (alloc.watching && alloc.count++ == alloc.fail_at) return nullptr;
    return plat_native_ops().map_memory(size);
  };
}

void release(void *p) {
  if (p == nullptr) return;
  if (g_alloc.watching) g_alloc.live -= std::min(g_alloc.live, malloc_usable_size(p));
  std::free(p);
}

}  // namespace

void *operator new(std::size_t size) {
  void *p = allocate(size, 0);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void *operator new[](std::size_t size) { return operator new(size); }
void *operator new(std::size_t size, std::align_val_t a) {
  void *p = allocate(size, static_cast<std::size_t>(a));
  if (p == nullptr) throw std::bad_alloc();
  return p;
}
void *operator new[](std::size_t size, std::align_val_t a) { return operator new(size, a); }
void *operator new(std::size_t size, const std::nothrow_t &) noexcept { return allocate(size, 0); }
void *operator new[](std::size_t size, const std::nothrow_t &) noexcept { return allocate(size, 0); }
void operator delete(void *p) noexcept { release(p); }
void operator delete[](void *p) noexcept { release(p); }
void operator delete(void *p, std::size_t) noexcept { release(p); }
void operator delete[](void *p, std::size_t) noexcept { release(p); }
void operator delete(void *p, std::align_val_t) noexcept { release(p); }
void operator delete[](void *p, std::align_val_t) noexcept { release(p); }
void operator delete(void *p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete[](void *p, std::size_t, std::align_val_t) noexcept { release(p); }
void operator delete(void *p, const std::nothrow_t &) noexcept { release(p); }
void operator delete[](void *p, const std::nothrow_t &) noexcept { release(p); }

namespace {

namespace fs = std::filesystem;
using namespace testing_util;
using fault_plant::bytes_or_missing;
using fault_plant::error_count;
using fault_plant::files_in;

const std::string kSep79 = std::string(79, '-') + "\n";

// The listing behind the banner, argument and directory lines.
std::string body(const std::string &listing) {
  const std::size_t head_end = listing.find(kSep79, kSep79.size());
  return head_end == std::string::npos ? listing : listing.substr(head_end + kSep79.size());
}
const std::string kBadIndex = "****************** can't read Index in CT File *****************\n";

struct Watched {
  std::string out;
  int status = -1;
  std::size_t peak = 0;  // the most bytes the run held at once
  bool escaped = false;  // memory running out was not handled
};

// A forced run of the generator on `app`, its allocations watched.
Watched watched_run(const std::string &app, std::size_t fail_at = SIZE_MAX) {
  const std::string app_arg = "-A" + app;
  const char *argv[] = {"dad_avaz", app_arg.c_str(), "-C"};
  g_alloc = Allocations{};
  g_alloc.fail_at = fail_at;
  ItemMemory item_memory;
  g_alloc.watching = true;
  Watched w;
  // The listing goes to a file, so that printing it allocates nothing the
  // watch would count.
  std::FILE *printed = std::tmpfile();
  Listing listing(printed);
  try {
    w.status = run_generator(3, argv, listing, RunOptions{.item_memory = &item_memory});
  } catch (const std::bad_alloc &) {
    w.escaped = true;
  }
  g_alloc.watching = false;
  // At most the two peaks together.
  w.peak = g_alloc.peak + item_memory_use(item_memory).peak;
  if (printed != nullptr) {
    std::rewind(printed);
    char chunk[4096];
    for (std::size_t n; (n = std::fread(chunk, 1, sizeof chunk, printed)) > 0;) w.out.append(chunk, n);
    std::fclose(printed);
  }
  return w;
}

void put_u32_at(Bytes &b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get_u32_at(const Bytes &b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}

// Where the fields of index entry n lie.
constexpr std::size_t entry_at(std::size_t n) { return 8 + 28 * n; }
constexpr std::size_t kDataOffset = 12, kRowCount = 24;

class Limits : public ::testing::Test {
 protected:
  Limits() : cvroot_("CVROOT", "/opt/prog"), cvpath_("CVPATH", nullptr), cvapp_("CVAPP", nullptr) {
    ops_.ops.pause_ms = [](unsigned) {};
    watch_item_memory(&ops_.ops);
    app_ = dir_.path().string();
    ct_ = make_ct_dir(dir_.path());
  }

  // The memory a run may hold for a kpl.ct (and item file) of `bytes` bytes:
  // what any run holds, and a small multiple of the input.
  static std::size_t proportional(std::size_t bytes) { return (std::size_t{1} << 20) + 8 * bytes; }

  ScratchDir dir_;
  ScopedOps ops_;
  ScopedEnv cvroot_, cvpath_, cvapp_;
  std::string app_;
  fs::path ct_;
};

TEST_F(Limits, ClaimsBeyondTheFileCostNothing) {
  write_ct_file(ct_ / "kpl.ct", {server_table(server_record("S1"), {group_definition("T1", "V{1}", "", 1, 10)}),
                                 typa_table(group_header("T1"))});
  const Bytes good = read_bytes(ct_ / "kpl.ct");
  struct Case {
    const char *what;
    void (*damage)(Bytes &);
    std::string listing;
  };
  // An index that claims 4294967295 entries is read as far as the file
  // holds entries (here into the tables' data), then given up.
  Bytes claims = good;
  put_u32_at(claims, 4, 0xFFFFFFFFu);
  write_bytes(ct_ / "kpl.ct", claims);
  const Watched w = watched_run(app_);
  const std::string listing = body(w.out);
  const std::size_t readable = (claims.size() - 8) / 28;
  // At most one report for each entry the file holds, and one for the first
  // it does not hold, in each pass.
  EXPECT_LE(error_count(listing), static_cast<int>(2 * readable + 2));
  EXPECT_NE(listing.find(kBadIndex + "DAD_AVAZ:"), std::string::npos);
  EXPECT_LT(w.peak, proportional(claims.size()));

  const Case cases[] = {
      {"server table of 4294967295 rows", [](Bytes &b) { put_u32_at(b, entry_at(0) + kRowCount, 0xFFFFFFFFu); },
       kBadIndex + kBadIndex + "DAD_AVAZ: 2 ERRORS\n"},
      // Rows of length 0 take no room: the claim is inside the file, and a
      // TYP-A table's rows are never read.
      {"TYP-A table of 4294967295 rows of length 0",
       [](Bytes &b) { put_u32_at(b, entry_at(1) + kRowCount, 0xFFFFFFFFu); }, "DAD_AVAZ: 0 ERRORS\n"},
      {"table data at the end of the 32-bit range",
       [](Bytes &b) { put_u32_at(b, entry_at(1) + kDataOffset, 0xFFFFFFF0u); },
       kBadIndex + kBadIndex + "  0: UNKNOWN Header:              T1 **************** ERROR ******************\n" +
           "DAD_AVAZ: 3 ERRORS\n"},
  };
  for (const Case &c : cases) {
    Bytes damaged = good;
    c.damage(damaged);
    write_bytes(ct_ / "kpl.ct", damaged);
    const Watched w = watched_run(app_);
    EXPECT_EQ(body(w.out), c.listing + kSep79) << c.what;
    EXPECT_LT(w.peak, proportional(damaged.size())) << c.what;
  }
}

TEST_F(Limits, EntriesSharingTheirDataAreReadOnce) {
  // One server table of 1000 rows, and 1000 further entries that point at its
  // data: counted again, they would make a million groups.
  std::vector<GroupDefinition> groups(1000, group_definition("NONE"));
  write_ct_file(ct_ / "kpl.ct", {server_table(server_record("S1"), groups)});
  Bytes file = read_bytes(ct_ / "kpl.ct");
  const Bytes entry(file.begin() + entry_at(0), file.begin() + entry_at(1));
  Bytes shared;
  put_u16(shared, 0x5443);
  put_u16(shared, 0x0300);
  put_u32(shared, 1001);
  for (int i = 0; i < 1001; ++i) shared.insert(shared.end(), entry.begin(), entry.end());
  const uint32_t data = static_cast<uint32_t>(shared.size());
  for (int i = 0; i < 1001; ++i) put_u32_at(shared, entry_at(i) + kDataOffset, data);
  shared.insert(shared.end(), file.begin() + get_u32_at(file, entry_at(0) + kDataOffset), file.end());
  write_bytes(ct_ / "kpl.ct", shared);

  const Watched w = watched_run(app_);
  // 1000 refusals in each pass, 1000 groups without a table.
  EXPECT_EQ(error_count(w.out), 3000);
  EXPECT_NE(w.out.find("\n999: UNKNOWN Header:"), std::string::npos);
  EXPECT_EQ(w.out.find("\n1000: UNKNOWN Header:"), std::string::npos);
  EXPECT_LT(w.peak, proportional(shared.size()));
}

TEST_F(Limits, EndlessLineOfAnItemFileIsReadInPieces) {
  // 2 MB without a line end: 8257 pieces of at most 254 characters, each one
  // a group (without a table).
  const std::size_t size = std::size_t{2} << 20;
  write_text(dir_.path() / "endless.txt", std::string(size, 'A'));
  write_ct_file(ct_ / "kpl.ct", {server_table(server_record("S1", "", "FILE=" + app_ + "/endless.txt"), {})});
  const Watched w = watched_run(app_);
  const std::size_t pieces = (size + 253) / 254;
  EXPECT_EQ(error_count(w.out), static_cast<int>(pieces));
  EXPECT_NE(w.out.find("8256:" + std::string(size - 8256 * 254, 'A') + "-----"), std::string::npos);
  EXPECT_LT(w.peak, proportional(size));
}

TEST_F(Limits, RunPastTheItemLimitEndsAsMemoryRunningOut) {
  // One group matched again and again by tables of its name: each match
  // makes 32767 items and releases those of the match before, and every one
  // counts towards the run's limit. The items have no read or write side, so
  // that no names are made.
  std::vector<FixtureTable> tables{server_table(server_record("S1"), {group_definition("T", "V{0}", "", 0, 32767)})};
  const std::size_t matches = kRunItemLimit / 32767 + 1;
  for (std::size_t i = 0; i < matches; ++i) tables.push_back(typa_table(group_header("T")));
  write_ct_file(ct_ / "kpl.ct", tables);
  write_ct_file(ct_ / "rsq.ct", {FixtureTable{5, "FOREIGN", {1}, 0, {}}});
  const Bytes rsq = read_bytes(ct_ / "rsq.ct");

  const Watched w = watched_run(app_);
  EXPECT_EQ(w.status, 0);
  EXPECT_EQ(body(w.out), "FATAL: not enough memory\nDAD_AVAZ: 1 ERRORS\n" + kSep79);
  EXPECT_EQ(read_bytes(ct_ / "rsq.ct"), rsq);
  EXPECT_FALSE(fs::exists(ct_ / "kplrsq.ct"));
  // Never more than two matches' items at once.
  EXPECT_LT(w.peak, proportional(2 * 32767 * sizeof(ItemRecord)));
}

TEST(MemoryRunningOut, AtEveryAllocationOfARun) {
  fault_plant::Plant plant;
  ScopedEnv cvroot("CVROOT", "/opt/prog");
  ScopedEnv cvpath("CVPATH", nullptr);
  ScopedEnv cvapp("CVAPP", nullptr);
  ScopedOps ops;
  ops.ops.pause_ms = [](unsigned) {};
  watch_item_memory(&ops.ops);

  plant.restore();
  const Watched reference = watched_run(plant.app);
  ASSERT_EQ(reference.status, 1);
  const std::size_t allocations = g_alloc.count;
  const Bytes new_rsq = read_bytes(plant.file("rsq.ct"));
  const Bytes new_runtime = read_bytes(plant.file("kplrsq.ct"));

  int fatal = 0;
  for (std::size_t k = 0; k < allocations; ++k) {
    const std::string what = "allocation " + std::to_string(k) + " failed";
    plant.restore();
    const Watched w = watched_run(plant.app, k);
    EXPECT_FALSE(w.escaped) << what;
    const bool ended = w.out.find("FATAL: not enough memory\n") != std::string::npos;
    if (ended) {
      ++fatal;
      EXPECT_EQ(w.status, 0) << what;
      EXPECT_TRUE(w.out.size() >= kSep79.size() && w.out.compare(w.out.size() - kSep79.size(), kSep79.size(), kSep79) == 0)
          << what;
    }
    bool rsq_exists = false;
    bool runtime_exists = false;
    const Bytes rsq = bytes_or_missing(plant.file("rsq.ct"), &rsq_exists);
    const Bytes runtime = bytes_or_missing(plant.file("kplrsq.ct"), &runtime_exists);
    EXPECT_EQ(read_bytes(plant.file("kpl.ct")), plant.kpl) << what;
    EXPECT_TRUE(rsq == plant.rsq || rsq == new_rsq || fault_plant::is_committed_ct(rsq)) << what;
    EXPECT_TRUE(!runtime_exists || fault_plant::is_committed_ct(runtime)) << what;
    EXPECT_EQ(files_in(plant.ct).size(), runtime_exists ? 3u : 2u) << what;
  }
  EXPECT_GT(fatal, 0);
}

}  // namespace
