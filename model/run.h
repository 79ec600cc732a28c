// The values one run of the generator shares between its stages.
//
// There is one instance; run_reset() gives it the start values, so that a
// process can run the generator any number of times.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "model/model.h"

// The fixed files of a run, below the application directory.
constexpr const char *kSourceFile = "shared\\ct\\kpl.ct";
constexpr const char *kRuntimeFile = "shared\\ct\\kplrsq.ct";
constexpr const char *kRsqFile = "shared\\ct\\rsq.ct";

constexpr uint32_t kFirstTypbIndex = 10000;

// The most items one run may create, all groups together.
constexpr uint64_t kRunItemLimit = 8388608;

// The loaded groups by the text of their Header, kept by table
// classification from one table to the next during the load pass.
struct HeaderIndex {
  // Groups 0 .. entered - 1 are in the index.
  uint32_t entered = 0;
  // Group numbers by Header text. A group whose Header lost a "*" is listed
  // again under its new text; its entry under the old text is stale.
  std::unordered_map<std::string, std::vector<uint32_t>> groups;
  // Groups whose Header still begins with "*".
  std::vector<uint32_t> starred;
};

struct RunValues {
  std::string ProgramDir;
  std::string AppDir;
  std::string UserName;
  int32_t VerboseLevel = 0;
  int32_t ForceRecreate = 0;
  int32_t ErrorCount = 0;
  bool FatalError = false;

  ConfigModel model;

  // The last-write stamp kpl.ct had when the count pass opened it.
  uint64_t source_write_stamp = 0;

  // Positions of the next server and group of the load pass.
  uint32_t server_cursor = 0;
  uint32_t group_cursor = 0;
  // The TYP-B index the next TYP-B group gets.
  uint32_t typb_index = kFirstTypbIndex;
  // Items created by item analysis so far, replaced ones included.
  uint64_t items_created = 0;
  HeaderIndex header_index;
};

RunValues &run_values();
void run_reset();
// Counts `n` more items created by item analysis. A run that would hold more
// than kRunItemLimit throws std::bad_alloc, which ends it as memory running
// out does, at the same point on every build.
void count_run_items(uint64_t n);
