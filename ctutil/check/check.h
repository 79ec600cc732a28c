// ctutil check APPDIR: what the next start of the runtime would make of a
// plant, found by running the generator's own reading and request building
// in memory. Nothing is written below the plant: no output, no time stamp,
// no lock file, no temporary file; the files are opened for reading only and
// keep their last-access times. The plant's run lock is awaited and held only
// for a moment, so that check never reads a start's writing halfway and no
// start waits for check.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ctutil/files/file_diff.h"

// Exit statuses of check.
constexpr int kCheckClean = 0;      // nothing to report
constexpr int kCheckWarnings = 1;   // warnings only
constexpr int kCheckErrors = 2;     // errors, or a run that would end fatally
constexpr int kCheckNothing = 3;    // nothing to check: no plant, no kpl.ct

// Where a finding is, as an editor and a pipeline need it. Every part is
// optional: empty texts and -1 numbers are not known or not meant.
struct CheckPlace {
  // The file: kpl.ct, or an item file, as a path an editor opens from the
  // directory check runs in; empty for the run as a whole.
  std::string file;
  // An item file's line as editors count it (from 1), and as the
  // generator's listing numbers it (from 0).
  int64_t line = -1;
  int64_t listing_line = -1;
  // A table of kpl.ct: its kind ("server table", "TYP-A table", "TYP-B
  // table"), name and index entry; the server table whose FILE= names an
  // item file.
  std::string table_kind;
  std::string table;
  int64_t entry = -1;
  // A row of that table, from 0.
  int64_t row = -1;
  // The field of the row, or the column of the line, by its name.
  std::string field;
};

// One finding: a counted error of the generator, or a mistake that passes.
struct CheckFinding {
  std::string code;      // the registry's stable code
  std::string severity;  // "fatal", "error" or "warning"
  CheckPlace place;
  std::string message;   // errors: the generator's own words; warnings: what is meant, in a sentence
  std::string text;      // what the source holds (warnings; may be empty)
  std::string taken_as;  // what the generator makes of it (may be empty)
  std::string hint;      // what to do
  std::string guide;     // the guide's section that explains it
};

// The place as the text output names it: "FILE:LINE" for a line of an item
// file, the file and the table, row and field for kpl.ct.
std::string place_text(const CheckPlace &place);

// One table a generation would add, remove, move or change, as ctutil diff
// of the plant's file and the would-be one tells it.
struct CheckChange {
  std::string file;     // "kplrsq.ct" or "rsq.ct"
  CtTableChange table;
};

struct CheckReport {
  // "nothing-to-check", "up-to-date" or "generates".
  std::string outcome;
  // The next start in a sentence.
  std::string next_start;
  // The run would end fatally: nothing would be written.
  bool fatal = false;
  // Errors (fatal ones included) and warnings, each in the order found.
  std::vector<CheckFinding> errors;
  std::vector<CheckFinding> warnings;
  // How the would-be tables were had, and what would change.
  bool changes_known = false;
  std::string changes_note;
  std::vector<CheckChange> changes;
  // The items of the would-be kplrsq.ct that share bytes with another item
  // of their block, as ctutil map counts them; -1 when it was not made.
  int64_t overlapping_items = -1;
  // The rows of each changed table are shown (--detail).
  bool detail = false;
};

// Looks at the plant below `appdir`. `detail`: list the rows of each table
// that would change. A read of kpl.ct or an item file that brings nothing for
// `read_limit_ms` (0: no limit) is given up, as the generator gives it up.
CheckReport check_plant(const std::string &appdir, bool detail, uint32_t read_limit_ms = kReadLimitDefaultMs);

// The exit status for a report.
int check_status(const CheckReport &report);

// The report as text (one finding per line in the form compilers use, then
// its hint), as one JSON object, and as a SARIF 2.1.0 log.
std::string check_text(const std::string &appdir, const CheckReport &report);
std::string check_json(const std::string &appdir, const CheckReport &report);
std::string check_sarif(const std::string &appdir, const CheckReport &report);
