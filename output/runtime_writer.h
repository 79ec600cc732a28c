// The runtime configuration kplrsq.ct that the driver loads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "ct/ct.h"
#include "model/listing.h"
#include "model/model.h"

// What the writing of kplrsq.ct did.
struct RuntimeWrite {
  // The file was created and its tables written (with the "FILE=" clauses
  // removed from the server options: strip_file_clauses makes the model say
  // the same).
  bool created = false;
  // The new file is in place.
  bool committed = false;
};

// Sets the model's ReadHeaders and WriteHeaders: the groups that have read
// items and those that have write items, as kplrsq.ct counts its tables.
void count_dataset_headers(ConfigModel &model);

// Writes kplrsq.ct below `app_dir` from the model: SERVER_TAB (its header
// counts from count_dataset_headers), then per group a READ_TAB and a
// WRITE_TAB when it has read or write items. A file that cannot be created
// or committed is reported and counted ("ERROR: Cant create").
// `remove_leftover`, `store_memory_limit`: see CtHandle.
RuntimeWrite write_runtime_config(const std::string &app_dir, bool remove_leftover, const ConfigModel &model,
                                  Listing &listing, uint64_t store_memory_limit = kCtStoreMemoryLimit);

// Removes the "FILE=" clause from every server's options, as
// write_runtime_config writes them.
void strip_file_clauses(ConfigModel &model);

// Removes the "FILE=" clause (found without regard to case) from an option
// text of `size` bytes in place; the blank behind it stays.
void strip_file_option(char *text, std::size_t size);
