// Runs the built program and looks at what it prints.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

namespace {

// Holds the standard output of the built program and its exit code; status stays -1 when the pipe
// cannot be opened or the program does not exit normally.
struct RunResult {
  std::string out;
  int status = -1;
};

RunResult run_program(const std::string &args) {
  RunResult r;
  const std::string cmd = std::string(DAD_AVAZ_EXE) + " " + args;
  std::FILE *p = popen(cmd.c_str(), "r");
  if (p == nullptr) return r;
  char buf[4096];
  std::size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) r.out.append(buf, n);
  // pclose waits for the program and returns a wait status, from which the exit code must be
  // extracted.
  const int st = pclose(p);
  r.status = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
  return r;
}

TEST(Program, PrintsBannerBehindSeparator) {
  const RunResult r = run_program("");
  EXPECT_EQ(r.out.substr(0, 80), std::string(79, '-') + "\n");
  EXPECT_NE(r.out.find("RSQ/KPL DAD_AVAZ V7.02e Driver initialisation\n"), std::string::npos);
}

}  // namespace
