// Request building: turns every group into the request block the driver
// serves at run time.
#pragma once

#include "model/diagnostics.h"
#include "model/listing.h"
#include "model/model.h"

// Merges chained groups, lays out and orders the items, links write items to
// the read items of the same name, computes each group's read dataset and poll
// intervals, and fills in the multiplexer number. A dataset above 65535 bytes,
// a group above 65535 items, or more than 65535 groups with read (or with
// write) items, is fatal: it is reported and counted and makes the run fatal.
void build_request_blocks(ConfigModel &model, Listing &listing, Diagnostics *diagnostics = nullptr);
