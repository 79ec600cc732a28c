// The driver's KPL_HDR tables in the RSQ interface's table file rsq.ct.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ct/ct.h"
#include "model/listing.h"
#include "model/model.h"

// What the update of rsq.ct did.
struct RsqUpdate {
  // The KPL_HDR tables went into the file's new content, with every item
  // code reduced (reduce_typb_codes makes the model say the same).
  bool tables_written = false;
  // The new content replaced the file.
  bool committed = false;
};

// How many times the update is made, at most, when another program replaces
// or rewrites rsq.ct while it is being made.
constexpr int kRsqAttempts = 3;

// Replaces every type-2001 table of rsq.ct below `app_dir` by one KPL_HDR
// table per TYP-B group; all other tables keep their bytes and order. A
// missing file is created; an existing one that cannot be updated is left as
// it is ("ERROR: Cant update", counted), as is one whose commit fails. When
// another program replaced or rewrote the file since it was opened, the
// update is made again from the new file, up to kRsqAttempts in all; after
// that the other program's file stays and the failure is counted.
// `remove_leftover`, `store_memory_limit`: see CtHandle.
RsqUpdate update_rsq_tables(const std::string &app_dir, bool remove_leftover, const ConfigModel &model,
                            Listing &listing, uint64_t store_memory_limit = kCtStoreMemoryLimit);

// Deletes every table of type 2001 from the open write handle.
void remove_hdr_tables(CtHandle *handle);
// Appends one KPL_HDR table per TYP-B group, the item codes reduced to their
// remainder modulo 4096.
void add_hdr_tables(CtHandle *handle, const ConfigModel &model);

// Reduces the codes of the TYP-B items in the model as add_hdr_tables wrote
// them, so that kplrsq.ct and the report carry the codes rsq.ct holds.
void reduce_typb_codes(ConfigModel &model);

// The truncating remainder of a code divided by 4096: the sign stays.
int16_t reduce_code(int16_t code);

// Row k of a group's KPL_HDR table is the item read from row k of its TYP-B
// table, wherever request building has moved it: the position of that item
// in the group's items for each k, kNoItem for a row that no item has.
constexpr uint32_t kNoItem = UINT32_MAX;
std::vector<uint32_t> items_by_source_row(const GroupState &state);
