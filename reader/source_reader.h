// Reading the source configuration kpl.ct in two passes: the count pass
// sizes the model, the load pass fills it and classifies the item tables.
#pragma once

#include <cstdint>

#include "model/listing.h"
#include "model/model.h"
#include "model/settings.h"

// What the count pass found.
struct SourceCount {
  // kpl.ct could not be opened: the run has nothing to do.
  bool nothing_to_do = false;
  uint16_t ServerCount = 0;
  uint32_t GroupCount = 0;
  // The last-write stamp kpl.ct had when the pass opened it.
  uint64_t source_write_stamp = 0;
  // An ASCII item file could not be read: the configuration lacks its groups.
  bool item_file_unreadable = false;
};

// The count pass: lists the ASCII item files, reports damaged index entries
// and counts the servers and groups.
SourceCount count_source_tables(const RunSettings &settings, Listing &listing);

// Results of the load pass.
enum class LoadResult {
  loaded,
  // The run's item limit was passed: the run ends as when memory runs out.
  item_limit,
};

// The load pass into `model`, allocated with the counted sizes: stores the
// servers and group definitions, classifies each TYP-A and TYP-B table as it
// is met (which analyses the items of the groups that name it), and stores
// no more servers and groups than were counted.
[[nodiscard]] LoadResult load_source_tables(const RunSettings &settings, ConfigModel &model, Listing &listing);
