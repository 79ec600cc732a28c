#include "tool/outputs_below.h"

#include "output/rsq_writer.h"
#include "output/runtime_writer.h"

OutputsBelow write_outputs_below(const std::string &app_dir, ConfigModel &model, Listing &listing) {
  OutputsBelow written;
  const RsqUpdate rsq = update_rsq_tables(app_dir, false, model, listing);
  // kplrsq.ct carries the TYP-B codes as rsq.ct holds them.
  if (rsq.tables_written) reduce_typb_codes(model);
  count_dataset_headers(model);
  const RuntimeWrite runtime = write_runtime_config(app_dir, false, model, listing);
  if (runtime.created) strip_file_clauses(model);
  written.rsq_committed = rsq.committed;
  written.runtime_committed = runtime.committed;
  return written;
}
