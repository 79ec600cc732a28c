// Opening CT files for reading, walking the index, reading headers and rows,
// and closing.
#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

#include "ct/ct_internal.h"
#include "platform/platform.h"
#include "support/bytes.h"
#include "support/path.h"

namespace {

constexpr std::size_t kReadBuffer = 8192;

bool old_layout(const CtHandle *handle) { return handle->header.version == kCtVersionOld; }

// Reads exactly `size` bytes at `offset` of the file of a read handle. After
// a read that stalled, the stream is not touched again.
int32_t read_main(CtState *state, uint64_t offset, void *buffer, std::size_t size) {
  if (state->stalled) return CT_E_STALL;
  if (!ct_seek(state->main, offset)) return CT_E_SEEK;
  const int32_t rc = ct_read_exact(state->main, buffer, size, state->read_limit_ms);
  if (rc == CT_E_STALL) state->stalled = true;
  return rc;
}

// Reads exactly `size` bytes at `offset` of the file of a read handle, or of
// the data store of a write handle.
int32_t read_data(CtState *state, uint64_t offset, void *buffer, uint64_t size) {
  if (size > SIZE_MAX) return CT_E_READ;
  if (state->mode != CT_MODE_READ) return ct_store_read(&state->data, offset, buffer, static_cast<std::size_t>(size));
  return read_main(state, offset, buffer, static_cast<std::size_t>(size));
}

}  // namespace

int32_t ct_read_file_header(std::FILE *file, CtFileHeader *header, uint32_t limit_ms) {
  uint8_t bytes[kCtHeaderSize] = {};
  // Magic and version first, then the header of that version's size.
  int32_t rc = ct_read_exact(file, bytes, 4, limit_ms);
  if (rc != CT_OK) return rc;
  if (le_get_u16(bytes + ct_offset::magic) != kCtMagic) return CT_E_MAGIC;
  const uint16_t version = le_get_u16(bytes + ct_offset::version);
  if (version < kCtVersionOld || version > kCtVersion) return CT_E_VERSION;
  const std::size_t rest = (version == kCtVersionOld ? kCtOldHeaderSize : kCtHeaderSize) - 4;
  if ((rc = ct_read_exact(file, bytes + 4, rest, limit_ms)) != CT_OK) return rc;
  *header = ct_decode_file_header(bytes, version);
  return CT_OK;
}

std::FILE *ct_open_existing(CtHandle *handle, const char *base, const char *name, std::string *path, uint64_t *size,
                            int32_t *rc) {
  handle->file_missing = false;
  handle->file_size = 0;
  *path = path_native(base, name);
  OpenFailure failure = OpenFailure::none;
  std::FILE *file = plat_open_file(*path, "rb", &failure);
  if (file == nullptr) {
    handle->file_missing = failure == OpenFailure::missing;
    *rc = CT_E_OPEN;
    return nullptr;
  }
  std::setvbuf(file, nullptr, _IOFBF, kReadBuffer);
  if (!ct_stream_size(file, size) || !ct_seek(file, 0)) {
    plat_close_file(file);
    *rc = CT_E_SEEK;
    return nullptr;
  }
  *rc = CT_OK;
  return file;
}

int32_t ct_open_read(CtHandle *handle, const char *base, const char *name) {
  if (handle == nullptr || name == nullptr) return CT_E_ARG;
  std::string path;
  uint64_t size = 0;
  int32_t rc;
  std::FILE *file = ct_open_existing(handle, base, name, &path, &size, &rc);
  if (file == nullptr) return rc;
  CtFileHeader header;
  rc = ct_read_file_header(file, &header, handle->read_limit_ms);
  CtState *state = nullptr;
  if (rc == CT_OK) {
    state = new (std::nothrow) CtState;
    if (state == nullptr) rc = CT_E_OPEN;
  }
  if (rc != CT_OK) {
    // A stream whose read stalled is left open (see ReadEnd::stalled).
    if (rc != CT_E_STALL) plat_close_file(file);
    return rc;
  }
  state->main = file;
  state->read_limit_ms = handle->read_limit_ms;
  state->mode = CT_MODE_READ;
  state->path = std::move(path);
  handle->state = state;
  handle->header = header;
  handle->entry = CtIndexEntry{};
  handle->file_size = size;
  handle->file_stamps = FileStamps{};
  plat_ops().get_file_stamps(file, &handle->file_stamps);
  return CT_OK;
}

int32_t ct_read_entry(CtHandle *handle, uint32_t n) {
  if (handle == nullptr) return CT_E_ARG;
  CtState *state = handle->state;
  if (state == nullptr) return CT_E_STATE;
  if (n >= handle->header.entry_count) return CT_E_ENTRY;
  if (state->mode != CT_MODE_READ) {
    state->entry_position = static_cast<uint32_t>(ct_entry_position(n, false));
    if (n >= state->index.size()) return CT_E_READ;
    handle->entry = state->index[n];
    return CT_OK;
  }
  const bool old = old_layout(handle);
  const uint64_t position = ct_entry_position(n, old);
  // Positions beyond 32 bits cannot be recorded; the entry cannot lie there
  // in any file this library reads.
  if (position > UINT32_MAX) return CT_E_SEEK;
  state->entry_position = static_cast<uint32_t>(position);
  uint8_t bytes[kCtEntrySize];
  const std::size_t size = old ? kCtOldEntrySize : kCtEntrySize;
  const int32_t rc = read_main(state, position, bytes, size);
  if (rc != CT_OK) return rc;
  handle->entry = old ? ct_decode_old_entry(bytes) : ct_decode_entry(bytes);
  return CT_OK;
}

int32_t ct_read_header(CtHandle *handle, void *buffer) {
  if (handle == nullptr) return CT_E_ARG;
  CtState *state = handle->state;
  if (state == nullptr) return CT_E_STATE;
  if (state->entry_position == 0 || handle->entry.data_offset == 0) return CT_E_ENTRY;
  if (handle->entry.header_length == 0) return CT_OK;
  return read_data(state, handle->entry.data_offset, buffer, handle->entry.header_length);
}

int32_t ct_read_rows(CtHandle *handle, void *buffer, uint32_t first, uint32_t count) {
  if (handle == nullptr) return CT_E_ARG;
  CtState *state = handle->state;
  if (state == nullptr) return CT_E_STATE;
  const CtIndexEntry &entry = handle->entry;
  if (state->entry_position == 0 || entry.data_offset == 0) return CT_E_ENTRY;
  // The last row asked must lie inside the table. With count 0 this is the
  // test of first - 1 in unsigned 32-bit arithmetic, so first 0 is refused.
  if (count == 0 ? static_cast<uint32_t>(first - 1) >= entry.row_count
                 : uint64_t{first} + count - 1 >= entry.row_count) {
    return CT_E_RANGE;
  }
  if (entry.row_length == 0 || count == 0) return CT_OK;
  const uint64_t offset = uint64_t{entry.data_offset} + entry.header_length + uint64_t{first} * entry.row_length;
  return read_data(state, offset, buffer, uint64_t{count} * entry.row_length);
}

uint64_t ct_memory_file_offset(CtHandle *handle) {
  if (handle == nullptr || handle->state == nullptr || handle->state->mode != CT_MODE_MEMORY) return 0;
  const CtIndexEntry &e = handle->entry;
  if (handle->state->entry_position == 0 || e.data_offset == 0) return 0;
  return ct_store_base_offset(&handle->state->data, e.data_offset, ct_data_size(e));
}

bool ct_reads_memory_base(const CtHandle *file, const CtHandle *memory) {
  if (file == nullptr || memory == nullptr || file->state == nullptr || memory->state == nullptr) return false;
  const CtState *reader = file->state;
  const CtState *kept = memory->state;
  if (reader->mode != CT_MODE_READ || kept->mode != CT_MODE_MEMORY || kept->data.base == nullptr) return false;
  FileIdentity a;
  FileIdentity b;
  const PlatformOps &ops = plat_ops();
  return ops.stream_identity(reader->main, &a) && ops.stream_identity(kept->data.base, &b) && a.exists && a == b;
}

bool ct_stalled(const CtHandle *handle) {
  return handle != nullptr && handle->state != nullptr && handle->state->stalled;
}

int16_t ct_mode(const CtHandle *handle) {
  return handle != nullptr && handle->state != nullptr ? handle->state->mode : 0;
}

const char *ct_path(const CtHandle *handle) {
  return handle != nullptr && handle->state != nullptr ? handle->state->path.c_str() : "";
}

int32_t ct_read_header_record(CtHandle *handle, void *record, std::size_t size) {
  std::memset(record, 0, size);
  const uint32_t stored = handle->entry.header_length;
  int32_t rc = CT_OK;
  if (stored == size) {
    rc = ct_read_header(handle, record);
  } else if (stored != 0) {
    // A header of length 0 leaves the record all zero.
    std::vector<uint8_t> buffer(stored);
    rc = ct_read_header(handle, buffer.data());
    if (rc == CT_OK) std::memcpy(record, buffer.data(), std::min<std::size_t>(size, stored));
  }
  // Nothing of a header that could not be read stays in the record.
  if (rc != CT_OK) std::memset(record, 0, size);
  return rc;
}
