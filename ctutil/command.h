// ctutil's commands: one row each, from which the runner makes the general
// usage text, `COMMAND --help`, the check of arguments and options, and the
// call of the command's handler.
//
// Adding a command: a row in command_table.cpp, its handler declared below
// and defined in a file of its own.
#pragma once

#include <cstddef>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>

// The options of the commands, as handlers ask for them; how each is spelt
// and which commands take it is in the command table.
enum class Option {
  json,    // --json
  sarif,   // --sarif
  detail,  // --detail
  output,  // -o, --output
};

// An option that belongs to a command. The runner takes it wherever it
// stands on the command line and refuses it with a command that does not
// list it. An option several commands take has one row in each, all with
// the same spelling.
struct OptionDef {
  Option id;
  std::string_view name;   // as messages show it: "--json", "-o"
  std::string_view alias;  // another spelling ("--output"), or empty
  std::string_view value;  // what follows it ("a file name"), empty for a flag
};

// An option as given, with its value ("" for a flag).
struct OptionValue {
  Option id;
  std::string value;
};

// What a handler is run with.
struct CommandCall {
  std::span<const std::string> arguments;  // exactly the command's number of them
  std::span<const OptionValue> options;    // each at most once, the last one given
  std::ostream &out;
  std::ostream &err;

  bool has(Option option) const;
  // The value of an option, "" when it was not given.
  std::string_view value(Option option) const;
};

// One line of the general usage text: "ctutil " + synopsis, then the text
// (lines after the first are indented under it).
struct UsageLine {
  std::string_view synopsis;
  std::string_view text;
};

struct CommandDef {
  std::string_view name;
  std::size_t arguments = 0;                    // how many the command takes
  std::string_view form;                        // its use in messages: "usage: ctutil " + form
  std::span<const OptionDef> options = {};      // the options it takes beyond --help and --version
  std::span<const UsageLine> usage = {};        // its lines in the general usage text
  std::string_view help = {};                   // `COMMAND --help`; empty: the general usage text
  std::string_view statuses = {};               // exit statuses other than "0 success, 2 error", or empty
  int (*run)(const CommandCall &call) = nullptr;  // the exit status
};

// Every command, in the order of the usage text.
std::span<const CommandDef> ctutil_commands();

// The exit status of an error.
constexpr int kCommandError = 2;
// Writes "ctutil: MESSAGE" as one line to `err`; kCommandError.
int command_error(std::ostream &err, std::string_view message);

// The handlers, each in a file of its own (cmd_NAME.cpp).
int run_list(const CommandCall &call);
int run_dump(const CommandCall &call);
int run_build(const CommandCall &call);
int run_diff(const CommandCall &call);
int run_map(const CommandCall &call);
int run_check(const CommandCall &call);
