// What a generation would change in kplrsq.ct and in the KPL_HDR tables of
// rsq.ct, for ctutil check: the would-be tables, made in memory by the
// generator's own output stage, compared with the plant's files as ctutil
// diff compares two files.
#pragma once

#include <string>
#include <vector>

#include "ct/ct_image.h"
#include "ctutil/check/check.h"
#include "model/diagnostics.h"
#include "model/model.h"

// Runs the generator's output stage on `model` (which it changes, as a run
// does: TYP-B codes reduced when rsq.ct opens, "FILE=" clauses stripped)
// with both files made in memory: the plant's rsq.ct is opened read-only,
// and nothing is written, created or locked anywhere, the temporary
// directory included. The changes: the diff of the plant's kplrsq.ct
// against the would-be one (a missing or unreadable kplrsq.ct holds no
// tables), then of the plant's rsq.ct KPL_HDR tables against the would-be
// ones (table numbers are those in the files), each table change as ctutil
// diff records it. Errors the writers report (an rsq.ct that cannot be
// updated, say) go to `errors`. False, with `note` saying why, when the
// would-be kplrsq.ct could not be made. `runtime_image`, when given,
// receives the whole would-be kplrsq.ct. A read of rsq.ct that brings nothing
// for `read_limit_ms` is given up as the generator gives it up.
bool would_be_changes(const std::string &appdir, ConfigModel &model, std::vector<CheckChange> *changes,
                      std::vector<Finding> *errors, std::string *note, CtImage *runtime_image = nullptr,
                      uint32_t read_limit_ms = kReadLimitDefaultMs);
