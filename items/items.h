// Item analysis: turning a group into its items.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/diagnostics.h"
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
[[nodiscard]] bool analyse_typa_group(ConfigModel &model, uint32_t g, ItemBudget &budget, Listing &listing,
                                      Diagnostics *diagnostics = nullptr);
// What the analysis of a TYP-B group came to.
enum class TypbAnalysis {
  done,
  // The items would pass the run's item limit: the group keeps what it had
  // and the run ends.
  item_limit,
  // The table's rows could not be read: the group has no items.
  rows_unreadable,
  // A row's options give a length the length fields cannot hold (reported
  // and counted): the group keeps the items it had before this table.
  length_out_of_range,
};
// The rows of a TYP-B table as the reader got them. The reader checks with
// items_fit that the rows fit the run's item limit before it reads them.
struct TypbRows {
  uint32_t count = 0;                   // the rows the table holds
  std::span<const ItemRecord> records;  // the rows read: `count` of them, or none
                                        // when the rows do not fit the item records
                                        // (their items stay zero)
  bool unreadable = false;              // reading the rows failed
  uint32_t entry = 0;                   // the table's index entry in kpl.ct, for the places of findings
};
// The place of row `row` of the table the rows come from.
inline SourcePlace typb_row_place(const TypbRows &rows, uint32_t row) {
  return SourcePlace{SourcePlace::Kind::table_row, rows.entry, row, 0, "Options"};
}
// Makes the rows of a TYP-B table the items of group g and completes them.
[[nodiscard]] TypbAnalysis analyse_typb_group(ConfigModel &model, uint32_t g, const TypbRows &rows,
                                              ItemBudget &budget, Listing &listing,
                                              Diagnostics *diagnostics = nullptr);

// Pieces both analyses share.

// The longest item name a name field keeps (one byte stays for the zero).
constexpr std::size_t kMaxItemName = sizeof(ItemRecord::ReadName) - 1;

// Whether `count` more items stay within the run's item limit.
bool items_fit(const ItemBudget &budget, uint64_t count);
// `count` zero-filled items into `items`, in the memory `items` was made
// with, counted against the run's item limit first; false when they would
// pass it.
[[nodiscard]] bool new_items(ItemBudget &budget, uint64_t count, ItemArray *items);
// Cuts a name longer than kMaxItemName to that length, reporting it and
// counting the error.
void limit_item_name(std::string *name, const Reporter &report);

// A name put together from pieces in place, without the heap: room for the
// longest that item analysis forms (two name fields and a number).
struct NameBuffer {
  char text[2 * 128 + 16];
  std::size_t length = 0;
};
void name_append(NameBuffer *name, std::string_view piece);
// limit_item_name for a NameBuffer; gives the name.
std::string_view limit_item_name(NameBuffer *name, const Reporter &report);
// Writes `text` into a name field followed by one zero byte when there is
// room for it; the bytes behind keep their values.
void put_name(char (&field)[128], std::string_view text);
