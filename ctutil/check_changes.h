// What a generation would change in kplrsq.ct and in the KPL_HDR tables of
// rsq.ct, for ctutil check: the would-be tables, made in memory by the
// generator's own output stage, compared with the plant's files as ctutil
// diff compares two files.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "ct/ct_image.h"
#include "ctutil/check.h"
#include "model/diagnostics.h"
#include "model/model.h"

struct WouldBeOutputs {
  // The whole would-be kplrsq.ct.
  CtImage runtime;
  // The would-be KPL_HDR tables of rsq.ct, in their order, and the number
  // each would have among all tables of the new rsq.ct. Empty when rsq.ct
  // cannot be updated (then rsq_updated is false: its tables stay).
  CtImage rsq_tables;
  std::vector<std::size_t> rsq_places;
  bool rsq_updated = false;
  // What the writers report (an rsq.ct that cannot be updated: "ERROR: Cant
  // update shared\ct\rsq.ct"), each with its file ("rsq.ct", "kplrsq.ct")
  // as its place.
  std::vector<Finding> errors;
};

// Runs the generator's output stage on `model` (which it changes, as a run
// does: TYP-B codes reduced when rsq.ct opens, "FILE=" clauses stripped)
// with both files made in memory: the plant's rsq.ct is opened read-only,
// and nothing is written, created or locked anywhere, the temporary
// directory included. False, with `note` saying why, when the would-be
// kplrsq.ct could not be made (the errors then say what the writers
// reported).
bool make_would_be_outputs(const std::string &appdir, ConfigModel &model, WouldBeOutputs *out, std::string *note);

// The changes: the diff of the plant's kplrsq.ct against the would-be one
// (a missing or unreadable kplrsq.ct holds no tables), then of the plant's
// rsq.ct KPL_HDR tables against the would-be ones (table numbers are those
// in the files), each table change as ctutil diff records it. Errors the
// writers report go to `errors`. False, with `note`, as make_would_be_outputs.
// `runtime_image`, when given, receives the whole would-be kplrsq.ct.
bool would_be_changes(const std::string &appdir, ConfigModel &model, std::vector<CheckChange> *changes,
                      std::vector<Finding> *errors, std::string *note, CtImage *runtime_image = nullptr);
