// The help texts of ctutil's commands.
#pragma once

#include <string_view>

// The help text of a command (`ctutil COMMAND --help`), nullptr for a name
// that has none.
const char *command_help(std::string_view command);
