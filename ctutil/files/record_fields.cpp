/*
 * Finds the record layouts of a CT table and moves single field values in and out of raw record
 * bytes. A caller first gets a table's layout from its type, name and lengths, then hands that
 * layout's field definitions, together with a record, to the get and put functions. Numbers of
 * every kind travel as int64_t, which holds the full range of each signed and unsigned field. The
 * layouts are constants and the functions keep no state, so calls need no set order.
 */
#include "ctutil/files/record_fields.h"

#include <cstring>

#include "model/vocabulary.h"
#include "support/bytes.h"

namespace {

constexpr RecordLayout kServerRecordLayout{"ServerRecord", kServerRecordFields, sizeof(ServerRecord)};
constexpr RecordLayout kGroupDefinitionLayout{"GroupDefinition", kGroupDefinitionFields, sizeof(GroupDefinition)};
constexpr RecordLayout kGroupHeaderLayout{"GroupHeader", kGroupHeaderFields, sizeof(GroupHeader)};
constexpr RecordLayout kItemRecordLayout{"ItemRecord", kItemRecordFields, sizeof(ItemRecord)};
constexpr RecordLayout kServerTabHeaderLayout{"ServerTabHeader", kServerTabHeaderFields, sizeof(ServerTabHeader)};
constexpr RecordLayout kServerTabRowLayout{"ServerTabRow", kServerTabRowFields, sizeof(ServerTabRow)};
constexpr RecordLayout kReadTabHeaderLayout{"ReadTabHeader", kReadTabHeaderFields, sizeof(ReadTabHeader)};
constexpr RecordLayout kReadTabRowLayout{"ReadTabRow", kReadTabRowFields, sizeof(ReadTabRow)};
constexpr RecordLayout kWriteTabHeaderLayout{"WriteTabHeader", kWriteTabHeaderFields, sizeof(WriteTabHeader)};
constexpr RecordLayout kWriteTabRowLayout{"WriteTabRow", kWriteTabRowFields, sizeof(WriteTabRow)};
constexpr RecordLayout kKplHdrRowLayout{"KplHdrRow", kKplHdrRowFields, sizeof(KplHdrRow)};

// Positions in kLayouts, so both lists must keep the same order: kReadTabLayout is 4 and picks the
// fifth entry, READ_TAB.
enum LayoutIndex {
  kServerTableLayout,
  kTypALayout,
  kTypBLayout,
  kServerTabLayout,
  kReadTabLayout,
  kWriteTabLayout,
  kKplHdrLayout,
};

constexpr TableLayout kLayouts[] = {
    {"server table", &kServerRecordLayout, &kGroupDefinitionLayout},
    {"TYP-A", &kGroupHeaderLayout, &kItemRecordLayout},
    {"TYP-B", &kGroupHeaderLayout, &kItemRecordLayout},
    {"SERVER_TAB", &kServerTabHeaderLayout, &kServerTabRowLayout},
    {"READ_TAB", &kReadTabHeaderLayout, &kReadTabRowLayout},
    {"WRITE_TAB", &kWriteTabHeaderLayout, &kWriteTabRowLayout},
    {"KPL_HDR", &kGroupHeaderLayout, &kKplHdrRowLayout},
};

// Both lengths have to match; one alone does not identify a layout.
bool has_lengths(const TableLayout &layout, uint32_t header_length, uint32_t row_length) {
  return header_length == layout.header->size && row_length == layout.row->size;
}

}  // namespace

// The lengths only help to choose between the two tables that share a type. For the other types a
// layout is returned even when the lengths differ from it, so the caller must compare them before
// decoding. The pointer refers to a constant and stays valid.
const TableLayout *table_layout(uint16_t type, std::string_view name, uint32_t header_length, uint32_t row_length) {
  switch (type) {
    case kServerTable:
      return &kLayouts[kServerTableLayout];
    case kTypaTable:
      return &kLayouts[kTypALayout];
    case kTypbTable:
      return &kLayouts[kTypBLayout];
    case kReadTabType:
      return &kLayouts[kReadTabLayout];
    case kWriteTabType:
      return &kLayouts[kWriteTabLayout];
    default:
      break;
  }
  // The test below stands for both tables; with two different types, KPL_HDR tables would get
  // nullptr.
  static_assert(kServerTabType == kKplHdrType, "the two tables share one type");
  if (type != kServerTabType) return nullptr;
  if (name == kServerTabName) return &kLayouts[kServerTabLayout];
  if (name == kKplHdrName) return &kLayouts[kKplHdrLayout];
  if (has_lengths(kLayouts[kServerTabLayout], header_length, row_length)) return &kLayouts[kServerTabLayout];
  if (has_lengths(kLayouts[kKplHdrLayout], header_length, row_length)) return &kLayouts[kKplHdrLayout];
  return nullptr;
}

std::span<const TableLayout> all_table_layouts() { return kLayouts; }

// none16 counts as a number.
bool is_number_kind(FieldKind kind) { return kind != FieldKind::text && kind != FieldKind::bytes; }

// 0 is the minimum of the unsigned kinds and also the answer for text and bytes, which have no
// range.
int64_t field_min(FieldKind kind) {
  switch (kind) {
    case FieldKind::i8:
      return INT8_MIN;
    case FieldKind::i16:
      return INT16_MIN;
    case FieldKind::i32:
      return INT32_MIN;
    default:
      return 0;
  }
}

// For none16 the maximum, 65535, is the value that means "none".
int64_t field_max(FieldKind kind) {
  switch (kind) {
    case FieldKind::u8:
      return UINT8_MAX;
    case FieldKind::i8:
      return INT8_MAX;
    case FieldKind::u16:
    case FieldKind::none16:
      return UINT16_MAX;
    case FieldKind::i16:
      return INT16_MAX;
    case FieldKind::u32:
      return UINT32_MAX;
    case FieldKind::i32:
      return INT32_MAX;
    default:
      return 0;
  }
}

// The signed casts restore the sign: bytes FF FF give -1 as i16 but 65535 as u16 or none16. Text
// and bytes give 0.
int64_t get_field_number(const FieldDef &field, const uint8_t *record) {
  const uint8_t *p = record + field.offset;
  switch (field.kind) {
    case FieldKind::u8:
      return p[0];
    case FieldKind::i8:
      return static_cast<int8_t>(p[0]);
    case FieldKind::u16:
    case FieldKind::none16:
      return le_get_u16(p);
    case FieldKind::i16:
      return static_cast<int16_t>(le_get_u16(p));
    case FieldKind::u32:
      return le_get_u32(p);
    case FieldKind::i32:
      return static_cast<int32_t>(le_get_u32(p));
    default:
      return 0;
  }
}

// Nothing is range-checked here: 300 put into a one-byte field stores 44. Check against field_min
// and field_max first.
void put_field_number(const FieldDef &field, uint8_t *record, int64_t value) {
  // The value's low bits, in the field's width.
  const uint64_t bits = static_cast<uint64_t>(value);
  uint8_t *p = record + field.offset;
  // Width alone decides, since signed and unsigned values of one width have the same low bits. The
  // kind is not looked at, so the field must be numeric.
  switch (field.width) {
    case 1:
      p[0] = static_cast<uint8_t>(bits);
      break;
    case 2:
      le_put_u16(p, static_cast<uint16_t>(bits));
      break;
    case 4:
      le_put_u32(p, static_cast<uint32_t>(bits));
      break;
    default:
      break;
  }
}

// The view points into the record, so it lives only as long as those bytes, and a text that fills
// its field has no zero behind it.
std::string_view get_field_text(const FieldDef &field, const uint8_t *record) {
  const char *p = reinterpret_cast<const char *>(record + field.offset);
  const void *end = std::memchr(p, 0, field.width);
  return {p, end != nullptr ? static_cast<std::size_t>(static_cast<const char *>(end) - p) : field.width};
}

// True for a count of 0.
bool all_zero(const uint8_t *bytes, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) {
    if (bytes[i] != 0) return false;
  }
  return true;
}
