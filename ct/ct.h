// The CT library: reading and writing CT files through a handle the caller owns.
//
// Every operation returns a result code and prints nothing. Reading goes
// straight to the file. Writing goes to two private stores (the index and the
// table data); the file itself is written only by ct_close, the commit, which
// writes the complete new file beside the old one and renames it into place,
// so a failure at any point leaves the old file as it was.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "ct/ct_format.h"
#include "platform/platform.h"

enum : int32_t {
  CT_OK = 0,
  CT_E_OPEN = 1,     // file or temporary store cannot be opened or created
  CT_E_CLOSE = 2,    // closing the file of a read handle failed
  CT_E_STATE = 3,    // handle not open, or a change asked of a read handle
  CT_E_SEEK = 4,     // positioning failed
  CT_E_READ = 5,     // a read returned fewer bytes than asked
  CT_E_WRITE = 6,    // a write wrote fewer bytes than asked
  CT_E_MAGIC = 7,    // not a CT file
  CT_E_ARG = 9,      // handle or file name missing
  CT_E_ENTRY = 10,   // no such entry, no current entry, or the table has no data
  CT_E_RANGE = 11,   // rows outside the table; zero row length or count when writing;
                     // a file whose layout cannot be updated safely
  CT_E_VERSION = 12, // unsupported version
  CT_E_CHANGED = 13, // the commit found the file replaced or rewritten by another program since the
                     // handle was opened (or created) and left it as it is
  CT_E_UNCONFIRMED = 14, // the commit replaced the file, but the system did not confirm that the
                         // change reached the disk (a power loss may undo it); the handle is closed
  CT_E_STALL = 15,   // a read of the file brought nothing within the handle's read limit: its
                     // stream is abandoned, left open until the process ends (see ReadEnd::stalled)
  CT_E_MEMORY = -1,  // memory for a copy or a store cannot be had
};

// Handle modes. CT_MODE_MEMORY: the tables that a write handle with a
// memory target committed, to be read (see CtHandle::memory_target).
enum : int16_t { CT_MODE_READ = 1, CT_MODE_CREATED = 2, CT_MODE_UPDATE = 3, CT_MODE_MEMORY = 4 };

struct CtState;

// The stores of a write handle live in memory up to this many bytes each by
// default and move to a temporary file beyond it, beside the CT file they
// become.
constexpr uint64_t kCtStoreMemoryLimit = uint64_t{256} << 20;

struct CtHandle {
  CtState *state = nullptr;  // none while the handle is closed
  CtFileHeader header;       // the file header, in the current form
  CtIndexEntry entry;        // the current entry
  // Set by a failed ct_open_read or ct_open_update: the file, or a directory
  // on its path, does not exist.
  bool file_missing = false;
  // Size in bytes and time stamps of the file opened by ct_open_read (the
  // stamps stay zero when they cannot be read).
  uint64_t file_size = 0;
  FileStamps file_stamps;
  // Whether the commit of a write handle removes the commit files that
  // earlier, killed commits of the same file left behind (those of processes
  // that no longer run; see platform/atomic_file.h). Only a caller that holds
  // a lock keeping other runs of its kind away sets it; commit files of other
  // programs are never touched either way.
  bool remove_leftover = false;
  // How many bytes each store of a write handle keeps in memory before it
  // moves to a temporary file; 0 puts the stores in temporary files from
  // their first byte on. Read by ct_create and ct_open_update.
  uint64_t store_memory_limit = kCtStoreMemoryLimit;
  // How long a read of the file may bring nothing before it is given up with
  // CT_E_STALL (0: no limit). Read by ct_open_read and ct_open_update.
  uint32_t read_limit_ms = kReadLimitDefaultMs;
  // Where a write handle commits: nullptr, the file. Otherwise no file is
  // written, created or opened for writing: the stores stay in memory (no
  // temporary file), and the commit hands the tables over to the closed
  // handle *memory_target, which then reads them in mode CT_MODE_MEMORY as a
  // read handle reads a file: ct_read_entry, ct_read_header, ct_read_rows
  // (data offsets are the memory's own; file_size is their end), until
  // ct_close gives them up. The file at the path (ct_open_update's, and
  // ct_create's where one stands there that ct_open_update would take) is
  // opened read-only and stays open as the stores' base: the tables an
  // update keeps stay in it, and bytes written as the file holds them at the
  // same place take no memory (see ct_memory_file_offset). Read by ct_create
  // and ct_open_update.
  CtHandle *memory_target = nullptr;
};

// Reading. `base` may be nullptr; the file is reached as path_native(base, name).
int32_t ct_open_read(CtHandle *handle, const char *base, const char *name);
int32_t ct_read_entry(CtHandle *handle, uint32_t n);
int32_t ct_read_header(CtHandle *handle, void *buffer);
int32_t ct_read_rows(CtHandle *handle, void *buffer, uint32_t first, uint32_t count);
// Reads the current table's header into `record` of `size` bytes; the result
// of the read (CT_OK for a header of length 0). A stored header of another
// length is copied up to the shorter of the two, the rest of the record is
// zero, and a header that cannot be read leaves the record all zero. The
// caller has checked that the table lies inside the file.
int32_t ct_read_header_record(CtHandle *handle, void *record, std::size_t size);
// Whether a read of the file of a read handle stalled (CT_E_STALL): every
// further read of it gives CT_E_STALL at once.
bool ct_stalled(const CtHandle *handle);
// Closes a read handle; commits a write handle. A failed commit leaves the
// write handle open with its stores, so that the commit can be tried again.
// The commit replaces the file only while it is still the one the handle
// opened (ct_open_update), or still as it was when the handle was created
// (ct_create: usually missing): CT_E_CHANGED when another program replaced or
// rewrote it meanwhile, and the file stays as that program left it.
// CT_E_UNCONFIRMED: the new file is in place and the handle closed, as after
// CT_OK, but the system did not confirm that the change reached the disk.
// A write handle on which a header or row could not be written to the stores
// (no disk space, no memory) cannot be committed: CT_E_WRITE, the file stays
// as it was, rather than a file with the missing bytes as zeros.
int32_t ct_close(CtHandle *handle);
// Gives a handle up without committing: a write handle's stores are released,
// a read handle's file is closed; the CT file stays as it was. For a handle
// whose commit failed, or that an error leaves unfinished. CT_E_STATE when the
// handle is not open.
int32_t ct_discard(CtHandle *handle);

// Writing.
int32_t ct_create(CtHandle *handle, const char *base, const char *name);
int32_t ct_open_update(CtHandle *handle, const char *base, const char *name);
int32_t ct_add_table(CtHandle *handle, const char *name, uint16_t type, uint32_t header_length, uint32_t row_length);
int32_t ct_write_header(CtHandle *handle, const void *buffer);
int32_t ct_write_rows(CtHandle *handle, const void *rows, uint32_t first, uint32_t count);
int32_t ct_write_row(CtHandle *handle, const void *row, uint32_t index);
int32_t ct_delete_entry(CtHandle *handle, uint32_t n);

// For a handle in mode CT_MODE_MEMORY: the offset at which the current
// table's data stands, byte for byte, in the file its writing handle kept
// as its base; 0 when the memory holds bytes of its own for the table (or
// it has no data).
uint64_t ct_memory_file_offset(CtHandle *handle);
// Whether the read handle `file` reads the very file that the handle in
// mode CT_MODE_MEMORY `memory` keeps as its base: the same file, of the
// same size and last-write time (another program may have replaced it at
// its path meanwhile).
bool ct_reads_memory_base(const CtHandle *file, const CtHandle *memory);

// Mode of an open handle, 0 when closed.
int16_t ct_mode(const CtHandle *handle);
// The resolved path of an open handle ("" when closed).
const char *ct_path(const CtHandle *handle);

// A private temporary file for reading and writing in binary mode beside the
// CT file `path`, gone when it is closed or the process ends; nullptr when
// none can be had.
std::FILE *ct_temp_open(const std::string &path);
void ct_temp_close(std::FILE *stream);

// A handle that gives itself up when it goes out of scope: a read handle is
// closed, a write handle that was not committed is discarded, so the file
// keeps its old bytes. The operations above work on handle().
class CtFile {
 public:
  CtFile() = default;
  ~CtFile() {
    if (ct_mode(&handle_) != 0) ct_discard(&handle_);
  }
  CtFile(const CtFile &) = delete;
  CtFile &operator=(const CtFile &) = delete;

  CtHandle *handle() { return &handle_; }
  const CtHandle &operator*() const { return handle_; }
  const CtHandle *operator->() const { return &handle_; }

 private:
  CtHandle handle_;
};
