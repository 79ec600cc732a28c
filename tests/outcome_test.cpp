// What a run leaves behind when an input cannot be read, an output cannot be
// written, another run holds the application directory or another program
// rewrites rsq.ct: never a wrong configuration that later starts call up to
// date, never another program's tables lost.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "platform/atomic_file.h"
#include "support/app_file.h"
#include "tests/fault_plant.h"
#include "tests/support/ct_fixture.h"
#include "tests/support/plant_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace fault_plant;
using testing_util::Bytes;
using testing_util::FixtureTable;
using testing_util::read_bytes;
using testing_util::read_ct_file;
using testing_util::ScopedEnv;
using testing_util::ScopedOps;
using testing_util::write_bytes;

const std::string kNoNewConfiguration = " No new Configuration\n";
const std::string kCantUpdateRsq = "ERROR: Cant update shared\\ct\\rsq.ct\n";
const std::string kBadIndex = "****************** can't read Index in CT File *****************\n";
const std::string kWaiting = " Waiting for another run on this application directory\n";

// Names of the tables of a CT file, in index order.
std::vector<std::string> table_names(const fs::path &file) {
  std::vector<std::string> names;
  for (const FixtureTable &t : read_ct_file(file)) names.push_back(t.name);
  return names;
}

class Outcomes : public ::testing::Test {
 protected:
  Outcomes()
      : cvroot_("CVROOT", "/opt/prog"), cvpath_("CVPATH", nullptr), cvapp_("CVAPP", nullptr),
        tmpdir_("TMPDIR", plant_.tmp.string().c_str()) {
    ops_.ops.pause_ms = [](unsigned) {};
  }

  // A good generation, then the files it wrote. The stamps are compared
  // before the test reads kplrsq.ct: where the system keeps last-access
  // stamps, that read alone makes the next start generate again.
  void generate() {
    const RunResult first = start_plant(plant_);
    ASSERT_EQ(first.status, 1) << first.out;
    expect_up_to_date();
    good_runtime_ = read_bytes(plant_.file("kplrsq.ct"));
    good_rsq_ = read_bytes(plant_.file("rsq.ct"));
  }

  // kpl.ct rewritten as an engineer's edit would be: later than the stamps
  // the outputs carry, even when the write falls into the clock tick in
  // which the last generation copied them.
  void edit_source(const Bytes &bytes) {
    const fs::path kpl = plant_.file("kpl.ct");
    const fs::file_time_type before = fs::last_write_time(kpl);
    write_bytes(kpl, bytes);
    if (fs::last_write_time(kpl) <= before) fs::last_write_time(kpl, before + std::chrono::seconds(1));
  }

  bool up_to_date() const { return same_file_times(plant_.app, "shared\\ct\\kplrsq.ct", "shared\\ct\\kpl.ct"); }

  // That the outputs are marked up to date holds only where opening a file
  // leaves its last-access stamp alone: the up-to-date test and the time
  // copy open both files. Under Wine every open reads the file, which moves
  // that stamp at a moment that decides whether the two files still compare
  // equal, so the answer there depends on timing and is not checked (the
  // test says so in its output). Natively, and through the seam in the unit
  // tests of the time copy, it is. The opposite answer (not up to date) holds
  // everywhere: a moved stamp can only make two files differ. The first time
  // the premise is not met, the test says so in its output.
  bool opening_keeps_stamps() {
    if (testing_util::opening_keeps_last_access()) return true;
    if (!premise_noted_) std::printf("note: %s; up-to-date answers not checked\n", testing_util::kOpeningMovesLastAccess);
    premise_noted_ = true;
    return false;
  }

  void expect_up_to_date() {
    if (opening_keeps_stamps()) {
      EXPECT_TRUE(up_to_date());
    }
  }

  // The next start, which finds the outputs up to date.
  void expect_next_start_up_to_date() {
    const RunResult r = start_plant(plant_);
    if (opening_keeps_stamps()) {
      EXPECT_TRUE(contains(r.out, kNoNewConfiguration)) << r.out;
    }
  }

  Plant plant_;
  ScopedOps ops_;
  ScopedEnv cvroot_, cvpath_, cvapp_, tmpdir_;
  Bytes good_runtime_;
  Bytes good_rsq_;
  bool premise_noted_ = false;
};

TEST_F(Outcomes, ATruncatedSourceNeverReplacesTheOutputs) {
  generate();
  for (const std::size_t length : {std::size_t{100}, plant_.kpl.size() / 2, plant_.kpl.size() - 1}) {
    SCOPED_TRACE(length);
    edit_source(Bytes(plant_.kpl.begin(), plant_.kpl.begin() + static_cast<long>(length)));
    const RunResult cut = start_plant(plant_);
    EXPECT_TRUE(contains(cut.out, kBadIndex)) << cut.out;
    EXPECT_EQ(cut.status, 0) << "no output stage";
    // kplrsq.ct went at the start, as in every generation; rsq.ct keeps the
    // tables of the last good generation.
    EXPECT_FALSE(fs::exists(plant_.file("kplrsq.ct")));
    EXPECT_EQ(read_bytes(plant_.file("rsq.ct")), good_rsq_);
    // The next start does not call the cut file up to date.
    const RunResult again = start_plant(plant_);
    EXPECT_FALSE(contains(again.out, kNoNewConfiguration)) << again.out;
  }

  // Once the file is whole again, a start without -C completes the
  // configuration, and the one after finds it up to date.
  write_bytes(plant_.file("kpl.ct"), plant_.kpl);
  const RunResult repaired = start_plant(plant_);
  EXPECT_EQ(repaired.status, 1) << repaired.out;
  expect_next_start_up_to_date();
  EXPECT_EQ(read_bytes(plant_.file("kplrsq.ct")), good_runtime_);
  EXPECT_EQ(read_bytes(plant_.file("rsq.ct")), good_rsq_);
}

TEST_F(Outcomes, AnUnreadableRsqHoldsTheStampsBackUntilItIsRepaired) {
  write_bytes(plant_.file("rsq.ct"), Bytes{'g', 'a', 'r', 'b', 'a', 'g', 'e'});
  const RunResult broken = start_plant(plant_);
  EXPECT_TRUE(contains(broken.out, kCantUpdateRsq)) << broken.out;
  EXPECT_EQ(broken.status, 1);
  EXPECT_TRUE(fs::exists(plant_.file("kplrsq.ct")));
  EXPECT_FALSE(up_to_date());
  EXPECT_EQ(read_bytes(plant_.file("rsq.ct")), (Bytes{'g', 'a', 'r', 'b', 'a', 'g', 'e'}));

  // Repaired (here: put back as it was): the next start writes the tables
  // without -C.
  write_bytes(plant_.file("rsq.ct"), plant_.rsq);
  const RunResult repaired = start_plant(plant_);
  EXPECT_FALSE(contains(repaired.out, kCantUpdateRsq)) << repaired.out;
  EXPECT_EQ(repaired.status, 1);
  EXPECT_EQ(table_names(plant_.file("rsq.ct")), (std::vector<std::string>{"FOREIGN", "B", "KPL_HDR"}));
  expect_up_to_date();
}

TEST_F(Outcomes, AMissingItemFileHoldsTheStampsBackUntilItIsThere) {
  const fs::path items = plant_.dir.path() / "items.txt";
  fs::rename(items, plant_.dir.path() / "items.away");
  const RunResult missing = start_plant(plant_);
  EXPECT_TRUE(contains(missing.out, "ERROR can't open FILE:")) << missing.out;
  EXPECT_EQ(missing.status, 1);
  EXPECT_FALSE(up_to_date());
  const RunResult still = start_plant(plant_);
  EXPECT_TRUE(contains(still.out, "ERROR can't open FILE:")) << "the next start shows the error again";

  fs::rename(plant_.dir.path() / "items.away", items);
  const RunResult supplied = start_plant(plant_);
  EXPECT_FALSE(contains(supplied.out, "ERROR can't open FILE:")) << supplied.out;
  EXPECT_TRUE(contains(supplied.out, "process_ascii_file:")) << "the file is read again";
  expect_up_to_date();
}

TEST_F(Outcomes, ErrorsInTheContentsStillMarkTheConfigurationUpToDate) {
  // The plant has a group whose table is missing (UNKNOWN): an error of the
  // configuration itself, which comes back only when the source changes.
  const RunResult r = start_plant(plant_);
  EXPECT_TRUE(contains(r.out, "UNKNOWN Header:")) << r.out;
  EXPECT_GT(error_count(r.out), 0);
  expect_up_to_date();
  expect_next_start_up_to_date();
}

// The stores of outputs beyond the stores' memory limit live beside the
// files they become, below shared/ct: a system temporary directory that
// cannot be used (TMPDIR names a file here) changes nothing, and no store
// is left behind.
struct StorePlaces {
  std::vector<std::string> paths;  // where the stores were asked for
};

TEST_F(Outcomes, LargeOutputsNeedNoSystemTemporaryDirectory) {
  const RunResult reference = run_plant(plant_);
  const Bytes runtime = read_bytes(plant_.file("kplrsq.ct"));
  const Bytes rsq = read_bytes(plant_.file("rsq.ct"));
  plant_.restore();

  ScopedEnv unusable("TMPDIR", plant_.file("kpl.ct").string().c_str());
  StorePlaces places;
  ops_.ops.context = &places;
  ops_.ops.temp_file = [](const std::string &path) {
    testing_util::ops_context<StorePlaces>().paths.push_back(path);
    return plat_native_ops().temp_file(path);
  };
  RunOptions options;
  options.store_memory_limit = 0;  // every store in a file from its first byte on
  const RunResult r = run_plant(plant_, options);
  EXPECT_EQ(r.status, reference.status) << r.out;
  EXPECT_EQ(error_count(r.out), error_count(reference.out)) << r.out;
  EXPECT_EQ(read_bytes(plant_.file("kplrsq.ct")), runtime);
  EXPECT_EQ(read_bytes(plant_.file("rsq.ct")), rsq);
  EXPECT_EQ(files_in(plant_.ct), (std::vector<std::string>{"kpl.ct", "kplrsq.ct", "rsq.ct"}));
  ASSERT_FALSE(places.paths.empty());
  for (const std::string &path : places.paths) {
    const fs::path store(path);
    EXPECT_TRUE(fs::equivalent(store.parent_path(), plant_.ct)) << path;
    // Under a commit file's name of its output, should it ever outlive a
    // killed run: the next run removes it as a leftover.
    uint64_t pid = 0;
    const std::string name = store.filename().string();
    EXPECT_TRUE(atomic_is_temp_name(name, "rsq.ct", &pid) || atomic_is_temp_name(name, "kplrsq.ct", &pid)) << path;
  }
}

// Another program rewrites rsq.ct while the run is inside its update: at the
// creation of the commit's new file, the "foreign" program replaces rsq.ct
// with a file of its own that holds one table more. `replaces` tells how
// many commits of rsq.ct meet such a replace.
struct ForeignWrites {
  int replaces = 0;
  int done = 0;
  fs::path rsq;
  Bytes foreign;
};

std::FILE *create_with_foreign_replace(const std::string &path, const std::string &like) {
  ForeignWrites &plan = testing_util::ops_context<ForeignWrites>();
  if (path.find("rsq.ct") != std::string::npos && path.find("kplrsq") == std::string::npos &&
      plan.done < plan.replaces) {
    ++plan.done;
    // Written beside it and renamed over it, as the tools of the
    // installation write their files.
    const fs::path beside = plan.rsq.string() + ".foreign";
    write_bytes(beside, plan.foreign);
    fs::rename(beside, plan.rsq);
  }
  return plat_native_ops().create_exclusive(path, like);
}

class ForeignUpdate : public Outcomes {
 protected:
  ForeignUpdate() {
    ops_.ops.context = &foreign_;
    foreign_.rsq = plant_.file("rsq.ct");
    // The other program's file: its own tables, with one more each time it
    // writes (the count of its writes goes into the new table's name).
    std::vector<FixtureTable> tables = testing_util::fixture_plant_rsq();
    tables.push_back(FixtureTable{9, "THEIRS", {7, 7, 7}, 0, {}});
    const fs::path file = plant_.tmp / "foreign.ct";
    testing_util::write_ct_file(file, tables);
    foreign_.foreign = read_bytes(file);
    ops_.ops.create_exclusive = create_with_foreign_replace;
  }

  ForeignWrites foreign_;
};

TEST_F(ForeignUpdate, ATableWrittenMeanwhileIsKeptAndOursStillGoIn) {
  // An undisturbed run: the driver's tables and kplrsq.ct as every update
  // made again must leave them too (no step of the output stage twice).
  foreign_.replaces = 0;
  ASSERT_EQ(run_plant(plant_).status, 1);
  const Bytes calm_runtime = read_bytes(plant_.file("kplrsq.ct"));
  const FixtureTable calm_hdr = read_ct_file(plant_.file("rsq.ct")).back();
  for (const int replaces : {1, 2}) {
    SCOPED_TRACE(replaces);
    plant_.restore();
    foreign_.done = 0;
    foreign_.replaces = replaces;
    const RunResult r = run_plant(plant_);
    EXPECT_EQ(foreign_.done, replaces);
    EXPECT_FALSE(contains(r.out, kCantUpdateRsq)) << r.out;
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(table_names(plant_.file("rsq.ct")), (std::vector<std::string>{"FOREIGN", "B", "THEIRS", "KPL_HDR"}));
    const FixtureTable hdr = read_ct_file(plant_.file("rsq.ct")).back();
    EXPECT_EQ(hdr.header, calm_hdr.header);
    EXPECT_EQ(hdr.rows, calm_hdr.rows);
    EXPECT_EQ(read_bytes(plant_.file("kplrsq.ct")), calm_runtime);
    expect_up_to_date();
  }
}

TEST_F(ForeignUpdate, ThreeReplacesInARowLeaveTheOtherProgramsFile) {
  foreign_.replaces = 0;
  ASSERT_EQ(run_plant(plant_).status, 1);
  const Bytes calm_runtime = read_bytes(plant_.file("kplrsq.ct"));
  plant_.restore();
  foreign_.replaces = 3;
  const RunResult r = run_plant(plant_);
  EXPECT_EQ(foreign_.done, 3);
  EXPECT_EQ(occurrences(r.out, kCantUpdateRsq), 1u) << r.out;
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(read_bytes(plant_.file("rsq.ct")), foreign_.foreign);
  // kplrsq.ct is written as by an undisturbed run: rsq.ct was opened, so
  // the codes are reduced there as in the tables that did not get in. The
  // stamps wait for a run that writes both.
  EXPECT_EQ(read_bytes(plant_.file("kplrsq.ct")), calm_runtime);
  EXPECT_FALSE(up_to_date());
  EXPECT_EQ(files_in(plant_.ct), (std::vector<std::string>{"kpl.ct", "kplrsq.ct", "rsq.ct"}));

  // The next start puts the tables in.
  foreign_.replaces = 0;
  const RunResult next = start_plant(plant_);
  EXPECT_FALSE(contains(next.out, kCantUpdateRsq)) << next.out;
  EXPECT_EQ(table_names(plant_.file("rsq.ct")), (std::vector<std::string>{"FOREIGN", "B", "THEIRS", "KPL_HDR"}));
  expect_up_to_date();
}

// The run lock, through the seam: another run holds it for a number of tries.
struct LockTries {
  int busy_tries = 0;  // how many tries find it held; -1: every try
  int tries = 0;
  int pauses = 0;
};

LockResult busy_for_a_while(const std::string &dir, intptr_t *lock) {
  LockTries &lock_tries = testing_util::ops_context<LockTries>();
  ++lock_tries.tries;
  if (lock_tries.busy_tries < 0 || lock_tries.tries <= lock_tries.busy_tries) return LockResult::busy;
  return plat_native_ops().try_lock(dir, lock);
}

class Locking : public Outcomes {
 protected:
  Locking() {
    ops_.ops.context = &lock_;
    ops_.ops.try_lock = busy_for_a_while;
    ops_.ops.pause_ms = [](unsigned) { ++testing_util::ops_context<LockTries>().pauses; };
  }

  LockTries lock_;
};

TEST_F(Locking, ARunWaitsForTheOtherAndSaysSoOnce) {
  lock_.busy_tries = 5;
  const RunResult r = run_plant(plant_);
  EXPECT_EQ(occurrences(r.out, kWaiting), 1u) << r.out;
  // Right after the directory lines, before the up-to-date test.
  EXPECT_TRUE(contains(r.out, " CVROOT: /opt/prog\n" + kWaiting)) << r.out;
  EXPECT_EQ(lock_.tries, 6);
  EXPECT_EQ(r.status, 1);

  // Not held: no line, no pause.
  lock_ = LockTries{};
  const RunResult alone = run_plant(plant_);
  EXPECT_FALSE(contains(alone.out, kWaiting));
  EXPECT_EQ(lock_.pauses, 0);
}

TEST_F(Locking, AfterTheLongestWaitTheRunGoesOnButLeavesOthersCommitFilesAlone) {
  // Commit files beside rsq.ct: one of a process that no longer runs (a run
  // killed inside its commit), one of a process still inside its commit.
  constexpr uint64_t kDeadPid = 999999;
  ops_.ops.process_alive = [](uint64_t pid) { return pid != kDeadPid; };
  const fs::path dead = atomic_temp_name(plant_.file("rsq.ct").string(), kDeadPid, 1);
  const fs::path running = atomic_temp_name(plant_.file("rsq.ct").string(), 424242, 2);
  write_bytes(dead, Bytes{1, 2, 3});
  write_bytes(running, Bytes{4, 5, 6});
  lock_.busy_tries = -1;
  const RunResult r = run_plant(plant_);
  EXPECT_EQ(occurrences(r.out, kWaiting), 1u);
  EXPECT_GE(static_cast<unsigned>(lock_.pauses) * 50u, 60000u) << "a minute of waiting";
  EXPECT_LE(static_cast<unsigned>(lock_.pauses) * 50u, 61000u);
  // Without the lock another run may be inside its commit: both files stay,
  // and the update of rsq.ct, under a commit file of its own, goes in.
  EXPECT_EQ(read_bytes(dead), (Bytes{1, 2, 3}));
  EXPECT_EQ(read_bytes(running), (Bytes{4, 5, 6}));
  EXPECT_FALSE(contains(r.out, kCantUpdateRsq)) << r.out;
  EXPECT_NE(read_bytes(plant_.file("rsq.ct")), plant_.rsq);

  // With the lock, the file of the process that no longer runs is a
  // leftover, and it goes; the running process's file stays.
  lock_.busy_tries = 0;
  const RunResult locked = run_plant(plant_);
  EXPECT_FALSE(contains(locked.out, kCantUpdateRsq)) << locked.out;
  EXPECT_FALSE(fs::exists(dead));
  EXPECT_EQ(read_bytes(running), (Bytes{4, 5, 6}));
}

TEST_F(Locking, NoDirectoryNoLock) {
  // Where shared\ct is missing there is nothing to lock (and no
  // configuration): the run goes on at once.
  fs::remove_all(plant_.ct);
  ops_.ops.try_lock = plat_native_ops().try_lock;
  const RunResult r = run_plant(plant_);
  EXPECT_FALSE(contains(r.out, kWaiting));
  EXPECT_TRUE(contains(r.out, "Nothing to do (no Configuration)\n")) << r.out;
  EXPECT_EQ(lock_.pauses, 0);
}

// The files change between the count pass and the load pass: at the load
// pass's opening of the item file, or of kpl.ct, the test changes them first.
struct ChangePlan {
  int item_opens = 0;
  int kpl_opens = 0;
  std::string items_file;
  void (*before_load)(const std::string &path) = nullptr;
  const char *changed_file = "";
};

ChangePlan &change_plan() { return testing_util::ops_context<ChangePlan>(); }

std::FILE *open_with_change(const std::string &path, const char *mode, OpenFailure *failure) {
  ChangePlan &plan = change_plan();
  // The item file's name comes upper-cased from the option text; Windows
  // opens it so.
  std::string name = fs::path(path).filename().string();
  if (name == "ITEMS.TXT") name = "items.txt";
  const bool second = (name == "items.txt" && ++plan.item_opens == 2) ||
                      (name == "kpl.ct" && std::string(mode) == "rb" && ++plan.kpl_opens == 2);
  if (second && name == plan.changed_file && plan.before_load != nullptr) plan.before_load(path);
  return plat_native_ops().open_file(path, mode, failure);
}

const std::string kChanged = "ERROR: Configuration changed while it was read\n";

class ChangedBetweenPasses : public Outcomes {
 protected:
  ChangedBetweenPasses() {
    change_.items_file = plant_.app + "/items.txt";
    ops_.ops.context = &change_;
    ops_.ops.open_file = open_with_change;
  }

  // A forced run with the change; then what it left.
  void expect_nothing_written(void (*change)(const std::string &)) {
    change_.before_load = change;
    const RunResult r = run_plant(plant_);
    change_.before_load = nullptr;
    EXPECT_EQ(occurrences(r.out, kChanged), 1u) << r.out;
    EXPECT_EQ(r.status, 0) << "no output stage";
    EXPECT_FALSE(fs::exists(plant_.file("kplrsq.ct")));
    EXPECT_EQ(read_bytes(plant_.file("rsq.ct")), plant_.rsq);
    // The next start reads the files as they are now and generates.
    const RunResult next = start_plant(plant_);
    EXPECT_FALSE(contains(next.out, kChanged)) << next.out;
    EXPECT_EQ(next.status, 1) << next.out;
  }

  ChangePlan change_;
};

TEST_F(ChangedBetweenPasses, AnItemFileLineMoreOrLess) {
  change_.changed_file = "items.txt";
  expect_nothing_written([](const std::string &path) {
    std::FILE *f = std::fopen(path.c_str(), "ab");
    std::fputs("LATE\tREAD\tLATE.V\t\t1\t1POLL\n", f);
    std::fclose(f);
  });
  plant_.restore();
  testing_util::write_text(plant_.dir.path() / "items.txt", testing_util::kFixturePlantItems);
  change_.item_opens = 0;
  change_.kpl_opens = 0;
  expect_nothing_written([](const std::string &path) { testing_util::write_text(path, "\tonly a skipped line\n"); });
}

TEST_F(ChangedBetweenPasses, ASourceWithAServerTableMore) {
  change_.changed_file = "kpl.ct";
  expect_nothing_written([](const std::string &path) {
    std::vector<FixtureTable> tables = testing_util::fixture_plant_kpl(change_plan().items_file);
    tables.insert(tables.begin() + 2, testing_util::server_table(testing_util::server_record("S3"),
                                                                 {testing_util::group_definition("TA", "X")}));
    const fs::path beside = path + ".new";
    testing_util::write_ct_file(beside, tables);
    fs::rename(beside, path);
  });
}

TEST_F(Outcomes, UnchangedFilesReadTheSameInBothPasses) {
  const RunResult r = run_plant(plant_);
  EXPECT_FALSE(contains(r.out, kChanged)) << r.out;
  EXPECT_EQ(r.status, 1);
}

// kpl.ct exists but is no CT file the run can read: an error, counted, and
// no configuration written; only a missing kpl.ct is "no configuration".
TEST_F(Outcomes, ASourceThatExistsButCannotBeReadIsAnError) {
  generate();
  const std::string cant_read = "ERROR can't read index:" + plant_.app + "\\shared\\ct\\kpl.ct\n";
  const std::string summary = "DAD_AVAZ: 1 ERRORS\n" + std::string(79, '-') + "\n";
  struct Case {
    const char *what;
    void (*make)(const fs::path &kpl);
  };
  const Case cases[] = {
      {"empty", [](const fs::path &kpl) { write_bytes(kpl, {}); }},
      {"no CT file", [](const fs::path &kpl) { write_bytes(kpl, Bytes{'n', 'o', 't', ' ', 'C', 'T'}); }},
      {"another version", [](const fs::path &kpl) { write_bytes(kpl, Bytes{0x43, 0x54, 0x00, 0x04, 0, 0, 0, 0}); }},
      {"a directory", [](const fs::path &kpl) {
         fs::remove(kpl);
         fs::create_directory(kpl);
       }},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(plant_.file("kpl.ct"));
    c.make(plant_.file("kpl.ct"));
    const RunResult r = start_plant(plant_);
    EXPECT_TRUE(r.out.size() >= cant_read.size() + summary.size() &&
                r.out.compare(r.out.size() - cant_read.size() - summary.size(), std::string::npos,
                              cant_read + summary) == 0)
        << r.out;
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(fs::exists(plant_.file("kplrsq.ct")));
    EXPECT_EQ(read_bytes(plant_.file("rsq.ct")), good_rsq_);
  }

  // A file the system does not let the run open.
  fs::remove_all(plant_.file("kpl.ct"));
  write_bytes(plant_.file("kpl.ct"), plant_.kpl);
  ops_.ops.open_file = [](const std::string &path, const char *mode, OpenFailure *failure) -> std::FILE * {
    if (fs::path(path).filename() == "kpl.ct") {
      if (failure != nullptr) *failure = OpenFailure::other;
      return nullptr;
    }
    return plat_native_ops().open_file(path, mode, failure);
  };
  const RunResult refused = run_plant(plant_);
  EXPECT_TRUE(contains(refused.out, cant_read + summary)) << refused.out;
  EXPECT_EQ(refused.status, 0);

  // Missing: nothing to do, as ever.
  ops_.ops.open_file = plat_native_ops().open_file;
  fs::remove(plant_.file("kpl.ct"));
  const RunResult missing = start_plant(plant_);
  EXPECT_TRUE(contains(missing.out, "Nothing to do (no Configuration)\n" + std::string(79, '-') + "\n"))
      << missing.out;
  EXPECT_FALSE(contains(missing.out, "ERRORS"));
}

// More than 65535 groups with read items: kplrsq.ct could not number their
// tables. One item file line per group, in two poll classes by turns so
// that no two neighbours chain.
TEST_F(Outcomes, MoreDatasetsThanTheRuntimeTablesCountAreFatal) {
  std::string lines;
  for (int i = 0; i < 65536; ++i) {
    lines += "TA\tRD/WR\tV" + std::to_string(i) + (i % 2 == 0 ? "\t\t1\t1POLL\n" : "\t\t1\t2POLL\n");
  }
  testing_util::write_text(plant_.dir.path() / "items.txt", lines);
  const RunResult r = start_plant(plant_);
  // The plant's own groups add three read datasets and two write datasets.
  EXPECT_TRUE(contains(r.out, "FATAL: 65539 read datasets, more than 65535\n"
                              "FATAL: 65538 write datasets, more than 65535\n"))
      << r.out.substr(r.out.size() > 600 ? r.out.size() - 600 : 0);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(fs::exists(plant_.file("kplrsq.ct")));
  EXPECT_EQ(read_bytes(plant_.file("rsq.ct")), plant_.rsq);
  EXPECT_FALSE(up_to_date());
}

// Reads that fail, or come short, at chosen points of a run.
//
// A rule picks the reads of one file (the streams opened under its name): of
// the n-th stream of that file that is read from (the count pass reads
// kpl.ct and the item file first, the load pass second), the n-th read that
// asks for `size` bytes fails with an error, or brings a byte less without
// saying why. Reads of the file may be held to `piece` bytes each.
struct ReadRule {
  const char *what = "";
  const char *file = "";
  std::size_t size = 0;   // 0: reads of any size
  int opening = 0;        // 0: every stream of the file
  int nth = 0;            // 0: none fails
  bool short_read = false;
  std::size_t piece = 0;  // 0: as asked
};

struct StreamReads {
  int opening = 0;  // 0 until the stream is first read
  int matched = 0;  // reads that matched the rule's size
};

struct ReadWatch {
  ReadRule rule;
  bool source_stamped = false;  // kpl.ct was given time stamps
  std::map<std::FILE *, std::string> stream_names;
  std::map<std::FILE *, StreamReads> stream_reads;
  int read_openings = 0;
};

ReadWatch &read_watch() { return testing_util::ops_context<ReadWatch>(); }

std::string lower(std::string text) {
  for (char &c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return text;
}

std::FILE *open_noting_name(const std::string &path, const char *mode, OpenFailure *failure) {
  ReadWatch &w = read_watch();
  std::FILE *f = plat_native_ops().open_file(path, mode, failure);
  if (f != nullptr) w.stream_names[f] = lower(fs::path(path).filename().string());
  return f;
}

int close_noting_name(std::FILE *stream) {
  ReadWatch &w = read_watch();
  w.stream_names.erase(stream);
  w.stream_reads.erase(stream);
  return plat_native_ops().close_file(stream);
}

std::size_t read_by_rule(std::FILE *stream, void *data, std::size_t size, ReadEnd *end) {
  ReadWatch &w = read_watch();
  const auto name = w.stream_names.find(stream);
  if (name == w.stream_names.end() || name->second != w.rule.file) {
    return plat_native_ops().read_file(stream, data, size, end);
  }
  StreamReads &reads = w.stream_reads[stream];
  if (reads.opening == 0) reads.opening = ++w.read_openings;
  const bool counted = w.rule.size == 0 || size == w.rule.size;
  if (counted) ++reads.matched;
  if (counted && reads.matched == w.rule.nth && (w.rule.opening == 0 || reads.opening == w.rule.opening)) {
    if (!w.rule.short_read) {
      *end = ReadEnd::error;
      return 0;
    }
    const std::size_t got = plat_native_ops().read_file(stream, data, size - 1, end);
    *end = ReadEnd::none;
    return got;
  }
  return plat_native_ops().read_file(stream, data, w.rule.piece != 0 ? std::min(size, w.rule.piece) : size, end);
}

int stamp_noting_name(std::FILE *stream, const FileStamps *stamps) {
  ReadWatch &w = read_watch();
  const auto name = w.stream_names.find(stream);
  if (name != w.stream_names.end() && name->second == "kpl.ct") w.source_stamped = true;
  return plat_native_ops().set_file_stamps(stream, stamps);
}

class ReadFailures : public Outcomes {
 protected:
  ReadFailures() {
    ops_.ops.open_file = open_noting_name;
    ops_.ops.close_file = close_noting_name;
    ops_.ops.read_file = read_by_rule;
    ops_.ops.set_file_stamps = stamp_noting_name;
    ops_.ops.context = &watch_;
  }

  // A forced run under `rule`. kpl.ct is given an old last-write time
  // first, so that it never carries the stamps of a kplrsq.ct written in the
  // same clock tick unless the run gave them.
  RunResult run_with(const ReadRule &rule) {
    fs::last_write_time(plant_.file("kpl.ct"), fs::file_time_type::clock::now() - std::chrono::hours(1));
    watch_.rule = rule;
    watch_.read_openings = 0;
    watch_.source_stamped = false;
    const RunResult r = run_plant(plant_);
    watch_.rule = ReadRule{};
    return r;
  }

  // The next start, without failures, generates again and completes the
  // configuration.
  void expect_next_start_completes() {
    const RunResult next = start_plant(plant_);
    EXPECT_FALSE(contains(next.out, kNoNewConfiguration)) << next.out;
    EXPECT_EQ(next.status, 1) << next.out;
    EXPECT_EQ(error_count(next.out), good_errors_);
    EXPECT_EQ(read_bytes(plant_.file("kplrsq.ct")), good_runtime_);
    expect_up_to_date();
  }

  // A good generation; its listing.
  std::string generate_good() {
    generate();
    const RunResult r = run_plant(plant_);
    good_errors_ = error_count(r.out);
    return r.out;
  }

  int good_errors_ = 0;
  ReadWatch watch_;
};

const std::string kChangedWhileRead = "ERROR: Configuration changed while it was read\n";

// kpl.ct: a header or rows that do not come as the index promises, in either
// pass, are reported like a damaged index entry, counted and fatal: nothing
// is written, the stamps stay, and the next start generates again.
TEST_F(ReadFailures, ATableOfTheSourceThatCannotBeReadWritesNothing) {
  generate_good();
  constexpr std::size_t kServerHeader = sizeof(ServerRecord);
  constexpr std::size_t kGroupHeader = sizeof(GroupHeader);
  const ReadRule rules[] = {
      {"TYP-B rows fail", "kpl.ct", 4 * sizeof(ItemRecord), 2, 1, false, 0},
      {"TYP-B rows come short", "kpl.ct", 4 * sizeof(ItemRecord), 2, 1, true, 0},
      {"server header fails in the count pass", "kpl.ct", kServerHeader, 1, 1, false, 0},
      {"server header comes short in the count pass", "kpl.ct", kServerHeader, 1, 2, true, 0},
      {"server header fails in the load pass", "kpl.ct", kServerHeader, 2, 1, false, 0},
      {"server header fails when the load pass stores it", "kpl.ct", kServerHeader, 2, 2, false, 0},
      {"server rows fail", "kpl.ct", 4 * sizeof(GroupDefinition), 2, 1, false, 0},
      {"TYP-A header fails", "kpl.ct", kGroupHeader, 2, 1, false, 0},
      {"TYP-B header fails", "kpl.ct", kGroupHeader, 2, 3, false, 0},
  };
  for (const ReadRule &rule : rules) {
    SCOPED_TRACE(rule.what);
    plant_.restore();
    write_bytes(plant_.file("kplrsq.ct"), good_runtime_);
    write_bytes(plant_.file("rsq.ct"), good_rsq_);
    const RunResult r = run_with(rule);
    EXPECT_EQ(occurrences(r.out, kBadIndex), 1u) << r.out;
    EXPECT_FALSE(contains(r.out, kChangedWhileRead)) << r.out;
    EXPECT_GT(error_count(r.out), 0);
    EXPECT_EQ(r.status, 0) << "no output stage";
    EXPECT_FALSE(watch_.source_stamped);
    EXPECT_FALSE(fs::exists(plant_.file("kplrsq.ct")));
    EXPECT_EQ(read_bytes(plant_.file("rsq.ct")), good_rsq_);
    expect_next_start_completes();
  }
}

std::string upper(std::string text) {
  for (char &c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// The item file, read 10 bytes at a time: its first line takes three reads.
// A read that fails in the count pass ends the file's lines there, is
// reported after them and counted, and holds the stamps back as a missing
// file does; the rest is written. Short reads alone change nothing.
TEST_F(ReadFailures, AnItemFileThatCannotBeReadHoldsTheStampsBack) {
  const std::string good_listing = generate_good();
  const RunResult pieces = run_with({"short reads", "items.txt", 0, 0, 0, false, 10});
  EXPECT_EQ(pieces.out, good_listing);
  EXPECT_TRUE(watch_.source_stamped);

  // The failure in the same place in both passes, as a damaged disk gives it.
  const std::string name = upper(plant_.app + "/items.txt");
  const RunResult r = run_with({"fourth read of each pass", "items.txt", 0, 0, 4, false, 10});
  EXPECT_TRUE(contains(r.out, "   0:AT\tRD/WR\tASC{1}.V\t=\t2\t2POLL\n"
                              "ERROR can't read FILE:" + name + "\n" + std::string(80, '-') + "\n"))
      << r.out;
  EXPECT_FALSE(contains(r.out, "   1:")) << r.out;
  EXPECT_EQ(error_count(r.out), good_errors_ + 1);
  EXPECT_FALSE(contains(r.out, kChangedWhileRead)) << r.out;
  EXPECT_EQ(r.status, 1) << r.out;
  EXPECT_FALSE(watch_.source_stamped);
  EXPECT_FALSE(up_to_date());
  // The next start shows the error again; once the file reads, the
  // configuration is completed without -C.
  watch_.rule = ReadRule{"again", "items.txt", 0, 0, 4, false, 10};
  const RunResult again = start_plant(plant_);
  watch_.rule = ReadRule{};
  EXPECT_TRUE(contains(again.out, "ERROR can't read FILE:" + name + "\n")) << again.out;
  expect_next_start_completes();
}

// A read of the item file that fails in the load pass alone makes the passes
// differ, even where the lines read are the same.
TEST_F(ReadFailures, AnItemFileReadFailingInTheLoadPassWritesNothing) {
  generate_good();
  struct Case {
    int nth;
    int errors;  // beyond those of a good run
  };
  // At the first read, the group counted for the file's line is not loaded
  // and is listed as UNKNOWN, as for any file that changed between passes.
  for (const Case c : {Case{1, 2}, Case{4, 1}}) {
    SCOPED_TRACE(c.nth);
    write_bytes(plant_.file("kplrsq.ct"), good_runtime_);
    const RunResult r = run_with({"load pass", "items.txt", 0, 2, c.nth, false, 10});
    EXPECT_FALSE(contains(r.out, "ERROR can't read FILE:")) << r.out;
    EXPECT_EQ(occurrences(r.out, kChangedWhileRead), 1u) << r.out;
    EXPECT_EQ(error_count(r.out), good_errors_ + c.errors);
    EXPECT_EQ(r.status, 0) << "no output stage";
    EXPECT_FALSE(watch_.source_stamped);
    EXPECT_FALSE(fs::exists(plant_.file("kplrsq.ct")));
    EXPECT_EQ(read_bytes(plant_.file("rsq.ct")), good_rsq_);
    expect_next_start_completes();
  }
}

}  // namespace
