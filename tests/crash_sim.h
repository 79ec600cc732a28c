// A power loss at any instant of a run, simulated behind the platform seam.
//
// The table of operations below wraps the native one: every call really
// happens, and every file operation below a plant's directory is recorded in
// order (creation, write with its offset and bytes, flush of a file, rename,
// exchange, rename to a free name, removal, setting of time stamps, directory
// flush, run lock). From the record and a snapshot of the plant taken before
// the run, it gives for any crash point (after the k-th recorded operation)
// the states a power loss there may leave, each a complete set of files and
// their stamps that a test writes into the plant's directory before the
// next start.
//
// The model of what a power loss keeps:
// - data written to a file and not yet flushed (sync_file) may be lost whole,
//   or kept up to any 512-byte boundary of the file; as a stricter variant,
//   the unflushed 512-byte sectors may be kept in any subset;
// - a created, renamed, exchanged or removed name that no flush of its
//   directory (sync_dir) followed may be undone, in any subset that respects
//   the order of operations on the same name: an operation is kept only with
//   every earlier pending operation that touches one of its names;
// - time stamps set or moved and not yet flushed with their file may keep
//   their old values.
// A flush of a file makes its data and stamps durable, not its name; a flush
// of a directory makes every earlier name operation in it durable.
//
// This is what ext4 with data=ordered, XFS and NTFS promise for the calls
// the programs use (fsync/FlushFileBuffers of a file, fsync of a directory,
// rename, renameat2, MoveFileEx, ReplaceFileW, unlink/DeleteFileW,
// futimens/SetFileTime). Real file systems are kinder: ext4 and XFS commit
// name operations through one journal in the order they were made, so they
// never keep a later rename and lose an earlier one in the same directory;
// ext4's data=ordered writes a file's data before the rename that puts it in
// place (the rename of a written file over another); NTFS journals every
// name and time change in order and MoveFileEx with MOVEFILE_WRITE_THROUGH
// returns only once its rename is on the disk. The model assumes none of
// that, so a state it allows may never occur on a given disk, but no state a
// power loss leaves on these file systems is outside it (torn sectors and
// disks that lie about flushes aside).
//
// A power loss keeps a file's identity (device and inode, volume and file
// index), and the commit machinery trusts it: a commit file's name may carry
// the identities of the files it exchanges. A state written back into a
// directory gets new identities, so the table numbers every file of a record
// and gives a file it knows the identity of its number (on a volume of its
// own, kSimVolume), in the recorded run and in the starts after it alike.
//
// The operations of a run that another program makes (a replace of a file
// by another program) enter the record as durable at once: that program made
// its file durable before it renamed it, and flushed the directory after.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "tests/support/test_util.h"

namespace crash_sim {

using testing_util::Bytes;

// The volume of the identities the table gives the files it numbers.
constexpr uint64_t kSimVolume = 0x51A7'0000'0000'0001ull;

enum class OpKind {
  create,     // a new file under `a` (inode `file`)
  write,      // bytes at `offset` into inode `file`
  flush,      // inode `file`'s data and stamps to the disk; `stamps` as they then were
  rename,     // `a` over `b` (also a rename to a free name)
  link,       // `b` takes the file under `a` as a second name (a link to a free name)
  exchange,   // `a` and `b` swap their files
  remove,     // the name `a`
  set_stamps, // inode `file` takes `stamps`
  dir_flush,  // the name operations in directory `a` to the disk
  lock,       // the run lock of directory `a` (no effect on the disk)
  foreign_replace,  // another program put inode `file` under `a`, durably
};

struct Op {
  OpKind kind = OpKind::lock;
  std::string a;  // paths relative to the plant's root, generic form
  std::string b;
  int file = -1;
  uint64_t offset = 0;
  Bytes data;
  FileStamps stamps;
};

// One file of a state.
struct FileState {
  Bytes data;
  FileStamps stamps;
  // The file's number in the record (see Recorder): which file it is, as
  // its identity (device and inode, volume and index) tells. -1: unknown.
  int file = -1;
};

// A plant's files, by path relative to its root; the directories it has.
struct PlantImage {
  std::set<std::string> dirs;
  std::map<std::string, FileState> files;
};

// How far the enumeration goes at each crash point.
struct Bounds {
  // At most this many 512-byte cuts of a file's unflushed data besides
  // "lost whole" and "kept whole", spread evenly over the file.
  std::size_t cuts = 3;
  // The stricter variant: each unflushed sector missing alone, for at most
  // this many sectors of a file (0: not at all).
  std::size_t sector_drops = 0;
  // Name operations pending at once beyond which only the prefixes of the
  // pending operations are taken instead of every allowed subset.
  std::size_t subset_names = 12;
  // States produced at one crash point at most (the product of the choices
  // is walked with an even stride when it is larger).
  std::size_t states_per_point = 256;
};

// Reads a plant's files and stamps (through the native operations).
PlantImage snapshot(const std::filesystem::path &root);
// Makes `root` hold exactly `image`: every file and directory below it that
// the image lacks is removed; files are written and their stamps set.
void materialize(const std::filesystem::path &root, const PlantImage &image);

// The recorder: install its table, run, read the record.
class Recorder {
 public:
  // Records operations below `root`; the run takes `pid` as its process id.
  Recorder(const std::filesystem::path &root, uint64_t pid);
  Recorder(const Recorder &) = delete;
  Recorder &operator=(const Recorder &) = delete;

  // The table to install: native operations, recorded. Its process id is the
  // recorder's; a process id in `dead` is never alive.
  const PlatformOps &ops() const { return ops_; }
  // Starts a record on the plant as it is now.
  void start();
  // The files of `image`, just written into the plant by materialize, are
  // the files of the record they were numbered as: the table gives them the
  // identities they had in the recorded run.
  void adopt(const PlantImage &image);
  // Stops recording (the table keeps working).
  void stop() { recording_ = false; }
  // Called before the native exchange or rename whose target is `path`
  // (relative), and before the creation of a commit file; another program
  // may replace files there (see foreign_replace).
  std::function<void(const std::string &relative)> before_replace;
  std::function<void(const std::string &relative)> before_create;
  // Another program replaces the file at `relative` with `data`, durably:
  // written beside it, flushed, renamed over it, its directory flushed.
  void foreign_replace(const std::string &relative, const Bytes &data);

  const std::vector<Op> &record() const { return record_; }
  const PlantImage &before() const { return before_; }
  // Operations the model does not cover (a file opened for writing other
  // than through a commit file); a sweep that meets one is incomplete.
  const std::vector<std::string> &unmodelled() const { return unmodelled_; }

  uint64_t pid = 0;
  std::set<uint64_t> dead;

  // Internal: what the table's entries reach through the context.
  std::string relative(const std::string &native_path) const;
  void add(Op op) { record_.push_back(std::move(op)); }
  bool recording_ = false;
  std::map<std::FILE *, int> streams_;  // streams on recorded files: inode
  std::map<std::string, int> names_;    // the names now: inode
  // The real identities (volume, index) of the files the record numbers.
  std::map<std::pair<uint64_t, uint64_t>, int> known_;
  void know(const FileIdentity &identity, int inode);
  int next_inode_ = 0;
  std::vector<std::string> unmodelled_;

 private:
  std::filesystem::path root_;
  std::string root_key_;
  PlatformOps ops_;
  std::vector<Op> record_;
  PlantImage before_;
};

// The states a power loss right after the first `crash_point` operations of
// the record may leave, given to `visit` one by one (duplicates included:
// the caller tells them apart). Returns how many were given.
std::size_t crash_states(const PlantImage &before, const std::vector<Op> &record, std::size_t crash_point,
                         const Bounds &bounds, const std::function<void(const PlantImage &)> &visit);

// A short text of an operation, for messages.
std::string describe(const Op &op);

}  // namespace crash_sim
