// The runtime configuration kplrsq.ct that the driver loads.
//
// The writer writes what the model holds: the server records as they are
// (the output stage removes their "FILE=" clauses first), the header counts
// as the model has them, the item codes as they are (see
// output/output_stage.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ct/ct.h"
#include "model/diagnostics.h"
#include "model/listing.h"
#include "model/model.h"

// Creates kplrsq.ct below `app_dir` in `runtime` (nothing reaches the disk
// before the commit). A file that cannot be created is reported and counted
// ("ERROR: Cant create"): false. `remove_leftover`, `store_memory_limit`: see
// CtHandle.
[[nodiscard]] bool create_runtime_file(CtFile &runtime, const std::string &app_dir, bool remove_leftover,
                                       Listing &listing, uint64_t store_memory_limit = kCtStoreMemoryLimit,
                                       Diagnostics *diagnostics = nullptr);

// Writes the tables of the model into the created kplrsq.ct and commits it:
// SERVER_TAB (a row per server record, its header counts ReadHeaders and
// WriteHeaders), then per group a READ_TAB and a WRITE_TAB when it has read
// or write items. A commit that fails leaves no file; it is reported and
// counted ("ERROR: Cant create"). True when the new file is in place and the
// disk confirmed it; a file in place that the disk did not confirm is false,
// reported and counted as such (report_unconfirmed_commit).
bool commit_runtime_config(CtFile &runtime, const ConfigModel &model, Listing &listing,
                           Diagnostics *diagnostics = nullptr);

// Removes the "FILE=" clause (found without regard to case) from an option
// text of `size` bytes in place; the blank behind it stays.
void strip_file_option(char *text, std::size_t size);
