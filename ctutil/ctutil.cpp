#include "ctutil/ctutil.h"

#include <new>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "ctutil/build_version.h"
#include "ctutil/command.h"
#include "ctutil/files/text_codec.h"
#include "model/vocabulary.h"

namespace {

// Where the text of the general usage lines begins.
constexpr std::size_t kUsageTextColumn = 35;

void put_usage_line(std::string *out, std::string_view synopsis, std::string_view text) {
  std::string line = cat({"  ctutil ", synopsis});
  if (line.size() + 1 > kUsageTextColumn) {
    // A synopsis that reaches into the column has its text on the next line.
    *out += line;
    *out += '\n';
    line.clear();
  }
  line.append(kUsageTextColumn - 1 - line.size(), ' ');
  *out += line;
  *out += ' ';
  // The lines of the text after the first stand under it.
  for (std::size_t at = 0;;) {
    const std::size_t end = text.find('\n', at);
    out->append(text.substr(at, end - at));
    *out += '\n';
    if (end == std::string_view::npos) break;
    out->append(kUsageTextColumn, ' ');
    at = end + 1;
  }
}

// The general usage text, made from the command table.
std::string usage_text() {
  std::string out =
      "usage: ctutil COMMAND [--json] ARGUMENTS\n"
      "See and author CT files (kpl.ct, kplrsq.ct, rsq.ct).\n"
      "\n";
  std::string statuses;
  for (const CommandDef &command : ctutil_commands()) {
    for (const UsageLine &line : command.usage) put_usage_line(&out, line.synopsis, line.text);
    if (!command.statuses.empty()) statuses += cat({command.name, ": ", command.statuses, ".\n"});
  }
  put_usage_line(&out, "COMMAND --help", "what COMMAND does and prints");
  put_usage_line(&out, "--help", "this text");
  put_usage_line(&out, "--version", "the build's version and the product version");
  out += "\nOptions may stand anywhere; \"--\" ends them. Exit status: 0 success, 2 error";
  out += statuses.empty() ? ".\n" : cat({";\n", statuses});
  return out;
}

// The option of some command spelt `arg`, nullptr when no command has one.
const OptionDef *find_option(std::string_view arg) {
  for (const CommandDef &command : ctutil_commands()) {
    for (const OptionDef &option : command.options) {
      if (arg == option.name || (!option.alias.empty() && arg == option.alias)) return &option;
    }
  }
  return nullptr;
}

bool takes_option(const CommandDef &command, Option id) {
  for (const OptionDef &option : command.options) {
    if (option.id == id) return true;
  }
  return false;
}

// The first option given that `command` does not take, in the order of the
// table: "OPTION belongs to COMMAND"; empty when it takes all of them.
std::string misplaced_option(const CommandDef &command, const CommandCall &call) {
  for (const CommandDef &owner : ctutil_commands()) {
    for (const OptionDef &option : owner.options) {
      if (!call.has(option.id) || takes_option(command, option.id)) continue;
      // "dump", "dump and check", "dump, map and check".
      std::vector<std::string_view> names;
      for (const CommandDef &other : ctutil_commands()) {
        if (takes_option(other, option.id)) names.push_back(other.name);
      }
      std::string owners;
      for (std::size_t k = 0; k < names.size(); ++k) {
        if (k > 0) owners += k + 1 == names.size() ? " and " : ", ";
        owners += names[k];
      }
      return cat({option.name, " belongs to ", owners});
    }
  }
  return "";
}

int run_command(std::span<const std::string> args, std::ostream &out, std::ostream &err) {
  bool help = false;
  bool version = false;
  bool options_end = false;
  std::vector<OptionValue> options;
  std::vector<std::string> words;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view arg = args[i];
    if (options_end || arg == "-" || arg.empty() || arg[0] != '-') {
      words.emplace_back(arg);
    } else if (arg == "--") {
      options_end = true;
    } else if (arg == "--help" || arg == "-h") {
      help = true;
    } else if (arg == "--version") {
      version = true;
    } else if (const OptionDef *option = find_option(arg)) {
      std::string value;
      if (!option->value.empty()) {
        if (i + 1 >= args.size()) return command_error(err, cat({arg, " needs ", option->value}));
        value = args[++i];
      }
      std::erase_if(options, [&](const OptionValue &o) { return o.id == option->id; });
      options.push_back({option->id, std::move(value)});
    } else {
      return command_error(err, cat({"unknown option ", arg, " (ctutil --help lists the commands)"}));
    }
  }
  if (version && !help) {
    out << "ctutil " << kBuildVersion << " (" << kVersionText << ")\n";
    return 0;
  }
  if (help && words.empty()) {
    out << usage_text();
    return 0;
  }
  if (words.empty()) return command_error(err, "no command given (ctutil --help lists the commands)");
  const CommandDef *command = nullptr;
  for (const CommandDef &c : ctutil_commands()) {
    if (words[0] == c.name) command = &c;
  }
  if (command == nullptr) {
    return command_error(err, cat({"unknown command ", words[0], " (ctutil --help lists the commands)"}));
  }
  if (help) {
    // A command without a text of its own is described by the general one.
    if (command->help.empty()) {
      out << usage_text();
    } else {
      out << "usage: ctutil " << command->form << '\n' << command->help;
    }
    return 0;
  }
  if (words.size() - 1 != command->arguments) return command_error(err, cat({"usage: ctutil ", command->form}));
  const CommandCall call{std::span<const std::string>(words).subspan(1), options, out, err};
  if (const std::string misplaced = misplaced_option(*command, call); !misplaced.empty()) {
    return command_error(err, misplaced);
  }
  // Memory for a file or a description may run out; that ends the command with its
  // message like any other error.
  try {
    return command->run(call);
  } catch (const std::bad_alloc &) {
    return command_error(err, "out of memory");
  }
}

}  // namespace

bool CommandCall::has(Option option) const {
  for (const OptionValue &o : options) {
    if (o.id == option) return true;
  }
  return false;
}

std::string_view CommandCall::value(Option option) const {
  for (const OptionValue &o : options) {
    if (o.id == option) return o.value;
  }
  return "";
}

int command_error(std::ostream &err, std::string_view message) {
  err << "ctutil: " << message << '\n';
  err.flush();
  return kCommandError;
}

int run_ctutil(std::span<const std::string> args, std::ostream &out, std::ostream &err) {
  const int status = run_command(args, out, err);
  // What a command printed counts only once it reached its destination: a
  // full disk or a closed pipe turns any outcome into an error, so that a
  // cut-short listing or dump never passes for a whole one.
  out.flush();
  if (!out) return command_error(err, "standard output cannot be written");
  return status;
}
