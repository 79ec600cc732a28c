// ctutil diff [--json] OLD.ct NEW.ct: what changed between two CT files.
#include <ostream>

#include "ctutil/command.h"
#include "ctutil/files/file_diff.h"
#include "ctutil/files/file_diff_json.h"
#include "ctutil/files/file_image.h"

// Reads both images whole before comparing, so a failed read puts nothing on the output; one
// CtDiff then feeds either the JSON or the text form.
int run_diff(const CommandCall &call) {
  const std::string &old_path = call.arguments[0];
  const std::string &new_path = call.arguments[1];
  CtImage a, b;
  std::string error;
  if (!read_ct_image(old_path, &a, &error) || !read_ct_image(new_path, &b, &error)) {
    return command_error(call.err, error);
  }
  const CtDiff diff = diff_ct_images(a, b);
  if (call.has(Option::json)) {
    call.out << diff_json(old_path, new_path, diff) << "\n";
    // The same status print_diff gives: a version change alone, with every table equal, depends on
    // same().
    return diff.same() ? 0 : 1;
  }
  return print_diff(call.out, old_path, new_path, diff);
}
