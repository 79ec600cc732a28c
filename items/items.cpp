#include "items/items.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "model/run.h"

ItemArray new_items(uint64_t count) {
  count_run_items(count);
  return ItemArray(static_cast<std::size_t>(count));
}

void limit_item_name(std::string *name) {
  if (name->size() <= kMaxItemName) return;
  std::printf("ERROR->To long ItemName: %s\n", name->c_str());
  run_values().ErrorCount += 1;
  name->resize(kMaxItemName);
}

void name_append(NameBuffer *name, std::string_view piece) {
  const std::size_t n = std::min(piece.size(), sizeof name->text - 1 - name->length);
  std::memcpy(name->text + name->length, piece.data(), n);
  name->length += n;
}

std::string_view limit_item_name(NameBuffer *name) {
  if (name->length > kMaxItemName) {
    name->text[name->length] = '\0';
    std::printf("ERROR->To long ItemName: %s\n", name->text);
    run_values().ErrorCount += 1;
    name->length = kMaxItemName;
  }
  return std::string_view(name->text, name->length);
}

void put_name(char (&field)[128], std::string_view text) {
  const std::size_t n = std::min(text.size(), sizeof field);
  std::memcpy(field, text.data(), n);
  if (n < sizeof field) field[n] = '\0';
}
