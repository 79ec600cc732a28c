// ctutil check: each mistake on a small plant gives its warning or error, in
// the right place; the exit status follows what was found; and nothing below
// the plant changes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "ctutil/check/check.h"
#include "ctutil/ctutil_test_run.h"
#include "model/diagnostics.h"
#include "model/listing.h"
#include "model/output_records.h"
#include "model/vocabulary.h"
#include "pipeline/prepare.h"
#include "tests/support/ct_fixture.h"
#include "tests/support/generator_run.h"
#include "tests/support/source_paths.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#endif

namespace {

namespace fs = std::filesystem;
using namespace testing_util;

GroupHeader table_header(const std::string &name, uint8_t data_type) {
  GroupHeader h = group_header(name, "1s");
  h.DataType = data_type;
  return h;
}

// A plant: server S1 with the rows `rows` and, when `item_lines` is given,
// an item file named by an absolute FILE= clause; then the TYP-A table T1
// (word units), the TYP-B table TB with one sound row, and `extra` tables.
// `stray_source`: a copy of its kpl.ct at that place below the plant, an
// hour newer (or older) than the one in shared/ct.
struct PlantSpec {
  std::vector<GroupDefinition> rows = {};
  std::optional<std::string> item_lines = std::nullopt;
  bool item_file_present = true;
  std::vector<FixtureTable> extra = {};
  std::vector<ItemRecord> typb_rows = {typb_item("DB1.W0", "=", 0, 0)};
  const char *stray_source = nullptr;
  bool stray_newer = true;
};

// A text with the NUL bytes written in it.
template <std::size_t N>
std::string nul_bytes_text(const char (&text)[N]) {
  return std::string(text, N - 1);
}

void write_plant(const fs::path &app, const PlantSpec &spec) {
  const fs::path ct = make_ct_dir(app);
  std::string options;
  if (spec.item_lines) {
    options = "FILE=" + (app / "items.txt").generic_string();
    if (spec.item_file_present) write_text(app / "items.txt", *spec.item_lines);
  }
  std::vector<GroupDefinition> rows = spec.rows;
  rows.push_back(group_definition("TB", "PLC.", "", 3, 1, 2));
  std::vector<FixtureTable> tables = {server_table(server_record("S1", "OPC.S1", options), rows),
                                      typa_table(table_header("T1", 3)),
                                      typb_table(table_header("TB", 0), spec.typb_rows)};
  tables.insert(tables.end(), spec.extra.begin(), spec.extra.end());
  write_ct_file(ct / "kpl.ct", tables);
  if (spec.stray_source != nullptr) {
    const fs::path stray = app / spec.stray_source;
    fs::create_directories(stray.parent_path());
    fs::copy_file(ct / "kpl.ct", stray, fs::copy_options::overwrite_existing);
    const auto hour = std::chrono::hours(spec.stray_newer ? 1 : -1);
    fs::last_write_time(stray, fs::last_write_time(ct / "kpl.ct") + hour);
  }
}

struct ExpectedFinding {
  std::string code;   // its code
  std::string text;   // a piece of its message or of its text
  std::string place;  // a piece of where it is
};

std::vector<ExpectedFinding> findings_of(const nlohmann::json &report) {
  std::vector<ExpectedFinding> found;
  for (const char *list : {"errors", "warnings"}) {
    for (const auto &f : report[list]) {
      found.push_back({f["code"], f["message"].get<std::string>() + " | " + f.value("text", ""), f["where"]});
    }
  }
  return found;
}

// A path or a text with paths, as a file system without case and with
// either separator compares it: lower case, "/" between names.
std::string folded(std::string text) {
  for (char &c : text) {
    c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return text;
}

std::string describe(const std::vector<ExpectedFinding> &found) {
  std::string text;
  for (const ExpectedFinding &f : found) text += "\n  " + f.code + " | " + f.text + " | " + f.place;
  return text;
}

struct MistakeCase {
  const char *what;
  PlantSpec plant;
  int status;
  std::vector<ExpectedFinding> expected;  // in any order; nothing else is found
};

// Checks the plant of `c` and compares the status and the findings.
void expect_findings(const MistakeCase &c) {
  SCOPED_TRACE(c.what);
  ScratchDir dir;
  write_plant(dir.path(), c.plant);
  const Outcome outcome = ctutil({"check", "--json", dir.path().string()});
  EXPECT_EQ(outcome.status, c.status) << outcome.out;
  const nlohmann::json report = nlohmann::json::parse(outcome.out);
  for (const auto &w : report["warnings"]) EXPECT_NE(w["hint"], "") << w["code"] << " has no hint";
  std::vector<ExpectedFinding> found = findings_of(report);
  // Paths below the plant as APP/..., whatever the system's separator.
  const std::string app = dir.path().filename().string();
  for (ExpectedFinding &f : found) {
    const std::size_t at = f.text.find(app);
    if (at == std::string::npos) continue;
    f.text = "APP" + f.text.substr(at + app.size());
    std::replace(f.text.begin(), f.text.end(), '\\', '/');
  }
  EXPECT_EQ(found.size(), c.expected.size()) << describe(found);
  for (const ExpectedFinding &want : c.expected) {
    const bool present = std::any_of(found.begin(), found.end(), [&](const ExpectedFinding &f) {
      return f.code == want.code && f.text.find(want.text) != std::string::npos &&
             folded(f.place).find(folded(want.place)) != std::string::npos;
    });
    EXPECT_TRUE(present) << want.code << " | " << want.text << " | " << want.place << " not among" << describe(found);
  }
}

TEST(Check, EachMistakeGivesItsFindingInItsPlace) {
  // Lines as an editor counts them, and as the listing numbers them.
  const std::string line0 = "items.txt:1 (";
  const std::string line1 = "items.txt:2 (";
  const MistakeCase cases[] = {
      {"a sound plant", {.item_lines = "T1\tREAD\tA{1}\t0\t4\t1POLL\n"}, kCheckClean, {}},
      {"an address the fields cannot hold",
       {.item_lines = "T1\tREAD\tV\t70000\t1\t1POLL\n"},
       kCheckErrors,
       {{"address-range", "ERROR T1 ->Address 70000 out of range 0..65535", line0}}},
      {"a pattern's last address beyond 65535",
       {.rows = {group_definition("T1", "P{0}", "65530:2", 1, 4)}},
       kCheckErrors,
       {{"address-range", "ERROR T1 ->Address 65536 out of range 0..65535",
         "kpl.ct (server table S1 (entry 0), row 0, field FirstElem)"}}},
      {"RDWR taken as READ",
       {.item_lines = "T1\tRDWR\tA{1}\t0\t4\t1POLL\n"},
       kCheckWarnings,
       {{"access-keyword", "RDWR", line0}}},
      {"1PLL taken as ONCHG",
       {.item_lines = "T1\tREAD\tA{1}\t0\t4\t1PLL\n"},
       kCheckWarnings,
       {{"poll-keyword", "1PLL", line0}}},
      {"a line cut at an umlaut while text follows",
       {.item_lines = "T1\tREAD\tA{1}\t0\t4\t1POLL\nT1\tREAD\tK\xDCHLER.T\t20\t1\t2POLL\n"},
       kCheckWarnings,
       {{"line-cut", "HLER.T", line1}}},
      {"FirstElem abc is address 0",
       {.item_lines = "T1\tREAD\tA{1}\tabc\t4\t1POLL\n"},
       kCheckWarnings,
       {{"number-text", "abc", line0}}},
      {"FirstElem 0x10 is address 0",
       {.rows = {group_definition("T1", "A{1}", "0x10", 1, 4)}},
       kCheckWarnings,
       {{"number-text", "0x10", "row 0"}}},
      {"Nr with text behind it",
       {.item_lines = "T1\tREAD\tA{1}\t0\t4x\t1POLL\n"},
       kCheckWarnings,
       {{"number-text", "4x", line0}}},
      {"Nr 40000 wraps and is an element count <= 0",
       {.item_lines = "T1\tREAD\tA{1}\t0\t40000\t1POLL\n"},
       kCheckErrors,
       {{"element-count", "40000", line0}, {"elements", "ERROR T1 ->Elements <= 0", line0}}},
      {"the same line twice",
       {.item_lines = "T1\tREAD\tA{1}\t0\t4\t1POLL\nT1\tREAD\tA{1}\t0\t4\t2POLL\n"},
       kCheckWarnings,
       {{"name-twice", "A1", line1}, {"block-overlap", "T1 addresses 0 to 3", line1}}},
      {"two TYP-A tables of one name",
       {.rows = {group_definition("T1", "A{1}", "0", 1, 4)}, .extra = {typa_table(table_header("T1", 4))}},
       kCheckWarnings,
       {{"table-name-twice", "T1", "entry 3"}}},
      {"items of one read block that share bytes",
       {.item_lines = "T1\tREAD\tA{1}\t0\t4\t1POLL\nT1\tREAD\tB{1}\t2\t4\t1POLL\n"},
       kCheckWarnings,
       {{"item-overlap", "A3 at address 2 and B1 at address 2", line1}}},
      {"read blocks of one server and table that overlap",
       {.item_lines = "T1\tREAD\tA{1}\t0\t4\t1POLL\nT1\tREAD\tB{1}\t2\t4\t2POLL\n"},
       kCheckWarnings,
       {{"block-overlap", "T1 addresses 2 to 3", line1}}},
      {"a TYP-B row with tag references 0",
       {.rows = {group_definition("T1", "A{1}", "0", 1, 4)},
        .typb_rows = {typb_item("DB1.W0", "=", 0, 0),
                      item_record({.ReadName = "DB1.W4", .WriteName = "=", .ReadTagRef = 0, .WriteTagRef = 0})}},
       kCheckWarnings,
       {{"typb-no-side", "TYP-B table TB row 1: ReadTagRef 0, WriteTagRef 0", "S1 (entry 0), row 1"}}},
      {"an item file that does not open",
       {.rows = {group_definition("T1", "A{1}", "0", 1, 4)}, .item_lines = "", .item_file_present = false},
       kCheckErrors,
       {{"item-file-missing", "ERROR can't open FILE:", "server table S1 (entry 0)"}}},
      {"a table no group uses",
       {.extra = {typa_table(table_header("T9", 3))}},
       kCheckWarnings,
       {{"table-unused", "T9", "TYP-A table T9 (entry 3)"}, {"table-unused", "T1", "entry 1"}}},
      {"a line with FirstElem left out, told as such and not as Nr 1POLL",
       {.item_lines = "T1\tREAD\tA{1}\t4\t1POLL\n"},
       kCheckWarnings,
       {{"field-count", "T1\\tREAD\\tA{1}\\t4\\t1POLL", line0}}},
      {"a line with Nr left out: 1POLL is no FirstElem",
       {.item_lines = "T1\tREAD\tA{1}\t1POLL\t4\n"},
       kCheckWarnings,
       {{"field-count", "T1\\tREAD\\tA{1}\\t1POLL\\t4", line0}}},
      {"blanks typed for TABs",
       {.item_lines = "T1 READ A{1} 0 4 1POLL\n"},
       kCheckErrors,
       {{"spaces-for-tabs", "T1 READ A{1} 0 4 1POLL", line0},
        {"unknown-header", "UNKNOWN Header: T1READA{1}041PO", line0},
        {"table-unused", "T1", "entry 1"}}},
      {"a NUL byte that cuts the address off",
       {.item_lines = nul_bytes_text("T1\tREAD\tV\t\0" "200\t1\t1POLL\nT1\tREAD\tA{1}\t0\t4\t1POLL\n")},
       kCheckWarnings,
       {{"line-cut", "T1\\tREAD\\tV\\t\\x00200\\t1\\t1POLL", line0}}},
      {"an item file saved as UTF-8",
       {.item_lines = "T1\tREAD\tA{1}\t0\t4\t1POLL\nT1\tREAD\tK\xC3\x9CHLER.T\t20\t1\t2POLL\n"},
       kCheckWarnings,
       {{"line-cut", "HLER.T", line1}, {"item-file-utf8", "HLER.T", line1}}},
      {"an item file line's Header in another case",
       {.item_lines = "t1\tREAD\tA{1}\t0\t4\t1POLL\n"},
       kCheckErrors,
       {{"header-case", "t1", line0}, {"unknown-header", "UNKNOWN Header:", line0}, {"table-unused", "T1", "entry 1"}}},
      {"a kpl.ct row's Header in another case",
       {.rows = {group_definition("t1", "A{1}", "0", 1, 4)}},
       kCheckErrors,
       {{"header-case", "t1", "server table S1 (entry 0), row 0"},
        {"unknown-header", "UNKNOWN Header:", "row 0"},
        {"table-unused", "T1", "entry 1"}}},
      {"a newer kpl.ct in the application directory",
       {.item_lines = "T1\tREAD\tA{1}\t0\t4\t1POLL\n", .stray_source = "kpl.ct"},
       kCheckWarnings,
       {{"source-misplaced", "APP/kpl.ct", "kpl.ct"}}},
      {"a newer kpl.ct in shared",
       {.item_lines = "T1\tREAD\tA{1}\t0\t4\t1POLL\n", .stray_source = "shared/kpl.ct"},
       kCheckWarnings,
       {{"source-misplaced", "APP/shared/kpl.ct", "kpl.ct"}}},
      {"a newer kpl.ct in ct",
       {.item_lines = "T1\tREAD\tA{1}\t0\t4\t1POLL\n", .stray_source = "ct/kpl.ct"},
       kCheckWarnings,
       {{"source-misplaced", "APP/ct/kpl.ct", "kpl.ct"}}},
      {"an older kpl.ct in the application directory",
       {.item_lines = "T1\tREAD\tA{1}\t0\t4\t1POLL\n", .stray_source = "kpl.ct", .stray_newer = false},
       kCheckClean,
       {}},
  };
  for (const MistakeCase &c : cases) expect_findings(c);
}

// A TYP-A table of `data_type` whose header gives the poll intervals `intervals`.
FixtureTable polled_table(const std::string &name, const std::string &intervals, uint8_t data_type = 3) {
  GroupHeader h = group_header(name, intervals);
  h.DataType = data_type;
  return typa_table(h);
}

// Numbers the fields cannot hold: the poll intervals in milliseconds, a
// ReadPrio that is no poll class, TYP-A lengths of 16 bits, and the TYP-B
// lengths of LN and ARY, which the generator counts as errors.
TEST(Check, NumbersTheFieldsCannotHoldAreFound) {
  const GroupDefinition t1 = group_definition("T1", "A{1}", "0", 1, 4);
  const std::string row0 = "server table S1 (entry 0), row 0";
  const std::string row1 = "server table S1 (entry 0), row 1";
  const MistakeCase cases[] = {
      {"the longest interval that fits, ReadPrio 10 and a pattern counting down read only",
       {.rows = {group_definition("T2", "V", "0", 1, 1, 10), group_definition("T1", "A{0}", "100:-2", 1, 4)},
        .extra = {polled_table("T2", "2147483.647,0")}},
       kCheckClean,
       {}},
      {"an interval beyond 32 bits in milliseconds",
       {.rows = {t1, group_definition("T2", "V", "0")}, .extra = {polled_table("T2", "5000000")}},
       kCheckWarnings,
       {{"interval-range", "T2 Intervals 5000000", row1}}},
      {"a negative interval, once for the groups of one table",
       {.rows = {t1, group_definition("T2", "V", "0", 1, 1, 1), group_definition("T2", "W", "10", 1, 1, 2)},
        .extra = {polled_table("T2", "1,-2")}},
       kCheckWarnings,
       {{"interval-range", "T2 Intervals 1,-2", row1}}},
      {"the intervals of a group without read items are not used",
       {.rows = {t1, group_definition("T2", "V", "0", 2)}, .extra = {polled_table("T2", "-1")}},
       kCheckClean,
       {}},
      {"ReadPrio 20 and ReadPrio 0",
       {.rows = {group_definition("T1", "A{1}", "0", 1, 4, 20), group_definition("T1", "B", "10", 1, 1, 0)}},
       kCheckWarnings,
       {{"read-prio", "ReadPrio 20", row0}, {"read-prio", "ReadPrio 0", row1}}},
      {"a pattern counting down with a write side writes a negative length",
       {.rows = {t1, group_definition("T2", "D{0}", "100:-1", 3, 4)}, .extra = {polled_table("T2", "1", 2)}},
       kCheckWarnings,
       {{"length-range", "100:-1", row1}, {"item-overlap", "D3 at address 97 and D2 at address 98", row1}}},
      {"a step beyond 16 bits in bytes",
       {.rows = {group_definition("T1", "A{0}:20000", "=", 1, 1)}},
       kCheckWarnings,
       {{"length-range", "A{0}:20000", row0}}},
      {"a single item's multiplier beyond 16 bits",
       {.rows = {t1, group_definition("T1", "V", "0:20000", 2)}},
       kCheckWarnings,
       {{"length-range", "0:20000", row1}}},
      {"LN70000 in a TYP-B row",
       {.rows = {t1}, .typb_rows = {typb_item("DB1.W0", "=", 0, 0), typb_item("DB1.W4", "=", 0, 0, "LN70000")}},
       kCheckErrors,
       {{"typb-length-range", "ERROR TB ->Length 70000 out of range 0..32767",
         "TYP-B table TB (entry 2), row 1, field Options"}}},
  };
  for (const MistakeCase &c : cases) expect_findings(c);
}

// The stages tell the diagnostics what the listing does not show, and the
// listing stays as the generator prints it.
TEST(Check, DiagnosticsLeaveTheListingAsItIs) {
  ScratchDir dir;
  write_plant(dir.path(), {.rows = {group_definition("T1", "P{0}", "65530:2", 1, 4), group_definition("T9")},
                           .item_lines = "T1\tRDWR\tA{1}\tabc\t40000\t1PLL\nT1\tREAD\tK\xDCHLER.T\t20\t1\t2POLL\n"});
  RunSettings settings;
  settings.AppDir = dir.path().string();
  settings.VerboseLevel = 2;
  std::string plain;
  Listing plain_listing(&plain);
  ItemMemory item_memory;
  PreparedConfig without = prepare_configuration(settings, item_memory, plain_listing);
  std::string watched;
  Listing watched_listing(&watched);
  Diagnostics diagnostics;
  PreparedConfig with = prepare_configuration(settings, item_memory, watched_listing, &diagnostics);
  EXPECT_EQ(watched, plain);
  EXPECT_EQ(watched_listing.error_count(), plain_listing.error_count());
  const auto counted = std::count_if(diagnostics.findings.begin(), diagnostics.findings.end(),
                                     [](const Finding &f) { return diag_kind(f.id).severity != Severity::warning; });
  EXPECT_EQ(static_cast<int32_t>(counted), plain_listing.error_count());
  EXPECT_GT(diagnostics.findings.size(), static_cast<std::size_t>(counted)) << "warnings as well";
}

TEST(Check, EveryWarningHasTakenAsAndAHint) {
  ScratchDir dir;
  write_plant(dir.path(), {.item_lines = "T1\tRDWR\tA{1}\tabc\t40000\t1PLL\n"});
  const nlohmann::json report = nlohmann::json::parse(ctutil({"check", "--json", dir.path().string()}).out);
  ASSERT_FALSE(report["warnings"].empty());
  for (const auto &w : report["warnings"]) {
    EXPECT_FALSE(w["taken_as"].get<std::string>().empty()) << w.dump();
    EXPECT_FALSE(w["hint"].get<std::string>().empty()) << w.dump();
  }
}

// The same findings in the three forms: a line of text as compilers print
// it (so that an editor jumps to the item file's line, counted from 1), the
// JSON places, and a SARIF log whose results name their rules and places.
TEST(Check, FindingsAsCompilersJsonAndSarifTellThem) {
  ScratchDir dir;
  // Line 2 (from 1) of the item file has RDWR; group row 0 of the server
  // table has an address beyond 65535.
  write_plant(dir.path(), {.rows = {group_definition("T1", "V", "70000", 1)},
                           .item_lines = "T1\tREAD\tA{1}\t0\t4\t1POLL\nT1\tRDWR\tB{1}\t10\t4\t1POLL\n"});
  const std::string app = dir.path().string();
  const std::string item_file = (dir.path() / "items.txt").string();
  const std::string kpl = (dir.path() / "shared" / "ct" / "kpl.ct").string();

  const Outcome text = ctutil({"check", app});
  EXPECT_EQ(text.status, kCheckErrors);
  // Item files are found without regard to case where the system does so.
  EXPECT_NE(folded(text.out).find(folded("\n" + item_file + ":2: warning: \"RDWR\" is taken as: READ (")),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("listing line 1) [access-keyword]\n    what to do: write one of READ"), std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("error: ERROR T1 ->Address 70000 out of range 0..65535 (server table S1 (entry 0), row 0, "
                          "field FirstElem) [address-range]\n"),
            std::string::npos)
      << text.out;

  const nlohmann::json json = nlohmann::json::parse(ctutil({"check", "--json", app}).out);
  ASSERT_EQ(json["errors"].size(), 1u) << json.dump(2);
  nlohmann::json error_place = json["errors"][0]["place"];
  EXPECT_EQ(folded(error_place["file"]), folded(kpl));
  error_place.erase("file");
  EXPECT_EQ(error_place, nlohmann::json({{"table_kind", "server table"}, {"table", "S1"}, {"entry", 0}, {"row", 0},
                                         {"field", "FirstElem"}}));
  ASSERT_EQ(json["warnings"].size(), 1u) << json.dump(2);
  EXPECT_EQ(json["warnings"][0]["place"]["line"], 2);
  EXPECT_EQ(json["warnings"][0]["place"]["listing_line"], 1);
  EXPECT_EQ(json["summary"]["errors"], 1);
  EXPECT_EQ(json["summary"]["warnings"], 1);

  const Outcome sarif_out = ctutil({"check", "--sarif", app});
  EXPECT_EQ(sarif_out.status, kCheckErrors);
  const nlohmann::json sarif = nlohmann::json::parse(sarif_out.out);
  EXPECT_EQ(sarif["version"], "2.1.0");
  const nlohmann::json &run = sarif["runs"][0];
  const nlohmann::json &rules = run["tool"]["driver"]["rules"];
  ASSERT_EQ(run["results"].size(), 2u);
  for (const auto &result : run["results"]) {
    const auto index = result["ruleIndex"].get<std::size_t>();
    ASSERT_LT(index, rules.size());
    EXPECT_EQ(rules[index]["id"], result["ruleId"]);
    EXPECT_FALSE(rules[index]["help"]["text"].get<std::string>().empty());
  }
  const nlohmann::json &error = run["results"][0];
  EXPECT_EQ(error["ruleId"], "address-range");
  EXPECT_EQ(error["level"], "error");
  EXPECT_EQ(error["locations"][0]["logicalLocations"][0]["fullyQualifiedName"], "S1/row 0/FirstElem");
  const nlohmann::json &warning = run["results"][1];
  EXPECT_EQ(warning["ruleId"], "access-keyword");
  EXPECT_EQ(warning["level"], "warning");
  EXPECT_EQ(warning["locations"][0]["physicalLocation"]["region"]["startLine"], 2);
  const std::string uri = warning["locations"][0]["physicalLocation"]["artifactLocation"]["uri"];
  EXPECT_TRUE(folded(uri).starts_with("file:///")) << uri;
  EXPECT_TRUE(folded(uri).ends_with("/items.txt")) << uri;

  EXPECT_EQ(ctutil({"check", "--json", "--sarif", app}).status, 2) << "one form at a time";
}

TEST(Check, TheExamplePlantHasNothingToReport) {
  ScratchDir dir;
  const fs::path ct = make_ct_dir(dir.path());
  fs::copy_file(fs::path(kExampleDir) / "tankfarm.txt", dir.path() / "tankfarm.txt");
  ASSERT_EQ(ctutil({"build", std::string(kExampleDir) + "/kpl.json", (ct / "kpl.ct").string()}).status, 0);
  ASSERT_EQ(ctutil({"build", std::string(kExampleDir) + "/rsq.json", (ct / "rsq.ct").string()}).status, 0);
  ScopedWorkingDir here(dir.path());
  const Outcome outcome = ctutil({"check", dir.path().string()});
  EXPECT_EQ(outcome.status, kCheckClean) << outcome.out;
  EXPECT_NE(outcome.out.find("\n0 errors, 0 warnings\n"), std::string::npos) << outcome.out;
}

struct NothingCase {
  const char *what;
  bool make_dir;
  const char *stray;  // a kpl.ct at this place below the plant
  const char *next_start;
};

TEST(Check, NothingToCheckWithoutAPlantOrItsKplCt) {
  const NothingCase cases[] = {
      {"no application directory", false, nullptr, "there is no application directory"},
      {"no kpl.ct", true, nullptr, "\"Nothing to do (no Configuration)\""},
      {"a kpl.ct in the application directory", true, "kpl.ct", "\"Nothing to do (no Configuration)\""},
      {"a kpl.ct in shared", true, "shared/kpl.ct", "\"Nothing to do (no Configuration)\""},
  };
  for (const NothingCase &c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir dir;
    const fs::path app = dir.path() / "plant";
    if (c.make_dir) make_ct_dir(app);
    if (c.stray != nullptr) write_ct_file(app / c.stray, {server_table(server_record("S1"), {})});
    const Outcome outcome = ctutil({"check", app.string()});
    EXPECT_EQ(outcome.status, kCheckNothing);
    EXPECT_NE(outcome.out.find(c.next_start), std::string::npos) << outcome.out;
    std::string out = outcome.out;
    std::replace(out.begin(), out.end(), '\\', '/');
    EXPECT_EQ(out.find("a kpl.ct lies at ") != std::string::npos, c.stray != nullptr) << out;
    if (c.stray != nullptr) {
      EXPECT_NE(out.find("plant/" + std::string(c.stray) + ", where"), std::string::npos) << out;
    }
  }
}

// Every file below a directory: its bytes and its last-write time.
using Tree = std::map<std::string, std::pair<Bytes, fs::file_time_type>>;

Tree snapshot(const fs::path &root) {
  Tree tree;
  for (const auto &entry : fs::recursive_directory_iterator(root)) {
    const std::string name = fs::relative(entry.path(), root).generic_string();
    tree[name] = {entry.is_regular_file() ? read_bytes(entry.path()) : Bytes{}, fs::last_write_time(entry.path())};
  }
  return tree;
}

int generate(const fs::path &app, const char *option) { return testing_util::generate_plant(app.string(), option); }

TEST(Check, WritesNothingBelowThePlant) {
  ScopedOps ops;
  ops.ops.pause_ms = [](unsigned) {};
  ScratchDir dir;
  const fs::path app = dir.path() / "plant";
  write_plant(app, {.item_lines = "T1\tRDWR\tA{1}\t0\t4\t1POLL\n"});
  for (const std::string state : {"never generated", "up to date", "kpl.ct saved since"}) {
    SCOPED_TRACE(state);
    if (state == "up to date") {
      ASSERT_EQ(generate(app, "-V0"), 1);
    }
    if (state == "kpl.ct saved since") {
      fs::last_write_time(app / "shared/ct/kpl.ct", fs::last_write_time(app / "shared/ct/kpl.ct") - std::chrono::hours(1));
    }
    const Tree before = snapshot(app);
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"check", app.string()}, {"check", "--json", app.string()},
          {"check", "--detail", app.string()}}) {
      const Outcome outcome = ctutil(args);
      EXPECT_EQ(outcome.status, kCheckWarnings) << outcome.out;
    }
    const Tree after = snapshot(app);
    EXPECT_EQ(after.size(), before.size());
    for (const auto &[name, content] : before) {
      const auto found = after.find(name);
      ASSERT_NE(found, after.end()) << name << " is gone";
      EXPECT_EQ(found->second.first, content.first) << name << " changed its bytes";
      EXPECT_EQ(found->second.second, content.second) << name << " changed its last-write time";
    }
  }
}

TEST(Check, NextStartFollowsTheGeneratorsOwnTest) {
  ScopedOps ops;
  ops.ops.pause_ms = [](unsigned) {};
  ScratchDir dir;
  const fs::path app = dir.path() / "plant";
  write_plant(app, {.item_lines = "T1\tREAD\tA{1}\t0\t4\t1POLL\n"});
  auto outcome_of = [&] { return nlohmann::json::parse(ctutil({"check", "--json", app.string()}).out)["outcome"]; };
  EXPECT_EQ(outcome_of(), "generates");
  ASSERT_EQ(generate(app, "-V0"), 1);
  if (!opening_keeps_last_access()) GTEST_SKIP() << kOpeningMovesLastAccess;
  EXPECT_EQ(outcome_of(), "up-to-date");
  EXPECT_EQ(generate(app, "-V0"), 0) << "the generator agrees";

  // An item file written after kplrsq.ct is not read by an up-to-date start.
  fs::last_write_time(app / "items.txt", fs::last_write_time(app / "shared/ct/kplrsq.ct") + std::chrono::seconds(5));
  const Outcome later = ctutil({"check", "--json", app.string()});
  EXPECT_EQ(later.status, kCheckWarnings);
  const nlohmann::json report = nlohmann::json::parse(later.out);
  ASSERT_EQ(report["warnings"].size(), 1u) << later.out;
  EXPECT_EQ(report["warnings"][0]["code"], "item-file-newer");
  EXPECT_NE(report["warnings"][0]["hint"].get<std::string>().find("-C"), std::string::npos);
}

// An escape sequence typed into an item file is shown, not sent to the
// terminal: no control character but the line ends reaches the text output.
TEST(Check, ControlCharactersOfThePlantNeverReachTheTerminal) {
  ScratchDir dir;
  write_plant(dir.path(), {.item_lines = "T1\tRE\x1b[2JAD\tA{1}\t0\t4\t1POLL\nT1\tREAD\tB\x07{1}\t10\t4\t1POLL\n"});
  const Outcome outcome = ctutil({"check", dir.path().string()});
  EXPECT_EQ(outcome.status, kCheckWarnings) << outcome.out;
  EXPECT_NE(outcome.out.find("\\x1B[2JAD"), std::string::npos) << outcome.out;
  const auto raw = std::count_if(outcome.out.begin(), outcome.out.end(), [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (byte < 0x20 && c != '\n') || byte == 0x7F;
  });
  EXPECT_EQ(raw, 0) << outcome.out;
}

// The next start in plain words first: what happens to the driver's
// configuration, then why. A run that would end fatally removes kplrsq.ct
// and writes none; counted errors name the groups that get no items.
TEST(Check, NextStartSaysWhatHappensToTheConfigurationFirst) {
  ScopedOps ops;
  ops.ops.pause_ms = [](unsigned) {};
  // 30000 items of 4 bytes at every other word: a read block of 120000 bytes.
  const char *const fatal_line = "T1\tREAD\tA{0}\t0:2\t30000\t1POLL\n";
  const char *const sound_line = "T1\tREAD\tA{1}\t0\t4\t1POLL\n";
  ScratchDir dir;
  const fs::path app = dir.path() / "plant";
  const auto next_start = [&] {
    const Outcome outcome = ctutil({"check", "--json", app.string()});
    EXPECT_EQ(outcome.status, kCheckErrors) << outcome.out;
    return nlohmann::json::parse(outcome.out)["next_start"].get<std::string>();
  };

  write_plant(app, {.item_lines = fatal_line});
  EXPECT_EQ(next_start().rfind("the next start removes kplrsq.ct and writes none: the driver will start without a "
                               "configuration (kplrsq.ct does not exist)",
                               0),
            0u);

  write_plant(app, {.item_lines = "T1\tREAD\tA{1}\t0\t4\t1POLL\nT1\tREAD\tV\t70000\t1\t1POLL\n"});
  const std::string with_error = next_start();
  EXPECT_EQ(with_error.rfind("a new configuration is generated (kplrsq.ct does not exist), with 1 error; these groups "
                             "get no items: ",
                             0),
            0u)
      << with_error;
  EXPECT_TRUE(folded(with_error).ends_with("/items.txt:2")) << with_error;

  // Up to date, while the item file now holds what would be fatal: the next
  // start keeps the configuration, a generation would remove it.
  write_plant(app, {.item_lines = sound_line});
  ASSERT_EQ(generate(app, "-V0"), 1);
  if (!opening_keeps_last_access()) GTEST_SKIP() << kOpeningMovesLastAccess;
  write_text(app / "items.txt", fatal_line);
  const std::string up_to_date = next_start();
  EXPECT_EQ(up_to_date.rfind("\" No new Configuration\": kpl.ct and kplrsq.ct carry the same time stamps; the driver "
                             "keeps its configuration. A generation (dad_avaz -C, or after kpl.ct is saved) would "
                             "remove kplrsq.ct and write none",
                             0),
            0u)
      << up_to_date;
}

// A change of check's JSON as "FILE CHANGE LABEL".
std::vector<std::string> change_lines(const nlohmann::json &changes) {
  std::vector<std::string> lines;
  for (const auto &c : changes) {
    const nlohmann::json &side = c.contains("new") ? c["new"] : c["old"];
    lines.push_back(c["file"].get<std::string>() + " " + c["change"].get<std::string>() + " " +
                    side["label"].get<std::string>());
  }
  return lines;
}

TEST(Check, ChangesAreTheTablesANewGenerationWouldWrite) {
  ScopedOps ops;
  ops.ops.pause_ms = [](unsigned) {};
  ScratchDir dir;
  ScratchDir temp;
  ScopedEnv tmpdir("TMPDIR", temp.path().string().c_str());
  const fs::path app = dir.path() / "plant";
  write_plant(app, {.item_lines = "T1\tREAD\tA{1}\t0\t4\t1POLL\n"});
  ASSERT_EQ(generate(app, "-V0"), 1);
  auto changes_of = [&](const char *option) {
    const Outcome outcome = ctutil({"check", "--json", option, app.string()});
    return nlohmann::json::parse(outcome.out)["changes"];
  };
  EXPECT_EQ(changes_of("--detail"), nlohmann::json::array()) << "nothing changed since the generation";

  // One more element, and a group of a new table.
  write_plant(app, {.item_lines = "T1\tREAD\tA{1}\t0\t5\t1POLL\nT2\tREAD\tB\t0\t1\t1POLL\n",
                    .extra = {typa_table(table_header("T2", 3))}});
  // The server table counts one read table more, and the read table of TB
  // takes the next number.
  const nlohmann::json detail = changes_of("--detail");
  EXPECT_EQ(change_lines(detail),
            (std::vector<std::string>{"kplrsq.ct added READ_TAB \"T2\"", "kplrsq.ct changed SERVER_TAB",
                                      "kplrsq.ct changed READ_TAB \"T1\"", "kplrsq.ct changed READ_TAB \"TB\""}));
  ASSERT_EQ(detail.size(), 4u);
  const nlohmann::json &t1 = detail[2];
  EXPECT_EQ(t1["row_counts"], (nlohmann::json{{"removed", 0}, {"added", 1}, {"changed", 0}, {"moved", 0}}));
  EXPECT_EQ(t1["rows"], nlohmann::json::array({{{"change", "added"}, {"new_row", 4}, {"key", "ReadName \"A5\""}}}));
  const nlohmann::json brief = changes_of("--json");
  ASSERT_EQ(brief.size(), 4u);
  EXPECT_EQ(brief[2]["row_counts"], t1["row_counts"]);
  EXPECT_FALSE(brief[2].contains("rows")) << "the rows only with --detail";

  const Outcome text = ctutil({"check", "--detail", app.string()});
  EXPECT_NE(text.out.find("  kplrsq.ct: changed READ_TAB \"T1\" (table 1): header, 1 row added\n"
                          "      READ_TAB \"T1\" (table 1) header:\n"),
            std::string::npos)
      << text.out;
  EXPECT_NE(text.out.find("      READ_TAB \"T1\" (table 1) row 4 added: ReadName \"A5\"\n"), std::string::npos)
      << text.out;

  EXPECT_TRUE(fs::is_empty(temp.path())) << "nothing in the temporary directory";
}

// The example plant below `app`, to be run from `app` (its item file is
// named by a relative FILE=).
void write_example_plant(const fs::path &app) {
  const fs::path ct = make_ct_dir(app);
  fs::copy_file(fs::path(kExampleDir) / "tankfarm.txt", app / "tankfarm.txt");
  ASSERT_EQ(ctutil({"build", std::string(kExampleDir) + "/kpl.json", (ct / "kpl.ct").string()}).status, 0);
  ASSERT_EQ(ctutil({"build", std::string(kExampleDir) + "/rsq.json", (ct / "rsq.ct").string()}).status, 0);
}

void replace_in_file(const fs::path &file, const std::string &from, const std::string &to) {
  const Bytes bytes = read_bytes(file);
  std::string text(bytes.begin(), bytes.end());
  const std::size_t at = text.find(from);
  ASSERT_NE(at, std::string::npos) << from;
  text.replace(at, from.size(), to);
  write_text(file, text);
}

// A copy of a plant's output, or a CT file without tables where it is missing.
void keep_output(const fs::path &file, const fs::path &copy) {
  if (fs::exists(file)) {
    fs::copy_file(file, copy);
  } else {
    write_ct_file(copy, {});
  }
}

struct ChangeCase {
  const char *what;
  bool generated_before;              // the plant ran once before the edit
  void (*edit)(const fs::path &app);  // the edit between the runs
  bool rsq_updatable;
  std::size_t added, removed;  // kplrsq.ct tables check names added and removed
};

// What check says a generation would change is what ctutil diff --json says
// of the files before and after the generation, table for table.
TEST(Check, ChangesEqualTheDiffOfTheFilesAGenerationWrites) {
  const std::string tanks = "TANKS\tREAD\tTK{101}.TEMP\t=\t4\t3POLL\n";
  static const std::string kTanks = tanks;
  const ChangeCase cases[] = {
      {"the first generation", false, [](const fs::path &) {}, true, 10, 0},
      {"a group inserted before one of the same table",
       true,
       [](const fs::path &app) {
         replace_in_file(app / "tankfarm.txt", kTanks, "TANKS\tREAD\tTK{201}.PRES\t=\t4\t1POLL\n" + kTanks);
       },
       true, 1, 0},
      {"a group removed", true, [](const fs::path &app) { replace_in_file(app / "tankfarm.txt", kTanks, ""); }, true, 0,
       1},
      {"a group edited",
       true,
       [](const fs::path &app) {
         replace_in_file(app / "tankfarm.txt", kTanks, "TANKS\tREAD\tTK{101}.TEMP\t=\t5\t3POLL\n");
       },
       true, 0, 0},
      {"rsq.ct missing", true, [](const fs::path &app) { fs::remove(app / "shared/ct/rsq.ct"); }, true, 0, 0},
      {"rsq.ct not a CT file",
       false,
       [](const fs::path &app) { write_text(app / "shared/ct/rsq.ct", "not a CT file\n"); },
       false, 10, 0},
  };
  for (const ChangeCase &c : cases) {
    SCOPED_TRACE(c.what);
    ScopedOps ops;
    ops.ops.pause_ms = [](unsigned) {};
    ScratchDir dir;
    const fs::path app = dir.path() / "plant";
    write_example_plant(app);
    ScopedWorkingDir here(app);
    if (c.generated_before) generate(app, "-V0");
    c.edit(app);
    keep_output(app / "shared/ct/kplrsq.ct", dir.path() / "kplrsq-before.ct");
    if (c.rsq_updatable) keep_output(app / "shared/ct/rsq.ct", dir.path() / "rsq-before.ct");

    const Outcome check = ctutil({"check", "--json", "--detail", app.string()});
    const nlohmann::json report = nlohmann::json::parse(check.out);
    std::map<std::string, nlohmann::json> changes = {{"kplrsq.ct", nlohmann::json::array()},
                                                     {"rsq.ct", nlohmann::json::array()}};
    std::size_t added = 0, removed = 0;
    for (nlohmann::json change : report["changes"]) {
      const std::string file = change["file"];
      if (file == "kplrsq.ct") {
        added += change["change"] == "added";
        removed += change["change"] == "removed";
      }
      change.erase("file");
      changes[file].push_back(change);
    }
    EXPECT_EQ(added, c.added) << check.out;
    EXPECT_EQ(removed, c.removed) << check.out;

    generate(app, "-C");
    const Outcome runtime = ctutil({"diff", "--json", (dir.path() / "kplrsq-before.ct").string(),
                                    (app / "shared/ct/kplrsq.ct").string()});
    ASSERT_NE(runtime.status, 2) << runtime.err;
    EXPECT_EQ(changes["kplrsq.ct"], nlohmann::json::parse(runtime.out)["tables"]);
    if (!c.rsq_updatable) {
      // As the generator: the error, and rsq.ct left as it is.
      EXPECT_EQ(report["status"], kCheckErrors);
      ASSERT_EQ(report["errors"].size(), 1u) << check.out;
      EXPECT_EQ(report["errors"][0]["message"], "ERROR: Cant update shared\\ct\\rsq.ct");
      EXPECT_EQ(report["errors"][0]["code"], "rsq-update");
      EXPECT_TRUE(report["errors"][0]["place"]["file"].get<std::string>().ends_with("rsq.ct")) << check.out;
      EXPECT_EQ(changes["rsq.ct"], nlohmann::json::array());
      continue;
    }
    EXPECT_EQ(report["errors"], nlohmann::json::array()) << check.out;
    const Outcome rsq =
        ctutil({"diff", "--json", (dir.path() / "rsq-before.ct").string(), (app / "shared/ct/rsq.ct").string()});
    ASSERT_NE(rsq.status, 2) << rsq.err;
    const nlohmann::json rsq_diff = nlohmann::json::parse(rsq.out);
    nlohmann::json kpl_hdr = nlohmann::json::array();
    for (const auto &t : rsq_diff["tables"]) {
      if ((t.contains("new") ? t["new"] : t["old"])["name"] == "KPL_HDR") kpl_hdr.push_back(t);
    }
    EXPECT_EQ(changes["rsq.ct"], kpl_hdr);
  }
}

// What check reads and maps while it looks at a plant.
struct CheckCosts {
  uint64_t read = 0;
  uint64_t mapped = 0;
};
std::size_t counted_read(std::FILE *stream, void *data, std::size_t size, ReadEnd *end) {
  const std::size_t n = plat_native_ops().read_file(stream, data, size, end);
  ops_context<CheckCosts>().read += n;
  return n;
}
void *counted_map(std::size_t size) {
  ops_context<CheckCosts>().mapped += size;
  return plat_native_ops().map_memory(size);
}

// An rsq.ct whose other tables are large costs check no more than a small
// one: their bytes are neither read nor copied into memory.
TEST(Check, TheOtherTablesOfRsqCtAreLeftInTheFile) {
  ScratchDir dir;
  const fs::path app = dir.path() / "plant";
  write_plant(app, {.rows = {group_definition("T1", "A{1}", "0", 1, 4)}});
  constexpr uint32_t kRowLength = 4096;
  constexpr uint32_t kRows = 8192;  // 32 MB
  FixtureTable foreign{12, "ALARMS", {1, 2}, kRowLength, {}};
  foreign.rows.assign(kRows, Bytes(kRowLength, 0x5A));
  FixtureTable old_hdr{kKplHdrType, kKplHdrName, bytes_of(group_header("TB")), sizeof(KplHdrRow), {}};
  old_hdr.rows.push_back(Bytes(sizeof(KplHdrRow), 0));
  const uint64_t foreign_bytes = uint64_t{kRowLength} * kRows;

  // What check reads and maps with the large table in rsq.ct and without it.
  CheckCosts costs[2];
  for (const bool large : {false, true}) {
    SCOPED_TRACE(large ? "with the large table" : "without it");
    write_ct_file(app / "shared/ct/rsq.ct", large ? std::vector<FixtureTable>{foreign, old_hdr}
                                                  : std::vector<FixtureTable>{old_hdr});
    ScopedOps ops;
    ops.ops.context = &costs[large];
    ops.ops.read_file = counted_read;
    ops.ops.map_memory = counted_map;
    const Outcome outcome = ctutil({"check", "--json", "--detail", app.string()});
    const nlohmann::json report = nlohmann::json::parse(outcome.out);
    EXPECT_EQ(report["errors"], nlohmann::json::array());
    std::vector<std::string> rsq_changes;
    for (const auto &c : report["changes"]) {
      if (c["file"] != "rsq.ct") continue;
      rsq_changes.push_back(c["change"].get<std::string>() + " " + c["new"]["label"].get<std::string>() + " " +
                            std::to_string(c["old"]["table"].get<int>()) + " -> " +
                            std::to_string(c["new"]["table"].get<int>()));
    }
    // The KPL_HDR table of TB is paired with the old one and keeps its place.
    const std::string place = large ? "1 -> 1" : "0 -> 0";
    EXPECT_EQ(rsq_changes, std::vector<std::string>{"changed KPL_HDR \"TB\" " + place}) << outcome.out;
  }
  // At most a block of the store's (2 MB) more, not the table.
  EXPECT_LT(costs[1].read - costs[0].read, foreign_bytes / 8);
  EXPECT_LT(costs[1].mapped - costs[0].mapped, foreign_bytes / 8);
}

// A temporary directory that cannot be used changes nothing: check writes no
// file anywhere.
std::FILE *no_temp_file(const std::string &) { return nullptr; }
bool no_temp_dir(std::string *) { return false; }
std::FILE *no_exclusive(const std::string &, const std::string &) { return nullptr; }
std::FILE *read_opens_only(const std::string &path, const char *mode, OpenFailure *failure) {
  // Opening for update ("rb+") is the up-to-date test's own, which reads the stamps.
  if (std::string(mode).find_first_of("wa") != std::string::npos) {
    ADD_FAILURE() << path << " opened with mode " << mode;
    return nullptr;
  }
  return plat_native_ops().open_file(path, mode, failure);
}

TEST(Check, TheReportIsTheSameWithoutAUsableTemporaryDirectory) {
  ScopedOps calm;
  calm.ops.pause_ms = [](unsigned) {};
  ScratchDir dir;
  const fs::path app = dir.path() / "plant";
  write_example_plant(app);
  ScopedWorkingDir here(app);
  generate(app, "-V0");
  replace_in_file(app / "tankfarm.txt", "\t4\t3POLL", "\t5\t3POLL");
  const std::vector<std::string> args = {"check", "--json", "--detail", app.string()};
  const Outcome usual = ctutil(args);
  ASSERT_NE(nlohmann::json::parse(usual.out)["changes"], nlohmann::json::array());
  {
    // A regular file where the temporary directory should be.
    write_text(dir.path() / "not-a-dir", "x");
    ScopedEnv tmpdir("TMPDIR", (dir.path() / "not-a-dir").string().c_str());
    const Outcome outcome = ctutil(args);
    EXPECT_EQ(outcome.status, usual.status);
    EXPECT_EQ(outcome.out, usual.out);
  }
  {
    ScopedOps refusing;
    refusing.ops.pause_ms = [](unsigned) {};
    refusing.ops.temp_file = no_temp_file;
    refusing.ops.make_temp_dir = no_temp_dir;
    refusing.ops.create_exclusive = no_exclusive;
    refusing.ops.open_file = read_opens_only;
    const Outcome outcome = ctutil(args);
    EXPECT_EQ(outcome.status, usual.status);
    EXPECT_EQ(outcome.out, usual.out);
  }
}


// What the seam of the tests below knows of the plant and what it saw.
struct PlantSeam {
  std::string app;  // paths below it belong to the plant
  bool read_only_user = false;  // opening the plant's files for writing fails, as for a user who may only read
  // Run at every open of the item file: a start beside the check.
  std::function<void()> on_item_file = {};
  std::string item_file = {};
  int item_file_opens = 0;
  int pauses = 0;
  std::function<void()> on_pause = {};
  int busy_polls = 0;  // another run holds the plant's lock for this many of check's pauses
  int locks_held = 0;  // by check
};

PlantSeam &plant_seam() { return ops_context<PlantSeam>(); }

bool below_plant(const std::string &path) { return path.rfind(plant_seam().app, 0) == 0; }

// Whether two paths name one file, as the item file's name (upper-cased, on
// Windows opened as written) and the test's name for it may differ.
bool same_item_path(std::string a, std::string b) {
  for (std::string *p : {&a, &b}) {
    for (char &c : *p) c = c == '\\' ? '/' : static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  }
  return a == b;
}

// Installs the seam: pauses cost nothing and are counted.
void install_plant_seam(ScopedOps &scoped, PlantSeam &seam) {
  scoped.ops.context = &seam;
  scoped.ops.pause_ms = [](unsigned) {
    PlantSeam &s = plant_seam();
    ++s.pauses;
    if (s.busy_polls > 0) --s.busy_polls;
    if (s.on_pause) s.on_pause();
  };
  scoped.ops.try_lock = [](const std::string &dir, intptr_t *lock) {
    PlantSeam &s = plant_seam();
    if (s.busy_polls > 0) return LockResult::busy;
    const LockResult result = plat_native_ops().try_lock(dir, lock);
    if (result == LockResult::taken) ++s.locks_held;
    return result;
  };
  scoped.ops.unlock = [](intptr_t lock) {
    --plant_seam().locks_held;
    plat_native_ops().unlock(lock);
  };
  scoped.ops.open_file = [](const std::string &path, const char *mode, OpenFailure *failure) -> std::FILE * {
    PlantSeam &s = plant_seam();
    const bool writes = mode[0] != 'r' || std::string(mode).find('+') != std::string::npos;
    if (s.read_only_user && writes && below_plant(path)) {
      if (failure != nullptr) *failure = OpenFailure::other;
      return nullptr;
    }
    if (!s.item_file.empty() && same_item_path(path, s.item_file)) {
      ++s.item_file_opens;
      if (s.on_item_file) s.on_item_file();
    }
    return plat_native_ops().open_file(path, mode, failure);
  };
  scoped.ops.check_writable = [](const std::string &path) {
    if (plant_seam().read_only_user && below_plant(path)) return -1;
    return plat_native_ops().check_writable(path);
  };
}

// A generated plant with one item file, up to date.
fs::path generated_plant(const ScratchDir &dir) {
  const fs::path app = dir.path() / "plant";
  write_plant(app, {.item_lines = "T1\tREAD\tA{1}\t0\t4\t1POLL\n"});
  EXPECT_EQ(generate(app, "-V0"), 1);
  return app;
}

// A user who may read the plant but write none of it: the stamps are
// compared all the same, and kpl.ct, which a start run so could not stamp,
// is warned of.
TEST(Check, AUserWhoMayOnlyReadSeesTheStampsAndIsWarnedOfKplCt) {
  ScratchDir dir;
  const fs::path app = generated_plant(dir);
  if (!opening_keeps_last_access()) GTEST_SKIP() << kOpeningMovesLastAccess;
  PlantSeam seam{.app = app.string(), .read_only_user = true};
  ScopedOps scoped;
  install_plant_seam(scoped, seam);
  const CheckReport report = check_plant(app.string(), false);
  EXPECT_EQ(report.outcome, "up-to-date") << report.next_start;
  EXPECT_NE(report.next_start.find("No new Configuration"), std::string::npos) << report.next_start;
  ASSERT_EQ(report.warnings.size(), 1u) << check_text(app.string(), report);
  EXPECT_EQ(report.warnings[0].code, "source-not-writable");
  EXPECT_NE(report.warnings[0].hint.find("kpl.ct"), std::string::npos);
  EXPECT_TRUE(report.errors.empty());
  EXPECT_EQ(check_status(report), kCheckWarnings);
}

#ifndef _WIN32
// The last-access time of every file check reads, set well in the past
// (before the last write, so that even a file system that updates it lazily
// would move it at the next read), stays as it was.
TEST(Check, ReadsLeaveTheLastAccessTimes) {
  ScratchDir dir;
  const fs::path app = generated_plant(dir);
  const std::vector<fs::path> files = {app / "shared/ct/kpl.ct", app / "shared/ct/kplrsq.ct",
                                       app / "shared/ct/rsq.ct", app / "items.txt"};
  const struct timespec old_access = {1000000000, 0};
  for (const fs::path &f : files) {
    const struct timespec times[2] = {old_access, {0, UTIME_OMIT}};
    ASSERT_EQ(utimensat(AT_FDCWD, f.c_str(), times, 0), 0) << f;
  }
  for (const char *option : {"--detail", "--json"}) {
    const Outcome outcome = ctutil({"check", option, app.string()});
    EXPECT_EQ(outcome.status, kCheckClean) << outcome.out;
  }
  for (const fs::path &f : files) {
    struct stat st {};
    ASSERT_EQ(stat(f.c_str(), &st), 0) << f;
    EXPECT_EQ(st.st_atim.tv_sec, old_access.tv_sec) << f << " was read with its last-access time moved";
  }
}
#endif

// Another run holds the plant's lock: check waits for it without a sound and
// reads once it is free, and holds no lock itself while it reads.
TEST(Check, WaitsForARunAndHoldsNoLockWhileItReads) {
  ScratchDir dir;
  const fs::path app = generated_plant(dir);
  PlantSeam seam{.app = app.string(), .item_file = (app / "items.txt").string(), .busy_polls = 3};
  std::vector<int> held_while_reading;
  seam.on_item_file = [&] {
    held_while_reading.push_back(seam.locks_held);
    EXPECT_EQ(seam.busy_polls, 0) << "read while the other run held the lock";
  };
  ScopedOps scoped;
  install_plant_seam(scoped, seam);
  const CheckReport report = check_plant(app.string(), false);
  EXPECT_EQ(seam.pauses, 3) << "check waited for the other run, and for nothing else";
  EXPECT_EQ(seam.locks_held, 0);
  ASSERT_FALSE(held_while_reading.empty());
  for (const int held : held_while_reading) EXPECT_EQ(held, 0) << "check held the lock while it read";
  EXPECT_EQ(check_status(report), kCheckClean) << check_text(app.string(), report);
}

// A start removes kplrsq.ct first and writes the new files at its end; a
// check that meets it reads again, and never tells of an up-to-date plant
// whose tables would all be added.
TEST(Check, FilesThatChangeWhileCheckReadsAreReadAgain) {
  ScratchDir dir;
  const fs::path app = generated_plant(dir);
  if (!opening_keeps_last_access()) GTEST_SKIP() << kOpeningMovesLastAccess;
  const fs::path runtime = app / "shared/ct/kplrsq.ct";
  PlantSeam seam{.app = app.string(), .item_file = (app / "items.txt").string()};
  // After the stamps were compared: the start removes kplrsq.ct.
  seam.on_item_file = [&] { fs::remove(runtime); };
  {
    ScopedOps scoped;
    install_plant_seam(scoped, seam);
    const CheckReport report = check_plant(app.string(), false);
    EXPECT_EQ(report.outcome, "generates") << report.next_start;
    EXPECT_NE(report.next_start.find("does not exist"), std::string::npos) << report.next_start;
    EXPECT_TRUE(report.changes_known) << report.changes_note;
    ASSERT_FALSE(report.changes.empty());
    for (const CheckChange &c : report.changes) {
      if (c.file == "kplrsq.ct") {
        EXPECT_EQ(c.table.event, CtTableEvent::added) << table_change_summary(c.table);
      }
    }
    EXPECT_GT(seam.item_file_opens, 2) << "read once only";
  }

  // Files that change at every read: the changes are not told, rather than
  // told of another state than the next start's.
  ASSERT_EQ(generate(app, "-V0"), 1);
  int writes = 0;
  seam.item_file_opens = 0;
  seam.on_item_file = [&] {
    fs::last_write_time(runtime, fs::last_write_time(runtime) + std::chrono::seconds(++writes));
  };
  ScopedOps scoped;
  install_plant_seam(scoped, seam);
  const CheckReport report = check_plant(app.string(), false);
  EXPECT_FALSE(report.changes_known);
  EXPECT_TRUE(report.changes.empty());
  EXPECT_NE(report.changes_note.find("changed"), std::string::npos) << report.changes_note;
}

#ifndef _WIN32
// Paths in the JSON as the system names them: UTF-8 bytes stay UTF-8.
TEST(Check, JsonGivesAPlantPathAsTheSystemNamesIt) {
  ScratchDir dir;
  const fs::path app = dir.path() / "Anlage S\xC3\xBC" "d";
  write_plant(app, {.item_lines = "T1\tREAD\tA{1}\t0\t4\t1POLL\n"});
  const nlohmann::json report = nlohmann::json::parse(ctutil({"check", "--json", app.string()}).out);
  const std::string appdir = report["appdir"];
  EXPECT_NE(appdir.find("Anlage S\xC3\xBC" "d"), std::string::npos) << appdir;
}
#endif

}  // namespace
