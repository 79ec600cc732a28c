#include "tool/outputs_below.h"

#include "output/output_stage.h"

OutputsBelow write_outputs_below(const std::string &app_dir, ConfigModel &model, Listing &listing) {
  // The generator's own output stage, without removing any leftovers: the
  // directory is the caller's own.
  const OutputResult result = write_outputs(app_dir, false, model, listing);
  OutputsBelow written;
  written.rsq_committed = result.rsq_committed;
  written.runtime_committed = result.runtime_committed;
  return written;
}
