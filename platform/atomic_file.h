// Replacing a file so that a failure at any point leaves the old one intact.
//
// The new content is written to a commit file beside the target, forced to
// the disk, then put in the target's place, and the directory is synced.
// Until then the target keeps its old bytes; on any failure the commit file
// is removed. Each commit has a commit file of its own, named after the
// target, the process and a random part ("rsq.ct~new.4711.0f3c9a2e"), so
// that two programs committing the same target never touch each other's
// file. A process killed before its commit file took the target's place
// leaves it behind; a later commit whose caller knows that no other run of
// its own kind is going on removes such files of processes that no longer
// run, as far as they are provably that process's own (CommitFileOwners).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "platform/platform.h"

struct AtomicFile {
  std::FILE *stream = nullptr;
  std::string target;  // the file that is replaced (symbolic links followed)
  std::string temp;    // the commit file being written
};

enum class AtomicResult {
  ok,
  open_failed,   // the target may not be written or the commit file cannot be created
  write_failed,  // writing, flushing, renaming or syncing failed
  // The target is no longer the file the caller expected: another program
  // replaced or rewrote it. The target is left as that program left it.
  target_changed,
  // The new content IS the target's, but the system did not confirm that
  // the directory's change reached the disk: a power loss may still undo it.
  unconfirmed,
};

// The directory that holds `path`: the path up to its last separator ("."
// for a bare name, the root for a file in it).
std::string directory_of(const std::string &path);

// The commit file of `target` for the process `pid`, `token` telling its
// commits apart: the target's name, "~new.", the pid and 8 hex digits.
std::string atomic_temp_name(const std::string &target, uint64_t pid, uint32_t token);
// The files that the name of a commit file vouches for. A commit that
// exchanges its new file with the target first renames its commit file to
// a name that also carries the identities (volume and index, hexadecimal) of
// the new file and of the file expected to come out of the target's place:
// "rsq.ct~new.4711.0f3c9a2e.803-1a2b.803-1a2c". What a killed commit leaves
// under that name is one of those two, the commit's to remove, or another
// program's file that a replace put in the target's place in the instant
// before the exchange, which is kept. Under a name without them there can
// only be the commit's own new file.
struct CommitFileOwners {
  bool named = false;  // the name carries the identities below
  uint64_t new_volume = 0;
  uint64_t new_index = 0;
  uint64_t old_volume = 0;
  uint64_t old_index = 0;
};

// The name that the commit file `temp` takes before the exchange: it vouches
// for `mine`, the new file, and `expected`, the target's.
std::string atomic_exchange_name(const std::string &temp, const FileIdentity &mine, const FileIdentity &expected);

// Whether `name` (a file name without its directory) is a commit file of the
// target named `target_name` (also without directory), with or without the
// identities of the exchange; its writer's pid in `*pid`, and when `owners`
// is given, what the name vouches for.
bool atomic_is_temp_name(const std::string &name, const std::string &target_name, uint64_t *pid,
                         CommitFileOwners *owners = nullptr);

// A private store file (PlatformOps::temp_file) beside the file that `path`
// names (symbolic links followed), on the disk where the commit that
// replaces it writes: a place that must be writable for the commit anyway,
// unlike the system's temporary directory. Where it has a name for an
// instant, that name is a commit file of `path` of this process, so that
// one a killed process left is removed as its leftover. nullptr when it
// cannot be made.
std::FILE *atomic_store_file(const std::string &path);

// Starts replacing `path`. On failure nothing is left behind. With
// `remove_leftovers` (the caller holds a lock that keeps every other run of
// its kind away), commit files of the same target whose processes no longer
// run on this machine are removed first: those of killed runs, where the
// file under the name is provably theirs (see CommitFileOwners). Commit files
// of running processes are never touched.
AtomicResult atomic_begin(const std::string &path, AtomicFile *file, bool remove_leftovers = false);
// Writes all `size` bytes; false on a short write.
bool atomic_write(AtomicFile *file, const void *data, std::size_t size);
// Makes the written content the target's. On failure the target keeps its old
// bytes and the commit file is gone; `unconfirmed` when the replace itself
// succeeded and only the directory sync failed.
//
// With `expected`, the target is replaced only while it is still that file
// (identity, size, last-write time), target_changed otherwise:
// - the target existed: where the system exchanges two files in one step
//   (Linux), the new file is exchanged with the target, and the file that
//   came out is checked; if it is not the expected one, another program
//   replaced the target in the instant before, and its file is exchanged
//   back into place. No replace by another program is lost. Elsewhere (and
//   on file systems without the exchange) the target is checked right
//   before it is replaced; a replace by another program that lands between
//   the check and the rename is lost.
// - the target did not exist: the new file is renamed to it only while
//   nothing exists under its name, in one step where the system has such a
//   rename (Linux, Windows), else linked in under it only while it is free
//   (file systems that refuse that rename but keep hard links); where
//   neither is to be had, the name is checked right before the rename.
AtomicResult atomic_commit(AtomicFile *file, const FileIdentity *expected = nullptr);
// Gives up: the commit file is removed, the target untouched.
void atomic_abort(AtomicFile *file);
