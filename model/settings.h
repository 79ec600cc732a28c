// What a run is told: the two directory settings and the command line.
#pragma once

#include <cstdint>
#include <string>

#include "platform/platform.h"

struct RunSettings {
  std::string ProgramDir;  // setting "CVROOT", then -P
  std::string AppDir;      // setting "CVAPP", then -A: every file of the run lies below it
  std::string UserName;    // -N; kept, never read
  int32_t VerboseLevel = 0;
  int32_t ForceRecreate = 0;
  // How long a read of kpl.ct or an item file may bring nothing before the
  // run gives it up (0: no limit).
  uint32_t ReadLimitMs = kReadLimitDefaultMs;
};
