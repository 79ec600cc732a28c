/*
 * Drives both output files from one model through a single private routine, run_stage, whether
 * they go to disk or to memory. The rsq.ct part comes first and alters item codes in place, so the
 * later kplrsq.ct tables pick up the reduced values. A failure to open or create one file skips
 * that file's model changes and tables, while a fatal listing stops the stage before the second
 * file.
 */
#include "output/output_stage.h"

#include "ct/ct.h"
#include "model/vocabulary.h"
#include "output/rsq_writer.h"
#include "output/runtime_writer.h"

void reduce_typb_codes(ConfigModel &model) {
  for (uint32_t g = 0; g < model.GroupCount; ++g) {
    GroupState &state = model.states[g];
    if (state.Type != kTypbTable) continue;
    for (const uint32_t p : items_by_source_row(state)) {
      // A source row without an item has no position to index.
      if (p == kNoItem) continue;
      ItemRecord &item = state.Items[p];
      // The remainder keeps its sign: 0x4B02 becomes 0x0B02, and -4097 becomes -1.
      item.ReadCode = reduce_code(item.ReadCode);
      item.WriteCode = reduce_code(item.WriteCode);
    }
  }
}

void strip_file_clauses(ConfigModel &model) {
  for (ServerRecord &server : model.servers) strip_file_option(server.ServerOptions, sizeof server.ServerOptions);
}

void count_dataset_headers(ConfigModel &model) {
  const DatasetCounts counts = count_datasets(model);
  model.ReadHeaders = static_cast<uint16_t>(counts.read);
  model.WriteHeaders = static_cast<uint16_t>(counts.write);
}

namespace {

// The stage; with `files`, into them instead of the files.
OutputResult run_stage(const std::string &app_dir, bool remove_leftover, ConfigModel &model, Listing &listing,
                       uint64_t store_memory_limit, uint32_t read_limit_ms, OutputFiles *files,
                       Diagnostics *diagnostics) {
  OutputResult result;
  {
    // This scope ends the rsq.ct handle before kplrsq.ct is begun.
    CtFile rsq;
    rsq.handle()->read_limit_ms = read_limit_ms;
    // Set before the open, which must already work in memory and leave the disk alone.
    if (files != nullptr) rsq.handle()->memory_target = files->rsq.handle();
    result.rsq_opened = open_rsq_file(rsq, app_dir, remove_leftover, listing, store_memory_limit, diagnostics);
    if (result.rsq_opened) {
      reduce_typb_codes(model);
      result.rsq_committed = commit_rsq_tables(rsq, app_dir, remove_leftover, model, listing, diagnostics);
    }
  }
  // A read of rsq.ct that never came back ends the stage: the run is fatal.
  if (listing.fatal_error()) return result;
  // Runs even after a non-fatal rsq.ct failure, because the SERVER_TAB header carries these
  // counts.
  count_dataset_headers(model);
  CtFile runtime;
  if (files != nullptr) runtime.handle()->memory_target = files->runtime.handle();
  result.runtime_created =
      create_runtime_file(runtime, app_dir, remove_leftover, listing, store_memory_limit, diagnostics);
  if (result.runtime_created) {
    strip_file_clauses(model);
    result.runtime_committed = commit_runtime_config(runtime, model, listing, diagnostics);
  }
  return result;
}

}  // namespace

OutputResult write_outputs(const std::string &app_dir, bool remove_leftover, ConfigModel &model, Listing &listing,
                           uint64_t store_memory_limit, uint32_t read_limit_ms) {
  return run_stage(app_dir, remove_leftover, model, listing, store_memory_limit, read_limit_ms, nullptr, nullptr);
}

OutputResult write_outputs_to_memory(const std::string &app_dir, ConfigModel &model, Listing &listing,
                                     OutputFiles *files, Diagnostics *diagnostics, uint32_t read_limit_ms) {
  // Leftover removal stays off because this variant must not change the disk.
  return run_stage(app_dir, false, model, listing, kCtStoreMemoryLimit, read_limit_ms, files, diagnostics);
}
