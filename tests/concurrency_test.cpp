// Runs of real processes at the same time on one application directory, and
// another process rewriting rsq.ct in the middle of a run. A run is held at
// an exact point (inside the commit of rsq.ct) by its platform seam, which
// waits there for a file the test creates; every wait of the test has a
// bound of its own, so a run that would hang fails the test instead. The runs
// against `ctutil build` are held on pipes instead: a child that ends closes
// its end, so no read of the test waits for a child that is gone.
//
//   build/tests/concurrency_tests --gtest_also_run_disabled_tests
//     --gtest_filter='*Stress*' runs the stress rounds (DAD_AVAZ_ROUNDS,
//     default 300), which make test leaves out.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "ctutil/ctutil.h"
#include "ctutil/ctutil_test_run.h"
#include "platform/atomic_file.h"
#include "support/app_file.h"
#include "tests/fault_plant.h"
#include "tests/support/ct_fixture.h"
#include "tests/support/plant_fixture.h"
#include "tool/run.h"

namespace {

namespace fs = std::filesystem;
using namespace fault_plant;
using testing_util::Bytes;
using testing_util::FixtureTable;
using testing_util::read_bytes;
using testing_util::ScopedEnv;
using testing_util::ScopedOps;

constexpr int kBoundMs = 30000;
const std::string kWaiting = " Waiting for another run on this application directory\n";

void sleep_ms(unsigned ms) {
  struct timespec ts {};
  ts.tv_sec = static_cast<time_t>(ms / 1000);
  ts.tv_nsec = static_cast<long>(ms % 1000) * 1000000L;
  nanosleep(&ts, nullptr);
}

// Waits until `done` says so, for at most kBoundMs; false on the bound.
template <class Done>
bool wait_for(Done done) {
  for (int waited = 0; waited < kBoundMs; waited += 2) {
    if (done()) return true;
    sleep_ms(2);
  }
  return done();
}

std::string text_of(const fs::path &file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return {};
  const Bytes b = read_bytes(file);
  return std::string(b.begin(), b.end());
}

// The seam of a held run: the rename of rsq.ct's new content waits until the
// test creates `release`, after announcing itself by creating `held`.
struct HoldFiles {
  fs::path held;
  fs::path release;
};

void wait_for_release(const std::string &to) {
  if (fs::path(to).filename() == "rsq.ct") {
    const HoldFiles &hold = testing_util::ops_context<HoldFiles>();
    testing_util::write_bytes(hold.held, Bytes{1});
    if (!wait_for([&] { return fs::exists(hold.release); })) _exit(97);
  }
}

int rename_when_released(const std::string &from, const std::string &to) {
  wait_for_release(to);
  return plat_native_ops().rename_replace(from, to);
}

RenameResult exchange_when_released(const std::string &a, const std::string &b) {
  wait_for_release(b);
  return plat_native_ops().exchange_files(a, b);
}

// A child that runs the generator on the plant (forced when `forced`), its
// listing in `listing`, held by `hold` when `held`; its pid.
pid_t start_run(const Plant &plant, HoldFiles hold, bool held, bool forced, const fs::path &listing) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid != 0) return pid;
  std::FILE *out = std::fopen(listing.string().c_str(), "w");
  if (out == nullptr) _exit(96);
  PlatformOps ops = plat_native_ops();
  ops.context = &hold;
  if (held) {
    ops.rename_replace = rename_when_released;
    ops.exchange_files = exchange_when_released;
  }
  plat_set_ops(&ops);
  const std::string app_arg = "-A" + plant.app;
  const char *argv[] = {"dad_avaz", app_arg.c_str(), "-C"};
  Listing printed(out);
  const int status = run_generator(forced ? 3 : 2, argv, printed);
  std::fflush(out);
  _exit(status);
}

// The exit status of a child, waiting at most kBoundMs; -1 when it did not
// end (it is killed then) or did not exit normally.
int finish(pid_t pid) {
  int status = 0;
  const bool ended = wait_for([&] { return waitpid(pid, &status, WNOHANG) == pid; });
  if (!ended) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class TwoProcesses : public ::testing::Test {
 protected:
  TwoProcesses()
      : cvroot_("CVROOT", "/opt/prog"), cvpath_("CVPATH", nullptr), cvapp_("CVAPP", nullptr),
        tmpdir_("TMPDIR", plant_.tmp.string().c_str()),
        hold_{plant_.dir.path() / "held", plant_.dir.path() / "release"} {}

  fs::path listing(const char *name) const { return plant_.dir.path() / name; }

  // One round: run A held inside its commit of rsq.ct, run B started then;
  // B must wait, say so once, and after A find the configuration up to date.
  void held_run_and_second_run() {
    plant_.restore();
    for (const fs::path &stale : {hold_.held, hold_.release, listing("a.txt"), listing("b.txt")}) fs::remove(stale);
    const pid_t a = start_run(plant_, hold_, true, false, listing("a.txt"));
    ASSERT_TRUE(wait_for([this] { return fs::exists(hold_.held); })) << "run A reached its commit";
    const pid_t b = start_run(plant_, hold_, false, false, listing("b.txt"));
    const bool b_waits = wait_for([&] { return text_of(listing("b.txt")).find(kWaiting) != std::string::npos; });
    testing_util::write_bytes(hold_.release, Bytes{1});
    const int status_a = finish(a);
    const int status_b = finish(b);
    ASSERT_TRUE(b_waits) << text_of(listing("b.txt"));
    const std::string out_a = text_of(listing("a.txt"));
    const std::string out_b = text_of(listing("b.txt"));
    EXPECT_EQ(status_a, 1) << out_a;
    EXPECT_EQ(error_count(out_a), 1) << out_a;  // the plant's group without a table
    EXPECT_EQ(occurrences(out_a, kWaiting), 0u);
    EXPECT_EQ(status_b, 0) << out_b;
    EXPECT_EQ(occurrences(out_b, kWaiting), 1u) << out_b;
    EXPECT_NE(out_b.find(" No new Configuration\n"), std::string::npos) << out_b;
    EXPECT_EQ(files_in(plant_.ct), (std::vector<std::string>{"kpl.ct", "kplrsq.ct", "rsq.ct"}));
    EXPECT_TRUE(is_committed_ct(read_bytes(plant_.file("rsq.ct"))));
  }

  Plant plant_;
  ScopedEnv cvroot_, cvpath_, cvapp_, tmpdir_;
  HoldFiles hold_;
};

TEST_F(TwoProcesses, ASecondRunWaitsForTheFirstAndFindsItsWorkDonePosix) { held_run_and_second_run(); }

TEST_F(TwoProcesses, ALockHolderThatDiesReleasesTheLockPosix) {
  const pid_t a = start_run(plant_, hold_, true, true, listing("a.txt"));
  ASSERT_TRUE(wait_for([this] { return fs::exists(hold_.held); }));
  kill(a, SIGKILL);
  int status = 0;
  waitpid(a, &status, 0);
  // A's new rsq.ct content is left beside it; the next run goes on at once,
  // removes it and ends with complete files.
  ScopedOps ops;
  int pauses = 0;
  ops.ops.context = &pauses;
  ops.ops.pause_ms = [](unsigned) { ++testing_util::ops_context<int>(); };
  const RunResult next = run_plant(plant_);
  EXPECT_EQ(next.out.find(kWaiting), std::string::npos) << next.out;
  EXPECT_EQ(pauses, 0);
  EXPECT_EQ(next.status, 1);
  EXPECT_EQ(files_in(plant_.ct), (std::vector<std::string>{"kpl.ct", "kplrsq.ct", "rsq.ct"}));
}

// Another process replaces rsq.ct while this run is inside its update: the
// run's creation of the commit file lets a child replace rsq.ct (written
// beside it and renamed over it) and waits for the child to end.
struct ForeignReplace {
  Bytes foreign;  // the other process's rsq.ct
  fs::path rsq;
  bool replace_once = false;
};

ForeignReplace &foreign_replace() { return testing_util::ops_context<ForeignReplace>(); }

// The other process: writes its file beside rsq.ct and renames it over it.
void foreign_process_replaces_rsq() {
  ForeignReplace &plan = foreign_replace();
  plan.replace_once = false;
  std::fflush(stdout);
  const pid_t child = fork();
  if (child == 0) {
    const fs::path beside = plan.rsq.string() + ".theirs";
    testing_util::write_bytes(beside, plan.foreign);
    fs::rename(beside, plan.rsq);
    _exit(0);
  }
  int status = 0;
  waitpid(child, &status, 0);
}

bool is_rsq_commit_file(const std::string &path) {
  uint64_t pid = 0;
  return atomic_is_temp_name(fs::path(path).filename().string(), "rsq.ct", &pid);
}

std::FILE *create_after_foreign_replace(const std::string &path, const std::string &like) {
  if (foreign_replace().replace_once && is_rsq_commit_file(path)) foreign_process_replaces_rsq();
  return plat_native_ops().create_exclusive(path, like);
}

// Right after the commit checked rsq.ct and right before its new file takes
// rsq.ct's place.
RenameResult exchange_after_foreign_replace(const std::string &a, const std::string &b) {
  if (foreign_replace().replace_once && fs::path(b).filename() == "rsq.ct") foreign_process_replaces_rsq();
  return plat_native_ops().exchange_files(a, b);
}

int rename_after_foreign_replace(const std::string &from, const std::string &to) {
  if (foreign_replace().replace_once && fs::path(to).filename() == "rsq.ct") foreign_process_replaces_rsq();
  return plat_native_ops().rename_replace(from, to);
}

class ForeignProcess : public TwoProcesses {
 protected:
  ForeignProcess() {
    std::vector<FixtureTable> tables = testing_util::fixture_plant_rsq();
    tables.push_back(FixtureTable{9, "THEIRS", {7}, 0, {}});
    testing_util::write_ct_file(plant_.tmp / "theirs.ct", tables);
    foreign_.foreign = read_bytes(plant_.tmp / "theirs.ct");
    fs::remove(plant_.tmp / "theirs.ct");
    foreign_.rsq = plant_.file("rsq.ct");
    ops_.ops.context = &foreign_;
    ops_.ops.create_exclusive = create_after_foreign_replace;
  }

  // One round: the other process's table stays, ours go in, no error.
  void replaced_during_update() {
    plant_.restore();
    foreign_.replace_once = true;
    const RunResult r = run_plant(plant_);
    EXPECT_FALSE(foreign_.replace_once);
    EXPECT_EQ(r.out.find("ERROR: Cant update"), std::string::npos) << r.out;
    std::vector<std::string> names;
    for (const FixtureTable &t : testing_util::read_ct_file(plant_.file("rsq.ct"))) names.push_back(t.name);
    EXPECT_EQ(names, (std::vector<std::string>{"FOREIGN", "B", "THEIRS", "KPL_HDR"}));
  }

  ForeignReplace foreign_;
  ScopedOps ops_;
};

TEST_F(ForeignProcess, ItsReplaceOfRsqIsKeptAndTheUpdateMadeAgainPosix) { replaced_during_update(); }

// The replace lands between the commit's check of rsq.ct and the moment its
// new file takes the place: on Linux the file that comes out of the exchange
// is checked, and the other process's file goes back into place.
TEST_F(ForeignProcess, ItsReplaceBetweenTheCheckAndTheReplaceIsKeptLinux) {
#ifndef __linux__
  GTEST_SKIP() << "only Linux exchanges two files in one step";
#endif
  ops_.ops.create_exclusive = plat_native_ops().create_exclusive;
  ops_.ops.exchange_files = exchange_after_foreign_replace;
  ops_.ops.rename_replace = rename_after_foreign_replace;
  replaced_during_update();
  EXPECT_EQ(files_in(plant_.ct), (std::vector<std::string>{"kpl.ct", "kplrsq.ct", "rsq.ct"}));
}

// dad_avaz and `ctutil build` committing rsq.ct at the same time, each held
// at the point where its new file is about to take rsq.ct's place. The held
// process says so through one pipe and waits on another for the test.
struct HoldPipes {
  int held_fd = -1;
  int release_fd = -1;
  bool pending = false;
};

void hold_before(const std::string &to) {
  HoldPipes &hold = testing_util::ops_context<HoldPipes>();
  if (!hold.pending || fs::path(to).filename() != "rsq.ct") return;
  hold.pending = false;
  char c = 1;
  if (write(hold.held_fd, &c, 1) != 1) _exit(94);
  if (read(hold.release_fd, &c, 1) != 1) _exit(93);
}

PlatformOps held_ops(HoldPipes *hold) {
  PlatformOps ops = plat_native_ops();
  ops.context = hold;
  ops.exchange_files = [](const std::string &a, const std::string &b) {
    hold_before(b);
    return plat_native_ops().exchange_files(a, b);
  };
  ops.rename_replace = [](const std::string &from, const std::string &to) {
    hold_before(to);
    return plat_native_ops().rename_replace(from, to);
  };
  ops.rename_new = [](const std::string &from, const std::string &to) {
    hold_before(to);
    return plat_native_ops().rename_new(from, to);
  };
  return ops;
}

// A child and its two pipes. When it goes without having been released
// (a failed assertion), its release pipe closes, which ends a held child,
// and the child is waited for.
struct Child {
  pid_t pid = -1;
  int held = -1;     // read end: a byte when the child is held
  int release = -1;  // write end: a byte releases it
  bool holds = false;  // the child stops to be released (a child that does not
                       // may have ended, and a byte written to its closed pipe
                       // would end the test with SIGPIPE)
  Child() = default;
  Child(pid_t p, int h, int r, bool stops) : pid(p), held(h), release(r), holds(stops) {}
  Child(const Child &) = delete;
  Child &operator=(const Child &) = delete;
  ~Child() {
    if (held >= 0) close(held);
    if (release >= 0) close(release);
    int status = 0;
    if (pid > 0) waitpid(pid, &status, 0);
  }
};

// Runs `body` in a child, standard output and error to `out`; with `held`,
// the child stops before its new rsq.ct takes the place.
template <class Body>
Child start_child(bool held, const fs::path &out, Body body) {
  int held_pipe[2];
  int release_pipe[2];
  if (pipe(held_pipe) != 0 || pipe(release_pipe) != 0) return Child();
  std::fflush(stdout);
  std::fflush(stderr);
  const pid_t pid = fork();
  if (pid == 0) {
    close(held_pipe[0]);
    close(release_pipe[1]);
    if (std::freopen(out.string().c_str(), "w", stdout) == nullptr) _exit(96);
    if (dup2(fileno(stdout), 2) < 0) _exit(96);
    HoldPipes hold{.held_fd = held_pipe[1], .release_fd = release_pipe[0], .pending = held};
    const PlatformOps ops = held_ops(&hold);
    plat_set_ops(&ops);
    const int status = body();
    std::fflush(stdout);
    _exit(status);
  }
  close(held_pipe[1]);
  close(release_pipe[0]);
  return Child(pid, held_pipe[0], release_pipe[1], held);
}

// Blocks until the child is held; false when it ended without being held.
bool reached_hold(const Child &child) {
  char c = 0;
  return read(child.held, &c, 1) == 1;
}

// Releases the child and waits for its end; its exit status.
int release_and_finish(Child &child) {
  const char c = 1;
  if (child.holds && write(child.release, &c, 1) != 1) ADD_FAILURE() << "release";
  close(child.held);
  close(child.release);
  child.held = child.release = -1;
  int status = 0;
  const pid_t pid = child.pid;
  child.pid = -1;
  if (waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

std::vector<std::string> table_names(const fs::path &file) {
  std::vector<std::string> names;
  for (const FixtureTable &t : testing_util::read_ct_file(file)) names.push_back(t.name);
  return names;
}

class WithCtutilBuild : public ForeignProcess {
 protected:
  WithCtutilBuild() {
    ops_.ops.create_exclusive = plat_native_ops().create_exclusive;
    plant_.restore();
    // What `ctutil build` writes: rsq.ct's tables and one of its own.
    testing_util::write_bytes(listing("theirs.ct"), foreign_.foreign);
    const Outcome dump = ctutil({"dump", "--json", listing("theirs.ct").string()});
    EXPECT_EQ(dump.status, 0) << dump.err;
    testing_util::write_text(listing("theirs.json"), dump.out);
    const Outcome built = ctutil({"build", listing("theirs.json").string(), listing("built.ct").string()});
    EXPECT_EQ(built.status, 0) << built.err;
    theirs_ = read_bytes(listing("built.ct"));
  }

  int ctutil_build() const {
    const std::string json = listing("theirs.json").string();
    const std::string target = plant_.file("rsq.ct").string();
    const char *argv[] = {"ctutil", "build", json.c_str(), target.c_str()};
    return run_ctutil_console(4, argv);
  }

  int dad_avaz() const {
    const std::string app_arg = "-A" + plant_.app;
    const char *argv[] = {"dad_avaz", app_arg.c_str(), "-C"};
    // The child's standard output is its listing file.
    Listing listing(stdout);
    return run_generator(3, argv, listing);
  }

  // The one commit file beside rsq.ct, with its bytes.
  std::string commit_file(Bytes *bytes) const {
    std::string found;
    for (const std::string &name : files_in(plant_.ct)) {
      if (!is_rsq_commit_file(name)) continue;
      EXPECT_TRUE(found.empty()) << "a second commit file " << name;
      found = name;
      *bytes = read_bytes(plant_.file(name.c_str()));
    }
    return found;
  }

  Bytes theirs_;
};

// `ctutil build` runs whole while dad_avaz is about to put its new rsq.ct in
// place: ctutil's file goes in (exit 0), dad_avaz's commit file is left
// alone, and dad_avaz then makes its update again from ctutil's file.
TEST_F(WithCtutilBuild, ABuildDuringTheCommitOfARunStaysAndTheRunUpdatesItPosix) {
  Child run = start_child(true, listing("a.txt"), [this] { return dad_avaz(); });
  ASSERT_TRUE(reached_hold(run)) << text_of(listing("a.txt"));
  Bytes ours;
  const std::string our_commit_file = commit_file(&ours);
  ASSERT_FALSE(our_commit_file.empty());
  EXPECT_TRUE(is_committed_ct(ours));

  Child build = start_child(false, listing("b.txt"), [this] { return ctutil_build(); });
  EXPECT_EQ(release_and_finish(build), 0) << text_of(listing("b.txt"));
  EXPECT_EQ(text_of(listing("b.txt")), "");
  EXPECT_EQ(read_bytes(plant_.file("rsq.ct")), theirs_) << "ctutil's file is in place";
  EXPECT_EQ(read_bytes(plant_.file(our_commit_file.c_str())), ours) << "the run's commit file is untouched";

  const int status = release_and_finish(run);
  const std::string out = text_of(listing("a.txt"));
  EXPECT_EQ(status, 1) << out;
  EXPECT_EQ(error_count(out), 1) << out;  // the plant's group without a table
  EXPECT_EQ(out.find("ERROR: Cant update"), std::string::npos) << out;
  EXPECT_EQ(table_names(plant_.file("rsq.ct")), (std::vector<std::string>{"FOREIGN", "B", "THEIRS", "KPL_HDR"}));
  EXPECT_EQ(files_in(plant_.ct), (std::vector<std::string>{"kpl.ct", "kplrsq.ct", "rsq.ct"}));
}

// dad_avaz runs whole while `ctutil build` is about to put its file in
// place: the run (which holds the run lock and removes leftovers) leaves
// ctutil's commit file alone and updates rsq.ct; ctutil then finds rsq.ct
// replaced, leaves it as the run wrote it, and says it did not write.
TEST_F(WithCtutilBuild, ARunDuringTheCommitOfABuildStaysAndTheBuildSaysItFailedPosix) {
  Child build = start_child(true, listing("b.txt"), [this] { return ctutil_build(); });
  ASSERT_TRUE(reached_hold(build)) << text_of(listing("b.txt"));
  Bytes built;
  const std::string build_commit_file = commit_file(&built);
  ASSERT_FALSE(build_commit_file.empty());
  EXPECT_EQ(built, theirs_);

  Child run = start_child(false, listing("a.txt"), [this] { return dad_avaz(); });
  const int status = release_and_finish(run);
  const std::string out = text_of(listing("a.txt"));
  EXPECT_EQ(status, 1) << out;
  EXPECT_EQ(error_count(out), 1) << out;
  EXPECT_EQ(table_names(plant_.file("rsq.ct")), (std::vector<std::string>{"FOREIGN", "B", "KPL_HDR"}));
  EXPECT_EQ(read_bytes(plant_.file(build_commit_file.c_str())), theirs_) << "ctutil's commit file is untouched";
  const Bytes run_result = read_bytes(plant_.file("rsq.ct"));

  EXPECT_EQ(release_and_finish(build), 2);
  EXPECT_NE(text_of(listing("b.txt")).find("another program replaced it meanwhile"), std::string::npos)
      << text_of(listing("b.txt"));
  EXPECT_EQ(read_bytes(plant_.file("rsq.ct")), run_result) << "the run's rsq.ct stays";
  EXPECT_EQ(files_in(plant_.ct), (std::vector<std::string>{"kpl.ct", "kplrsq.ct", "rsq.ct"}));
}

// Pipes and devices under the names of the files a run reads never hold it
// up: each run goes in a child that the test waits for with a bound.
class SpecialFiles : public TwoProcesses {
 protected:
  // A run (forced or not) in a child whose working directory is `cwd`; its
  // status, or -1 when it did not end within the bound.
  int run_in_child(bool forced, const fs::path &cwd, std::string *out) {
    const fs::path file = listing("special.txt");
    std::fflush(stdout);
    const pid_t pid = fork();
    if (pid == 0) {
      if (chdir(cwd.c_str()) != 0) _exit(95);
      std::FILE *printed = std::fopen(file.string().c_str(), "w");
      if (printed == nullptr) _exit(96);
      const std::string app_arg = "-A" + plant_.app;
      const char *argv[] = {"dad_avaz", app_arg.c_str(), "-C"};
      Listing listing(printed);
      const int status = run_generator(forced ? 3 : 2, argv, listing);
      std::fflush(printed);
      _exit(status);
    }
    const int status = finish(pid);
    *out = text_of(file);
    return status;
  }
};

TEST_F(SpecialFiles, PipesAndDevicesUnderTheNamesOfInputsNeverHangARunPosix) {
  const fs::path cwd = plant_.dir.path() / "cwd";
  fs::create_directories(cwd);
  std::string out;

  // Message files: the program directory has no message folder, so they are
  // looked for in the working directory.
  ScopedEnv cvroot("CVROOT", (plant_.dir.path() / "prog").c_str());
  ASSERT_EQ(mkfifo((cwd / "master.txt").c_str(), 0600), 0);
  fs::create_symlink("/dev/zero", cwd / "DAD_AVAZ.txt");
  EXPECT_EQ(run_in_child(true, cwd, &out), 1) << out;
  EXPECT_EQ(error_count(out), 1) << out;  // the plant's group without a table

  // kplrsq.ct (the up-to-date test) and kpl.ct.
  plant_.restore();
  ASSERT_EQ(mkfifo(plant_.file("kplrsq.ct").c_str(), 0600), 0);
  EXPECT_EQ(run_in_child(false, cwd, &out), 1) << "a pipe is not an up-to-date configuration\n" << out;
  plant_.restore();
  fs::remove(plant_.file("kpl.ct"));
  ASSERT_EQ(mkfifo(plant_.file("kpl.ct").c_str(), 0600), 0);
  EXPECT_EQ(run_in_child(true, cwd, &out), 0) << out;
  EXPECT_NE(out.find("ERROR can't read index:" + plant_.app + "\\shared\\ct\\kpl.ct\nDAD_AVAZ: 1 ERRORS\n"),
            std::string::npos)
      << out;
  fs::remove(plant_.file("kpl.ct"));
  fs::create_symlink("/dev/zero", plant_.file("kpl.ct"));
  EXPECT_EQ(run_in_child(true, cwd, &out), 0) << out;
  EXPECT_NE(out.find("ERROR can't read index:"), std::string::npos) << out;

  // rsq.ct: not updated, and left as it is.
  plant_.restore();
  fs::remove(plant_.file("rsq.ct"));
  ASSERT_EQ(mkfifo(plant_.file("rsq.ct").c_str(), 0600), 0);
  EXPECT_EQ(run_in_child(true, cwd, &out), 1) << out;
  EXPECT_NE(out.find("ERROR: Cant update shared\\ct\\rsq.ct\n"), std::string::npos) << out;
  EXPECT_TRUE(fs::is_fifo(plant_.file("rsq.ct")));
  EXPECT_TRUE(fs::exists(plant_.file("kplrsq.ct")));
}

int stress_rounds() {
  const char *rounds = std::getenv("DAD_AVAZ_ROUNDS");
  return rounds != nullptr ? std::atoi(rounds) : 300;
}

TEST_F(TwoProcesses, DISABLED_StressHeldRunAndSecondRunPosix) {
  for (int round = 0; round < stress_rounds() && !HasFailure(); ++round) {
    SCOPED_TRACE(round);
    held_run_and_second_run();
  }
}

TEST_F(ForeignProcess, DISABLED_StressReplaceDuringUpdatePosix) {
  for (int round = 0; round < stress_rounds() && !HasFailure(); ++round) {
    SCOPED_TRACE(round);
    replaced_during_update();
  }
}

}  // namespace

#endif  // !_WIN32
