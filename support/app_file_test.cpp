#include "support/app_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/path.h"
#include "tests/support/test_util.h"

namespace {

namespace fs = std::filesystem;
using testing_util::ScopedOps;
using testing_util::ScratchDir;

const std::string kGenerated = "shared\\ct\\kplrsq.ct";
const std::string kSource = "shared\\ct\\kpl.ct";

// What the code under test asked of the platform, and how it answers.
struct Log {
  std::vector<unsigned> pauses;
  std::vector<std::string> opened;  // path and mode of every attempt
  int open_failures_left = 0;
  int closes = 0;
  int stamp_sets = 0;
  std::string refuse_path;  // opening this path always fails
  bool refuse_updates = false;  // opening for writing fails, as for a user who may only read
  FileStamps injected[2];
  int stamp_reads = 0;
  int failing_stamp_read = -1;
};

// The log of the seam in force.
Log &seam_log() { return testing_util::ops_context<Log>(); }

// Installs a seam that records pauses, opens, closes and stamp writes and
// never sleeps.
class Recorded {
 public:
  Recorded() {
    scoped_.ops.context = &log;
    scoped_.ops.pause_ms = [](unsigned ms) { seam_log().pauses.push_back(ms); };
    scoped_.ops.open_file = [](const std::string &path, const char *mode, OpenFailure *failure) -> std::FILE * {
      Log &log = seam_log();
      log.opened.push_back(path + " " + mode);
      if (log.open_failures_left > 0) {
        --log.open_failures_left;
        return nullptr;
      }
      if (!log.refuse_path.empty() && path == log.refuse_path) return nullptr;
      if (log.refuse_updates && (mode[0] != 'r' || std::string(mode).find('+') != std::string::npos)) {
        return nullptr;
      }
      return plat_native_ops().open_file(path, mode, failure);
    };
    scoped_.ops.close_file = [](std::FILE *stream) {
      ++seam_log().closes;
      return plat_native_ops().close_file(stream);
    };
    scoped_.ops.set_file_stamps = [](std::FILE *stream, const FileStamps *stamps) {
      ++seam_log().stamp_sets;
      return plat_native_ops().set_file_stamps(stream, stamps);
    };
  }
  PlatformOps &ops() { return scoped_.ops; }

  Log log;

 private:
  ScopedOps scoped_;
};

// Stamps of a real file, read and set with the native operations.
FileStamps stamps_of(const std::string &path) {
  FileStamps stamps;
  std::FILE *f = plat_native_ops().open_file(path, "rb", nullptr);
  EXPECT_NE(f, nullptr) << path;
  if (f == nullptr) return stamps;
  EXPECT_EQ(plat_native_ops().get_file_stamps(f, &stamps), 0);
  plat_native_ops().close_file(f);
  return stamps;
}

void set_stamps(const std::string &path, uint64_t stamp) {
  std::FILE *f = plat_native_ops().open_file(path, "rb+", nullptr);
  ASSERT_NE(f, nullptr) << path;
  const FileStamps stamps{stamp, stamp, stamp};
  EXPECT_EQ(plat_native_ops().set_file_stamps(f, &stamps), 0);
  plat_native_ops().close_file(f);
}

// Well in the past, so that any write today gives a different stamp: 2001
// and 2004, in the platform's units (100 ns since 1601 on Windows, 1 ns since
// 1970 elsewhere), inside the range every file system keeps.
#ifdef _WIN32
constexpr uint64_t kOldStamp = 126227808000000000ULL;
constexpr uint64_t kOtherOldStamp = 127174608000000000ULL;
#else
constexpr uint64_t kOldStamp = 1000000000000000000ULL;
constexpr uint64_t kOtherOldStamp = 1100000000000000000ULL;
#endif

// An application directory holding the source and the generated file, with
// different stamps.
class AppFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(dir_.path() / "shared" / "ct");
    testing_util::write_text(dir_.path() / "shared/ct/kplrsq.ct", "generated");
    testing_util::write_text(dir_.path() / "shared/ct/kpl.ct", "source");
    set_stamps(generated(), kOldStamp);
    set_stamps(source(), kOtherOldStamp);
  }
  std::string app() const { return dir_.path().string(); }
  std::string generated() const { return dir_.file("shared/ct/kplrsq.ct"); }
  std::string source() const { return dir_.file("shared/ct/kpl.ct"); }

  ScratchDir dir_;
};

TEST_F(AppFiles, MissingGeneratedFileAnswersZeroAfterThreePauses) {
  fs::remove(generated());
  Recorded rec;
  EXPECT_FALSE(same_file_times(app(), kGenerated, kSource));
  EXPECT_EQ(rec.log.pauses, (std::vector<unsigned>{100, 100, 100}));
  const std::string attempt = path_native(app().c_str(), kGenerated) + " rb+";
  EXPECT_EQ(rec.log.opened, (std::vector<std::string>{attempt, attempt, attempt}));
}

TEST_F(AppFiles, CopiedTimesCompareEqual) {
  Recorded rec;
  EXPECT_FALSE(same_file_times(app(), kGenerated, kSource));
  copy_file_times(app(), kGenerated, kSource);
  EXPECT_TRUE(rec.log.pauses.empty());
  // Every stream opened was closed again.
  EXPECT_EQ(rec.log.closes, static_cast<int>(rec.log.opened.size()));
  // The generated file keeps its stamps; the source takes them; no data changes.
  EXPECT_EQ(stamps_of(generated()).write, kOldStamp);
  EXPECT_EQ(stamps_of(source()).write, kOldStamp);
  EXPECT_EQ(stamps_of(source()).creation, stamps_of(generated()).creation);
  EXPECT_EQ(testing_util::read_bytes(source()), testing_util::Bytes({'s', 'o', 'u', 'r', 'c', 'e'}));
  if (!testing_util::opening_keeps_last_access()) GTEST_SKIP() << testing_util::kOpeningMovesLastAccess;
  // Copied again: reading the source above may have moved its last-access stamp.
  copy_file_times(app(), kGenerated, kSource);
  EXPECT_TRUE(same_file_times(app(), kGenerated, kSource));
}

TEST_F(AppFiles, WriteToEitherFileAfterCopyAnswersZero) {
  if (!testing_util::opening_keeps_last_access()) GTEST_SKIP() << testing_util::kOpeningMovesLastAccess;
  for (const bool write_source : {false, true}) {
    SCOPED_TRACE(write_source ? "source written" : "generated written");
    set_stamps(generated(), kOldStamp);
    copy_file_times(app(), kGenerated, kSource);
    ASSERT_TRUE(same_file_times(app(), kGenerated, kSource));
    {
      std::ofstream out(write_source ? source() : generated(), std::ios::binary | std::ios::app);
      out << "x";
    }
    EXPECT_FALSE(same_file_times(app(), kGenerated, kSource));
  }
}

// A user who may read both files but write neither: the comparison that
// opens for update cannot tell, the read-only one finds the stamps equal,
// and either still tells different stamps apart.
TEST_F(AppFiles, ReadOnlyComparisonNeedsNoWriteAccess) {
  if (!testing_util::opening_keeps_last_access()) GTEST_SKIP() << testing_util::kOpeningMovesLastAccess;
  copy_file_times(app(), kGenerated, kSource);
  ASSERT_TRUE(same_file_times(app(), kGenerated, kSource));
  Recorded rec;
  rec.log.refuse_updates = true;
  EXPECT_FALSE(same_file_times(app(), kGenerated, kSource));
  rec.log.opened.clear();
  EXPECT_TRUE(same_file_times_read_only(app(), kGenerated, kSource));
  EXPECT_EQ(rec.log.opened, (std::vector<std::string>{path_native(app().c_str(), kGenerated) + " rb",
                                                      path_native(app().c_str(), kSource) + " rb"}));
  EXPECT_EQ(rec.log.closes, 2) << "every stream opened is closed";
  set_stamps(source(), kOtherOldStamp);
  EXPECT_FALSE(same_file_times_read_only(app(), kGenerated, kSource));
}

#ifdef _WIN32
// Windows compares the real last-access stamps: a read that moves the
// source's last-access stamp makes the configuration be generated again. File
// systems differ in whether (and how often) a read moves it, so the test
// looks at what the read did and expects the answer that follows from it.
TEST_F(AppFiles, ReadingCountsWhereItMovesTheLastAccessStamp) {
  if (!testing_util::opening_keeps_last_access()) GTEST_SKIP() << testing_util::kOpeningMovesLastAccess;
  copy_file_times(app(), kGenerated, kSource);
  ASSERT_TRUE(same_file_times(app(), kGenerated, kSource));
  const uint64_t before = stamps_of(source()).access;
  EXPECT_FALSE(testing_util::read_bytes(source()).empty());
  const bool moved = stamps_of(source()).access != before;
  EXPECT_EQ(same_file_times(app(), kGenerated, kSource), !moved)
      << (moved ? "the read moved the last-access stamp" : "the read left the last-access stamp alone");
}
#else
TEST_F(AppFiles, ReadingDoesNotChangeTheAnswerPosix) {
  copy_file_times(app(), kGenerated, kSource);
  ASSERT_TRUE(same_file_times(app(), kGenerated, kSource));
  EXPECT_FALSE(testing_util::read_bytes(source()).empty());
  EXPECT_FALSE(testing_util::read_bytes(generated()).empty());
  EXPECT_TRUE(same_file_times(app(), kGenerated, kSource));
}
#endif

struct StampCase {
  const char *what;
  FileStamps a;
  FileStamps b;
  int failing_read;  // index of the stamp read that fails, -1 none
  bool expected;
};

class InjectedStamps : public AppFiles, public ::testing::WithParamInterface<StampCase> {};

TEST_P(InjectedStamps, ComparesAllThreeStamps) {
  const StampCase &c = GetParam();
  Recorded rec;
  rec.log.injected[0] = c.a;
  rec.log.injected[1] = c.b;
  rec.log.failing_stamp_read = c.failing_read;
  rec.ops().get_file_stamps = [](std::FILE *, FileStamps *stamps) {
    Log &log = seam_log();
    const int n = log.stamp_reads++;
    if (n == log.failing_stamp_read) return -1;
    *stamps = log.injected[n % 2];
    return 0;
  };
  EXPECT_EQ(same_file_times(app(), kGenerated, kSource), c.expected) << c.what;
  EXPECT_EQ(rec.log.stamp_reads, 2);
  EXPECT_EQ(rec.log.closes, 2);
}

INSTANTIATE_TEST_SUITE_P(AppFile, InjectedStamps,
                         ::testing::Values(StampCase{"all equal", {1, 2, 3}, {1, 2, 3}, -1, true},
                                           StampCase{"creation differs", {1, 2, 3}, {9, 2, 3}, -1, false},
                                           StampCase{"access differs", {1, 2, 3}, {1, 9, 3}, -1, false},
                                           StampCase{"write differs", {1, 2, 3}, {1, 2, 9}, -1, false},
                                           StampCase{"high bits differ", {1, 2, 3}, {1, 2, 3 + (1ULL << 40)}, -1, false},
                                           StampCase{"first read fails", {0, 0, 0}, {0, 0, 0}, 0, false},
                                           StampCase{"second read fails", {0, 0, 0}, {0, 0, 0}, 1, false}));

TEST_F(AppFiles, ReceiverThatCannotBeOpenedLeavesSourceUntouched) {
  struct Case {
    const char *what;
    bool refuse_receiver;  // else the source of the times
  };
  for (const Case c : {Case{"receiver", true}, Case{"source of the times", false}}) {
    SCOPED_TRACE(c.what);
    Recorded rec;
    rec.log.refuse_path = path_native(app().c_str(), c.refuse_receiver ? kSource : kGenerated);
    copy_file_times(app(), kGenerated, kSource);
    EXPECT_EQ(rec.log.stamp_sets, 0);
    EXPECT_EQ(rec.log.pauses, (std::vector<unsigned>{100, 100, 100}));
    EXPECT_EQ(rec.log.closes, c.refuse_receiver ? 1 : 0);
    EXPECT_EQ(stamps_of(generated()).write, kOldStamp);
    EXPECT_EQ(stamps_of(source()).write, kOtherOldStamp);
    EXPECT_EQ(testing_util::read_bytes(generated()), testing_util::Bytes({'g', 'e', 'n', 'e', 'r', 'a', 't', 'e', 'd'}));
  }
}

// A source that cannot be opened for update (read-only, or held by another
// program) makes the test answer 0 and closes the file opened first.
TEST_F(AppFiles, SourceThatCannotBeOpenedAnswersZero) {
  copy_file_times(app(), kGenerated, kSource);
  Recorded rec;
  rec.log.refuse_path = path_native(app().c_str(), kSource);
  EXPECT_FALSE(same_file_times(app(), kGenerated, kSource));
  EXPECT_EQ(rec.log.closes, 1);
  EXPECT_EQ(rec.log.pauses.size(), 3u);
}

TEST(AppFile, OpenRetriesUpToThreeTimes) {
  ScratchDir dir;
  testing_util::write_text(dir.path() / "f.txt", "x");
  for (int failures = 0; failures <= 3; ++failures) {
    SCOPED_TRACE(failures);
    Recorded rec;
    rec.log.open_failures_left = failures;
    std::FILE *f = open_app_file(dir.path().string(), "f.txt", "rb");
    EXPECT_EQ(f != nullptr, failures < 3);
    EXPECT_EQ(rec.log.opened.size(), static_cast<std::size_t>(failures < 3 ? failures + 1 : 3));
    EXPECT_EQ(rec.log.pauses, std::vector<unsigned>(static_cast<std::size_t>(failures), 100));
    if (f != nullptr) plat_close_file(f);
  }
}

#ifdef _WIN32
TEST(AppFile, PathIsTheDirectoryResolvedWithTheName) {
  EXPECT_EQ(path_native("C:\\app", "shared\\ct\\kpl.ct"), "C:\\app\\shared\\ct\\kpl.ct");
  EXPECT_EQ(path_native("C:\\app\\", "shared\\ct\\kpl.ct"), "C:\\app\\shared\\ct\\kpl.ct");
  EXPECT_EQ(path_native("//srv/share/app", "shared\\ct\\kpl.ct"), "\\\\srv\\share\\app\\shared\\ct\\kpl.ct");
}
#else
TEST(AppFile, BackslashNamesReachFilesBelowTheDirectory) {
  ScratchDir dir;
  fs::create_directories(dir.path() / "shared" / "ct");
  testing_util::write_text(dir.path() / "shared/ct/kpl.ct", "x");
  EXPECT_EQ(path_native(dir.path().string().c_str(), kSource), dir.file("shared/ct/kpl.ct"));
  EXPECT_EQ(path_native((dir.path().string() + "/").c_str(), kSource), dir.file("shared/ct/kpl.ct"));
  std::FILE *f = open_app_file(dir.path().string(), kSource, "rb");
  EXPECT_NE(f, nullptr);
  if (f != nullptr) plat_close_file(f);
}

// An empty application directory is the working directory.
TEST(AppFile, EmptyDirectoryIsWorkingDirectory) {
  ScratchDir dir;
  fs::create_directories(dir.path() / "shared" / "ct");
  testing_util::write_text(dir.path() / "shared/ct/kpl.ct", "x");
  const fs::path old = fs::current_path();
  fs::current_path(dir.path());
  std::FILE *f = open_app_file("", kSource, "rb");
  fs::current_path(old);
  EXPECT_NE(f, nullptr);
  if (f != nullptr) plat_close_file(f);
}
#endif

// Paths far beyond any fixed buffer are used whole.
TEST(AppFile, LongPathsAreNotCut) {
  ScratchDir dir;
  const std::string long_dir = std::string(120, 'd') + "/" + std::string(120, 'e') + "/" + std::string(120, 'f') + "/" +
                               std::string(120, 'g');
  fs::create_directories(dir.path() / long_dir);
  const std::string name = "sub\\" + std::string(100, 'n') + ".ct";
  fs::create_directories(dir.path() / long_dir / "sub");
  testing_util::write_text(dir.path() / long_dir / "sub" / (std::string(100, 'n') + ".ct"), "x");
  const std::string app = (dir.path() / long_dir).string();
  ASSERT_GT(path_native(app.c_str(), name).size(), 500u);
  std::FILE *f = open_app_file(app, name, "rb+");
  ASSERT_NE(f, nullptr);
  plat_close_file(f);
  EXPECT_EQ(remove_app_file(app, name), 0);
  EXPECT_FALSE(fs::exists(dir.path() / long_dir / "sub" / (std::string(100, 'n') + ".ct")));
  EXPECT_NE(remove_app_file(app, name), 0);
}

}  // namespace
