// Failures of the operating system at every point of a run: each read,
// write, flush, close, rename, exchange, directory sync, file opening, temporary file
// creation, reading of a file's identity and taking of the run lock fails in
// turn (the k-th call of the run, for every k).
//
// After each run: kpl.ct holds its bytes; rsq.ct is as it was or the new
// file; kplrsq.ct is missing or complete; no temporary file is left, neither
// beside the outputs nor in the temporary directory; and a failure inside the
// commit of rsq.ct or of kplrsq.ct is in the listing and counted. A read that
// fails is never taken for the end of the data: it is in the listing and
// counted, and kpl.ct does not take the stamps of kplrsq.ct.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "ct/ct.h"
#include "platform/atomic_file.h"
#include "tests/fault_plant.h"

namespace {

// The files this process has open, where the system tells (Linux); -1
// elsewhere.
long open_descriptors() {
#ifdef __linux__
  long n = 0;
  for (const auto &entry : std::filesystem::directory_iterator("/proc/self/fd")) {
    (void)entry;
    ++n;
  }
  return n;
#else
  return -1;
#endif
}

namespace fs = std::filesystem;
using namespace fault_plant;
using testing_util::Bytes;
using testing_util::ScopedEnv;
using testing_util::ScopedOps;

enum class Op {
  read_file,
  open_file,
  write_file,
  sync_file,
  close_file,
  create_exclusive,
  rename_replace,
  exchange,
  rename_new,
  link_new,
  sync_dir,
  temp_file,
  identity,
  lock,
};

const char *op_name(Op op) {
  switch (op) {
    case Op::read_file: return "read";
    case Op::open_file: return "open";
    case Op::write_file: return "write";
    case Op::sync_file: return "flush";
    case Op::close_file: return "close";
    case Op::create_exclusive: return "create temporary file";
    case Op::rename_replace: return "rename";
    case Op::exchange: return "exchange";
    case Op::rename_new: return "rename to a free name";
    case Op::link_new: return "link to a free name";
    case Op::sync_dir: return "directory sync";
    case Op::temp_file: return "create store";
    case Op::identity: return "file identity";
    case Op::lock: return "run lock";
  }
  return "?";
}

struct Call {
  Op op;
  std::string path;  // the file or directory the call concerns ("store" for a store)
};

// Records every call of the run and fails the one at position `fail_at`.
struct Recorder {
  std::vector<Call> calls;
  std::map<std::FILE *, std::string> streams;
  std::size_t fail_at = SIZE_MAX;
  bool source_stamped = false;  // kpl.ct was given time stamps
};

// The recorder of the test in force, hung on its table of operations.
Recorder &recorder() { return testing_util::ops_context<Recorder>(); }

// Records a call; true when it is the one to fail.
bool record(Op op, const std::string &path) {
  recorder().calls.push_back({op, path});
  return recorder().calls.size() - 1 == recorder().fail_at;
}

std::string stream_path(std::FILE *stream) {
  const auto found = recorder().streams.find(stream);
  return found != recorder().streams.end() ? found->second : "";
}

bool names_file(const std::string &path, const std::string &name);

void install_failing_ops(PlatformOps *ops) {
  ops->pause_ms = [](unsigned) {};
  ops->open_file = [](const std::string &path, const char *mode, OpenFailure *failure) -> std::FILE * {
    if (record(Op::open_file, path)) {
      if (failure != nullptr) *failure = OpenFailure::other;
      return nullptr;
    }
    std::FILE *f = plat_native_ops().open_file(path, mode, failure);
    if (f != nullptr) recorder().streams[f] = path;
    return f;
  };
  ops->temp_file = [](const std::string &path) -> std::FILE * {
    if (record(Op::temp_file, "store")) return nullptr;
    std::FILE *f = plat_native_ops().temp_file(path);
    if (f != nullptr) recorder().streams[f] = "store";
    return f;
  };
  ops->create_exclusive = [](const std::string &path, const std::string &like) -> std::FILE * {
    if (record(Op::create_exclusive, path)) return nullptr;
    std::FILE *f = plat_native_ops().create_exclusive(path, like);
    if (f != nullptr) recorder().streams[f] = path;
    return f;
  };
  ops->read_file = [](std::FILE *stream, void *data, std::size_t size, ReadEnd *end) -> std::size_t {
    if (record(Op::read_file, stream_path(stream))) {
      *end = ReadEnd::error;
      return 0;
    }
    return plat_native_ops().read_file(stream, data, size, end);
  };
  ops->set_file_stamps = [](std::FILE *stream, const FileStamps *stamps) {
    if (names_file(stream_path(stream), "kpl.ct")) recorder().source_stamped = true;
    return plat_native_ops().set_file_stamps(stream, stamps);
  };
  ops->write_file = [](std::FILE *stream, const void *data, std::size_t size) -> std::size_t {
    if (record(Op::write_file, stream_path(stream))) return 0;
    return plat_native_ops().write_file(stream, data, size);
  };
  ops->sync_file = [](std::FILE *stream) {
    if (record(Op::sync_file, stream_path(stream))) return -1;
    return plat_native_ops().sync_file(stream);
  };
  ops->close_file = [](std::FILE *stream) {
    const bool fail = record(Op::close_file, stream_path(stream));
    recorder().streams.erase(stream);
    // A failed close still releases the stream, as fclose does.
    const int rc = plat_native_ops().close_file(stream);
    return fail ? -1 : rc;
  };
  ops->rename_replace = [](const std::string &from, const std::string &to) {
    if (record(Op::rename_replace, to)) return -1;
    return plat_native_ops().rename_replace(from, to);
  };
  ops->exchange_files = [](const std::string &a, const std::string &b) {
    if (record(Op::exchange, b)) return RenameResult::failed;
    return plat_native_ops().exchange_files(a, b);
  };
  ops->rename_new = [](const std::string &from, const std::string &to) {
    if (record(Op::rename_new, to)) return RenameResult::failed;
    return plat_native_ops().rename_new(from, to);
  };
  ops->link_new = [](const std::string &from, const std::string &to) {
    if (record(Op::link_new, to)) return RenameResult::failed;
    return plat_native_ops().link_new(from, to);
  };
  ops->sync_dir = [](const std::string &dir) {
    if (record(Op::sync_dir, dir)) return -1;
    return plat_native_ops().sync_dir(dir);
  };
  ops->stream_identity = [](std::FILE *stream, FileIdentity *identity) {
    if (record(Op::identity, stream_path(stream))) return false;
    return plat_native_ops().stream_identity(stream, identity);
  };
  ops->path_identity = [](const std::string &path, FileIdentity *identity) {
    if (record(Op::identity, path)) return false;
    return plat_native_ops().path_identity(path, identity);
  };
  ops->try_lock = [](const std::string &dir, intptr_t *lock) {
    if (record(Op::lock, dir)) return LockResult::unavailable;
    return plat_native_ops().try_lock(dir, lock);
  };
}

// True when `path` names the file `name` in some directory (either kind of
// separator: the platform's paths are native ones).
bool names_file(const std::string &path, const std::string &name) {
  if (path.size() <= name.size() || path.compare(path.size() - name.size(), name.size(), name) != 0) return false;
  const char before = path[path.size() - name.size() - 1];
  return before == '/' || before == '\\';
}

// True when `path` names a commit file of the file `name`.
bool names_commit_file(const std::string &path, const std::string &name) {
  const std::size_t slash = path.find_last_of("/\\");
  uint64_t pid = 0;
  return atomic_is_temp_name(slash == std::string::npos ? path : path.substr(slash + 1), name, &pid);
}

bool replaces(Op op) {
  return op == Op::rename_replace || op == Op::exchange || op == Op::rename_new || op == Op::link_new;
}

// Where the commits lie in the calls of a run: the update of rsq.ct runs from
// its opening to the directory sync after its rename, the creation of
// kplrsq.ct from there to the directory sync after its own rename.
struct Phases {
  std::size_t rsq_begin = SIZE_MAX;
  std::size_t rsq_end = SIZE_MAX;      // last call of the rsq.ct update
  std::size_t runtime_end = SIZE_MAX;  // last call of the kplrsq.ct creation
};

Phases find_phases(const std::vector<Call> &calls) {
  Phases p;
  bool rsq_renamed = false;
  bool runtime_renamed = false;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    const Call &c = calls[i];
    if (p.rsq_begin == SIZE_MAX && c.op == Op::open_file && names_file(c.path, "rsq.ct")) p.rsq_begin = i;
    if (replaces(c.op) && names_file(c.path, "rsq.ct")) rsq_renamed = true;
    if (replaces(c.op) && names_file(c.path, "kplrsq.ct")) runtime_renamed = true;
    if (c.op == Op::sync_dir && rsq_renamed && p.rsq_end == SIZE_MAX) p.rsq_end = i;
    if (c.op == Op::sync_dir && runtime_renamed && p.runtime_end == SIZE_MAX) p.runtime_end = i;
  }
  return p;
}

// Whether a listing holds one of the lines by which a run tells of an input
// it could not read, or of an output it could not write.
bool tells_of_a_failed_read(const std::string &listing) {
  for (const char *line : {"can't read Index in CT File", "ERROR can't read index:", "ERROR can't read FILE:",
                           "ERROR: Configuration changed while it was read\n",
                           "ERROR: Cant update shared\\ct\\rsq.ct\n",
                           "ERROR: Cant create shared\\ct\\kplrsq.ct\n",
                           "written, but the disk did not confirm it\n"}) {
    if (contains(listing, line)) return true;
  }
  return false;
}

class Faults : public ::testing::TestWithParam<uint64_t> {
 protected:
  Faults()
      : cvroot_("CVROOT", "/opt/prog"), cvpath_("CVPATH", nullptr), cvapp_("CVAPP", nullptr),
        tmpdir_("TMPDIR", plant_.tmp.string().c_str()) {
    install_failing_ops(&ops_.ops);
    ops_.ops.context = &recorder_;
    // The stores of the CT library live in memory, or in temporary files
    // from their first byte on.
    options_.store_memory_limit = GetParam();
  }

  RunResult run(std::size_t fail_at) {
    plant_.restore();
    recorder_ = Recorder{};
    recorder_.fail_at = fail_at;
    return run_plant(plant_, options_);
  }

  Plant plant_;
  ScopedOps ops_;
  ScopedEnv cvroot_, cvpath_, cvapp_, tmpdir_;
  Recorder recorder_;
  RunOptions options_;
};

TEST_P(Faults, EveryFailureLeavesOldOrCompleteFiles) {
  // The run without failures gives the new files and the calls to fail.
  const RunResult reference = run(SIZE_MAX);
  ASSERT_EQ(reference.status, 1) << reference.out;
  ASSERT_TRUE(recorder_.source_stamped);
  ASSERT_FALSE(tells_of_a_failed_read(reference.out)) << reference.out;
  const std::vector<Call> calls = recorder_.calls;
  // The run's stores follow the limit it was given: temporary files only
  // with the limit 0.
  const bool stores_in_files =
      std::any_of(calls.begin(), calls.end(), [](const Call &c) { return c.op == Op::temp_file; });
  EXPECT_EQ(stores_in_files, GetParam() == 0);
  const Bytes new_rsq = testing_util::read_bytes(plant_.file("rsq.ct"));
  const Bytes new_runtime = testing_util::read_bytes(plant_.file("kplrsq.ct"));
  ASSERT_NE(new_rsq, plant_.rsq);
  const int errors = error_count(reference.out);

  // An rsq.ct that cannot be updated leaves the item codes unreduced, so
  // kplrsq.ct then holds other codes.
  testing_util::write_bytes(plant_.file("rsq.ct"), Bytes{'x'});
  recorder_ = Recorder{};
  ASSERT_EQ(run_plant(plant_, options_).status, 1);
  const Bytes unreduced_runtime = testing_util::read_bytes(plant_.file("kplrsq.ct"));

  const Phases phases = find_phases(calls);
  ASSERT_NE(phases.rsq_begin, SIZE_MAX);
  ASSERT_LT(phases.rsq_begin, phases.rsq_end);
  ASSERT_LT(phases.rsq_end, phases.runtime_end);

  std::map<Op, int> tried;
  for (std::size_t k = 0; k < calls.size(); ++k) {
    const Call &failed = calls[k];
    const std::string what = "failed call " + std::to_string(k) + ": " + op_name(failed.op) + " " + failed.path;
    const long open_before = open_descriptors();
    const RunResult r = run(k);
    ++tried[failed.op];
    // Nothing of the run stays open after it (a store's file included: on
    // Windows its name would stay with it).
    EXPECT_EQ(open_descriptors(), open_before) << what;

    bool rsq_exists = false;
    bool runtime_exists = false;
    const Bytes rsq = bytes_or_missing(plant_.file("rsq.ct"), &rsq_exists);
    const Bytes runtime = bytes_or_missing(plant_.file("kplrsq.ct"), &runtime_exists);
    EXPECT_EQ(testing_util::read_bytes(plant_.file("kpl.ct")), plant_.kpl) << what;
    EXPECT_TRUE(rsq_exists) << what;
    // Nothing temporary is left: not beside the outputs, not in TMPDIR.
    for (const std::string &name : files_in(plant_.ct)) {
      EXPECT_TRUE(name == "kpl.ct" || name == "rsq.ct" || name == "kplrsq.ct") << what << ": " << name;
    }
    EXPECT_TRUE(files_in(plant_.tmp).empty()) << what;

    if (failed.op == Op::read_file) {
      // The failed read is reported and counted, and the configuration is
      // not marked up to date.
      EXPECT_FALSE(recorder_.source_stamped) << what << "\n" << r.out;
      EXPECT_TRUE(tells_of_a_failed_read(r.out)) << what << "\n" << r.out;
      EXPECT_NE(error_count(r.out), 0) << what;
    }
    if (k < phases.rsq_begin) {
      // Reading: a file that cannot be read changes what is generated, but
      // whatever is written is complete.
      EXPECT_TRUE(rsq == plant_.rsq || is_committed_ct(rsq)) << what;
      EXPECT_TRUE(!runtime_exists || is_committed_ct(runtime)) << what;
      continue;
    }
    if (failed.op == Op::identity) {
      // A commit that cannot tell whether the file is still the one it
      // found does not replace it: the update of rsq.ct is made again, the
      // creation of kplrsq.ct fails. An identity that could not be read when
      // a file was opened or created is not checked.
      EXPECT_EQ(rsq, new_rsq) << what;
      const bool complete = runtime_exists && runtime == new_runtime && error_count(r.out) == errors;
      const bool reported = !runtime_exists && error_count(r.out) == errors + 1 &&
                            r.out.find("ERROR: Cant create shared\\ct\\kplrsq.ct\n") != std::string::npos;
      EXPECT_TRUE(complete || reported) << what << "\n" << r.out;
      continue;
    }
    // Closing a file that was only read, or a store whose content is
    // committed, loses nothing.
    const bool harmless =
        failed.op == Op::close_file && !names_commit_file(failed.path, "rsq.ct") &&
        !names_commit_file(failed.path, "kplrsq.ct");
    if (harmless || k > phases.runtime_end) {
      // Also a failure while kpl.ct takes the time stamps of kplrsq.ct: the
      // outputs are complete, and the next run generates again.
      EXPECT_EQ(rsq, new_rsq) << what;
      EXPECT_EQ(runtime, new_runtime) << what;
      EXPECT_EQ(error_count(r.out), errors) << what;
    } else if (failed.op == Op::sync_dir) {
      // Only a failed directory sync comes after the new file took its place:
      // the file is new, reported as written without the disk's confirmation
      // (never as left as it was), counted, and kpl.ct keeps its stamps so
      // that the next start writes again.
      const char *file = k <= phases.rsq_end ? "rsq.ct" : "kplrsq.ct";
      EXPECT_NE(r.out.find(std::string("ERROR: shared\\ct\\") + file + " written, but the disk did not confirm it\n"),
                std::string::npos)
          << what << "\n" << r.out;
      EXPECT_EQ(r.out.find("ERROR: Cant "), std::string::npos) << what << "\n" << r.out;
      EXPECT_EQ(error_count(r.out), errors + 1) << what;
      EXPECT_FALSE(recorder_.source_stamped) << what;
      EXPECT_EQ(rsq, new_rsq) << what;
      EXPECT_EQ(runtime, new_runtime) << what;
    } else if (k <= phases.rsq_end) {
      EXPECT_NE(r.out.find("ERROR: Cant update shared\\ct\\rsq.ct\n"), std::string::npos) << what << "\n" << r.out;
      EXPECT_EQ(error_count(r.out), errors + 1) << what;
      EXPECT_EQ(rsq, plant_.rsq) << what;
      // kplrsq.ct is written all the same; with the codes reduced when the
      // update of rsq.ct got that far.
      EXPECT_TRUE(runtime_exists && (runtime == new_runtime || runtime == unreduced_runtime)) << what;
    } else {
      EXPECT_NE(r.out.find("ERROR: Cant create shared\\ct\\kplrsq.ct\n"), std::string::npos) << what << "\n" << r.out;
      EXPECT_EQ(error_count(r.out), errors + 1) << what;
      EXPECT_EQ(rsq, new_rsq) << what;
      EXPECT_FALSE(runtime_exists) << what;
    }
  }
  // Every kind of call was failed at least once.
  // Linux exchanges rsq.ct with its new file and renames kplrsq.ct to its
  // free name in one step; elsewhere the exchange is not to be had, and a
  // plain rename replaces.
  for (const Op op : {Op::read_file, Op::open_file, Op::write_file, Op::sync_file, Op::close_file, Op::create_exclusive,
#ifndef __linux__
                      Op::rename_replace,
#endif
                      Op::exchange, Op::rename_new, Op::sync_dir, Op::identity, Op::lock}) {
    EXPECT_GT(tried[op], 0) << op_name(op);
  }
  if (GetParam() == 0) {
    EXPECT_GT(tried[Op::temp_file], 0);
  }
}

INSTANTIATE_TEST_SUITE_P(Stores, Faults, ::testing::Values(kCtStoreMemoryLimit, uint64_t{0}),
                         [](const ::testing::TestParamInfo<uint64_t> &info) {
                           return info.param == 0 ? std::string("InTemporaryFiles") : std::string("InMemory");
                         });

}  // namespace
