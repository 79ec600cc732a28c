// ctutil check APPDIR: what the next start would make of a plant.
#include <ostream>

#include "ctutil/check.h"
#include "ctutil/command.h"
#include "support/app_file.h"

// Every path returns an exit status: 2 from command_error for a refused call, otherwise what
// check_status makes of the report.
int run_check(const CommandCall &call) {
  const std::string &appdir = call.arguments[0];
  if (call.has("--json") && call.has("--sarif")) return command_error(call.err, "--json and --sarif exclude each other");
  // The report is built once, before the output form is chosen, so all three forms describe the
  // same result.
  const CheckReport report = check_plant(appdir, call.has("--detail"), read_limit_setting());
  if (call.has("--sarif")) {
    call.out << check_sarif(appdir, report);
  } else if (call.has("--json")) {
    call.out << check_json(appdir, report);
  } else {
    call.out << check_text(appdir, report);
  }
  return check_status(report);
}
