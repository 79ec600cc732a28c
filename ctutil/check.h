// ctutil check APPDIR: what the next start of the runtime would make of a
// plant, found by running the generator's own reading and request building
// in memory. Nothing is written below the plant: no output, no time stamp,
// no lock, no temporary file.
#pragma once

#include <string>
#include <vector>

#include "ctutil/ct_diff.h"

// Exit statuses of check.
constexpr int kCheckClean = 0;      // nothing to report
constexpr int kCheckWarnings = 1;   // warnings only
constexpr int kCheckErrors = 2;     // errors, or a run that would end fatally
constexpr int kCheckNothing = 3;    // nothing to check: no plant, no kpl.ct

struct CheckError {
  std::string message;  // the generator's own words
  std::string place;
};

struct CheckWarning {
  std::string code;  // one per kind of mistake
  std::string place;
  std::string text;      // what the source holds
  std::string taken_as;  // what the generator makes of it
  std::string hint;      // what to do
};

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
  std::vector<CheckError> errors;
  std::vector<CheckWarning> warnings;
  // How the would-be tables were had, and what would change.
  bool changes_known = false;
  std::string changes_note;
  std::vector<CheckChange> changes;
  // The rows of each changed table are shown (--detail).
  bool detail = false;
};

// Looks at the plant below `appdir`. `detail`: list the rows of each table
// that would change.
CheckReport check_plant(const std::string &appdir, bool detail);

// The exit status for a report.
int check_status(const CheckReport &report);

// The report as text, and as one JSON object.
std::string check_text(const std::string &appdir, const CheckReport &report);
std::string check_json(const std::string &appdir, const CheckReport &report);
