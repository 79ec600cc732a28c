// The command line of the generator.
#pragma once

#include <cstddef>
#include <string_view>

#include "model/listing.h"
#include "model/settings.h"

// Whether the first `n` characters of `argument`, upper-cased, equal `key`
// (keys are upper case, so matching ignores case).
bool option_matches(std::string_view argument, std::string_view key, std::size_t n);

// What the command line asks for.
enum class Request {
  run,
  help,     // a help key or "--help": the usage text
  version,  // "--version": nothing beyond the banner, which carries the version
};

// Echoes and applies the arguments after the program name to `settings`.
// An argument that asks for help or for the version ends the reading: the
// arguments behind it are not looked at, and the caller acts on the request.
Request parse_arguments(int argc, const char *const *argv, RunSettings &settings, Listing &listing);

// The usage text, closed by a line of 80 hyphens.
void print_usage(Listing &listing);
