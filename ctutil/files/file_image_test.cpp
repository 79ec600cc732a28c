// Reading a CT file into memory gives the file back on every path: whole
// files, and each refusal.
#include "ctutil/files/file_image.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/ct_fixture.h"

namespace {

using namespace testing_util;

// Files opened through the platform and not closed yet, while a test's
// operations count them (the count is the table's context).
std::FILE *counting_open(const std::string &path, const char *mode, OpenFailure *failure) {
  std::FILE *file = plat_native_ops().open_file(path, mode, failure);
  if (file != nullptr) ++ops_context<int>();
  return file;
}

int counting_close(std::FILE *file) {
  --ops_context<int>();
  return plat_native_ops().close_file(file);
}

// A file whose index claims `entries` tables and holds `written` of them,
// each of `rows` rows of 4 bytes, all at the data behind the index; the file
// holds `data` bytes of it.
Bytes hand_made(uint32_t entries, uint32_t written, uint32_t rows, uint32_t data) {
  Bytes ct;
  put_u16(ct, kCtMagic);
  put_u16(ct, kCtVersion);
  put_u32(ct, entries);
  for (uint32_t n = 0; n < written; ++n) {
    put_u16(ct, 5);
    put_name(ct, "T" + std::to_string(n), 10);
    put_u32(ct, 8 + 28 * entries);
    put_u32(ct, 0);
    put_u32(ct, 4);
    put_u32(ct, rows);
  }
  ct.resize(ct.size() + data, 0x5A);
  return ct;
}

TEST(CtImage, EveryFileOpenedIsClosedOnEveryPath) {
  ScratchDir dir;
  ScopedOps ops;
  int open_files = 0;
  ops.ops.context = &open_files;
  ops.ops.open_file = counting_open;
  ops.ops.close_file = counting_close;
  struct Case {
    const char *name;
    Bytes file;  // empty: no file
    bool index_read;
    bool image_read;
  };
  const Case cases[] = {
      {"a whole file", hand_made(1, 1, 2, 8), true, true},
      {"no file", {}, false, false},
      {"not a CT file", Bytes(64, 'x'), false, false},
      {"an index longer than the file", hand_made(1000, 2, 1, 0), false, false},
      {"a table outside the file", hand_made(1, 1, 1000, 8), true, false},
      {"tables that share their data", hand_made(20, 20, 25, 100), true, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(c.name);
    if (!c.file.empty()) write_bytes(path, c.file);
    open_files = 0;
    CtImage image;
    std::string error;
    EXPECT_EQ(read_ct_index(path, &image, &error), c.index_read) << error;
    EXPECT_EQ(open_files, 0) << "after reading the index";
    EXPECT_EQ(read_ct_image(path, &image, &error), c.image_read) << error;
    EXPECT_EQ(open_files, 0) << "after reading the tables";
  }
}

}  // namespace

namespace {

// Tables written into memory over a file, as `rows` give them.
void write_over(const std::string &path, const std::vector<Bytes> &rows, CtFile *memory) {
  CtHandle h;
  h.memory_target = memory->handle();
  ASSERT_EQ(ct_create(&h, nullptr, path.c_str()), CT_OK);
  for (std::size_t n = 0; n < rows.size(); ++n) {
    ASSERT_EQ(ct_add_table(&h, ("T" + std::to_string(n)).c_str(), 5, 0, 4), CT_OK);
    ASSERT_EQ(ct_write_rows(&h, rows[n].data(), 0, static_cast<uint32_t>(rows[n].size() / 4)), CT_OK);
  }
  ASSERT_EQ(ct_close(&h), CT_OK);
}

// The comparison of a file with tables in memory: the same tables are the
// same whether the memory holds them or kept them in the file; a file that
// another program put in place meanwhile, of the same layout, is compared
// by its bytes. (Windows replaces no file that a handle holds open, even
// one that shares deletion, so the replace is a POSIX case.)
TEST(CtSameTables, TablesWrittenOverTheFileAndAReplacedFilePosix) {
  ScratchDir dir;
  const std::string path = (dir.path() / "f.ct").string();
  const std::vector<Bytes> rows = {{1, 2, 3, 4, 5, 6, 7, 8}, {9, 9, 9, 9}};
  const auto file_of = [&](const std::vector<Bytes> &tables) {
    std::vector<FixtureTable> t;
    for (std::size_t n = 0; n < tables.size(); ++n) {
      FixtureTable table{5, "T" + std::to_string(n), {}, 4, {}};
      for (std::size_t r = 0; r < tables[n].size(); r += 4) {
        table.rows.push_back(Bytes(tables[n].begin() + static_cast<std::ptrdiff_t>(r),
                                   tables[n].begin() + static_cast<std::ptrdiff_t>(r + 4)));
      }
      t.push_back(table);
    }
    return t;
  };
  write_ct_file(path, file_of(rows));
  {
    CtFile memory;
    write_over(path, rows, &memory);
    EXPECT_TRUE(ct_same_tables(path, memory.handle(), false, 0));
    EXPECT_TRUE(ct_same_tables(path, memory.handle(), true, 5));
    EXPECT_TRUE(ct_same_tables(path, memory.handle(), true, 6)) << "no tables of type 6 on either side";
  }
  {
    CtFile memory;
    write_over(path, {rows[0], {9, 9, 9, 8}}, &memory);
    EXPECT_FALSE(ct_same_tables(path, memory.handle(), false, 0));
  }
  {
    CtFile memory;
    write_over(path, rows, &memory);
    // Another program's file of the same layout takes the path.
    const std::string theirs = path + ".theirs";
    write_ct_file(theirs, file_of({rows[0], {7, 7, 7, 7}}));
    std::filesystem::rename(theirs, path);
    EXPECT_FALSE(ct_same_tables(path, memory.handle(), false, 0));
  }
}

}  // namespace
