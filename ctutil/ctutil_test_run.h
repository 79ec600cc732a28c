// ctutil run in-process by its tests: what it prints and its exit status.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#ifndef _WIN32
#include <fcntl.h>
#include <unistd.h>
#endif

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

#ifndef _WIN32
// ctutil run with its standard output on /dev/full, where every write fails
// as on a full disk: its exit status and what it says on standard error.
inline Outcome ctutil_to_full_output(const std::vector<std::string> &args) {
  std::vector<const char *> argv{"ctutil"};
  for (const std::string &a : args) argv.push_back(a.c_str());
  std::fflush(stdout);
  const int saved = ::dup(1);
  const int full = ::open("/dev/full", O_WRONLY);
  if (saved < 0 || full < 0) {
    ADD_FAILURE() << "/dev/full cannot be opened";
    return Outcome{-1, "", ""};
  }
  ::dup2(full, 1);
  ::close(full);
  ::testing::internal::CaptureStderr();
  const int status = run_ctutil(static_cast<int>(argv.size()), argv.data());
  Outcome o{status, "", ::testing::internal::GetCapturedStderr()};
  // What the stream still holds goes nowhere; the next run starts clean.
  std::fflush(stdout);
  std::clearerr(stdout);
  ::dup2(saved, 1);
  ::close(saved);
  return o;
}
#endif
