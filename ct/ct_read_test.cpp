// Reading CT files: the checks of the file header, both index layouts, and the
// result codes of every operation on hand-made files.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "ct/ct.h"
#include "tests/support/ct_fixture.h"
#include "tests/support/test_util.h"

namespace {

using testing_util::Bytes;
using testing_util::put_name;
using testing_util::put_u16;
using testing_util::put_u32;
using testing_util::ScratchDir;
using testing_util::write_bytes;

// A current-layout file of two tables, laid out by hand:
//   "T1": type 2, header "HD" (2 bytes), 3 rows of 4 bytes
//   "T2": type 3, header length 0, 1 row of 1 byte
Bytes two_table_file() {
  Bytes b;
  // The file header takes 8 bytes: two 16-bit fields and a 32-bit entry count. Index entries
  // follow it at once, so entry 0 starts at 8 and entry 1 at 36.
  put_u16(b, 0x5443);
  put_u16(b, 0x0300);
  put_u32(b, 2);
  const uint32_t data = 8 + 2 * 28;  // 64
  // An entry is 2 bytes of type, 10 of name and four 32-bit fields (data offset, header length,
  // row length, row count), 28 bytes in this order. The literal 28 above must change with it.
  put_u16(b, 2);
  put_name(b, "T1", 10);
  put_u32(b, data);
  put_u32(b, 2);
  put_u32(b, 4);
  put_u32(b, 3);
  put_u16(b, 3);
  put_name(b, "T2", 10);
  // T2's data starts behind T1's 2 header bytes and 12 row bytes, at 64 + 14 = 78. Its single row
  // byte makes the file 79 bytes long.
  put_u32(b, data + 2 + 12);
  put_u32(b, 0);
  put_u32(b, 1);
  put_u32(b, 1);
  b.push_back('H');
  b.push_back('D');
  // The high digit of a byte tells its row and the low digit its place in the row: row 1 starts
  // with 0x20 and row 2 ends with 0x33. A read from a wrong offset shows in the value.
  for (uint8_t r = 0; r < 3; ++r)
    for (uint8_t i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(0x10 * (r + 1) + i));
  b.push_back(0x7F);
  return b;
}

// Gives each test its own scratch directory and one handle. TearDown closes the handle when a test
// leaves it open, also after an ASSERT that ended the test early.
class CtRead : public ::testing::Test {
 protected:
  std::string write(const Bytes &bytes, const std::string &name = "t.ct") {
    write_bytes(dir_.path() / name, bytes);
    return name;
  }
  // The strings behind both c_str() calls live until ct_open_read returns, which is long enough
  // because the handle keeps a path string of its own.
  int32_t open(const Bytes &bytes) { return ct_open_read(&h_, dir_.path().string().c_str(), write(bytes).c_str()); }
  void TearDown() override {
    if (h_.state != nullptr) ct_close(&h_);
  }

  ScratchDir dir_;
  CtHandle h_;
};

TEST_F(CtRead, WalksIndexAndReadsHeadersAndRows) {
  const Bytes file = two_table_file();
  ASSERT_EQ(open(file), CT_OK);
  EXPECT_EQ(h_.header.entry_count, 2u);
  EXPECT_EQ(h_.file_size, file.size());
  EXPECT_EQ(ct_mode(&h_), CT_MODE_READ);

  ASSERT_EQ(ct_read_entry(&h_, 0), CT_OK);
  EXPECT_EQ(h_.entry.type, 2);
  EXPECT_EQ(ct_entry_name(h_.entry), "T1");
  EXPECT_EQ(h_.entry.data_offset, 64u);
  char header[2] = {};
  ASSERT_EQ(ct_read_header(&h_, header), CT_OK);
  EXPECT_EQ(std::string(header, 2), "HD");
  uint8_t rows[12] = {};
  // Rows 1 and 2 lie at 64 + 2 + 1 * 4 = 70 and take 8 bytes, so rows[0] is the first byte of row
  // 1 and rows[7] the last byte of row 2.
  ASSERT_EQ(ct_read_rows(&h_, rows, 1, 2), CT_OK);
  EXPECT_EQ(rows[0], 0x20);
  EXPECT_EQ(rows[7], 0x33);

  ASSERT_EQ(ct_read_entry(&h_, 1), CT_OK);
  EXPECT_EQ(ct_entry_name(h_.entry), "T2");
  uint8_t untouched[4] = {0xAA, 0xAA, 0xAA, 0xAA};
  EXPECT_EQ(ct_read_header(&h_, untouched), CT_OK);  // header length 0: nothing read
  EXPECT_EQ(untouched[0], 0xAA);
  uint8_t row = 0;
  ASSERT_EQ(ct_read_rows(&h_, &row, 0, 1), CT_OK);
  EXPECT_EQ(row, 0x7F);

  // Index 2 equals the entry count and is refused before the position or the current entry is
  // touched.
  EXPECT_EQ(ct_read_entry(&h_, 2), CT_E_ENTRY);
  EXPECT_EQ(ct_entry_name(h_.entry), "T2");  // a failed read keeps the current entry
  EXPECT_EQ(ct_close(&h_), CT_OK);
  EXPECT_EQ(h_.state, nullptr);
  // The first close set the state to null, so a second one is answered with a code and closes
  // nothing twice.
  EXPECT_EQ(ct_close(&h_), CT_E_STATE);
}

TEST_F(CtRead, RowRangesAreCheckedOnUnsignedValues) {
  ASSERT_EQ(open(two_table_file()), CT_OK);
  ASSERT_EQ(ct_read_entry(&h_, 0), CT_OK);  // 3 rows
  struct Case {
    uint32_t first, count;
    int32_t code;
  };
  // The test is first + count - 1 < 3 in 64 bits: {1, 2} ends at row 2 and passes, {1, 3} ends at
  // row 3 and fails. With count 0 only first - 1 is compared, so {3, 0} passes with 2 and {4, 0}
  // fails with 3.
  const Case cases[] = {
      {0, 3, CT_OK},       {1, 2, CT_OK},        {1, 3, CT_E_RANGE}, {2, 2, CT_E_RANGE},
      {3, 1, CT_E_RANGE},  {0, 0, CT_E_RANGE},  // 0 + 0 - 1 wraps to the largest value
      {1, 0, CT_OK},       {3, 0, CT_OK},        {4, 0, CT_E_RANGE},
      {0xFFFFFFFFu, 2, CT_E_RANGE},  // first + count wraps: still outside the table
  };
  for (const Case &c : cases) {
    uint8_t rows[16];
    std::memset(rows, 0xEE, sizeof rows);
    EXPECT_EQ(ct_read_rows(&h_, rows, c.first, c.count), c.code) << c.first << "+" << c.count;
    // No row starts with 0xEE, so the marker survives only if nothing was copied. An accepted
    // count of 0 returns before the file is read and must leave it too.
    if (c.code != CT_OK || c.count == 0) {
      EXPECT_EQ(rows[0], 0xEE) << "nothing read for " << c.first;
    }
  }
}

TEST_F(CtRead, OperationsBeforeAnEntryOrOnClosedHandles) {
  // A handle that was not opened has no state, which is the same condition a closed one is in.
  CtHandle closed;
  uint8_t buf[4];
  EXPECT_EQ(ct_read_entry(&closed, 0), CT_E_STATE);
  EXPECT_EQ(ct_read_header(&closed, buf), CT_E_STATE);
  EXPECT_EQ(ct_read_rows(&closed, buf, 0, 1), CT_E_STATE);
  EXPECT_EQ(ct_close(&closed), CT_E_STATE);
  EXPECT_EQ(ct_close(nullptr), CT_E_ARG);
  EXPECT_EQ(ct_read_entry(nullptr, 0), CT_E_ARG);
  // The name is checked before a path is built from it, so the null base beside it plays no part
  // here.
  EXPECT_EQ(ct_open_read(&closed, nullptr, nullptr), CT_E_ARG);

  ASSERT_EQ(open(two_table_file()), CT_OK);
  // Opening selects no entry. Until ct_read_entry succeeds there is no data offset to read from,
  // even though the file holds tables.
  EXPECT_EQ(ct_read_header(&h_, buf), CT_E_ENTRY);
  EXPECT_EQ(ct_read_rows(&h_, buf, 0, 1), CT_E_ENTRY);
}

TEST_F(CtRead, ChangesAreRefusedOnReadHandles) {
  const Bytes file = two_table_file();
  ASSERT_EQ(open(file), CT_OK);
  ASSERT_EQ(ct_read_entry(&h_, 0), CT_OK);
  const uint8_t row[4] = {};
  EXPECT_EQ(ct_add_table(&h_, "X", 1, 0, 4), CT_E_STATE);
  EXPECT_EQ(ct_write_header(&h_, row), CT_E_STATE);
  EXPECT_EQ(ct_write_row(&h_, row, 0), CT_E_STATE);
  EXPECT_EQ(ct_delete_entry(&h_, 0), CT_E_STATE);
  EXPECT_EQ(h_.header.entry_count, 2u);
  EXPECT_EQ(ct_close(&h_), CT_OK);
  // Compared after the close, so that a change written only while closing would show as well.
  EXPECT_EQ(testing_util::read_bytes(dir_.path() / "t.ct"), file);
}

TEST_F(CtRead, EmptyTableWithoutDataOffset) {
  Bytes b;
  put_u16(b, 0x5443);
  put_u16(b, 0x0300);
  put_u32(b, 1);
  put_u16(b, 9);
  put_name(b, "NODATA", 10);
  // The data offset and both lengths and the row count are zero; the file ends right behind its
  // one entry, at 36 bytes.
  for (int i = 0; i < 4; ++i) put_u32(b, 0);
  ASSERT_EQ(open(b), CT_OK);
  ASSERT_EQ(ct_read_entry(&h_, 0), CT_OK);
  uint8_t buf[1];
  // The offset is tested before the header length, so a header of length 0 gives CT_E_ENTRY here
  // and not the CT_OK that T2 gets in the two-table file.
  EXPECT_EQ(ct_read_header(&h_, buf), CT_E_ENTRY);
  // The missing offset also comes before the range test, which would otherwise refuse row 1 of a
  // table with 0 rows as CT_E_RANGE.
  EXPECT_EQ(ct_read_rows(&h_, buf, 1, 0), CT_E_ENTRY);
}

TEST_F(CtRead, OldLayoutIsWidened) {
  // Version 0x0200: 6-byte header, 22-byte entries at 6, 28 and 50.
  Bytes b;
  put_u16(b, 0x5443);
  put_u16(b, 0x0200);
  put_u16(b, 3);
  const uint32_t data = 6 + 3 * 22;
  // The third name fills its 10 bytes, leaving no room for a terminator, so reading it must stop
  // at the field's width.
  const char *names[] = {"A", "BB", "CCCCCCCCCC"};
  for (uint16_t i = 0; i < 3; ++i) {
    put_u16(b, static_cast<uint16_t>(i + 1));
    put_name(b, names[i], 10);
    // Each table takes 3 bytes, one of header and one row of two. Table 1 therefore lies at 72 + 3
    // = 75 and holds 0xA3, then 0xA4 and 0xA5.
    put_u32(b, data + 3u * i);
    put_u16(b, 1);       // header length
    put_u16(b, 2);       // row length
    put_u16(b, 1);       // row count
  }
  for (uint8_t i = 0; i < 9; ++i) b.push_back(static_cast<uint8_t>(0xA0 + i));
  ASSERT_EQ(open(b), CT_OK);
  EXPECT_EQ(h_.header.version, 0x0200);
  EXPECT_EQ(h_.header.entry_count, 3u);
  for (uint32_t i = 0; i < 3; ++i) {
    ASSERT_EQ(ct_read_entry(&h_, i), CT_OK);
    EXPECT_EQ(h_.entry.type, i + 1);
    EXPECT_EQ(ct_entry_name(h_.entry), names[i]);
    EXPECT_EQ(h_.entry.header_length, 1u);
    EXPECT_EQ(h_.entry.row_length, 2u);
    EXPECT_EQ(h_.entry.row_count, 1u);
    uint8_t header = 0, row[2] = {};
    ASSERT_EQ(ct_read_header(&h_, &header), CT_OK);
    ASSERT_EQ(ct_read_rows(&h_, row, 0, 1), CT_OK);
    EXPECT_EQ(header, 0xA0 + 3 * i);
    EXPECT_EQ(row[1], 0xA2 + 3 * i);
  }
}

TEST_F(CtRead, FileHeaderChecks) {
  struct Case {
    const char *what;
    Bytes bytes;
    int32_t code;
  };
  // Builds the four bytes that are checked first, then `extra` zero bytes. Where these complete
  // the header, the entry count reads as 0.
  auto head = [](uint16_t magic, uint16_t version, std::size_t extra) {
    Bytes b;
    put_u16(b, magic);
    put_u16(b, version);
    b.resize(b.size() + extra, 0);
    return b;
  };
  // Behind the first 4 bytes the old header needs 2 more and the current one 4, so 1 and 3 are one
  // short. The magic is judged before the version, which decides the code when both are wrong.
  // Only 0x0200 itself takes the short header.
  const Case cases[] = {
      {"empty file", {}, CT_E_READ},
      {"three bytes", {0x43, 0x54, 0x00}, CT_E_READ},
      {"text file", {'h', 'e', 'l', 'l', 'o', '\n', 'w', 'o'}, CT_E_MAGIC},
      {"bad magic, bad version", head(0x4354, 0x9999, 4), CT_E_MAGIC},
      {"version below 0x0200", head(0x5443, 0x01FF, 4), CT_E_VERSION},
      {"version 0x0301", head(0x5443, 0x0301, 4), CT_E_VERSION},
      {"version 0x0400", head(0x5443, 0x0400, 4), CT_E_VERSION},
      {"short current header", head(0x5443, 0x0300, 3), CT_E_READ},
      {"short old header", head(0x5443, 0x0200, 1), CT_E_READ},
      {"old header", head(0x5443, 0x0200, 2), CT_OK},
      {"version 0x0250 uses the current layout", head(0x5443, 0x0250, 4), CT_OK},
      {"version 0x0201", head(0x5443, 0x0201, 4), CT_OK},
  };
  for (const Case &c : cases) {
    CtHandle h;
    write_bytes(dir_.path() / "h.ct", c.bytes);
    EXPECT_EQ(ct_open_read(&h, dir_.path().string().c_str(), "h.ct"), c.code) << c.what;
    if (c.code == CT_OK) {
      EXPECT_EQ(h.header.entry_count, 0u);
      EXPECT_EQ(ct_read_entry(&h, 0), CT_E_ENTRY);
      EXPECT_EQ(ct_close(&h), CT_OK);
    } else {
      // The state is attached only once the header has passed, so a refused file leaves nothing to
      // close. It was found and opened, hence it does not count as missing.
      EXPECT_EQ(h.state, nullptr) << c.what;
      EXPECT_FALSE(h.file_missing) << c.what;
    }
  }
}

TEST_F(CtRead, MissingFilesAreToldApart) {
  const std::string base = dir_.path().string();
  EXPECT_EQ(ct_open_read(&h_, base.c_str(), "none.ct"), CT_E_OPEN);
  EXPECT_TRUE(h_.file_missing);
  // A missing directory on the way counts as a missing file, just like a missing last part.
  EXPECT_EQ(ct_open_read(&h_, base.c_str(), "no\\such\\dir.ct"), CT_E_OPEN);
  EXPECT_TRUE(h_.file_missing);
  write(two_table_file(), "present.ct");
  // The same handle is used again on purpose: each open clears file_missing first, so the earlier
  // failures must not show through.
  EXPECT_EQ(ct_open_read(&h_, base.c_str(), "present.ct"), CT_OK);
  EXPECT_FALSE(h_.file_missing);
}

TEST_F(CtRead, BackslashNamesBelowTheBase) {
  std::filesystem::create_directories(dir_.path() / "shared" / "ct");
  write(two_table_file(), "shared/ct/kpl.ct");
  // The base ends in a separator here, unlike in the other tests, and the resulting path must
  // still hold just one at the joint.
  const std::string base = dir_.path().string() + "/";
  ASSERT_EQ(ct_open_read(&h_, base.c_str(), "shared\\ct\\kpl.ct"), CT_OK);
  // The platform's own separators, one between each two parts.
  EXPECT_EQ(std::string(ct_path(&h_)), (dir_.path() / "shared" / "ct" / "kpl.ct").string());
}

TEST_F(CtRead, TablesBeyondTheEndReadShort) {
  Bytes file = two_table_file();
  // Of 79 bytes 76 stay. T1's rows start at 66, so rows 0 and 1 end at 74 and are whole, row 2
  // keeps 2 of its 4 bytes, and T2's data at 78 is beyond the end.
  file.resize(file.size() - 3);  // T2's row and the end of T1's rows are gone
  ASSERT_EQ(open(file), CT_OK);
  ASSERT_EQ(ct_read_entry(&h_, 0), CT_OK);
  uint8_t rows[12];
  EXPECT_EQ(ct_read_rows(&h_, rows, 0, 3), CT_E_READ);
  // A short read does not spoil the handle: the next read seeks to its own offset. Only a stalled
  // read stops further ones.
  EXPECT_EQ(ct_read_rows(&h_, rows, 0, 2), CT_OK);
  ASSERT_EQ(ct_read_entry(&h_, 1), CT_OK);
  EXPECT_EQ(ct_read_rows(&h_, rows, 0, 1), CT_E_READ);
}

TEST_F(CtRead, IndexClaimingMoreEntriesThanTheFileHolds) {
  Bytes file = two_table_file();
  // Bytes 4 to 7 are the entry count. Opening does not compare it with the file size, so the claim
  // comes to light only when an entry is read.
  file[4] = 0xFF;
  file[5] = 0xFF;
  file[6] = 0xFF;
  file[7] = 0xFF;
  ASSERT_EQ(open(file), CT_OK);
  EXPECT_EQ(h_.header.entry_count, 0xFFFFFFFFu);
  EXPECT_EQ(ct_read_entry(&h_, 1), CT_OK);
  // Entry 1000 would start at 8 + 1000 * 28 = 28008, which fits in 32 bits but lies far behind the
  // 79 bytes present.
  EXPECT_EQ(ct_read_entry(&h_, 1000), CT_E_READ);
  EXPECT_EQ(ct_read_entry(&h_, 0xFFFFFFFEu), CT_E_SEEK);  // beyond any 32-bit position
}

// Any bytes given as a CT file yield result codes: a walk over mutated files
// that reads every entry, and every header and row range that fits the file.
TEST_F(CtRead, ArbitraryBytesNeverCrash) {
  // The fixed seed gives the same files on every run, so a failing round can be repeated.
  std::mt19937 rng(4711);
  const Bytes base = two_table_file();
  for (int round = 0; round < 2000; ++round) {
    Bytes file = base;
    const int edits = 1 + static_cast<int>(rng() % 6);
    for (int e = 0; e < edits; ++e) file[rng() % file.size()] = static_cast<uint8_t>(rng());
    if (rng() % 4 == 0) file.resize(rng() % file.size());
    CtHandle h;
    write_bytes(dir_.path() / "f.ct", file);
    if (ct_open_read(&h, dir_.path().string().c_str(), "f.ct") != CT_OK) continue;
    // An edited count can run into billions, so the walk is capped at 8 entries.
    const uint32_t walk = std::min<uint32_t>(h.header.entry_count, 8);
    for (uint32_t i = 0; i < walk; ++i) {
      if (ct_read_entry(&h, i) != CT_OK) break;
      const uint64_t data = ct_data_size(h.entry);
      // Lengths in an edited entry can claim far more than the file holds; skipping these keeps
      // the buffer below from growing past the file size.
      if (data > h.file_size) continue;
      // The extra byte gives the buffer real storage even when the table claims no data.
      std::vector<uint8_t> buf(static_cast<std::size_t>(data) + 1);
      ct_read_header(&h, buf.data());
      if (h.entry.row_count > 0) ct_read_rows(&h, buf.data(), 0, h.entry.row_count);
    }
    EXPECT_EQ(ct_close(&h), CT_OK);
  }
}

TEST(ReadHeaderRecord, CopiesUpToTheShorterLengthAndClearsTheRest) {
  struct Case {
    const char *what;
    Bytes stored;
    Bytes record;  // the 6-byte record afterwards
  };
  // Equal lengths are read straight into the record; others go through a buffer of the stored
  // length, of which the shorter length is copied: 2 bytes of 2, or 6 of 8.
  const Case cases[] = {
      {"same length", {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6}},
      {"shorter", {1, 2}, {1, 2, 0, 0, 0, 0}},
      {"longer", {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 3, 4, 5, 6}},
      // Nothing stored: the record is all zero, and nothing is copied from
      // an empty buffer.
      {"empty", {}, {0, 0, 0, 0, 0, 0}},
  };
  for (const Case &c : cases) {
    ScratchDir dir;
    testing_util::write_ct_file(dir.path() / "t.ct", {testing_util::FixtureTable{2, "T", c.stored, 0, {}}});
    CtHandle h;
    ASSERT_EQ(ct_open_read(&h, nullptr, (dir.path() / "t.ct").string().c_str()), CT_OK);
    ASSERT_EQ(ct_read_entry(&h, 0), CT_OK);
    // Filled with 0xFF so that zeros found afterwards must come from the call.
    Bytes record(6, 0xFF);
    ct_read_header_record(&h, record.data(), record.size());
    EXPECT_EQ(record, c.record) << c.what;
    ct_close(&h);
  }
}

// A read through the platform that the system answers with an error, or
// with fewer bytes than asked and no word of why: either way the table is not
// what its entry promises.
enum class Failure { error, short_read };

// Takes the place of the platform's read_file and fails in the way the context of the installed
// operations asks for.
std::size_t failing_read(std::FILE *stream, void *data, std::size_t size, ReadEnd *end) {
  if (testing_util::ops_context<Failure>() == Failure::error) {
    *end = ReadEnd::error;
    return 0;
  }
  // Really reads, but one byte less than asked: 11 bytes for a request of 12, and none for a
  // request of 1.
  const std::size_t got = plat_native_ops().read_file(stream, data, size > 1 ? size - 1 : 0, end);
  *end = ReadEnd::none;
  return got;
}

TEST_F(CtRead, ReadsThatFailOrComeShortAreReadErrors) {
  ASSERT_EQ(open(two_table_file()), CT_OK);
  ASSERT_EQ(ct_read_entry(&h_, 0), CT_OK);
  for (Failure failure : {Failure::error, Failure::short_read}) {
    SCOPED_TRACE(failure == Failure::error ? "error" : "short read");
    testing_util::ScopedOps ops;
    // The context points at the loop variable, which outlives the operations installed for this
    // pass.
    ops.ops.context = &failure;
    ops.ops.read_file = failing_read;
    uint8_t buffer[12] = {};
    EXPECT_EQ(ct_read_header(&h_, buffer), CT_E_READ);
    EXPECT_EQ(ct_read_rows(&h_, buffer, 0, 3), CT_E_READ);
    EXPECT_EQ(ct_read_rows(&h_, buffer, 1, 1), CT_E_READ);
    // The failed read leaves T1 as the current entry, so the header reads below still ask for its
    // 2 bytes.
    EXPECT_EQ(ct_read_entry(&h_, 1), CT_E_READ);
    // A record whose header does not come is all zero, whatever its size.
    for (const std::size_t size : {std::size_t{2}, std::size_t{6}}) {
      Bytes record(size, 0xFF);
      // Size 2 equals the stored length and reads directly into the record, size 6 goes through
      // the buffer; both ways must clear the 0xFF bytes.
      EXPECT_EQ(ct_read_header_record(&h_, record.data(), record.size()), CT_E_READ);
      EXPECT_EQ(record, Bytes(size, 0)) << size;
    }
  }
  // The handle reads again once the reads come whole.
  ASSERT_EQ(ct_read_entry(&h_, 0), CT_OK);
  uint8_t header[2] = {};
  EXPECT_EQ(ct_read_header_record(&h_, header, sizeof header), CT_OK);
  EXPECT_EQ(std::memcmp(header, "HD", 2), 0);
}

TEST_F(CtRead, OpeningReadsThroughThePlatform) {
  const std::string name = write(two_table_file());
  Failure failure = Failure::error;
  testing_util::ScopedOps ops;
  ops.ops.context = &failure;
  ops.ops.read_file = failing_read;
  // The very first read of the header fails, before a state exists, so the handle stays closed and
  // can be passed to ct_open_update next.
  EXPECT_EQ(ct_open_read(&h_, dir_.path().string().c_str(), name.c_str()), CT_E_READ);
  EXPECT_EQ(h_.state, nullptr);
  EXPECT_EQ(ct_open_update(&h_, dir_.path().string().c_str(), name.c_str()), CT_E_READ);
  EXPECT_EQ(h_.state, nullptr);
}

}  // namespace
