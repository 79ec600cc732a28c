/*
 * Runs prepare_configuration on small configurations written to a scratch directory and checks the
 * outcome, the model and the listing. One test compares the directory tree before and after to
 * show that nothing was written, one follows the items into the caller's ItemMemory and back, and
 * one covers a kpl.ct that is missing or unreadable. The listing prints into a string, which also
 * serves as the message when a check fails.
 */
#include "pipeline/prepare.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "model/vocabulary.h"
#include "tests/support/ct_fixture.h"
#include "tests/support/test_util.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_util;

// Every file below `root` with its bytes and last-write time.
std::map<std::string, std::pair<Bytes, fs::file_time_type>> tree_of(const fs::path &root) {
  std::map<std::string, std::pair<Bytes, fs::file_time_type>> tree;
  for (const fs::directory_entry &e : fs::recursive_directory_iterator(root)) {
    if (!e.is_regular_file()) continue;
    // Relative names with forward slashes make the keys the same on each platform. Bytes and write
    // time together also reveal a file rewritten with the same content.
    tree[fs::relative(e.path(), root).generic_string()] = {read_bytes(e.path()), e.last_write_time()};
  }
  return tree;
}

class Prepare : public ::testing::Test {
 protected:
  void SetUp() override {
    ct_dir_ = make_ct_dir(dir_.path());
    settings_.AppDir = dir_.path().string();
    settings_.ProgramDir = dir_.path().string();
  }

  ScratchDir dir_;
  fs::path ct_dir_;
  RunSettings settings_;
  // Belongs to the fixture, so it outlives the PreparedConfig that each test makes locally and
  // whose items lie in it.
  ItemMemory item_memory_;
};

// The stages run in memory: the model holds the groups with the places they
// came from, the listing is what a run prints up to its output stage, and
// nothing below the application directory changes.
TEST_F(Prepare, BuildsTheModelWithTheGroupsOriginsAndWritesNothing) {
  const fs::path items = dir_.path() / "LINES.TXT";
  // Line 1 has an empty first field and is no group.
  write_text(items, "T1\tREAD\tA.X\t5\t1\t1POLL\n\tREAD\tB.X\t1\t1\t1POLL\nT1\tREAD\tC.X\t6\t1\t1POLL\n");
  // The server's FILE= option leads the reader to the item file, whose groups join the one defined
  // in the table itself.
  const std::string options = "FILE=" + items.string();
  write_ct_file(ct_dir_ / "kpl.ct", {
                                        server_table(server_record("S1", "", options), {group_definition("T1", "D.X", "7")}),
                                        server_table(server_record("S2"), {group_definition("T1", "E.X", "8"),
                                                                           group_definition("T1", "F.X", "9")}),
                                        typa_table(group_header("T1")),
                                    });
  // Taken after the input files are written, so that only changes made by the stages can show.
  const auto before = tree_of(dir_.path());

  std::string printed;
  Listing listing(&printed);
  const PreparedConfig prepared = prepare_configuration(settings_, item_memory_, listing);
  EXPECT_EQ(prepared.outcome, Prepared::built) << printed;
  EXPECT_EQ(listing.error_count(), 0) << printed;
  EXPECT_FALSE(listing.fatal_error());
  EXPECT_EQ(tree_of(dir_.path()), before);

  struct Expected {
    uint32_t entry;
    bool item_file;
    uint32_t place;
    uint32_t server;
  };
  // Item file groups come before the table's own groups of the same server. `place` counts lines
  // in the file, skipped ones included, so the second group has place 2; for table groups it is
  // the position in the server's table. Both groups of S2 have entry 1 and server 1.
  const std::vector<Expected> expected = {{0, true, 0, 0}, {0, true, 2, 0}, {0, false, 0, 0}, {1, false, 0, 1},
                                          {1, false, 1, 1}};
  ASSERT_EQ(prepared.model.states.size(), expected.size());
  for (std::size_t g = 0; g < expected.size(); ++g) {
    const GroupState &state = prepared.model.states[g];
    EXPECT_EQ(state.origin.entry, expected[g].entry) << "group " << g;
    EXPECT_EQ(state.origin.item_file, expected[g].item_file) << "group " << g;
    EXPECT_EQ(state.origin.place, expected[g].place) << "group " << g;
    EXPECT_EQ(state.Server, expected[g].server) << "group " << g;
  }
}

// The items of every group lie in the memory the caller handed over, and
// go back to it with the model.
TEST_F(Prepare, CarvesTheItemsFromTheCallersMemory) {
  // The first definition brings 40 items and the second one item, which gives the 41 expected
  // below.
  write_ct_file(ct_dir_ / "kpl.ct", {
                                        server_table(server_record("S1"), {group_definition("T1", "A{0}", "1:2", 1, 40),
                                                                           group_definition("T1", "B.X", "7")}),
                                        typa_table(group_header("T1")),
                                    });
  std::string printed;
  Listing listing(&printed);
  {
    // The inner block ends the model's life before the last two checks, which want the memory back
    // at zero.
    const PreparedConfig prepared = prepare_configuration(settings_, item_memory_, listing);
    ASSERT_EQ(prepared.outcome, Prepared::built) << printed;
    std::size_t items = 0;
    for (const GroupState &state : prepared.model.states) {
      EXPECT_EQ(state.Items.get_allocator().memory, &item_memory_);
      items += state.Items.size();
    }
    EXPECT_EQ(items, 41u) << printed;
    // At least, not exactly: the lists may reserve more room than their items fill.
    EXPECT_GE(item_memory_use(item_memory_).live, items * sizeof(ItemRecord));
  }
  EXPECT_EQ(item_memory_use(item_memory_).live, 0u);
  EXPECT_EQ(item_memory_use(item_memory_).blocks, 0u);
}

TEST_F(Prepare, SaysWhenThereIsNothingToBuild) {
  std::string printed;
  Listing missing(&printed);
  // SetUp makes the directory but no kpl.ct, so this check must come before the file is written
  // below.
  EXPECT_EQ(prepare_configuration(settings_, item_memory_, missing).outcome, Prepared::nothing_to_do);
  EXPECT_EQ(printed, "Nothing to do (no Configuration)\n");

  write_bytes(ct_dir_ / "kpl.ct", Bytes{'n', 'o', 't', ' ', 'c', 't'});
  printed.clear();
  // A fresh listing starts its error count at zero, so the 1 below belongs to the unreadable file
  // alone.
  Listing unreadable(&printed);
  EXPECT_EQ(prepare_configuration(settings_, item_memory_, unreadable).outcome, Prepared::unreadable);
  EXPECT_EQ(unreadable.error_count(), 1);
}

}  // namespace
