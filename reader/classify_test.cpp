#include "reader/classify.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "model/diagnostics.h"
#include "model/settings.h"
#include "model/vocabulary.h"
#include "model/text.h"
#include "reader/source_reader.h"
#include "tests/support/ct_fixture.h"

namespace {

using namespace testing_util;

// Reads a kpl.ct made of `tables` through both passes of the source reader,
// as a run does, and returns what classification printed.
class Classify : public ::testing::Test {
 protected:
  std::string load(const std::vector<FixtureTable> &tables, int verbose = 0) {
    RunSettings settings;
    settings.AppDir = dir_.path().string();
    settings.VerboseLevel = verbose;
    model_ = ConfigModel{};
    write_ct_file(make_ct_dir(dir_.path()) / "kpl.ct", tables);
    printed_.clear();
    const SourceCount count = count_source_tables(settings, listing_, diagnostics_);
    model_ = ConfigModel(count.ServerCount, count.GroupCount);
    EXPECT_EQ(load_source_tables(settings, count, model_, listing_, diagnostics_), LoadResult::loaded);
    list_group_headers(model_, settings.VerboseLevel, listing_, diagnostics_);
    return printed_;
  }

  std::string header(uint32_t g) const { return std::string(field_text(model_.definitions[g].Header)); }
  const GroupState &state(uint32_t g) const { return model_.states[g]; }

  ConfigModel model_;
  std::string printed_;
  Listing listing_{&printed_};
  // Where the passes report what they find; none, as in the generator, unless a test sets it.
  Diagnostics *diagnostics_ = nullptr;

  ScratchDir dir_;
};

GroupHeader values(const std::string &name, uint32_t a, uint32_t c) {
  GroupHeader h = group_header(name);
  h.ValueA = a;
  h.ValueC = c;
  return h;
}

TEST_F(Classify, EveryTableTakesOneStarFromEveryLoadedGroup) {
  // Group 0 begins with two stars: the first table takes one, the second the
  // other, so the table *T is its star header table and T its own table.
  const std::string out = load({
      server_table(server_record("S"), {group_definition("**T"), group_definition("*U"), group_definition("V")}),
      typa_table(group_header("X")),
      typa_table(values("*T", 7, 9)),
      typa_table(group_header("T")),
      typa_table(group_header("U")),
  });
  EXPECT_EQ(out,
            "FOUND StarHeaderName: *T\n"
            "  2: UNKNOWN Header:               V **************** ERROR ******************\n");
  EXPECT_EQ(header(0), "T");
  EXPECT_EQ(header(1), "U");
  EXPECT_EQ(state(0).StarHeader, 1u);
  EXPECT_EQ(state(1).StarHeader, 1u);
  EXPECT_EQ(state(2).StarHeader, 0u);
  EXPECT_EQ(state(0).StarValue1, 7u);
  EXPECT_EQ(state(0).StarValue2, 9u);
  EXPECT_EQ(state(0).Type, kTypaTable);
  EXPECT_EQ(state(1).Type, kTypaTable);
}

TEST_F(Classify, StarLinesAndItemMessagesComeInGroupOrder) {
  // For the table *A, groups 0 and 2 (Header A) take its star values, group 1
  // (Header **A, *A after the first star) takes the table itself and reports
  // its pattern error between the two.
  GroupDefinition broken = group_definition("**A", "P{1");
  const std::string out = load({
      server_table(server_record("S"), {group_definition("A"), broken, group_definition("*A")}),
      typa_table(values("*A", 1, 2)),
  });
  EXPECT_EQ(out,
            "FOUND StarHeaderName: *A\n"
            "ERROR *A ->inconsistent itemname: P{1\n"
            "FOUND StarHeaderName: *A\n"
            "  0: UNKNOWN Header:               A **************** ERROR ******************\n"
            "  2: UNKNOWN Header:               A **************** ERROR ******************\n");
  EXPECT_EQ(state(0).StarHeader, 0u) << "the values are copied, but the group is no star group";
  EXPECT_EQ(state(0).StarValue1, 1u);
  EXPECT_EQ(state(2).StarHeader, 1u);
  EXPECT_EQ(state(2).StarValue2, 2u);
  EXPECT_EQ(state(1).Type, kTypaTable);
  EXPECT_EQ(header(1), "*A");
}

TEST_F(Classify, OnlyGroupsLoadedBeforeTheTableTakePart) {
  const std::string out = load({
      server_table(server_record("S1"), {group_definition("*T")}),
      typa_table(group_header("T")),
      server_table(server_record("S2"), {group_definition("T"), group_definition("*W")}),
      typa_table(group_header("Y")),
      typa_table(group_header("T")),
  });
  // Group 0 is matched by both tables T; group 1 only by the second. Group
  // 2 loses its star at the table Y, the first after it was loaded.
  EXPECT_EQ(out, "  2: UNKNOWN Header:               W **************** ERROR ******************\n");
  EXPECT_EQ(state(0).Type, kTypaTable);
  EXPECT_EQ(state(1).Type, kTypaTable);
  EXPECT_EQ(state(2).StarHeader, 1u);
  EXPECT_EQ(header(2), "W");
}

TEST_F(Classify, GroupsOfOneTableOnOneServerWithOnePriorityFormAChain) {
  struct Case {
    std::vector<uint16_t> read_prio;
    std::vector<int32_t> chain;
  };
  const Case cases[] = {
      {{1, 2, 1}, {-1, -1, -1}},
      {{1, 1, 1}, {-1, 0, 0}},
      {{3, 3, 4, 4}, {-1, 0, -1, 3}},  // group numbers count the group of T2
  };
  for (const Case &c : cases) {
    std::vector<GroupDefinition> groups;
    for (uint16_t prio : c.read_prio) groups.push_back(group_definition("T1", "I", "", 1, 1, prio));
    // A group of another table between them does not break the chain.
    groups.insert(groups.begin() + 1, group_definition("T2"));
    load({server_table(server_record("S"), groups), typa_table(group_header("T1")), typa_table(group_header("T2"))});
    std::vector<int32_t> chain;
    for (uint32_t g = 0; g < groups.size(); ++g) {
      if (g != 1) chain.push_back(state(g).Chain);
    }
    EXPECT_EQ(chain, c.chain);
    EXPECT_EQ(state(1).Chain, -1);
  }
}

TEST_F(Classify, AChainNeedsTheSameServer) {
  load({server_table(server_record("S1"), {group_definition("T")}),
        server_table(server_record("S2"), {group_definition("T"), group_definition("T")}),
        typa_table(group_header("T"))});
  EXPECT_EQ(state(0).Chain, -1);
  EXPECT_EQ(state(1).Chain, -1);
  EXPECT_EQ(state(2).Chain, 1);
}

TEST_F(Classify, NamesMatchExactly) {
  GroupDefinition full = group_definition("");
  set_field_text(full.Header, std::string(16, 'F'));  // fills its field
  const std::string out = load({
      server_table(server_record("S"), {group_definition("t1"), full, group_definition("")}),
      typa_table(group_header("T1")),
      typa_table(group_header(std::string(16, 'F'))),
      typb_table(group_header(""), {}),
  });
  EXPECT_EQ(out, "  0: UNKNOWN Header:              t1 **************** ERROR ******************\n");
  EXPECT_EQ(state(1).Type, kTypaTable);
  EXPECT_EQ(state(2).Type, kTypbTable) << "an empty Header names the table with the empty name";
}

// With diagnostics attached, a group left without a table whose Header
// names a table in another case is told which one it likely means, but only
// a table met after its server table (the only ones that could take it).
TEST_F(Classify, AHeaderInAnotherCaseIsToldTheTablesName) {
  struct Case {
    const char *what;
    std::vector<FixtureTable> tables;
    std::vector<std::string> told;  // the group's table and row, its Header and the name suggested
  };
  const Case cases[] = {
      {"a TYP-A table",
       {server_table(server_record("S"), {group_definition("Temps")}), typa_table(group_header("TEMPS"))},
       {"entry 0 row 0: Temps -> TEMPS"}},
      {"a TYP-B table, the group beside one that matches",
       {server_table(server_record("S"), {group_definition("VALVES"), group_definition("valves")}),
        typb_table(group_header("VALVES"), {})},
       {"entry 0 row 1: valves -> VALVES"}},
      {"a star group",
       {server_table(server_record("S"), {group_definition("*temps")}), typa_table(group_header("*TEMPS")),
        typa_table(group_header("TEMPS"))},
       {"entry 0 row 0: *temps -> *TEMPS"}},
      {"the table is met before the server table",
       {typa_table(group_header("TEMPS")), server_table(server_record("S"), {group_definition("Temps")})},
       {}},
      {"the groups of a second server after the table",
       {server_table(server_record("S"), {group_definition("temps")}), typa_table(group_header("TEMPS")),
        server_table(server_record("R"), {group_definition("Temps")})},
       {"entry 0 row 0: temps -> TEMPS"}},
      {"a name that differs in more than case",
       {server_table(server_record("S"), {group_definition("TEMP")}), typa_table(group_header("TEMPS"))},
       {}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    Diagnostics diagnostics;
    diagnostics_ = &diagnostics;
    load(c.tables);
    std::vector<std::string> told;
    for (const Finding &w : diagnostics.findings) {
      if (diag_kind(w.id).severity != Severity::warning) continue;
      EXPECT_EQ(w.id, Diag::header_case);
      EXPECT_EQ(w.place.kind, SourcePlace::Kind::table_row);
      const std::size_t mean = w.taken_as.find("did you mean ");
      const std::string name = mean == std::string::npos ? "?" : w.taken_as.substr(mean + 13);
      told.push_back("entry " + std::to_string(w.place.entry) + " row " + std::to_string(w.place.number) + ": " + w.text +
                     " -> " + name.substr(0, name.size() - 1));
    }
    EXPECT_EQ(told, c.told);
    diagnostics_ = nullptr;
  }
}

TEST_F(Classify, WritesOnlyHeaderAndAccessOfTheDefinitions) {
  // Every group has Access 0x0301 and an Item with a name pattern (TYP-A
  // expansion of a pattern leaves Access alone). Classification removes a
  // leading "*" and clears the high byte of Access for a TYP-B table; every
  // other byte of the definition stays as read.
  struct Case {
    const char *header;
    std::vector<std::pair<bool, const char *>> tables;  // TYP-B?, name
    const char *header_after;
    uint16_t access_after;
  };
  const Case cases[] = {
      {"B", {{true, "B"}}, "B", 0x0001},
      {"A", {{false, "A"}}, "A", 0x0301},
      {"*S", {{false, "S"}}, "S", 0x0301},
      {"*S", {{true, "X"}}, "S", 0x0301},
      {"N", {{true, "X"}}, "N", 0x0301},
      {"R", {{true, "R"}, {false, "R"}}, "R", 0x0001},  // matched again: the Access stays cleared
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.header);
    const GroupDefinition read = group_definition(c.header, "P{1}", "1", 0x0301, 2, 1);
    std::vector<FixtureTable> tables = {server_table(server_record("S"), {read})};
    for (const auto &[typb, name] : c.tables) {
      tables.push_back(typb ? typb_table(group_header(name), {}) : typa_table(group_header(name)));
    }
    load(tables);
    const GroupDefinition &after = model_.definitions[0];
    EXPECT_EQ(header(0), c.header_after);
    EXPECT_EQ(after.Access, c.access_after);
    GroupDefinition rest = after;
    std::memcpy(rest.Header, read.Header, sizeof rest.Header);
    rest.Access = read.Access;
    EXPECT_EQ(bytes_of(rest), bytes_of(read));
  }
}

// The classification of groups by plain string steps: each table visits every
// loaded group in order, removes one leading "*", then compares.
struct ModelGroup {
  std::string header;
  uint32_t server = 0;
  uint16_t prio = 1;
  bool loaded = false;
  uint32_t star = 0;
  uint32_t star_value = 0;
  uint32_t type = 0;
  int32_t chain = 0;
};

TEST_F(Classify, EqualsTheGroupByGroupStepsOnRandomFiles) {
  std::mt19937 rng(99);
  const std::string pool[] = {"", "*", "**", "A", "*A", "**A", "***A", "B", "*B", "AB", "*AB"};
  for (int round = 0; round < 60; ++round) {
    std::vector<FixtureTable> tables;
    std::vector<ModelGroup> groups;
    std::size_t found_lines = 0;
    uint32_t servers = 0;
    for (int t = 0; t < 12; ++t) {
      if (rng() % 3 == 0) {
        std::vector<GroupDefinition> rows;
        for (uint32_t k = rng() % 4; k > 0; --k) {
          ModelGroup g;
          g.header = pool[rng() % 11];
          g.server = servers;
          g.prio = static_cast<uint16_t>(1 + rng() % 2);
          rows.push_back(group_definition(g.header, "I", "", 1, 1, g.prio));
          groups.push_back(g);
        }
        tables.push_back(server_table(server_record("S"), rows));
        for (ModelGroup &g : groups) g.loaded = true;
        ++servers;
        continue;
      }
      const std::string name = pool[rng() % 11];
      const uint32_t type = rng() % 2 == 0 ? kTypaTable : kTypbTable;
      const uint32_t value = 100 + static_cast<uint32_t>(t);
      tables.push_back(type == kTypaTable ? typa_table(values(name, value, 0)) : typb_table(values(name, value, 0), {}));
      int64_t head = -1;
      for (std::size_t g = 0; g < groups.size(); ++g) {
        ModelGroup &m = groups[g];
        if (!m.loaded) continue;
        if (!m.header.empty() && m.header[0] == '*') {
          m.star = 1;
          m.header.erase(0, 1);
        }
        if ("*" + m.header == name) {
          m.star_value = value;
          ++found_lines;
        }
        if (m.header != name) continue;
        if (head != -1 && (groups[head].server != m.server || groups[head].prio != m.prio)) head = -1;
        m.type = type;
        m.chain = type == kTypaTable ? static_cast<int32_t>(head) : -1;
        if (head == -1) head = static_cast<int64_t>(g);
      }
    }
    const std::string out = load(tables);
    std::size_t lines = 0;
    for (std::size_t at = out.find("FOUND"); at != std::string::npos; at = out.find("FOUND", at + 1)) ++lines;
    EXPECT_EQ(lines, found_lines) << "round " << round;
    for (uint32_t g = 0; g < groups.size(); ++g) {
      EXPECT_EQ(header(g), groups[g].header) << "round " << round << " group " << g;
      EXPECT_EQ(state(g).StarHeader, groups[g].star) << "round " << round << " group " << g;
      EXPECT_EQ(state(g).StarValue1, groups[g].star_value) << "round " << round << " group " << g;
      EXPECT_EQ(state(g).Type, groups[g].type) << "round " << round << " group " << g;
      EXPECT_EQ(state(g).Chain, groups[g].chain) << "round " << round << " group " << g;
    }
  }
}

}  // namespace
