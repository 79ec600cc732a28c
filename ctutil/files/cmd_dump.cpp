// ctutil dump [--json] FILE.ct: every table decoded by field name, or as the
// JSON description that build reads.
#include <ostream>

#include "ctutil/command.h"
#include "ctutil/files/file_image.h"
#include "ctutil/files/file_listing.h"
#include "ctutil/files/table_json.h"

int run_dump(const CommandCall &call) {
  const std::string &path = call.arguments[0];
  CtImage image;
  std::string error;
  if (!read_ct_image(path, &image, &error)) return command_error(call.err, error);
  if (call.has(Option::json)) {
    call.out << image_json_text(image) << '\n';
  } else {
    print_dump(call.out, path, image);
  }
  return 0;
}
