#include "ctutil/check_changes.h"

bool would_be_changes(const std::string &, ConfigModel &, bool, std::vector<CheckChange> *, std::string *note) {
  *note = "not compared";
  return false;
}
