// Item analysis: turning a group into its items.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "ct/ct.h"
#include "model/model.h"
#include "model/records.h"

// Builds the items of TYP-A group g from its definition and the table header
// (the table is the current entry of `handle`).
void analyse_typa_group(CtHandle *handle, uint32_t g);
// Reads the `row_count` rows of the TYP-B table that is the current entry of
// `handle` as the items of group g and completes them.
void analyse_typb_group(CtHandle *handle, uint32_t g, uint32_t row_count);

// Pieces both analyses share.

// The longest item name a name field keeps (one byte stays for the zero).
constexpr std::size_t kMaxItemName = sizeof(ItemRecord::ReadName) - 1;

// `count` zero-filled items, counted against the run's item limit first.
ItemArray new_items(uint64_t count);
// Cuts a name longer than kMaxItemName to that length, reporting it and
// counting the error.
void limit_item_name(std::string *name);

// A name put together from pieces in place, without the heap: room for the
// longest that item analysis forms (two name fields and a number).
struct NameBuffer {
  char text[2 * 128 + 16];
  std::size_t length = 0;
};
void name_append(NameBuffer *name, std::string_view piece);
// limit_item_name for a NameBuffer; gives the name.
std::string_view limit_item_name(NameBuffer *name);
// Writes `text` into a name field followed by one zero byte when there is
// room for it; the bytes behind keep their values.
void put_name(char (&field)[128], std::string_view text);
