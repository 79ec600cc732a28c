// What a generation would change in kplrsq.ct and in the KPL_HDR tables of
// rsq.ct, for ctutil check.
#pragma once

#include <string>
#include <vector>

#include "ctutil/check.h"
#include "ctutil/ct_image.h"
#include "model/diagnostics.h"
#include "model/model.h"

// Has the generator's writers make the would-be files from `model` (which
// they change, as a run does) outside the plant, and compares them with the
// plant's kplrsq.ct and the KPL_HDR tables of its rsq.ct: one change per
// table added, removed or changed; with `detail`, its rows too. False, with
// `note` saying why, when the would-be files could not be made.
// Errors the writers report about the plant's rsq.ct (one that cannot be
// updated) go to `errors`.
bool would_be_changes(const std::string &appdir, ConfigModel &model, bool detail, std::vector<CheckChange> *changes,
                      std::vector<Finding> *errors, std::string *note, CtImage *runtime = nullptr);
