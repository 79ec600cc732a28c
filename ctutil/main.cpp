#include <cstdio>

#include "ctutil/ctutil.h"

int main(int argc, char **argv) {
  const int status = run_ctutil(argc, argv);
  std::fflush(stdout);
  return status;
}
