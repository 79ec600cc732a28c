/*
 * Performs the three item orderings pair by pair, to give the results that the tests compare with
 * the fast orderings. Each entry point hands its own step function to one shared exchange sort.
 * The two layouts then walk the sorted items once, carrying the name, start and size of the
 * current block from item to item. Everything happens in place on the caller's array.
 */
#include "requests/ordering_reference.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>

#include "model/text.h"
#include "requests/ordering.h"

namespace {

// The shared length is compared first; on a tie the shorter name comes first, so "A" sorts before
// "AB".
int compare_names(const char (&a)[128], const char (&b)[128]) {
  const std::string_view x = field_text(a);
  const std::string_view y = field_text(b);
  const std::size_t common = std::min(x.size(), y.size());
  const int order = common == 0 ? 0 : std::memcmp(x.data(), y.data(), common);
  if (order != 0) return order;
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
}

uint16_t low16(uint32_t value) { return static_cast<uint16_t>(value); }

// Position i is fixed, not the record: after an exchange the later j meet the record just swapped
// in. Wadr 5, 5, 3 therefore ends as third, second, first. Writing i + 1 < count keeps a count of
// 0 from wrapping.
template <class Step>
void exchange_sort(ItemRecord *items, std::size_t count, Step step) {
  for (std::size_t i = 0; i + 1 < count; ++i) {
    for (std::size_t j = i + 1; j < count; ++j) step(items[i], items[j]);
  }
}

void read_order_step(ItemRecord &at_i, ItemRecord &at_j) {
  const int order = compare_names(at_j.ReadName, at_i.ReadName);
  if (order < 0) {
    swap_items(at_i, at_j);
    return;
  }
  if (order > 0) return;
  // Both rules may fire on one pair: under one Rcod, code 0x100 with Array 10 against 0x200 with
  // Array 2 is exchanged here and exchanged back below.
  if (at_j.ReadCode > at_i.ReadCode) swap_items(at_i, at_j);
  // Looks at the records as they stand now, after a possible exchange above.
  if (at_i.Rcod == at_j.Rcod && at_j.Array > at_i.Array) swap_items(at_i, at_j);
}

void write_order_step(ItemRecord &at_i, ItemRecord &at_j) {
  const int order = compare_names(at_j.WriteName, at_i.WriteName);
  if (order < 0 || (order == 0 && at_j.Array > at_i.Array)) swap_items(at_i, at_j);
}

void write_address_step(ItemRecord &at_i, ItemRecord &at_j) {
  if (at_j.Wadr < at_i.Wadr) swap_items(at_i, at_j);
}

void set_read_address(ItemRecord &item, int cls, uint32_t offset) {
  switch (cls) {
    case 0:
      item.ReadAddr = low16(static_cast<uint32_t>(int32_t{item.Rofs}) + offset + 4u);
      break;
    case 1:
    case 3:
    case 5:
      item.ReadAddr = low16(offset);
      break;
    case 2:
      item.ReadAddr = low16(offset + 2u);
      break;
    case 4:
      item.ReadAddr = low16(offset);
      if (item.ReadCode == 0x4B10) {
        item.ReadCode = 0x4B00;
        item.ReadAddr = low16(offset + 2u);
      }
      break;
    case 6:
      item.ReadAddr = low16(offset + 1u);
      break;
    default:
      break;
  }
}

}  // namespace

void literal_layout_read_blocks(ItemRecord *items, std::size_t count) {
  exchange_sort(items, count, read_order_step);
  std::string_view block_name;
  int8_t block_rcod = 0;
  uint32_t offset = 0;
  int32_t size = 0;
  for (std::size_t k = 0; k < count; ++k) {
    ItemRecord &item = items[k];
    const std::string_view name = field_text(item.ReadName);
    if (name != block_name) {
      block_name = name;
      block_rcod = item.Rcod;
      offset += static_cast<uint32_t>(size);
      size = 0;
    }
    // Compares with the saved value, because the preceding item's own Rcod may already have been
    // set to -1.
    if (item.Rcod != block_rcod) {
      block_name = name;
      block_rcod = item.Rcod;
      offset += static_cast<uint32_t>(size);
      size = 0;
    }
    if (name.empty()) continue;
    const int cls = item.ReadCode / 4096;
    // Class 4 sets the size instead of raising it, so a block grown to 14 words drops to 4.
    if (cls == 4) {
      item.Radr = low16(offset);
      size = 4;
    } else if (cls >= 0 && cls <= 6) {
      item.Radr = low16(offset);
      // Rlen 4 and Array 10 give 39 / 4 + 5 = 14 words. A product of 0 gives 5, since -1 / 4 is 0.
      const int32_t need = (int32_t{item.Rlen} * int32_t{item.Array} - 1) / 4 + 5;
      if (size < need) {
        size = need;
      } else {
        item.Rcod = -1;
      }
    }
    set_read_address(item, cls, offset);
    // Must follow set_read_address, so that code 0x4B10 is copied as 0x4B00.
    if (item.WriteCode == 0) item.WriteCode = item.ReadCode;
  }
}

void literal_layout_write_blocks(ItemRecord *items, std::size_t count) {
  exchange_sort(items, count, write_order_step);
  std::string_view block_name;
  uint32_t offset = 0;
  int32_t size = 0;
  for (std::size_t k = 0; k < count; ++k) {
    ItemRecord &item = items[k];
    const std::string_view name = field_text(item.WriteName);
    if (name.empty()) {
      item.WriteAddr = kNone16;
      item.Wadr = kNone16;
      item.Wcod = -1;
      continue;
    }
    if (name != block_name) {
      block_name = name;
      offset += static_cast<uint32_t>(size);
      size = 0;
    }
    item.Wadr = low16(offset);
    const int32_t need = int32_t{item.Wlen} * int32_t{item.Array} / 4;
    // Only a strictly larger need keeps Wcod; a need of 0 gets -1 even when it opens the block.
    if (size < need) {
      size = need;
    } else {
      item.Wcod = -1;
    }
    item.WriteAddr = low16(static_cast<uint32_t>(int32_t{item.Wofs}) + offset);
  }
}

void literal_sort_by_write_address(ItemRecord *items, std::size_t count) {
  exchange_sort(items, count, write_address_step);
}
