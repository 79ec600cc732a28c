// The report, byte for byte, on models built by hand.
#include "tool/report.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "model/text.h"
#include "model/vocabulary.h"
#include "tests/support/ct_fixture.h"

namespace {

using testing_util::item_record;

// The rule lines as the report prints them, newline included: 83 wide around the servers, 143 wide
// around the items of a group.
const std::string kHyphens83 = std::string(83, '-') + "\n";
const std::string kDots83 = std::string(83, '.') + "\n";
const std::string kHyphens143 = std::string(143, '-') + "\n";
const std::string kDots143 = std::string(143, '.') + "\n";
// A second copy of the heading in print_group; a change to the columns there has to be made here
// too, and in the expected item rows.
const std::string kColumns =
    "Item Array Rlen Radr Rofs REcod Rcod Wlen Wadr Wofs Wcod  Rref                       ReadName   Addr Code"
    "                      WriteName   Addr Code\n";

// Holds a model, the level to print at, and a listing that writes into a string. A test fills the
// model, sets the level and compares what captured_report returns.
class Report : public ::testing::Test {
 protected:
  ConfigModel &model() { return model_; }

  // Clears the text first, so that a test may call it in a loop and each result holds one report
  // only.
  std::string captured_report() {
    printed_.clear();
    print_report(model_, verbose_level_, listing_);
    return printed_;
  }

  ConfigModel model_;
  std::string printed_;
  // Takes the address of printed_, which is declared before it and so is built earlier and
  // destroyed later.
  Listing listing_{&printed_};
  int32_t verbose_level_ = 0;

  // One server, a TYP-A group and a TYP-B group with items, and between them
  // a group whose table was not found (no items).
  void build_plant() {
    // Replaces the whole model, so nothing set earlier in a test survives; the three groups are
    // then filled by index in definitions, headers and states.
    model() = ConfigModel(1, 3);
    model().ReadHeaders = 2;
    model().WriteHeaders = 1;
    ServerRecord &server = model().servers[0];
    set_field_text(server.ServerName, "SRV_A");
    set_field_text(server.ServerIdent, "Vendor.Sim.1");
    set_field_text(server.ServerOptions, "Mux=3");

    GroupDefinition &def_a = model().definitions[0];
    set_field_text(def_a.Header, "MOTORS");
    // Prints as " a03": the hex column is four wide and pads with blanks, not zeros.
    def_a.Access = 0x0A03;
    def_a.ReadPrio = 3;
    model().headers[0].RdIdx = 4;
    model().headers[0].WrIdx = -1;
    GroupState &typ_a = model().states[0];
    typ_a.Type = kTypaTable;
    typ_a.StarHeader = 1;
    typ_a.ReadItems = 2;
    typ_a.WriteItems = 1;
    typ_a.found_write_ref = 1;
    typ_a.MinAddr = 0;
    typ_a.Boundary = 2;
    typ_a.DataLength = 4;
    typ_a.RdIntervalChange = 1000;
    typ_a.RdIntervalContinous = 60000;
    // The three kNone16 references (Rref, Wadr, WriteAddr) must come out as hyphens, and the unset
    // WriteName as 30 blanks, so the columns behind it still line up.
    const ItemRecord read_only = item_record({.Item = 0,
                                   .Rref = kNone16,
                                   .ReadName = "MOT.SPEED[0]",
                                   .Radr = 0,
                                   .Wadr = kNone16,
                                   .Array = 1,
                                   .Rlen = 2,
                                   .REcod = 10,
                                   .Rcod = 2,
                                   .Wcod = -1,
                                   .ReadTagRef = 0,
                                   .WriteTagRef = 0,
                                   .ReadAddr = 0,
                                   .ReadCode = 0x2001,
                                   .WriteAddr = kNone16});
    // Has both directions filled, so every address column shows a number; Wadr and WriteAddr are
    // 0, which must print as 0 and not as the hyphen for none.
    const ItemRecord read_write = item_record({.Item = 1,
                                   .Rref = 1,
                                   .ReadName = "MOT.SPEED[1]",
                                   .WriteName = "MOT.SPEED[1]",
                                   .Radr = 1,
                                   .Wadr = 0,
                                   .Array = 1,
                                   .Rlen = 2,
                                   .REcod = 10,
                                   .Rcod = 2,
                                   .Wcod = 8193,
                                   .Rofs = 2,
                                   .Wlen = 2,
                                   .ReadTagRef = 0,
                                   .WriteTagRef = 0,
                                   .ReadAddr = 1,
                                   .ReadCode = 0x2001,
                                   .WriteAddr = 0,
                                   .WriteCode = 0x2001});
    typ_a.Items = {read_only, read_write};

    // Has a header and a valid ReadPrio but no items, so only the empty item list can keep it out
    // of the report.
    set_field_text(model().definitions[1].Header, "MISSING");
    model().definitions[1].ReadPrio = 10;

    GroupDefinition &def_b = model().definitions[2];
    set_field_text(def_b.Header, "PUMPS");
    def_b.Access = 0x0003;
    def_b.ReadPrio = 0;
    model().headers[2].RdIdx = 10000;
    model().headers[2].WrIdx = 10000;
    GroupState &typ_b = model().states[2];
    typ_b.Type = kTypbTable;
    typ_b.Chain = -1;
    typ_b.ReadItems = 1;
    typ_b.WriteItems = 1;
    typ_b.MinAddr = 7;
    typ_b.Boundary = 4;
    typ_b.DataLength = 12;
    // The lowest 32-bit value, written as a subtraction because 2147483648 does not fit a 32-bit
    // int. Its 11 characters overflow the six-wide column and move the rest of the line to the
    // right.
    typ_b.RdIntervalChange = -2147483647 - 1;
    // The reverse of the read-only item: the read side has no addresses and no name. Its ReadCode
    // of -32768 prints as ffff8000, eight digits in a column of four.
    const ItemRecord write_only = item_record({.Item = 0,
                                   .Rref = kNone16,
                                   .WriteName = "PUMP.CMD",
                                   .Radr = kNone16,
                                   .Wadr = 3,
                                   .Array = 1,
                                   .Rlen = 4,
                                   .Rcod = -1,
                                   .Wcod = 4097,
                                   .Wlen = 4,
                                   .ReadTagRef = 0,
                                   .WriteTagRef = 0,
                                   .ReadAddr = kNone16,
                                   .ReadCode = -32768,
                                   .WriteAddr = 5,
                                   .WriteCode = 0x1001});
    // A name that fills its field: the next field must not show through.
    const ItemRecord long_name = item_record({.Item = 1,
                                   .Rref = kNone16,
                                   .ReadName = std::string(128, 'R'),
                                   .WriteName = "NEXT",
                                   .Radr = 7,
                                   .Wadr = kNone16,
                                   .Array = -3,
                                   .Rlen = 12,
                                   .REcod = -128,
                                   .Rcod = 0,
                                   .Wcod = -1,
                                   .Rofs = -12,
                                   .Wofs = 32767,
                                   .ReadTagRef = 0,
                                   .WriteTagRef = 0,
                                   .ReadAddr = 65534,
                                   .ReadCode = 0x7ffe,
                                   .WriteAddr = kNone16,
                                   .WriteCode = -1});
    // Items print in the order of this list. The second one also tests the edges: ReadAddr 65534
    // is the highest value still shown as a number, Wofs 32767 overflows its four-wide column, and
    // WriteCode -1 shows as ffffffff.
    typ_b.Items = {write_only, long_name};
  }

  // What level 1 prints for build_plant. The server's values are repeated here as literal text, so
  // the two must change together.
  std::string plant_summary() {
    return kHyphens83 + "OPC Servers:\n" + " ServerHeaders:1 ReadHeaders:2 WriteHeaders :1\n" + kDots83 +
           "   0            SRV_A                   Vendor.Sim.1                          Mux=3\n" + kHyphens83;
  }
};

// The model is filled on purpose: an empty result then comes from the level and not from an empty
// model.
TEST_F(Report, PrintsNothingBelowLevelOne) {
  build_plant();
  for (int level : {0, -1}) {
    verbose_level_ = level;
    EXPECT_EQ(captured_report(), "") << "level " << level;
  }
}

TEST_F(Report, LevelOneListsServersAndKeepsEveryTextInsideItsField) {
  model() = ConfigModel(2, 1);
  model().ReadHeaders = 3;
  model().WriteHeaders = 4;
  // Name and options fill their fields with no zero byte; the following
  // field or record must not be printed with them.
  set_field_text(model().servers[0].ServerName, "SERVER_NAME_16CH");
  // This one is shorter than its field, so it ends at a zero byte and is padded with 20 blanks to
  // the 30 of its column.
  set_field_text(model().servers[0].ServerIdent, "Ident.Zero");
  set_field_text(model().servers[0].ServerOptions, std::string(96, 'o'));
  set_field_text(model().servers[1].ServerName, "SECOND");
  // 37 characters in a column of 30: the text must not be cut. The options of this server stay
  // unset and print as 30 blanks at the end of the row.
  set_field_text(model().servers[1].ServerIdent, "Vendor.OPC.Server.With.A.Long.Ident.2");
  // A group with items is not shown below level 2.
  set_field_text(model().definitions[0].Header, "HIDDEN");
  model().states[0].Type = kTypaTable;
  // One default item is enough to make the group eligible at level 2, so its absence from the
  // output is the work of the level.
  model().states[0].Items.resize(1);
  verbose_level_ = 1;

  const std::string expected = kHyphens83 + "OPC Servers:\n" + " ServerHeaders:2 ReadHeaders:3 WriteHeaders :4\n" +
                               kDots83 + "   0 SERVER_NAME_16CH                     Ident.Zero " + std::string(96, 'o') +
                               "\n" +
                               "   1           SECOND Vendor.OPC.Server.With.A.Long.Ident.2                               \n" +
                               kHyphens83;
  EXPECT_EQ(captured_report(), expected);
}

// Compares the whole output, so the order of the blocks, the numbers 0 and 2 in the headers and
// each blank count.
TEST_F(Report, LevelTwoShowsEveryGroupWithItems) {
  build_plant();
  const std::string expected =
      plant_summary() +
      // TYP-A group: Access in hex, a negative index, a read-only item and a
      // read-write item.
      "TYP-A HEADER:  0           MOTORS\n"
      "  Server:   0 Access: a03 NrItems:2 MinAddr:   0 DataLength:   4 found_write_ref:1\n"
      "  ReadItems:2  WriteItems:1 Boundary:2 RdIdx:4  WrIdx:-1\n"
      "  RdIntervalChange:   1000 RdIntervalContinous: 60000 StarHeader:1 ReadPrio: 3POLL\n" +
      kColumns + kDots143 +
      "   0    1    2     0    0    10    2    0     -    0   -1     -                   MOT.SPEED[0]     0 2001"
      "                                    -    0\n"
      "   1    1    2     1    2    10    2    2     0    0 8193     1                   MOT.SPEED[1]     1 2001"
      "                   MOT.SPEED[1]     0 2001\n" +
      kHyphens143 +
      // The group without items (table not found) is left out. TYP-B group:
      // a write-only item with a negative read code, a full-width name, and
      // ReadPrio 0.
      "TYP-B HEADER:  2            PUMPS\n"
      "  Server:   0 Access:   3 NrItems:2 MinAddr:   7 DataLength:  12 found_write_ref:0\n"
      "  ReadItems:1  WriteItems:1 Boundary:4 RdIdx:10000  WrIdx:10000\n"
      "  RdIntervalChange: -2147483648 RdIntervalContinous:     0 StarHeader:0 ReadPrio: ERROR\n" +
      kColumns + kDots143 +
      "   0    1    4     -    0     0   -1    4     3    0 4097     -                               "
      "     - ffff8000                       PUMP.CMD     5 1001\n"
      "   1   -3   12     7  -12  -128    0    0     - 32767   -1     - " +
      std::string(128, 'R') + " 65534 7ffe                           NEXT     - ffffffff\n" + kHyphens143;

  // Level 3 has no threshold of its own in print_report, so it must give the same text as level 2.
  for (int level : {2, 3}) {
    verbose_level_ = level;
    EXPECT_EQ(captured_report(), expected) << "level " << level;
  }
  EXPECT_EQ(listing_.error_count(), 0);
}

TEST_F(Report, LevelTwoWithoutGroupsOrItemsIsTheSummaryAlone) {
  build_plant();
  verbose_level_ = 2;
  // Group 1 never had items, so after these two calls all three groups are skipped, one by one.
  model().states[0].Items.clear();
  model().states[2].Items.clear();
  EXPECT_EQ(captured_report(), plant_summary());

  // The second way to the same text: no groups at all, so the loop over them has nothing to visit.
  // The server fields repeat those of build_plant, because plant_summary expects them.
  model() = ConfigModel(1, 0);
  model().ReadHeaders = 2;
  model().WriteHeaders = 1;
  set_field_text(model().servers[0].ServerName, "SRV_A");
  set_field_text(model().servers[0].ServerIdent, "Vendor.Sim.1");
  set_field_text(model().servers[0].ServerOptions, "Mux=3");
  EXPECT_EQ(captured_report(), plant_summary());
}

// Covers both ends of the range that has words, 1 to 10, and the values just outside it, 0 and 11,
// along with the highest 16-bit value.
TEST_F(Report, ReadPrioWordEndsTheIntervalLine) {
  struct Case {
    uint16_t read_prio;
    const char *word;
  };
  const Case cases[] = {
      {0, " ERROR"}, {1, " 1POLL"}, {5, " 5POLL"}, {9, " 9POLL"}, {10, " ONCHG"}, {11, " ERROR"}, {0xFFFF, " ERROR"},
  };
  // No servers and one group; the default item gets the group past the empty-list check, without
  // which no interval line would be printed.
  model() = ConfigModel(0, 1);
  model().states[0].Type = kTypaTable;
  model().states[0].Items.resize(1);
  verbose_level_ = 2;
  for (const Case &c : cases) {
    // Only ReadPrio changes from round to round, so the rest of the interval line stays fixed.
    model().definitions[0].ReadPrio = c.read_prio;
    const std::string out = captured_report();
    // Each word carries the blank that print_group prints before it, and the newline at the end
    // proves that nothing follows the word.
    const std::string line =
        std::string("  RdIntervalChange:      0 RdIntervalContinous:     0 StarHeader:0 ReadPrio:") + c.word + "\n";
    // Searches for the one line instead of comparing the whole report, so the group's other lines
    // may change without touching this test.
    EXPECT_NE(out.find(line), std::string::npos) << "ReadPrio " << c.read_prio << "\n" << out;
  }
  EXPECT_EQ(listing_.error_count(), 0);
}

TEST(PrintAddress, PrintsTheValueOrAHyphenForNone) {
  struct Case {
    uint16_t value;
    const char *text;
  };
  // 65534 and 65535 sit on either side of the border between a number and the mark for none; each
  // expected text is six characters long.
  const Case cases[] = {
      {0, "     0"}, {7, "     7"}, {12345, " 12345"}, {65534, " 65534"}, {65535, "     -"},
  };
  for (const Case &c : cases) {
    // A new string and listing for each case, so the text of one value cannot run into the next.
    std::string printed;
    Listing listing(&printed);
    print_address(c.value, listing);
    EXPECT_EQ(printed, c.text) << c.value;
  }
}

}  // namespace
