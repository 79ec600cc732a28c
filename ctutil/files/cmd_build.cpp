// ctutil build TABLES.json OUT.ct: a CT file written from its description.
#include <cstdio>

#include "ctutil/command.h"
#include "ctutil/files/file_image.h"
#include "ctutil/files/table_json.h"
#include "ctutil/files/text_codec.h"
#include "platform/platform.h"

namespace {

// The whole text of a file, or of standard input for "-".
bool read_text(const std::string &path, std::string *text, std::string *error) {
  std::FILE *in = stdin;
  if (path != "-") {
    OpenFailure failure = OpenFailure::none;
    in = plat_open_file(path, "rb", &failure);
    if (in == nullptr) {
      *error = cat({path, failure == OpenFailure::missing ? ": no such file" : ": cannot be opened"});
      return false;
    }
  }
  text->clear();
  char block[65536];
  // Up to the end of the file as the system reports it; a read that fails,
  // or that brings nothing without an end, cannot give the whole text.
  bool failed = false;
  for (;;) {
    ReadEnd end = ReadEnd::none;
    const std::size_t n = plat_read_file(in, block, sizeof block, &end);
    text->append(block, n);
    if (end == ReadEnd::end_of_file) break;
    if (end == ReadEnd::error || n == 0) {
      failed = true;
      break;
    }
  }
  if (in != stdin) plat_close_file(in);
  if (failed) {
    *error = cat({path, ": cannot be read"});
    return false;
  }
  return true;
}

}  // namespace

int run_build(const CommandCall &call) {
  const std::string &description = call.arguments[0];
  const std::string &out = call.arguments[1];
  std::string text;
  std::string error;
  if (!read_text(description, &text, &error)) return command_error(call.err, error);
  CtImage image;
  if (!image_from_json_text(text, &image, &error)) {
    return command_error(call.err,
                         cat({description == "-" ? "standard input" : description, ": ", error, "; nothing written"}));
  }
  if (!write_ct_image(out, image, &error)) return command_error(call.err, error);
  return 0;
}
