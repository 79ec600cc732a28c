/*
 * Hands the command line to run_ctutil_console and returns its result as the exit status.
 */
#include "ctutil/ctutil.h"

int main(int argc, char **argv) { return run_ctutil_console(argc, argv); }
