/*
 * Runs the stages ahead of the output in memory: the source tables are counted, a model is sized
 * by the counts and loaded, its groups are listed and the request blocks built. A stage that
 * cannot go on ends the sequence, and the outcome in the returned PreparedConfig says why.
 */
#include "pipeline/prepare.h"

#include <new>

#include "model/diagnostics.h"
#include "reader/classify.h"
#include "requests/block_builder.h"

namespace {

Prepared build_model(const RunSettings &settings, ItemMemory &item_memory, PreparedConfig &prepared,
                     Listing &listing, Diagnostics *diagnostics) {
  const SourceCount &source = prepared.source;
  ConfigModel &model = prepared.model;
  // The item lists draw on `item_memory`, so it must outlive the model.
  model = ConfigModel(source.ServerCount, source.GroupCount, &item_memory);
  const LoadResult loaded = load_source_tables(settings, source, model, listing, diagnostics);
  if (loaded == LoadResult::item_limit) return Prepared::out_of_memory;
  if (loaded == LoadResult::stalled) {
    prepared.stalled = true;
    return Prepared::unreadable;
  }
  list_group_headers(model, settings.VerboseLevel, listing, diagnostics);
  // The callback sees the loaded model before any request blocks are built.
  if (diagnostics != nullptr && diagnostics->on_loaded) diagnostics->on_loaded(model);
  build_request_blocks(model, listing, diagnostics);
  return Prepared::built;
}

}  // namespace

PreparedConfig prepare_configuration(const RunSettings &settings, ItemMemory &item_memory, Listing &listing,
                                     Diagnostics *diagnostics) {
  PreparedConfig prepared;
  prepared.source = count_source_tables(settings, listing, diagnostics);
  if (prepared.source.nothing_to_do) {
    prepared.outcome = Prepared::nothing_to_do;
    return prepared;
  }
  if (prepared.source.unreadable) {
    prepared.stalled = prepared.source.stalled;
    prepared.outcome = Prepared::unreadable;
    return prepared;
  }
  try {
    // A failed allocation in any stage of build_model becomes an outcome here; the half-filled
    // model is then replaced by an empty one.
    prepared.outcome = build_model(settings, item_memory, prepared, listing, diagnostics);
  } catch (const std::bad_alloc &) {
    prepared.outcome = Prepared::out_of_memory;
  }
  // What was made of the model goes at once: the run ends here.
  if (prepared.outcome == Prepared::out_of_memory) prepared.model = ConfigModel();
  return prepared;
}
