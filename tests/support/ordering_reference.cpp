/*
 * Sorts item records by plain pairwise exchange, with one step function for each ordering. The two
 * layout functions sort first and then assign blocks over the sorted records, using the assignment
 * functions from outside.
 */
#include "tests/support/ordering_reference.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <utility>

#include "model/text.h"
#include "requests/ordering.h"

namespace {

// Compares the common length bytewise, then puts the shorter name first: "AB" comes before "ABC",
// and an empty name before both.
int compare_names(const char (&a)[128], const char (&b)[128]) {
  const std::string_view x = field_text(a);
  const std::string_view y = field_text(b);
  const std::size_t common = std::min(x.size(), y.size());
  const int order = common == 0 ? 0 : std::memcmp(x.data(), y.data(), common);
  if (order != 0) return order;
  if (x.size() == y.size()) return 0;
  return x.size() < y.size() ? -1 : 1;
}

template <class Step>
void exchange_sort(ItemRecord *items, std::size_t count, Step step) {
  // Written as i + 1 < count because count - 1 would wrap round for an empty array.
  for (std::size_t i = 0; i + 1 < count; ++i) {
    for (std::size_t j = i + 1; j < count; ++j) step(items[i], items[j]);
  }
}

void read_order_step(ItemRecord &at_i, ItemRecord &at_j) {
  const int order = compare_names(at_j.ReadName, at_i.ReadName);
  if (order < 0) {
    std::swap(at_i, at_j);
    return;
  }
  if (order > 0) return;
  // Both tests may fire. With equal names and Rcod, ReadCode 1 and Array 9 at i against 5 and 2 at
  // j are exchanged here, then exchanged back below because 9 > 2.
  if (at_j.ReadCode > at_i.ReadCode) std::swap(at_i, at_j);
  // Looks at the records as they stand now, after a possible exchange above.
  if (at_i.Rcod == at_j.Rcod && at_j.Array > at_i.Array) std::swap(at_i, at_j);
}

void write_order_step(ItemRecord &at_i, ItemRecord &at_j) {
  const int order = compare_names(at_j.WriteName, at_i.WriteName);
  if (order < 0 || (order == 0 && at_j.Array > at_i.Array)) std::swap(at_i, at_j);
}

void write_address_step(ItemRecord &at_i, ItemRecord &at_j) {
  if (at_j.Wadr < at_i.Wadr) std::swap(at_i, at_j);
}

}  // namespace

void literal_layout_read_blocks(ItemRecord *items, std::size_t count) {
  exchange_sort(items, count, read_order_step);
  assign_read_blocks(items, count);
}

void literal_layout_write_blocks(ItemRecord *items, std::size_t count) {
  exchange_sort(items, count, write_order_step);
  assign_write_blocks(items, count);
}

void literal_sort_by_write_address(ItemRecord *items, std::size_t count) {
  exchange_sort(items, count, write_address_step);
}
