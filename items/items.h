// Item analysis: turning a group into its items.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ct/ct.h"
#include "model/listing.h"
#include "model/model.h"
#include "model/records.h"

// The most items one run may create, all groups together.
constexpr uint64_t kRunItemLimit = 8388608;

// The items item analysis has created in a run so far, replaced ones
// included.
struct ItemBudget {
  uint64_t created = 0;
};

// Builds the items of TYP-A group g from its definition and header. False
// when they would pass the run's item limit: the group keeps what it had and
// the run ends.
[[nodiscard]] bool analyse_typa_group(ConfigModel &model, uint32_t g, ItemBudget &budget, Listing &listing);
// What the analysis of a TYP-B group came to.
enum class TypbAnalysis {
  done,
  // The items would pass the run's item limit: the group keeps what it had
  // and the run ends.
  item_limit,
  // The table's rows could not be read: the group has no items.
  rows_unreadable,
};
// Reads the `row_count` rows of the TYP-B table that is the current entry of
// `handle` as the items of group g and completes them.
[[nodiscard]] TypbAnalysis analyse_typb_group(CtHandle *handle, ConfigModel &model, uint32_t g, uint32_t row_count,
                                              ItemBudget &budget, Listing &listing);

// Pieces both analyses share.

// The longest item name a name field keeps (one byte stays for the zero).
constexpr std::size_t kMaxItemName = sizeof(ItemRecord::ReadName) - 1;

// `count` zero-filled items into `items`, counted against the run's item
// limit first; false when they would pass it.
[[nodiscard]] bool new_items(ItemBudget &budget, uint64_t count, ItemArray *items);
// Cuts a name longer than kMaxItemName to that length, reporting it and
// counting the error.
void limit_item_name(std::string *name, Listing &listing);

// A name put together from pieces in place, without the heap: room for the
// longest that item analysis forms (two name fields and a number).
struct NameBuffer {
  char text[2 * 128 + 16];
  std::size_t length = 0;
};
void name_append(NameBuffer *name, std::string_view piece);
// limit_item_name for a NameBuffer; gives the name.
std::string_view limit_item_name(NameBuffer *name, Listing &listing);
// Writes `text` into a name field followed by one zero byte when there is
// room for it; the bytes behind keep their values.
void put_name(char (&field)[128], std::string_view text);
