/*
 * Checks the item orderings, the block layouts and the merging of chained groups. Hand-made cases
 * number their items through Item, run one operation in place and compare the resulting order and
 * addresses with values worked out by hand. Random groups are then put through both the fast
 * orderings and the literal exchange sorts, and the records must match byte for byte after each
 * stage. The merge tests build a small model of groups and look at items, Access and Chain
 * afterwards. Within a test one workspace serves all sort calls, so a result that depended on what
 * an earlier call left there could show up.
 */
#include "requests/ordering.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "model/model.h"
#include "model/vocabulary.h"
#include "model/text.h"
#include "tests/support/ordering_reference.h"
#include "tests/support/ct_fixture.h"

namespace {


// An item of a TYP-B group as item analysis leaves it, read side only; `id`
// goes into Item so that the order can be followed.
ItemRecord named_read_item(int16_t id, const std::string &name, int16_t read_code, int8_t rcod, int16_t rlen,
                     int16_t array, int16_t rofs = 0) {
  // 0x7777 marks an address the layout did not set.
  return testing_util::item_record({.Item = id,
                                    .ReadName = name,
                                    .Radr = 0x7777,
                                    .Array = array,
                                    .Rlen = rlen,
                                    .Rcod = rcod,
                                    .Rofs = rofs,
                                    .ReadTagRef = 0,
                                    .WriteTagRef = 0,
                                    .ReadAddr = 0x7777,
                                    .ReadCode = read_code});
}

// Write-side counterpart of named_read_item. It leaves Wcod alone, and the block cases expect 0
// wherever the layout does not put -1.
ItemRecord write_item(int16_t id, const std::string &name, int16_t wlen, int16_t array, int16_t wofs = 0) {
  return testing_util::item_record(
      {.Item = id, .WriteName = name, .Array = array, .Wofs = wofs, .Wlen = wlen, .ReadTagRef = 0, .WriteTagRef = 0});
}

// A template so that it takes both the tests' vectors and the Items of a group.
template <class Items>
std::vector<int16_t> ids(const Items &items) {
  std::vector<int16_t> out;
  for (const ItemRecord &r : items) out.push_back(r.Item);
  return out;
}

// ---------------------------------------------------------------- read side

struct ReadOrderCase {
  const char *what;
  std::vector<ItemRecord> items;
  // Item numbers expected from front to back. In the cases below an item's number is also its
  // starting position, so {2, 1, 0} means reversed.
  std::vector<int16_t> order;
};

// The expected orders follow from the pairwise exchanges, not from a plain multi-key sort. In the
// byte case 0xC4 counts as 196 and lands behind "Z"; read as a signed char it would come first. In
// the last case items 0 and 2 tie and are not exchanged, while item 2 with Array 10 passes item 1
// with Array 2, which gives 0, 2, 1.
TEST(LayoutReadBlocks, SortsByNameThenCodeThenArrayAsTheExchangeSortGives) {
  OrderingWorkspace workspace;
  const ReadOrderCase cases[] = {
      {"names ascending, the empty name first",
       {named_read_item(0, "B", 0x100, 1, 4, 1), named_read_item(1, "A", 0x100, 1, 4, 1), named_read_item(2, "", 0x100, 1, 4, 1)},
       {2, 1, 0}},
      {"names compare as unsigned bytes",
       {named_read_item(0, "\xC4", 0x100, 1, 4, 1), named_read_item(1, "Z", 0x100, 1, 4, 1), named_read_item(2, "AB", 0x100, 1, 4, 1),
        named_read_item(3, "A", 0x100, 1, 4, 1)},
       {3, 2, 1, 0}},
      {"equal names: the larger read code first",
       {named_read_item(0, "A", 0x100, 1, 4, 1), named_read_item(1, "A", 0x200, 1, 4, 1)},
       {1, 0}},
      {"equal names and Rcod: the larger Array first, even over a larger code",
       {named_read_item(0, "A", 0x100, 1, 4, 10), named_read_item(1, "A", 0x200, 1, 4, 2)},
       {0, 1}},
      {"different Rcod: the code alone decides",
       {named_read_item(0, "A", 0x100, 1, 4, 10), named_read_item(1, "A", 0x5000, 5, 4, 2)},
       {1, 0}},
      {"equal keys keep the order the exchanges leave",
       {named_read_item(0, "A", 0x100, 1, 4, 10), named_read_item(1, "A", 0x100, 1, 4, 2), named_read_item(2, "A", 0x100, 1, 4, 10)},
       {0, 2, 1}},
  };
  for (const ReadOrderCase &c : cases) {
    // The layout rewrites records in place, so each case works on a copy of its const input.
    std::vector<ItemRecord> items = c.items;
    layout_read_blocks(items.data(), items.size(), workspace);
    EXPECT_EQ(ids(items), c.order) << c.what;
  }
}

TEST(LayoutReadBlocks, ItemsOfOneBlockShareItsStartAndOnlyTheLargestIsReadOnItsOwn) {
  OrderingWorkspace workspace;
  std::vector<ItemRecord> items = {named_read_item(0, "A", 0x0100, 1, 4, 10, 3), named_read_item(1, "A", 0x0100, 1, 4, 2, 3),
                                   named_read_item(2, "A", 0x0100, 1, 4, 10, 3), named_read_item(3, "B", 0x0100, 1, 4, 1, 0)};
  layout_read_blocks(items.data(), items.size(), workspace);

  // The arrays below are indexed by sorted position, so a wrong order ends the test here instead
  // of producing misleading address failures.
  ASSERT_EQ(ids(items), (std::vector<int16_t>{0, 2, 1, 3}));
  // The first needs (40 - 1) / 4 + 5 = 14 words; the second needs as many,
  // the third 6: neither needs more room.
  const uint16_t radr[] = {0, 0, 0, 14};
  const int8_t rcod[] = {1, -1, -1, 1};
  const uint16_t read_addr[] = {7, 7, 7, 18};  // Rofs + block start + 4
  for (std::size_t k = 0; k < items.size(); ++k) {
    EXPECT_EQ(items[k].Radr, radr[k]) << k;
    EXPECT_EQ(items[k].Rcod, rcod[k]) << k;
    EXPECT_EQ(items[k].ReadAddr, read_addr[k]) << k;
    EXPECT_EQ(items[k].WriteCode, 0x0100) << "a write code of 0 takes the read code";
  }
}

TEST(LayoutReadBlocks, BlockSizes) {
  OrderingWorkspace workspace;
  struct Case {
    const char *what;
    std::vector<ItemRecord> items;
    // Both expected lists are in sorted order, not in the order the items are written down.
    std::vector<uint16_t> radr;
    std::vector<int8_t> rcod;
  };
  // Starts follow from the sizes before them. In the class-4 case the item with Array 10 sorts
  // first and needs 39 / 4 + 5 = 14 words, then the class-4 item sets the size to 4, so "B" starts
  // at 4. In the enlarging case the needs are 5, 5 and 7 / 4 + 5 = 6: the second gets -1, the
  // third raises the block, and "B" starts at 6. With Rlen -100 the need is -101 / 4 + 5 = -20,
  // which is not above 0, so the block stays empty.
  const Case cases[] = {
      {"no data still needs 5 words",
       {named_read_item(0, "A", 0x100, 1, 0, 1), named_read_item(1, "B", 0x100, 1, 4, 0), named_read_item(2, "C", 0x100, 1, 4, 1)},
       {0, 5, 10},
       {1, 1, 1}},
      {"the same name with another Rcod is another block",
       {named_read_item(0, "A", 0x0100, 1, 4, 1), named_read_item(1, "A", 0x5000, 5, 4, 1), named_read_item(2, "B", 0x0100, 1, 4, 1)},
       {0, 5, 10},
       {5, 1, 1}},
      {"a class-4 item sets the block to 4 words even after a larger item",
       {named_read_item(0, "A", 0x4000, 4, 8, 2), named_read_item(1, "A", 0x0100, 4, 4, 10), named_read_item(2, "B", 0x0100, 1, 4, 1)},
       {0, 0, 4},
       {4, 4, 1}},
      {"an item needing less than its block is not read on its own; one needing more enlarges it",
       {named_read_item(0, "A", 0x300, 1, 4, 1), named_read_item(1, "A", 0x200, 1, 4, 1), named_read_item(2, "A", 0x100, 1, 8, 1),
        named_read_item(3, "B", 0x100, 1, 4, 1)},
       {0, 0, 0, 6},
       {1, -1, 1, 1}},
      {"a negative size needs no room",
       {named_read_item(0, "A", 0x100, 1, -100, 1), named_read_item(1, "B", 0x100, 1, 4, 1)},
       {0, 0},
       {-1, 1}},
  };
  for (const Case &c : cases) {
    std::vector<ItemRecord> items = c.items;
    layout_read_blocks(items.data(), items.size(), workspace);
    std::vector<uint16_t> radr;
    std::vector<int8_t> rcod;
    for (const ItemRecord &r : items) {
      radr.push_back(r.Radr);
      rcod.push_back(r.Rcod);
    }
    EXPECT_EQ(radr, c.radr) << c.what;
    EXPECT_EQ(rcod, c.rcod) << c.what;
  }
}

// One read code and the addresses expected for it. Only class 0 adds Rofs: 3 + 5 + 4 = 12. The
// other classes that set an address give the block start 5 plus 0, 1 or 2.
struct ClassCase {
  int16_t read_code;
  uint16_t radr;       // 0x7777: left as it was
  uint16_t read_addr;  // for a block at 5 and Rofs 3
};

// GoogleTest calls this to print the parameter, so a failing case shows its code in hex, the base
// the cases are mostly written in.
void PrintTo(const ClassCase &c, std::ostream *os) { *os << "ReadCode " << std::hex << c.read_code; }

class ReadAddressByClass : public ::testing::TestWithParam<ClassCase> {};

TEST_P(ReadAddressByClass, PlacesTheValueInsideItsBlock) {
  OrderingWorkspace workspace;
  const ClassCase &c = GetParam();
  // "0" sorts first and occupies words 0 to 4, so the item's block starts at 5.
  std::vector<ItemRecord> items = {named_read_item(0, "A", c.read_code, 1, 4, 1, 3), named_read_item(1, "0", 0x100, 1, 4, 1)};
  layout_read_blocks(items.data(), items.size(), workspace);
  // "0" is byte 0x30 and sorts before "A", so the item under test has moved from position 0 to
  // position 1.
  ASSERT_EQ(items[1].Item, 0);
  EXPECT_EQ(items[1].Radr, c.radr);
  EXPECT_EQ(items[1].ReadAddr, c.read_addr);
  // The read code is copied to WriteCode even for classes that get no address, such as 0x7000.
  EXPECT_EQ(items[1].WriteCode, c.read_code);
}

// The class is ReadCode / 4096 truncated toward zero, so 0x3FFF is still class 3. 0x7000, -4096
// and 0x8000 give 7, -1 and -8; these lie outside 0 to 6 and leave both addresses untouched.
INSTANTIATE_TEST_SUITE_P(
    EveryClass, ReadAddressByClass,
    ::testing::Values(ClassCase{0x0123, 5, 12}, ClassCase{-1, 5, 12},  // -1 / 4096 is class 0
                      ClassCase{0x1000, 5, 5}, ClassCase{0x2000, 5, 7}, ClassCase{0x3FFF, 5, 5},
                      ClassCase{0x4000, 5, 5}, ClassCase{0x5000, 5, 5}, ClassCase{0x6000, 5, 6},
                      ClassCase{0x7000, 0x7777, 0x7777}, ClassCase{-4096, 0x7777, 0x7777},
                      ClassCase{static_cast<int16_t>(0x8000), 0x7777, 0x7777}));

// "A" takes words 0 to 4, so the block of "B" starts at 5 and its value lies two words further, at
// 7. WriteCode was 0 and must come out as 0x4B00, which holds only if the read code is rewritten
// before it is copied.
TEST(LayoutReadBlocks, Code4B10BecomesOnlyPartOfItsBlock) {
  OrderingWorkspace workspace;
  std::vector<ItemRecord> items = {named_read_item(0, "B", 0x4B10, 4, 8, 2), named_read_item(1, "A", 0x100, 1, 4, 1)};
  items[0].WriteCode = 0;
  items[1].WriteCode = 0x0300;
  layout_read_blocks(items.data(), items.size(), workspace);
  ASSERT_EQ(ids(items), (std::vector<int16_t>{1, 0}));
  EXPECT_EQ(items[1].ReadCode, 0x4B00);
  EXPECT_EQ(items[1].WriteCode, 0x4B00);
  EXPECT_EQ(items[1].Radr, 5);
  EXPECT_EQ(items[1].ReadAddr, 7);
  EXPECT_EQ(items[0].WriteCode, 0x0300) << "a write code other than 0 stays";
}

// With Rlen 400 and Array 1 a named item would need 399 / 4 + 5 = 104 words; "A" starting at 0
// shows that none were reserved. The two unnamed items are still sorted between themselves, the
// larger code first.
TEST(LayoutReadBlocks, ItemsWithoutReadNameComeFirstAndTakeNoRoom) {
  OrderingWorkspace workspace;
  std::vector<ItemRecord> items = {named_read_item(0, "A", 0x100, 1, 4, 1), named_read_item(1, "", 0x100, 1, 400, 1),
                                   named_read_item(2, "", 0x5000, 5, 400, 1)};
  layout_read_blocks(items.data(), items.size(), workspace);
  ASSERT_EQ(ids(items), (std::vector<int16_t>{2, 1, 0}));
  for (int k = 0; k < 2; ++k) {
    EXPECT_EQ(items[k].Radr, 0x7777);
    EXPECT_EQ(items[k].ReadAddr, 0x7777);
    EXPECT_EQ(items[k].WriteCode, 0) << "nothing applies to an item without read name";
  }
  EXPECT_EQ(items[2].Radr, 0);
}

TEST(LayoutReadBlocks, ANameThatFillsItsFieldEndsAtTheFieldEnd) {
  OrderingWorkspace workspace;
  // Equal 128-character names; only the bytes behind the field differ.
  std::vector<ItemRecord> items = {named_read_item(0, std::string(128, 'N'), 0x100, 1, 4, 1),
                                   named_read_item(1, std::string(128, 'N'), 0x100, 1, 4, 1),
                                   named_read_item(2, std::string(127, 'N'), 0x100, 1, 4, 1)};
  set_field_text(items[0].WriteName, "X");
  set_field_text(items[1].WriteName, "W");
  layout_read_blocks(items.data(), items.size(), workspace);
  ASSERT_EQ(ids(items), (std::vector<int16_t>{2, 1, 0}));
  // The order alone would not reveal a comparison that runs past the field, since "W" also sorts
  // before "X". Such a comparison would split the names into two blocks, though, and the second
  // would start at 10 instead of 5.
  EXPECT_EQ(items[1].Radr, 5);
  EXPECT_EQ(items[2].Radr, 5) << "one block for the two equal names";
  EXPECT_EQ(items[2].Rcod, -1);
}

// --------------------------------------------------------------- write side

TEST(LayoutWriteBlocks, SortsByNameThenLargerArray) {
  OrderingWorkspace workspace;
  // Item 2 passes item 0 because of its Array 3, although both are named "W"; the empty name sorts
  // before every other.
  std::vector<ItemRecord> items = {write_item(0, "W", 4, 1), write_item(1, "V", 4, 1), write_item(2, "W", 4, 3),
                                   write_item(3, "", 4, 1)};
  layout_write_blocks(items.data(), items.size(), workspace);
  EXPECT_EQ(ids(items), (std::vector<int16_t>{3, 1, 2, 0}));
}

TEST(LayoutWriteBlocks, Blocks) {
  OrderingWorkspace workspace;
  struct Case {
    const char *what;
    std::vector<ItemRecord> items;
    std::vector<uint16_t> wadr;
    // Wcod is 0 where the layout left it alone and -1 where the item is not written on its own.
    std::vector<int16_t> wcod;
    std::vector<uint16_t> write_addr;
  };
  // A block's size is the largest Wlen * Array / 4 in it, in whole words. Wlen 2 with Array 1
  // gives 0, so "W" gets -1 and "X" also starts at 0, with its Wofs of 2 making the write address
  // 2. Array 3 gives 3 words, which the later item with Array 1 does not exceed, so "X" starts at
  // 3.
  const Case cases[] = {
      {"two values of one block: one start, the second not written on its own",
       {write_item(0, "W", 4, 1, 0), write_item(1, "W", 4, 1, 1), write_item(2, "X", 4, 1)},
       {0, 0, 1},
       {0, -1, 0},
       {0, 1, 1}},
      {"below 4 bytes a block needs no word, and the next starts at the same place",
       {write_item(0, "W", 2, 1), write_item(1, "X", 4, 2, 2)},
       {0, 0},
       {-1, 0},
       {0, 2}},
      {"the larger array opens the block",
       {write_item(0, "W", 4, 1), write_item(1, "W", 4, 3), write_item(2, "X", 4, 1)},
       {0, 0, 3},
       {0, -1, 0},
       {0, 0, 3}},
      {"no write name: no write side",
       {write_item(0, "", 4, 1), write_item(1, "W", 4, 1)},
       {0xFFFF, 0},
       {-1, 0},
       {0xFFFF, 0}},
  };
  for (const Case &c : cases) {
    std::vector<ItemRecord> items = c.items;
    layout_write_blocks(items.data(), items.size(), workspace);
    std::vector<uint16_t> wadr, write_addr;
    std::vector<int16_t> wcod;
    for (const ItemRecord &r : items) {
      wadr.push_back(r.Wadr);
      wcod.push_back(r.Wcod);
      write_addr.push_back(r.WriteAddr);
    }
    EXPECT_EQ(wadr, c.wadr) << c.what;
    EXPECT_EQ(wcod, c.wcod) << c.what;
    EXPECT_EQ(write_addr, c.write_addr) << c.what;
  }
}

// ---------------------------------------------------------- final ordering

TEST(SortByWriteAddress, ExchangesWholeRecordsInTheFixedPairOrder) {
  OrderingWorkspace workspace;
  struct Case {
    std::vector<uint16_t> wadr;
    std::vector<int16_t> order;
  };
  // These orders differ from those of a stable sort. For 5, 5, 5, 3 the first exchange swaps the
  // two ends and the middle stays, giving 3, 1, 2, 0. For 0xFFFF, 7, 0xFFFF, 0 item 0 is pushed
  // back twice and ends behind item 2, although both hold 0xFFFF.
  const Case cases[] = {
      {{5, 5, 3}, {2, 1, 0}},
      {{5, 5, 5, 3}, {3, 1, 2, 0}},
      {{0xFFFF, 7, 0xFFFF, 0}, {3, 1, 2, 0}},
      {{2, 1, 0}, {2, 1, 0}},
      {{4}, {0}},
      {{}, {}},
  };
  for (const Case &c : cases) {
    std::vector<ItemRecord> items;
    for (std::size_t k = 0; k < c.wadr.size(); ++k) {
      std::string name = "N";
      name += std::to_string(k);
      ItemRecord r = write_item(static_cast<int16_t>(k), name, 4, 1);
      r.Wadr = c.wadr[k];
      // Each record gets its own fill bytes in the carried areas, so one that was exchanged only
      // in part fails the byte comparison below.
      std::memset(r.Carried280, 0x40 + static_cast<int>(k), sizeof r.Carried280);
      std::memset(r.Carried338, 0x50 + static_cast<int>(k), sizeof r.Carried338);
      items.push_back(r);
    }
    const std::vector<ItemRecord> before = items;
    sort_by_write_address(items.data(), items.size(), workspace);
    // Has to hold first, because the loop takes c.order[k] as the place the record at k came from.
    ASSERT_EQ(ids(items), c.order) << "from " << testing::PrintToString(c.wadr);
    for (std::size_t k = 0; k < items.size(); ++k) {
      EXPECT_EQ(std::memcmp(&items[k], &before[static_cast<std::size_t>(c.order[k])], sizeof(ItemRecord)), 0);
    }
  }
}

// ------------------------------------------ fast orderings against literal

// Random items as TYP-B analysis leaves them, drawn so that the sorts meet
// equal keys: names from a small pool (shared prefixes, bytes above 0x7F, a
// name that fills its field), codes of every class, a few Arrays, write
// addresses with repeats and 0xFFFF. Every other byte is random, so that a
// record moved in part would show.
class ItemDraw {
 public:
  // The seed fixes the whole sequence of draws. Adding, removing or reordering a draw changes all
  // the groups that follow.
  explicit ItemDraw(uint32_t seed) : rng_(seed) {}

  // Draws n records with names from the first `names` entries of the pool; `names` must not be 0,
  // as it is a divisor. One of four patterns applies to the group: 1 makes the read names run down
  // the pool, 2 makes Array fall from n to 1, 3 makes Wadr fall in pairs, and 0 leaves all of
  // these random. The falling keys force many exchanges.
  std::vector<ItemRecord> items(std::size_t n, std::size_t names, bool realistic_rcod) {
    std::vector<ItemRecord> out(n);
    const std::size_t pattern = rng_() % 4;
    for (std::size_t k = 0; k < n; ++k) {
      ItemRecord &r = out[k];
      auto *bytes = reinterpret_cast<unsigned char *>(&r);
      // Comes before the fields are set, since it overwrites the entire record.
      for (std::size_t b = 0; b < sizeof r; ++b) bytes[b] = static_cast<unsigned char>(rng_());
      r.Item = static_cast<int16_t>(k);
      // In pattern 1 the index falls with k and stays below `names`: n = 4 and names = 5 give 4,
      // 3, 2, 1.
      set_field_text(r.ReadName, name(pattern == 1 ? (n - k) * names / (n + 1) : rng_() % names));
      // About a third of the items write under the name they read; the others draw a name of their
      // own.
      set_field_text(r.WriteName, rng_() % 3 == 0 ? std::string(field_text(r.ReadName)) : name(rng_() % names));
      // 0 and 4 are listed twice to come up more often; 7, -1 and -8 are there for codes that get
      // no read address.
      static const int16_t classes[] = {0, 0, 1, 2, 3, 4, 4, 5, 6, 7, -1, -8};
      const int16_t cls = classes[rng_() % 12];
      // The added part can change a negative class: -4096 + 0x100 is -3840, and -3840 / 4096 is 0
      // again.
      r.ReadCode = static_cast<int16_t>(cls * 4096 + static_cast<int16_t>(rng_() % 3 * 0x100));
      if (rng_() % 16 == 0) r.ReadCode = 0x4B10;
      // Gives codes from -4095 to 0, which all fall into class 0. It may replace the 0x4B10 just
      // set.
      if (rng_() % 16 == 0) r.ReadCode = static_cast<int16_t>(-(static_cast<int>(rng_() % 4096)));
      // Has to follow the last change of ReadCode, because the realistic value is derived from it.
      // Otherwise Rcod is drawn from -1 to 2 regardless of the code, so items of one name often
      // differ in it.
      r.Rcod = realistic_rcod ? analysed_rcod(r.ReadCode) : static_cast<int8_t>(static_cast<int>(rng_() % 4) - 1);
      // Outside pattern 2 the values run from -1 to 3, so negative and empty sizes occur as well.
      r.Array = pattern == 2 ? static_cast<int16_t>(n - k) : static_cast<int16_t>(static_cast<int>(rng_() % 5) - 1);
      r.Rlen = static_cast<int16_t>(rng_() % 3 * 4);
      r.Wlen = static_cast<int16_t>(rng_() % 3 * 4);
      r.Rofs = static_cast<int16_t>(rng_() % 3);
      r.Wofs = static_cast<int16_t>(rng_() % 3);
      r.WriteCode = static_cast<int16_t>(rng_() % 2 == 0 ? 0 : 0x300);
      // Pattern 3 with n = 5 gives 2, 2, 1, 1, 0: falling addresses with ties. The line after this
      // one replaces about one in eight with 0xFFFF in any pattern.
      r.Wadr = pattern == 3 ? static_cast<uint16_t>((n - k) / 2) : static_cast<uint16_t>(rng_() % 6);
      if (rng_() % 8 == 0) r.Wadr = 0xFFFF;
    }
    return out;
  }

 private:
  // Rcod as TYP-B analysis sets it from the code class.
  static int8_t analysed_rcod(int16_t code) {
    const int cls = code / 4096;
    if (cls == 0 || cls == 1 || cls == 2 || cls == 3 || cls == 6) return 1;
    // Classes 4 and 5 keep their own number, as do those outside 0 to 6.
    return static_cast<int8_t>(cls);
  }

  std::string name(std::size_t k) {
    // Several names share a long beginning: two differ only in their tenth byte, and "ABCDEFGH" is
    // a prefix of three others. Sorting them right takes both the later bytes and the length.
    static const std::string pool[] = {"",          "A",          "AB",         "ABCDEFGHIJ", "ABCDEFGHIK",
                                       "ABCDEFGH",  "\xC4" "X",   "B",          std::string(128, 'N'),
                                       "Z9",        "ABCDEFGHIJ0", "a"};
    return pool[k % 12];
  }

  std::mt19937 rng_;
};

// Compares the item numbers first, because a wrong order is easier to read from them than from raw
// bytes. Equal lists also mean equal lengths, so the memcmp stays inside both vectors. A failed
// ASSERT leaves only this helper; the calling test goes on.
void expect_same_records(const std::vector<ItemRecord> &fast, const std::vector<ItemRecord> &literal,
                         const char *what, int round) {
  ASSERT_EQ(ids(fast), ids(literal)) << what << " round " << round;
  // data() of an empty vector may be null, which memcmp must not be given.
  if (fast.empty()) return;
  ASSERT_EQ(std::memcmp(fast.data(), literal.data(), fast.size() * sizeof(ItemRecord)), 0) << what << " round " << round;
}

TEST(FastOrdering, EqualsTheLiteralExchangeSortOnRandomGroups) {
  OrderingWorkspace workspace;
  ItemDraw draw(4711);
  for (int round = 0; round < 1500; ++round) {
    // The first 1400 rounds use 0 to 39 items, so empty and single-item groups are covered; the
    // last 100 use 200 to 380 in steps of 30.
    const std::size_t n = round < 1400 ? round % 40 : 200 + round % 7 * 30;
    // Runs from 1 to 12. At 1 every name is empty; at 12 the whole pool is in use.
    const std::size_t names = 1 + round % 12;
    const std::vector<ItemRecord> items = draw.items(n, names, round % 3 != 0);

    std::vector<ItemRecord> fast = items;
    std::vector<ItemRecord> literal = items;
    layout_read_blocks(fast.data(), fast.size(), workspace);
    literal_layout_read_blocks(literal.data(), literal.size());
    expect_same_records(fast, literal, "read layout", round);

    // Continues with the output of the read layout, and the address sort below with that of the
    // write layout. When several stages fail in one round, the first one named is where the two
    // sides parted.
    layout_write_blocks(fast.data(), fast.size(), workspace);
    literal_layout_write_blocks(literal.data(), literal.size());
    expect_same_records(fast, literal, "write layout", round);

    sort_by_write_address(fast.data(), fast.size(), workspace);
    literal_sort_by_write_address(literal.data(), literal.size());
    expect_same_records(fast, literal, "write address order", round);

    // The final order also from the drawn write addresses directly.
    fast = items;
    literal = items;
    sort_by_write_address(fast.data(), fast.size(), workspace);
    literal_sort_by_write_address(literal.data(), literal.size());
    expect_same_records(fast, literal, "write address order of drawn addresses", round);
  }
}

// ------------------------------------------------------------------- merge

class MergeChainedGroups : public ::testing::Test {
 protected:
  // Each test gets a fresh model, and the tests fill groups 0 to 7 of it.
  void SetUp() override { model_ = ConfigModel(1, 8); }

  // Fills in one group. `chain` is the index of the group it continues, or -1 for a head. Items
  // are appended to what the group already holds, so call it once per group.
  GroupState &group(uint32_t g, uint32_t type, int32_t chain, uint16_t access, std::vector<int16_t> item_ids) {
    ConfigModel &model = model_;
    model.definitions[g].Access = access;
    GroupState &state = model.states[g];
    state.Type = type;
    state.Chain = chain;
    for (int16_t id : item_ids) state.Items.push_back(named_read_item(id, "I", 0, 0, 2, 1));
    return state;
  }

  ConfigModel model_;
};

// Groups 0 and 1 are heads with several followers, and group 6 is a head without any. Group 2 has
// Chain 0 but is not a TYP-A group, so it must neither move nor pass on its Access; TYP-B group 4
// stays as it is.
TEST_F(MergeChainedGroups, MovesChainedItemsBehindTheHeadsAndOrsTheAccess) {
  ConfigModel &model = model_;
  group(0, kTypaTable, -1, 0x0001, {0});
  group(1, kTypaTable, -1, 0x0001, {10, 11});
  group(2, kNoTable, 0, 0x0002, {});  // no table found: Chain stays 0
  group(3, kTypaTable, 1, 0x0002, {30});
  group(4, kTypbTable, -1, 0x0003, {40});
  group(5, kTypaTable, 0, 0x0100, {50, 51});
  group(6, kTypaTable, -1, 0x0001, {60});
  group(7, kTypaTable, 1, 0x0200, {70, 71});

  merge_chained_groups(model_);

  // Followers are appended in group order: head 1 gets item 30 from group 3 before 70 and 71 from
  // group 7.
  const std::vector<int16_t> expected[] = {{0, 50, 51}, {10, 11, 30, 70, 71}, {}, {}, {40}, {}, {60}, {}};
  // Head 1 ends with 0x0001 | 0x0002 | 0x0200 = 0x0203, while the followers keep their own Access.
  const uint16_t access[] = {0x0101, 0x0203, 0x0002, 0x0002, 0x0003, 0x0100, 0x0001, 0x0200};
  for (uint32_t g = 0; g < 8; ++g) {
    EXPECT_EQ(ids(model.states[g].Items), expected[g]) << "group " << g;
    EXPECT_EQ(nr_items(model.states[g]), static_cast<int32_t>(expected[g].size())) << "group " << g;
    EXPECT_EQ(model.definitions[g].Access, access[g]) << "group " << g;
  }
  EXPECT_EQ(model.states[3].Items.capacity(), 0u) << "the chained group's array is released";
  // The emptied group still names its head, so the link can be followed after the merge.
  EXPECT_EQ(model.states[3].Chain, 1);
  EXPECT_EQ(model.states[3].Type, kTypaTable);
}

// The OR must not depend on there being items to move: 0x0001 | 0x0002 gives 0x0003 although group
// 1 has none.
TEST_F(MergeChainedGroups, AnEmptyChainedGroupStillAddsItsAccess) {
  group(0, kTypaTable, -1, 0x0001, {0});
  group(1, kTypaTable, 0, 0x0002, {});
  merge_chained_groups(model_);
  EXPECT_EQ(model_.definitions[0].Access, 0x0003);
  EXPECT_EQ(ids(model_.states[0].Items), (std::vector<int16_t>{0}));
}

}  // namespace
