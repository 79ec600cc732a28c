// ctutil check APPDIR: what the next start would make of a plant.
#include <ostream>

#include "ctutil/check.h"
#include "ctutil/command.h"

int run_check(const CommandCall &call) {
  const std::string &appdir = call.arguments[0];
  const CheckReport report = check_plant(appdir, call.has("--detail"));
  const std::string text = call.has("--json") ? check_json(appdir, report) : check_text(appdir, report);
  call.out << text;
  return check_status(report);
}
