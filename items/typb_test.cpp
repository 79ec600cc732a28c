// TYP-B groups: rows read from a table file and completed as items.
#include <gtest/gtest.h>

#include <cstring>
#include <cstdio>
#include <string>
#include <vector>

#include "items/items.h"
#include "model/text.h"
#include "tests/support/ct_fixture.h"

namespace {

using testing_util::Bytes;
using testing_util::FixtureTable;
using testing_util::group_definition;
using testing_util::group_header;

// A row as the configurator stores it: no tag references, addresses set,
// and marker values in the fields the analysis must keep or overwrite.
ItemRecord row(const std::string &read_name, const std::string &write_name, uint16_t read_code,
               uint16_t write_code = 0, const std::string &options = "") {
  // The numbers are markers that show which fields a row's analysis sets. Item, Array, Wofs and
  // Wlen are set for each completed row, so 99, 66 and 88 must vanish. Rofs keeps 55 unless the
  // read code is of class 0 or 5, where the "{n" of the read name is taken. Rlen keeps 77 for
  // classes without a case in the switch, such as 7 or -8, as long as no "LN" replaces it.
  ItemRecord r = testing_util::item_record({.Item = 99,
                                            .Rref = 0x1234,
                                            .ReadName = read_name,
                                            .WriteName = write_name,
                                            .Radr = 31,
                                            .Wadr = 32,
                                            .Array = 99,
                                            .Rlen = 77,
                                            .REcod = 6,
                                            .Wcod = 0x0102,
                                            .Rofs = 55,
                                            .Wofs = 66,
                                            .Wlen = 88,
                                            .Options = options,
                                            .ReadAddr = 21,
                                            .ReadCode = static_cast<int16_t>(read_code),
                                            .WriteAddr = 22,
                                            .WriteCode = static_cast<int16_t>(write_code)});
  // Non-zero bytes inside the carried regions: a completion that cleared or overwrote them would
  // show up in the table test, which reads both back.
  r.Carried280[0] = 0xAB;
  r.Carried338[5] = 0xCD;
  return r;
}

// Runs the analysis on a model with a single group and captures what it prints. analyse_one calls
// analyse, which calls analyse_rows. The group's items, the error count and the budget carry over
// from one call to the next within a test, which the tests on replaced and kept items rely on; a
// call of SetUp in between starts afresh.
class TypbTest : public ::testing::Test {
 protected:
  // Besides the run before each test, loops and multi-part tests call this by hand, so that items,
  // error count and budget of one case do not reach the next.
  void SetUp() override {
    model_ = ConfigModel(1, 1);
    listing_ = Listing(&printed_);
    budget_ = ItemBudget{};
  }

  // Looked up at each call, because SetUp assigns a new model; a reference held across SetUp must
  // not be relied on.
  GroupState &state() { return model_.states[0]; }
  const ItemArray &items() { return state().Items; }

  // Analyses group 0 with `access` and the Item text `prefix` on `rows`, the
  // rows of a table as the reader hands them over, expecting `result`;
  // returns the output.
  std::string analyse_rows(const TypbRows &rows, uint16_t access, const std::string &prefix,
                           TypbAnalysis result = TypbAnalysis::done) {
    // The definition is rebuilt for each call, so access and Item text never linger from an
    // earlier one. The state of the group is left alone. "B1" is the Header text that length
    // errors print.
    model_.definitions[0] = group_definition("B1", "", "", access);
    set_field_text(model_.definitions[0].Item, prefix);
    // Cleared so that the returned text belongs to this call alone; the error count of the listing
    // keeps adding up until SetUp.
    printed_.clear();
    EXPECT_EQ(analyse_typb_group(model_, 0, rows, budget_, listing_), result);
    return printed_;
  }
  std::string analyse(const std::vector<ItemRecord> &rows, uint16_t access = 3, const std::string &prefix = "",
                      TypbAnalysis result = TypbAnalysis::done) {
    // The count equals the number of records, which is the condition for copying the records into
    // the items. Tests that need the two to differ build TypbRows themselves.
    return analyse_rows(TypbRows{static_cast<uint32_t>(rows.size()), rows, false}, access, prefix, result);
  }

  // One row; returns its completed item.
  ItemRecord analyse_one(const ItemRecord &r, uint16_t access = 3, const std::string &prefix = "") {
    // No output is expected, so a row that raises a message has to go through analyse instead.
    EXPECT_EQ(analyse({r}, access, prefix), "");
    EXPECT_EQ(items().size(), 1u);
    // The EXPECT above does not end the function, so an empty group must not be indexed here.
    return items().empty() ? ItemRecord{} : items()[0];
  }

  ConfigModel model_;
  // Declared before listing_, whose initializer takes its address; members are initialized in the
  // order of their declaration.
  std::string printed_;
  Listing listing_{&printed_};
  ItemBudget budget_;
};

// One row with its group settings, and the item it must become. The six numbers at the end of a
// case follow the order of the fields: class, count, read length, write length, read offset, write
// offset.
struct RowCase {
  const char *what;
  ItemRecord in;
  uint16_t access;
  const char *prefix;
  // Expected.
  const char *read_name;
  // An empty expected name also stands for an address of kNone16 on that side; a non-empty one
  // means the address of the row was kept.
  const char *write_name;
  int8_t rcod;
  int16_t array;
  int16_t rlen;
  int16_t wlen;
  int16_t rofs;
  int16_t wofs;
};

// Shows how the steps build on each other. In the first case "{3" raises the count from 1 to 4,
// and the long read code with an offset adds one more: 5, with the length still 4. "=" copied the
// name while it still had its brace, so the write side also finds offset 3, but 5 elements already
// cover it. In the second case the same copy is emptied by the access afterwards, which leaves
// write offset 0.
TEST_F(TypbTest, RowsAreCompletedByCodeClassOffsetsAndAccess) {
  // Worked options: "ary10:2:5:3" gives 10 / 5 = 2 elements, 4 x 2 = 8 bytes to read and 4 x 3 =
  // 12 to write. "LN10" becomes (10 + 3) & ~3 = 12. With "LN10 ARY8:1:2:3" the read length 4 from
  // the array text is replaced by 12, and the write length 12 comes from the array text, applied
  // last. A divisor of 65536 has 0 in its low 16 bits and so counts as 1; a count of 65535 is
  // stored as -1.
  const RowCase cases[] = {
      {"offset and long read code", row("DB10.W{3}", "=", 0x0B00), 3, "PLC1.",
       "PLC1.DB10.W", "PLC1.DB10.W", 1, 5, 4, 4, 3, 3},
      {"= is copied before the access applies", row("DB10.W{3}", "=", 0), 1, "PLC1.",
       "PLC1.DB10.W", "", 1, 4, 4, 4, 3, 0},
      {"class 0 without offset", row("R", "W", 0x0123), 3, "", "R", "W", 1, 1, 4, 4, 0, 0},
      {"class 5 is a long code", row("R{2}", "W", 0x5001), 3, "", "R", "W", 5, 4, 4, 4, 2, 0},
      {"class 5 without offset", row("R", "W", 0x5001), 3, "", "R", "W", 5, 1, 8, 4, 0, 0},
      {"write offset raises the count", row("R{1}", "W{4}", 0), 3, "", "R", "W", 1, 5, 4, 4, 1, 4},
      {"smaller write offset keeps the count", row("R{4}", "W{1}", 0), 3, "", "R", "W", 1, 5, 4, 4, 4, 1},
      {"class 1 loses write side", row("R{4}", "W", 0x1000), 3, "", "R{4}", "", 1, 0, 0, 4, 55, 0},
      {"class 2 keeps the brace", row("R{4}", "W", 0x2FFF), 3, "P.", "P.R{4}", "", 1, 0, 0, 4, 55, 0},
      {"class 3", row("R", "W", 0x3000), 3, "", "R", "", 1, 0, 0, 4, 55, 0},
      {"class 6", row("R", "W", 0x6000), 3, "", "R", "", 1, 0, 0, 4, 55, 0},
      {"class 4 covers two long elements", row("R{4}", "W", 0x4000), 3, "", "R{4}", "", 4, 2, 8, 4, 55, 0},
      {"class 4 with a long write code", row("R", "W", 0x4000, 0x0B00), 3, "", "R", "", 4, 2, 8, 8, 55, 0},
      {"class 7 keeps the read side", row("R{4}", "W{2}", 0x7000), 3, "", "R{4}", "W", 7, 3, 77, 4, 55, 2},
      {"negative class keeps the read side", row("R{4}", "W", 0x8000), 3, "", "R{4}", "W", -8, 1, 77, 4, 55, 0},
      {"0xF000 is class -1", row("R{4}", "W", 0xF000), 3, "", "R{4}", "W", -1, 1, 77, 4, 55, 0},
      {"above 0xF000 is class 0", row("R{4}", "W", 0xF001), 3, "", "R", "W", 1, 5, 4, 4, 4, 0},
      {"0x0C80 is a 4-byte code", row("R", "W", 0x0C80, 0x0C80), 3, "", "R", "W", 1, 1, 4, 4, 0, 0},
      {"0x0AFF is a 4-byte code", row("R", "W", 0x0AFF, 0x0AFF), 3, "", "R", "W", 1, 1, 4, 4, 0, 0},
      {"0x0C81 is a long code", row("R", "W", 0x0C81, 0x0C81), 3, "", "R", "W", 1, 1, 8, 8, 0, 0},
      {"long write code with offset adds an element", row("R", "W{2}", 0, 0x0B00), 3, "", "R", "W", 1, 4, 4, 4, 0, 2},
      {"both long codes with offsets", row("R{2}", "=", 0x0B00, 0x0B00), 3, "", "R", "R", 1, 5, 4, 4, 2, 2},
      {"no read access", row("R{2}", "W", 0), 2, "", "", "W", 1, 1, 4, 4, 0, 0},
      {"no access at all", row("R", "W", 0), 0, "P.", "", "", 1, 1, 4, 4, 0, 0},
      {"LN rounds up to words", row("R", "W", 0, 0, "LN10"), 3, "", "R", "W", 1, 1, 12, 12, 0, 0},
      {"LN8", row("R", "W", 0, 0, "LN8"), 3, "", "R", "W", 1, 1, 8, 8, 0, 0},
      {"LN0", row("R", "W", 0x1000, 0, "LN0"), 3, "", "R", "", 1, 0, 0, 0, 55, 0},
      {"lower-case ln", row("R", "W", 0, 0, "x ln5"), 3, "", "R", "W", 1, 1, 8, 8, 0, 0},
      {"complete array text", row("R", "W", 0, 0, "ary10:2:5:3"), 3, "", "R", "W", 1, 2, 8, 12, 0, 0},
      {"array count only", row("R", "W", 0, 0, "ARY10"), 3, "", "R", "W", 1, 1, 4, 4, 0, 0},
      {"array text ending in a colon", row("R", "W", 0, 0, "ARY10:2:"), 3, "", "R", "W", 1, 1, 4, 4, 0, 0},
      {"zeros count as 1", row("R", "W", 0, 0, "ARY10:0:0:0"), 3, "", "R", "W", 1, 10, 4, 4, 0, 0},
      {"divisor 0 in 16 bits counts as 1", row("R", "W", 0, 0, "ARY10:1:65536:1"), 3, "", "R", "W", 1, 10, 4, 4,
       0, 0},
      {"count keeps 16 bits", row("R", "W", 0, 0, "ARY65535:1:1:2"), 3, "", "R", "W", 1, -1, 4, 8, 0, 0},
      {"longest lengths", row("R", "W", 0, 0, "ARY1:8191:1:8191"), 3, "", "R", "W", 1, 1, 32764, 32764, 0, 0},
      {"longest LN", row("R", "W", 0, 0, "LN32764"), 3, "", "R", "W", 1, 1, 32764, 32764, 0, 0},
      {"LN-3 rounds up to 0", row("R", "W", 0, 0, "LN-3"), 3, "", "R", "W", 1, 1, 0, 0, 0, 0},
      {"array text replaces an offset's count", row("R{7}", "W", 0, 0, "ARY6:1:2:1"), 3, "", "R", "W", 1, 3, 4, 4, 7,
       0},
      {"LN for reading, array text for writing", row("R", "W", 0, 0, "LN10 ARY8:1:2:3"), 3, "", "R", "W", 1, 4, 12,
       12, 0, 0},
      {"array text applies to the write side of any class", row("R", "W", 0x2000, 0, "ARY8:1:2:3"), 3, "", "R", "",
       1, 4, 0, 12, 55, 0},
  };
  for (const RowCase &c : cases) {
    SCOPED_TRACE(c.what);
    // Each case needs a fresh group and budget; the checks below then see the item of this row
    // alone.
    SetUp();
    const ItemRecord it = analyse_one(c.in, c.access, c.prefix);
    EXPECT_EQ(field_text(it.ReadName), c.read_name);
    EXPECT_EQ(field_text(it.WriteName), c.write_name);
    EXPECT_EQ(it.Rcod, c.rcod);
    EXPECT_EQ(it.Array, c.array);
    EXPECT_EQ(it.Rlen, c.rlen);
    EXPECT_EQ(it.Wlen, c.wlen);
    EXPECT_EQ(it.Rofs, c.rofs);
    EXPECT_EQ(it.Wofs, c.wofs);
    // The index of the row in its table, which is 0 for a single row, replaces the marker 99.
    EXPECT_EQ(it.Item, 0);
    // The address follows the name: a name emptied by the access or by the code class takes its
    // address with it.
    EXPECT_EQ(it.ReadAddr, c.read_name[0] != '\0' ? 21 : kNone16);
    EXPECT_EQ(it.WriteAddr, c.write_name[0] != '\0' ? 22 : kNone16);
    // Fields the analysis does not own keep the stored values.
    EXPECT_EQ(it.Rref, 0x1234);
    EXPECT_EQ(it.Radr, 31);
    EXPECT_EQ(it.Wadr, 32);
    EXPECT_EQ(it.REcod, 6);
    EXPECT_EQ(it.Wcod, 0x0102);
    // The class goes to Rcod; the codes it was derived from stay as they were stored.
    EXPECT_EQ(it.ReadCode, c.in.ReadCode);
    EXPECT_EQ(it.WriteCode, c.in.WriteCode);
    EXPECT_EQ(it.Carried280[0], 0xAB);
    EXPECT_EQ(it.Carried338[5], 0xCD);
  }
}

// One row with the names "R" and "W" whose options set the lengths. The code matters because the
// array text sets a read length for classes 0 and 5 only, while "LN" and the write side of the
// array text apply to any class.
struct LengthCase {
  const char *what;
  uint16_t read_code;
  const char *options;
  const char *length;  // the length reported; nullptr when the row fits
};

// A length the signed 16-bit length fields cannot hold is reported with the
// group's Header, in full precision, and the group takes no items from the
// table.
TEST_F(TypbTest, LengthsTheFieldsCannotHoldAreErrors) {
  // The check uses 64-bit values after rounding: 32765 + 3 = 32768 is already a multiple of 4 and
  // one too many, while 32764 stays. 2147483647 + 3 rounds down to 2147483648 without wrapping,
  // and R = 2147483647 gives 4 x R = 8589934588. Where "LN" and an array text meet, "LN" replaces
  // the read length before the check, so R = 9000 beside "LN8" is no error.
  const LengthCase cases[] = {
      {"LN70000 would read 4464 bytes", 0, "LN70000", "70000"},
      {"LN40000 would be negative", 0, "LN40000", "40000"},
      {"LN32765 rounds up beyond the range", 0, "LN32765", "32768"},
      {"LN32764 fits", 0, "LN32764", nullptr},
      {"a negative LN", 0, "LN-4", "-4"},
      {"LN at the end of the 32-bit range is not wrapped", 0, "LN2147483647", "2147483648"},
      {"LN beyond the 32-bit range is held at its end", 0, "LN99999999999", "2147483648"},
      {"LN of a class that reads no element", 0x1000, "LN40000", "40000"},
      {"read side of an array text", 0, "ARY1:8192:1:1", "32768"},
      {"read side of an array text, class 5", 0x5000, "ARY1:-1:1:1", "-4"},
      {"write side of an array text", 0, "ARY1:1:1:8192", "32768"},
      {"read length first, once per row", 0, "ARY1:9000:1:10000", "36000"},
      {"R at the end of the 32-bit range", 0, "ARY1:2147483647:1:1", "8589934588"},
      {"the read side of a class that reads no element is not set", 0x1000, "ARY1:9000:1:1", nullptr},
      {"but its write side is", 0x2000, "ARY1:1:1:9000", "36000"},
      {"LN replaces the read side of the array text", 0, "LN8 ARY1:9000:1:1", nullptr},
      {"LN is the read length beside an array text", 0, "LN40000 ARY1:1:1:1", "40000"},
      {"the array text's write side follows LN", 0, "LN8 ARY1:1:1:9000", "36000"},
      {"an incomplete array text sets 4", 0, "ARY70000:9000", nullptr},
      {"zeros in an array text count as 1", 0, "ARY1:0:1:0", nullptr},
      {"lower-case option words", 0, "ln70000", "70000"},
  };
  for (const LengthCase &c : cases) {
    SCOPED_TRACE(c.what);
    SetUp();
    // Access 3 keeps both sides, though the length check does not look at names or access.
    const std::string printed = analyse({row("R", "W", c.read_code, 0, c.options)}, 3, "",
                                        c.length == nullptr ? TypbAnalysis::done : TypbAnalysis::length_out_of_range);
    if (c.length == nullptr) {
      EXPECT_EQ(printed, "");
      EXPECT_EQ(items().size(), 1u);
      continue;
    }
    // The whole output is compared, so a second message for the same row would fail: with
    // "ARY1:9000:1:10000" the read length 36000 is reported and the write length 40000 is not
    // checked any more.
    EXPECT_EQ(printed, std::string("ERROR B1 ->Length ") + c.length + " out of range 0..32767\n");
    EXPECT_EQ(listing_.error_count(), 1);
    EXPECT_TRUE(items().empty());
    EXPECT_EQ(budget_.created, 1u) << "the row counts toward the run's item limit";
  }
}

// Rows before the one that does not fit are completed, with their name
// messages; none after it is looked at; the group keeps what an earlier
// table of its name gave it.
TEST_F(TypbTest, ALengthThatDoesNotFitLeavesTheGroupAsItWas) {
  analyse({row("A", "", 0), row("B", "", 0)}, 3, "OLD.");
  ASSERT_EQ(items().size(), 2u);
  // Set by hand, since a completed analysis leaves both counters at 0; without values here the
  // checks at the end could not tell kept from cleared.
  state().ReadItems = 2;
  state().WriteItems = 1;

  // 127 characters fit on their own, but "P." makes 129. The first row therefore reports its name.
  // The third would report both a name and a length if the loop went on past the second.
  const std::string long_name(127, 'n');
  const std::string printed = analyse({row(long_name, "", 0), row("R", "W", 0, 0, "LN40000"),
                                       row(long_name, "", 0, 0, "LN70000")},
                                      3, "P.", TypbAnalysis::length_out_of_range);
  // The name message comes first because the rows are completed one by one, each with its length
  // check before its names.
  EXPECT_EQ(printed, "ERROR->To long ItemName: P." + long_name + "\nERROR B1 ->Length 40000 out of range 0..32767\n");
  EXPECT_EQ(listing_.error_count(), 2);
  ASSERT_EQ(items().size(), 2u);
  EXPECT_EQ(field_text(items()[0].ReadName), "OLD.A");
  EXPECT_EQ(field_text(items()[1].ReadName), "OLD.B");
  EXPECT_EQ(state().ReadItems, 2);
  EXPECT_EQ(state().WriteItems, 1);
  EXPECT_EQ(budget_.created, 5u) << "every row of both tables counts toward the run's item limit";
}

// The rows of a table that does not fit still count toward the run's item
// limit: the next table finds the limit reached.
TEST_F(TypbTest, RowsOfATableThatDoesNotFitStillCountTowardTheLimit) {
  // Room for three more items: the first table takes two places although it fails, and the one
  // left is too few for the second table.
  budget_.created = kRunItemLimit - 3;
  model_.definitions[0] = group_definition("B1", "", "", 3);
  const std::vector<ItemRecord> rows = {row("R", "W", 0, 0, "LN40000"), row("S", "", 0)};
  EXPECT_EQ(analyse_typb_group(model_, 0, TypbRows{2, rows, false}, budget_, listing_),
            TypbAnalysis::length_out_of_range);
  EXPECT_EQ(budget_.created, kRunItemLimit - 1);
  EXPECT_EQ(analyse_typb_group(model_, 0, TypbRows{2, rows, false}, budget_, listing_), TypbAnalysis::item_limit);
  EXPECT_TRUE(items().empty());
}

TEST_F(TypbTest, OptionsAreUpperCasedUpToTheirEnd) {
  ItemRecord r = row("R", "W", 0);
  // The count of 13 covers "mux=*,ln4", its terminator and the three letters behind it, which a
  // copy by string length would leave out.
  std::memcpy(r.Options, "mux=*,ln4\0abc", 13);
  const ItemRecord it = analyse_one(r);
  EXPECT_EQ(std::string(it.Options, 13), std::string("MUX=*,LN4\0abc", 13));
  EXPECT_EQ(it.Rlen, 4);
}

TEST_F(TypbTest, TagReferencesRemoveSides) {
  ItemRecord r = row("READNAME", "WRITENAME", 0);
  // 0 is a tag reference like any other; kNone16 alone stands for none.
  r.ReadTagRef = 0;
  const ItemRecord read_gone = analyse_one(r, 3, "P.");
  EXPECT_EQ(read_gone.ReadName[0], '\0');
  EXPECT_EQ(read_gone.ReadAddr, kNone16);
  EXPECT_EQ(field_text(read_gone.WriteName), "P.WRITENAME");
  EXPECT_EQ(std::string(read_gone.ReadName + 1, 7), "EADNAME") << "only the first byte is cleared";

  SetUp();
  r = row("READNAME", "WRITENAME", 0);
  // The same on the write side: the name and its address go, while the read side keeps its address
  // and gets the Item text.
  r.WriteTagRef = 7;
  const ItemRecord write_gone = analyse_one(r, 3, "P.");
  EXPECT_EQ(field_text(write_gone.ReadName), "P.READNAME");
  EXPECT_EQ(write_gone.WriteName[0], '\0');
  EXPECT_EQ(write_gone.WriteAddr, kNone16);
  EXPECT_EQ(write_gone.ReadAddr, 21);
}

TEST_F(TypbTest, NamesFillingTheirFieldAreCutOnlyWhenPrefixed) {
  // 128 characters fill the field and leave no room for a terminator, so the name ends with the
  // field.
  const std::string full(128, 'n');
  const std::string line = "ERROR->To long ItemName: " + full + "\n";

  // "=" copies all 128 characters; each side is then reported and cut.
  EXPECT_EQ(analyse({row(full, "=", 0)}), line + line);
  EXPECT_EQ(listing_.error_count(), 2);
  EXPECT_EQ(field_text(items()[0].ReadName), full.substr(0, 127));
  EXPECT_EQ(field_text(items()[0].WriteName), full.substr(0, 127));

  // The brace cut keeps what stands before it whole.
  SetUp();
  // 125 characters and "{5" fit the field. "=" copies them with the brace, so each side takes
  // offset 5 and is cut to 125 characters before the name limit is checked.
  const std::string braced = full.substr(0, 125) + "{5";
  EXPECT_EQ(analyse({row(braced, "=", 0)}), "");
  EXPECT_EQ(field_text(items()[0].ReadName), full.substr(0, 125));
  EXPECT_EQ(items()[0].Rofs, 5);
  EXPECT_EQ(items()[0].Wofs, 5);

  // Item text and name together: 127 pass, 128 are reported whole.
  SetUp();
  // 100 + 27 = 127 characters pass. 100 + 28 = 128 are reported in full and then cut to 127, so
  // both items end up with the same name.
  const std::string prefix(100, 'p');
  EXPECT_EQ(analyse({row(full.substr(0, 27), "", 0), row(full.substr(0, 28), "", 0)}, 3, prefix),
            "ERROR->To long ItemName: " + prefix + full.substr(0, 28) + "\n");
  EXPECT_EQ(listing_.error_count(), 1);
  EXPECT_EQ(field_text(items()[0].ReadName), prefix + full.substr(0, 27));
  EXPECT_EQ(field_text(items()[1].ReadName), prefix + full.substr(0, 27));

  // A 128-character Item text in front of a one-character name.
  SetUp();
  // The cut to 127 characters takes off the last one of the Item text and the whole name of the
  // row.
  const std::string long_prefix(128, 'q');
  EXPECT_EQ(analyse({row("x", "", 0)}, 3, long_prefix), "ERROR->To long ItemName: " + long_prefix + "x\n");
  EXPECT_EQ(field_text(items()[0].ReadName), long_prefix.substr(0, 127));
}

TEST_F(TypbTest, RowsAreNumberedInOrder) {
  // The middle row is of class 1, which reads no element; it still takes its place in the
  // numbering.
  analyse({row("A", "", 0), row("B", "", 0x1000), row("C", "", 0)}, 1, "G.");
  ASSERT_EQ(items().size(), 3u);
  for (int16_t i = 0; i < 3; ++i) EXPECT_EQ(items()[i].Item, i);
  EXPECT_EQ(field_text(items()[2].ReadName), "G.C");
  EXPECT_EQ(budget_.created, 3u);
}

// Rows that could not be read, or were read in part, are no items.
TEST_F(TypbTest, UnreadableRowsLeaveTheGroupWithoutItems) {
  // Gives the group an item first, so that the emptying below can be seen.
  analyse({row("A", "", 0)});
  ASSERT_EQ(items().size(), 1u);
  // In contrast to a length out of range, this result clears what the group had. The two rows are
  // charged to the budget before the flag is looked at.
  EXPECT_EQ(analyse_typb_group(model_, 0, TypbRows{2, {}, true}, budget_, listing_),
            TypbAnalysis::rows_unreadable);
  EXPECT_TRUE(items().empty());
  EXPECT_EQ(state().ReadItems, 0);
}

// The reader hands no rows over where they do not fit the item records.
TEST_F(TypbTest, RowsNotHandedOverAreZeroItems) {
  // Two rows are counted but no records come with them, so nothing is copied and the items are
  // completed from zeros. Code 0 is of class 0, which gives Rcod 1 and one element. The Item text
  // "P." is not put in front of an empty name.
  EXPECT_EQ(analyse_rows(TypbRows{2, {}, false}, 3, "P."), "");
  ASSERT_EQ(items().size(), 2u);
  for (const ItemRecord &it : items()) {
    EXPECT_EQ(it.ReadName[0], '\0');
    EXPECT_EQ(it.WriteName[0], '\0');
    EXPECT_EQ(it.ReadAddr, kNone16);
    EXPECT_EQ(it.WriteAddr, kNone16);
    EXPECT_EQ(it.Rcod, 1);
    EXPECT_EQ(it.Array, 1);
    EXPECT_EQ(it.Options[0], '\0');
  }
}

TEST_F(TypbTest, ALaterMatchReplacesTheItems) {
  analyse({row("A", "", 0), row("B", "", 0)});
  ASSERT_EQ(items().size(), 2u);
  // Non-zero counters, to show that a completed table resets them even when it has no rows.
  state().ReadItems = 2;
  state().WriteItems = 2;
  analyse({});
  EXPECT_TRUE(items().empty()) << "a table without rows leaves none";
  EXPECT_EQ(state().ReadItems, 0);
  EXPECT_EQ(state().WriteItems, 0);
}

TEST_F(TypbTest, RunItemLimitIsCheckedBeforeReading) {
  // Two places are left, and a table of two rows may use both: reaching the limit exactly is
  // allowed.
  budget_.created = kRunItemLimit - 2;
  analyse({row("A", "", 0), row("B", "", 0)});
  EXPECT_EQ(budget_.created, kRunItemLimit);
  EXPECT_FALSE(items_fit(budget_, 1));
  // The limit is checked before the group is touched, so a refused table changes neither the items
  // nor the budget.
  EXPECT_EQ(analyse_typb_group(model_, 0, TypbRows{1, {}, false}, budget_, listing_), TypbAnalysis::item_limit);
  EXPECT_EQ(items().size(), 2u) << "the group keeps what it had";
  EXPECT_EQ(budget_.created, kRunItemLimit);
}

}  // namespace
