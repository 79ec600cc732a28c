// TYP-A groups: the items are generated from the group definition alone,
// either one item named by the Item text or a numbered series from a name
// pattern "prefix{start[:step]}suffix".
#include <charconv>
#include <cstdio>
#include <string>
#include <string_view>
#include <utility>

#include "items/items.h"
#include "model/diagnostics.h"
#include "model/vocabulary.h"
#include "model/text.h"
#include "support/numbers.h"

namespace {

constexpr int16_t kStatisticLength = 108;

// Address start and step from the FirstElem text; both keep `start` and
// `step` when the text is empty or begins with "=".
void first_element(std::string_view first_elem, int32_t *start, int32_t *step) {
  if (first_elem.empty() || first_elem[0] == '=') return;
  *start = parse_int32(first_elem);
  const std::size_t colon = first_elem.find(':', 1);
  if (colon != std::string_view::npos) *step = parse_int32(first_elem.substr(colon + 1));
}

// The addresses the 16-bit address fields can hold: 0 to 65535, and -1,
// which stands for 0xFFFF as it always did.
constexpr int64_t kLowestAddress = -1;
constexpr int64_t kHighestAddress = 65535;

// Reports an address the item fields cannot hold and counts it; false then.
// Without this check the fields would keep the low 16 bits, and an item
// would poll or write an address nobody named.
bool address_fits(std::string_view table, int64_t address, const Reporter &report) {
  if (address >= kLowestAddress && address <= kHighestAddress) return true;
  const std::string text = std::to_string(address);
  report.error(Diag::address_range, "ERROR %.*s ->Address %s out of range 0..65535\n", static_cast<int>(table.size()), table.data(),
                text.c_str());
  return false;
}

// For the diagnostics: a FirstElem that is not a number, or has text behind
// its number or its step ("abc" and "0x10" both give address 0), and what
// it is taken as.
void note_first_elem(std::string_view first_elem, const Reporter &report) {
  if (first_elem.empty() || first_elem[0] == '=') return;
  const std::size_t length = int32_text_length(first_elem);
  bool clean = length > 0;
  const std::size_t colon = first_elem.find(':', 1);
  if (clean && length < first_elem.size()) {
    const std::string_view step = first_elem.substr(length + 1);
    clean = first_elem[length] == ':' && int32_text_length(step) == step.size() && !step.empty();
  }
  if (clean) return;
  std::string taken = "address " + std::to_string(parse_int32(first_elem));
  if (colon != std::string_view::npos) taken += ", step " + std::to_string(parse_int32(first_elem.substr(colon + 1)));
  report.warn(Diag::number_text, std::string(first_elem), taken);
}

// The lengths the length fields hold.
constexpr int64_t kShortestLength = -32768;
constexpr int64_t kLongestLength = 32767;

// For the diagnostics: an item length, `unit` bytes times `step` (a
// pattern's address step, a single item's multiplier), that the signed
// 16-bit length fields cannot hold, so that they keep other bits; or that is
// negative where it is used: a single item's lengths, and the write length
// of a pattern with a write side (its read length becomes one word).
void note_length(std::string_view text, uint32_t unit, int32_t step, const ItemRecord &item, bool pattern,
                 const Reporter &report) {
  const int64_t length = int64_t{unit} * int64_t{step};
  const bool held = length >= kShortestLength && length <= kLongestLength;
  const bool used_negative = length < 0 && (!pattern || item.WriteName[0] != '\0');
  if (held && !used_negative) return;
  std::string taken = "Rlen " + std::to_string(item.Rlen) + ", Wlen " + std::to_string(item.Wlen) + " (" +
                      std::to_string(unit) + "-byte units x " + (pattern ? "step " : "multiplier ") +
                      std::to_string(step) + " = " + std::to_string(length) + " bytes";
  taken += held ? ")" : ", which the 16-bit length fields cannot hold)";
  report.warn(Diag::length_range, std::string(text), std::move(taken));
}

// Takes away the write side of an item that has no write name.
void clear_write_side(ItemRecord *item) {
  if (item->WriteName[0] != '\0') return;
  item->Wadr = kNone16;
  item->Wcod = -1;
  item->WriteAddr = kNone16;
}

bool analyse_single_item(GroupDefinition *def, const GroupHeader &header, GroupState *state, std::string name,
                         ItemBudget &budget, const Reporter &report) {
  int32_t start = 0;
  int32_t multiplier = 1;
  first_element(field_text(def->FirstElem), &start, &multiplier);
  // A group whose address does not fit gets no item and keeps its Access.
  if (!address_fits(field_text(def->Header), start, report.at_field("FirstElem"))) return true;

  ItemArray items(state->Items.get_allocator());
  if (!new_items(budget, 1, &items)) return false;
  ItemRecord &item = items[0];
  limit_item_name(&name, report.at_field("Item"));

  if ((def->Access & kReadAccess) != 0) put_name(item.ReadName, name);
  if ((def->Access & kWriteAccess) != 0) put_name(item.WriteName, name);
  item.REcod = static_cast<int8_t>(def->Access >> 8);
  const uint16_t address = static_cast<uint16_t>(start);
  item.Radr = item.Wadr = item.ReadAddr = item.WriteAddr = address;
  // The unit size by the low two bits of DataType: 0 stands for 4 bytes,
  // 1 (bits) gives no length.
  const int32_t unit = (header.DataType & 3) == 0 ? 4 : (header.DataType & 3) - 1;
  item.Rlen = item.Wlen = low16(static_cast<uint32_t>(unit) * static_cast<uint32_t>(multiplier));
  item.Array = def->Nr;
  clear_write_side(&item);

  def->Access &= 0x00FF;
  if (def->Access >= kStatisticModes) {
    put_name(item.ReadName, "STATISTIC");
    item.Rlen = kStatisticLength;
  } else if (report.diagnostics != nullptr) {
    note_length(field_text(def->FirstElem), static_cast<uint32_t>(unit), multiplier, item, false,
                report.at_field("FirstElem"));
  }
  state->Items = std::move(items);
  return true;
}

bool analyse_name_pattern(const GroupDefinition &def, const GroupHeader &header, GroupState *state,
                          const std::string &name, std::size_t open, ItemBudget &budget,
                          const Reporter &report) {
  const std::string_view table = field_text(def.Header);
  const int table_length = static_cast<int>(table.size());

  const std::string prefix = name.substr(0, open);
  const int32_t start = parse_int32(std::string_view(name).substr(open + 1));
  const std::size_t close = name.find('}', open + 1);
  if (close == std::string::npos) {
    report.at_field("Item").error(Diag::item_name_pattern, "ERROR %.*s ->inconsistent itemname: %s\n", table_length, table.data(), name.c_str());
    return true;
  }
  const std::string suffix = name.substr(close + 1);

  // The step follows a ":" right behind the braces, or else the last ":"
  // inside them, but only when something follows the braces.
  int32_t step = 1;
  if (!suffix.empty()) {
    std::size_t colon = std::string::npos;
    if (suffix[0] == ':') {
      colon = close + 1;
    } else {
      const std::size_t inside = name.rfind(':', close);
      if (inside != std::string::npos && inside > open) colon = inside;
    }
    if (colon != std::string::npos) step = parse_int32(std::string_view(name).substr(colon + 1));
  }

  int32_t address_start = start;
  int32_t address_step = step;
  first_element(field_text(def.FirstElem), &address_start, &address_step);

  if (def.Nr <= 0) {
    report.at_field("Nr").error(Diag::elements, "ERROR %.*s ->Elements <= 0\n", table_length, table.data());
    return true;
  }
  if ((header.DataType & 3) == 1) {
    report.error(Diag::bit_boundary, "ERROR %.*s ->Bit Boundary not allowed\n", table_length, table.data());
    return true;
  }
  // The first and the last address, in full precision: the ones between lie
  // between them.
  const int64_t last_address = int64_t{address_start} + int64_t{def.Nr - 1} * int64_t{address_step};
  if (!address_fits(table, address_start, report.at_field("FirstElem")) ||
      !address_fits(table, last_address, report.at_field("FirstElem"))) {
    return true;
  }

  const uint16_t count = static_cast<uint16_t>(def.Nr);
  ItemArray items(state->Items.get_allocator());
  if (!new_items(budget, count, &items)) return false;
  state->Boundary = boundary_of(header.DataType);
  const int16_t length = low16(uint32_t{state->Boundary} * static_cast<uint32_t>(address_step));
  // Element numbers are signed 32-bit values that wrap as two's complement.
  uint32_t element = static_cast<uint32_t>(start);
  const Reporter name_report = report.at_field("Item");
  for (uint16_t i = 0; i < count; ++i, element += static_cast<uint32_t>(step)) {
    ItemRecord &item = items[i];
    // Formed anew for each side, so an over-long name is reported per side.
    char number[16];
    const auto digits = std::to_chars(number, number + sizeof number, static_cast<int32_t>(element));
    const std::string_view number_text(number, static_cast<std::size_t>(digits.ptr - number));
    auto put_element_name = [&](char (&field)[128]) {
      NameBuffer text;
      name_append(&text, prefix);
      name_append(&text, number_text);
      name_append(&text, suffix);
      put_name(field, limit_item_name(&text, name_report));
    };
    if ((def.Access & kReadAccess) != 0) put_element_name(item.ReadName);
    if ((def.Access & kWriteAccess) != 0) put_element_name(item.WriteName);
    item.Item = static_cast<int16_t>(i);
    item.REcod = static_cast<int8_t>(def.Access >> 8);
    item.Array = 1;
    const uint16_t address =
        static_cast<uint16_t>(static_cast<uint32_t>(address_start) + uint32_t{i} * static_cast<uint32_t>(address_step));
    item.Radr = item.Wadr = item.ReadAddr = item.WriteAddr = address;
    item.Wlen = length;
    // A negative read length (a step that counts down) reads one word.
    item.Rlen = length < 0 ? int16_t{4} : length;
    clear_write_side(&item);
  }
  if (report.diagnostics != nullptr && count > 0) {
    // The step comes from FirstElem when it gives one, else from the name.
    const std::string_view first_elem = field_text(def.FirstElem);
    const bool step_in_first_elem =
        !first_elem.empty() && first_elem[0] != '=' && first_elem.find(':', 1) != std::string_view::npos;
    note_length(step_in_first_elem ? first_elem : std::string_view(name), state->Boundary, address_step, items[0],
                true, report.at_field(step_in_first_elem ? "FirstElem" : "Item"));
  }
  state->Items = std::move(items);
  return true;
}

}  // namespace

bool analyse_typa_group(ConfigModel &model, uint32_t g, ItemBudget &budget, Listing &listing,
                        Diagnostics *diagnostics) {
  GroupDefinition &def = model.definitions[g];
  GroupState &state = model.states[g];
  state.ReadItems = 0;
  state.WriteItems = 0;

  // What the group's items report belongs to the group's definition.
  const Reporter report{listing, diagnostics, place_of(state.origin)};
  if (diagnostics != nullptr) note_first_elem(field_text(def.FirstElem), report.at_field("FirstElem"));
  std::string name(field_text(def.Item));
  const std::size_t open = name.find('{');
  if (open == std::string::npos) {
    return analyse_single_item(&def, model.headers[g], &state, std::move(name), budget, report);
  }
  return analyse_name_pattern(def, model.headers[g], &state, name, open, budget, report);
}
