// The generator run in-process on a plant, as its start-up runs it, for the
// tests of programs that read what it writes (ctutil's): they need its
// outputs, not its entry folder.
#pragma once

#include <string>

namespace testing_util {

// Runs the generator on the application directory `app` with one more
// command-line `option` ("-V0", "-C" ...); its listing goes to `*listing`
// when given, else it is dropped. The exit status.
int generate_plant(const std::string &app, const std::string &option = "-V0", std::string *listing = nullptr);

}  // namespace testing_util
