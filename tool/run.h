// One run of the generator, from the settings to the error summary.
#pragma once

#include <cstdint>

#include "ct/ct.h"
#include "model/item_memory.h"
#include "model/listing.h"

// What a caller that runs the generator in its own process may set beyond
// the program's arguments.
struct RunOptions {
  // How many bytes each store of the run's CT write handles keeps in memory
  // (see CtHandle::store_memory_limit).
  uint64_t store_memory_limit = kCtStoreMemoryLimit;
  // The memory the run's items are carved from (a test reads what the run
  // held in it); the run has its own when none is given.
  ItemMemory *item_memory = nullptr;
  // How long a read of kpl.ct or an item file may bring nothing before the
  // run gives it up (0: no limit); the program takes it from CVREADLIMIT.
  uint32_t read_limit_ms = kReadLimitDefaultMs;
};

// Runs the generator with the program's arguments and returns the exit
// status: 1 when the output stage ran (0 when a fatal error ended it before
// it wrote anything), else 0. Every line goes to `listing`
// (the console for the program). Every run starts afresh, so a process may
// run it any number of times.
int run_generator(int argc, const char *const *argv, Listing &listing, const RunOptions &options = {});
