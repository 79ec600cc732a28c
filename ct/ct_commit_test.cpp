// The commit of a write handle: the old file survives every failure, nothing
// is left behind, and the new file takes the place of the old one as it was.
#include <gtest/gtest.h>

#include <filesystem>

#include "ct/ct.h"
#include "platform/atomic_file.h"
#include "tests/support/test_util.h"

#ifndef _WIN32
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using testing_util::Bytes;
using testing_util::read_bytes;
using testing_util::ScopedOps;
using testing_util::ScratchDir;
using testing_util::write_bytes;

// Opens `name` for update, replaces its tables by one table of `rows` rows of
// 100 bytes, and commits.
int32_t rewrite(const std::string &base, const char *name, uint32_t rows) {
  CtHandle h;
  int32_t rc = ct_open_update(&h, base.c_str(), name);
  if (rc != CT_OK) return rc;
  while (h.header.entry_count > 0) ct_delete_entry(&h, 0);
  ct_add_table(&h, "NEW", 2001, 4, 100);
  ct_write_header(&h, "head");
  const Bytes row(100, 0x5A);
  for (uint32_t r = 0; r < rows; ++r) ct_write_row(&h, row.data(), r);
  rc = ct_close(&h);
  if (rc != CT_OK && rc != CT_E_UNCONFIRMED) {
    // The handle stays open with its stores: a second commit can succeed.
    EXPECT_NE(h.state, nullptr);
    EXPECT_EQ(ct_discard(&h), CT_OK);
  }
  return rc;
}

std::vector<std::string> listing(const fs::path &dir) {
  std::vector<std::string> names;
  for (const auto &e : fs::directory_iterator(dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class CtCommit : public ::testing::Test {
 protected:
  void SetUp() override {
    base_ = dir_.path().string();
    write_original();
    original_ = read_bytes(dir_.path() / "rsq.ct");
  }

  // Creates rsq.ct with the fixture's one table, through the library.
  void write_original() {
    CtHandle h;
    ASSERT_EQ(ct_create(&h, base_.c_str(), "rsq.ct"), CT_OK);
    ASSERT_EQ(ct_add_table(&h, "OTHER", 5, 3, 1), CT_OK);
    ASSERT_EQ(ct_write_header(&h, "own"), CT_OK);
    ASSERT_EQ(ct_write_row(&h, "!", 0), CT_OK);
    ASSERT_EQ(ct_close(&h), CT_OK);
  }

  ScratchDir dir_;
  std::string base_;
  Bytes original_;
};

// Each step of the commit fails in turn: the old file keeps its bytes and no
// temporary file stays behind.
TEST_F(CtCommit, FailureAtEveryStepKeepsTheOldFile) {
  struct Injection {
    const char *what;
    void (*install)(PlatformOps *);
    int32_t code;
  };
  const Injection injections[] = {
      {"temporary file not created",
       [](PlatformOps *o) { o->create_exclusive = [](const std::string &, const std::string &) -> std::FILE * { return nullptr; }; },
       CT_E_OPEN},
      {"target not writable", [](PlatformOps *o) { o->check_writable = [](const std::string &) { return -1; }; },
       CT_E_OPEN},
      {"first write short",
       [](PlatformOps *o) { o->write_file = [](std::FILE *, const void *, std::size_t n) { return n / 2; }; },
       CT_E_WRITE},
      {"second write short",
       [](PlatformOps *o) {
         o->write_file = [](std::FILE *f, const void *d, std::size_t n) {
           int &writes_left = testing_util::ops_context<int>();
           return writes_left-- > 0 ? plat_native_ops().write_file(f, d, n) : 0;
         };
       },
       CT_E_WRITE},
      {"flush to disk fails", [](PlatformOps *o) { o->sync_file = [](std::FILE *) { return -1; }; }, CT_E_WRITE},
      {"close fails",
       [](PlatformOps *o) {
         o->close_file = [](std::FILE *f) {
           plat_native_ops().close_file(f);
           return -1;
         };
       },
       CT_E_WRITE},
      {"exchange fails",
       [](PlatformOps *o) {
         o->exchange_files = [](const std::string &, const std::string &) { return RenameResult::failed; };
       },
       CT_E_WRITE},
      {"rename fails where there is no exchange",
       [](PlatformOps *o) {
         o->exchange_files = [](const std::string &, const std::string &) { return RenameResult::unsupported; };
         o->rename_replace = [](const std::string &, const std::string &) { return -1; };
       },
       CT_E_WRITE},
  };
  for (const Injection &inj : injections) {
    int writes_left = 1;  // for the injections that count writes
    ScopedOps scoped;
    scoped.ops.context = &writes_left;
    inj.install(&scoped.ops);
    // 12000 rows of 100 bytes: more than one block of the commit.
    EXPECT_EQ(rewrite(base_, "rsq.ct", 12000), inj.code) << inj.what;
    EXPECT_EQ(read_bytes(dir_.path() / "rsq.ct"), original_) << inj.what;
    EXPECT_EQ(listing(dir_.path()), std::vector<std::string>{"rsq.ct"}) << inj.what;
  }
}

TEST_F(CtCommit, FailedCommitCanBeRepeated) {
  CtHandle h;
  ASSERT_EQ(ct_open_update(&h, base_.c_str(), "rsq.ct"), CT_OK);
  ASSERT_EQ(ct_add_table(&h, "MORE", 6, 0, 1), CT_OK);
  ASSERT_EQ(ct_write_row(&h, "m", 0), CT_OK);
  {
    ScopedOps scoped;
    scoped.ops.exchange_files = [](const std::string &, const std::string &) { return RenameResult::failed; };
    scoped.ops.rename_replace = [](const std::string &, const std::string &) { return -1; };
    ASSERT_EQ(ct_close(&h), CT_E_WRITE);
  }
  EXPECT_EQ(read_bytes(dir_.path() / "rsq.ct"), original_);
  ASSERT_EQ(ct_close(&h), CT_OK);
  const Bytes now = read_bytes(dir_.path() / "rsq.ct");
  EXPECT_EQ(now.size(), original_.size() + 28 + 1);
  EXPECT_EQ(now.back(), 'm');
}

// A row that did not reach the store (a full disk under the temporary
// directory) must not turn into a row of zero bytes in the committed file.
TEST_F(CtCommit, FailedStoreWriteRefusesTheCommit) {
  CtHandle h;
  h.store_memory_limit = 0;
  ASSERT_EQ(ct_open_update(&h, base_.c_str(), "rsq.ct"), CT_OK);
  ASSERT_EQ(ct_add_table(&h, "NEW", 2001, 4, 100), CT_OK);
  ASSERT_EQ(ct_write_header(&h, "head"), CT_OK);
  const Bytes row(100, 0x5A);
  {
    ScopedOps scoped;
    scoped.ops.write_file = [](std::FILE *, const void *, std::size_t) -> std::size_t { return 0; };
    EXPECT_EQ(ct_write_row(&h, row.data(), 0), CT_E_WRITE);
  }
  EXPECT_EQ(ct_write_row(&h, row.data(), 1), CT_OK);
  EXPECT_EQ(ct_close(&h), CT_E_WRITE);
  EXPECT_EQ(read_bytes(dir_.path() / "rsq.ct"), original_);
  // The handle keeps its store (on Windows a file with a name beside rsq.ct
  // while it is open); discarded, nothing of it is left.
  EXPECT_EQ(ct_discard(&h), CT_OK);
  EXPECT_EQ(listing(dir_.path()), std::vector<std::string>{"rsq.ct"});
}

// A directory sync that fails after the replace: the rename happened, the
// file is complete and new, and the handle is closed as after a commit; only
// the durability is in doubt, and the result says so rather than a failure
// that would leave the file as it was. On every path into place: the
// exchange, the rename of a plain replace, the rename into a free name.
TEST_F(CtCommit, FailedDirectorySyncIsReportedAfterTheReplace) {
  struct Case {
    const char *what;
    bool exchange;
    bool target_exists;
  };
  const Case cases[] = {
      {"exchanged", true, true},
      {"renamed over it", false, true},
      {"renamed into a free name", true, false},
  };
  for (const Case &c : cases) {
    ScopedOps scoped;
    scoped.ops.sync_dir = [](const std::string &) { return -1; };
    if (!c.exchange) {
      scoped.ops.exchange_files = [](const std::string &, const std::string &) { return RenameResult::unsupported; };
    }
    if (!c.target_exists) fs::remove(dir_.path() / "rsq.ct");
    CtHandle h;
    ASSERT_EQ(c.target_exists ? ct_open_update(&h, base_.c_str(), "rsq.ct") : ct_create(&h, base_.c_str(), "rsq.ct"),
              CT_OK);
    while (h.header.entry_count > 0) ct_delete_entry(&h, 0);
    ASSERT_EQ(ct_add_table(&h, "NEW", 2001, 4, 100), CT_OK);
    ASSERT_EQ(ct_write_header(&h, "head"), CT_OK);
    ASSERT_EQ(ct_write_row(&h, Bytes(100, 0x5A).data(), 0), CT_OK);
    EXPECT_EQ(ct_close(&h), CT_E_UNCONFIRMED) << c.what;
    EXPECT_EQ(h.state, nullptr) << c.what;
    EXPECT_EQ(read_bytes(dir_.path() / "rsq.ct").size(), 8u + 28 + 4 + 100) << c.what;
    EXPECT_EQ(listing(dir_.path()), std::vector<std::string>{"rsq.ct"}) << c.what;
  }
}

// Commit files of processes that no longer run are leftovers of killed
// commits; those of running processes belong to commits still going on.
constexpr uint64_t kDeadPid = 999999;
constexpr uint64_t kLivePid = 424242;

TEST_F(CtCommit, LeftoversOfDeadProcessesAreRemovedOnlyWhenAllowed) {
  ScopedOps scoped;
  scoped.ops.process_alive = [](uint64_t pid) { return pid != kDeadPid; };
  const std::string target = (dir_.path() / "rsq.ct").string();
  const std::string dead = atomic_temp_name(target, kDeadPid, 0x1234abcd);
  const std::string live = atomic_temp_name(target, kLivePid, 0x00c0ffee);
  const std::string other_target = atomic_temp_name((dir_.path() / "kpl.ct").string(), kDeadPid, 7);
  struct Case {
    bool remove_leftover;
    std::vector<std::string> left;
  };
  const Case cases[] = {
      {false, {"kpl.ct~new.999999.00000007", "rsq.ct", "rsq.ct~new.424242.00c0ffee", "rsq.ct~new.999999.1234abcd"}},
      {true, {"kpl.ct~new.999999.00000007", "rsq.ct", "rsq.ct~new.424242.00c0ffee"}},
  };
  for (const Case &c : cases) {
    for (const std::string &leftover : {dead, live, other_target}) write_bytes(leftover, Bytes(50, 1));
    CtHandle h;
    ASSERT_EQ(ct_open_update(&h, base_.c_str(), "rsq.ct"), CT_OK);
    h.remove_leftover = c.remove_leftover;
    ASSERT_EQ(ct_add_table(&h, "MORE", 6, 0, 1), CT_OK);
    ASSERT_EQ(ct_write_row(&h, "m", 0), CT_OK);
    EXPECT_EQ(ct_close(&h), CT_OK);
    EXPECT_EQ(listing(dir_.path()), c.left) << c.remove_leftover;
    // Another process's commit file is left as it was.
    EXPECT_EQ(read_bytes(live), Bytes(50, 1));
  }
}

TEST(CommitFileNames, CarryTheTargetThePidAndARandomPart) {
  EXPECT_EQ(atomic_temp_name("/a/rsq.ct", 4711, 0xf3c9a2e), "/a/rsq.ct~new.4711.0f3c9a2e");
  struct Case {
    const char *name;
    bool is_commit_file;
    uint64_t pid;
  };
  const Case cases[] = {
      {"rsq.ct~new.4711.0f3c9a2e", true, 4711},
      {"rsq.ct~new.1.00000000", true, 1},
      {"rsq.ct~new", false, 0},             // no pid: whose it is cannot be told
      {"rsq.ct~new.4711", false, 0},
      {"rsq.ct~new.4711.0f3c9a2", false, 0},
      {"rsq.ct~new.4711.0F3C9A2E", false, 0},
      {"rsq.ct~new..0f3c9a2e", false, 0},
      {"kplrsq.ct~new.4711.0f3c9a2e", false, 0},  // another target's
      {"rsq.ct", false, 0},
      // The name of the exchange: the new file's and the old file's volume
      // and index.
      {"rsq.ct~new.4711.0f3c9a2e.803-1a2b.803-0", true, 4711},
      {"rsq.ct~new.4711.0f3c9a2e.803-1a2b", false, 0},
      {"rsq.ct~new.4711.0f3c9a2e.803-1a2b.803-", false, 0},
      {"rsq.ct~new.4711.0f3c9a2e.803-1a2b.803-01", false, 0},  // not as written
      {"rsq.ct~new.4711.0f3c9a2e.803-1A2B.803-1", false, 0},
      {"rsq.ct~new.4711.0f3c9a2e.803-1a2b.803-1.", false, 0},
      {"rsq.ct~new.4711.0f3c9a2e.803-1a2b.803-1.7", false, 0},
      {"rsq.ct~new.4711.0f3c9a2e.ffffffffffffffff-1.1-10000000000000000", false, 0},
      {"rsq.ct~new.4711.0f3c9a2e0.803-1a2b.803-1", false, 0},
  };
  for (const Case &c : cases) {
    uint64_t pid = 0;
    EXPECT_EQ(atomic_is_temp_name(c.name, "rsq.ct", &pid), c.is_commit_file) << c.name;
    if (c.is_commit_file) {
      EXPECT_EQ(pid, c.pid) << c.name;
    }
  }
  FileIdentity mine{true, 0x803, 0x1a2b, 5, 6};
  FileIdentity old{true, 0xffffffffffffffff, 0, 7, 8};
  const std::string named = atomic_exchange_name("/a/rsq.ct~new.4711.0f3c9a2e", mine, old);
  EXPECT_EQ(named, "/a/rsq.ct~new.4711.0f3c9a2e.803-1a2b.ffffffffffffffff-0");
  uint64_t pid = 0;
  CommitFileOwners owners;
  ASSERT_TRUE(atomic_is_temp_name(named.substr(3), "rsq.ct", &pid, &owners));
  EXPECT_TRUE(owners.named);
  EXPECT_EQ(owners.new_volume, 0x803u);
  EXPECT_EQ(owners.new_index, 0x1a2bu);
  EXPECT_EQ(owners.old_volume, 0xffffffffffffffffu);
  EXPECT_EQ(owners.old_index, 0u);
  ASSERT_TRUE(atomic_is_temp_name("rsq.ct~new.4711.0f3c9a2e", "rsq.ct", &pid, &owners));
  EXPECT_FALSE(owners.named);
}

// Another program replaces rsq.ct (writing beside it and renaming over it)
// at an exact point of the commit, through the seam.
struct TheirReplaces {
  Bytes theirs;  // the other program's rsq.ct
  std::string target;
  int left = 0;
};

void foreign_replace() {
  TheirReplaces &plan = testing_util::ops_context<TheirReplaces>();
  if (plan.left <= 0) return;
  --plan.left;
  const std::string beside = plan.target + ".theirs";
  write_bytes(beside, plan.theirs);
  fs::rename(beside, plan.target);
  plan.theirs.push_back('+');  // a second replace brings other bytes
}

// The exchange of the commit, right after the other program's replace.
RenameResult exchange_after_foreign_replace(const std::string &a, const std::string &b) {
  foreign_replace();
  return plat_native_ops().exchange_files(a, b);
}

class ForeignReplace : public CtCommit {
 protected:
  void SetUp() override {
    CtCommit::SetUp();
    plan_.target = (dir_.path() / "rsq.ct").string();
    // The other program's rsq.ct: a CT file of a table of its own.
    ScratchDir other;
    CtHandle h;
    ASSERT_EQ(ct_create(&h, other.path().string().c_str(), "theirs.ct"), CT_OK);
    ASSERT_EQ(ct_add_table(&h, "THEIRS", 9, 6, 0), CT_OK);
    ASSERT_EQ(ct_write_header(&h, "theirs"), CT_OK);
    ASSERT_EQ(ct_close(&h), CT_OK);
    plan_.theirs = read_bytes(other.path() / "theirs.ct");
  }

  TheirReplaces plan_;
};

// Right after the commit checked that rsq.ct is the file it opened, and
// right before it puts its new file in place: the other program's file stays.
TEST_F(ForeignReplace, BetweenTheCheckAndTheReplaceIsNotLostLinux) {
#ifndef __linux__
  GTEST_SKIP() << "only Linux exchanges two files in one step";
#endif
  ScopedOps scoped;
  scoped.ops.context = &plan_;
  scoped.ops.exchange_files = exchange_after_foreign_replace;
  // The same point where a plain rename replaces.
  scoped.ops.rename_replace = [](const std::string &from, const std::string &to) {
    foreign_replace();
    return plat_native_ops().rename_replace(from, to);
  };
  plan_.left = 1;
  const Bytes theirs = plan_.theirs;
  EXPECT_EQ(rewrite(base_, "rsq.ct", 3), CT_E_CHANGED);
  EXPECT_EQ(plan_.left, 0);
  EXPECT_EQ(read_bytes(plan_.target), theirs);
  EXPECT_EQ(listing(dir_.path()), std::vector<std::string>{"rsq.ct"});
  // Made again from their file, the update goes in.
  EXPECT_EQ(rewrite(base_, "rsq.ct", 3), CT_OK);
  EXPECT_EQ(read_bytes(plan_.target).size(), 8u + 28 + 4 + 300);
}

// A third program replaces our new file while the other program's file is
// exchanged back: the newest file stays in place, and nothing is left beside.
TEST_F(ForeignReplace, AThirdReplaceDuringTheExchangeBackStaysLinux) {
#ifndef __linux__
  GTEST_SKIP() << "only Linux exchanges two files in one step";
#endif
  ScopedOps scoped;
  scoped.ops.context = &plan_;
  scoped.ops.exchange_files = exchange_after_foreign_replace;
  plan_.left = 2;
  Bytes newest = plan_.theirs;
  newest.push_back('+');
  EXPECT_EQ(rewrite(base_, "rsq.ct", 3), CT_E_CHANGED);
  EXPECT_EQ(plan_.left, 0);
  EXPECT_EQ(read_bytes(plan_.target), newest);
  EXPECT_EQ(listing(dir_.path()), std::vector<std::string>{"rsq.ct"});
}

// Where the file system has no exchange, the commit checks and renames; a
// replace before the check is still seen.
TEST_F(ForeignReplace, WithoutTheExchangeTheCheckBeforeTheRenameServes) {
  ScopedOps scoped;
  scoped.ops.context = &plan_;
  scoped.ops.exchange_files = [](const std::string &, const std::string &) { return RenameResult::unsupported; };
  EXPECT_EQ(rewrite(base_, "rsq.ct", 3), CT_OK);
  EXPECT_EQ(read_bytes(plan_.target).size(), 8u + 28 + 4 + 300);

  scoped.ops.create_exclusive = [](const std::string &path, const std::string &like) {
    foreign_replace();
    return plat_native_ops().create_exclusive(path, like);
  };
  plan_.left = 1;
  const Bytes theirs = plan_.theirs;
  EXPECT_EQ(rewrite(base_, "rsq.ct", 3), CT_E_CHANGED);
  EXPECT_EQ(read_bytes(plan_.target), theirs);
  EXPECT_EQ(listing(dir_.path()), std::vector<std::string>{"rsq.ct"});
}

// A file that did not exist when the handle was created is made only while
// its name is still free: one that another program created in the instant
// before the rename stays, also on a file system that refuses the rename
// that keeps an existing file (the new file is linked in instead).
RenameResult refuse_rename(const std::string &, const std::string &) { return RenameResult::unsupported; }

TEST_F(ForeignReplace, ACreatedFileTakesOnlyAFreeName) {
  struct Case {
    const char *what;
    void (*install)(PlatformOps *);
  };
  const Case cases[] = {
      {"rename that keeps an existing file",
       [](PlatformOps *o) {
         o->rename_new = [](const std::string &from, const std::string &to) {
           foreign_replace();
           return plat_native_ops().rename_new(from, to);
         };
       }},
      {"no such rename: linked in, created right before",
       [](PlatformOps *o) {
         o->rename_new = [](const std::string &from, const std::string &to) {
           foreign_replace();
           return refuse_rename(from, to);
         };
       }},
      // The name was free when looked at, and the other program's file came
      // in the instant before the new file went in, whichever call put it in.
      {"no such rename: linked in, created right before it goes in",
       [](PlatformOps *o) {
         o->rename_new = refuse_rename;
         o->link_new = [](const std::string &from, const std::string &to) {
           foreign_replace();
           return plat_native_ops().link_new(from, to);
         };
         o->rename_replace = [](const std::string &from, const std::string &to) {
           foreign_replace();
           return plat_native_ops().rename_replace(from, to);
         };
       }},
      {"neither rename nor link: checked right before",
       [](PlatformOps *o) {
         o->rename_new = refuse_rename;
         o->link_new = [](const std::string &from, const std::string &to) {
           foreign_replace();
           return refuse_rename(from, to);
         };
       }},
  };
  for (const Case &c : cases) {
    ScopedOps scoped;
    scoped.ops.context = &plan_;
    fs::remove(plan_.target);
    plan_.left = 1;
    const Bytes theirs = plan_.theirs;
    CtHandle h;
    ASSERT_EQ(ct_create(&h, base_.c_str(), "rsq.ct"), CT_OK);
    // From the commit on (the table in force is changed in place).
    c.install(&scoped.ops);
    EXPECT_EQ(ct_close(&h), CT_E_CHANGED) << c.what;
    EXPECT_EQ(ct_discard(&h), CT_OK);
    EXPECT_EQ(plan_.left, 0) << c.what;
    EXPECT_EQ(read_bytes(plan_.target), theirs) << c.what;
    EXPECT_EQ(listing(dir_.path()), std::vector<std::string>{"rsq.ct"}) << c.what;
  }
}

// Where the name is free, the link puts the new file there whole and leaves
// no second name behind.
TEST_F(CtCommit, WithoutTheRenameTheNewFileIsLinkedIn) {
  fs::remove(dir_.path() / "rsq.ct");
  ScopedOps scoped;
  scoped.ops.rename_new = refuse_rename;
  write_original();
  EXPECT_EQ(read_bytes(dir_.path() / "rsq.ct"), original_);
  EXPECT_EQ(listing(dir_.path()), std::vector<std::string>{"rsq.ct"});
  EXPECT_EQ(fs::hard_link_count(dir_.path() / "rsq.ct"), 1u);
}

#ifdef __linux__
// Where the commit is killed around its exchange.
enum class ExchangeKill { before, after, after_their_replace };

// The exchange of a commit that is killed: before it, right after it, or
// right after it took the file of another program that replaced the target
// in the instant before.
RenameResult exchange_and_die(const std::string &a, const std::string &b) {
  TheirReplaces &plan = testing_util::ops_context<TheirReplaces>();
  const ExchangeKill kill = plan.left > 0 ? ExchangeKill::after_their_replace
                            : plan.theirs.empty() ? ExchangeKill::before
                                                  : ExchangeKill::after;
  if (kill == ExchangeKill::before) ::raise(SIGKILL);
  foreign_replace();
  plat_native_ops().exchange_files(a, b);
  ::raise(SIGKILL);
  return RenameResult::failed;
}

// A commit killed at its exchange leaves a commit file behind; the next
// commit removes it only when it holds the killed commit's new file or the
// old file it exchanged out. Another program's rsq.ct that the exchange took
// out of the target's place (its replace and the kill came together) is put
// back in place while the target still holds the killed commit's new file
// (the next commit then finds the target changed), and otherwise stays
// under that name, whole.
TEST_F(ForeignReplace, AKilledExchangeLeavesAnotherProgramsFileLinux) {
  enum class Then { removed, put_back, kept };
  struct Case {
    const char *what;
    ExchangeKill kill;
    bool replaced_again;  // rsq.ct is rewritten after the kill
    Then then;
  };
  const Case cases[] = {
      {"killed before the exchange: its new file", ExchangeKill::before, false, Then::removed},
      {"killed after the exchange: the old file", ExchangeKill::after, false, Then::removed},
      {"killed after the exchange took their file", ExchangeKill::after_their_replace, false, Then::put_back},
      {"their file, and rsq.ct replaced since", ExchangeKill::after_their_replace, true, Then::kept},
  };
  const Bytes theirs = plan_.theirs;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    write_bytes(plan_.target, original_);
    plan_.theirs = c.kill == ExchangeKill::before ? Bytes{} : theirs;
    plan_.left = c.kill == ExchangeKill::after_their_replace ? 1 : 0;
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ScopedOps dying;
      dying.ops.context = &plan_;
      dying.ops.exchange_files = exchange_and_die;
      rewrite(base_, "rsq.ct", 3);
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
    std::vector<std::string> left = listing(dir_.path());
    ASSERT_EQ(left.size(), 2u);
    const std::string leftover = left[0] == "rsq.ct" ? left[1] : left[0];
    uint64_t pid = 0;
    ASSERT_TRUE(atomic_is_temp_name(leftover, "rsq.ct", &pid));
    EXPECT_EQ(pid, static_cast<uint64_t>(child));
    if (c.replaced_again) rewrite(base_, "rsq.ct", 2);
    const Bytes in_place = read_bytes(plan_.target);

    // The next commit, allowed to remove what killed commits left.
    CtHandle h;
    ASSERT_EQ(ct_open_update(&h, base_.c_str(), "rsq.ct"), CT_OK);
    h.remove_leftover = true;
    ASSERT_EQ(ct_add_table(&h, "MORE", 6, 0, 1), CT_OK);
    ASSERT_EQ(ct_write_row(&h, "m", 0), CT_OK);
    switch (c.then) {
      case Then::removed:
        EXPECT_EQ(ct_close(&h), CT_OK);
        EXPECT_EQ(listing(dir_.path()), std::vector<std::string>{"rsq.ct"});
        break;
      case Then::put_back:
        EXPECT_EQ(ct_close(&h), CT_E_CHANGED);
        EXPECT_EQ(ct_discard(&h), CT_OK);
        EXPECT_EQ(listing(dir_.path()), std::vector<std::string>{"rsq.ct"});
        EXPECT_EQ(read_bytes(plan_.target), theirs);
        break;
      case Then::kept:
        EXPECT_EQ(ct_close(&h), CT_OK);
        EXPECT_NE(read_bytes(plan_.target), in_place);
        EXPECT_EQ(listing(dir_.path()), (std::vector<std::string>{"rsq.ct", leftover}));
        EXPECT_EQ(read_bytes(dir_.path() / leftover), theirs);
        fs::remove(dir_.path() / leftover);
        break;
    }
  }
}
#endif

TEST_F(CtCommit, DirectoryInPlaceOfTheFileFailsToOpen) {
  fs::create_directory(dir_.path() / "dir.ct");
  CtHandle h;
  ASSERT_EQ(ct_create(&h, base_.c_str(), "dir.ct"), CT_OK);
  EXPECT_EQ(ct_close(&h), CT_E_OPEN);
  EXPECT_EQ(ct_discard(&h), CT_OK);
  EXPECT_TRUE(fs::is_directory(dir_.path() / "dir.ct"));
  EXPECT_EQ(listing(dir_.path()), (std::vector<std::string>{"dir.ct", "rsq.ct"}));
}

TEST_F(CtCommit, MissingDirectoryFailsToOpen) {
  CtHandle h;
  ASSERT_EQ(ct_create(&h, base_.c_str(), "no\\such\\x.ct"), CT_OK);
  EXPECT_EQ(ct_close(&h), CT_E_OPEN);
  EXPECT_EQ(ct_discard(&h), CT_OK);
}

#ifndef _WIN32

TEST_F(CtCommit, PermissionsAndLinksOfTheTargetAreKeptPosix) {
  fs::permissions(dir_.path() / "rsq.ct", fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_directory(dir_.path() / "real");
  fs::rename(dir_.path() / "rsq.ct", dir_.path() / "real" / "rsq.ct");
  fs::create_symlink("real/rsq.ct", dir_.path() / "rsq.ct");

  ASSERT_EQ(rewrite(base_, "rsq.ct", 3), CT_OK);
  EXPECT_TRUE(fs::is_symlink(dir_.path() / "rsq.ct"));
  const fs::path real = dir_.path() / "real" / "rsq.ct";
  EXPECT_EQ(read_bytes(real).size(), 8u + 28 + 4 + 300);
  EXPECT_EQ(fs::status(real).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  EXPECT_EQ(listing(dir_.path() / "real"), std::vector<std::string>{"rsq.ct"});
}

// A real short write: the commit runs in a child whose file size limit is
// below the new file's size.
TEST_F(CtCommit, FileSizeLimitDuringCommitPosix) {
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit limit {};
    limit.rlim_cur = limit.rlim_max = 4096;
    setrlimit(RLIMIT_FSIZE, &limit);
    _exit(rewrite(base_, "rsq.ct", 1000) == CT_E_WRITE ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(read_bytes(dir_.path() / "rsq.ct"), original_);
  EXPECT_EQ(listing(dir_.path()), std::vector<std::string>{"rsq.ct"});
}

#endif

}  // namespace
