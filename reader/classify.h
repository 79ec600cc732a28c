// Connecting the TYP-A and TYP-B tables of kpl.ct with the groups that name
// them, star headers and chains; the listing of every group's table.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "ct/ct.h"
#include "items/items.h"
#include "model/diagnostics.h"
#include "model/listing.h"
#include "model/model.h"

// The loaded groups by the text of their Header, kept by classification
// from one table to the next during the load pass.
struct HeaderIndex {
  // Groups 0 .. entered - 1 are in the index.
  uint32_t entered = 0;
  // Group numbers by Header text. A group whose Header lost a "*" is listed
  // again under its new text; its entry under the old text is stale.
  std::unordered_map<std::string, std::vector<uint32_t>> groups;
  // Groups whose Header still begins with "*".
  std::vector<uint32_t> starred;
  // Kept only when diagnostics are attached: each TYP-A and TYP-B table met,
  // by its name upper-cased, with its name as written and the number of
  // groups loaded when it was met (only those can take it); one entry per
  // spelling, with the most groups any table of that spelling saw.
  struct MetTable {
    std::string name;
    uint32_t loaded = 0;
  };
  std::unordered_map<std::string, std::vector<MetTable>> tables_met;
};

// What the classification of one table came to.
enum class Classified {
  done,
  // The run's item limit was passed: the run ends.
  item_limit,
  // The table's header, or its rows for some group, could not be read. A
  // header that cannot be read leaves the table unused; a group whose rows
  // cannot be read takes the table without items, and the others go on.
  unreadable,
};

// Classifies the TYP-A (type 2) or TYP-B (type 3) table that is the current
// entry of `handle` against the groups 0 .. `loaded` - 1: each loses a
// leading "*" of its Header, a star group takes the star values of its star
// header table, and every group that names the table takes it and gets its
// items.
[[nodiscard]] Classified classify_table(CtHandle *handle, uint16_t type, uint32_t loaded, HeaderIndex &index,
                                        ConfigModel &model, ItemBudget &items, Listing &listing,
                                        Diagnostics *diagnostics = nullptr, uint32_t entry = 0);

// For `diagnostics` (none: nothing is done): every group left without a
// table whose Header names a table met after it when case is ignored (names
// are compared exactly), with the table's name as the likely meaning.
void note_headers_in_other_case(const HeaderIndex &index, const ConfigModel &model, Diagnostics *diagnostics);

// Prints each group's classification (the TYP-A and TYP-B lines from verbose
// level 1); groups without a table are errors.
void list_group_headers(const ConfigModel &model, int32_t verbose_level, Listing &listing,
                        Diagnostics *diagnostics = nullptr);
