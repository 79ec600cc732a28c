// What the tool asks of the operating system, in one place.
//
// The calls into the operating system go through the table of operations
// below: settings and environment, files and directories, time stamps,
// console code pages, pauses, locks, processes, random bits and large
// memory. What stays with the C library: positioning and buffering a stream
// the table opened, and the listing's writes to standard output. The native
// table is in force unless another is installed; tests install a table of
// their own (usually a copy of the native one with single entries replaced)
// to inject failures or to watch what was asked, without touching real
// consoles, waits or permissions. Such a table carries what its entries share (a
// recorder, a fault plan) as its context, owned by whoever installed it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

// The three time stamps of a file, as 64-bit counts. Two stamps are equal
// when all 64 bits are equal.
struct FileStamps {
  uint64_t creation = 0;
  uint64_t access = 0;
  uint64_t write = 0;
};

enum class FileKind { missing, regular, directory, other };

// What tells whether a file was replaced or rewritten: the file itself
// (device and inode on POSIX, volume serial number and file index on
// Windows), its size and its last-write time.
struct FileIdentity {
  bool exists = false;
  uint64_t volume = 0;
  uint64_t index = 0;
  uint64_t size = 0;
  uint64_t write_time = 0;
  bool operator==(const FileIdentity &) const = default;
};

// Taking the run lock of a directory.
enum class LockResult {
  taken,
  busy,         // another process holds it
  unavailable,  // it cannot be had at all (no such directory, no lock there)
};

// How a rename that must not lose the file at its destination went.
enum class RenameResult {
  done,
  unsupported,  // the system or the file system cannot rename so; nothing happened
  exists,       // the destination exists (a rename that must not replace)
  missing,      // a file that must exist does not
  failed,
};

// Why an open failed, as far as callers need to tell.
enum class OpenFailure {
  none,
  missing,  // the file, or a directory on its path, does not exist
  other,
};

// How a read that gave fewer bytes than asked came to stop.
enum class ReadEnd {
  none,         // it did not stop: every byte asked came, or the system gave
                // fewer without saying why (the caller may read on)
  end_of_file,  // the system reported the end of the file
  error,        // the system reported an error
  stalled,      // (plat_read_within only) no byte came within the read's limit;
                // the read may still be pending: the stream is abandoned and
                // must never be read, positioned or closed again (a close would
                // wait for the pending read), so it stays open until the
                // process ends
};

struct PlatformOps {
  // Setting of the product's installation ("CVROOT", "CVAPP"); empty when the
  // setting has no value.
  std::string (*setting_lookup)(const char *name);
  // Environment variable; false when it is not set.
  bool (*get_env)(const char *name, std::string *value);

  // Time stamps of an open stream; 0 on success.
  int (*get_file_stamps)(std::FILE *stream, FileStamps *stamps);
  int (*set_file_stamps)(std::FILE *stream, const FileStamps *stamps);

  // Console code pages; 0 on success.
  int (*set_console_output_cp)(unsigned code_page);
  int (*set_console_input_cp)(unsigned code_page);

  void (*pause_ms)(unsigned milliseconds);

  // A private temporary file, opened for reading and writing in binary mode,
  // in the directory of `path` and gone when it is closed or the process
  // ends: without a name where the system allows (Linux: O_TMPFILE); else
  // created exclusively under `path` itself and that name removed at once
  // (POSIX: a process killed in between leaves it, under the name the caller
  // chose for that), or removed by the system when its handle closes
  // (Windows). nullptr on failure.
  std::FILE *(*temp_file)(const std::string &path);

  FileKind (*file_kind)(const std::string &path);
  // -1 missing (or cannot be asked), 0 directory/hidden/system,
  // 1 read-only file, 3 any other file.
  int (*file_attributes)(const std::string &path);
  // The working directory; false when it cannot be had.
  bool (*current_dir)(std::string *dir);
  // The last name of the directory `path` names, with ".", ".." and the
  // working directory resolved (POSIX: symbolic links too): the name itself
  // as the system keeps it, the bytes of the name on POSIX, UTF-8 on Windows
  // (which names files in Unicode). "/" or "C:" for a root; false when the
  // path cannot be resolved.
  bool (*directory_name)(const std::string &path, std::string *name);
  // A path as given to the other operations, in UTF-8: Windows decodes it
  // from the program's ANSI code page, in which its paths are given (false
  // when it cannot be decoded). False on POSIX, whose paths are bytes in no
  // code page the system knows.
  bool (*path_to_utf8)(const std::string &path, std::string *utf8);
  // The names of the entries of a directory ("." and ".." left out), in no
  // particular order; false when it cannot be read.
  bool (*list_dir)(const std::string &dir, std::vector<std::string> *names);

  // Opens a file with a stdio mode. On failure returns nullptr and, when
  // `failure` is given, says whether the file was missing. A mode that reads
  // ("r", "rb", "rb+" ...) opens only a regular file, and the open itself
  // never waits: a directory, pipe, device or socket under the name fails
  // (not as missing), so no read can block or run without end.
  std::FILE *(*open_file)(const std::string &path, const char *mode, OpenFailure *failure);
  // Reads up to `size` bytes of the stream into `data`; the number of bytes
  // read. `end` says what stopped the read (ReadEnd::none when nothing did).
  // Only the end of file ends the data: fewer bytes than asked are neither
  // an error nor the end unless `end` says so, and bytes that came before an
  // error are valid.
  std::size_t (*read_file)(std::FILE *stream, void *data, std::size_t size, ReadEnd *end);
  // Bytes written; less than `size` on failure.
  std::size_t (*write_file)(std::FILE *stream, const void *data, std::size_t size);
  // Flushes the stream and forces its data to the disk; 0 on success.
  int (*sync_file)(std::FILE *stream);
  int (*close_file)(std::FILE *stream);
  int (*remove_file)(const std::string &path);

  // The identity of an open stream's file; false when it cannot be read.
  bool (*stream_identity)(std::FILE *stream, FileIdentity *identity);
  // The identity of the file at `path` as it is now, symbolic links
  // followed; `exists` false when there is none. False when it cannot be read.
  bool (*path_identity)(const std::string &path, FileIdentity *identity);

  // The run lock of the directory `dir`, taken without waiting: one process
  // at a time holds it, and the system releases it when that process ends,
  // however it ends. It creates no file and keeps nothing from reading,
  // writing or replacing the files in the directory. POSIX: an advisory lock
  // on the directory itself; Windows: a named mutex whose name is derived
  // from the directory's full path, case folded.
  LockResult (*try_lock)(const std::string &dir, intptr_t *lock);
  void (*unlock)(intptr_t lock);

  // Building blocks of the atomic replace (see atomic_file.h).
  // The path a write to `path` really reaches (symbolic links followed).
  std::string (*final_target)(const std::string &path);
  // Creates `path` exclusively for writing in binary mode; the new file takes
  // the permission bits (and, where allowed, the owner) of `like` when that
  // exists. nullptr when it cannot be created (also when it exists).
  std::FILE *(*create_exclusive)(const std::string &path, const std::string &like);
  // 0 when `path` is missing or may be written by this process.
  int (*check_writable)(const std::string &path);
  // Renames `from` over `to`, replacing it; 0 on success.
  int (*rename_replace)(const std::string &from, const std::string &to);
  // Forces the directory entry changes of `dir` to the disk; 0 on success.
  int (*sync_dir)(const std::string &dir);
  // Exchanges the files under the two names in one step: afterwards each
  // name holds the other's file, and at no moment is either name empty or
  // open to a third file. Both must exist (`missing` otherwise). Linux
  // (renameat2 with RENAME_EXCHANGE) where the file system supports it;
  // `unsupported` elsewhere.
  RenameResult (*exchange_files)(const std::string &a, const std::string &b);
  // Renames `from` to `to` only when nothing exists under `to`, in one step
  // (`exists` otherwise): Linux renameat2 with RENAME_NOREPLACE, Windows
  // MoveFileEx without replacing; `unsupported` where neither is to be had.
  RenameResult (*rename_new)(const std::string &from, const std::string &to);
  // Gives the file `from` the name `to` only when nothing exists under `to`,
  // in one step (`exists` otherwise, and nothing changed), then takes the
  // name `from` away: for a file system that refuses rename_new. POSIX: a
  // hard link, then the removal of `from` (for an instant the file has both
  // names, never neither; when the removal fails, `from` stays a second name
  // of the same file and the result is still `done`); Windows: MoveFileEx
  // without replacing. `unsupported` where the file system keeps no second
  // name for a file.
  RenameResult (*link_new)(const std::string &from, const std::string &to);

  // This process's id.
  uint64_t (*process_id)();
  // Whether a process with the id `pid` runs on this machine; true when that
  // cannot be told.
  bool (*process_alive)(uint64_t pid);
  // 32 bits from the system's random numbers, for names no other process
  // uses; 0 when none can be had.
  uint32_t (*random_bits)();

  // Fresh zero-filled memory of `size` bytes for large arrays, in pages the
  // system may back with large pages (one fault for each 2 MB instead of
  // each 4 KB); nullptr when it cannot be had.
  void *(*map_memory)(std::size_t size);
  // Gives back memory from map_memory, with the size it was asked with.
  void (*unmap_memory)(void *memory, std::size_t size);

  // A fresh directory of this process's own, created under an unpredictable
  // name in the system's temporary directory; false when it cannot be made.
  bool (*make_temp_dir)(std::string *path);
  // Creates the directory `path` (its parent must exist); 0 on success.
  int (*make_dir)(const std::string &path);
  // Removes the empty directory `path`; 0 on success.
  int (*remove_dir)(const std::string &path);

  // What the entries of a table installed in place of the native one share
  // (a test's recorder, counters or fault plan), owned by whoever installed
  // the table; its entries reach it through plat_context(). The native tables
  // leave it null and never read it.
  void *context = nullptr;
};

// The operations in force; the native ones unless a test installed its own.
const PlatformOps &plat_ops();
const PlatformOps &plat_native_ops();
// Installs `ops` (nullptr: the native ones again). The table must outlive its use.
void plat_set_ops(const PlatformOps *ops);
// The context of the operations in force.
inline void *plat_context() { return plat_ops().context; }

// The console code pages last asked for through the native operations (0 when
// none was asked). Where the system has no console code page the request
// changes nothing, and this record is what remains of it.
struct ConsoleCodePages {
  unsigned output = 0;
  unsigned input = 0;
};
ConsoleCodePages plat_console_code_pages();

// Short forms of the operations in force.
inline std::string plat_setting_lookup(const char *name) { return plat_ops().setting_lookup(name); }
inline bool plat_get_env(const char *name, std::string *value) { return plat_ops().get_env(name, value); }
inline void plat_pause_ms(unsigned ms) { plat_ops().pause_ms(ms); }
inline std::FILE *plat_open_file(const std::string &path, const char *mode, OpenFailure *failure = nullptr) {
  return plat_ops().open_file(path, mode, failure);
}
inline std::size_t plat_read_file(std::FILE *stream, void *data, std::size_t size, ReadEnd *end) {
  return plat_ops().read_file(stream, data, size, end);
}

// How long a read of an input file may go without any byte coming before the
// program gives it up: a file on a network share that stops answering, or on
// a file system whose reads never return.
constexpr uint32_t kReadLimitDefaultMs = 60000;

// Reads like plat_read_file through the operations in force, but on a helper
// thread, and waits only while the read makes progress: when `limit_ms` pass
// without a byte coming, it gives up with 0 bytes and `end` stalled, and
// nothing is written into `data` after it returned. The helper thread is
// kept for the next read; one that never comes back is left to the end of
// the process. A limit of 0 reads on the calling thread, without a limit.
std::size_t plat_read_within(std::FILE *stream, void *data, std::size_t size, ReadEnd *end, uint32_t limit_ms);

inline int plat_close_file(std::FILE *stream) { return plat_ops().close_file(stream); }
inline int plat_remove_file(const std::string &path) { return plat_ops().remove_file(path); }
inline FileKind plat_file_kind(const std::string &path) { return plat_ops().file_kind(path); }
