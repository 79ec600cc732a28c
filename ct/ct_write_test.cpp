// Writing CT files: the committed bytes against hand-computed layouts, table
// moves, deletions, updates of existing files and the result codes of bad calls.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>

#include "ct/ct.h"
#include "tests/support/test_util.h"

namespace {

using testing_util::Bytes;
using testing_util::put_name;
using testing_util::put_u16;
using testing_util::put_u32;
using testing_util::read_bytes;
using testing_util::ScopedOps;
using testing_util::ScratchDir;
using testing_util::write_bytes;

struct Entry {
  uint16_t type;
  std::string name;
  uint32_t header_length, row_length, row_count;
};

// The committed layout, computed by hand: header, index, then the data of
// every entry in index order, contiguous.
Bytes layout(const std::vector<Entry> &entries, const Bytes &data) {
  Bytes b;
  put_u16(b, 0x5443);
  put_u16(b, 0x0300);
  put_u32(b, static_cast<uint32_t>(entries.size()));
  uint32_t offset = 8 + 28 * static_cast<uint32_t>(entries.size());
  for (const Entry &e : entries) {
    put_u16(b, e.type);
    put_name(b, e.name, 10);
    put_u32(b, offset);
    put_u32(b, e.header_length);
    put_u32(b, e.row_length);
    put_u32(b, e.row_count);
    offset += e.header_length + e.row_length * e.row_count;
  }
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

Bytes fill(std::size_t n, uint8_t v) { return Bytes(n, v); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes b;
  for (const Bytes &p : parts) b.insert(b.end(), p.begin(), p.end());
  return b;
}

class CtWrite : public ::testing::Test {
 protected:
  void SetUp() override { base_ = dir_.path().string(); }
  Bytes file(const std::string &name = "out.ct") { return read_bytes(dir_.path() / name); }

  ScratchDir dir_;
  std::string base_;
};

TEST_F(CtWrite, EmptyFileIsEightBytes) {
  CtHandle h;
  ASSERT_EQ(ct_create(&h, base_.c_str(), "out.ct"), CT_OK);
  EXPECT_EQ(ct_mode(&h), CT_MODE_CREATED);
  ASSERT_EQ(ct_close(&h), CT_OK);
  EXPECT_EQ(h.state, nullptr);
  EXPECT_EQ(file(), (Bytes{0x43, 0x54, 0x00, 0x03, 0, 0, 0, 0}));
}

TEST_F(CtWrite, TablesInOrderWithNamesOfAnyLength) {
  CtHandle h;
  ASSERT_EQ(ct_create(&h, base_.c_str(), "out.ct"), CT_OK);
  // A 10-character name has no terminator; a longer one is cut to 10.
  ASSERT_EQ(ct_add_table(&h, "ABCDEFGHIJKL", 2001, 3, 2), CT_OK);
  ASSERT_EQ(ct_write_header(&h, "hdr"), CT_OK);
  ASSERT_EQ(ct_write_row(&h, "r0", 0), CT_OK);
  ASSERT_EQ(ct_write_row(&h, "r1", 1), CT_OK);
  // Header length 0, no rows: an entry pointing behind the previous data.
  ASSERT_EQ(ct_add_table(&h, "EMPTY", 2002, 0, 8), CT_OK);
  ASSERT_EQ(ct_write_header(&h, nullptr), CT_OK);
  ASSERT_EQ(ct_add_table(&h, "T", 2003, 1, 1), CT_OK);
  ASSERT_EQ(ct_write_header(&h, "h"), CT_OK);
  ASSERT_EQ(ct_write_rows(&h, "xyz", 0, 3), CT_OK);
  ASSERT_EQ(ct_close(&h), CT_OK);

  const Bytes expected = layout({{2001, "ABCDEFGHIJ", 3, 2, 2}, {2002, "EMPTY", 0, 8, 0}, {2003, "T", 1, 1, 3}},
                                Bytes{'h', 'd', 'r', 'r', '0', 'r', '1', 'h', 'x', 'y', 'z'});
  EXPECT_EQ(file(), expected);
  // The offsets in the hand layout: 92, 99, 99.
  EXPECT_EQ(expected[8 + 12], 92);
  EXPECT_EQ(expected[8 + 28 + 12], 99);
  EXPECT_EQ(expected[8 + 56 + 12], 99);
}

TEST_F(CtWrite, RowBeforeHeaderLeavesRoomForIt) {
  CtHandle h;
  ASSERT_EQ(ct_create(&h, base_.c_str(), "out.ct"), CT_OK);
  ASSERT_EQ(ct_add_table(&h, "X", 1, 4, 2), CT_OK);
  ASSERT_EQ(ct_write_row(&h, "r0", 0), CT_OK);
  uint8_t header[4] = {9, 9, 9, 9};
  ASSERT_EQ(ct_read_header(&h, header), CT_OK);  // reads the stores: zero until written
  EXPECT_EQ(Bytes(header, header + 4), fill(4, 0));
  ASSERT_EQ(ct_write_header(&h, "HEAD"), CT_OK);
  ASSERT_EQ(ct_write_row(&h, "r1", 1), CT_OK);
  ASSERT_EQ(ct_close(&h), CT_OK);
  EXPECT_EQ(file(), layout({{1, "X", 4, 2, 2}}, Bytes{'H', 'E', 'A', 'D', 'r', '0', 'r', '1'}));
}

TEST_F(CtWrite, TableGrowingPastLaterDataMoves) {
  CtHandle h;
  ASSERT_EQ(ct_create(&h, base_.c_str(), "out.ct"), CT_OK);
  ASSERT_EQ(ct_add_table(&h, "X", 1, 2, 3), CT_OK);
  ASSERT_EQ(ct_write_header(&h, "XH"), CT_OK);
  ASSERT_EQ(ct_write_row(&h, "x00", 0), CT_OK);
  ASSERT_EQ(ct_add_table(&h, "Y", 2, 1, 3), CT_OK);
  ASSERT_EQ(ct_write_header(&h, "Y"), CT_OK);
  ASSERT_EQ(ct_write_row(&h, "y00", 0), CT_OK);
  // Back to X: make it current again through the stores, then add rows.
  ASSERT_EQ(ct_read_entry(&h, 0), CT_OK);
  const uint32_t old_offset = h.entry.data_offset;
  ASSERT_EQ(ct_write_row(&h, "x01", 1), CT_OK);
  EXPECT_GT(h.entry.data_offset, old_offset);
  // Inside the moved table, a row is rewritten in place.
  ASSERT_EQ(ct_write_row(&h, "x00", 0), CT_OK);
  ASSERT_EQ(ct_read_entry(&h, 1), CT_OK);
  ASSERT_EQ(ct_write_row(&h, "y01", 1), CT_OK);
  ASSERT_EQ(ct_close(&h), CT_OK);
  EXPECT_EQ(file(), layout({{1, "X", 2, 3, 2}, {2, "Y", 1, 3, 2}},
                           Bytes{'X', 'H', 'x', '0', '0', 'x', '0', '1', 'Y', 'y', '0', '0', 'y', '0', '1'}));
}

TEST_F(CtWrite, RowRangeAndArgumentErrors) {
  CtHandle h;
  EXPECT_EQ(ct_create(nullptr, base_.c_str(), "out.ct"), CT_E_ARG);
  EXPECT_EQ(ct_create(&h, base_.c_str(), nullptr), CT_E_ARG);
  EXPECT_EQ(ct_add_table(&h, "X", 1, 0, 1), CT_E_STATE);
  ASSERT_EQ(ct_create(&h, base_.c_str(), "out.ct"), CT_OK);
  EXPECT_EQ(ct_write_header(&h, "x"), CT_E_ENTRY);
  EXPECT_EQ(ct_write_row(&h, "x", 0), CT_E_ENTRY);
  ASSERT_EQ(ct_add_table(&h, "X", 1, 0, 1), CT_OK);
  EXPECT_EQ(ct_write_row(&h, "a", 1), CT_E_RANGE);  // a gap
  EXPECT_EQ(ct_write_rows(&h, "a", 0, 0), CT_E_RANGE);
  EXPECT_EQ(ct_write_row(&h, "a", 0), CT_OK);  // appends
  EXPECT_EQ(ct_write_row(&h, "b", 1), CT_OK);
  EXPECT_EQ(ct_write_row(&h, "c", 3), CT_E_RANGE);
  ASSERT_EQ(ct_add_table(&h, "Z", 1, 0, 0), CT_OK);
  EXPECT_EQ(ct_write_row(&h, "a", 0), CT_E_RANGE);  // row length 0
  EXPECT_EQ(ct_delete_entry(&h, 2), CT_E_ENTRY);
  ASSERT_EQ(ct_close(&h), CT_OK);
  EXPECT_EQ(file(), layout({{1, "X", 0, 1, 2}, {1, "Z", 0, 0, 0}}, Bytes{'a', 'b'}));
  EXPECT_EQ(ct_delete_entry(&h, 0), CT_E_STATE);  // closed
}

// Three tables X, Y, Z in a file; `edit` changes it through an update handle.
class CtUpdate : public CtWrite {
 protected:
  void SetUp() override {
    CtWrite::SetUp();
    CtHandle h;
    ASSERT_EQ(ct_create(&h, base_.c_str(), "out.ct"), CT_OK);
    const char *names[] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) {
      ASSERT_EQ(ct_add_table(&h, names[i], static_cast<uint16_t>(2001 + i), 1, 2), CT_OK);
      const char header = static_cast<char>('A' + i);
      ASSERT_EQ(ct_write_header(&h, &header), CT_OK);
      for (uint32_t r = 0; r < 2; ++r) {
        const char row[2] = {names[i][0], static_cast<char>('0' + r)};
        ASSERT_EQ(ct_write_row(&h, row, r), CT_OK);
      }
    }
    ASSERT_EQ(ct_close(&h), CT_OK);
    original_ = file();
  }
  static Bytes data_of(char table, char header) {
    return Bytes{static_cast<uint8_t>(header), static_cast<uint8_t>(table), '0', static_cast<uint8_t>(table), '1'};
  }

  Bytes original_;
};

TEST_F(CtUpdate, UnchangedUpdateRewritesTheSameBytes) {
  EXPECT_EQ(original_, layout({{2001, "X", 1, 2, 2}, {2002, "Y", 1, 2, 2}, {2003, "Z", 1, 2, 2}},
                              cat({data_of('X', 'A'), data_of('Y', 'B'), data_of('Z', 'C')})));
  CtHandle h;
  ASSERT_EQ(ct_open_update(&h, base_.c_str(), "out.ct"), CT_OK);
  EXPECT_EQ(ct_mode(&h), CT_MODE_UPDATE);
  EXPECT_EQ(h.header.entry_count, 3u);
  ASSERT_EQ(ct_read_entry(&h, 2), CT_OK);  // reads through the stores
  char row[2];
  ASSERT_EQ(ct_read_rows(&h, row, 1, 1), CT_OK);
  EXPECT_EQ(std::string(row, 2), "Z1");
  ASSERT_EQ(ct_close(&h), CT_OK);
  EXPECT_EQ(file(), original_);
}

TEST_F(CtUpdate, DeleteMiddleThenAppend) {
  CtHandle h;
  ASSERT_EQ(ct_open_update(&h, base_.c_str(), "out.ct"), CT_OK);
  ASSERT_EQ(ct_delete_entry(&h, 1), CT_OK);
  EXPECT_EQ(h.header.entry_count, 2u);
  EXPECT_EQ(ct_write_row(&h, "no", 0), CT_E_ENTRY);  // no entry is current after a delete
  // Entry 1 is now what was entry 2.
  ASSERT_EQ(ct_read_entry(&h, 1), CT_OK);
  EXPECT_EQ(ct_entry_name(h.entry), "Z");
  ASSERT_EQ(ct_add_table(&h, "NEW", 7, 0, 2), CT_OK);
  ASSERT_EQ(ct_write_header(&h, nullptr), CT_OK);
  ASSERT_EQ(ct_write_row(&h, "n0", 0), CT_OK);
  ASSERT_EQ(ct_close(&h), CT_OK);
  EXPECT_EQ(file(), layout({{2001, "X", 1, 2, 2}, {2003, "Z", 1, 2, 2}, {7, "NEW", 0, 2, 1}},
                           cat({data_of('X', 'A'), data_of('Z', 'C'), Bytes{'n', '0'}})));
}

TEST_F(CtUpdate, WalkingDeleteOfEveryEntryLeavesEmptyFile) {
  CtHandle h;
  ASSERT_EQ(ct_open_update(&h, base_.c_str(), "out.ct"), CT_OK);
  for (uint32_t n = 0; n < h.header.entry_count;) {
    ASSERT_EQ(ct_read_entry(&h, n), CT_OK);
    if (h.entry.type >= 2001) {
      ASSERT_EQ(ct_delete_entry(&h, n), CT_OK);  // stay on the same number
    } else {
      ++n;
    }
  }
  ASSERT_EQ(ct_close(&h), CT_OK);
  EXPECT_EQ(file(), (Bytes{0x43, 0x54, 0x00, 0x03, 0, 0, 0, 0}));
}

TEST_F(CtUpdate, StoppingBeforeTheCommitLeavesTheFile) {
  {
    CtHandle h;
    ASSERT_EQ(ct_open_update(&h, base_.c_str(), "out.ct"), CT_OK);
    ASSERT_EQ(ct_delete_entry(&h, 0), CT_OK);
    ASSERT_EQ(ct_add_table(&h, "GONE", 1, 0, 1), CT_OK);
    ASSERT_EQ(ct_write_row(&h, "g", 0), CT_OK);
    // No commit: the handle is given up.
    EXPECT_EQ(file(), original_);
    EXPECT_EQ(ct_discard(&h), CT_OK);
    EXPECT_EQ(ct_mode(&h), 0);
    EXPECT_EQ(ct_discard(&h), CT_E_STATE);
  }
  EXPECT_EQ(file(), original_);
}

TEST_F(CtUpdate, StoresSpilledToTemporaryFilesGiveTheSameBytes) {
  CtHandle h;
  h.store_memory_limit = 16;
  ASSERT_EQ(ct_open_update(&h, base_.c_str(), "out.ct"), CT_OK);
  ASSERT_EQ(ct_read_entry(&h, 0), CT_OK);
  ASSERT_EQ(ct_write_row(&h, "X2", 2), CT_OK);  // X moves behind Z
  ASSERT_EQ(ct_close(&h), CT_OK);
  EXPECT_EQ(file(), layout({{2001, "X", 1, 2, 3}, {2002, "Y", 1, 2, 2}, {2003, "Z", 1, 2, 2}},
                           cat({data_of('X', 'A'), Bytes{'X', '2'}, data_of('Y', 'B'), data_of('Z', 'C')})));
}

TEST_F(CtUpdate, RefusedFilesStayUntouched) {
  auto entry = [](Bytes &b, uint32_t offset, uint32_t header_length, uint32_t row_length, uint32_t rows) {
    put_u16(b, 2001);
    put_name(b, "T", 10);
    put_u32(b, offset);
    put_u32(b, header_length);
    put_u32(b, row_length);
    put_u32(b, rows);
  };
  auto file_of = [&](std::initializer_list<std::array<uint32_t, 4>> entries, std::size_t data, uint16_t version) {
    Bytes b;
    put_u16(b, 0x5443);
    put_u16(b, version);
    put_u32(b, static_cast<uint32_t>(entries.size()));
    for (const auto &e : entries) entry(b, e[0], e[1], e[2], e[3]);
    b.resize(b.size() + data, 0x55);
    return b;
  };
  // Two entries: their data starts at 64.
  struct Case {
    const char *what;
    Bytes bytes;
    int32_t code;
  };
  const Case cases[] = {
      {"sound layout with a gap and empty tables", file_of({{64, 2, 2, 1}, {0, 0, 9, 0}}, 10, 0x0300), CT_OK},
      {"two empty tables at one offset", file_of({{64, 0, 2, 0}, {64, 0, 2, 0}}, 0, 0x0300), CT_OK},
      {"data inside the index", file_of({{60, 2, 2, 1}, {0, 0, 0, 0}}, 10, 0x0300), CT_E_RANGE},
      {"table beyond the end", file_of({{64, 2, 2, 5}, {0, 0, 0, 0}}, 10, 0x0300), CT_E_RANGE},
      {"rows that overflow 32 bits", file_of({{64, 0, 0x10000, 0x10000}, {0, 0, 0, 0}}, 10, 0x0300), CT_E_RANGE},
      {"overlapping tables", file_of({{64, 4, 0, 0}, {66, 4, 0, 0}}, 10, 0x0300), CT_E_RANGE},
      {"no offset but a header", file_of({{64, 2, 0, 0}, {0, 1, 0, 0}}, 10, 0x0300), CT_E_RANGE},
      {"no offset but rows", file_of({{64, 2, 0, 0}, {0, 0, 1, 1}}, 10, 0x0300), CT_E_RANGE},
      {"empty table at the very end", file_of({{64, 0, 0, 0}, {0, 0, 0, 0}}, 0, 0x0300), CT_OK},
      {"version 0x0201", file_of({{64, 0, 0, 0}, {0, 0, 0, 0}}, 0, 0x0201), CT_E_VERSION},
      {"version 0x0200", {0x43, 0x54, 0x00, 0x02, 0, 0}, CT_E_VERSION},
      {"not a CT file", {'#', '!', 'x', 'y', 'z', 'z', 'y', '\n'}, CT_E_MAGIC},
  };
  Bytes truncated_index = file_of({{0, 0, 0, 0}}, 0, 0x0300);
  truncated_index.resize(20);
  // An update into memory accepts and refuses exactly the files that an
  // update of the file does.
  for (const bool in_memory : {false, true}) {
    SCOPED_TRACE(in_memory ? "into memory" : "into the file");
    CtFile memory;
    for (const Case &c : cases) {
      write_bytes(dir_.path() / "u.ct", c.bytes);
      CtHandle h;
      if (in_memory) h.memory_target = memory.handle();
      ASSERT_EQ(ct_open_update(&h, base_.c_str(), "u.ct"), c.code) << c.what;
      EXPECT_FALSE(h.file_missing);
      if (c.code == CT_OK) {
        ASSERT_EQ(ct_close(&h), CT_OK);
      } else {
        EXPECT_EQ(h.state, nullptr);
        EXPECT_EQ(file("u.ct"), c.bytes) << c.what;
      }
    }
    write_bytes(dir_.path() / "u.ct", truncated_index);
    CtHandle h;
    if (in_memory) h.memory_target = memory.handle();
    EXPECT_EQ(ct_open_update(&h, base_.c_str(), "u.ct"), CT_E_READ);
  }
}

// The calls of a run that would put a file on the disk, refused: a handle
// with a memory target makes none of them.
std::FILE *refuse_write_open(const std::string &path, const char *mode, OpenFailure *failure) {
  if (std::strchr(mode, 'r') == nullptr || std::strchr(mode, '+') != nullptr) {
    ADD_FAILURE() << path << " opened with mode " << mode;
    return nullptr;
  }
  return plat_native_ops().open_file(path, mode, failure);
}
std::FILE *refuse_temp_file(const std::string &) {
  ADD_FAILURE() << "a temporary file";
  return nullptr;
}
std::FILE *refuse_exclusive(const std::string &path, const std::string &) {
  ADD_FAILURE() << path << " created";
  return nullptr;
}

// Edits of the three tables through an update handle: Y deleted, row 1 of
// Z rewritten in place, a table NEW appended.
void edit_three_tables(CtHandle *h) {
  ASSERT_EQ(ct_delete_entry(h, 1), CT_OK);
  ASSERT_EQ(ct_read_entry(h, 1), CT_OK);
  ASSERT_EQ(ct_write_row(h, "z!", 1), CT_OK);
  ASSERT_EQ(ct_add_table(h, "NEW", 7, 1, 2), CT_OK);
  ASSERT_EQ(ct_write_header(h, "H"), CT_OK);
  ASSERT_EQ(ct_write_rows(h, "n0n1", 0, 2), CT_OK);
}

// Every table of an open handle: index values but the data offset, then
// header and rows.
Bytes tables_of(CtHandle *h) {
  Bytes b;
  for (uint32_t n = 0; n < h->header.entry_count; ++n) {
    EXPECT_EQ(ct_read_entry(h, n), CT_OK);
    const CtIndexEntry e = h->entry;
    put_u16(b, e.type);
    put_name(b, ct_entry_name(e), 10);
    put_u32(b, e.header_length);
    put_u32(b, e.row_length);
    put_u32(b, e.row_count);
    Bytes data(ct_data_size(e));
    if (e.header_length > 0) {
      EXPECT_EQ(ct_read_header(h, data.data()), CT_OK);
    }
    if (e.row_count > 0) {
      EXPECT_EQ(ct_read_rows(h, data.data() + e.header_length, 0, e.row_count), CT_OK);
    }
    b.insert(b.end(), data.begin(), data.end());
  }
  return b;
}

// The tables of a committed file, read through a read handle.
Bytes tables_in_file(const std::string &base, const char *name) {
  CtFile file;
  EXPECT_EQ(ct_open_read(file.handle(), base.c_str(), name), CT_OK);
  return tables_of(file.handle());
}

TEST_F(CtUpdate, IntoMemoryHoldsTheCommittedTablesAndTouchesNoFile) {
  // The same edits committed to a file, for the tables to compare with.
  {
    CtHandle h;
    ASSERT_EQ(ct_open_update(&h, base_.c_str(), "out.ct"), CT_OK);
    edit_three_tables(&h);
    ASSERT_EQ(ct_close(&h), CT_OK);
  }
  const Bytes committed = tables_in_file(base_, "out.ct");
  write_bytes(dir_.path() / "out.ct", original_);

  ScopedOps ops;
  ops.ops.open_file = refuse_write_open;
  ops.ops.temp_file = refuse_temp_file;
  ops.ops.create_exclusive = refuse_exclusive;
  CtFile memory;
  CtHandle h;
  h.memory_target = memory.handle();
  h.store_memory_limit = 0;  // no temporary file all the same
  ASSERT_EQ(ct_open_update(&h, base_.c_str(), "out.ct"), CT_OK);
  // Reads of the kept tables come from the file.
  ASSERT_EQ(ct_read_entry(&h, 1), CT_OK);
  char row[2];
  ASSERT_EQ(ct_read_rows(&h, row, 1, 1), CT_OK);
  EXPECT_EQ(std::string(row, 2), "Y1");
  edit_three_tables(&h);
  ASSERT_EQ(ct_close(&h), CT_OK);
  EXPECT_EQ(h.state, nullptr);
  EXPECT_EQ(file(), original_);

  EXPECT_EQ(ct_mode(memory.handle()), CT_MODE_MEMORY);
  EXPECT_EQ(tables_of(memory.handle()), committed);
  // A handle of committed tables only reads them.
  EXPECT_EQ(ct_add_table(memory.handle(), "NO", 1, 0, 1), CT_E_STATE);
  EXPECT_EQ(ct_delete_entry(memory.handle(), 0), CT_E_STATE);
  EXPECT_EQ(ct_close(memory.handle()), CT_OK);
  EXPECT_EQ(ct_mode(memory.handle()), 0);
}

// Blocks of store memory a handle took.
struct MappedBlocks {
  int count = 0;
};
void *count_mapping(std::size_t size) {
  ++testing_util::ops_context<MappedBlocks>().count;
  return plat_native_ops().map_memory(size);
}

// Created in memory where a file stands: what is written as the file holds
// it, at the same place, is the file's and takes no memory; the rest the
// memory holds. Either way the handle reads what was written, and bytes
// never written read as zero whatever the file holds there.
TEST_F(CtUpdate, CreatedInMemoryOverAFileKeepsOnlyWhatDiffers) {
  struct Case {
    const char *what;
    bool y_changed;     // row 1 of Y written otherwise
    bool q_header;      // a table Q whose header is never written, where X's header is
    bool from_file;     // every table's data is the file's
  };
  const Case cases[] = {
      {"the same tables", false, false, true},
      {"a row otherwise", true, false, false},
      {"a header never written", false, true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    MappedBlocks mapped;
    ScopedOps ops;
    ops.ops.context = &mapped;
    ops.ops.map_memory = count_mapping;
    ops.ops.open_file = refuse_write_open;
    ops.ops.temp_file = refuse_temp_file;
    ops.ops.create_exclusive = refuse_exclusive;
    CtFile memory;
    CtHandle h;
    h.memory_target = memory.handle();
    ASSERT_EQ(ct_create(&h, base_.c_str(), "out.ct"), CT_OK);
    Bytes want;
    const char *names[] = {"X", "Y", "Z"};
    for (int i = 0; i < 3; ++i) {
      const char header = c.q_header && i == 0 ? '\0' : static_cast<char>('A' + i);
      ASSERT_EQ(ct_add_table(&h, c.q_header && i == 0 ? "Q" : names[i], static_cast<uint16_t>(2001 + i), 1, 2), CT_OK);
      if (!(c.q_header && i == 0)) {
        ASSERT_EQ(ct_write_header(&h, &header), CT_OK);
      }
      put_u16(want, static_cast<uint16_t>(2001 + i));
      put_name(want, c.q_header && i == 0 ? "Q" : names[i], 10);
      put_u32(want, 1);
      put_u32(want, 2);
      put_u32(want, 2);
      want.push_back(static_cast<uint8_t>(header));
      for (uint32_t r = 0; r < 2; ++r) {
        char row[2] = {names[i][0], static_cast<char>('0' + r)};
        if (c.y_changed && i == 1 && r == 1) row[1] = '9';
        ASSERT_EQ(ct_write_row(&h, row, r), CT_OK);
        want.insert(want.end(), row, row + 2);
      }
    }
    ASSERT_EQ(ct_close(&h), CT_OK);
    EXPECT_EQ(file(), original_);
    EXPECT_EQ(tables_of(memory.handle()), want);
    EXPECT_EQ(mapped.count, c.from_file ? 0 : 1);
    for (uint32_t n = 0; n < 3; ++n) {
      ASSERT_EQ(ct_read_entry(memory.handle(), n), CT_OK);
      // The file's tables begin behind its index of three entries, 5 bytes each.
      EXPECT_EQ(ct_memory_file_offset(memory.handle()), c.from_file ? 8u + 3 * 28 + 5 * n : 0u) << n;
    }
  }
}

TEST_F(CtWrite, CreatedInMemoryHoldsEveryTable) {
  ScopedOps ops;
  ops.ops.open_file = refuse_write_open;
  ops.ops.temp_file = refuse_temp_file;
  ops.ops.create_exclusive = refuse_exclusive;
  CtFile memory;
  for (const char *name : {"first", "second"}) {
    SCOPED_TRACE(name);  // a second commit replaces what the first handed over
    CtHandle h;
    h.memory_target = memory.handle();
    ASSERT_EQ(ct_create(&h, base_.c_str(), "out.ct"), CT_OK);
    ASSERT_EQ(ct_add_table(&h, "A", 2001, 2, 1), CT_OK);
    ASSERT_EQ(ct_write_header(&h, "hh"), CT_OK);
    ASSERT_EQ(ct_write_rows(&h, "abc", 0, 3), CT_OK);
    ASSERT_EQ(ct_add_table(&h, "EMPTY", 3, 0, 4), CT_OK);  // never written
    ASSERT_EQ(ct_close(&h), CT_OK);
  }
  EXPECT_FALSE(std::filesystem::exists(dir_.path() / "out.ct"));
  Bytes want;
  put_u16(want, 2001);
  put_name(want, "A", 10);
  put_u32(want, 2);
  put_u32(want, 1);
  put_u32(want, 3);
  want.insert(want.end(), {'h', 'h', 'a', 'b', 'c'});
  put_u16(want, 3);
  put_name(want, "EMPTY", 10);
  put_u32(want, 0);
  put_u32(want, 4);
  put_u32(want, 0);
  EXPECT_EQ(tables_of(memory.handle()), want);
}

}  // namespace
