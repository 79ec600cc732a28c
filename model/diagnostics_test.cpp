// The registry of findings: every kind has its code, hint and section; the
// guide documents each kind in the table of its section, and each kind is
// reported somewhere in the stages or in check. A new kind that misses its
// hint, its documentation or its report fails here.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "model/diagnostics.h"
#include "tests/support/source_paths.h"

namespace {

namespace fs = std::filesystem;

std::string file_text(const fs::path &path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The part of `text` from the line that begins with `heading` up to the next
// heading of the same or a higher level.
std::string section(const std::string &text, const std::string &heading) {
  const std::size_t start = text.find("\n" + heading);
  if (start == std::string::npos) return "";
  const std::size_t level = heading.find(' ');
  std::size_t end = start + 1;
  while ((end = text.find("\n#", end + 1)) != std::string::npos) {
    const std::size_t hashes = text.find_first_not_of('#', end + 1) - (end + 1);
    if (hashes <= level) break;
  }
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The table whose header line begins with `header`, up to its end.
std::string table(const std::string &text, const std::string &header) {
  const std::size_t start = text.find("\n" + header);
  if (start == std::string::npos) return "";
  const std::size_t end = text.find("\n\n", start + 1);
  return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

// The codes in backticks in the first cell (`first_cell`) or the last cell of
// every table row of `text`.
std::set<std::string> codes_in_tables(const std::string &text, bool first_cell) {
  std::set<std::string> codes;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    if (line.size() < 2 || line[0] != '|') continue;
    std::string cell;
    if (first_cell) {
      cell = line.substr(1, line.find('|', 1) - 1);
    } else {
      const std::size_t last = line.find_last_of('|', line.size() - 2);
      cell = line.substr(last + 1);
    }
    const std::size_t open = cell.find('`');
    const std::size_t close = open == std::string::npos ? open : cell.find('`', open + 1);
    if (close == std::string::npos) continue;
    const std::string code = cell.substr(open + 1, close - open - 1);
    if (code.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-") == std::string::npos) codes.insert(code);
  }
  return codes;
}

TEST(Diagnostics, EveryKindHasACodeAHintAndASection) {
  std::set<std::string_view> codes;
  for (const DiagKind &kind : diag_kinds()) {
    SCOPED_TRACE(std::string(kind.code));
    EXPECT_TRUE(codes.insert(kind.code).second) << "a code of its own";
    EXPECT_EQ(kind.code.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789-"), std::string_view::npos);
    EXPECT_FALSE(kind.hint.empty());
    // Counted messages are explained with every message, the mistakes that
    // pass with ctutil check.
    EXPECT_EQ(kind.guide, kind.severity == Severity::warning ? "9" : "7");
  }
}

TEST(Diagnostics, TheGuidesTablesListExactlyTheRegistry) {
  const std::string guide = file_text(fs::path(testing_util::kSourceRoot) / "docs/guide.md");
  const std::set<std::string> messages = codes_in_tables(section(guide, "## 7. "), false);
  const std::set<std::string> warnings =
      codes_in_tables(table(section(guide, "### Before a restart: ctutil check"), "| code |"), true);
  ASSERT_FALSE(messages.empty());
  ASSERT_FALSE(warnings.empty());
  std::set<std::string> registry;
  for (const DiagKind &kind : diag_kinds()) {
    const std::string code(kind.code);
    registry.insert(code);
    const std::set<std::string> &table = kind.severity == Severity::warning ? warnings : messages;
    EXPECT_TRUE(table.contains(code)) << code << " is missing from the guide's table of section " << kind.guide;
  }
  for (const std::set<std::string> *table : {&messages, &warnings}) {
    for (const std::string &code : *table) EXPECT_TRUE(registry.contains(code)) << code << " is in no registry row";
  }
}

// Each kind is reported somewhere outside the registry and the tests.
TEST(Diagnostics, EveryKindIsReported) {
  std::string sources;
  for (const char *dir : {"reader", "items", "requests", "output", "tool", "ctutil"}) {
    for (const auto &entry : fs::recursive_directory_iterator(fs::path(testing_util::kSourceRoot) / dir)) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() != ".cpp" || name.ends_with("_test.cpp")) continue;
      sources += file_text(entry.path());
    }
  }
  for (const DiagKind &kind : diag_kinds()) {
    std::string name(kind.code);
    for (char &c : name) c = c == '-' ? '_' : c;
    EXPECT_NE(sources.find("Diag::" + name), std::string::npos) << kind.code << " is never reported";
  }
}

// A finding keeps the generator's words, and the listing prints and counts
// them as it does without diagnostics.
TEST(Diagnostics, ReportPrintsCountsAndNotesWithThePlace) {
  for (const bool with : {false, true}) {
    SCOPED_TRACE(with ? "with diagnostics" : "without");
    std::string text;
    Listing listing(&text);
    Diagnostics diagnostics;
    const SourcePlace place{SourcePlace::Kind::item_line, 2, 7, 9, "FirstElem"};
    report(listing, with ? &diagnostics : nullptr, Diag::address_range, place, "ERROR %s ->Address %d\n", "T1", 70000);
    report(listing, with ? &diagnostics : nullptr, Diag::dataset_size, SourcePlace{}, "FATAL: %s\n", "big");
    EXPECT_EQ(text, "ERROR T1 ->Address 70000\nFATAL: big\n");
    EXPECT_EQ(listing.error_count(), 2);
    EXPECT_TRUE(listing.fatal_error());
    if (!with) continue;
    ASSERT_EQ(diagnostics.findings.size(), 2u);
    EXPECT_EQ(diagnostics.findings[0].id, Diag::address_range);
    EXPECT_EQ(diagnostics.findings[0].message, "ERROR T1 ->Address 70000");
    EXPECT_EQ(diagnostics.findings[0].place, place);
  }
}

}  // namespace
