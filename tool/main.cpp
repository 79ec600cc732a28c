#include <cstdio>

#include "tool/run.h"

int main(int argc, char **argv) {
  const int status = run_generator(argc, argv);
  std::fflush(stdout);
  return status;
}
