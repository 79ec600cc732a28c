#include "tool/run.h"

#include <cstdio>
#include <new>

#include "model/run.h"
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

namespace {

constexpr const char *kVersion = "DAD_AVAZ V7.02e";

void print_separator() {
  std::fputs("-------------------------------------------------------------------------------\n", stdout);
}

void print_summary() {
  std::printf("DAD_AVAZ: %i ERRORS\n", run_values().ErrorCount);
  print_separator();
}

// Reading, building and writing; returns the exit status.
int generate() {
  RunValues &run = run_values();
  if (read_source_tables(kCountPass) == kSourceNothingToDo) {
    print_separator();
    return 0;
  }
  model_allocate(&run.model, run.model.ServerCount, run.model.GroupCount);
  read_source_tables(kLoadPass);
  list_group_headers();
  build_request_blocks();
  int status = 0;
  if (!run.FatalError) {
    // rsq.ct first: it reduces the codes that kplrsq.ct then carries.
    update_rsq_tables();
    write_runtime_config();
    status = 1;
  }
  print_report();
  model_release(&run.model);
  print_summary();
  return status;
}

// The run from the settings on; returns the exit status.
int run_stages(int argc, const char *const *argv) {
  msg_reset();
  RunValues &run = run_values();
  run.ProgramDir = plat_setting_lookup("CVROOT");
  run.AppDir = plat_setting_lookup("CVAPP");
  msg_set_base_dir(run.ProgramDir);
  msg_init("DAD_AVAZ");

  print_separator();
  std::printf("RSQ/KPL %s Driver initialisation\n", kVersion);
  if (!parse_arguments(argc, argv)) {
    print_usage();
    return 0;
  }
  std::printf(" CVAPP: %s\n", run.AppDir.c_str());
  std::printf(" CVROOT: %s\n", run.ProgramDir.c_str());

  if (run.ForceRecreate == 0 && same_file_times(run.AppDir, kRuntimeFile, kSourceFile) == 1) {
    std::fputs(" No new Configuration\n", stdout);
    print_separator();
    return 0;
  }
  remove_app_file(run.AppDir, kRuntimeFile);
  print_separator();
  return generate();
}

}  // namespace

int run_generator(int argc, const char *const *argv) {
  run_reset();
  try {
    return run_stages(argc, argv);
  } catch (const std::bad_alloc &) {
    // Memory ran out, for the model, an item array or anything else: the
    // run ends here. A file whose commit had not completed keeps its old
    // bytes, and nothing half-written is left.
    RunValues &run = run_values();
    model_release(&run.model);
    std::fputs("FATAL: not enough memory\n", stdout);
    run.ErrorCount += 1;
    print_summary();
    return 0;
  }
}
