#include "tool/run.h"

#include <new>

#include "model/listing.h"
#include "model/model.h"
#include "model/settings.h"
#include "model/vocabulary.h"
#include "output/rsq_writer.h"
#include "output/runtime_writer.h"
#include "platform/platform.h"
#include "reader/classify.h"
#include "reader/source_reader.h"
#include "requests/block_builder.h"
#include "support/app_file.h"
#include "support/msg.h"
#include "tool/command_line.h"
#include "tool/report.h"
#include "tool/run_lock.h"

namespace {

void print_separator(Listing &listing) { listing.rule('-', 79); }

void print_summary(Listing &listing) {
  listing.print("DAD_AVAZ: %i ERRORS\n", listing.error_count());
  print_separator(listing);
}

// Memory ran out (for the model, an item array or anything else), or the
// run's items passed their limit: the run ends here. A file whose commit had
// not completed keeps its old bytes, and nothing half-written is left.
int end_without_memory(Listing &listing) {
  listing.error("FATAL: not enough memory\n");
  print_summary(listing);
  return 0;
}

// The output stage: rsq.ct, then kplrsq.ct, each followed by the change of
// the model that makes it and the report say what the file holds. Leftovers
// of an earlier, killed commit are removed only under the run lock.
void write_outputs(const RunSettings &settings, const RunOptions &options, ConfigModel &model,
                   const SourceCount &source, const RunLock &lock, Listing &listing) {
  const RsqUpdate rsq =
      update_rsq_tables(settings.AppDir, lock.held(), model, listing, options.store_memory_limit);
  // rsq.ct holds the TYP-B codes reduced; kplrsq.ct carries them so too,
  // and keeps them whole only when the KPL_HDR tables were not written.
  if (rsq.tables_written) reduce_typb_codes(model);

  count_dataset_headers(model);
  const RuntimeWrite runtime =
      write_runtime_config(settings.AppDir, lock.held(), model, listing, options.store_memory_limit);
  if (runtime.created) strip_file_clauses(model);
  // kpl.ct takes the new file's stamps only when this run read every input
  // and wrote every output, so that a run that could not makes the next
  // start generate again; and not when kpl.ct was saved during the run.
  if (runtime.committed && rsq.committed && !source.item_file_unreadable) {
    copy_file_times(settings.AppDir, kRuntimeFile, kSourceFile, &source.source_write_stamp);
  }
}

// Reading, building and writing; returns the exit status.
int generate(const RunSettings &settings, const RunOptions &options, RunLock &lock, Listing &listing) {
  const SourceCount source = count_source_tables(settings, listing);
  if (source.nothing_to_do) {
    print_separator(listing);
    return 0;
  }
  if (source.unreadable) {
    print_summary(listing);
    return 0;
  }
  ConfigModel model(source.ServerCount, source.GroupCount);
  if (load_source_tables(settings, source, model, listing) == LoadResult::item_limit) {
    return end_without_memory(listing);
  }
  list_group_headers(model, settings.VerboseLevel, listing);
  build_request_blocks(model, listing);
  int status = 0;
  if (!listing.fatal_error()) {
    write_outputs(settings, options, model, source, lock, listing);
    status = 1;
  }
  // Every file of the run is written: another run may start.
  lock.release();
  print_report(model, settings.VerboseLevel, listing);
  print_summary(listing);
  return status;
}

// The run from the settings on; returns the exit status.
int run_stages(int argc, const char *const *argv, const RunOptions &options, Listing &listing) {
  msg_reset();
  RunSettings settings;
  settings.ProgramDir = plat_setting_lookup("CVROOT");
  settings.AppDir = plat_setting_lookup("CVAPP");
  msg_set_base_dir(settings.ProgramDir);
  msg_init("DAD_AVAZ");

  print_separator(listing);
  listing.print("RSQ/KPL %s Driver initialisation\n", kVersionText);
  switch (parse_arguments(argc, argv, settings, listing)) {
    case Request::help:
      print_usage(listing);
      return 0;
    case Request::version:
      // The banner above says which version this is.
      print_separator(listing);
      return 0;
    case Request::run:
      break;
  }
  listing.print(" CVAPP: %s\n", settings.AppDir.c_str());
  listing.print(" CVROOT: %s\n", settings.ProgramDir.c_str());

  // Held until the last file is written, so that two runs never interleave;
  // a run that waited makes its own up-to-date test afterwards.
  RunLock lock = lock_application_dir(settings.AppDir, listing);

  if (settings.ForceRecreate == 0 && same_file_times(settings.AppDir, kRuntimeFile, kSourceFile)) {
    listing.text(" No new Configuration\n");
    print_separator(listing);
    return 0;
  }
  remove_app_file(settings.AppDir, kRuntimeFile);
  print_separator(listing);
  return generate(settings, options, lock, listing);
}

}  // namespace

int run_generator(int argc, const char *const *argv, const RunOptions &options) {
  Listing listing;
  try {
    return run_stages(argc, argv, options, listing);
  } catch (const std::bad_alloc &) {
    return end_without_memory(listing);
  }
}
