// The ctutil command line: list, dump, build and diff of CT files (files/),
// check of a plant (check/) and its map (map/).
#pragma once

#include <iosfwd>
#include <span>
#include <string>

// Runs one ctutil command on `args` (the command line without the program's
// name) and returns its exit status: 0 on success (diff: the files are the
// same), 1 when diff finds differences, 2 on any error, with a one-line
// message on `err`. What the command prints goes to `out`, byte for byte;
// when `out` cannot take all of it, the status is 2 whatever the command's
// own outcome. Standard input is read only by `build -`.
int run_ctutil(std::span<const std::string> args, std::ostream &out, std::ostream &err);

// run_ctutil bound to the console: its output on standard output and its
// messages on standard error, through the C library's streams in the mode
// they are in, as main runs it.
int run_ctutil_console(int argc, const char *const *argv);
