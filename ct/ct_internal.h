// Inside the CT library: the state behind an open handle and its stores.
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "ct/ct.h"

// Positions a stream at an absolute 64-bit offset; false on failure.
bool ct_seek(std::FILE *stream, uint64_t offset);
// The size of the file behind a stream; false on failure.
bool ct_stream_size(std::FILE *stream, uint64_t *size);
// Reads exactly `size` bytes from the stream's position through the
// platform: CT_E_READ when fewer came (an error or the end of the file),
// CT_E_STALL when none came within `limit_ms` (0: no limit).
int32_t ct_read_exact(std::FILE *stream, void *data, std::size_t size, uint32_t limit_ms);

// A store block is this large, in memory from the platform's map_memory.
constexpr std::size_t kCtBlockBits = 21;
constexpr std::size_t kCtBlockSize = std::size_t{1} << kCtBlockBits;
struct CtBlockFree {
  void operator()(uint8_t *block) const;
};

// A store of bytes addressed by offset: in memory while it is small, in a
// private temporary file beyond the memory limit. In memory it is a row of
// fixed-size blocks, each allocated (zero-filled) when a write first reaches
// it, so that growing never copies what is stored. In the file, an access
// that continues where the last one of the same kind ended is not
// positioned first, so that writing rows one by one costs no system calls
// beyond the stream's buffer.
struct CtStore {
  // Larger than this, the store moves to a temporary file beside the file
  // `beside`: the CT file its content becomes.
  uint64_t memory_limit = kCtStoreMemoryLimit;
  std::string beside;
  std::vector<std::unique_ptr<uint8_t, CtBlockFree>> blocks;
  std::FILE *file = nullptr;
  std::unique_ptr<char[]> file_buffer;  // the stream's buffer; outlives the stream
  uint64_t size = 0;
  uint64_t file_at = 0;       // where the file's stream stands
  bool file_writing = false;  // whether the last access to the file wrote
  // A read-only file that holds the store's bytes from base_begin to
  // base_end (those at base_at on). A block that no write changed reads as
  // the base holds it (zero bytes outside the base range): a write that
  // leaves its bytes as they read takes no memory, any other brings the
  // block into memory first. The base bytes of one block are cached.
  std::FILE *base = nullptr;
  uint64_t base_begin = 0;
  uint64_t base_end = 0;
  uint64_t base_at = 0;
  std::vector<uint8_t> base_cache;
  uint64_t base_cache_block = UINT64_MAX;
  // How long a read of the base may bring nothing; a base whose read stalled
  // is never read or closed again.
  uint32_t base_read_limit_ms = 0;
  bool base_stalled = false;
};

// Where the bytes [offset, offset + size) of a store with a base stand in
// the base file, as it holds them (no write changed them); 0 when they are
// not all there.
uint64_t ct_store_base_offset(const CtStore *store, uint64_t offset, uint64_t size);

// Writes `size` bytes at `offset`; a gap behind the present end reads as zero bytes.
int32_t ct_store_write(CtStore *store, uint64_t offset, const void *data, std::size_t size);
// Reads `size` bytes at `offset`; CT_E_READ when they are not all there.
int32_t ct_store_read(CtStore *store, uint64_t offset, void *data, std::size_t size);
// Copies `size` bytes from `from` to the end of the store.
int32_t ct_store_append_copy(CtStore *store, uint64_t from, uint64_t size);
void ct_store_release(CtStore *store);

struct CtState {
  std::FILE *main = nullptr;          // the file of a read handle
  uint32_t read_limit_ms = 0;         // see CtHandle::read_limit_ms
  bool stalled = false;               // a read of `main` stalled: it is never read or closed again
  std::vector<CtIndexEntry> index;    // the index of a write handle
  CtStore data;                       // the table data of a write handle
  int16_t mode = 0;
  uint32_t entry_position = 0;        // offset of the current entry in the index; 0: none
  // A write into the stores failed: they no longer hold what the caller
  // wrote, and the commit refuses to write them.
  bool store_failed = false;
  std::string path;                   // the resolved path of the CT file
  // The file as the handle found it; a commit replaces only that file.
  bool identity_known = false;
  FileIdentity identity;
  // A write handle with a memory target: where its commit goes.
  CtHandle *memory = nullptr;
};

// Opens the existing CT file `name` below `base` for reading, with a read
// buffer, and tells its size. On failure returns nullptr with the result code
// in `rc` and notes in the handle whether the file was missing.
std::FILE *ct_open_existing(CtHandle *handle, const char *base, const char *name, std::string *path, uint64_t *size,
                            int32_t *rc);

// Reads and tests the file header at the present position of `file`: magic,
// version, then the header of the version's size.
int32_t ct_read_file_header(std::FILE *file, CtFileHeader *header, uint32_t limit_ms);

// Position of entry n in an index of the given layout.
inline uint64_t ct_entry_position(uint32_t n, bool old_layout) {
  return old_layout ? kCtOldHeaderSize + uint64_t{kCtOldEntrySize} * n : kCtHeaderSize + uint64_t{kCtEntrySize} * n;
}
