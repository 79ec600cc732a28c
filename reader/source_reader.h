// Reading the source configuration kpl.ct in two passes: the count pass
// sizes the model, the load pass fills it and classifies the item tables.
#pragma once

#include <cstdint>
#include <vector>

#include "model/diagnostics.h"
#include "model/listing.h"
#include "model/model.h"
#include "model/settings.h"

// What one server table of kpl.ct brings, as a pass sees it: the lines of
// its ASCII item file accepted as groups, its rows, and whether a read of
// the item file failed (the lines then end there).
struct ServerShape {
  uint32_t item_lines = 0;
  uint32_t rows = 0;
  bool item_file_failed = false;
  bool operator==(const ServerShape &) const = default;
};

// What the count pass found.
struct SourceCount {
  // kpl.ct does not exist: the run has nothing to do.
  bool nothing_to_do = false;
  // kpl.ct exists but cannot be opened as a CT file (reported and counted).
  bool unreadable = false;
  uint16_t ServerCount = 0;
  uint32_t GroupCount = 0;
  // The last-write stamp kpl.ct had when the pass opened it.
  uint64_t source_write_stamp = 0;
  // An ASCII item file could not be opened or read to its end: the
  // configuration lacks its groups, or some of them.
  bool item_file_unreadable = false;
  // A table of kpl.ct could not be read as its entry says (reported,
  // counted and fatal).
  bool tables_unreadable = false;
  // A read of kpl.ct or of an item file brought nothing within the run's
  // limit (reported, counted and fatal; `unreadable` is set too): nothing
  // more was read.
  bool stalled = false;
  // Every server table in index order.
  std::vector<ServerShape> servers;
};

// The count pass: lists the ASCII item files, reports damaged index entries
// and counts the servers and groups.
SourceCount count_source_tables(const RunSettings &settings, Listing &listing, Diagnostics *diagnostics = nullptr);

// Results of the load pass.
enum class LoadResult {
  loaded,
  // The run's item limit was passed: the run ends as when memory runs out.
  item_limit,
  // A read of kpl.ct or of an item file brought nothing within the run's
  // limit (reported, counted and fatal): the load pass ended there.
  stalled,
};

// The load pass into `model`, allocated with the sizes of `count`: stores the
// servers and group definitions, classifies each TYP-A and TYP-B table as it
// is met (which analyses the items of the groups that name it), and stores
// no more servers and groups than were counted. When the files changed since
// the count pass (a server table or an item file line more or less), it ends
// with "ERROR: Configuration changed while it was read", counted and fatal.
[[nodiscard]] LoadResult load_source_tables(const RunSettings &settings, const SourceCount &count,
                                            ConfigModel &model, Listing &listing,
                                            Diagnostics *diagnostics = nullptr);
