#include "ctutil/ctutil.h"

#include <cstdio>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include "model/vocabulary.h"
#include "platform/platform.h"
#include "ctutil/check.h"
#include "ctutil/ct_diff.h"
#include "ctutil/ct_help.h"
#include "ctutil/ct_image.h"
#include "ctutil/ct_listing.h"
#include "ctutil/ct_map.h"
#include "ctutil/map_page.h"
#include "ctutil/table_json.h"
#include "ctutil/text_codec.h"

namespace {

constexpr int kError = 2;

constexpr const char *kUsage =
    "usage: ctutil COMMAND [--json] ARGUMENTS\n"
    "See and author CT files (kpl.ct, kplrsq.ct, rsq.ct).\n"
    "\n"
    "  ctutil list FILE.ct              the file's version and index: one line per table\n"
    "  ctutil dump FILE.ct              every table, its header and rows decoded by field name\n"
    "  ctutil dump --json FILE.ct       the same as a JSON document, the description that build reads\n"
    "  ctutil build TABLES.json OUT.ct  writes OUT.ct from a description (\"-\": standard input); the\n"
    "                                   inverse of dump --json (version 0x0300); a bad one writes nothing\n"
    "  ctutil diff OLD.ct NEW.ct        tables and rows added, removed or moved, and the fields that\n"
    "                                   changed; rows are followed by content\n"
    "  ctutil map APPDIR [-o FILE.html] one self-contained page that maps the request blocks and items\n"
    "                                   of APPDIR/shared/ct/kplrsq.ct onto their addresses (default\n"
    "                                   FILE: kplrsq-map.html in the working directory; \"-\": standard output)\n"
    "  ctutil check [--json] [--detail] APPDIR\n"
    "                                   what the next start would make of the plant: errors, mistakes\n"
    "                                   that pass without one, tables that would change; writes nothing\n"
    "  ctutil COMMAND --help            what COMMAND does and prints\n"
    "  ctutil --help                    this text\n"
    "  ctutil --version                 the product version ctutil belongs to\n"
    "\n"
    "Options may stand anywhere; \"--\" ends them. Exit status: 0 success, 2 error;\n"
    "diff: 0 same, 1 different, 2 error; check: 0 nothing to report, 1 warnings,\n"
    "2 errors, 3 nothing to check.\n";

int error_exit(const std::string &message) {
  std::fprintf(stderr, "ctutil: %s\n", message.c_str());
  return kError;
}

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

int command_list(const std::string &path) {
  CtImage image;
  std::string error;
  if (!read_ct_index(path, &image, &error)) return error_exit(error);
  print_index(path, image);
  return 0;
}

int command_dump(const std::string &path, bool json) {
  CtImage image;
  std::string error;
  if (!read_ct_image(path, &image, &error)) return error_exit(error);
  if (json) {
    std::string text = image_to_json(image).dump(2);
    text += '\n';
    std::fputs(text.c_str(), stdout);
  } else {
    print_dump(path, image);
  }
  return 0;
}

int command_build(const std::string &description, const std::string &out) {
  std::string text;
  std::string error;
  if (!read_text(description, &text, &error)) return error_exit(error);
  CtImage image;
  if (!image_from_json_text(text, &image, &error)) {
    return error_exit(cat({description == "-" ? "standard input" : description, ": ", error, "; nothing written"}));
  }
  if (!write_ct_image(out, image, &error)) return error_exit(error);
  return 0;
}

int command_diff(const std::string &old_path, const std::string &new_path) {
  CtImage a, b;
  std::string error;
  if (!read_ct_image(old_path, &a, &error) || !read_ct_image(new_path, &b, &error)) return error_exit(error);
  return print_diff(old_path, a, new_path, b);
}

int command_map(const std::string &appdir, const std::string &out) {
  PlantMap map;
  std::string error;
  if (!read_plant_map(appdir, &map, &error)) return error_exit(error);
  // The page names the plant by its directory's last name only, so that the
  // same files give the same page wherever they lie.
  std::string title = appdir;
  while (title.size() > 1 && (title.back() == '/' || title.back() == '\\')) title.pop_back();
  const std::size_t cut = title.find_last_of("/\\");
  if (cut != std::string::npos && cut + 1 < title.size()) title.erase(0, cut + 1);
  const std::string page = map_page_html(map, cp1252_to_utf8(title));
  if (out == "-") {
    std::fwrite(page.data(), 1, page.size(), stdout);
    return 0;
  }
  OpenFailure failure = OpenFailure::none;
  std::FILE *file = plat_open_file(out, "wb", &failure);
  if (file == nullptr) return error_exit(cat({out, ": cannot be created"}));
  const bool written = std::fwrite(page.data(), 1, page.size(), file) == page.size();
  if (plat_close_file(file) != 0 || !written) return error_exit(cat({out, ": cannot be written"}));
  std::printf("ctutil: the map of %s is in %s\n", appdir.c_str(), out.c_str());
  return 0;
}

int command_check(const std::string &appdir, bool json, bool detail) {
  const CheckReport report = check_plant(appdir, detail);
  const std::string text = json ? check_json(appdir, report) : check_text(appdir, report);
  std::fwrite(text.data(), 1, text.size(), stdout);
  return check_status(report);
}

struct Command {
  const char *name;
  std::size_t arguments;
  const char *form;
};

constexpr Command kCommands[] = {
    {"list", 1, "list FILE.ct"},
    {"dump", 1, "dump [--json] FILE.ct"},
    {"build", 2, "build TABLES.json OUT.ct"},
    {"diff", 2, "diff OLD.ct NEW.ct"},
    {"map", 1, "map APPDIR [-o FILE.html]"},
    {"check", 1, "check [--json] [--detail] APPDIR"},
};

int run_command(int argc, const char *const *argv) {
  bool json = false;
  bool detail = false;
  bool help = false;
  bool version = false;
  bool options_end = false;
  std::string output;
  std::vector<std::string> words;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    if (options_end || arg == "-" || arg.empty() || arg[0] != '-') {
      words.emplace_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "-o" || arg == "--output") {
      if (i + 1 >= argc) return error_exit(cat({arg, " needs a file name"}));
      output = argv[++i];
    } else if (arg == "--json") {
      json = true;
    } else if (arg == "--detail") {
      detail = true;
    } else if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else {
      return error_exit(cat({"unknown option ", arg, " (ctutil --help lists the commands)"}));
    }
  }
  if (version && !help) {
    std::printf("ctutil %s\n", kVersionText);
    return 0;
  }
  if (help && words.empty()) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (words.empty()) return error_exit("no command given (ctutil --help lists the commands)");
  const Command *command = nullptr;
  for (const Command &c : kCommands) {
    if (words[0] == c.name) command = &c;
  }
  if (command == nullptr) return error_exit(cat({"unknown command ", words[0], " (ctutil --help lists the commands)"}));
  if (help) {
    // A command without a text of its own is described by the general one.
    const char *text = command_help(words[0]);
    std::fputs(text != nullptr ? text : kUsage, stdout);
    return 0;
  }
  if (words.size() - 1 != command->arguments) return error_exit(cat({"usage: ctutil ", command->form}));
  if (json && words[0] != "dump" && words[0] != "check") return error_exit("--json belongs to dump and check");
  if (detail && words[0] != "check") return error_exit("--detail belongs to check");
  if (!output.empty() && words[0] != "map") return error_exit("-o belongs to map");

  // Memory for a file or a description may run out; that ends the command with its
  // message like any other error.
  try {
    if (words[0] == "list") return command_list(words[1]);
    if (words[0] == "dump") return command_dump(words[1], json);
    if (words[0] == "build") return command_build(words[1], words[2]);
    if (words[0] == "check") return command_check(words[1], json, detail);
    if (words[0] == "map") return command_map(words[1], output.empty() ? "kplrsq-map.html" : output);
    return command_diff(words[1], words[2]);
  } catch (const std::bad_alloc &) {
    return error_exit("out of memory");
  }
}

}  // namespace

int run_ctutil(int argc, const char *const *argv) {
  const int status = run_command(argc, argv);
  // What a command printed counts only once it reached its destination: a
  // full disk or a closed pipe turns any outcome into an error, so that a
  // cut-short listing or dump never passes for a whole one.
  if (std::fflush(stdout) != 0 || std::ferror(stdout) != 0) return error_exit("standard output cannot be written");
  return status;
}
