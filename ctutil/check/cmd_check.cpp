// ctutil check APPDIR: what the next start would make of a plant.
#include <ostream>

#include "ctutil/check/check.h"
#include "ctutil/command.h"
#include "support/app_file.h"

// The runner hands over exactly as many arguments as the command's row states, so arguments[0]
// exists.
int run_check(const CommandCall &call) {
  const std::string &appdir = call.arguments[0];
  // Refused before check_plant runs: the call ends with status 2 and no report is printed.
  if (call.has(Option::json) && call.has(Option::sarif)) return command_error(call.err, "--json and --sarif exclude each other");
  const CheckReport report = check_plant(appdir, call.has(Option::detail), read_limit_setting());
  if (call.has(Option::sarif)) {
    call.out << check_sarif(appdir, report);
  } else if (call.has(Option::json)) {
    call.out << check_json(appdir, report);
  } else {
    call.out << check_text(appdir, report);
  }
  return check_status(report);
}
