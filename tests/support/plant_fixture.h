// The small plant of the end-to-end tests: TYP-A patterns and single items, a
// chain, a star group, a statistics item, a TYP-B table with several code
// classes, an ASCII item file, and an rsq.ct holding tables of other parts of
// the installation.
#pragma once

#include <filesystem>
#include <string>

namespace testing_util {

// Writes shared/ct/kpl.ct and shared/ct/rsq.ct below `app` (made when
// missing) and the item file `app`/items.txt. `item_file` is the name the
// FILE= clause of server S1 gives for that file.
void write_fixture_plant(const std::filesystem::path &app, const std::string &item_file);

}  // namespace testing_util
