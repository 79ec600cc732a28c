// Helpers the fuzz targets share: a scratch directory of the process, files
// written from the input, the input split into parts, and checks of CT files
// written by the program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"

namespace fuzz_util {

// A directory of this process below /dev/shm (else the system's temporary
// directory), made at the first call and removed when the process ends.
const std::string &scratch_dir();

void make_dirs(const std::string &path);
// Writes a new file in place of any old one.
void write_file(const std::string &path, std::string_view bytes);
std::string read_file(const std::string &path);
bool file_exists(const std::string &path);
void remove_file(const std::string &path);
// The names in a directory, sorted.
std::vector<std::string> list_dir(const std::string &dir);

// The input cut at each `separator`, into at most `parts` pieces (the last
// piece keeps any further separators). Missing pieces are absent, not empty.
std::vector<std::string_view> split(std::string_view input, std::string_view separator, std::size_t parts);

// The native platform operations without the waits of a run: no pauses, and
// flushing without forcing data to the disk (a fuzz run needs no durability).
PlatformOps quick_ops();

// The working directory becomes `dir` while an input runs (the scratch
// directory by default: files a run names relative to it land there), and
// the directory the fuzzer was started in again afterwards, where it writes
// its findings. Paths relative to the working directory keep the runs alike
// wherever the scratch directory lies.
void enter_dir(const std::string &dir = scratch_dir());
void leave_dir();

// The whole of a target that checks its input twice: as one line, then as a
// file in the scratch directory, which is the working directory meanwhile.
// Returns what LLVMFuzzerTestOneInput returns.
int check_as_line_and_file(const uint8_t *data, std::size_t size, void (*check_line)(std::string_view input),
                           void (*check_file)(std::string_view input));

// Sends standard output to the null device: the listings of thousands of runs
// would only slow the fuzzer down.
void silence_stdout();

// Stops the process with a message on standard error when `ok` is false, so
// that the fuzzer records the input as a finding.
void check(bool ok, const char *what);

// One table of a CT file as its bytes lie on disk.
struct RawTable {
  uint16_t type = 0;
  std::string name;  // the 10 bytes of the index entry
  uint32_t header_length = 0;
  uint32_t row_length = 0;
  uint32_t row_count = 0;
  std::string data;  // header and rows
};

// The tables of a CT file of version 0x0300 whose tables all lie, without
// overlapping, inside the file behind the index (the files the program may
// rewrite); false for any other file.
bool parse_sound_ct(std::string_view file, std::vector<RawTable> *tables);

// True when `file` has the layout of a file the CT library commits: header,
// index, then every table's data in index order, contiguous, up to the end.
bool is_committed_layout(std::string_view file);

}  // namespace fuzz_util
