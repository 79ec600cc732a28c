// The help texts of ctutil's commands and the version it belongs to.
#pragma once

#include <string_view>

// The product version, as the generator shows it in its banner and writes
// into SERVER_TAB.
inline constexpr const char *kProductVersion = "DAD_AVAZ V7.02e";

// The help text of a command (`ctutil COMMAND --help`), nullptr for a name
// that has none.
const char *command_help(std::string_view command);
