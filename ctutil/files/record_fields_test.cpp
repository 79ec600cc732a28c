// Field tables against the structs they describe, table kinds, and the
// Windows-1252 and hexadecimal codecs.
#include "ctutil/files/record_fields.h"

#include <gtest/gtest.h>

#include <cstring>
#include <optional>
#include <string>

#include "ctutil/files/text_codec.h"

namespace {

// A missing name is recorded as a failure without ending the test, and the first field is returned
// so that the caller still has something to refer to. Checks after that run against the wrong
// field, so read the "no field" message first.
const FieldDef &field(const RecordLayout &layout, std::string_view name) {
  for (const FieldDef &f : layout.fields) {
    if (f.name == name) return f;
  }
  ADD_FAILURE() << "no field " << name;
  return layout.fields[0];
}

const TableLayout &layout_of(std::string_view kind) {
  for (const TableLayout &t : all_table_layouts()) {
    if (t.kind == kind) return t;
  }
  ADD_FAILURE() << "no layout " << kind;
  return all_table_layouts()[0];
}

// Lengths alone do not pick a table: type 5 with the lengths of TYP-B, 80 and 352, has no kind.
// For type 2001 with an unknown name both lengths must fit: 80 and 160 match the header of KPL_HDR
// but not its row.
TEST(TableLayout, KindByTypeNameAndLengths) {
  struct Case {
    uint16_t type;
    const char *name;
    uint32_t header_length, row_length;
    std::optional<std::string_view> kind;
  };
  const Case cases[] = {
      {1, "S1", 368, 164, "server table"},
      {2, "TA", 80, 0, "TYP-A"},
      {3, "TB", 80, 352, "TYP-B"},
      {2002, "READ_TAB", 428, 160, "READ_TAB"},
      {2003, "WRITE_TAB", 896, 160, "WRITE_TAB"},
      // Type 2001 is two tables: the name decides, then the lengths.
      {2001, "SERVER_TAB", 0, 0, "SERVER_TAB"},
      {2001, "KPL_HDR", 0, 0, "KPL_HDR"},
      {2001, "OTHER", 240, 2912, "SERVER_TAB"},
      {2001, "OTHER", 80, 72, "KPL_HDR"},
      {2001, "OTHER", 80, 160, std::nullopt},
      {5, "FOREIGN", 80, 352, std::nullopt},
  };
  for (const Case &c : cases) {
    const TableLayout *t = table_layout(c.type, c.name, c.header_length, c.row_length);
    SCOPED_TRACE(c.name);
    // Ends the test at the first case that finds a table where none is expected, or the reverse,
    // so c.kind is dereferenced only when it holds a value.
    ASSERT_EQ(t != nullptr, c.kind.has_value());
    if (t != nullptr) {
      EXPECT_EQ(t->kind, *c.kind);
    }
  }
}

// Values written through the struct members read back through the field
// table with their sign, and the other way round.
TEST(FieldTable, NumbersMatchTheStructMembers) {
  ItemRecord item{};
  item.Item = -2;
  // The same 16 bits as -1 in a signed field; the none16 kind must give them back as 65535.
  item.Rref = 0xFFFF;
  item.REcod = -1;
  item.Rcod = 5;
  item.Wcod = -300;
  // 0xF001 is 61441, which as a signed 16-bit number is 61441 - 65536 = -4095, the value expected
  // below.
  item.ReadCode = static_cast<int16_t>(0xF001);
  // Above 32767, so reading the field as signed would give 40000 - 65536 = -25536.
  item.WriteAddr = 40000;
  const auto *bytes = reinterpret_cast<const uint8_t *>(&item);
  const RecordLayout &row = *layout_of("TYP-B").row;
  EXPECT_EQ(get_field_number(field(row, "Item"), bytes), -2);
  EXPECT_EQ(get_field_number(field(row, "Rref"), bytes), 0xFFFF);
  EXPECT_EQ(field(row, "Rref").kind, FieldKind::none16);
  EXPECT_EQ(get_field_number(field(row, "REcod"), bytes), -1);
  EXPECT_EQ(get_field_number(field(row, "Rcod"), bytes), 5);
  EXPECT_EQ(get_field_number(field(row, "Wcod"), bytes), -300);
  EXPECT_EQ(get_field_number(field(row, "ReadCode"), bytes), -4095);
  EXPECT_EQ(get_field_number(field(row, "WriteAddr"), bytes), 40000);

  // The WRITE_TAB header holds 32-bit values at odd offsets.
  WriteTabHeader header{};
  auto *out = reinterpret_cast<uint8_t *>(&header);
  const RecordLayout &write_header = *layout_of("WRITE_TAB").header;
  // Four different bytes, so a wrong offset, width or byte order shows in the member.
  put_field_number(field(write_header, "ValueC"), out, 0x12345678);
  put_field_number(field(write_header, "WrIdx"), out, -1);
  put_field_number(field(write_header, "Fill"), out, 0xFFFF);
  // Copies: the members of a packed record cannot be bound to references.
  EXPECT_EQ(uint32_t{header.ValueC}, 0x12345678u);
  EXPECT_EQ(int32_t{header.WrIdx}, -1);
  EXPECT_EQ(int{header.Fill}, 0xFFFF);
  // These two members were not written; a put that ran over into them would leave them non-zero.
  EXPECT_EQ(uint32_t{header.ValueA}, 0u);
  EXPECT_EQ(uint32_t{header.ValueD}, 0u);
}

TEST(FieldTable, ServerTabRowNamesTheServerRecordInside) {
  const RecordLayout &row = *layout_of("SERVER_TAB").row;
  // The row's table lists the fields of the nested record directly, so their offsets count from
  // the start of the row and not of the record.
  EXPECT_EQ(field(row, "ServerName").offset, offsetof(ServerTabRow, Server) + offsetof(ServerRecord, ServerName));
  EXPECT_EQ(field(row, "ServerOptions").offset, 272u);
  EXPECT_EQ(field(row, "ServerOptions").kind, FieldKind::text);
  EXPECT_EQ(field(row, "Zero368").width, 2544u);
}

TEST(FieldTable, RangesOfTheKinds) {
  EXPECT_EQ(field_min(FieldKind::i8), -128);
  EXPECT_EQ(field_max(FieldKind::u8), 255);
  EXPECT_EQ(field_max(FieldKind::none16), 65535);
  EXPECT_EQ(field_min(FieldKind::i32), INT32_MIN);
  // The result has to be wider than 32 signed bits, or this maximum would wrap to -1.
  EXPECT_EQ(field_max(FieldKind::u32), UINT32_MAX);
}

TEST(TextCodec, EveryByteSurvivesTheWayThroughUnicode) {
  std::string all;
  // The counter is an int because an 8-bit one would wrap from 255 to 0 and never end the loop.
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  const std::string utf8 = cp1252_to_utf8(all);
  std::string back, error;
  ASSERT_TRUE(utf8_to_cp1252(utf8, &back, &error)) << error;
  EXPECT_EQ(back, all);
}

TEST(TextCodec, WindowsCharacters) {
  EXPECT_EQ(cp1252_to_utf8("\x80"), "\xE2\x82\xAC");  // euro sign
  EXPECT_EQ(cp1252_to_utf8("\xE4"), "\xC3\xA4");      // a umlaut
  EXPECT_EQ(cp1252_to_utf8("\x81"), "\xC2\x81");      // undefined: the control character
  std::string bytes, error;
  EXPECT_FALSE(utf8_to_cp1252("\xE4\xB8\xAD", &bytes, &error));  // a CJK character
  // E4 B8 AD carries the bits 0100 111000 101101, which are 4E2D.
  EXPECT_NE(error.find("U+4E2D"), std::string::npos);
  EXPECT_FALSE(utf8_to_cp1252("\xC3", &bytes, &error));  // cut sequence
}

TEST(TextCodec, Hex) {
  const uint8_t data[] = {0x00, 0xAB, 0x7F};
  EXPECT_EQ(hex_of(data, 3), "00ab7f");
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(bytes_of_hex("00AB7f", &bytes));
  EXPECT_EQ(bytes, (std::vector<uint8_t>{0x00, 0xAB, 0x7F}));
  // Three digits leave half a byte over; the next case has an even count but no hexadecimal
  // digits.
  EXPECT_FALSE(bytes_of_hex("abc", &bytes));
  EXPECT_FALSE(bytes_of_hex("zz", &bytes));
}

}  // namespace
