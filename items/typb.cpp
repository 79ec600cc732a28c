// TYP-B groups: every row of the table is one item in the layout of an
// ItemRecord. The rows are loaded as they are and completed here: code class,
// access, "=" write names, element offsets written as "{n" at the end of a
// name, lengths from the codes and from the option words "LN" and "ARY", and
// the group's Item text in front of both names. A row whose option words
// give a length the 16-bit length fields cannot hold is an error, and the
// group then takes no items from the table.
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "items/items.h"
#include "model/vocabulary.h"
#include "support/ascii.h"
#include "model/text.h"
#include "support/numbers.h"

namespace {

// Reads an element offset "{n" at the end of a name into `offset` (0 when
// the name has no "{") and ends the name at the brace. An offset needs
// offset + 1 elements; the comparison uses the offset as stored.
void take_element_offset(ItemRecord *item, char (&name)[128], int16_t *offset) {
  const std::string_view text = field_text(name);
  const std::size_t brace = text.find('{');
  if (brace == std::string_view::npos) {
    *offset = 0;
    return;
  }
  *offset = low16(static_cast<uint32_t>(parse_int32(text.substr(brace + 1))));
  name[brace] = '\0';
  if (item->Array <= *offset) item->Array = low16(static_cast<uint32_t>(*offset) + 1);
}

// The number after the ":" at or after `from` in `t`; false when there is
// no such ":" or nothing follows it. A value of 0 counts as 1.
bool next_array_field(std::string_view t, std::size_t *from, int32_t *value) {
  const std::size_t colon = t.find(':', *from);
  if (colon == std::string_view::npos || colon + 1 >= t.size()) return false;
  *from = colon + 1;
  *value = parse_int32(t.substr(*from));
  if (*value == 0) *value = 1;
  return true;
}

enum class Side { read, write };

// A length as the option words give it, before a 16-bit field keeps its low
// bits; none where the options give no length of their own.
using FullLength = std::optional<int64_t>;

// The array text "ARYN:R:D:W" of the options: Array = N / D and the length of
// one side 4 x R (read) or 4 x W (write). An incomplete text leaves one
// element of 4 bytes and gives no length of its own.
FullLength apply_array_text(ItemRecord *item, Side side) {
  int16_t &length = side == Side::read ? item->Rlen : item->Wlen;
  item->Array = 1;
  length = 4;
  const std::string_view options = field_text(item->Options);
  const std::string_view t = options.substr(options.find("ARY") + 3);
  const int32_t n = parse_int32(t);
  std::size_t from = 0;
  int32_t r = 0;
  int32_t d = 0;
  int32_t w = 0;
  if (!next_array_field(t, &from, &r) || !next_array_field(t, &from, &d) || !next_array_field(t, &from, &w)) {
    return std::nullopt;
  }
  // The division works on 16-bit values; a divisor that is 0 there counts as 1.
  uint16_t divisor = static_cast<uint16_t>(d);
  if (divisor == 0) divisor = 1;
  item->Array = low16(static_cast<uint16_t>(n) / divisor);
  const int32_t elements = side == Side::read ? r : w;
  length = low16(4u * static_cast<uint32_t>(elements));
  return 4 * int64_t{elements};
}

bool has_array_text(const ItemRecord &item) {
  return field_text(item.Options).find("ARY") != std::string_view::npos;
}

// Read side of code classes 0 and 5: element offset, long codes and array
// text; gives the length of the array text.
FullLength complete_element_read(ItemRecord *item) {
  item->Rlen = 4;
  take_element_offset(item, item->ReadName, &item->Rofs);
  if (is_long_code(item->ReadCode)) {
    if (item->Rofs > 0) {
      item->Array = low16(static_cast<uint32_t>(item->Array) + 1);
    } else {
      item->Rlen = 8;
    }
  }
  return has_array_text(*item) ? apply_array_text(item, Side::read) : std::nullopt;
}

// Puts the group's Item text in front of a non-empty name.
void prefix_name(char (&field)[128], std::string_view prefix, const Reporter &report) {
  const std::string_view text = field_text(field);
  if (text.empty()) return;
  NameBuffer name;
  name_append(&name, prefix);
  name_append(&name, text);
  put_name(field, limit_item_name(&name, report));
}

// The lengths a row's option words set, in full precision: the read length
// ("LN", else the array text of the read side) and the write length (the
// array text, which comes after "LN").
struct OptionLengths {
  FullLength read;
  FullLength write;
};

// Completes the codes, access, offsets and lengths of a row.
OptionLengths complete_lengths(ItemRecord *item, uint32_t row, uint16_t access) {
  OptionLengths lengths;
  item->Item = low16(row);
  item->Rcod = static_cast<int8_t>(code_class(item->ReadCode));

  if (item->WriteName[0] == '=') put_name(item->WriteName, field_text(item->ReadName));
  if ((access & kReadAccess) == 0) item->ReadName[0] = '\0';
  if ((access & kWriteAccess) == 0) item->WriteName[0] = '\0';

  item->Array = 1;
  // Letters a to z up to the end of the text become upper case; nothing
  // else in the field changes.
  ascii_upper_in_place(item->Options, sizeof item->Options);

  switch (item->Rcod) {
    case 0:
      item->Rcod = kHeaderedReadClass;
      lengths.read = complete_element_read(item);
      break;
    case 5:
      lengths.read = complete_element_read(item);
      break;
    case 1:
    case 2:
    case 3:
    case 6:
      item->Rcod = kHeaderedReadClass;
      item->Array = 0;
      item->Rlen = 0;
      item->WriteName[0] = '\0';
      break;
    case 4:
      item->Array = 2;
      item->Rlen = 8;
      item->WriteName[0] = '\0';
      break;
    default:
      break;
  }

  item->Wlen = 4;
  take_element_offset(item, item->WriteName, &item->Wofs);
  if (is_long_code(item->WriteCode)) {
    if (item->Wofs > 0) {
      item->Array = low16(static_cast<uint32_t>(item->Array) + 1);
    } else {
      item->Wlen = 8;
    }
  }

  const std::string_view options = field_text(item->Options);
  const std::size_t ln = options.find("LN");
  if (ln != std::string_view::npos) {
    // Rounded up to whole words.
    const int32_t n = parse_int32(options.substr(ln + 2));
    item->Rlen = item->Wlen = low16((static_cast<uint32_t>(n) + 3) & ~3u);
    lengths.read = (int64_t{n} + 3) & ~int64_t{3};
  }
  if (has_array_text(*item)) lengths.write = apply_array_text(item, Side::write);
  return lengths;
}

// Removes the names that tag references replace and puts the group's Item
// text in front of the others.
void complete_names(ItemRecord *item, std::string_view prefix, const Reporter &report) {
  if (item->ReadTagRef != kNone16) item->ReadName[0] = '\0';
  if (item->WriteTagRef != kNone16) item->WriteName[0] = '\0';
  if (item->ReadName[0] == '\0') item->ReadAddr = kNone16;
  if (item->WriteName[0] == '\0') item->WriteAddr = kNone16;

  prefix_name(item->ReadName, prefix, report);
  prefix_name(item->WriteName, prefix, report);
}

// The longest length the signed 16-bit length fields hold.
constexpr int64_t kLongestLength = 32767;

// Reports a length the length fields cannot hold and counts it; false then.
// Stored, it would keep its low 16 bits: a length of 70000 would read 4464
// bytes, one of 40000 a negative number of them.
bool length_fits(std::string_view table, const FullLength &length, const Reporter &report) {
  if (!length || (*length >= 0 && *length <= kLongestLength)) return true;
  const std::string text = std::to_string(*length);
  report.error(Diag::typb_length_range, "ERROR %.*s ->Length %s out of range 0..32767\n", static_cast<int>(table.size()), table.data(),
                text.c_str());
  return false;
}

}  // namespace

TypbAnalysis analyse_typb_group(ConfigModel &model, uint32_t g, const TypbRows &rows, ItemBudget &budget,
                                Listing &listing, Diagnostics *diagnostics) {
  const GroupDefinition &def = model.definitions[g];
  GroupState &state = model.states[g];
  const uint32_t row_count = rows.count;

  ItemArray items(state.Items.get_allocator());
  if (!new_items(budget, row_count, &items)) return TypbAnalysis::item_limit;
  if (rows.unreadable) {
    // Rows read in part are no items.
    state.ReadItems = 0;
    state.WriteItems = 0;
    state.Items = ItemArray(state.Items.get_allocator());
    return TypbAnalysis::rows_unreadable;
  }
  if (rows.records.size() == row_count && row_count > 0) {
    std::memcpy(items.data(), rows.records.data(), row_count * sizeof(ItemRecord));
  }

  const std::string_view table = field_text(def.Header);
  const std::string_view prefix = field_text(def.Item);
  // A name made too long by the group's Item text belongs to the definition,
  // a length to the row of the table.
  const Reporter report{listing, diagnostics, place_of(state.origin, "Item")};
  for (uint32_t i = 0; i < row_count; ++i) {
    ItemRecord *item = &items[i];
    const OptionLengths lengths = complete_lengths(item, i, def.Access);
    // The first length that does not fit ends the table: the group keeps
    // the items it had, and later rows are not looked at.
    const Reporter row_report{listing, diagnostics, typb_row_place(rows, i)};
    if (!length_fits(table, lengths.read, row_report) || !length_fits(table, lengths.write, row_report)) {
      return TypbAnalysis::length_out_of_range;
    }
    complete_names(item, prefix, report);
  }
  state.ReadItems = 0;
  state.WriteItems = 0;
  state.Items = std::move(items);
  return TypbAnalysis::done;
}
