#include "tests/support/test_util.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using testing_util::ScratchDir;

// A scratch directory goes with everything in it, also below paths longer
// than Windows' MAX_PATH, which the C++ library there cannot walk: tests of
// long paths would otherwise leave their trees in the temporary directory.
TEST(ScratchDir, GoesWithATreeDeeperThanMaxPath) {
  fs::path root;
  {
    ScratchDir dir;
    root = dir.path();
    const fs::path deep = root / std::string(200, 'a') / std::string(200, 'b') / std::string(200, 'c');
    fs::create_directories(deep);
    testing_util::write_text(deep / "file.txt", "x");
    testing_util::write_text(root / std::string(200, 'a') / "beside.txt", "y");
    ASSERT_TRUE(fs::exists(deep / "file.txt"));
  }
  EXPECT_FALSE(fs::exists(root));
}

// Each scratch directory of a program is a new one.
TEST(ScratchDir, EachIsNew) {
  ScratchDir first;
  ScratchDir second;
  EXPECT_NE(first.path(), second.path());
  EXPECT_TRUE(fs::is_directory(first.path()));
  EXPECT_TRUE(fs::is_directory(second.path()));
  EXPECT_TRUE(fs::is_empty(second.path()));
}

}  // namespace
