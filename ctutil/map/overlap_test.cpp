// Items that share bytes: on small plants, ctutil check warns about exactly
// the items that ctutil map paints, counts them alike, and flags neither the
// rows of one TYP-B block that share it by design.
#include "ctutil/map/overlap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "ctutil/check/check.h"
#include "ctutil/map/plant_map.h"
#include "ctutil/ctutil.h"
#include "model/vocabulary.h"
#include "tests/support/ct_fixture.h"
#include "tests/support/test_util.h"
#include "tests/support/generator_run.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_util;

// A plant of one server, S1, whose groups name the TYP-A table TA (address
// unit by `data_type`) or, when it has rows, the TYP-B table TB (prefix
// "PLC.").
struct OverlapPlant {
  uint8_t data_type = 3;
  std::vector<GroupDefinition> groups;
  std::vector<ItemRecord> typb_rows = {};
};

void write_overlap_plant(const fs::path &app, const OverlapPlant &plant) {
  const fs::path ct = make_ct_dir(app);
  GroupHeader typa = group_header("TA", "1");
  typa.DataType = plant.data_type;
  std::vector<FixtureTable> tables = {server_table(server_record("S1", "OPC.S1"), plant.groups)};
  if (plant.typb_rows.empty()) tables.push_back(typa_table(typa));
  if (!plant.typb_rows.empty()) tables.push_back(typb_table(group_header("TB", "1"), plant.typb_rows));
  write_ct_file(ct / "kpl.ct", tables);
}

GroupDefinition typb_group() { return group_definition("TB", "PLC.", "", 1, 1, 2); }

ItemRecord class7_row(const std::string &name, uint16_t address, int16_t length) {
  return item_record({.ReadName = name, .Radr = address, .Rlen = length, .ReadCode = 0x7000});
}

// The items the map flags, as "R NAME" (read) or "W NAME" (write), sorted.
std::vector<std::string> flagged_items(const PlantMap &map) {
  std::vector<std::string> names;
  for (const MapBlock &b : map.blocks) {
    for (const MapItem &item : b.items) {
      if (item.overlaps) names.push_back((b.write ? "W " : "R ") + item.name);
    }
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Whether a TYP-B read block holds two rows of one name at one address.
bool has_shared_rows(const PlantMap &map) {
  for (const MapBlock &b : map.blocks) {
    if (b.write || b.index < static_cast<int32_t>(kFirstTypbIndex)) continue;
    for (std::size_t i = 0; i < b.items.size(); ++i) {
      for (std::size_t j = i + 1; j < b.items.size(); ++j) {
        if (b.items[i].name == b.items[j].name && b.items[i].address == b.items[j].address) return true;
      }
    }
  }
  return false;
}

// ctutil run in-process: what it printed on standard output, and its exit
// status.
std::string run_overlap_ctutil(const std::vector<std::string> &args, int *status) {
  std::ostringstream out;
  std::ostringstream err;
  *status = run_ctutil(args, out, err);
  return out.str();
}

int generate_overlap_plant(const fs::path &app) { return testing_util::generate_plant(app.string()); }

struct OverlapCase {
  const char *what;
  OverlapPlant plant;
  std::vector<std::string> flagged;  // sorted, as flagged_items gives them
  const char *first_pair = "";       // the text of check's first item-overlap warning
  const char *place = "";            // a piece of its place
  bool shared_rows = false;          // a TYP-B block holds rows that share by design
};

TEST(Overlaps, CheckWarnsOfTheItemsTheMapPaints) {
  const std::vector<OverlapCase> cases = {
      {"a pattern counting down by one byte reads 4 bytes an element",
       {.data_type = 2, .groups = {group_definition("TA", "D{1}", "100:-1", 1, 4)}},
       {"R D1", "R D2", "R D3", "R D4"},
       "D4 at address 97 and D3 at address 98",
       "row 0"},
      {"counting down by one 4-byte unit leaves no gap and no overlap",
       {.data_type = 4, .groups = {group_definition("TA", "D{1}", "100:-1", 1, 4)}},
       {}},
      {"chained groups whose addresses overlap, read and written",
       {.groups = {group_definition("TA", "A{1}", "0", 3, 4), group_definition("TA", "B{1}", "2", 3, 4)}},
       {"R A3", "R A4", "R B1", "R B2", "W A3", "W A4", "W B1", "W B2"},
       "A3 at address 2 and B1 at address 2",
       "row 1"},
      {"units of 1 byte: a single item inside a pattern's element",
       {.data_type = 2,
        .groups = {group_definition("TA", "P{1}", "0:2", 1, 3), group_definition("TA", "S", "3", 1, 1)}},
       {"R P2", "R S"},
       "P2 at address 2 and S at address 3",
       "row 1"},
      {"units of 2 bytes: a single item behind the pattern",
       {.data_type = 3, .groups = {group_definition("TA", "P{1}", "0", 1, 3), group_definition("TA", "S", "3", 1, 1)}},
       {}},
      {"units of 4 bytes: a single item inside a pattern's 8-byte element",
       {.data_type = 4,
        .groups = {group_definition("TA", "P{1}", "0:2", 1, 2), group_definition("TA", "S", "1", 1, 1)}},
       {"R P1", "R S"},
       "P1 at address 0 and S at address 1",
       "row 1"},
      {"two identical TYP-B rows of read class 4 are each read",
       {.groups = {typb_group()}, .typb_rows = {typb_item("Q", "", 0x4000, 0), typb_item("Q", "", 0x4000, 0)}},
       {"R PLC.Q", "R PLC.Q"},
       "PLC.Q at address 0 and PLC.Q at address 0",
       "row 0",
       true},
      {"TYP-B rows of one name and read class 1 share their block by design",
       {.groups = {typb_group()},
        .typb_rows = {typb_item("W{1}", "", 0x0100, 0), typb_item("W", "", 0x0100, 0, "LN20"),
                      typb_item("V", "", 0x2000, 0)}},
       {},
       "",
       "",
       true},
      {"read class 1 counts its block header: a row stored where its data lies",
       {.groups = {typb_group()}, .typb_rows = {typb_item("X", "", 0x0100, 0), class7_row("Y", 4, 4)}},
       {"R PLC.X", "R PLC.Y"},
       "PLC.X at address 0 and PLC.Y at address 4",
       "row 0"},
      {"a row stored just behind the block header and data of read class 1",
       {.groups = {typb_group()}, .typb_rows = {typb_item("X", "", 0x0100, 0), class7_row("Y", 5, 4)}},
       {}},
  };
  for (const OverlapCase &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    write_overlap_plant(dir.path(), c.plant);
    ASSERT_EQ(generate_overlap_plant(dir.path()), 1);

    PlantMap map;
    std::string error;
    ASSERT_TRUE(read_plant_map(dir.path().string(), &map, &error)) << error;
    EXPECT_EQ(flagged_items(map), c.flagged);
    EXPECT_EQ(map.overlapping_items, c.flagged.size());
    EXPECT_EQ(has_shared_rows(map), c.shared_rows);
    int status = 0;
    const std::string page = run_overlap_ctutil({"map", dir.path().string(), "-o", (dir.path() / "map.html").string()},
                                                &status);
    EXPECT_NE(page.find("\noverlapping items: " + std::to_string(c.flagged.size()) + "\n"), std::string::npos) << page;

    const std::string checked = run_overlap_ctutil({"check", "--json", dir.path().string()}, &status);
    const nlohmann::json report = nlohmann::json::parse(checked);
    EXPECT_EQ(report["summary"]["overlapping_items"], c.flagged.size());
    EXPECT_EQ(status, c.flagged.empty() ? kCheckClean : kCheckWarnings) << checked;
    // One warning per block with flagged items; the first names the first pair.
    std::size_t blocks = 0;
    for (const MapBlock &b : map.blocks) {
      blocks += std::any_of(b.items.begin(), b.items.end(), [](const MapItem &i) { return i.overlaps; }) ? 1 : 0;
    }
    std::vector<nlohmann::json> warned;
    for (const auto &w : report["warnings"]) {
      if (w["code"] == "item-overlap") warned.push_back(w);
    }
    ASSERT_EQ(warned.size(), blocks) << checked;
    if (!warned.empty()) {
      EXPECT_EQ(warned.front()["text"], c.first_pair);
      EXPECT_NE(warned.front()["where"].get<std::string>().find(c.place), std::string::npos) << warned.front();
    }
  }
}

// The pairs and items of each block, counted in one sweep: each row with the
// rows that begin before it and reach into it, less the pairs of rows that
// share a TYP-B block by design.
TEST(Overlaps, PairsAndItemsOfEachBlock) {
  struct Row {
    const char *name;
    uint16_t address;
    int32_t length;
    int16_t cls = 0;
  };
  struct Case {
    const char *what;
    int32_t index;
    uint16_t boundary;
    std::vector<Row> rows;
    uint64_t pairs;
    uint32_t items;
  };
  const int32_t typb = static_cast<int32_t>(kFirstTypbIndex);
  const std::vector<Case> cases = {
      {"one long item over three", 0, 1, {{"L", 0, 10}, {"a", 1, 1}, {"b", 4, 1}, {"c", 9, 2}}, 3, 4},
      {"a chain of neighbours", 0, 1, {{"a", 0, 2}, {"b", 1, 2}, {"c", 2, 2}, {"d", 3, 2}}, 3, 4},
      {"three rows of one name and class at one address share", typb, 4,
       {{"N", 0, 20, 1}, {"N", 0, 24, 1}, {"N", 0, 28, 1}, {"M", 7, 20, 1}}, 0, 0},
      {"rows of one name at one address, one of another class", typb, 4,
       {{"N", 0, 20, 1}, {"N", 0, 24, 1}, {"N", 0, 16, 4}}, 2, 3},
      {"the same rows outside a TYP-B block", 0, 4, {{"N", 0, 20, 1}, {"N", 0, 24, 1}}, 1, 2},
      {"class 4 rows of one name each read", typb, 4, {{"Q", 3, 16, 4}, {"Q", 3, 16, 4}, {"Q", 3, 16, 4}}, 3, 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    PlantMap map;
    map.servers.resize(1);
    MapBlock b;
    b.index = c.index;
    b.boundary = c.boundary;
    for (const Row &r : c.rows) {
      MapItem item;
      item.name = r.name;
      item.address = r.address;
      item.length = r.length;
      item.cls = r.cls;
      b.items.push_back(item);
    }
    map.blocks.push_back(b);
    const Overlaps overlaps = mark_overlaps(&map);
    EXPECT_EQ(overlaps.overlapping_items, c.items);
    if (c.items == 0) {
      EXPECT_TRUE(overlaps.items.empty());
      continue;
    }
    ASSERT_EQ(overlaps.items.size(), 1u);
    EXPECT_EQ(overlaps.items[0].pairs, c.pairs);
    EXPECT_EQ(overlaps.items[0].items, c.items);
  }
}

}  // namespace
