// The KPL_HDR tables in rsq.ct: old driver tables replaced, foreign tables
// kept in order and byte for byte, rows as the model holds them, files that
// cannot be updated left alone.
#include "output/rsq_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "model/output_records.h"
#include "model/vocabulary.h"
#include "output/output_fixture.h"
#include "tests/support/ct_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_util;

// The expected values are those of a remainder by 0x1000 that keeps the sign: 0x4B00 gives 0x0B00,
// -4097 gives -1 and -32768 gives 0. Masking with 0x0FFF would give the same for the positive
// codes but turn -1 into 4095, which is why negative codes are among the cases.
TEST(ReduceCode, KeepsTheSignOfTheCode) {
  const std::pair<int16_t, int16_t> cases[] = {{0x4B00, 0x0B00}, {0x1234, 0x0234}, {0x0FFF, 0x0FFF}, {-1, -1},
                                               {-4097, -1},      {-32767, -4095},  {-32768, 0},      {0, 0}};
  for (const auto &[code, reduced] : cases) EXPECT_EQ(reduce_code(code), reduced) << code;
}

// Each test gets its own scratch directory and model, runs update() and then reads rsq.ct back
// from disk, so the checks see the file's content and not the handle's.
class RsqWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    make_ct_dir(dir_.path());
    model_ = output_fixture::output_model();
  }
  // What an update of rsq.ct did.
  struct Update {
    // Two flags keep a file refused at the open apart from one whose tables were written but not
    // committed.
    bool opened = false;
    bool committed = false;
  };
  // Opens rsq.ct and commits the model's tables into it.
  Update update() {
    Update done;
    CtFile rsq;
    done.opened = open_rsq_file(rsq, dir_.path().string(), true, listing_);
    if (done.opened) done.committed = commit_rsq_tables(rsq, dir_.path().string(), true, model_, listing_);
    return done;
  }

  fs::path file() const { return dir_.path() / "shared" / "ct" / "rsq.ct"; }
  // Expects exactly two tables from index `first` on, the number of foreign tables kept before
  // them: the first from headers[0] with three rows, the second without rows. A group without
  // items thus still gets its table.
  void check_new_tables(const std::vector<FixtureTable> &t, std::size_t first) {
    ASSERT_EQ(t.size(), first + 2);
    for (std::size_t i = first; i < first + 2; ++i) {
      EXPECT_EQ(t[i].name, "KPL_HDR");
      EXPECT_EQ(t[i].type, 2001);
      EXPECT_EQ(t[i].header.size(), 80u);
      EXPECT_EQ(t[i].row_length, 72u);
    }
    EXPECT_EQ(t[first].header, bytes_of(model_.headers[0]));
    EXPECT_EQ(as_record<GroupHeader>(t[first].header).ValueA, 100u);  // never the star value
    EXPECT_TRUE(t[first + 1].rows.empty());
    ASSERT_EQ(t[first].rows.size(), 3u);
    for (int k = 0; k < 3; ++k) {
      const auto row = as_record<KplHdrRow>(t[first].rows[k]);
      // The value differs in each row, so rows written in the wrong order fail here.
      EXPECT_EQ(row.Carried0[0], 0xC0 + k);
      EXPECT_EQ(row.ReadAddr, 10 * k);
      // The codes as the model holds them.
      EXPECT_EQ(row.ReadCode, 0x4B00 + k);
      // Reduced codes would read -1 here and 0x0B00 for the first ReadCode; the commit itself must
      // not reduce them.
      EXPECT_EQ(row.WriteCode, -4097);
      EXPECT_STREQ(row.Options, "Mux*=3");
    }
  }

  ConfigModel model_;
  std::string printed_;
  // Holds the address of printed_, which therefore has to be declared before it.
  Listing listing_{&printed_};
  ScratchDir dir_;
};

TEST_F(RsqWriter, ReplacesDriverTablesAndKeepsTheOthers) {
  // Two type-2001 tables stand between and behind the foreign ones, one of them not named KPL_HDR:
  // the type alone decides what is deleted. A and B then move up to 0 and 1, and the new tables
  // start at 2.
  FixtureTable a{5, "A", {1, 2, 3}, 2, {{4, 5}, {6, 7}}};
  FixtureTable old_hdr{2001, "KPL_HDR", Bytes(80, 9), 72, {Bytes(72, 9)}};
  FixtureTable b{7, "B", {}, 1, {{8}}};
  FixtureTable other_2001{2001, "OTHER", {1}, 0, {}};
  write_ct_file(file(), {a, old_hdr, b, other_2001});
  const ItemArray before = model_.states[0].Items;
  printed_.clear();
  const Update result = update();
  EXPECT_EQ(printed_, "");
  EXPECT_TRUE(result.opened);
  EXPECT_TRUE(result.committed);
  const std::vector<FixtureTable> t = read_ct_file(file());
  ASSERT_GE(t.size(), 2u);
  EXPECT_EQ(t[0].name, "A");
  EXPECT_EQ(t[0].header, a.header);
  EXPECT_EQ(t[0].rows, a.rows);
  EXPECT_EQ(t[1].name, "B");
  EXPECT_EQ(t[1].rows, b.rows);
  check_new_tables(t, 2);
  // The writer only reads the model.
  ASSERT_EQ(model_.states[0].Items.size(), before.size());
  EXPECT_EQ(std::memcmp(model_.states[0].Items.data(), before.data(), before.size() * sizeof(ItemRecord)), 0);
}

// A missing file is no error: it is created, nothing is counted, and the new tables start at index
// 0.
TEST_F(RsqWriter, MissingFileIsCreated) {
  EXPECT_TRUE(update().committed);
  check_new_tables(read_ct_file(file()), 0);
  EXPECT_EQ(listing_.error_count(), 0);
}

TEST_F(RsqWriter, FileThatCannotBeUpdatedStaysAsItIs) {
  const Bytes cases[] = {
      Bytes{'n', 'o', 't', ' ', 'a', ' ', 'C', 'T', ' ', 'f', 'i', 'l', 'e'},
      Bytes{0x43, 0x54, 0x00, 0x02, 0, 0},                                    // old version
      Bytes{0x43, 0x54, 0x00, 0x03, 1, 0, 0, 0, 1, 0, 'X', 0, 0, 0, 0, 0},  // index cut short
  };
  for (const Bytes &bytes : cases) {
    // A fresh listing starts the error count at zero again, so that each case can expect exactly
    // 1.
    listing_ = Listing(&printed_);
    write_bytes(file(), bytes);
    printed_.clear();
    const Update result = update();
    EXPECT_EQ(printed_, "ERROR: Cant update shared\\ct\\rsq.ct\n");
    EXPECT_EQ(listing_.error_count(), 1);
    EXPECT_EQ(read_bytes(file()), bytes);
    EXPECT_FALSE(result.opened);
    EXPECT_FALSE(result.committed);
  }
}

TEST_F(RsqWriter, FailedCommitLeavesTheFile) {
  write_ct_file(file(), {FixtureTable{5, "A", {1}, 0, {}}});
  const Bytes before = read_bytes(file());
  ScopedOps ops;
  // Every sync now fails. The message expected below is "Cant update" and not "written, but the
  // disk did not confirm it", as the old content must still be in place.
  ops.ops.sync_file = [](std::FILE *) { return -1; };
  printed_.clear();
  const Update result = update();
  EXPECT_EQ(printed_, "ERROR: Cant update shared\\ct\\rsq.ct\n");
  EXPECT_EQ(read_bytes(file()), before);
  // The file was opened and the tables written, but it keeps its old bytes.
  EXPECT_TRUE(result.opened);
  EXPECT_FALSE(result.committed);
}

}  // namespace
