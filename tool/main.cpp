#include <cstdio>

#include "tool/run.h"

int main(int argc, char **argv) {
  Listing listing(stdout);
  const int status = run_generator(argc, argv, listing);
  std::fflush(stdout);
  return status;
}
