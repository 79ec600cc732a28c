// The generator's stages run in memory: the reader with its item analysis,
// and request building. Nothing is written, no lock is taken and no time
// stamp changes, so the companion tool can show what the next start of the
// runtime would make of a plant's files.
#pragma once

#include "model/diagnostics.h"
#include "model/item_memory.h"
#include "model/listing.h"
#include "model/model.h"
#include "model/settings.h"
#include "reader/source_reader.h"

enum class Prepared {
  // kpl.ct does not exist: there is no configuration.
  nothing_to_do,
  // kpl.ct exists but cannot be opened as a CT file (reported and counted).
  unreadable,
  // Memory ran out, or the run's items passed their limit; nothing was
  // printed for it yet.
  out_of_memory,
  // The model holds the configuration as the output stage would write it;
  // the listing's fatal flag says whether that stage may run.
  built,
};

struct PreparedConfig {
  Prepared outcome = Prepared::nothing_to_do;
  SourceCount source;
  ConfigModel model;
  // A read of kpl.ct or of an item file brought nothing within
  // settings.ReadLimitMs (reported, counted and fatal; the outcome is
  // `unreadable`): the stages ended there.
  bool stalled = false;
};

// Counts and loads kpl.ct and its item files below `settings.AppDir`,
// classifies the groups, lists them as the verbose level asks, and builds the
// request blocks; every line goes to `listing`, as a run prints it, and what
// the stages find goes to `diagnostics` when it is given. The groups' items
// are carved from `item_memory`, which the caller keeps until the model is
// gone.
PreparedConfig prepare_configuration(const RunSettings &settings, ItemMemory &item_memory, Listing &listing,
                                     Diagnostics *diagnostics = nullptr);
