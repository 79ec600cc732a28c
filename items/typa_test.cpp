// TYP-A groups: single items and name patterns built from the definition.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "items/items.h"
#include "model/diagnostics.h"
#include "model/text.h"
#include "tests/support/ct_fixture.h"

namespace {

using testing_util::group_definition;

// Runs analyse_typa_group on a model with a single group and keeps what came of it: the printed
// text, the error count in listing_, the items in the model and the budget. Tests that go through
// a table of cases call SetUp again for each case, because the framework runs it just once per
// test.
class TypaTest : public ::testing::Test {
 protected:
  // Replaces the model, the listing with its error count, and the budget. printed_ and
  // within_limit_ are renewed by analyse instead, and diagnostics_ keeps whatever a test has set.
  void SetUp() override {
    model_ = ConfigModel(1, 1);
    listing_ = Listing(&printed_);
    budget_ = ItemBudget{};
  }

  // These accessors go through model_ at each call, so they show the new group after SetUp has
  // replaced the model.
  GroupDefinition &def() { return model_.definitions[0]; }
  GroupState &state() { return model_.states[0]; }
  const ItemArray &items() { return state().Items; }

  // Analyses group 0 with `d` on a table of `data_type`; returns the output.
  std::string analyse(const GroupDefinition &d, uint8_t data_type) {
    // The analysis works on this copy: a single item may lose the high byte of its Access in
    // def(), while the caller's definition stays as it was and can be analysed again.
    def() = d;
    model_.headers[0].DataType = data_type;
    // The returned text belongs to this call alone, but the error count of listing_ runs on until
    // the next SetUp.
    printed_.clear();
    // False means that the items would pass the run's limit. A group refused for a bad address or
    // pattern still gives true, so such errors have to be looked for in the output.
    within_limit_ = analyse_typa_group(model_, 0, budget_, listing_, diagnostics_);
    return printed_;
  }

  ConfigModel model_;
  std::string printed_;
  Listing listing_{&printed_};
  ItemBudget budget_;
  bool within_limit_ = true;
  // Where the analysis reports what it finds; none, as in the generator, unless a test sets it.
  Diagnostics *diagnostics_ = nullptr;
};

// One name pattern with the items expected from it. names and addresses have one entry per
// element, while the boundary and the two lengths hold for the whole group.
struct PatternCase {
  const char *what;
  const char *item;
  const char *first_elem;
  int16_t nr;
  uint8_t data_type;
  std::vector<std::string> names;
  std::vector<uint16_t> addresses;
  uint16_t boundary;
  int16_t rlen;
  int16_t wlen;
};

// Element numbers and addresses advance separately. In the first case the names step by 2 from 3,
// and FirstElem "100:4" gives the addresses 100, 104 and 108; DataType 3 has 2-byte units, so the
// length is 2 x 4 = 8. Where FirstElem gives no step, the name's step moves the addresses too and
// sets the length.
TEST_F(TypaTest, PatternNamesAddressesAndLengths) {
  const PatternCase cases[] = {
      {"step in braces, FirstElem address and step", "TANK{3:2}.LEVEL", "100:4", 3, 3,
       {"TANK3.LEVEL", "TANK5.LEVEL", "TANK7.LEVEL"}, {100, 104, 108}, 2, 8, 8},
      {"FirstElem = follows the element numbers", "TANK{3:2}.LEVEL", "=", 3, 3,
       {"TANK3.LEVEL", "TANK5.LEVEL", "TANK7.LEVEL"}, {3, 5, 7}, 2, 4, 4},
      {"empty FirstElem as =", "TANK{3:2}.LEVEL", "", 3, 3,
       {"TANK3.LEVEL", "TANK5.LEVEL", "TANK7.LEVEL"}, {3, 5, 7}, 2, 4, 4},
      {"FirstElem start and step", "T{1}", "12:3", 2, 4, {"T1", "T2"}, {12, 15}, 4, 12, 12},
      {"FirstElem without step keeps the pattern step", "T{1:5}x", "40", 2, 2, {"T1x", "T6x"}, {40, 45}, 1, 5, 5},
      {"FirstElem :5 starts at 0 with the pattern step", "T{7}", ":5", 3, 2, {"T7", "T8", "T9"}, {0, 1, 2}, 1, 1, 1},
      {"braces closing the name ignore the step", "TAG{1:2}", "", 3, 2, {"TAG1", "TAG2", "TAG3"}, {1, 2, 3}, 1, 1, 1},
      {"a suffix makes the step count", "TAG{1:2}X", "", 3, 2, {"TAG1X", "TAG3X", "TAG5X"}, {1, 3, 5}, 1, 2, 2},
      {"rightmost colon inside the braces", "A{1:2:3}B", "", 2, 2, {"A1B", "A4B"}, {1, 4}, 1, 3, 3},
      {"colon right after the braces", "A{5}:3B", "", 3, 2, {"A5:3B", "A8:3B", "A11:3B"}, {5, 8, 11}, 1, 3, 3},
      {"empty prefix", "{1}", "", 3, 3, {"1", "2", "3"}, {1, 2, 3}, 2, 2, 2},
      {"second braces are literal", "A{1}{2}", "", 2, 3, {"A1{2}", "A2{2}"}, {1, 2}, 2, 2, 2},
      {"negative step counts down, read length one word", "V{10:-2}.X", "", 3, 4,
       {"V10.X", "V8.X", "V6.X"}, {10, 8, 6}, 4, 4, -8},
      {"element numbers wrap", "N{2147483647}", "0", 2, 4, {"N2147483647", "N-2147483648"}, {0, 1}, 4, 4, 4},
      {"the last address may be 65535", "N{0}", "65533:2", 2, 2, {"N0", "N1"}, {65533, 0xFFFF}, 1, 2, 2},
      {"the first address may be -1, which is 0xFFFF", "N{0}", "-1:1", 2, 2, {"N0", "N1"}, {0xFFFF, 0}, 1, 1, 1},
      {"product -32768 reads one word", "N{0}", "0:8192", 1, 4, {"N0"}, {0}, 4, 4, -32768},
      {"product 65536 stores 0", "N{0}", "0:16384", 1, 4, {"N0"}, {0}, 4, 0, 0},
      {"DataType 0 counts 4 bytes", "P{0}", "", 1, 0x00, {"P0"}, {0}, 4, 4, 4},
      {"DataType 6 counts 4 bytes", "P{0}", "", 1, 0x06, {"P0"}, {0}, 4, 4, 4},
      {"DataType 7 counts 4 bytes", "P{0}", "", 1, 0x07, {"P0"}, {0}, 4, 4, 4},
      {"DataType 8 counts 4 bytes", "P{0}", "", 1, 0x08, {"P0"}, {0}, 4, 4, 4},
      {"only the low four bits of DataType count", "P{0}", "", 1, 0x32, {"P0"}, {0}, 1, 1, 1},
  };
  for (const PatternCase &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // Access 3 asks for both sides, so each name is expected in ReadName and in WriteName.
    EXPECT_EQ(analyse(group_definition("T1", c.item, c.first_elem, 3, c.nr), c.data_type), "");
    EXPECT_EQ(listing_.error_count(), 0);
    EXPECT_EQ(state().Boundary, c.boundary);
    // The size has to be right before the loop below uses the same index for items, names and
    // addresses.
    ASSERT_EQ(items().size(), c.names.size());
    for (std::size_t i = 0; i < items().size(); ++i) {
      const ItemRecord &it = items()[i];
      EXPECT_EQ(field_text(it.ReadName), c.names[i]);
      EXPECT_EQ(field_text(it.WriteName), c.names[i]);
      EXPECT_EQ(it.Item, static_cast<int16_t>(i));
      EXPECT_EQ(it.Radr, c.addresses[i]);
      EXPECT_EQ(it.Wadr, c.addresses[i]);
      EXPECT_EQ(it.ReadAddr, c.addresses[i]);
      EXPECT_EQ(it.WriteAddr, c.addresses[i]);
      // The two lengths differ when the product is negative: 4-byte units with step -2 store -8 as
      // Wlen, while Rlen becomes 4. The product 4 x 8192 = 32768 wraps to -32768 in 16 bits and
      // takes the same path.
      EXPECT_EQ(it.Rlen, c.rlen);
      EXPECT_EQ(it.Wlen, c.wlen);
      EXPECT_EQ(it.Array, 1);
      EXPECT_EQ(it.Rcod, 0);
      EXPECT_EQ(it.Wcod, 0);
    }
  }
}

// The low byte of Access picks the sides, 1 for read and 2 for write, and the high byte goes to
// REcod: 0x0301 is a read-only group with REcod 3.
TEST_F(TypaTest, PatternSidesFollowAccessAndKeepTheHighByte) {
  analyse(group_definition("T1", "R{0}", "", 0x0301, 2), 3);
  ASSERT_EQ(items().size(), 2u);
  for (const ItemRecord &it : items()) {
    // The empty write name is what makes clear_write_side reset the write address fields and Wcod,
    // so these four values belong together.
    EXPECT_EQ(it.WriteName[0], '\0');
    EXPECT_EQ(it.Wadr, kNone16);
    EXPECT_EQ(it.Wcod, -1);
    EXPECT_EQ(it.WriteAddr, kNone16);
    EXPECT_EQ(it.REcod, 3);
  }
  EXPECT_EQ(def().Access, 0x0301) << "a pattern group keeps its access";

  SetUp();
  analyse(group_definition("T1", "W{4}", "", 2, 1), 3);
  ASSERT_EQ(items().size(), 1u);
  EXPECT_EQ(items()[0].ReadName[0], '\0');
  EXPECT_EQ(field_text(items()[0].WriteName), "W4");
  // There is no counterpart of clear_write_side for reading: a write-only item keeps its read
  // addresses and just lacks the read name.
  EXPECT_EQ(items()[0].Radr, 4);
  EXPECT_EQ(items()[0].ReadAddr, 4);
  EXPECT_EQ(items()[0].Wcod, 0);
}

// A pattern that is refused, with the exact line it prints. FirstElem stays empty in these cases,
// so no address error can come in between.
struct ErrorCase {
  const char *what;
  const char *item;
  int16_t nr;
  uint8_t data_type;
  const char *output;
};

// The first case breaks three rules at once, with a missing brace, no elements and the bit unit,
// and must report the brace alone. The second breaks the last two and reports the count. DataType
// 0x0D is refused like 1 because its low two bits are 01.
TEST_F(TypaTest, PatternErrorsLeaveTheGroupWithoutItemsInTheirOrder) {
  const ErrorCase cases[] = {
      {"no closing brace comes first", "A{1.B", 0, 1, "ERROR T1 ->inconsistent itemname: A{1.B\n"},
      {"then the element count", "A{1}", 0, 1, "ERROR T1 ->Elements <= 0\n"},
      {"negative element count", "A{1}", -3, 2, "ERROR T1 ->Elements <= 0\n"},
      {"then the bit unit", "A{1}", 2, 1, "ERROR T1 ->Bit Boundary not allowed\n"},
      {"bit unit in the high bits too", "A{1}", 2, 0x0D, "ERROR T1 ->Bit Boundary not allowed\n"},
  };
  for (const ErrorCase &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // A marker that no case here would produce: the analysis sets Boundary after its checks have
    // passed, so a 7 that survives shows that it returned before that.
    state().Boundary = 7;
    EXPECT_EQ(analyse(group_definition("T1", c.item, "", 3, c.nr), c.data_type), c.output);
    // One error in all proves that the analysis stops at the first broken rule.
    EXPECT_EQ(listing_.error_count(), 1);
    EXPECT_TRUE(items().empty());
    EXPECT_EQ(state().Boundary, 7);
  }
}

// A group whose first or last address is out of range. Access is part of the case because a single
// item would otherwise have its high byte cleared.
struct AddressCase {
  const char *what;
  const char *item;
  const char *first_elem;
  uint16_t access;
  int16_t nr;
  uint8_t data_type;
  const char *output;
};

// An address the 16-bit fields cannot hold is an error and the group gets
// no items; a pattern is checked after its other checks, first address
// before last, in full precision.
TEST_F(TypaTest, AddressesOutsideTheFieldsAreErrors) {
  // Kept in a variable of its own, since the case below holds a bare pointer into it. The name is
  // too long as well, so a second line would appear if names were checked before addresses.
  const std::string long_name(130, 'L');
  const AddressCase cases[] = {
      {"single item above", "VALVE", "65536", 3, 1, 3, "ERROR T1 ->Address 65536 out of range 0..65535\n"},
      {"single item below -1", "VALVE", "-2", 3, 1, 3, "ERROR T1 ->Address -2 out of range 0..65535\n"},
      {"single item with a multiplier", "VALVE", "70000:3", 3, 1, 3, "ERROR T1 ->Address 70000 out of range 0..65535\n"},
      {"single item saturates first", "VALVE", "99999999999", 3, 1, 3,
       "ERROR T1 ->Address 2147483647 out of range 0..65535\n"},
      {"single item, checked before its name", long_name.c_str(), "70000", 3, 1, 3,
       "ERROR T1 ->Address 70000 out of range 0..65535\n"},
      {"single item keeps a high byte of Access", "VALVE", "70000", 0x0203, 1, 3,
       "ERROR T1 ->Address 70000 out of range 0..65535\n"},
      {"pattern first address", "A{1}", "70000", 3, 2, 3, "ERROR T1 ->Address 70000 out of range 0..65535\n"},
      {"pattern last address", "A{1}", "65535:1", 3, 2, 2, "ERROR T1 ->Address 65536 out of range 0..65535\n"},
      {"pattern first before last", "A{1}", "-5:100000", 3, 3, 2, "ERROR T1 ->Address -5 out of range 0..65535\n"},
      {"pattern counting down below -1", "A{0}", "2:-2", 3, 3, 2, "ERROR T1 ->Address -2 out of range 0..65535\n"},
      {"pattern addresses from element numbers", "N{2147483647}", "", 3, 2, 4,
       "ERROR T1 ->Address 2147483647 out of range 0..65535\n"},
      {"pattern last address beyond 32 bits", "A{0}", "0:2147483647", 3, 32767, 4,
       "ERROR T1 ->Address 70364449177602 out of range 0..65535\n"},
      {"pattern element count checked first", "A{1}", "70000", 3, 0, 3, "ERROR T1 ->Elements <= 0\n"},
      {"pattern bit unit checked first", "A{1}", "70000", 3, 2, 1, "ERROR T1 ->Bit Boundary not allowed\n"},
  };
  // The last address is start + (Nr - 1) x step in 64 bits: 32766 x 2147483647 = 70364449177602,
  // which 32-bit arithmetic would wrap. For "-5:100000" both ends are out of range, and the first
  // one alone is reported.
  for (const AddressCase &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    state().Boundary = 7;
    GroupDefinition d = group_definition("T1", "", c.first_elem, c.access, c.nr);
    set_field_text(d.Item, c.item);
    EXPECT_EQ(analyse(d, c.data_type), c.output);
    EXPECT_EQ(listing_.error_count(), 1);
    EXPECT_TRUE(items().empty());
    EXPECT_EQ(state().Boundary, 7);
    // The high byte is cleared after the address check and the creation of the item, so 0x0203 has
    // to come through unchanged here.
    EXPECT_EQ(def().Access, c.access) << "the definition keeps its Access";
    // The address check comes before new_items, so a refused group uses up nothing of the run's
    // limit.
    EXPECT_EQ(budget_.created, 0u) << "no item was made";
  }

  // A group matched again keeps the items of its earlier match.
  SetUp();
  analyse(group_definition("T1", "A{0}", "", 3, 3), 3);
  // No SetUp in between: the second definition meets the three items of the first, and the refusal
  // returns before the group's items are replaced.
  EXPECT_EQ(analyse(group_definition("T1", "B", "65536", 3, 1), 3), "ERROR T1 ->Address 65536 out of range 0..65535\n");
  EXPECT_EQ(items().size(), 3u);
}

TEST_F(TypaTest, HeaderFillingItsFieldIsPrintedWhole) {
  // No zero ends the Header: the Item text follows it directly in the record.
  GroupDefinition d = group_definition("", "A{1}", "", 3, 0);
  std::memcpy(d.Header, "ABCDEFGHIJKLMNOP", 16);
  // Nr 0 is there to bring up a message that names the table. The message takes its length from
  // field_text; printed as a zero-terminated string, the Header would run on into "A{1}".
  EXPECT_EQ(analyse(d, 3), "ERROR ABCDEFGHIJKLMNOP ->Elements <= 0\n");
}

// One definition without braces and its single item. access_after is the definition's Access once
// the high byte has moved to recod.
struct SingleCase {
  const char *what;
  const char *item;
  const char *first_elem;
  uint16_t access;
  int16_t nr;
  uint8_t data_type;
  const char *read_name;
  const char *write_name;
  uint16_t address;
  int16_t rlen;
  int16_t wlen;
  uint16_t access_after;
  int8_t recod;
};

// The length is the unit times the multiplier behind the colon of FirstElem: "12:3" with 2-byte
// units gives 6. The low two bits of DataType choose the unit, 0 for 4 bytes, 1 for none, 2 for 1
// byte and 3 for 2 bytes, so DataType 6 counts 1 byte here, although a pattern takes it as 4. A
// statistic mode overwrites the read name and sets Rlen to 108, even without the read bit, and
// leaves Wlen alone.
TEST_F(TypaTest, SingleItems) {
  const SingleCase cases[] = {
      {"address and multiplier", "VALVE", "12:3", 3, 1, 3, "VALVE", "VALVE", 12, 6, 6, 3, 0},
      {"bit unit gives no length", "VALVE", "12:3", 3, 1, 1, "VALVE", "VALVE", 12, 0, 0, 3, 0},
      {"DataType 0 is 4 bytes", "VALVE", "0:3", 3, 1, 0, "VALVE", "VALVE", 0, 12, 12, 3, 0},
      {"DataType 2 is 1 byte", "VALVE", "0:3", 3, 1, 2, "VALVE", "VALVE", 0, 3, 3, 3, 0},
      {"only the low two bits of DataType count", "VALVE", "0:3", 3, 1, 6, "VALVE", "VALVE", 0, 3, 3, 3, 0},
      {"empty FirstElem", "VALVE", "", 3, 1, 3, "VALVE", "VALVE", 0, 2, 2, 3, 0},
      {"= takes neither start nor multiplier", "VALVE", "=5:3", 3, 1, 3, "VALVE", "VALVE", 0, 2, 2, 3, 0},
      {"colon first is no multiplier", "VALVE", ":5", 3, 1, 3, "VALVE", "VALVE", 0, 2, 2, 3, 0},
      {"colon without number multiplies by 0", "VALVE", "7:", 3, 1, 3, "VALVE", "VALVE", 7, 0, 0, 3, 0},
      {"-1 stands for 0xFFFF", "VALVE", "-1", 3, 1, 3, "VALVE", "VALVE", 0xFFFF, 2, 2, 3, 0},
      {"65535 is the highest address", "VALVE", "65535", 3, 1, 3, "VALVE", "VALVE", 0xFFFF, 2, 2, 3, 0},
      {"Nr is the array, unchecked", "VALVE", "", 3, -5, 3, "VALVE", "VALVE", 0, 2, 2, 3, 0},
      {"empty name", "", "", 3, 1, 3, "", "", 0, 2, 2, 3, 0},
      {"high byte goes to REcod and is cleared", "VALVE", "", 0x0203, 1, 3, "VALVE", "VALVE", 0, 2, 2, 0x03, 2},
      {"read only", "VALVE", "5", 1, 1, 3, "VALVE", "", 5, 2, 2, 1, 0},
      {"statistic mode without read side", "STAT", "", 0x10, 1, 3, "STATISTIC", "", 0, 108, 2, 0x10, 0},
      {"statistic mode with both sides", "STAT", "4", 0x0113, 1, 3, "STATISTIC", "STAT", 4, 108, 2, 0x13, 1},
  };
  for (const SingleCase &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    EXPECT_EQ(analyse(group_definition("T1", c.item, c.first_elem, c.access, c.nr), c.data_type), "");
    ASSERT_EQ(items().size(), 1u);
    const ItemRecord &it = items()[0];
    EXPECT_EQ(field_text(it.ReadName), c.read_name);
    EXPECT_EQ(field_text(it.WriteName), c.write_name);
    EXPECT_EQ(it.Item, 0);
    EXPECT_EQ(it.Radr, c.address);
    EXPECT_EQ(it.ReadAddr, c.address);
    // An empty write name stands for a missing write side, also in the case whose Item text is
    // empty although its Access asks for writing.
    const bool writes = c.write_name[0] != '\0';
    EXPECT_EQ(it.Wadr, writes ? c.address : kNone16);
    EXPECT_EQ(it.WriteAddr, writes ? c.address : kNone16);
    EXPECT_EQ(it.Wcod, writes ? 0 : -1);
    EXPECT_EQ(it.Rlen, c.rlen);
    // Wlen is compared without regard to the write side, because clear_write_side does not touch
    // it: the read-only item still has Wlen 2.
    EXPECT_EQ(it.Wlen, c.wlen);
    // A single item takes Nr as its Array, even -5. A pattern uses Nr as its element count,
    // refuses values below 1 and gives each item Array 1.
    EXPECT_EQ(it.Array, c.nr);
    EXPECT_EQ(it.REcod, c.recod);
    EXPECT_EQ(def().Access, c.access_after);
    EXPECT_EQ(state().Boundary, 0) << "single items leave the group's unit alone";
  }
}

// A definition whose length may need a warning. The expected text also tells where the step came
// from: FirstElem when it holds one, otherwise the item name.
struct LengthWarningCase {
  const char *what;
  const char *item;
  const char *first_elem;
  uint16_t access;
  uint8_t data_type;
  const char *text;  // the text of the length-range warning; nullptr for none
};

// Lengths the signed 16-bit fields cannot hold, or negative ones that are
// used, are told to the diagnostics; the listing says nothing of them.
TEST_F(TypaTest, LengthsTheFieldsCannotHoldAreWarned) {
  const LengthWarningCase cases[] = {
      {"the longest length of a pattern", "N{0}", "0:32767", 3, 2, nullptr},
      {"one byte more", "N{0}", "0:32768", 1, 2, "0:32768"},
      {"a product that wraps to a positive length", "N{0}", "20000:-10000", 1, 4, "20000:-10000"},
      {"the step of the name", "N{0}:20000", "", 1, 3, "N{0}:20000"},
      {"counting down, read only", "N{0}", "100:-1", 1, 2, nullptr},
      {"counting down with a write side", "N{0}", "100:-1", 3, 2, "100:-1"},
      {"counting down, write only", "N{10:-1}x", "", 2, 3, "N{10:-1}x"},
      {"the shortest length counting down", "N{0}", "10000:-8192", 2, 4, "10000:-8192"},
      {"a single item's longest length", "V", "0:16383", 1, 3, nullptr},
      {"a single item beyond it", "V", "0:16384", 1, 3, "0:16384"},
      {"a single item's negative multiplier", "V", "10:-1", 1, 3, "10:-1"},
      {"a single item in bits has no length", "V", "0:99999", 3, 1, nullptr},
      {"a statistics item reads its own length", "V", "0:-1", 0x10, 3, nullptr},
  };
  for (const LengthWarningCase &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // A new collection for each case, so that the count of findings below is that of this case
    // alone.
    Diagnostics diagnostics;
    diagnostics_ = &diagnostics;
    // Nr is 2, so a pattern's second address, start plus step, must also lie in range; otherwise
    // an address error would take the place of the warning.
    EXPECT_EQ(analyse(group_definition("T1", c.item, c.first_elem, c.access, 2), c.data_type), "");
    ASSERT_FALSE(items().empty());
    if (c.text == nullptr) {
      // The streamed text is evaluated when the expectation fails, which means that there is a
      // finding to index.
      EXPECT_TRUE(diagnostics.findings.empty()) << diagnostics.findings[0].text;
      continue;
    }
    ASSERT_EQ(diagnostics.findings.size(), 1u);
    const Finding &w = diagnostics.findings[0];
    EXPECT_EQ(w.id, Diag::length_range);
    EXPECT_EQ(w.text, c.text);
    const std::string lengths =
        "Rlen " + std::to_string(items()[0].Rlen) + ", Wlen " + std::to_string(items()[0].Wlen) + " (";
    // rfind from position 0 can match at the very start alone, so this is a prefix test: the
    // warning must open with the lengths as stored, after any wrapping.
    EXPECT_EQ(w.taken_as.rfind(lengths, 0), 0u) << w.taken_as;
  }
}

TEST_F(TypaTest, LongNamesAreReportedPerFormedNameAndCut) {
  // A pattern filling the whole field: element 9 gives 126 characters,
  // 10 to 99 give 127, and 100 gives 128.
  const std::string prefix(125, 'p');
  GroupDefinition d = group_definition("T1", "", "", 3, 92);
  // The prefix of 125 characters and the 3 of "{9}" make 128. With 92 elements the numbers run
  // from 9 to 100, so the last name alone passes the limit of 127.
  set_field_text(d.Item, prefix + "{9}");
  const std::string name128 = prefix + "100";
  const std::string line = "ERROR->To long ItemName: " + name128 + "\n";

  // The message shows all 128 characters because the name is reported before it is cut. A pattern
  // forms the name anew for reading and for writing, hence two lines.
  EXPECT_EQ(analyse(d, 3), line + line) << "once per side";
  EXPECT_EQ(listing_.error_count(), 2);
  ASSERT_EQ(items().size(), 92u);
  // Item 90 is element 9 + 90 = 99, whose name has exactly 127 characters and is kept whole; item
  // 91 is element 100 and loses its last digit.
  EXPECT_EQ(field_text(items()[90].ReadName), prefix + "99");
  EXPECT_EQ(field_text(items()[91].ReadName), name128.substr(0, 127));
  EXPECT_EQ(field_text(items()[91].WriteName), name128.substr(0, 127));

  SetUp();
  // With the read side alone the name is formed once, so a single line is left.
  d.Access = 1;
  EXPECT_EQ(analyse(d, 3), line);
  EXPECT_EQ(listing_.error_count(), 1);

  // A single item filling its field without a zero is a 128-character name,
  // reported once whatever its sides.
  SetUp();
  const std::string single(128, 's');
  d = group_definition("T1", "", "", 3, 1);
  set_field_text(d.Item, single);
  // A single item's name is cut once, before it goes into both fields, so one line covers the two
  // sides.
  EXPECT_EQ(analyse(d, 3), "ERROR->To long ItemName: " + single + "\n");
  EXPECT_EQ(listing_.error_count(), 1);
  EXPECT_EQ(field_text(items()[0].ReadName), single.substr(0, 127));
  EXPECT_EQ(field_text(items()[0].WriteName), single.substr(0, 127));

  SetUp();
  // 127 characters are the longest name kept without a report, as the field's last byte is needed
  // for the zero.
  EXPECT_EQ(analyse(group_definition("T1", single.substr(0, 127), "", 3, 1), 3), "");
  EXPECT_EQ(field_text(items()[0].ReadName), single.substr(0, 127));
}

TEST_F(TypaTest, ALaterMatchReplacesItemsUnlessItsPatternFails) {
  analyse(group_definition("T1", "A{0}", "", 3, 3), 3);
  ASSERT_EQ(items().size(), 3u);
  // Values other than zero, so that the reset at the start of each analysis can be seen.
  state().ReadItems = 5;
  state().WriteItems = 6;

  EXPECT_EQ(analyse(group_definition("T1", "A{0}", "", 3, 2), 1), "ERROR T1 ->Bit Boundary not allowed\n");
  EXPECT_EQ(items().size(), 3u) << "a failed pattern keeps the earlier items";
  // Both counts are cleared before the pattern is looked at, so they are zero even though the
  // items of the earlier match remain.
  EXPECT_EQ(state().ReadItems, 0);
  EXPECT_EQ(state().WriteItems, 0);

  analyse(group_definition("T1", "B", "", 3, 2), 3);
  // Without braces the group has one item whatever Nr says, so it replaces three items with one
  // although Nr is 2.
  ASSERT_EQ(items().size(), 1u);
  EXPECT_EQ(field_text(items()[0].ReadName), "B");
}

// The budget counts items made, not items held: from five below the limit, the series of three and
// the two single items after it fill it exactly, though the group ends up with one item.
TEST_F(TypaTest, RunItemLimitCountsEveryCreatedItem) {
  budget_.created = kRunItemLimit - 5;
  analyse(group_definition("T1", "A{0}", "", 3, 3), 3);
  analyse(group_definition("T1", "B", "", 3, 1), 3);  // replaces, still counts
  EXPECT_EQ(budget_.created, kRunItemLimit - 1);
  analyse(group_definition("T1", "C", "", 3, 1), 3);
  EXPECT_EQ(budget_.created, kRunItemLimit);

  // Reaching the limit exactly is still allowed.
  EXPECT_TRUE(within_limit_);

  // One item more ends the run, and the group keeps what it had.
  EXPECT_EQ(analyse(group_definition("T1", "D", "", 3, 1), 3), "");
  EXPECT_FALSE(within_limit_);
  EXPECT_EQ(field_text(items()[0].ReadName), "C");
  budget_.created = kRunItemLimit - 1;
  // Two items are asked for with room for one. The request is refused as a whole, and since the
  // check comes before the count, created stays where it was.
  analyse(group_definition("T1", "E{0}", "", 3, 2), 3);
  EXPECT_FALSE(within_limit_);
  EXPECT_EQ(budget_.created, kRunItemLimit - 1);
}

}  // namespace
