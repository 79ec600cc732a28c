// The values one run of the generator shares between its stages.
//
// There is one instance; run_reset() gives it the start values, so that a
// process can run the generator any number of times.
#pragma once

#include <cstdint>
#include <string>

#include "model/model.h"

// The fixed files of a run, below the application directory.
constexpr const char *kSourceFile = "shared\\ct\\kpl.ct";
constexpr const char *kRuntimeFile = "shared\\ct\\kplrsq.ct";
constexpr const char *kRsqFile = "shared\\ct\\rsq.ct";

constexpr uint32_t kFirstTypbIndex = 10000;

struct RunValues {
  std::string ProgramDir;
  std::string AppDir;
  std::string UserName;
  int32_t VerboseLevel = 0;
  int32_t ForceRecreate = 0;
  int32_t ErrorCount = 0;
  bool FatalError = false;

  ConfigModel model;

  // Positions of the next server and group of the load pass.
  uint32_t server_cursor = 0;
  uint32_t group_cursor = 0;
  // The TYP-B index the next TYP-B group gets.
  uint32_t typb_index = kFirstTypbIndex;
};

RunValues &run_values();
void run_reset();
