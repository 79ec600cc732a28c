/*
 * Turns the program's arguments into settings and one request: run, help or version.
 * parse_arguments echoes each argument it reaches, tries the two whole words first, then has
 * option_matches test it against the key table, whose entries pair a prefix with the effect to
 * apply. A later argument overwrites what an earlier one set, and a request for help or version
 * stops the loop at once.
 */
#include "tool/command_line.h"

#include <string>

#include "support/ascii.h"
#include "support/numbers.h"

namespace {

enum class Effect { program_dir, app_dir, user_name, verbose, force, help };

struct OptionKey {
  const char *key;
  std::size_t n;
  Effect effect;
};

// Tested in this order; every key that matches applies its effect.
constexpr OptionKey kKeys[] = {
    {"-P", 2, Effect::program_dir}, {"-A", 2, Effect::app_dir}, {"-N", 2, Effect::user_name},
    {"-V", 2, Effect::verbose},     {"-C", 2, Effect::force},   {"-H", 2, Effect::help},
    {"/H", 2, Effect::help},        {"-?", 2, Effect::help},    {"/?", 2, Effect::help},
    {"?", 1, Effect::help},
};

}  // namespace

bool option_matches(std::string_view argument, std::string_view key, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    // Past its end a text reads as zero, so a short argument fails at its first absent character:
    // "-" against "-P" compares zero with 'P'.
    const char a = i < argument.size() ? ascii_upper(argument[i]) : '\0';
    const char k = i < key.size() ? key[i] : '\0';
    if (a != k) return false;
    // Both texts ended together before `n` characters, which counts as a match.
    if (a == '\0') return true;
  }
  return true;
}

Request parse_arguments(int argc, const char *const *argv, RunSettings &settings, Listing &listing) {
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    listing.print(" ARG%2i: %s\n", i, argv[i]);
    // Whole words, in any case; every other "--..." is only echoed.
    if (equal_ignoring_case(arg, "--help")) return Request::help;
    if (equal_ignoring_case(arg, "--version")) return Request::version;
    // substr throws when its start lies past the end, so the one-character "?" needs the empty
    // value. "-Pcvroot" gives "cvroot"; a bare "-P" gives an empty text, which still replaces the
    // setting.
    const std::string value(arg.size() >= 2 ? arg.substr(2) : std::string_view());
    for (const OptionKey &k : kKeys) {
      if (!option_matches(arg, k.key, k.n)) continue;
      switch (k.effect) {
        case Effect::program_dir:
          settings.ProgramDir = value;
          break;
        case Effect::app_dir:
          settings.AppDir = value;
          break;
        case Effect::user_name:
          settings.UserName = value;
          break;
        case Effect::verbose:
          settings.VerboseLevel = parse_int32(value);
          break;
        case Effect::force:
          settings.ForceRecreate = 1;
          break;
        case Effect::help:
          return Request::help;
      }
    }
  }
  return Request::run;
}

void print_usage(Listing &listing) {
  listing.text(
      "dad_avaz [ARGUMENTS]:\n"
      "---------------------\n"
      "    -H /H -? /? ?  -> help (this text)\n"
      "    -Pcvroot           Corvane Program Directory\n"
      "    -Acvapp           Corvane Application Directory\n"
      "    -Nuser            Corvane user Name\n"
      "    -V#               Verbose Mode #0..4\n"
      "    -C                forced re-create (new Configuration) \n");
  listing.rule('-', 80);
}
