// The ctutil command line: list, dump, build and diff of CT files.
#pragma once

// Runs one ctutil command and returns its exit status: 0 on success (diff:
// the files are the same), 1 when diff finds differences, 2 on any error,
// with a one-line message on standard error.
int run_ctutil(int argc, const char *const *argv);
