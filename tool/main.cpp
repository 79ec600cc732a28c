/*
 * Runs the generator once, printing to standard output, and hands back its exit status.
 */
#include <cstdio>

#include "support/app_file.h"
#include "tool/run.h"

int main(int argc, char **argv) {
  Listing listing(stdout);
  RunOptions options;
  options.read_limit_ms = read_limit_setting();
  const int status = run_generator(argc, argv, listing, options);
  std::fflush(stdout);
  return status;
}
