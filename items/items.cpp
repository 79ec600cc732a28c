/*
 * Counts created items against the run's limit and prepares item names for their fixed fields.
 * new_items charges the budget before it allocates. A name is gathered by name_append, cut and
 * reported by limit_item_name, then stored by put_name.
 */
#include "items/items.h"

#include <algorithm>
#include <cstdio>
#include <cstring>


// Subtracting keeps a huge count from overflowing a sum; created must not exceed the limit.
bool items_fit(const ItemBudget &budget, uint64_t count) { return count <= kRunItemLimit - budget.created; }

bool new_items(ItemBudget &budget, uint64_t count, ItemArray *items) {
  if (!items_fit(budget, count)) return false;
  budget.created += count;
  *items = ItemArray(static_cast<std::size_t>(count), items->get_allocator());
  return true;
}

void limit_item_name(std::string *name, const Reporter &report) {
  if (name->size() <= kMaxItemName) return;
  report.error(Diag::name_too_long, "ERROR->To long ItemName: %s\n", name->c_str());
  name->resize(kMaxItemName);
}

void name_append(NameBuffer *name, std::string_view piece) {
  // One byte stays free for the zero that limit_item_name writes.
  const std::size_t n = std::min(piece.size(), sizeof name->text - 1 - name->length);
  std::memcpy(name->text + name->length, piece.data(), n);
  name->length += n;
}

std::string_view limit_item_name(NameBuffer *name, const Reporter &report) {
  if (name->length > kMaxItemName) {
    name->text[name->length] = '\0';
    report.error(Diag::name_too_long, "ERROR->To long ItemName: %s\n", name->text);
    name->length = kMaxItemName;
  }
  return std::string_view(name->text, name->length);
}

void put_name(char (&field)[128], std::string_view text) {
  const std::size_t n = std::min(text.size(), sizeof field);
  std::memcpy(field, text.data(), n);
  if (n < sizeof field) field[n] = '\0';
}
