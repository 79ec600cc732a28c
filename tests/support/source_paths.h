// Folders of the source tree that tests read at run time. They are defined
// in one small file that CMake writes into the build tree (source_paths.cpp
// there), so that the tests that use them compile alike in every clone and
// ccache finds them; only that file holds this checkout's path.
#pragma once

namespace testing_util {

// examples/plant: the example plant's JSON descriptions and item file.
extern const char *const kExampleDir;
// tests/golden: the expected listings of the end-to-end tests.
extern const char *const kGoldenDir;
// The top of the source tree: the guide and the sources, for tests that
// hold them to each other.
extern const char *const kSourceRoot;

}  // namespace testing_util
