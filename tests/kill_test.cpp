// Runs killed part-way. A child process runs the generator on the plant and
// ends itself, as a kill would (no buffers flushed, no clean-up), right
// before its k-th operating-system call, for a seeded list of k over the
// whole run and for every call that creates, renames, exchanges or syncs an
// output.
//
// Afterwards every file is the old one or the complete new one, and the only
// files left over are the commit files of the killed process, which the next
// run removes, ending with the new files.
#ifndef _WIN32

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "ct/ct.h"
#include "platform/atomic_file.h"
#include "tests/fault_plant.h"
#include "tool/run.h"

namespace {

using namespace fault_plant;
using testing_util::Bytes;
using testing_util::ScopedEnv;
using testing_util::ScopedOps;

constexpr int kKilled = 86;

// The calls of the run so far, where the child ends itself and, when asked,
// whether each call was an output's creation, rename, exchange or sync.
struct KillPlan {
  std::size_t calls = 0;
  std::size_t kill_at = SIZE_MAX;
  std::vector<bool> *commit_steps = nullptr;
};

void step(bool commit_step) {
  KillPlan &plan = testing_util::ops_context<KillPlan>();
  if (plan.commit_steps != nullptr) plan.commit_steps->push_back(commit_step);
  if (plan.calls++ == plan.kill_at) _exit(kKilled);
}

void install_killing_ops(PlatformOps *ops) {
  ops->pause_ms = [](unsigned) {};
  ops->open_file = [](const std::string &path, const char *mode, OpenFailure *failure) {
    step(false);
    return plat_native_ops().open_file(path, mode, failure);
  };
  ops->temp_file = [](const std::string &path) {
    step(false);
    return plat_native_ops().temp_file(path);
  };
  ops->create_exclusive = [](const std::string &path, const std::string &like) {
    step(true);
    return plat_native_ops().create_exclusive(path, like);
  };
  ops->write_file = [](std::FILE *stream, const void *data, std::size_t size) {
    step(false);
    return plat_native_ops().write_file(stream, data, size);
  };
  ops->sync_file = [](std::FILE *stream) {
    step(true);
    return plat_native_ops().sync_file(stream);
  };
  ops->close_file = [](std::FILE *stream) {
    step(false);
    return plat_native_ops().close_file(stream);
  };
  ops->remove_file = [](const std::string &path) {
    step(false);
    return plat_native_ops().remove_file(path);
  };
  ops->rename_replace = [](const std::string &from, const std::string &to) {
    step(true);
    return plat_native_ops().rename_replace(from, to);
  };
  ops->exchange_files = [](const std::string &a, const std::string &b) {
    step(true);
    return plat_native_ops().exchange_files(a, b);
  };
  ops->rename_new = [](const std::string &from, const std::string &to) {
    step(true);
    return plat_native_ops().rename_new(from, to);
  };
  ops->link_new = [](const std::string &from, const std::string &to) {
    step(true);
    return plat_native_ops().link_new(from, to);
  };
  ops->sync_dir = [](const std::string &dir) {
    step(true);
    return plat_native_ops().sync_dir(dir);
  };
}

// Runs the generator in a child that ends itself before call `kill_at`;
// the child's exit status.
int run_killed(const Plant &plant, const RunOptions &options, KillPlan &plan, std::size_t kill_at) {
  std::fflush(stdout);
  const pid_t pid = fork();
  if (pid == 0) {
    if (std::freopen("/dev/null", "w", stdout) == nullptr) _exit(1);
    plan = KillPlan{.kill_at = kill_at};
    const std::string app_arg = "-A" + plant.app;
    const char *argv[] = {"dad_avaz", app_arg.c_str(), "-C"};
    Listing listing(stdout);
    run_generator(3, argv, listing, options);
    _exit(0);
  }
  int status = -1;
  if (pid < 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

// The stores of the CT library in memory, or in temporary files from their
// first byte on.
class KilledRun : public ::testing::TestWithParam<uint64_t> {
 protected:
  KilledRun() { options_.store_memory_limit = GetParam(); }

  RunOptions options_;
};

TEST_P(KilledRun, LeavesOldOrCompleteFilesAndTheNextRunCleansUpPosix) {
  Plant plant;
  ScopedEnv cvroot("CVROOT", "/opt/prog");
  ScopedEnv cvpath("CVPATH", nullptr);
  ScopedEnv cvapp("CVAPP", nullptr);
  ScopedEnv tmpdir("TMPDIR", plant.tmp.string().c_str());
  ScopedOps ops;
  install_killing_ops(&ops.ops);
  KillPlan plan;
  ops.ops.context = &plan;

  // The whole run, to count its calls and to have the new files.
  std::vector<bool> commit_steps;
  plan.commit_steps = &commit_steps;
  plant.restore();
  ASSERT_EQ(run_plant(plant, options_).status, 1);
  plan.commit_steps = nullptr;
  const Bytes new_rsq = testing_util::read_bytes(plant.file("rsq.ct"));
  const Bytes new_runtime = testing_util::read_bytes(plant.file("kplrsq.ct"));

  std::set<std::size_t> points;
  for (std::size_t k = 0; k < commit_steps.size(); ++k) {
    if (commit_steps[k]) points.insert(k);
  }
  std::mt19937 rng(9);
  std::uniform_int_distribution<std::size_t> any(0, commit_steps.size() - 1);
  for (int i = 0; i < 16; ++i) points.insert(any(rng));

  int left_behind = 0;
  for (const std::size_t k : points) {
    const std::string what = "killed before call " + std::to_string(k);
    plant.restore();
    ASSERT_EQ(run_killed(plant, options_, plan, k), kKilled) << what;

    bool rsq_exists = false;
    bool runtime_exists = false;
    const Bytes rsq = bytes_or_missing(plant.file("rsq.ct"), &rsq_exists);
    const Bytes runtime = bytes_or_missing(plant.file("kplrsq.ct"), &runtime_exists);
    EXPECT_EQ(testing_util::read_bytes(plant.file("kpl.ct")), plant.kpl) << what;
    EXPECT_TRUE(rsq == plant.rsq || rsq == new_rsq) << what;
    // kplrsq.ct is written after rsq.ct.
    EXPECT_TRUE(!runtime_exists || (runtime == new_runtime && rsq == new_rsq)) << what;
    for (const std::string &name : files_in(plant.ct)) {
      uint64_t pid = 0;
      const bool commit_file = atomic_is_temp_name(name, "rsq.ct", &pid) || atomic_is_temp_name(name, "kplrsq.ct", &pid);
      EXPECT_TRUE(name == "kpl.ct" || name == "rsq.ct" || name == "kplrsq.ct" || commit_file) << what << ": " << name;
      if (commit_file) ++left_behind;
    }
    // The stores vanish with the process.
    EXPECT_TRUE(files_in(plant.tmp).empty()) << what;

    // The next run ends with the new files and nothing else.
    const RunResult next = run_plant(plant, options_);
    EXPECT_EQ(next.status, 1) << what;
    EXPECT_EQ(testing_util::read_bytes(plant.file("rsq.ct")), new_rsq) << what;
    EXPECT_EQ(testing_util::read_bytes(plant.file("kplrsq.ct")), new_runtime) << what;
    EXPECT_EQ(files_in(plant.ct), (std::vector<std::string>{"kpl.ct", "kplrsq.ct", "rsq.ct"})) << what;
  }
  // Some of the points lie between the creation of a temporary file and its
  // rename, so the removal of leftovers was needed.
  EXPECT_GT(left_behind, 0);
}

INSTANTIATE_TEST_SUITE_P(Stores, KilledRun, ::testing::Values(kCtStoreMemoryLimit, uint64_t{0}),
                         [](const ::testing::TestParamInfo<uint64_t> &info) {
                           return info.param == 0 ? std::string("InTemporaryFiles") : std::string("InMemory");
                         });

}  // namespace

#endif  // !_WIN32
