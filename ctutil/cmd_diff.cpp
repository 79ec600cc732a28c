// ctutil diff OLD.ct NEW.ct: what changed between two CT files.
#include "ctutil/command.h"
#include "ctutil/ct_diff.h"
#include "ctutil/ct_image.h"

int run_diff(const CommandCall &call) {
  const std::string &old_path = call.arguments[0];
  const std::string &new_path = call.arguments[1];
  CtImage a, b;
  std::string error;
  if (!read_ct_image(old_path, &a, &error) || !read_ct_image(new_path, &b, &error)) {
    return command_error(call.err, error);
  }
  return print_diff(call.out, old_path, a, new_path, b);
}
