// Writes the end-to-end tests' fixture plant into the directory named by the
// argument, with its item file named relative to the working directory
// ("items.txt"), so that runs from inside the plant on any platform see the
// same configuration bytes.
#include <cstdio>
#include <filesystem>

#include "tests/support/plant_fixture.h"

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fputs("usage: plant_fixture DIRECTORY\n", stderr);
    return 2;
  }
  const std::filesystem::path app = argv[1];
  if (!testing_util::write_fixture_plant(app, "items.txt")) {
    std::fputs("plant_fixture: the plant could not be written\n", stderr);
    return 1;
  }
  return 0;
}
