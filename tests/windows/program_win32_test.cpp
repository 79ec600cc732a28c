// The Windows executable as a Windows user runs it: started as a process of
// its own, with the product's kernel library beside it or without one, its
// console output read as the bytes it wrote.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

#include "tests/support/ct_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_util;

// The parts one after the other (built with += : GCC warns falsely about
// long chains of + on strings).
std::string cat(std::initializer_list<std::string_view> parts) {
  std::string s;
  for (std::string_view part : parts) s += part;
  return s;
}

struct RunResult {
  std::string out;  // standard output, byte for byte
  DWORD status = 0xFFFFFFFF;
};

// Starts `exe` with `args` and collects what it writes to standard output.
RunResult run_program(const fs::path &exe, const std::string &args) {
  RunResult result;
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE read_end = nullptr;
  HANDLE write_end = nullptr;
  if (!CreatePipe(&read_end, &write_end, &inherit, 0)) return result;
  SetHandleInformation(read_end, HANDLE_FLAG_INHERIT, 0);

  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = write_end;
  startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION process{};
  std::string command = cat({"\"", exe.string(), "\" ", args});
  const BOOL started = CreateProcessA(exe.string().c_str(), command.data(), nullptr, nullptr, TRUE, 0, nullptr,
                                      nullptr, &startup, &process);
  CloseHandle(write_end);
  if (started) {
    char buf[4096];
    DWORD n = 0;
    while (ReadFile(read_end, buf, sizeof buf, &n, nullptr) && n > 0) result.out.append(buf, n);
    WaitForSingleObject(process.hProcess, INFINITE);
    GetExitCodeProcess(process.hProcess, &result.status);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  CloseHandle(read_end);
  return result;
}

// An application directory with a one-group configuration, and a copy of the
// executable in a directory of its own.
class WindowsProgram : public ::testing::Test {
 protected:
  WindowsProgram() {
    fs::create_directories(bin_);
    fs::copy_file(fs::absolute(DAD_AVAZ_EXE), exe());
    write_ct_file(make_ct_dir(app_) / "kpl.ct", {server_table(server_record("S1"), {group_definition("T1", "A.B")}),
                                                  typa_table(group_header("T1"))});
  }

  fs::path exe() const { return bin_ / "dad_avaz.exe"; }
  bool generated() const { return fs::exists(app_ / "shared" / "ct" / "kplrsq.ct"); }

  ScratchDir dir_;
  fs::path bin_ = dir_.path() / "bin";
  fs::path app_ = dir_.path() / "app";
  ScopedEnv cvpath_{"CVPATH", nullptr};
  ScopedEnv codepage_{"CVCODEPAGE", nullptr};
};

// The kernel library beside the executable names the application directory,
// whatever the environment says; its 80-byte buffer ends the program
// directory's text even where the library left it unterminated.
TEST_F(WindowsProgram, ApplicationDirectoryComesFromTheKernelLibrary) {
  fs::copy_file(fs::absolute(KERNEL_STUB_DLL), bin_ / "ZIDUZUDU.dll");
  // The stand-in names the directory it was loaded from: the application
  // directory is that directory here.
  write_ct_file(make_ct_dir(bin_) / "kpl.ct", {server_table(server_record("S1"), {group_definition("T1", "A.B")}),
                                                typa_table(group_header("T1"))});
  ScopedEnv app("CVAPP", app_.string().c_str());
  ScopedEnv root("CVROOT", "C:\\from-the-environment");

  const RunResult r = run_program(exe(), "");
  EXPECT_EQ(r.status, 1u);
  EXPECT_NE(r.out.find(cat({"\r\n CVAPP: ", bin_.string(), "\r\n CVROOT: ", std::string(79, 'R'), "\r\n"})),
            std::string::npos)
      << r.out;
  EXPECT_TRUE(fs::exists(bin_ / "shared" / "ct" / "kplrsq.ct"));
  EXPECT_FALSE(generated());
}

#ifdef OTHER_ARCH_STUB_DLL
// A kernel library of the other architecture cannot be loaded into the
// program: it runs on as without one, from the environment.
TEST_F(WindowsProgram, KernelLibraryOfTheOtherArchitectureIsPassedOver) {
  fs::copy_file(fs::absolute(OTHER_ARCH_STUB_DLL), bin_ / "ZIDUZUDU.dll");
  ScopedEnv app("CVAPP", app_.string().c_str());
  ScopedEnv root("CVROOT", "C:\\prog");

  const RunResult r = run_program(exe(), "");
  EXPECT_EQ(r.status, 1u);
  EXPECT_NE(r.out.find(cat({"\r\n CVAPP: ", app_.string(), "\r\n CVROOT: C:\\prog\r\n"})), std::string::npos) << r.out;
  EXPECT_TRUE(generated());
}
#endif

// Without the kernel library the environment variables are taken whole, also
// beyond the 79 characters the library's buffer holds.
TEST_F(WindowsProgram, WithoutTheKernelLibraryTheEnvironmentIsTakenWhole) {
  const fs::path deep = app_ / std::string(90, 'd');
  write_ct_file(make_ct_dir(deep) / "kpl.ct", {server_table(server_record("S1"), {group_definition("T1", "A.B")}),
                                                typa_table(group_header("T1"))});
  const std::string root = cat({"C:\\", std::string(100, 'r')});
  ScopedEnv app("CVAPP", deep.string().c_str());
  ScopedEnv cvroot("CVROOT", root.c_str());

  const RunResult r = run_program(exe(), "-V1");
  EXPECT_EQ(r.status, 1u);
  EXPECT_NE(r.out.find(cat({"\r\n CVAPP: ", deep.string(), "\r\n CVROOT: ", root, "\r\n"})), std::string::npos)
      << r.out;
  EXPECT_TRUE(fs::exists(deep / "shared" / "ct" / "kplrsq.ct"));
}

// Standard output is in text mode: every line of the listing ends with CR LF,
// and the exit status tells whether the output stage ran.
TEST_F(WindowsProgram, ListingLinesEndWithCrLf) {
  const RunResult written = run_program(exe(), cat({"-A", app_.string(), " -V2"}));
  EXPECT_EQ(written.status, 1u);
  EXPECT_TRUE(generated());
  const std::string sep = cat({std::string(79, '-'), "\r\n"});
  EXPECT_TRUE(written.out.starts_with(cat({sep, "RSQ/KPL DAD_AVAZ V7.02e Driver initialisation\r\n"}))) << written.out;
  EXPECT_TRUE(written.out.ends_with(cat({"DAD_AVAZ: 0 ERRORS\r\n", sep}))) << written.out;
  std::size_t lines = 0;
  for (std::size_t i = 0; i < written.out.size(); ++i) {
    if (written.out[i] != '\n') continue;
    ++lines;
    EXPECT_TRUE(i > 0 && written.out[i - 1] == '\r') << "line " << lines << " ends with a bare LF";
  }
  EXPECT_GT(lines, 5u);

  const RunResult help = run_program(exe(), "/?");
  EXPECT_EQ(help.status, 0u);
  EXPECT_TRUE(help.out.ends_with(cat({"(new Configuration) \r\n", std::string(80, '-'), "\r\n"}))) << help.out;
}

}  // namespace
