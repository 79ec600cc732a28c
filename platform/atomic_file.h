// Replacing a file so that a failure at any point leaves the old one intact.
//
// The new content is written to a temporary file beside the target, forced to
// the disk, then renamed over the target, and the directory is synced. Until
// the rename the target keeps its old bytes; on any failure the temporary file
// is removed. A process killed before the rename leaves the temporary file
// behind under a name derived from the target's; the next replace of the same
// target removes it.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

struct AtomicFile {
  std::FILE *stream = nullptr;
  std::string target;  // the file that is replaced (symbolic links followed)
  std::string temp;    // the file being written
};

enum class AtomicResult {
  ok,
  open_failed,   // the target may not be written or the temporary file cannot be created
  write_failed,  // writing, flushing, renaming or syncing failed
};

// The temporary file that stands beside `target` while it is replaced.
std::string atomic_temp_name(const std::string &target);

// Starts replacing `path`. On failure nothing is left behind.
AtomicResult atomic_begin(const std::string &path, AtomicFile *file);
// Writes all `size` bytes; false on a short write.
bool atomic_write(AtomicFile *file, const void *data, std::size_t size);
// Makes the written content the target's. On failure the target keeps its old
// bytes, unless the rename itself succeeded and only the directory sync
// failed, and the temporary file is gone.
AtomicResult atomic_commit(AtomicFile *file);
// Gives up: the temporary file is removed, the target untouched.
void atomic_abort(AtomicFile *file);
