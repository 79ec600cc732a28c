// The driver's KPL_HDR tables in the RSQ interface's table file rsq.ct.
//
// The writer writes what the model holds: the item codes go in as they are
// (the output stage reduces the TYP-B codes in the model first, see
// output/output_stage.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ct/ct.h"
#include "model/diagnostics.h"
#include "model/listing.h"
#include "model/model.h"

// How many times the tables are committed, at most, when another program
// replaces or rewrites rsq.ct while the update is being made.
constexpr int kRsqAttempts = 3;

// Opens rsq.ct below `app_dir` for the update into `rsq`; a file that does
// not exist is created. An existing file that cannot be updated is left as it
// is: false, reported ("ERROR: Cant update") and counted; a read of it that
// brings nothing within the handle's read limit is reported as a stall
// (fatal).
// `remove_leftover`, `store_memory_limit` (and a memory target set on the
// handle before): see CtHandle; they hold for
// every file the update opens.
[[nodiscard]] bool open_rsq_file(CtFile &rsq, const std::string &app_dir, bool remove_leftover, Listing &listing,
                                 uint64_t store_memory_limit = kCtStoreMemoryLimit,
                                 Diagnostics *diagnostics = nullptr);

// Replaces every type-2001 table of the open rsq.ct by one KPL_HDR table per
// TYP-B group as the model holds it (all other tables keep their bytes and
// order) and commits the file. When another program replaced or rewrote the
// file since it was opened, the same tables go into that program's file, up
// to kRsqAttempts commits in all; after that the other program's file stays.
// A file that cannot be committed, or opened again, keeps its bytes: false,
// reported and counted. True when the new content replaced the file and the
// disk confirmed it; a replace the disk did not confirm is false as well,
// reported and counted as such (report_unconfirmed_commit).
bool commit_rsq_tables(CtFile &rsq, const std::string &app_dir, bool remove_leftover, const ConfigModel &model,
                       Listing &listing, Diagnostics *diagnostics = nullptr);

// Reports an output `file` whose new content is in place while the disk did
// not confirm it (CT_E_UNCONFIRMED): "ERROR: FILE written, but the disk did
// not confirm it", counted, at `place`.
void report_unconfirmed_commit(Listing &listing, Diagnostics *diagnostics, const SourcePlace &place,
                               const char *file);

// Deletes every table of type 2001 from the open write handle.
void remove_hdr_tables(CtHandle *handle);
// Appends one KPL_HDR table per TYP-B group: its header, and the rows of its
// items in source row order, each the item's bytes 280 to 351 as the model
// holds them.
void add_hdr_tables(CtHandle *handle, const ConfigModel &model);


// Row k of a group's KPL_HDR table is the item read from row k of its TYP-B
// table, wherever request building has moved it: the position of that item
// in the group's items for each k, kNoItem for a row that no item has.
constexpr uint32_t kNoItem = UINT32_MAX;
std::vector<uint32_t> items_by_source_row(const GroupState &state);
