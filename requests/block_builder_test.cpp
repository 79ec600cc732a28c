/*
 * These tests check build_request_blocks by running it over small models made in memory and
 * comparing the changed model, the printed listing and the collected findings with expected
 * values. A test calls fresh_model first, then set_group for its groups, then makes its own
 * changes to headers, definitions or states, and last calls build. That order matters, because
 * fresh_model replaces the whole model and set_group overwrites a group's definition and header.
 * Most tests are tables of cases whose loop starts again from a fresh model, so one case leaves
 * nothing behind for the next.
 */
#include "requests/block_builder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "model/diagnostics.h"
#include "model/model.h"
#include "model/vocabulary.h"
#include "model/text.h"
#include "tests/support/ct_fixture.h"

namespace {

using testing_util::group_definition;
using testing_util::group_header;
using testing_util::server_record;

// A read-only item of a TYP-A group as item analysis leaves it.
ItemRecord read_item_at(uint16_t radr, int16_t array, int16_t rlen, int8_t rcod = 0) {
  // The read name must not be empty: link_write_items sets Radr and ReadAddr to kNone16 for an
  // item without one, and the address under test would be lost. Wcod -1 keeps the item out of
  // WriteItems, and passing -1 as rcod keeps it out of ReadItems too while its address still
  // counts.
  return testing_util::item_record({.ReadName = "R",
                                    .Radr = radr,
                                    .Wadr = kNone16,
                                    .Array = array,
                                    .Rlen = rlen,
                                    .Rcod = rcod,
                                    .Wcod = -1,
                                    .ReadTagRef = 0,
                                    .WriteTagRef = 0,
                                    .ReadAddr = radr,
                                    .WriteAddr = kNone16});
}

// Holds the model, the listing and the text the listing prints into. References to model_ stay
// good across fresh_model, which assigns to the same object, but a reference to one of its groups
// must be taken again afterwards.
class BuildRequestBlocks : public ::testing::Test {
 protected:
  // A fresh model with one server and `groups` groups, each of them on that
  // server, with no table and no items.
  ConfigModel &fresh_model(uint32_t groups, const std::string &server_options = "") {
    // A new listing starts with no errors counted and no fatal mark, which the case loops need
    // when they compare error_count() after a run.
    listing_ = Listing(&printed_);
    model_ = ConfigModel(1, groups);
    model_.servers[0] = server_record("SRV", "", server_options);
    return model_;
  }

  // Replaces the definition and the whole header of group g, so intervals, priority and similar
  // settings have to be written after this call. Chain -1 leaves the group unchained, and Server
  // is not touched. The default data type 4 gives address units of 4 bytes.
  GroupState &set_group(uint32_t g, uint32_t type, const std::string &table, std::vector<ItemRecord> items,
                        uint8_t data_type = 4) {
    model_.definitions[g] = group_definition(table);
    model_.headers[g] = group_header(table);
    model_.headers[g].DataType = data_type;
    GroupState &state = model_.states[g];
    state.Type = type;
    state.Chain = -1;
    state.Items.assign(items.begin(), items.end());
    return state;
  }

  // Returns only what this run printed, since the text is cleared first. The error count and the
  // fatal mark in the listing are not reset here, only by fresh_model.
  std::string build() {
    printed_.clear();
    build_request_blocks(model_, listing_, diagnostics_);
    return printed_;
  }

  ConfigModel model_;
  std::string printed_;
  // Declared after printed_, so the string it writes to is built before it and destroyed after it.
  Listing listing_{&printed_};
  // Where request building reports what it finds; none, as in the generator, unless a test sets it.
  Diagnostics *diagnostics_ = nullptr;
};

// ------------------------------------------------------------ poll intervals

TEST_F(BuildRequestBlocks, PollIntervalsAreReadInSecondsAndStoredInMilliseconds) {
  // One Intervals text with the two millisecond values expected from it. The cases with read_prio
  // 10 take the change-driven path, where the header's text is cut after its first token.
  struct Case {
    std::string text;  // the Intervals field; up to 36 bytes, no terminator at 36
    uint16_t read_prio;
    int32_t change;
    int32_t continuous;
    int cut_at;  // the byte the change-driven cut sets to zero, -1 for none
  };
  // Values are truncated, so "0.0019" is 1.9 ms and gives 1. A token must be a number as a whole:
  // "1s" gives 0 while the 2 behind it still gives 2000. "2147484" would be 2147484000 ms, above
  // 2147483647, and gives INT32_MIN. In ",,5 60" the first token is byte 2, so the cut falls on
  // byte 3, yet 60000 is still stored because the values come from a copy made before the cut. The
  // last text fills all 36 bytes.
  const Case cases[] = {
      {"2.5", 1, 2500, 0, -1},
      {"1,10", 1, 1000, 10000, -1},
      {"0.5;30", 1, 500, 30000, -1},
      {"  0.5 ;  30  ", 1, 500, 30000, -1},
      {" 1 , 10 ", 1, 1000, 10000, -1},
      {"", 1, 0, 0, -1},
      {":|/\\=,; ", 1, 0, 0, -1},
      {"0.0019", 1, 1, 0, -1},
      {"-0.0009", 1, 0, 0, -1},
      {"2;3;4", 1, 2000, 3000, -1},
      {"1s,2", 1, 0, 2000, -1},
      {"2,x", 1, 2000, 0, -1},
      {"inf", 1, 0, 0, -1},
      {"nan,5", 1, 0, 5000, -1},
      {"0x10", 1, 0, 0, -1},
      {"\t5", 1, 5000, 0, -1},  // a tab is white space, not a separator
      {"5\t,6", 1, 0, 6000, -1},
      {"1e10", 1, INT32_MIN, 0, -1},
      {"-1e10,-1.5", 1, INT32_MIN, -1500, -1},
      {"2000000", 1, 2000000000, 0, -1},
      {"2147484", 1, INT32_MIN, 0, -1},
      {"-2147484", 1, INT32_MIN, 0, -1},
      {"5,60", 10, 5000, 60000, 1},
      {",,5 60", 10, 5000, 60000, 3},
      {"5", 10, 5000, 0, -1},
      {"", 10, 0, 0, -1},
      {",;", 10, 0, 0, -1},
      {std::string(35, '0') + "5", 10, 5000, 0, -1},
  };
  for (const Case &c : cases) {
    ConfigModel &model = fresh_model(1);
    set_group(0, kTypaTable, "T", {});
    // Set after set_group, which has just replaced the definition.
    model.definitions[0].ReadPrio = c.read_prio;
    GroupHeader &header = model.headers[0];
    // Copied as raw bytes, so that the 36-byte text can fill the field and leave no room for a
    // terminator.
    std::memcpy(header.Intervals, c.text.data(), c.text.size());
    // The field's neighbour reads ",37"; it is no part of the text.
    header.ValueA = 0x0037332C;
    // The expected header is the one before the run with at most one byte zeroed, so the
    // comparison below also catches a write outside Intervals. If the 36-byte text were read on
    // into ValueA, its ",37" would give a second interval of 37000 ms instead of 0.
    GroupHeader expected = header;
    if (c.cut_at >= 0) expected.Intervals[c.cut_at] = '\0';

    EXPECT_EQ(build(), "");
    const GroupState &state = model.states[0];
    EXPECT_EQ(state.RdIntervalChange, c.change) << '"' << c.text << '"';
    EXPECT_EQ(state.RdIntervalContinous, c.continuous) << '"' << c.text << '"';
    EXPECT_EQ(std::memcmp(&header, &expected, sizeof header), 0) << '"' << c.text << '"';
  }
}

// Poll intervals of a group with read items that the millisecond fields
// cannot hold, or that are negative, are told to the diagnostics, once per
// table and text, at the first group that takes them.
TEST_F(BuildRequestBlocks, PollIntervalsTheFieldsCannotHoldAreWarned) {
  // With read_items false, the two groups of table T have no read items and must stay without a
  // warning, while the group of table U still gets one.
  struct Case {
    const char *text;
    uint16_t read_prio;
    bool read_items;
    const char *taken_as;  // nullptr: no warning
  };
  // 2147483.647 s is the last value that fits and one millisecond more does not. "-0.0009"
  // truncates to 0 and so is not negative, and text that is no number counts as 0 without a
  // warning. The kPollOnChange case still reports the whole "5,-60", because the text is saved
  // before the header loses its second interval.
  const Case cases[] = {
      {"2147483.647,0", 1, true, nullptr},
      {"-0.0009", 1, true, nullptr},
      {"abc,1s", 1, true, nullptr},
      {"2147483.648", 1, true,
       "RdIntervalChange -2147483648 ms (2147483.648 s is more than the 32-bit field holds in milliseconds)"},
      {"1,-2", 1, true, "RdIntervalContinous -2000 ms (-2 s is negative)"},
      {"5,-60", kPollOnChange, true, "RdIntervalContinous -60000 ms (-60 s is negative)"},
      {"-1,1e10", 1, true,
       "RdIntervalChange -1000 ms (-1 s is negative); RdIntervalContinous -2147483648 ms (1e10 s is more than the "
       "32-bit field holds in milliseconds)"},
      {"-1", 1, false, "RdIntervalChange -1000 ms (-1 s is negative)"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.text);
    ConfigModel &model = fresh_model(3);
    // Made anew for each case, so findings of an earlier case are not compared again.
    Diagnostics diagnostics;
    diagnostics_ = &diagnostics;
    // Two groups of table T (with read items where the case says so) and
    // one of table U (always with read items), all with the same text.
    for (uint32_t g = 0; g < 3; ++g) {
      const bool read = c.read_items || g == 2;
      // An empty ItemRecord has no read name, so it loses its read address during linking and then
      // gets Rcod -1, which leaves ReadItems at 0.
      const ItemRecord item = read ? read_item_at(static_cast<uint16_t>(10 * g), 1, 4) : ItemRecord{};
      set_group(g, kTypaTable, g < 2 ? "T" : "U", {item});
      set_field_text(model.headers[g].Intervals, c.text);
      model.definitions[g].ReadPrio = c.read_prio;
      // The third value comes back as place.number in a finding: 4, 5 and 6 for groups 0, 1 and 2.
      // It tells which group a warning was raised for.
      model.states[g].origin = GroupOrigin{1, false, g + 4};
    }
    EXPECT_EQ(build(), "");
    std::vector<std::string> found;
    for (const Finding &w : diagnostics.findings) {
      EXPECT_EQ(w.id, Diag::interval_range);
      found.push_back(w.text + " | " + std::to_string(w.place.number) + " | " + w.taken_as);
    }
    std::vector<std::string> expected;
    if (c.taken_as != nullptr) {
      // Number 4 is group 0, the first with table T. Group 1 has the same table and text, so a
      // finding with number 5 would mean the repeat was not suppressed.
      if (c.read_items) expected.push_back("T Intervals " + std::string(c.text) + " | 4 | " + c.taken_as);
      expected.push_back("U Intervals " + std::string(c.text) + " | 6 | " + c.taken_as);
    }
    EXPECT_EQ(found, expected);
  }
}

// --------------------------------------------------------- dataset figures

TEST_F(BuildRequestBlocks, DatasetFiguresAndSizeLimit) {
  struct Case {
    const char *what;
    uint8_t data_type;
    std::vector<ItemRecord> items;
    uint16_t boundary;
    uint16_t min_addr;
    uint32_t data_end;
    uint32_t data_length;
    int32_t read_items;
    int32_t write_items;
    std::string output;
  };
  // Counts as a read item and as a write item at once, because the counts look only at whether
  // Rcod and Wcod are 0 or above, not at the names.
  ItemRecord writer = read_item_at(2, 1, 4);
  writer.Wcod = 0;
  // An item ends at unit * Radr + Array * Rlen, plus 16 when Rcod is 1, and the length is the
  // highest end less the lowest start. In the first case the ends are 2*10+2 = 22 and 2*20+4*2 =
  // 48, and the start is 2*10 = 20, so the length is 28. In the second, 4 + 2*3 + 16 = 26 and 26 -
  // 4 = 22. With an address but no read item, DataEnd is still 16 while the length is 0.
  const Case cases[] = {
      {"two-byte units", 3, {read_item_at(10, 1, 2), read_item_at(20, 4, 2)}, 2, 10, 48, 28, 2, 0, ""},
      {"Rcod 1 adds a 16-byte block header", 2, {read_item_at(4, 2, 3, 1)}, 1, 4, 26, 22, 1, 0, ""},
      {"no read address", 4, {read_item_at(kNone16, 1, 4), read_item_at(kNone16, 1, 4)}, 4, kNone16, 0, 0, 0, 0, ""},
      {"other read codes add no header", 4, {read_item_at(0, 1, 4, 5)}, 4, 0, 4, 4, 1, 0, ""},
      {"addresses without read items", 4, {read_item_at(3, 1, 4, -1)}, 4, 3, 16, 0, 0, 0, ""},
      {"items without address stay out", 4, {read_item_at(kNone16, 100, 4), read_item_at(7, 1, 4)}, 4, 7, 32, 4, 1, 0, ""},
      {"no items", 4, {}, 4, kNone16, 0, 0, 0, 0, ""},
      {"byte units from the low four bits", 0x12, {read_item_at(1, 1, 1)}, 1, 1, 2, 1, 1, 0, ""},
      {"TYP-B units", 0x25, {read_item_at(1, 1, 1)}, 4, 1, 5, 1, 1, 0, ""},
      {"an unknown unit counts 4 bytes", 0, {read_item_at(1, 1, 1)}, 4, 1, 5, 1, 1, 0, ""},
      {"a write item", 4, {writer}, 4, 2, 12, 4, 1, 1, ""},
      {"65535 bytes pass", 2, {read_item_at(0, 5, 13107)}, 1, 0, 65535, 65535, 1, 0, ""},
      {"65536 bytes are too many",
       2,
       {read_item_at(0, 4, 16384)},
       1,
       0,
       65536,
       65536,
       1,
       0,
       "FATAL: Dataset \"T\" size of 65536 bytes exceeds maximum (65535)\n"},
      {"a negative length wraps and prints unsigned",
       4,
       {read_item_at(0, 1, -1)},
       4,
       0,
       0xFFFFFFFF,
       0xFFFFFFFF,
       1,
       0,
       "FATAL: Dataset \"T\" size of 4294967295 bytes exceeds maximum (65535)\n"},
  };
  for (const Case &c : cases) {
    ConfigModel &model = fresh_model(1);
    set_group(0, kTypaTable, "T", c.items, c.data_type);

    EXPECT_EQ(build(), c.output) << c.what;
    const GroupState &state = model.states[0];
    EXPECT_EQ(state.Boundary, c.boundary) << c.what;
    EXPECT_EQ(state.MinAddr, c.min_addr) << c.what;
    EXPECT_EQ(state.DataEnd, c.data_end) << c.what;
    EXPECT_EQ(state.DataLength, c.data_length) << c.what;
    EXPECT_EQ(state.ReadItems, c.read_items) << c.what;
    EXPECT_EQ(state.WriteItems, c.write_items) << c.what;
    const bool fatal = !c.output.empty();
    EXPECT_EQ(listing_.fatal_error(), fatal) << c.what;
    EXPECT_EQ(listing_.error_count(), fatal ? 1 : 0) << c.what;
  }
}

// The multiplexer number is filled in after the size check, so finding it in the last group shows
// that a fatal report does not stop the run. Group 2 has two items at the same address: the length
// is the highest end, 8 * 16384 = 131072, not the sum of both.
TEST_F(BuildRequestBlocks, EveryOversizedDatasetIsReportedAndTheLastStageStillRuns) {
  ConfigModel &model = fresh_model(3, "Mux=4");
  ItemRecord big = read_item_at(0, 4, 16384);
  set_field_text(big.Options, "MUX=*");
  set_group(0, kTypaTable, "ABCDEFGHIJKLMNOP", {big}, 2);
  // If the name were read past its field, the report would show a 9 after the P.
  set_field_text(model.headers[0].Intervals, "9");  // right behind the 16-character name
  set_group(1, kTypaTable, "SMALL", {read_item_at(0, 1, 4)}, 2);
  ItemRecord bigger = read_item_at(0, 8, 16384);
  set_field_text(bigger.Options, "MUX=*");
  set_group(2, kTypaTable, "T2", {bigger, bigger}, 2);

  EXPECT_EQ(build(),
            "FATAL: Dataset \"ABCDEFGHIJKLMNOP\" size of 65536 bytes exceeds maximum (65535)\n"
            "FATAL: Dataset \"T2\" size of 131072 bytes exceeds maximum (65535)\n");
  EXPECT_EQ(listing_.error_count(), 2);
  EXPECT_TRUE(listing_.fatal_error());
  EXPECT_STREQ(model.states[2].Items[1].Options, "Mux*=4");
}

// ------------------------------------------------------ write-to-read links

TEST_F(BuildRequestBlocks, WriteItemsLinkToTheFirstItemReadingTheSameName) {
  struct Row {
    const char *read;
    const char *write;
    uint16_t rref;
  };
  // Both of the first two items read X, and the write of X takes position 0. The item with S links
  // to itself, and the write of L finds a reader that comes later. Lower-case "x" does not match
  // "X". No item has a write address, so sorting must leave the rows in this order.
  const Row rows[] = {
      {"X", "", kNone16}, {"X", "", kNone16},  {"", "X", 0},       {"S", "S", 3},
      {"", "x", kNone16}, {"", "L", 6},        {"L", "", kNone16},
  };
  ConfigModel &model = fresh_model(1);
  std::vector<ItemRecord> items;
  for (const Row &row : rows) {
    ItemRecord r = read_item_at(1, 1, 4);
    set_field_text(r.ReadName, row.read);
    set_field_text(r.WriteName, row.write);
    // A stale value, so that the items expected to have kNone16 show that the link is reset and
    // not just left alone.
    r.Rref = 0x1234;
    items.push_back(r);
  }
  set_group(0, kTypaTable, "T", items);

  EXPECT_EQ(build(), "");
  const GroupState &state = model.states[0];
  ASSERT_EQ(state.Items.size(), std::size(rows));
  for (std::size_t k = 0; k < state.Items.size(); ++k) {
    const ItemRecord &item = state.Items[k];
    const bool reads = rows[k].read[0] != '\0';
    EXPECT_EQ(item.Rref, rows[k].rref) << k;
    EXPECT_EQ(item.Radr, reads ? 1 : kNone16) << k;
    EXPECT_EQ(item.ReadAddr, reads ? 1 : kNone16) << k;
    // Rcod goes in as 0. It turns to -1 when the dataset figures are computed, as a result of the
    // read address that linking removed.
    EXPECT_EQ(item.Rcod, reads ? 0 : -1) << k;
  }
  EXPECT_EQ(state.found_write_ref, 3);
  EXPECT_EQ(state.ReadItems, 4);
}

TEST_F(BuildRequestBlocks, WriteItemsOfALargeGroupLinkToTheFirstReaderOfTheirName) {
  // Many items over few names, some of them filling their field, so that the
  // name index meets repeats, long names and names read by no item.
  ConfigModel &model = fresh_model(1);
  std::vector<ItemRecord> items;
  for (int k = 0; k < 3000; ++k) {
    ItemRecord r = read_item_at(static_cast<uint16_t>(k % 50), 1, 4);
    // Read names run from N0 to N96 and write names from N0 to N112, so writes of N97 to N112 find
    // no reader.
    std::string name = "N";
    name += std::to_string(k * 13 % 97);
    if (k % 7 == 0) name = std::string(128, 'L');
    std::string write = "N";
    write += std::to_string(k * 17 % 113);
    set_field_text(r.ReadName, k % 5 == 0 ? "" : name);
    set_field_text(r.WriteName, k % 3 == 0 ? "" : write);
    // Comes after the line above and overrides it: item 33 is a multiple of 3 but still writes the
    // long name.
    if (k % 11 == 0) set_field_text(r.WriteName, std::string(128, 'L'));
    items.push_back(r);
  }
  set_group(0, kTypaTable, "T", items);

  EXPECT_EQ(build(), "");
  const ItemArray &result = model.states[0].Items;
  int32_t linked = 0;
  for (const ItemRecord &item : result) {
    uint16_t expected = kNone16;
    const std::string write(field_text(item.WriteName));
    // A plain search from the front serves as the reference for the hashed index, and stops at the
    // first match because the earliest reader must win.
    for (std::size_t m = 0; m < result.size() && !write.empty(); ++m) {
      if (field_text(result[m].ReadName) == write) {
        expected = static_cast<uint16_t>(m);
        break;
      }
    }
    ASSERT_EQ(item.Rref, expected) << write;
    if (expected != kNone16) ++linked;
  }
  // Guards against a test that passes with hardly any links to compare.
  EXPECT_GT(linked, 1000);
  EXPECT_EQ(model.states[0].found_write_ref, linked);
}

// ------------------------------------------------------------ multiplexer

// The 24 bytes of an Options field: `bytes`, then zeros.
std::string options_field(std::string bytes) {
  // Fills the field with zeros to its full 24 bytes, so the comparison also covers what lies
  // behind the terminator.
  bytes.resize(24, '\0');
  return bytes;
}

TEST_F(BuildRequestBlocks, MultiplexerPlaceholderTakesTheServersNumber) {
  using namespace std::string_literals;
  struct Case {
    const char *server_options;
    std::string before;
    std::string after;
  };
  // In "MUX=* LN8" the six bytes of "Mux*=7" cover the placeholder and the blank, the terminator
  // lands on the L, and "N8" stays. With the placeholder at byte 14, 24 - 1 - 14 = 9 bytes are
  // left, so "Mux*=123456789" is cut to "Mux*=1234". The server's number is found in either case
  // and after blanks, is held to the 32-bit range, and is 0 when there are no digits. A server
  // text "Mux*=3" does not contain "Mux=" and changes nothing.
  const Case cases[] = {
      {"P1 MUX=3", "ARY4 MUX=*", "ARY4 Mux*=3"},
      {"x mux=  42", "mux=*", "Mux*=42"},
      {"Mux= -12", "LN8 MUX=*", "LN8 Mux*=-12"},
      {"Mux=abc", "MUX=*", "Mux*=0"},
      {"Mux=99999999999", "MUX=*", "Mux*=2147483647"},
      {"Mux=3", "ARY4 Mux*=3", "ARY4 Mux*=3"},
      {"P1", "MUX=*", "MUX=*"},
      {"Mux*=3", "MUX=*", "MUX=*"},
      // Bytes behind the new end stay; only the first placeholder is replaced.
      {"Mux=7", "MUX=* LN8", "Mux*=7\0N8"s},
      {"Mux=7", "MUX=*MUX=*", "Mux*=7\0X=*"s},
      // Longer results are cut to fit the field with their terminator.
      {"Mux=123456789", "ABCDEFGHIJKLMNMUX=*", "ABCDEFGHIJKLMNMux*=1234"},
      {"Mux=-2147483648", "ABCDEFGHIJKLMNOPQRMUX=*", "ABCDEFGHIJKLMNOPQRMux*="},
      {"Mux=5", "ABCDEFGHIJKLMNOPQRSMUX=*", "ABCDEFGHIJKLMNOPQRSMux*"},
  };
  for (const Case &c : cases) {
    ConfigModel &model = fresh_model(1, c.server_options);
    ItemRecord item = read_item_at(0, 1, 4);
    const std::string before = options_field(c.before);
    std::memcpy(item.Options, before.data(), sizeof item.Options);
    set_group(0, kTypaTable, "T", {item});

    build();
    // Built with an explicit length, since a plain C string would end at the first zero and hide
    // the bytes behind it.
    EXPECT_EQ(std::string(model.states[0].Items[0].Options, 24), options_field(c.after))
        << c.server_options << " / " << c.before;
  }
}

TEST_F(BuildRequestBlocks, EachGroupTakesTheMultiplexerOfItsOwnServer) {
  ConfigModel &model = fresh_model(0);
  // The fixture makes models with one server, so its model is replaced here by one with two
  // servers and two groups.
  model = ConfigModel(2, 2);
  // The "Mux=9" of S1 is in another field than its server options and must be ignored; group 0 is
  // expected to get 2.
  model.servers = {server_record("S0", "", "Mux=1"), server_record("S1", "Mux=9", "P2 Mux=2")};
  ItemRecord item = read_item_at(0, 1, 4);
  set_field_text(item.Options, "MUX=*");
  set_group(0, kTypaTable, "T0", {item});
  set_group(1, kTypaTable, "T1", {item});
  model.states[0].Server = 1;

  build();
  EXPECT_STREQ(model.states[0].Items[0].Options, "Mux*=2");
  EXPECT_STREQ(model.states[1].Items[0].Options, "Mux*=1");
}

// ------------------------------------------------------------ TYP-B groups

TEST_F(BuildRequestBlocks, TypbGroupsTakeConsecutiveIndicesInGroupOrder) {
  // Group 0 is a TYP-A group and group 3 has no table; every other group is
  // a TYP-B group and takes the next index from 10000 on, kept in 16 bits:
  // enough groups to see the index pass 32767 and 65535.
  const uint32_t groups = 55539;
  ConfigModel &model = fresh_model(groups);
  for (uint32_t g = 0; g < groups; ++g) set_group(g, g == 0 ? kTypaTable : g == 3 ? kNoTable : kTypbTable, "T", {}, 3);
  // Copies taken before the run, to show that headers of groups that are not TYP-B come through
  // unchanged byte for byte.
  const GroupHeader typa_header = model.headers[0];
  const GroupHeader untyped_header = model.headers[3];

  build();
  struct Case {
    uint32_t group;
    int16_t index;
  };
  // From group 4 on, the index is the group number plus 9998, as groups 0 and 3 take none. Group
  // 22769 gets 32767, group 22770 gets 32768, which reads as -32768 in the signed field, and group
  // 55538 gets 65536, whose low 16 bits are 0.
  const Case cases[] = {{1, 10000}, {2, 10001}, {4, 10002}, {22769, 32767}, {22770, -32768}, {55537, -1}, {55538, 0}};
  for (const Case &c : cases) {
    const GroupHeader &header = model.headers[c.group];
    EXPECT_EQ(header.RdIdx, c.index) << c.group;
    EXPECT_EQ(header.WrIdx, c.index) << c.group;
    EXPECT_EQ(header.IdxFill, 0xFFFF);
    EXPECT_EQ(header.DataType, 0x25);
    EXPECT_EQ(header.DataSize, 4);
    EXPECT_EQ(model.states[c.group].Boundary, 4);
  }
  EXPECT_EQ(std::memcmp(&model.headers[0], &typa_header, sizeof typa_header), 0);
  EXPECT_EQ(std::memcmp(&model.headers[3], &untyped_header, sizeof untyped_header), 0);
  EXPECT_EQ(model.states[0].Boundary, 2);
}

TEST_F(BuildRequestBlocks, TypbItemsAreLaidOutOrderedAndLinked) {
  ConfigModel &model = fresh_model(1);
  auto item = [](int16_t id, const char *read, const char *write) {
    ItemRecord r{};
    r.Item = id;
    set_field_text(r.ReadName, read);
    set_field_text(r.WriteName, write);
    r.ReadCode = 0x0100;
    r.Rcod = 1;
    r.Rlen = 4;
    r.Wlen = 4;
    r.Array = 1;
    // The 7 in both read addresses is a value the layout has to replace; it appears nowhere in the
    // expected rows.
    r.Radr = 7;
    r.ReadAddr = 7;
    return r;
  };
  set_group(0, kTypbTable, "B", {item(0, "A", "A"), item(1, "B", ""), item(2, "", "C")});

  EXPECT_EQ(build(), "");
  const GroupState &state = model.states[0];
  ASSERT_EQ(state.Items.size(), 3u);
  struct Expected {
    int16_t id;
    uint16_t radr, read_addr, wadr, write_addr, rref;
    int8_t rcod;
    int16_t wcod;
  };
  // Rows are in order of write address: items 0 and 2 have 0 and 1, and item 1, which writes
  // nothing, goes last. Item 0 reads the name it writes and so links to its own position. Item 2
  // reads nothing, so its Rcod falls from 1 to -1.
  const Expected expected[] = {
      {0, 0, 4, 0, 0, 0, 1, 0},
      {2, kNone16, kNone16, 1, 1, kNone16, -1, 0},
      {1, 5, 9, kNone16, kNone16, kNone16, 1, -1},
  };
  for (std::size_t k = 0; k < 3; ++k) {
    const ItemRecord &r = state.Items[k];
    EXPECT_EQ(r.Item, expected[k].id) << k;
    EXPECT_EQ(r.Radr, expected[k].radr) << k;
    EXPECT_EQ(r.ReadAddr, expected[k].read_addr) << k;
    EXPECT_EQ(r.Wadr, expected[k].wadr) << k;
    EXPECT_EQ(r.WriteAddr, expected[k].write_addr) << k;
    EXPECT_EQ(r.Rref, expected[k].rref) << k;
    EXPECT_EQ(r.Rcod, expected[k].rcod) << k;
    EXPECT_EQ(r.Wcod, expected[k].wcod) << k;
  }
  EXPECT_EQ(state.found_write_ref, 1);
  EXPECT_EQ(state.ReadItems, 2);
  EXPECT_EQ(state.WriteItems, 2);
  EXPECT_EQ(state.MinAddr, 0);
  // The item at address 5 ends last: 4 * 5 + 4 bytes of data + 16 bytes of header = 40. The lowest
  // address is 0, so the length is the same.
  EXPECT_EQ(state.DataEnd, 40u);
  EXPECT_EQ(state.DataLength, 40u);
}

// -------------------------------------------------------------- item limit

TEST_F(BuildRequestBlocks, GroupsAboveTheItemLimitAreReportedAndEmptied) {
  ConfigModel &model = fresh_model(5);
  set_group(0, kTypbTable, "B0", std::vector<ItemRecord>(65536));
  set_group(1, kTypbTable, "B1", {read_item_at(0, 1, 4)});
  // Two chained groups that exceed the limit only together.
  set_group(2, kTypaTable, "A", std::vector<ItemRecord>(40000, read_item_at(0, 1, 4)));
  set_group(3, kTypaTable, "A", std::vector<ItemRecord>(40000, read_item_at(0, 1, 4)));
  // Chained groups are merged before the limit is checked, so the report names 80000 items, not
  // 40000 twice.
  model.states[3].Chain = 2;
  set_group(4, kTypaTable, "C", {read_item_at(0, 1, 4)});

  EXPECT_EQ(build(),
            "FATAL: Dataset \"B0\" has 65536 items, more than 65535\n"
            "FATAL: Dataset \"A\" has 80000 items, more than 65535\n");
  EXPECT_EQ(listing_.error_count(), 2);
  EXPECT_TRUE(listing_.fatal_error());
  // Groups 0 and 2 are emptied by the limit, group 3 by having its items merged into group 2.
  const std::size_t counts[] = {0, 1, 0, 0, 1};
  for (uint32_t g = 0; g < 5; ++g) EXPECT_EQ(model.states[g].Items.size(), counts[g]) << g;
  // The memory is given back as well, not just the item count set to 0.
  EXPECT_EQ(model.states[0].Items.capacity(), 0u);
  EXPECT_EQ(model.headers[0].RdIdx, 10000) << "a released TYP-B group keeps its index";
  EXPECT_EQ(model.headers[1].RdIdx, 10001);
  EXPECT_EQ(model.states[0].DataLength, 0u);
}

TEST_F(BuildRequestBlocks, AGroupOfExactlyTheItemLimitPasses) {
  ConfigModel &model = fresh_model(1);
  // The last position is 65534, so a link to it still differs from kNone16. The items share
  // address 0, which keeps the dataset at 4 bytes and clear of the size limit.
  set_group(0, kTypaTable, "A", std::vector<ItemRecord>(65535, read_item_at(0, 1, 4)));
  EXPECT_EQ(build(), "");
  EXPECT_FALSE(listing_.fatal_error());
  EXPECT_EQ(model.states[0].Items.size(), 65535u);
  EXPECT_EQ(model.states[0].ReadItems, 65535);
}

TEST_F(BuildRequestBlocks, MoreGroupsWithReadOrWriteItemsThanTheTablesCountAreFatal) {
  struct Case {
    uint32_t readers;
    uint32_t writers;
    const char *listing;
  };
  // Reads and writes are checked independently, so the last case prints two lines and counts two
  // errors. In the second case the first 3 groups have both kinds of item and the rest only read.
  const Case cases[] = {
      {65535, 65535, ""},
      {65536, 3, "FATAL: 65536 read datasets, more than 65535\n"},
      {2, 65537, "FATAL: 65537 write datasets, more than 65535\n"},
      {65536, 65536, "FATAL: 65536 read datasets, more than 65535\nFATAL: 65536 write datasets, more than 65535\n"},
  };
  // Without a read address the item ends up with Rcod -1, so a group holding only this one adds to
  // the write count and not to the read count.
  ItemRecord writer = read_item_at(kNone16, 1, 4);
  writer.Wcod = 0;
  writer.Wadr = 0;
  for (const Case &c : cases) {
    const uint32_t groups = std::max(c.readers, c.writers);
    fresh_model(groups);
    for (uint32_t g = 0; g < groups; ++g) {
      std::vector<ItemRecord> items;
      if (g < c.readers) items.push_back(read_item_at(0, 1, 4));
      if (g < c.writers) items.push_back(writer);
      set_group(g, kTypaTable, "T", items);
    }
    EXPECT_EQ(build(), c.listing) << c.readers << " " << c.writers;
    const bool fatal = c.listing[0] != '\0';
    EXPECT_EQ(listing_.fatal_error(), fatal);
    // One count for each line.
    const std::string expected = c.listing;
    EXPECT_EQ(listing_.error_count(), static_cast<int>(std::count(expected.begin(), expected.end(), '\n')));
  }
}

}  // namespace
