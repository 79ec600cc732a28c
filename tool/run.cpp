#include "tool/run.h"

#include <new>

#include "model/listing.h"
#include "model/model.h"
#include "model/settings.h"
#include "model/vocabulary.h"
#include "output/output_stage.h"
#include "platform/platform.h"
#include "support/app_file.h"
#include "support/msg.h"
#include "tool/command_line.h"
#include "pipeline/prepare.h"
#include "tool/report.h"
#include "pipeline/run_lock.h"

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
  listing.report_text(false, "FATAL: not enough memory\n");
  print_summary(listing);
  return 0;
}

// The output stage (output/output_stage.h), then the stamps of kpl.ct.
// Leftovers of an earlier, killed commit are removed only under the run lock.
void run_output_stage(const RunSettings &settings, const RunOptions &options, ConfigModel &model,
                      const SourceCount &source, const RunLock &lock, Listing &listing) {
  const OutputResult written =
      write_outputs(settings.AppDir, lock.held(), model, listing, options.store_memory_limit, settings.ReadLimitMs);
  // kpl.ct takes the new file's stamps only when this run read every input
  // and wrote every output, so that a run that could not makes the next
  // start generate again; and not when kpl.ct was saved during the run.
  if (written.runtime_committed && written.rsq_committed && !source.item_file_unreadable) {
    copy_file_times(settings.AppDir, kRuntimeFile, kSourceFile, &source.source_write_stamp);
  }
}

// Reading, building and writing; returns the exit status.
int generate(const RunSettings &settings, const RunOptions &options, RunLock &lock, Listing &listing) {
  ItemMemory own_item_memory;
  ItemMemory &item_memory = options.item_memory != nullptr ? *options.item_memory : own_item_memory;
  PreparedConfig prepared = prepare_configuration(settings, item_memory, listing);
  switch (prepared.outcome) {
    case Prepared::nothing_to_do:
      print_separator(listing);
      return 0;
    case Prepared::unreadable:
      print_summary(listing);
      return 0;
    case Prepared::out_of_memory:
      return end_without_memory(listing);
    case Prepared::built:
      break;
  }
  ConfigModel &model = prepared.model;
  int status = 0;
  if (!listing.fatal_error()) {
    run_output_stage(settings, options, model, prepared.source, lock, listing);
    // A read of rsq.ct that never came back ended the stage before it wrote
    // anything: the run ends as a fatal one does.
    status = listing.fatal_error() ? 0 : 1;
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
  settings.ReadLimitMs = options.read_limit_ms;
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
  // Gone for good before rsq.ct changes: a power loss must not bring back
  // an old kplrsq.ct whose stamps still match kpl.ct beside a new rsq.ct.
  remove_app_file(settings.AppDir, kRuntimeFile);
  print_separator(listing);
  return generate(settings, options, lock, listing);
}

}  // namespace

int run_generator(int argc, const char *const *argv, Listing &listing, const RunOptions &options) {
  try {
    return run_stages(argc, argv, options, listing);
  } catch (const std::bad_alloc &) {
    return end_without_memory(listing);
  }
}
