// Reading a table's header into a record of fixed size, whatever length the
// index gives the stored header.
#include <gtest/gtest.h>

#include <cstring>

#include "reader/source_reader.h"
#include "tests/support/ct_fixture.h"

namespace {

using namespace testing_util;

TEST(ReadHeaderRecord, CopiesUpToTheShorterLengthAndClearsTheRest) {
  struct Case {
    const char *what;
    Bytes stored;
    Bytes record;  // the 6-byte record afterwards
  };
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
    write_ct_file(dir.path() / "t.ct", {FixtureTable{2, "T", c.stored, 0, {}}});
    CtHandle h;
    ASSERT_EQ(ct_open_read(&h, nullptr, (dir.path() / "t.ct").string().c_str()), CT_OK);
    ASSERT_EQ(ct_read_entry(&h, 0), CT_OK);
    Bytes record(6, 0xFF);
    read_header_record(&h, record.data(), record.size());
    EXPECT_EQ(record, c.record) << c.what;
    ct_close(&h);
  }
}

}  // namespace
