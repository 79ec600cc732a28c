// The parts of the fixtures that report to the test framework.
#include <gtest/gtest.h>

#include "ct/ct.h"
#include "tests/support/ct_fixture.h"

namespace testing_util {

void write_ct_file(const std::filesystem::path &path, const std::vector<FixtureTable> &tables) {
  ASSERT_EQ(write_ct_tables(path, tables), CT_OK) << path;
}

}  // namespace testing_util
