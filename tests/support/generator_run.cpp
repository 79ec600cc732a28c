/*
 * Runs the generator inside the calling process with a fixed program name and two arguments,
 * collecting its listing in a string.
 */
#include "tests/support/generator_run.h"

#include "model/listing.h"
#include "tool/run.h"

namespace testing_util {

int generate_plant(const std::string &app, const std::string &option, std::string *listing) {
  const std::string a = "-A" + app;
  const char *argv[] = {"dad_avaz", a.c_str(), option.c_str()};
  std::string dropped;
  Listing out(listing != nullptr ? listing : &dropped);
  return run_generator(3, argv, out);
}

}  // namespace testing_util
