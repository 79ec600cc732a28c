// ctutil run in-process by its tests: what it prints and its exit status.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ctutil/ctutil.h"

struct Outcome {
  int status;
  std::string out;
  std::string err;
};

inline Outcome ctutil(const std::vector<std::string> &args) {
  std::vector<const char *> argv{"ctutil"};
  for (const std::string &a : args) argv.push_back(a.c_str());
  ::testing::internal::CaptureStdout();
  ::testing::internal::CaptureStderr();
  const int status = run_ctutil(static_cast<int>(argv.size()), argv.data());
  Outcome o{status, ::testing::internal::GetCapturedStdout(), ::testing::internal::GetCapturedStderr()};
  return o;
}
