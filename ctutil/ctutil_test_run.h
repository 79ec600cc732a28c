// ctutil run in-process by its tests: what it prints and its exit status.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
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
  std::ostringstream out;
  std::ostringstream err;
  const int status = run_ctutil(args, out, err);
  return Outcome{status, out.str(), err.str()};
}

#ifndef _WIN32
// ctutil run as main runs it, on the console, with its standard output on
// /dev/full, where every write fails as on a full disk, and its standard
// error in a temporary file: its exit status and what it said there.
inline Outcome ctutil_to_full_output(const std::vector<std::string> &args) {
  std::vector<const char *> argv{"ctutil"};
  for (const std::string &a : args) argv.push_back(a.c_str());
  std::fflush(stdout);
  std::fflush(stderr);
  std::FILE *said = std::tmpfile();
  const int saved_out = ::dup(1);
  const int saved_err = ::dup(2);
  const int full = ::open("/dev/full", O_WRONLY);
  if (said == nullptr || saved_out < 0 || saved_err < 0 || full < 0) {
    ADD_FAILURE() << "/dev/full or a temporary file cannot be opened";
    return Outcome{-1, "", ""};
  }
  ::dup2(full, 1);
  ::close(full);
  ::dup2(::fileno(said), 2);
  const int status = run_ctutil_console(static_cast<int>(argv.size()), argv.data());
  // What the stream still holds goes nowhere; the next run starts clean.
  std::fflush(stdout);
  std::clearerr(stdout);
  std::fflush(stderr);
  ::dup2(saved_out, 1);
  ::dup2(saved_err, 2);
  ::close(saved_out);
  ::close(saved_err);
  Outcome o{status, "", ""};
  std::rewind(said);
  char block[256];
  for (std::size_t n; (n = std::fread(block, 1, sizeof block, said)) > 0;) o.err.append(block, n);
  std::fclose(said);
  return o;
}
#endif
