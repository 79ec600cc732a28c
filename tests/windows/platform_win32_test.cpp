// The Win32 side of the platform seam against the real system: what the rest
// of the program relies on when it runs on Windows.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_util;

const PlatformOps &native() { return plat_native_ops(); }

std::string read_all(std::FILE *f) {
  std::string s;
  char buf[256];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  return s;
}

std::string path_of(std::FILE *stream) {
  const HANDLE h = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(stream)));
  char buf[MAX_PATH * 2] = {};
  const DWORD n = GetFinalPathNameByHandleA(h, buf, sizeof buf, FILE_NAME_NORMALIZED);
  return n > 0 && n < sizeof buf ? std::string(buf, n) : std::string();
}

class Win32Platform : public ::testing::Test {
 protected:
  std::string file(const std::string &name, const std::string &content) {
    const fs::path p = dir_.path() / name;
    write_text(p, content);
    return p.string();
  }
  ScratchDir dir_;
};

TEST_F(Win32Platform, TextModeWhereAskedBinaryOtherwise) {
  const std::string path = file("t.txt", "a\r\nb\r\n\x1A" "after");
  for (const auto &[mode, expected] : {std::pair<const char *, std::string>{"r", "a\nb\n"},
                                       std::pair<const char *, std::string>{"rb", "a\r\nb\r\n\x1A" "after"}}) {
    std::FILE *f = native().open_file(path, mode, nullptr);
    ASSERT_NE(f, nullptr) << mode;
    EXPECT_EQ(read_all(f), expected) << mode;
    native().close_file(f);
  }
}

TEST_F(Win32Platform, OpenFailuresTellMissingFromOthers) {
  fs::create_directories(dir_.path() / "dir");
  struct Case {
    std::string path;
    OpenFailure failure;
  };
  for (const Case &c : {Case{(dir_.path() / "none.ct").string(), OpenFailure::missing},
                        Case{(dir_.path() / "no" / "such" / "x.ct").string(), OpenFailure::missing},
                        Case{(dir_.path() / "dir").string(), OpenFailure::other}}) {
    OpenFailure failure = OpenFailure::none;
    EXPECT_EQ(native().open_file(c.path, "rb", &failure), nullptr) << c.path;
    EXPECT_EQ(failure, c.failure) << c.path;
  }
}

TEST_F(Win32Platform, KindsAndAttributes) {
  const std::string plain = file("plain.txt", "x");
  const std::string read_only = file("ro.txt", "x");
  const std::string hidden = file("hidden.txt", "x");
  fs::create_directories(dir_.path() / "dir");
  ASSERT_TRUE(SetFileAttributesA(read_only.c_str(), FILE_ATTRIBUTE_READONLY));
  ASSERT_TRUE(SetFileAttributesA(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));
  struct Case {
    std::string path;
    FileKind kind;
    int attributes;
  };
  for (const Case &c : {Case{plain, FileKind::regular, 3}, Case{read_only, FileKind::regular, 1},
                        Case{hidden, FileKind::regular, 0}, Case{(dir_.path() / "dir").string(), FileKind::directory, 0},
                        Case{(dir_.path() / "none").string(), FileKind::missing, -1}}) {
    EXPECT_EQ(native().file_kind(c.path), c.kind) << c.path;
    EXPECT_EQ(native().file_attributes(c.path), c.attributes) << c.path;
  }
  // A device is no regular file, whatever its attributes say.
  EXPECT_EQ(native().file_kind("NUL"), FileKind::other);
  // Read-only and directories cannot be replaced; a missing file can be created.
  EXPECT_NE(native().check_writable(read_only), 0);
  EXPECT_NE(native().check_writable((dir_.path() / "dir").string()), 0);
  EXPECT_EQ(native().check_writable(plain), 0);
  EXPECT_EQ(native().check_writable((dir_.path() / "none").string()), 0);
  SetFileAttributesA(read_only.c_str(), FILE_ATTRIBUTE_NORMAL);
}

TEST_F(Win32Platform, DirectoryListingAndWorkingDirectory) {
  file("a.txt", "x");
  file("B.TXT", "x");
  fs::create_directories(dir_.path() / "sub");
  std::vector<std::string> names;
  ASSERT_TRUE(native().list_dir(dir_.path().string(), &names));
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"B.TXT", "a.txt", "sub"}));
  EXPECT_FALSE(native().list_dir((dir_.path() / "none").string(), &names));

  std::string cwd;
  ASSERT_TRUE(native().current_dir(&cwd));
  EXPECT_EQ(fs::path(cwd), fs::current_path());
}

// Whether the file system keeps a creation time of its own, asked of the
// system directly: NTFS does; Wine on a Linux file system derives it from the
// other stamps.
bool keeps_creation_time(const std::string &path) {
  HANDLE h = CreateFileA(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                         nullptr);
  if (h == INVALID_HANDLE_VALUE) return false;
  FILETIME creation;
  FILETIME access;
  FILETIME write;
  GetFileTime(h, &creation, &access, &write);
  const FILETIME earlier{write.dwLowDateTime, write.dwHighDateTime - 1};
  SetFileTime(h, &earlier, nullptr, nullptr);
  FILETIME again;
  GetFileTime(h, &again, nullptr, nullptr);
  CloseHandle(h);
  return again.dwHighDateTime == earlier.dwHighDateTime && again.dwLowDateTime == earlier.dwLowDateTime;
}

// All three stamps are set and read exactly, in 100-nanosecond units.
TEST_F(Win32Platform, ThreeStampsOnTheOpenStream) {
  const std::string path = file("s.ct", "x");
  std::FILE *f = native().open_file(path, "rb+", nullptr);
  ASSERT_NE(f, nullptr);
  const FileStamps set{126227808000000001ULL, 126543168000000002ULL, 126858528000000003ULL};
  ASSERT_EQ(native().set_file_stamps(f, &set), 0);
  FileStamps got;
  ASSERT_EQ(native().get_file_stamps(f, &got), 0);
  native().close_file(f);
  EXPECT_EQ(got.access, set.access);
  EXPECT_EQ(got.write, set.write);
  if (!keeps_creation_time(file("probe.ct", "x"))) {
    GTEST_SKIP() << "premise not met: this file system keeps no creation time of its own (Wine on Linux derives it)";
  }
  EXPECT_EQ(got.creation, set.creation);
}

// A store lives under the name it is given, created only where nothing is,
// and is gone as soon as it is closed.
TEST_F(Win32Platform, TemporaryStoreIsDeletedOnClose) {
  const std::string taken = file("taken~store", "x");
  EXPECT_EQ(native().temp_file(taken), nullptr);
  std::FILE *a = native().temp_file(dir_.file("rsq.ct~store.a"));
  std::FILE *b = native().temp_file(dir_.file("rsq.ct~store.b"));
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  const std::string name = path_of(a);
  ASSERT_FALSE(name.empty());
  EXPECT_NE(name, path_of(b));
  EXPECT_NE(name.find("rsq.ct~store.a"), std::string::npos) << name;
  EXPECT_EQ(std::fwrite("data\n", 1, 5, a), 5u);
  std::rewind(a);
  EXPECT_EQ(read_all(a), "data\n");  // binary: no CR added
  const std::string plain = name.rfind("\\\\?\\", 0) == 0 ? name.substr(4) : name;
  EXPECT_TRUE(fs::exists(plain)) << plain;
  native().close_file(a);
  native().close_file(b);
  EXPECT_FALSE(fs::exists(plain)) << plain;
}

// The pieces of the crash-safe replace: exclusive creation, replacing an
// existing target and moving onto a missing one.
TEST_F(Win32Platform, ExclusiveCreationAndReplace) {
  const std::string target = file("rsq.ct", "old");
  const std::string temp = target + "~new";
  std::FILE *f = native().create_exclusive(temp, target);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(native().create_exclusive(temp, target), nullptr);  // exists already
  EXPECT_EQ(native().write_file(f, "new\n", 4), 4u);
  EXPECT_EQ(native().sync_file(f), 0);
  EXPECT_EQ(native().close_file(f), 0);
  EXPECT_EQ(native().rename_replace(temp, target), 0);
  EXPECT_EQ(read_bytes(target), (Bytes{'n', 'e', 'w', '\n'}));
  EXPECT_FALSE(fs::exists(temp));

  const std::string fresh = (dir_.path() / "kplrsq.ct").string();
  f = native().create_exclusive(fresh + "~new", fresh);
  ASSERT_NE(f, nullptr);
  native().close_file(f);
  EXPECT_EQ(native().rename_replace(fresh + "~new", fresh), 0);
  EXPECT_TRUE(fs::exists(fresh));
  EXPECT_EQ(native().sync_dir(dir_.path().string()), 0);
  // The flush opens the directory itself: one that is not there fails.
  EXPECT_NE(native().sync_dir(dir_.path().string() + "\\missing"), 0);
  EXPECT_EQ(native().final_target(fresh), fresh);  // no link: the path itself

  EXPECT_EQ(native().remove_file(fresh), 0);
  EXPECT_NE(native().remove_file(fresh), 0);
  EXPECT_NE(native().remove_file(dir_.path().string()), 0);  // files only
  EXPECT_TRUE(fs::is_directory(dir_.path()));
}

TEST(Win32Console, CodePagesAskedForAreRecorded) {
  native().set_console_output_cp(1252);
  native().set_console_input_cp(1252);
  EXPECT_EQ(plat_console_code_pages().output, 1252u);
  EXPECT_EQ(plat_console_code_pages().input, 1252u);
}

// The run lock: one holder at a time (mutexes belong to threads, so a second
// thread stands for a second process), the same lock whatever the letter case
// of the path, and handed on by the system when its holder ends without
// releasing it.
TEST_F(Win32Platform, RunLockIsOneAtATimeAndHandedOnWhenItsHolderEnds) {
  const fs::path ct = dir_.path() / "App" / "shared" / "ct";
  fs::create_directories(ct);
  std::string upper = ct.string();
  for (char &c : upper) c = static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);

  intptr_t held = 0;
  std::thread holder([&] {
    ASSERT_EQ(native().try_lock(ct.string(), &held), LockResult::taken);
    // Ends without releasing it, as a process that dies.
  });
  holder.join();
  LockResult other = LockResult::unavailable;
  std::thread second([&] {
    intptr_t lock = 0;
    other = native().try_lock(upper, &lock);
    if (other == LockResult::taken) native().unlock(lock);
  });
  second.join();
  EXPECT_EQ(other, LockResult::taken) << "abandoned by its holder, handed on";

  intptr_t lock = 0;
  ASSERT_EQ(native().try_lock(ct.string(), &lock), LockResult::taken);
  std::thread third([&] {
    intptr_t l = 0;
    other = native().try_lock(upper, &l);
    if (other == LockResult::taken) native().unlock(l);
  });
  third.join();
  EXPECT_EQ(other, LockResult::busy);
  native().unlock(lock);
  std::thread fourth([&] {
    intptr_t l = 0;
    other = native().try_lock(ct.string(), &l);
    if (other == LockResult::taken) native().unlock(l);
  });
  fourth.join();
  EXPECT_EQ(other, LockResult::taken);

  EXPECT_EQ(native().try_lock((dir_.path() / "none").string(), &lock), LockResult::unavailable);
  // No file appears for the lock.
  EXPECT_TRUE(fs::is_empty(ct));
}

TEST_F(Win32Platform, IdentityTellsAReplacedOrRewrittenFile) {
  const std::string path = file("rsq.ct", "first");
  std::FILE *f = native().open_file(path, "rb", nullptr);
  ASSERT_NE(f, nullptr);
  FileIdentity opened;
  ASSERT_TRUE(native().stream_identity(f, &opened));
  native().close_file(f);
  EXPECT_TRUE(opened.exists);
  EXPECT_EQ(opened.size, 5u);
  FileIdentity now;
  ASSERT_TRUE(native().path_identity(path, &now));
  EXPECT_EQ(now, opened);

  // Replaced by another file of the same size.
  const std::string other = file("rsq.new", "other");
  ASSERT_EQ(native().rename_replace(other, path), 0);
  ASSERT_TRUE(native().path_identity(path, &now));
  EXPECT_TRUE(now.exists);
  EXPECT_NE(now.index, opened.index);
  EXPECT_FALSE(now == opened);

  // Rewritten in place, longer.
  const FileIdentity replaced = now;
  write_text(path, "rewritten");
  ASSERT_TRUE(native().path_identity(path, &now));
  EXPECT_FALSE(now == replaced);
  EXPECT_EQ(now.size, 9u);

  ASSERT_TRUE(native().path_identity((dir_.path() / "missing.ct").string(), &now));
  EXPECT_FALSE(now.exists);
}

// Reading opens only files on a disk: a device or a directory under the
// name fails at once (and not as missing), so no read waits for input.
TEST_F(Win32Platform, ReadingOpensOnlyFilesOnADisk) {
  const std::string regular = file("kpl.ct", "CT");
  for (const std::string &name : {std::string("NUL"), std::string("CON"), dir_.path().string()}) {
    for (const char *mode : {"rb", "r", "rb+"}) {
      OpenFailure failure = OpenFailure::none;
      std::FILE *f = native().open_file(name, mode, &failure);
      EXPECT_EQ(f, nullptr) << name << " " << mode;
      if (f != nullptr) native().close_file(f);
      EXPECT_NE(failure, OpenFailure::missing) << name << " " << mode;
    }
  }
  std::FILE *f = native().open_file(regular, "rb", nullptr);
  ASSERT_NE(f, nullptr);
  native().close_file(f);
}

}  // namespace
