// The output stage of a run, into the files below any application
// directory: what the companion tool compares with a plant's files, written
// into a scratch directory outside the plant.
#pragma once

#include <string>

#include "model/listing.h"
#include "model/model.h"

// What writing the outputs came to.
struct OutputsBelow {
  bool rsq_committed = false;
  bool runtime_committed = false;
};

// Writes rsq.ct (updating the one below `app_dir`, or creating it) and then
// kplrsq.ct below `app_dir` from the model, with the changes of the model
// between and after them that a run makes. No time stamps are copied and no
// leftovers of other runs are removed: no lock is held.
OutputsBelow write_outputs_below(const std::string &app_dir, ConfigModel &model, Listing &listing);
