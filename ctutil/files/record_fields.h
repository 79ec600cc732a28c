// Field tables of the records stored in CT files, for decoding and encoding
// them by field name.
//
// Each table is built from the record's own struct (model/records.h,
// model/output_records.h) with offsetof and sizeof, and each field's kind
// follows from the member's declared type, so the tables cannot drift from
// the structs. The static_asserts below check that every table names every
// byte of its record exactly once, in order.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <type_traits>

#include "model/output_records.h"
#include "model/records.h"

enum class FieldKind : uint8_t {
  u8,
  i8,
  u16,
  i16,
  u32,
  i32,
  none16,  // u16 in which 0xFFFF means "none"
  text,    // 8-bit text ended by a zero byte inside the field (or filling it)
  bytes,   // bytes that no field of the format names
};

struct FieldDef {
  std::string_view name;
  uint32_t offset = 0;
  uint32_t width = 0;
  FieldKind kind = FieldKind::bytes;
};

namespace field_detail {

template <class>
inline constexpr bool kUnsupported = false;

template <class T>
constexpr FieldKind kind_of() {
  if constexpr (std::is_same_v<T, uint8_t>)
    return FieldKind::u8;
  else if constexpr (std::is_same_v<T, int8_t>)
    return FieldKind::i8;
  else if constexpr (std::is_same_v<T, uint16_t>)
    return FieldKind::u16;
  else if constexpr (std::is_same_v<T, int16_t>)
    return FieldKind::i16;
  else if constexpr (std::is_same_v<T, uint32_t>)
    return FieldKind::u32;
  else if constexpr (std::is_same_v<T, int32_t>)
    return FieldKind::i32;
  else if constexpr (std::is_array_v<T> && std::is_same_v<std::remove_extent_t<T>, char>)
    return FieldKind::text;
  else if constexpr (std::is_array_v<T> && std::is_same_v<std::remove_extent_t<T>, uint8_t>)
    return FieldKind::bytes;
  else
    static_assert(kUnsupported<T>, "no field kind for this member type");
}

template <class T>
constexpr FieldKind none_kind_of() {
  static_assert(std::is_same_v<T, uint16_t>, "only 16-bit unsigned fields can mean none");
  return FieldKind::none16;
}

// The fields of `inner` placed at `base` inside a larger record, followed by `rest`.
template <std::size_t A, std::size_t B>
constexpr std::array<FieldDef, A + B> nest(const std::array<FieldDef, A> &inner, std::size_t base,
                                           const std::array<FieldDef, B> &rest) {
  std::array<FieldDef, A + B> out{};
  for (std::size_t i = 0; i < A; ++i) {
    out[i] = inner[i];
    out[i].offset += static_cast<uint32_t>(base);
  }
  for (std::size_t i = 0; i < B; ++i) out[A + i] = rest[i];
  return out;
}

// True when the fields follow one another without gap or overlap from offset
// 0 to the end of a record of `size` bytes, and no two share a name.
template <std::size_t N>
constexpr bool covers_exactly(const std::array<FieldDef, N> &fields, std::size_t size) {
  uint32_t at = 0;
  for (std::size_t i = 0; i < N; ++i) {
    if (fields[i].offset != at || fields[i].width == 0 || fields[i].name.empty()) return false;
    for (std::size_t j = 0; j < i; ++j) {
      if (fields[j].name == fields[i].name) return false;
    }
    at += fields[i].width;
  }
  return at == size;
}

}  // namespace field_detail

// clang-format off
#define CT_FIELD_OF(Record, Name, kind_fn)                                  \
  FieldDef{#Name, static_cast<uint32_t>(offsetof(Record, Name)),             \
           static_cast<uint32_t>(sizeof(Record::Name)),                      \
           field_detail::kind_fn<decltype(Record::Name)>()}
// clang-format on
// A field whose kind follows from its type.
#define CT_FIELD(Record, Name) CT_FIELD_OF(Record, Name, kind_of)
// A 16-bit address or reference field in which 0xFFFF means "none".
#define CT_NONE_FIELD(Record, Name) CT_FIELD_OF(Record, Name, none_kind_of)

inline constexpr std::array kServerRecordFields{
    CT_FIELD(ServerRecord, ServerName),
    CT_FIELD(ServerRecord, ServerIdent),
    CT_FIELD(ServerRecord, ServerOptions),
};

inline constexpr std::array kGroupDefinitionFields{
    CT_FIELD(GroupDefinition, Header),    CT_FIELD(GroupDefinition, Item), CT_FIELD(GroupDefinition, FirstElem),
    CT_FIELD(GroupDefinition, Access),    CT_FIELD(GroupDefinition, Nr),   CT_FIELD(GroupDefinition, ReadPrio),
    CT_FIELD(GroupDefinition, Unused162),
};

inline constexpr std::array kGroupHeaderFields{
    CT_FIELD(GroupHeader, TableName), CT_FIELD(GroupHeader, Intervals), CT_FIELD(GroupHeader, ValueA),
    CT_FIELD(GroupHeader, ValueB),    CT_FIELD(GroupHeader, ValueC),    CT_FIELD(GroupHeader, ValueD),
    CT_FIELD(GroupHeader, RdIdx),     CT_FIELD(GroupHeader, IdxFill),   CT_FIELD(GroupHeader, WrIdx),
    CT_FIELD(GroupHeader, Unused74),  CT_FIELD(GroupHeader, DataType),  CT_FIELD(GroupHeader, DataSize),
    CT_FIELD(GroupHeader, Unused78),
};

inline constexpr std::array kItemRecordFields{
    CT_FIELD(ItemRecord, Item),
    CT_NONE_FIELD(ItemRecord, Rref),
    CT_FIELD(ItemRecord, ReadName),
    CT_FIELD(ItemRecord, WriteName),
    CT_NONE_FIELD(ItemRecord, Radr),
    CT_NONE_FIELD(ItemRecord, Wadr),
    CT_FIELD(ItemRecord, Array),
    CT_FIELD(ItemRecord, Rlen),
    CT_FIELD(ItemRecord, REcod),
    CT_FIELD(ItemRecord, Rcod),
    CT_FIELD(ItemRecord, Wcod),
    CT_FIELD(ItemRecord, Rofs),
    CT_FIELD(ItemRecord, Wofs),
    CT_FIELD(ItemRecord, Wlen),
    CT_FIELD(ItemRecord, Unused278),
    CT_FIELD(ItemRecord, Carried280),
    CT_NONE_FIELD(ItemRecord, ReadTagRef),
    CT_FIELD(ItemRecord, Carried298),
    CT_FIELD(ItemRecord, Options),
    CT_NONE_FIELD(ItemRecord, WriteTagRef),
    CT_FIELD(ItemRecord, Carried338),
    CT_NONE_FIELD(ItemRecord, ReadAddr),
    CT_FIELD(ItemRecord, ReadCode),
    CT_NONE_FIELD(ItemRecord, WriteAddr),
    CT_FIELD(ItemRecord, WriteCode),
};

inline constexpr std::array kServerTabHeaderFields{
    CT_FIELD(ServerTabHeader, Version),       CT_FIELD(ServerTabHeader, VersionNumber),
    CT_FIELD(ServerTabHeader, ServerHeaders), CT_FIELD(ServerTabHeader, ReadHeaders),
    CT_FIELD(ServerTabHeader, WriteHeaders),  CT_FIELD(ServerTabHeader, Zero24),
};

// A SERVER_TAB row begins with a whole ServerRecord.
inline constexpr auto kServerTabRowFields = field_detail::nest(kServerRecordFields, offsetof(ServerTabRow, Server),
                                                               std::array{CT_FIELD(ServerTabRow, Zero368)});

inline constexpr std::array kReadTabHeaderFields{
    CT_FIELD(ReadTabHeader, Header),
    CT_FIELD(ReadTabHeader, Access),
    CT_FIELD(ReadTabHeader, ReadPrio),
    CT_FIELD(ReadTabHeader, ValueA),
    CT_FIELD(ReadTabHeader, ValueB),
    CT_FIELD(ReadTabHeader, RdIdx),
    CT_FIELD(ReadTabHeader, ValueC),
    CT_FIELD(ReadTabHeader, TableNumber),
    CT_FIELD(ReadTabHeader, Boundary),
    CT_FIELD(ReadTabHeader, Server),
    CT_FIELD(ReadTabHeader, Zero42),
    CT_FIELD(ReadTabHeader, RdIntervalChange),
    CT_FIELD(ReadTabHeader, RdIntervalContinous),
    CT_FIELD(ReadTabHeader, ReadItems),
    CT_NONE_FIELD(ReadTabHeader, MinAddr),
    CT_FIELD(ReadTabHeader, DataLength),
    CT_FIELD(ReadTabHeader, Zero58),
};

inline constexpr std::array kReadTabRowFields{
    CT_FIELD(ReadTabRow, ReadName),  CT_FIELD(ReadTabRow, REcod),    CT_FIELD(ReadTabRow, Rcod),
    CT_NONE_FIELD(ReadTabRow, Radr), CT_FIELD(ReadTabRow, Array),    CT_FIELD(ReadTabRow, Rlen),
    CT_FIELD(ReadTabRow, Zero136),   CT_FIELD(ReadTabRow, ReadCode), CT_FIELD(ReadTabRow, Zero158),
};

inline constexpr std::array kWriteTabHeaderFields{
    CT_FIELD(WriteTabHeader, Header), CT_FIELD(WriteTabHeader, Access),      CT_FIELD(WriteTabHeader, ValueA),
    CT_FIELD(WriteTabHeader, ValueC), CT_FIELD(WriteTabHeader, ValueD),      CT_FIELD(WriteTabHeader, Zero30),
    CT_FIELD(WriteTabHeader, WrIdx),  CT_FIELD(WriteTabHeader, TableNumber), CT_FIELD(WriteTabHeader, Boundary),
    CT_FIELD(WriteTabHeader, Server), CT_FIELD(WriteTabHeader, WriteItems),  CT_FIELD(WriteTabHeader, Zero44),
    CT_FIELD(WriteTabHeader, Fill),   CT_FIELD(WriteTabHeader, Zero48),
};

inline constexpr std::array kWriteTabRowFields{
    CT_FIELD(WriteTabRow, WriteName), CT_FIELD(WriteTabRow, Wcod),      CT_NONE_FIELD(WriteTabRow, Wadr),
    CT_FIELD(WriteTabRow, Array),     CT_FIELD(WriteTabRow, Wlen),      CT_NONE_FIELD(WriteTabRow, Rref),
    CT_FIELD(WriteTabRow, Zero138),   CT_FIELD(WriteTabRow, WriteCode), CT_FIELD(WriteTabRow, Zero158),
};

inline constexpr std::array kKplHdrRowFields{
    CT_FIELD(KplHdrRow, Carried0),      CT_NONE_FIELD(KplHdrRow, ReadTagRef),  CT_FIELD(KplHdrRow, Carried18),
    CT_FIELD(KplHdrRow, Options),       CT_NONE_FIELD(KplHdrRow, WriteTagRef), CT_FIELD(KplHdrRow, Carried58),
    CT_NONE_FIELD(KplHdrRow, ReadAddr), CT_FIELD(KplHdrRow, ReadCode),         CT_NONE_FIELD(KplHdrRow, WriteAddr),
    CT_FIELD(KplHdrRow, WriteCode),
};

static_assert(field_detail::covers_exactly(kServerRecordFields, sizeof(ServerRecord)));
static_assert(field_detail::covers_exactly(kGroupDefinitionFields, sizeof(GroupDefinition)));
static_assert(field_detail::covers_exactly(kGroupHeaderFields, sizeof(GroupHeader)));
static_assert(field_detail::covers_exactly(kItemRecordFields, sizeof(ItemRecord)));
static_assert(field_detail::covers_exactly(kServerTabHeaderFields, sizeof(ServerTabHeader)));
static_assert(field_detail::covers_exactly(kServerTabRowFields, sizeof(ServerTabRow)));
static_assert(field_detail::covers_exactly(kReadTabHeaderFields, sizeof(ReadTabHeader)));
static_assert(field_detail::covers_exactly(kReadTabRowFields, sizeof(ReadTabRow)));
static_assert(field_detail::covers_exactly(kWriteTabHeaderFields, sizeof(WriteTabHeader)));
static_assert(field_detail::covers_exactly(kWriteTabRowFields, sizeof(WriteTabRow)));
static_assert(field_detail::covers_exactly(kKplHdrRowFields, sizeof(KplHdrRow)));

// One record layout: its struct's name, its fields and its size.
struct RecordLayout {
  std::string_view name;
  std::span<const FieldDef> fields;
  uint32_t size = 0;
};

// What a table holds: a kind name shown to the reader, the layout of its
// header and the layout of its rows. A header or row is decoded by its
// layout only when its length is the layout's size; otherwise it is shown as
// bytes.
struct TableLayout {
  std::string_view kind;
  const RecordLayout *header = nullptr;
  const RecordLayout *row = nullptr;
};

// The layout of a table by its index entry: type 1 is a server table of
// kpl.ct, types 2 and 3 its TYP-A and TYP-B tables, 2002 and 2003 the READ_TAB
// and WRITE_TAB of kplrsq.ct. Type 2001 is both the SERVER_TAB of kplrsq.ct
// and the KPL_HDR tables of rsq.ct: the name decides, and for other names the
// lengths. nullptr for a table of an unknown kind.
const TableLayout *table_layout(uint16_t type, std::string_view name, uint32_t header_length, uint32_t row_length);

// Every table layout, for the tools that list them.
std::span<const TableLayout> all_table_layouts();

// Little-endian numbers of numeric fields; `record` holds at least
// offset + width bytes.
int64_t get_field_number(const FieldDef &field, const uint8_t *record);
void put_field_number(const FieldDef &field, uint8_t *record, int64_t value);
// The text of a text field: its bytes up to the first zero, or all of them
// when it has none.
std::string_view get_field_text(const FieldDef &field, const uint8_t *record);
// The range of a numeric kind.
int64_t field_min(FieldKind kind);
int64_t field_max(FieldKind kind);
bool is_number_kind(FieldKind kind);
// True when the `count` bytes at `bytes` are all zero (an unused field or
// the rest of a text field behind its terminator).
bool all_zero(const uint8_t *bytes, std::size_t count);
