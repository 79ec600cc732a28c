// The small plant of the end-to-end tests: TYP-A patterns and single items, a
// chain, a star group, a statistics item, a TYP-B table with several code
// classes, an ASCII item file, and an rsq.ct holding tables of other parts of
// the installation.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ct_fixture.h"

namespace testing_util {

// The tables of its kpl.ct; `item_file` is the name the FILE= clause of
// server S1 gives for the item file.
std::vector<FixtureTable> fixture_plant_kpl(const std::string &item_file);
// The tables of its rsq.ct.
std::vector<FixtureTable> fixture_plant_rsq();
// The text of its item file.
extern const char kFixturePlantItems[];

// Writes shared/ct/kpl.ct and shared/ct/rsq.ct below `app` (made when
// missing) and the item file `app`/items.txt; false when a file could not be
// written.
[[nodiscard]] bool write_fixture_plant(const std::filesystem::path &app, const std::string &item_file);

}  // namespace testing_util
