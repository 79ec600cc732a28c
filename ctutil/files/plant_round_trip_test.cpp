// The example plant built from its descriptions and run through the generator:
// every CT file of it, source and output, survives dump and build byte for
// byte, and diff tells what a change of the source did to the outputs.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <nlohmann/json.hpp>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/ct_fixture.h"
#include "tests/support/source_paths.h"
#include "tests/support/generator_run.h"
#include "ctutil/build_version.h"
#include "ctutil/map/plant_map.h"
#include "ctutil/ctutil.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_util;

int ctutil(const std::vector<std::string> &args, std::string *out = nullptr) {
  std::ostringstream printed;
  std::ostringstream said;
  const int status = run_ctutil(args, printed, said);
  if (out != nullptr) *out = printed.str();
  return status;
}

class ExamplePlant : public ::testing::Test {
 protected:
  ExamplePlant() : cvroot_("CVROOT", nullptr), cvpath_("CVPATH", nullptr) {
    ops_.ops.pause_ms = [](unsigned) {};
    ct_ = make_ct_dir(dir_.path());
    fs::copy_file(fs::path(kExampleDir) / "tankfarm.txt", dir_.path() / "tankfarm.txt");
  }

  void build_sources() {
    ASSERT_EQ(ctutil({"build", std::string(kExampleDir) + "/kpl.json", (ct_ / "kpl.ct").string()}), 0);
    ASSERT_EQ(ctutil({"build", std::string(kExampleDir) + "/rsq.json", (ct_ / "rsq.ct").string()}), 0);
  }

  // The generator as the plant's start-up runs it; its listing is dropped.
  int generate(const std::string &option = "-V0") {
    ScopedWorkingDir here(dir_.path());
    listing_.clear();
    return testing_util::generate_plant(dir_.path().string(), option, &listing_);
  }

  void expect_round_trip(const std::string &name) {
    SCOPED_TRACE(name);
    const std::string ct = (ct_ / name).string();
    std::string json;
    ASSERT_EQ(ctutil({"dump", "--json", ct}, &json), 0);
    write_text(dir_.path() / "description.json", json);
    ASSERT_EQ(ctutil({"build", dir_.file("description.json"), dir_.file("again.ct")}), 0);
    EXPECT_EQ(read_bytes(dir_.path() / "again.ct"), read_bytes(ct));
  }

  ScratchDir dir_;
  ScopedOps ops_;
  ScopedEnv cvroot_, cvpath_;
  fs::path ct_;
  std::string listing_;
};

TEST_F(ExamplePlant, EveryFileRoundTrips) {
  build_sources();
  expect_round_trip("kpl.ct");
  expect_round_trip("rsq.ct");
  ASSERT_EQ(generate(), 1);
  EXPECT_NE(listing_.find("DAD_AVAZ: 0 ERRORS\n"), std::string::npos) << listing_;
  expect_round_trip("kplrsq.ct");
  expect_round_trip("rsq.ct");
}

// The map's blocks name the group of the listing and exactly the item-file
// line or kpl.ct rows that made each: the tank temperatures of the item file
// are not credited to the kpl.ct rows of the same header. Where the run
// cannot be made as the generator makes it (the item file not found from
// the working directory, kpl.ct changed since), nothing is guessed.
TEST_F(ExamplePlant, MapBlocksNameTheirGroupAndSources) {
  build_sources();
  ASSERT_EQ(generate(), 1);
  struct Block {
    bool write;
    int32_t group;
    std::vector<std::string> origins;
  };
  const std::vector<Block> expected = {
      {false, 0, {"tankfarm.txt line 1"}},
      {false, 1, {"kpl.ct TANKFARM row 0", "kpl.ct TANKFARM row 1"}},
      {true, 1, {"kpl.ct TANKFARM row 0", "kpl.ct TANKFARM row 1"}},
      {false, 3, {"kpl.ct TANKFARM row 2"}},
      {true, 3, {"kpl.ct TANKFARM row 2"}},
      {false, 4, {"kpl.ct PUMPHOUSE row 0"}},
      {true, 4, {"kpl.ct PUMPHOUSE row 0"}},
      {false, 5, {"kpl.ct PUMPHOUSE row 1"}},
      {true, 5, {"kpl.ct PUMPHOUSE row 1"}},
  };
  PlantMap map;
  std::string error;
  {
    ScopedWorkingDir here(dir_.path());
    ASSERT_TRUE(read_plant_map(".", &map, &error)) << error;
  }
  EXPECT_TRUE(map.notes.empty()) << map.notes.front();
  ASSERT_EQ(map.blocks.size(), expected.size());
  for (std::size_t k = 0; k < expected.size(); ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(map.blocks[k].write, expected[k].write);
    EXPECT_EQ(map.blocks[k].group, expected[k].group);
    EXPECT_EQ(map.blocks[k].origins, expected[k].origins);
  }

  struct Unknown {
    const char *what;
    std::function<void()> change;
    const char *note;
  };
  const std::vector<Unknown> cases = {
      {"the item file is not where the generator looks", [] {}, "cannot be read from the working directory"},
      {"the item file changed since", [&] { write_text(dir_.path() / "tankfarm.txt", "no line of a group\n"); },
       "changed since"},
      {"no kpl.ct", [&] { fs::remove(ct_ / "kpl.ct"); }, "without kpl.ct"},
  };
  for (const Unknown &c : cases) {
    SCOPED_TRACE(c.what);
    c.change();
    // The first case runs from elsewhere, the others in the plant.
    const bool elsewhere = &c == &cases.front();
    std::optional<ScopedWorkingDir> here;
    if (!elsewhere) here.emplace(dir_.path());
    ASSERT_TRUE(read_plant_map(elsewhere ? dir_.path().string() : ".", &map, &error)) << error;
    ASSERT_FALSE(map.notes.empty());
    EXPECT_NE(map.notes.back().find(c.note), std::string::npos) << map.notes.back();
    for (const MapBlock &b : map.blocks) {
      EXPECT_EQ(b.group, -1);
      EXPECT_TRUE(b.origins.empty());
    }
  }
}

// The engineer's question after an edit: what did it do to the driver's
// tables? Moving the pump house flow to address 44 moves its read and its
// write, and nothing else.
TEST_F(ExamplePlant, DiffShowsWhatAnEditDid) {
  build_sources();
  ASSERT_EQ(generate(), 1);
  fs::copy_file(ct_ / "kplrsq.ct", dir_.path() / "before.ct");

  std::string json;
  ASSERT_EQ(ctutil({"dump", "--json", (ct_ / "kpl.ct").string()}, &json), 0);
  const std::string from = "\"FirstElem\": \"40:2\"";
  const std::size_t at = json.find(from);
  ASSERT_NE(at, std::string::npos);
  json.replace(at, from.size(), "\"FirstElem\": \"44:2\"");
  write_text(dir_.path() / "kpl.json", json);
  ASSERT_EQ(ctutil({"build", dir_.file("kpl.json"), (ct_ / "kpl.ct").string()}), 0);
  // Forced: the rebuilt kpl.ct may carry the last-write time of the one the
  // first generation stamped when both fall into one tick of the clock.
  ASSERT_EQ(generate("-C"), 1);

  std::string diff;
  EXPECT_EQ(ctutil({"diff", dir_.file("before.ct"), (ct_ / "kplrsq.ct").string()}, &diff), 1);
  EXPECT_EQ(diff,
            "READ_TAB \"PUMPS\" (table 6) header:\n"
            "    MinAddr                      40 -> 44\n"
            "READ_TAB \"PUMPS\" (table 6) row 0 (ReadName \"PUMPHOUSE.FLOW\"):\n"
            "    Radr                         40 -> 44\n"
            "WRITE_TAB \"PUMPS\" (table 7) row 0 (WriteName \"PUMPHOUSE.FLOW\"):\n"
            "    Wadr                         40 -> 44\n");
}

// A group inserted before the tank levels gives one READ_TAB of group TANKS
// more: diff tells that table added, and of the others only their new
// numbers, whose rows did not change.
TEST_F(ExamplePlant, DiffShowsAGroupInserted) {
  build_sources();
  ASSERT_EQ(generate(), 1);
  fs::copy_file(ct_ / "kplrsq.ct", dir_.path() / "before.ct");

  std::string json;
  ASSERT_EQ(ctutil({"dump", "--json", (ct_ / "kpl.ct").string()}, &json), 0);
  auto doc = nlohmann::ordered_json::parse(json);
  auto &groups = doc["tables"][0]["rows"];
  groups.insert(groups.begin(), nlohmann::ordered_json{{"Header", "TANKS"}, {"Item", "TK{201}.FLOW"},
                                                        {"FirstElem", "20:2"}, {"Access", 1},
                                                        {"Nr", 2}, {"ReadPrio", 2}});
  write_text(dir_.path() / "kpl.json", doc.dump(2));
  ASSERT_EQ(ctutil({"build", dir_.file("kpl.json"), (ct_ / "kpl.ct").string()}), 0);
  ASSERT_EQ(generate(), 1);

  std::string diff;
  EXPECT_EQ(ctutil({"diff", dir_.file("before.ct"), (ct_ / "kplrsq.ct").string()}, &diff), 1);
  EXPECT_EQ(diff,
            "added   READ_TAB \"TANKS\"#2 (table 2)\n"
            "SERVER_TAB (table 0) header:\n"
            "    ReadHeaders                  5 -> 6\n"
            "READ_TAB \"TANKS\"#3 (table 2 -> 3) header:\n"
            "    TableNumber                  1 -> 2\n"
            "READ_TAB \"VALVES\" (table 4 -> 5) header:\n"
            "    TableNumber                  2 -> 3\n"
            "READ_TAB \"PUMPS\" (table 6 -> 7) header:\n"
            "    TableNumber                  3 -> 4\n"
            "READ_TAB \"DOSING\" (table 8 -> 9) header:\n"
            "    TableNumber                  4 -> 5\n");
}

// An item removed from the middle of a TYP-B table: each file tells it once.
TEST_F(ExamplePlant, DiffShowsAnItemRemoved) {
  build_sources();
  ASSERT_EQ(generate(), 1);
  for (const char *name : {"kpl.ct", "kplrsq.ct", "rsq.ct"}) fs::copy_file(ct_ / name, dir_.path() / name);

  std::string json;
  ASSERT_EQ(ctutil({"dump", "--json", (ct_ / "kpl.ct").string()}, &json), 0);
  auto doc = nlohmann::ordered_json::parse(json);
  bool removed = false;
  for (auto &table : doc["tables"]) {
    if (table["name"] != "DOSING") continue;
    table["rows"].erase(1);
    removed = true;
  }
  ASSERT_TRUE(removed);
  write_text(dir_.path() / "kpl.json", doc.dump(2));
  ASSERT_EQ(ctutil({"build", dir_.file("kpl.json"), (ct_ / "kpl.ct").string()}), 0);
  // Forced: the rebuilt kpl.ct may carry the last-write time of the one the
  // first generation stamped when both fall into one tick of the clock.
  ASSERT_EQ(generate("-C"), 1);

  std::string diff;
  EXPECT_EQ(ctutil({"diff", dir_.file("kpl.ct"), (ct_ / "kpl.ct").string()}, &diff), 1);
  EXPECT_EQ(diff, "DOSING (table 6) row 1 removed: ReadName \"DOSE.ACTUAL{1}\"\n");

  // The generator orders the rows of a read table anew and recomputes their
  // addresses: the rows that stay are changed or moved, and named.
  EXPECT_EQ(ctutil({"diff", dir_.file("kplrsq.ct"), (ct_ / "kplrsq.ct").string()}, &diff), 1);
  EXPECT_EQ(diff,
            "READ_TAB \"DOSING\" (table 8) header:\n"
            "    ReadItems                    3 -> 2\n"
            "    DataLength                   64 -> 36\n"
            "READ_TAB \"DOSING\" (table 8) row 2 -> 0 moved (ReadName \"P2.DOSE.SETPOINT\"):\n"
            "    Radr                         7 -> 0\n"
            "READ_TAB \"DOSING\" (table 8) row 0 -> 1 (ReadName \"P2.DOSE.STATE\"):\n"
            "    Radr                         12 -> 5\n"
            "READ_TAB \"DOSING\" (table 8) row 1 removed: ReadName \"P2.DOSE.ACTUAL\"\n"
            "WRITE_TAB \"DOSING\" (table 9) row 1 (WriteName \"P2.DOSE.SETPOINT\"):\n"
            "    Rref                         4 -> 2\n");

  // KPL_HDR rows have no name, and every address changed: one row removed,
  // the others changed, none added.
  EXPECT_EQ(ctutil({"diff", dir_.file("rsq.ct"), (ct_ / "rsq.ct").string()}, &diff), 1);
  std::size_t removed_lines = 0;
  for (std::size_t at = diff.find(" removed: "); at != std::string::npos; at = diff.find(" removed: ", at + 1)) {
    ++removed_lines;
  }
  EXPECT_EQ(removed_lines, 1u) << diff;
  EXPECT_EQ(diff.find(" added: "), std::string::npos) << diff;
  EXPECT_EQ(diff.rfind("KPL_HDR \"DOSING\" (table 3) row ", 0), 0u) << diff;
}

// check counts the overlapping items of the would-be kplrsq.ct as the map
// counts those of the generated one: none on the example plant, and the
// items of a line added to the item file over the tank temperatures.
TEST_F(ExamplePlant, CheckAndMapCountTheSameOverlaps) {
  build_sources();
  const auto counts = [&](uint64_t *checked, uint64_t *mapped) {
    ScopedWorkingDir here(dir_.path());
    std::string out;
    ctutil({"check", "--json", "."}, &out);
    const nlohmann::json report = nlohmann::json::parse(out);
    *checked = report["summary"]["overlapping_items"].get<uint64_t>();
    for (const auto &w : report["warnings"]) {
      if (w["code"] == "item-overlap" || w["code"] == "block-overlap") *checked += 1000;
    }
    PlantMap map;
    std::string error;
    ASSERT_TRUE(read_plant_map(".", &map, &error)) << error;
    *mapped = map.overlapping_items;
  };
  ASSERT_EQ(generate(), 1);
  uint64_t checked = 0, mapped = 0;
  counts(&checked, &mapped);
  EXPECT_EQ(checked, 0u);
  EXPECT_EQ(mapped, 0u);

  // TK201 and TK202 at the words of TK103 and TK104, in the same read block.
  std::ofstream(dir_.path() / "tankfarm.txt", std::ios::app) << "TANKS\tREAD\tTK{201}.TEMP\t102\t2\t3POLL\n";
  ASSERT_EQ(generate("-C"), 1);
  counts(&checked, &mapped);
  EXPECT_EQ(mapped, 4u);
  EXPECT_EQ(checked, 1000u + 4u) << "one item-overlap warning, four items";
}

// ctutil's version names the build and the product version the generator
// writes into SERVER_TAB.
TEST_F(ExamplePlant, VersionIsTheGenerators) {
  build_sources();
  ASSERT_EQ(generate(), 1);
  std::string json;
  ASSERT_EQ(ctutil({"dump", "--json", (ct_ / "kplrsq.ct").string()}, &json), 0);
  const auto doc = nlohmann::ordered_json::parse(json);
  ASSERT_EQ(doc["tables"][0]["name"], "SERVER_TAB");
  std::string version;
  EXPECT_EQ(ctutil({"--version"}, &version), 0);
  EXPECT_EQ(version, std::string("ctutil ") + kBuildVersion + " (" +
                         doc["tables"][0]["header"]["Version"].get<std::string>() + ")\n");
}

}  // namespace
