// Reads that never return: a file on a network share that stops answering,
// or on a file system whose reads hang. Through the platform table, a read of
// one chosen file blocks until the test ends; the runs wait a few tens of
// milliseconds for it, give it up, and must end as a counted, fatal read error
// that names the file, with nothing written or stamped and the run lock free.
// The blocked read never progresses before the test releases it, so the
// outcome does not depend on timing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "ctutil/check/check.h"
#include "ctutil/map/plant_map.h"
#include "tests/fault_plant.h"
#include "tests/support/ct_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace fault_plant;
using testing_util::Bytes;
using testing_util::read_bytes;
using testing_util::ScopedEnv;
using testing_util::ScopedOps;
using testing_util::write_bytes;

constexpr uint32_t kStallLimitMs = 30;

// Where blocked reads wait. It lives as long as the process: a read the run
// gave up wakes only when the test releases it, after the run has ended.
struct StallGate {
  std::mutex mutex;
  std::condition_variable opened;
  bool open = true;
  // The streams of the reads that waited here. A run that gives a read up
  // leaves its stream open for good; the test closes them once their reads
  // have returned, so that the plant's files can be removed (on Windows an
  // open file keeps its directory from going).
  std::vector<std::FILE *> given_up;
};

StallGate &stall_gate() {
  static StallGate gate;
  return gate;
}

void close_gate() {
  std::lock_guard<std::mutex> lock(stall_gate().mutex);
  stall_gate().open = false;
}

void open_gate() {
  StallGate &gate = stall_gate();
  std::vector<std::FILE *> streams;
  {
    std::lock_guard<std::mutex> lock(gate.mutex);
    gate.open = true;
    gate.opened.notify_all();
    streams.swap(gate.given_up);
  }
  // A woken read touches its stream no more.
  for (std::FILE *stream : streams) plat_native_ops().close_file(stream);
}

// Which read blocks: the `read`-th read (from 1) of the `opening`-th time the
// file named `file` was opened (from 1).
struct StallRule {
  const char *what;
  std::string file;
  int opening;
  int read;
};

struct StallWatch {
  StallRule rule{"none", "", 0, 0};
  std::map<std::string, int> openings;        // by file name
  std::map<std::FILE *, std::string> names;   // open streams
  std::map<std::FILE *, int> stream_opening;  // which opening of its name
  std::map<std::FILE *, int> reads;
  int blocked = 0;                            // reads that blocked
  bool source_stamped = false;
};

StallWatch &stall_watch() { return testing_util::ops_context<StallWatch>(); }

std::string file_name(const std::string &path) {
  std::string name = fs::path(path).filename().string();
  for (char &c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return name;
}

std::FILE *open_counting(const std::string &path, const char *mode, OpenFailure *failure) {
  StallWatch &w = stall_watch();
  std::FILE *f = plat_native_ops().open_file(path, mode, failure);
  if (f != nullptr) {
    const std::string name = file_name(path);
    w.names[f] = name;
    w.stream_opening[f] = ++w.openings[name];
    w.reads[f] = 0;
  }
  return f;
}

int close_counting(std::FILE *stream) {
  StallWatch &w = stall_watch();
  w.names.erase(stream);
  w.stream_opening.erase(stream);
  w.reads.erase(stream);
  return plat_native_ops().close_file(stream);
}

// Blocks the chosen read until the gate opens, then fails it without
// touching the stream.
std::size_t read_or_block(std::FILE *stream, void *data, std::size_t size, ReadEnd *end) {
  StallWatch &w = stall_watch();
  const auto name = w.names.find(stream);
  if (name != w.names.end() && name->second == w.rule.file && w.stream_opening[stream] == w.rule.opening &&
      ++w.reads[stream] == w.rule.read) {
    ++w.blocked;
    StallGate &gate = stall_gate();
    std::unique_lock<std::mutex> lock(gate.mutex);
    gate.given_up.push_back(stream);
    gate.opened.wait(lock, [&] { return gate.open; });
    *end = ReadEnd::error;
    return 0;
  }
  return plat_native_ops().read_file(stream, data, size, end);
}

int stamp_noting(std::FILE *stream, const FileStamps *stamps) {
  StallWatch &w = stall_watch();
  const auto name = w.names.find(stream);
  if (name != w.names.end() && name->second == "kpl.ct") w.source_stamped = true;
  return plat_native_ops().set_file_stamps(stream, stamps);
}

class ReadStalls : public ::testing::Test {
 protected:
  ReadStalls()
      : cvroot_("CVROOT", "/opt/prog"), cvpath_("CVPATH", nullptr), cvapp_("CVAPP", nullptr),
        tmpdir_("TMPDIR", plant_.tmp.string().c_str()) {
    ops_.ops.pause_ms = [](unsigned) {};
    ops_.ops.open_file = open_counting;
    ops_.ops.close_file = close_counting;
    ops_.ops.read_file = read_or_block;
    ops_.ops.set_file_stamps = stamp_noting;
    ops_.ops.context = &watch_;
  }
  ~ReadStalls() override { open_gate(); }

  // A good generation: the outputs the stalled runs must leave alone.
  void generate() {
    const RunResult first = run_plant(plant_);
    ASSERT_EQ(first.status, 1) << first.out;
    good_errors_ = error_count(first.out);
    good_runtime_ = read_bytes(plant_.file("kplrsq.ct"));
    good_rsq_ = read_bytes(plant_.file("rsq.ct"));
  }

  // Arms `rule` for what runs next; the openings are counted from here.
  void arm(const StallRule &rule) {
    close_gate();
    watch_.rule = rule;
    watch_.openings.clear();
    watch_.blocked = 0;
    watch_.source_stamped = false;
  }

  void disarm() { watch_.rule = StallRule{"none", "", 0, 0}; }

  // Nobody holds the run lock of the plant: a second run takes it at once.
  void expect_lock_free() {
    intptr_t lock = 0;
    EXPECT_EQ(plat_native_ops().try_lock(plant_.app, &lock), LockResult::taken);
    plat_native_ops().unlock(lock);
  }

  // What a run that gave a read up leaves: status 0 (it ended before or in
  // the output stage), nothing stamped, no kplrsq.ct, rsq.ct as it was, no
  // other file, the lock free; and the next start completes the
  // configuration.
  void expect_nothing_written_and_the_next_start_completes(const RunResult &r) {
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_FALSE(watch_.source_stamped);
    EXPECT_FALSE(fs::exists(plant_.file("kplrsq.ct")));
    EXPECT_EQ(read_bytes(plant_.file("rsq.ct")), good_rsq_);
    EXPECT_EQ(files_in(plant_.ct), (std::vector<std::string>{"kpl.ct", "rsq.ct"}));
    expect_lock_free();
    const RunResult next = start_plant(plant_);
    EXPECT_EQ(next.status, 1) << next.out;
    EXPECT_EQ(error_count(next.out), good_errors_) << next.out;
    EXPECT_EQ(read_bytes(plant_.file("kplrsq.ct")), good_runtime_);
  }

  // The plant's item file as the listing names it.
  std::string item_file() const {
    std::string name = plant_.app + "/items.txt";
    for (char &c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return "FILE:" + name;
  }

  std::string source_file() const { return plant_.app + "\\shared\\ct\\kpl.ct"; }

  Plant plant_;
  ScopedOps ops_;
  ScopedEnv cvroot_, cvpath_, cvapp_, tmpdir_;
  StallWatch watch_;
  int good_errors_ = 0;
  Bytes good_runtime_;
  Bytes good_rsq_;
};

const StallRule kStallRules[] = {
    // The count pass lists the item file; its first read never returns.
    {"item file, count pass", "items.txt", 1, 1},
    // The count pass read it; the load pass's read never returns.
    {"item file, load pass", "items.txt", 2, 1},
    // kpl.ct's header.
    {"kpl.ct, count pass header", "kpl.ct", 1, 1},
    // kpl.ct's index, past the header.
    {"kpl.ct, count pass index", "kpl.ct", 1, 3},
    // A table of kpl.ct in the load pass.
    {"kpl.ct, load pass table", "kpl.ct", 2, 5},
};

// Each read that never returns ends the run: one fatal error naming the
// file, no output stage, nothing written or stamped, the lock free; the next
// start generates again and completes the configuration.
TEST_F(ReadStalls, AReadThatNeverReturnsEndsTheRunWithTheFileNamed) {
  generate();
  RunOptions options;
  options.read_limit_ms = kStallLimitMs;
  for (const StallRule &rule : kStallRules) {
    SCOPED_TRACE(rule.what);
    plant_.restore();
    write_bytes(plant_.file("kplrsq.ct"), good_runtime_);
    write_bytes(plant_.file("rsq.ct"), good_rsq_);
    arm(rule);
    const RunResult r = run_plant(plant_, options);
    disarm();
    EXPECT_EQ(watch_.blocked, 1);
    const std::string file = rule.file == "kpl.ct" ? source_file() : item_file();
    EXPECT_EQ(occurrences(r.out, "FATAL: no answer from " + file + " for 30 ms: reading given up\n"), 1u) << r.out;
    // The stall is the run's only error: the run ends there, and reports no
    // damaged index, nor a configuration that changed between the passes.
    EXPECT_EQ(error_count(r.out), 1) << r.out;
    EXPECT_FALSE(contains(r.out, "can't read")) << r.out;
    EXPECT_FALSE(contains(r.out, "changed while it was read")) << r.out;
    expect_nothing_written_and_the_next_start_completes(r);
    open_gate();
  }
}

// rsq.ct, read whole by the output stage before its tables are replaced: a
// read that never returns ends the run as a fatal error does (status 0),
// leaves rsq.ct as it was, writes no kplrsq.ct and stamps nothing.
TEST_F(ReadStalls, AnRsqReadThatNeverReturnsWritesNothing) {
  generate();
  RunOptions options;
  options.read_limit_ms = kStallLimitMs;
  arm({"rsq.ct", "rsq.ct", 1, 1});
  const RunResult r = run_plant(plant_, options);
  disarm();
  EXPECT_EQ(watch_.blocked, 1);
  EXPECT_EQ(occurrences(r.out, "FATAL: no answer from shared\\ct\\rsq.ct for 30 ms: reading given up\n"), 1u)
      << r.out;
  EXPECT_EQ(error_count(r.out), good_errors_ + 1) << r.out;
  EXPECT_FALSE(contains(r.out, "Cant update")) << r.out;
  expect_nothing_written_and_the_next_start_completes(r);
}

// ctutil check and ctutil map give the stages' reads up as the generator
// does: check reports the fatal finding with the file named, map makes no
// page. (Both read kpl.ct whole before the stages, with the default limit.)
TEST_F(ReadStalls, CheckAndMapGiveUpAReadThatNeverReturns) {
  generate();
  for (const StallRule &rule : {kStallRules[0], kStallRules[1]}) {
    SCOPED_TRACE(rule.what);
    plant_.restore();
    write_bytes(plant_.file("kplrsq.ct"), good_runtime_);
    write_bytes(plant_.file("rsq.ct"), good_rsq_);
    const std::string file = item_file();
    {
      arm(rule);
      const CheckReport report = check_plant(plant_.app, false, kStallLimitMs);
      disarm();
      EXPECT_EQ(watch_.blocked, 1);
      EXPECT_TRUE(report.fatal);
      EXPECT_EQ(check_status(report), 2);
      const auto stalled = std::find_if(report.errors.begin(), report.errors.end(),
                                        [](const CheckFinding &f) { return f.code == "read-stalled"; });
      ASSERT_NE(stalled, report.errors.end());
      EXPECT_EQ(stalled->severity, "fatal");
      EXPECT_EQ(stalled->message, "FATAL: no answer from " + file + " for 30 ms: reading given up");
      open_gate();
    }
    {
      arm(rule);
      PlantMap map;
      std::string error;
      EXPECT_FALSE(read_plant_map(plant_.app, &map, &error, kStallLimitMs));
      disarm();
      EXPECT_EQ(watch_.blocked, 1);
      EXPECT_EQ(error, "FATAL: no answer from " + file + " for 30 ms: reading given up");
      open_gate();
    }
    EXPECT_EQ(read_bytes(plant_.file("kplrsq.ct")), good_runtime_);
    EXPECT_EQ(read_bytes(plant_.file("rsq.ct")), good_rsq_);
    expect_lock_free();
  }
}

// check reads rsq.ct as the generator's output stage does, under the run
// lock: a read that never returns is the same fatal finding, and the lock is
// free afterwards.
TEST_F(ReadStalls, CheckGivesUpAnRsqReadThatNeverReturns) {
  generate();
  arm({"rsq.ct", "rsq.ct", 1, 1});
  const CheckReport report = check_plant(plant_.app, false, kStallLimitMs);
  disarm();
  EXPECT_EQ(watch_.blocked, 1);
  EXPECT_EQ(check_status(report), 2);
  const auto stalled = std::find_if(report.errors.begin(), report.errors.end(),
                                    [](const CheckFinding &f) { return f.code == "read-stalled"; });
  ASSERT_NE(stalled, report.errors.end());
  EXPECT_EQ(stalled->message, "FATAL: no answer from shared\\ct\\rsq.ct for 30 ms: reading given up");
  EXPECT_EQ(read_bytes(plant_.file("rsq.ct")), good_rsq_);
  expect_lock_free();
}

}  // namespace
