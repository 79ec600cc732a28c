// ctutil list FILE.ct: the file's version and index.
#include "ctutil/command.h"
#include "ctutil/files/file_image.h"
#include "ctutil/files/file_listing.h"

int run_list(const CommandCall &call) {
  const std::string &path = call.arguments[0];
  CtImage image;
  std::string error;
  if (!read_ct_index(path, &image, &error)) return command_error(call.err, error);
  print_index(call.out, path, image);
  return 0;
}
