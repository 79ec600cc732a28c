// The plant of the end-to-end tests (tests/support/plant_fixture.h) for the
// failure tests: its files as written, forced runs of the generator on it,
// and what its files hold afterwards.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/ct_fixture.h"
#include "tool/run.h"

namespace fault_plant {

using testing_util::Bytes;

struct Plant {
  testing_util::ScratchDir dir;
  std::string app;              // the application directory
  std::filesystem::path ct;     // its shared/ct
  std::filesystem::path tmp;    // TMPDIR of the runs: where the stores would lie
  Bytes kpl;                    // kpl.ct as written
  Bytes rsq;                    // rsq.ct as written

  Plant();
  // Puts kpl.ct and rsq.ct back as written and removes every other file of
  // shared/ct and of the temporary directory.
  void restore() const;
  std::filesystem::path file(const char *name) const { return ct / name; }
};

struct RunResult {
  std::string out;  // the listing
  int status = -1;
};

// One run of the generator on the plant, forced (-C), in-process.
RunResult run_plant(const Plant &plant, const RunOptions &options = {});
// One run as a start of the runtime makes it: not forced.
RunResult start_plant(const Plant &plant, const RunOptions &options = {});

// The files of a directory, sorted by name.
std::vector<std::string> files_in(const std::filesystem::path &dir);

// The bytes of a file; empty and `exists` false when it is missing.
Bytes bytes_or_missing(const std::filesystem::path &path, bool *exists);

// True when `file` is a complete CT file as a commit writes it: header,
// index, and every table's data in index order, contiguous, to the end.
bool is_committed_ct(const Bytes &file);

// The number in the listing's closing line "DAD_AVAZ: %i ERRORS"; -1 without one.
int error_count(const std::string &listing);

// Whether `text` holds `part`, and how many times (overlapping ones too).
bool contains(const std::string &text, const std::string &part);
std::size_t occurrences(const std::string &text, const std::string &part);

}  // namespace fault_plant
