// Power lost at every instant of a run (the model: tests/crash_sim.h).
//
// Each scenario lays out a plant, runs the generator once under the crash
// simulator, and takes every recorded operation as a crash point. For every
// state a power loss may leave there, the state is written into the plant's
// directory and the runtime's next start (not forced) runs on it, then a
// third start. Checked on every state:
// - rsq.ct's tables of other parts of the installation are there and
//   byte-identical (as they were, or as another program left them), in the
//   crash state and after both starts;
// - a start that says " No new Configuration" finds kplrsq.ct and the
//   KPL_HDR tables equal to a fresh generation's, byte for byte; a start that
//   generates leaves both of the new generation;
// - after the third start the plant holds exactly what an uninterrupted run
//   leaves, the two files' stamps agree, and no other file is left.
//
// The plants start from outputs of an older kpl.ct, and kpl.ct is new with
// stamps of its own, so that an undone operation shows as old content.
//
// The bound: the sweep in the test suite takes as crash points every
// operation but the writes inside a run of writes to one file (the first and
// the last write of each run are taken), one 512-byte cut of unflushed data
// besides "lost" and "kept", and at most 32 states per crash point. The whole
// sweep (DAD_AVAZ_CRASH_SWEEP=full, `make test-crash`) takes every operation,
// up to 8 cuts and 4 single lost sectors per file, and at most 256 states per
// crash point. Both take every subset of the pending name operations that
// the model allows (at most 12 pending at once; beyond that, the prefixes).
// States met before (same files, bytes and stamps) are not run again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "ctutil/ctutil.h"
#include "support/app_file.h"
#include "tests/crash_sim.h"
#include "tests/fault_plant.h"
#include "tests/support/ct_fixture.h"
#include "tests/support/plant_fixture.h"
#include "tests/support/source_paths.h"
#include "tool/run.h"

namespace {

namespace fs = std::filesystem;
using crash_sim::OpKind;
using crash_sim::PlantImage;
using crash_sim::Recorder;
using fault_plant::contains;
using testing_util::Bytes;
using testing_util::FixtureTable;
using testing_util::ScopedEnv;

// Process ids no process of the machine has: the crashed run's, and those
// of the starts after it.
constexpr uint64_t kCrashedPid = 900000001;
constexpr uint64_t kNextPid = 900000002;

const char *const kKpl = "shared/ct/kpl.ct";
const char *const kRuntime = "shared/ct/kplrsq.ct";
const char *const kRsq = "shared/ct/rsq.ct";
constexpr uint16_t kHdrType = 2001;

bool full_sweep() {
  const char *value = std::getenv("DAD_AVAZ_CRASH_SWEEP");
  return value != nullptr && std::string(value) == "full";
}

crash_sim::Bounds sweep_bounds() {
  crash_sim::Bounds b;
  if (full_sweep()) {
    b.cuts = 8;
    b.sector_drops = 4;
    b.states_per_point = 256;
  } else {
    b.cuts = 1;
    b.sector_drops = 0;
    b.states_per_point = 32;
  }
  return b;
}

// The totals of the program, printed at its end.
struct Totals {
  uint64_t explored = 0;
  uint64_t inconsistent = 0;
};
Totals g_totals;

class PrintTotals : public ::testing::Environment {
 public:
  void TearDown() override {
    std::printf("crash states: %llu explored, %llu inconsistent\n",
                static_cast<unsigned long long>(g_totals.explored),
                static_cast<unsigned long long>(g_totals.inconsistent));
  }
};
const auto *const g_print_totals = ::testing::AddGlobalTestEnvironment(new PrintTotals);

// --- The model ----------------------------------------------------------------------

crash_sim::Op model_op(OpKind kind, const std::string &a, const std::string &b = "", int file = -1) {
  crash_sim::Op op;
  op.kind = kind;
  op.a = a;
  op.b = b;
  op.file = file;
  return op;
}

crash_sim::Op model_write(int file, uint64_t offset, std::size_t size, uint8_t byte) {
  crash_sim::Op op = model_op(OpKind::write, "", "", file);
  op.offset = offset;
  op.data.assign(size, byte);
  return op;
}

crash_sim::Op model_stamps(OpKind kind, int file, uint64_t write) {
  crash_sim::Op op = model_op(kind, "", "", file);
  op.stamps = FileStamps{write, write, write};
  return op;
}

// The new file d/n, inode 1, stamped `write` when made.
crash_sim::Op model_create(uint64_t write) {
  crash_sim::Op op = model_stamps(OpKind::create, 1, write);
  op.a = "d/n";
  return op;
}

// Each state as "name:size:first byte:last byte@write stamp", names sorted.
std::set<std::string> model_states(const std::vector<crash_sim::Op> &record, const crash_sim::Bounds &bounds) {
  PlantImage before;
  before.dirs = {"d"};
  before.files["d/t"] = crash_sim::FileState{Bytes(3, 'o'), FileStamps{1, 1, 1}};
  std::set<std::string> states;
  crash_sim::crash_states(before, record, record.size(), bounds, [&](const PlantImage &image) {
    std::string text;
    for (const auto &[path, file] : image.files) {
      text += (text.empty() ? "" : " ") + path + ":" + std::to_string(file.data.size());
      if (!file.data.empty()) text += std::string(":") + char(file.data.front()) + char(file.data.back());
      text += "@" + std::to_string(file.stamps.write);
    }
    states.insert(text);
  });
  return states;
}

// What a power loss may leave after short records on a plant whose only
// file is d/t (3 bytes "ooo", stamped 1); file #0 is d/t, #1 the first new one.
TEST(CrashModel, StatesAPowerLossMayLeave) {
  crash_sim::Bounds all;
  all.cuts = 8;
  struct Case {
    const char *what;
    std::vector<crash_sim::Op> record;
    std::set<std::string> states;
  };
  const Case cases[] = {
      {"unflushed data: lost, cut at each 512-byte boundary, or kept",
       {model_create(5), model_op(OpKind::dir_flush, "d"), model_write(1, 0, 1200, 'n')},
       {"d/n:0@5 d/t:3:oo@1", "d/n:512:nn@5 d/t:3:oo@1", "d/n:1024:nn@5 d/t:3:oo@1", "d/n:1200:nn@5 d/t:3:oo@1"}},
      {"flushed data renamed over the target: the rename and the creation undone in order",
       {model_create(5), model_write(1, 0, 2, 'n'), model_stamps(OpKind::flush, 1, 6),
        model_op(OpKind::rename, "d/n", "d/t")},
       {"d/t:3:oo@1", "d/n:2:nn@6 d/t:3:oo@1", "d/t:2:nn@6"}},
      {"a directory flush makes every name operation before it durable",
       {model_create(5), model_write(1, 0, 2, 'n'), model_stamps(OpKind::flush, 1, 6),
        model_op(OpKind::rename, "d/n", "d/t"), model_op(OpKind::dir_flush, "d")},
       {"d/t:2:nn@6"}},
      {"operations on different names are undone independently",
       {model_op(OpKind::remove, "d/t"), model_create(5)},
       {"d/t:3:oo@1", "d/n:0@5 d/t:3:oo@1", "", "d/n:0@5"}},
      {"an exchange: both names swap, or neither",
       {model_create(5), model_op(OpKind::dir_flush, "d"), model_op(OpKind::exchange, "d/n", "d/t")},
       {"d/n:0@5 d/t:3:oo@1", "d/n:3:oo@1 d/t:0@5"}},
      {"stamps set and not flushed may keep their old values; flushed ones may not",
       {model_stamps(OpKind::set_stamps, 0, 9)},
       {"d/t:3:oo@1", "d/t:3:oo@9"}},
      {"stamps flushed with their file",
       {model_stamps(OpKind::set_stamps, 0, 9), model_stamps(OpKind::flush, 0, 9)},
       {"d/t:3:oo@9"}},
      {"another program's replace is durable at once, with what came before it in the directory",
       {model_create(5),
        [] {
          crash_sim::Op op = model_stamps(OpKind::foreign_replace, 2, 7);
          op.a = "d/t";
          op.data = Bytes(4, 'f');
          return op;
        }()},
       {"d/n:0@5 d/t:4:ff@7"}},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(model_states(c.record, all), c.states) << c.what;
  }
  // The stricter variant adds each unflushed sector lost alone.
  crash_sim::Bounds sectors = all;
  sectors.sector_drops = 4;
  const std::vector<crash_sim::Op> torn{model_create(5), model_op(OpKind::dir_flush, "d"),
                                        model_write(1, 0, 1100, 'n')};
  const std::set<std::string> with_drops = model_states(torn, sectors);
  EXPECT_EQ(with_drops.size(), model_states(torn, all).size() + 2);  // "nn" torn files, ends kept or lost
  EXPECT_TRUE(with_drops.count(std::string("d/n:1100:") + char(0) + "n@5 d/t:3:oo@1"));
}

// --- Plants --------------------------------------------------------------------

// The tables of a CT file held in memory, split into the driver's KPL_HDR
// tables and the others.
std::vector<FixtureTable> tables_of(const Bytes &file, const fs::path &scratch) {
  const fs::path path = scratch / "tables.ct";
  testing_util::write_bytes(path, file);
  std::vector<FixtureTable> tables = testing_util::read_ct_file(path);
  fs::remove(path);
  return tables;
}

std::vector<FixtureTable> pick(const std::vector<FixtureTable> &tables, bool hdr) {
  std::vector<FixtureTable> picked;
  for (const FixtureTable &t : tables) {
    if ((t.type == kHdrType) == hdr) picked.push_back(t);
  }
  return picked;
}

bool same_tables(const std::vector<FixtureTable> &a, const std::vector<FixtureTable> &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (a[i].type != b[i].type || a[i].name != b[i].name || a[i].header != b[i].header ||
        a[i].row_length != b[i].row_length || a[i].rows != b[i].rows) {
      return false;
    }
  }
  return true;
}

// The kpl.ct of an older configuration: the last row of the first TYP-B
// table that has more than one is not there yet, so that both kplrsq.ct and
// the KPL_HDR tables differ from the new configuration's.
std::vector<FixtureTable> older_kpl(std::vector<FixtureTable> tables) {
  for (FixtureTable &t : tables) {
    if (t.type == 3 && t.rows.size() > 1) {
      t.rows.pop_back();
      break;
    }
  }
  return tables;
}

// A synthetic plant of about 3000 items: the small plant's tables and three
// patterns of 1000 elements each on its second server.
std::vector<FixtureTable> synthetic_kpl(const std::string &item_file) {
  std::vector<FixtureTable> tables = testing_util::fixture_plant_kpl(item_file);
  for (FixtureTable &t : tables) {
    if (t.type != 1 || t.name.rfind("S2", 0) != 0) continue;
    for (const char *item : {"LINE{4}.FLOW", "LINE{4}.TEMP", "LINE{4}.PRES"}) {
      t.rows.push_back(testing_util::bytes_of(testing_util::group_definition("TA", item, "1000:4", 1, 1000, 2)));
    }
  }
  return tables;
}

struct RunOutcome {
  std::string listing;
  int status = -1;
};

RunOutcome run_generator_on(const std::string &app, bool forced) {
  const std::string app_arg = "-A" + app;
  const char *argv[] = {"dad_avaz", app_arg.c_str(), "-C"};
  RunOutcome r;
  Listing listing(&r.listing);
  r.status = run_generator(forced ? 3 : 2, argv, listing);
  return r;
}

void set_stamps(const fs::path &file, const FileStamps &stamps) {
  std::FILE *f = plat_native_ops().open_file(file.string(), "rb+", nullptr);
  ASSERT_NE(f, nullptr) << file;
  EXPECT_EQ(plat_native_ops().set_file_stamps(f, &stamps), 0);
  plat_native_ops().close_file(f);
}

FileStamps stamps_of(const fs::path &file) {
  FileStamps stamps;
  std::FILE *f = plat_native_ops().open_file(file.string(), "rb", nullptr);
  EXPECT_NE(f, nullptr) << file;
  if (f == nullptr) return stamps;
  EXPECT_EQ(plat_native_ops().get_file_stamps(f, &stamps), 0);
  plat_native_ops().close_file(f);
  return stamps;
}

enum class Source { fixture, example, synthetic };
enum class Kpl {
  newer,          // a newer kpl.ct, saved after the outputs were made
  newer_same_stamps,  // a newer kpl.ct that carries the old outputs' stamps (only -C sees it)
  current,        // the kpl.ct the outputs were made from, up to date
};

struct Scenario {
  const char *name;
  Source source;
  Kpl kpl;
  bool forced;
  bool foreign_replace;  // another program replaces rsq.ct during the update
};

// Lays out the plant of a scenario below `root`.
void lay_out(const Scenario &s, const fs::path &root) {
  const std::string app = root.string();
  const fs::path ct = testing_util::make_ct_dir(root);
  fs::create_directories(root / "tmp");
  std::vector<FixtureTable> kpl;
  switch (s.source) {
    case Source::fixture:
    case Source::synthetic:
      testing_util::write_text(root / "items.txt", testing_util::kFixturePlantItems);
      kpl = s.source == Source::fixture ? testing_util::fixture_plant_kpl(app + "/items.txt")
                                        : synthetic_kpl(app + "/items.txt");
      testing_util::write_ct_file(ct / "rsq.ct", testing_util::fixture_plant_rsq());
      break;
    case Source::example: {
      const fs::path example = testing_util::kExampleDir;
      fs::copy_file(example / "tankfarm.txt", root / "tankfarm.txt");
      std::ostringstream out;
      std::ostringstream err;
      const std::vector<std::string> build_kpl{"build", (example / "kpl.json").string(), (ct / "kpl.ct").string()};
      const std::vector<std::string> build_rsq{"build", (example / "rsq.json").string(), (ct / "rsq.ct").string()};
      ASSERT_EQ(run_ctutil(build_kpl, out, err), 0) << err.str();
      ASSERT_EQ(run_ctutil(build_rsq, out, err), 0) << err.str();
      kpl = testing_util::read_ct_file(ct / "kpl.ct");
      break;
    }
  }
  // The outputs of an older configuration, then the kpl.ct of this one.
  testing_util::write_ct_file(ct / "kpl.ct", s.kpl == Kpl::current ? kpl : older_kpl(kpl));
  const RunOutcome older = run_generator_on(app, true);
  ASSERT_EQ(older.status, 1) << older.listing;
  if (s.kpl == Kpl::current) return;
  testing_util::write_ct_file(ct / "kpl.ct", kpl);
  FileStamps stamps = stamps_of(ct / "kplrsq.ct");
  if (s.kpl == Kpl::newer) {
    // Saved later than the outputs were made.
    stamps.creation += 100000000;
    stamps.access += 100000000;
    stamps.write += 100000000;
  }
  set_stamps(ct / "kpl.ct", stamps);
}

// --- The sweep ---------------------------------------------------------------------

const Scenario kScenarios[] = {
    {"ExamplePlant", Source::example, Kpl::newer, false, false},
    {"ForeignTables", Source::fixture, Kpl::newer, false, false},
    {"Synthetic3000Items", Source::synthetic, Kpl::newer, false, false},
    {"UpToDate", Source::fixture, Kpl::current, false, false},
    {"Forced", Source::fixture, Kpl::newer_same_stamps, true, false},
    {"ForeignReplaceDuringUpdate", Source::fixture, Kpl::newer, false, true},
};

uint64_t state_hash(const PlantImage &image) {
  std::string all;
  for (const auto &[path, file] : image.files) {
    all += path;
    all.push_back('\0');
    all += std::to_string(file.data.size()) + ":" + std::to_string(file.stamps.creation) + ":" +
           std::to_string(file.stamps.access) + ":" + std::to_string(file.stamps.write) + ":" +
           std::to_string(file.file) + ":";
    all.append(file.data.begin(), file.data.end());
  }
  return std::hash<std::string>{}(all);
}

// Whether the sweep in the test suite takes crash point `k` (see the bound
// above): not a write that another write to the same file precedes and follows.
bool taken_in_small_sweep(const std::vector<crash_sim::Op> &record, std::size_t k) {
  if (k == 0 || k >= record.size()) return true;
  const crash_sim::Op &before = record[k - 1];
  const crash_sim::Op &after = record[k];
  const bool inside = before.kind == OpKind::write && after.kind == OpKind::write && before.file == after.file &&
                      k >= 2 && record[k - 2].kind == OpKind::write && record[k - 2].file == before.file;
  return !inside;
}

std::string sequence_up_to(const std::vector<crash_sim::Op> &record, std::size_t k) {
  std::string text;
  std::size_t writes = 0;
  for (std::size_t i = 0; i < k; ++i) {
    if (record[i].kind == OpKind::write && i + 1 < k && record[i + 1].kind == OpKind::write &&
        record[i + 1].file == record[i].file) {
      ++writes;
      continue;
    }
    if (writes > 0) text += "  (" + std::to_string(writes) + " writes more)\n";
    writes = 0;
    text += "  " + std::to_string(i) + ": " + crash_sim::describe(record[i]) + "\n";
  }
  return text;
}

std::string listing_of_files(const PlantImage &image) {
  std::string text;
  for (const auto &[path, file] : image.files) {
    text += "  " + path + " (" + std::to_string(file.data.size()) + " bytes, written " +
            std::to_string(file.stamps.write) + ")\n";
  }
  return text;
}

class CrashSweep : public ::testing::TestWithParam<Scenario> {
 protected:
  CrashSweep()
      : cvroot_("CVROOT", "/opt/prog"), cvpath_("CVPATH", nullptr), cvapp_("CVAPP", nullptr),
        tmpdir_("TMPDIR", (dir_.path() / "tmp").string().c_str()), root_(dir_.path()), app_(root_.string()) {}

  // The foreign program's rsq.ct: the plant's with a table of its own.
  Bytes theirs_of(const Bytes &rsq) {
    std::vector<FixtureTable> tables = tables_of(rsq, scratch_.path());
    tables.insert(tables.begin() + 1, FixtureTable{9, "THEIRS", {7, 7}, 2, {{1, 2}, {3, 4}}});
    const fs::path path = scratch_.path() / "theirs.ct";
    testing_util::write_ct_file(path, tables);
    return testing_util::read_bytes(path);
  }

  // Checks one crash state; the first failed invariant, empty when none.
  std::string check_state(const PlantImage &state, const Scenario &s) {
    const auto rsq_in_state = state.files.find(kRsq);
    if (rsq_in_state == state.files.end()) return "rsq.ct is missing in the crash state";
    const std::vector<FixtureTable> foreign = pick(tables_of(rsq_in_state->second.data, scratch_.path()), false);
    if (!same_tables(foreign, foreign_before_) && !(s.foreign_replace && same_tables(foreign, foreign_theirs_))) {
      return "rsq.ct's other tables are not as they were in the crash state";
    }

    crash_sim::materialize(root_, state);
    Recorder next(root_, kNextPid);
    next.adopt(state);
    next.dead = {kCrashedPid};
    plat_set_ops(&next.ops());
    const RunOutcome second = run_generator_on(app_, false);
    const PlantImage after_second = crash_sim::snapshot(root_);
    next.pid = kNextPid + 1;
    const RunOutcome third = run_generator_on(app_, false);
    plat_set_ops(nullptr);
    const PlantImage after_third = crash_sim::snapshot(root_);

    auto file = [](const PlantImage &image, const char *path) {
      const auto found = image.files.find(path);
      return found == image.files.end() ? Bytes{} : found->second.data;
    };
    const Bytes runtime = after_.files.at(kRuntime).data;
    const std::vector<FixtureTable> hdr = pick(tables_of(after_.files.at(kRsq).data, scratch_.path()), true);
    const std::vector<FixtureTable> second_rsq = tables_of(file(after_second, kRsq), scratch_.path());
    // A crash right after the exchange that took another program's rsq.ct
    // out of its place leaves that file under the commit's name: the next
    // start puts it back, as the crashed run would have.
    const bool theirs_put_back = s.foreign_replace && same_tables(pick(second_rsq, false), foreign_theirs_);
    if (!same_tables(pick(second_rsq, false), foreign) && !theirs_put_back) {
      return "the next start lost rsq.ct's other tables\n" + second.listing;
    }
    const Bytes &final_rsq =
        same_tables(pick(second_rsq, false), foreign_before_) ? calm_.files.at(kRsq).data : after_.files.at(kRsq).data;
    // A forced run on a kpl.ct that carries the old outputs' stamps: a
    // start on a state the run had not yet changed finds the old generation
    // up to date, as it did before the run.
    const bool old_generation =
        s.kpl == Kpl::newer_same_stamps && contains(second.listing, " No new Configuration") &&
        file(after_second, kRuntime) == before_.files.at(kRuntime).data &&
        same_tables(pick(second_rsq, true), pick(tables_of(before_.files.at(kRsq).data, scratch_.path()), true));
    const PlantImage &expected_end = old_generation ? before_ : after_;
    if (!old_generation &&
        (file(after_second, kRuntime) != runtime || !same_tables(pick(second_rsq, true), hdr))) {
      return contains(second.listing, " No new Configuration")
                 ? "the next start found the configuration up to date, but kplrsq.ct or the KPL_HDR tables are "
                   "not those of a fresh generation\n" + second.listing
                 : "after the next start kplrsq.ct and the KPL_HDR tables are not of the new generation\n" +
                       second.listing;
    }
    // The third start leaves what an uninterrupted run leaves, and nothing else.
    std::vector<std::string> names;
    for (const auto &[path, image] : after_third.files) {
      if (path.rfind("shared/ct/", 0) == 0) {
        names.push_back(path);
      } else if (before_.files.count(path) == 0 || before_.files.at(path).data != image.data) {
        names.push_back(path);  // nothing outside shared/ct is written
      }
    }
    const std::vector<std::string> expected{kKpl, kRuntime, kRsq};
    if (names != expected) {
      std::string text = "files after the third start:";
      for (const std::string &n : names) text += " " + n;
      return text + "\n" + third.listing;
    }
    if (file(after_third, kRuntime) != file(expected_end, kRuntime) ||
        file(after_third, kRsq) != (old_generation ? file(before_, kRsq) : final_rsq) ||
        file(after_third, kKpl) != before_.files.at(kKpl).data) {
      return "the third start did not leave what an uninterrupted run leaves\n" + third.listing;
    }
    if (testing_util::opening_keeps_last_access() &&
        !same_file_times(app_, "shared\\ct\\kplrsq.ct", "shared\\ct\\kpl.ct")) {
      return "after the third start kpl.ct does not carry kplrsq.ct's stamps\n" + third.listing;
    }
    return "";
  }

  testing_util::ScratchDir dir_;
  testing_util::ScratchDir scratch_;
  ScopedEnv cvroot_, cvpath_, cvapp_, tmpdir_;
  fs::path root_;
  std::string app_;
  PlantImage before_;  // the plant before the crashed run
  PlantImage calm_;    // what an uninterrupted run leaves without another program
  PlantImage after_;   // what the recorded run left
  std::vector<FixtureTable> foreign_before_;
  std::vector<FixtureTable> foreign_theirs_;
};

TEST_P(CrashSweep, EveryStateIsConsistent) {
  const Scenario &s = GetParam();
  testing_util::ScopedWorkingDir working_dir(root_);
  {
    testing_util::ScopedOps setup;
    setup.ops.pause_ms = [](unsigned) {};
    lay_out(s, root_);
  }
  if (HasFatalFailure()) return;
  before_ = crash_sim::snapshot(root_);
  foreign_before_ = pick(tables_of(before_.files.at(kRsq).data, scratch_.path()), false);

  // The run without another program, for what it leaves.
  {
    Recorder calm(root_, kNextPid);
    plat_set_ops(&calm.ops());
    const RunOutcome r = run_generator_on(app_, s.forced);
    plat_set_ops(nullptr);
    calm_ = crash_sim::snapshot(root_);
    if (s.kpl != Kpl::current) {
      ASSERT_EQ(r.status, 1) << r.listing;
    } else if (testing_util::opening_keeps_last_access()) {
      ASSERT_EQ(r.status, 0) << r.listing;
    } else {
      // Where opening a file moves its last-access stamp, the stamps that
      // were set no longer match, and the run generates again.
      ASSERT_TRUE(r.status == 0 || r.status == 1) << r.listing;
    }
  }
  crash_sim::materialize(root_, before_);

  // The recorded run.
  Recorder recorder(root_, kCrashedPid);
  // Whether the other program replaced rsq.ct yet: the recorder's hooks see
  // it during the run, so it lives as long as the run.
  bool done = false;
  if (s.foreign_replace) {
    const Bytes theirs = theirs_of(before_.files.at(kRsq).data);
    foreign_theirs_ = pick(tables_of(theirs, scratch_.path()), false);
    // Where the system exchanges two files, in the instant before the
    // exchange; elsewhere before the commit file is made, so that the check
    // before the rename sees it.
    auto replace = [&, theirs](const std::string &relative) {
      if (done || relative != kRsq) return;
      done = true;
      recorder.foreign_replace(kRsq, theirs);
    };
#ifdef __linux__
    recorder.before_replace = replace;
#else
    recorder.before_create = [replace](const std::string &relative) {
      const std::string commit_file = std::string(kRsq) + "~new.";
      if (relative.rfind(commit_file, 0) == 0) replace(kRsq);
    };
#endif
  }
  plat_set_ops(&recorder.ops());
  recorder.start();
  const RunOutcome crashed = run_generator_on(app_, s.forced);
  recorder.stop();
  plat_set_ops(nullptr);
  after_ = crash_sim::snapshot(root_);
  ASSERT_TRUE(recorder.unmodelled().empty()) << recorder.unmodelled().front();
  ASSERT_TRUE(crashed.status == 0 || crashed.status == 1) << crashed.listing;
  if (s.foreign_replace) {
    ASSERT_TRUE(std::any_of(recorder.record().begin(), recorder.record().end(),
                            [](const crash_sim::Op &op) { return op.kind == OpKind::foreign_replace; }));
  }
  const std::vector<crash_sim::Op> &record = recorder.record();

  const crash_sim::Bounds bounds = sweep_bounds();
  std::set<uint64_t> seen;
  uint64_t explored = 0;
  uint64_t inconsistent = 0;
  for (std::size_t k = 0; k <= record.size(); ++k) {
    if (!full_sweep() && !taken_in_small_sweep(record, k)) continue;
    crash_sim::crash_states(before_, record, k, bounds, [&](const PlantImage &state) {
      if (!seen.insert(state_hash(state)).second) return;
      ++explored;
      const std::string failure = check_state(state, s);
      if (failure.empty()) return;
      ++inconsistent;
      if (inconsistent <= 5) {
        ADD_FAILURE() << s.name << ": crash after operation " << k << " of " << record.size() << ": " << failure
                      << "\noperations:\n"
                      << sequence_up_to(record, k) << "state:\n"
                      << listing_of_files(state);
      }
    });
  }
  g_totals.explored += explored;
  g_totals.inconsistent += inconsistent;
  std::printf("%s: %zu operations, %llu states explored, %llu inconsistent\n", s.name, record.size(),
              static_cast<unsigned long long>(explored), static_cast<unsigned long long>(inconsistent));
  EXPECT_EQ(inconsistent, 0u);
  EXPECT_GT(explored, 0u);
}

INSTANTIATE_TEST_SUITE_P(Runs, CrashSweep, ::testing::ValuesIn(kScenarios),
                         [](const ::testing::TestParamInfo<Scenario> &info) { return std::string(info.param.name); });

}  // namespace
