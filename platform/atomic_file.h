// Replacing a file so that a failure at any point leaves the old one intact.
//
// The new content is written to a temporary file beside the target, forced to
// the disk, then renamed over the target, and the directory is synced. Until
// the rename the target keeps its old bytes; on any failure the temporary file
// is removed. A process killed before the rename leaves the temporary file
// behind under a name derived from the target's; the next replace of the same
// target removes it, when its caller knows that no other process is replacing
// that target at the same time.
#pragma once

#include <cstddef>
#include <cstdio>
#include <string>

#include "platform/platform.h"

struct AtomicFile {
  std::FILE *stream = nullptr;
  std::string target;  // the file that is replaced (symbolic links followed)
  std::string temp;    // the file being written
};

enum class AtomicResult {
  ok,
  open_failed,   // the target may not be written or the temporary file cannot be created
  write_failed,  // writing, flushing, renaming or syncing failed
  // The target is no longer the file the caller expected: another program
  // replaced or rewrote it. The target is left as it is.
  target_changed,
};

// The temporary file that stands beside `target` while it is replaced.
std::string atomic_temp_name(const std::string &target);

// Starts replacing `path`. On failure nothing is left behind. A temporary
// file that an earlier, killed replace left behind is removed when
// `remove_leftover` (no other process can be replacing the target now);
// otherwise it makes the start fail, for it may be another process's.
AtomicResult atomic_begin(const std::string &path, AtomicFile *file, bool remove_leftover = true);
// Writes all `size` bytes; false on a short write.
bool atomic_write(AtomicFile *file, const void *data, std::size_t size);
// Makes the written content the target's. On failure the target keeps its old
// bytes, unless the rename itself succeeded and only the directory sync
// failed, and the temporary file is gone. With `expected`, the target is
// replaced only while it is still that file (checked right before the
// rename): target_changed otherwise.
AtomicResult atomic_commit(AtomicFile *file, const FileIdentity *expected = nullptr);
// Gives up: the temporary file is removed, the target untouched.
void atomic_abort(AtomicFile *file);
