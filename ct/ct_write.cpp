// Creating and updating CT files: tables are added, written and deleted in
// private stores, and ct_close commits the stores as a new, compact file.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "ct/ct_internal.h"
#include "platform/atomic_file.h"
#include "platform/platform.h"
#include "support/path.h"

namespace {

constexpr std::size_t kCommitBlock = 1 << 20;
// The data store begins with as many zero bytes as an index entry has, so
// that no table's data ever starts at offset 0, which means "no data".
constexpr uint64_t kStoreLead = kCtEntrySize;

bool is_write_handle(const CtState *state) {
  return state != nullptr && (state->mode == CT_MODE_CREATED || state->mode == CT_MODE_UPDATE);
}

// A write handle's state; `in_memory` for a handle with a memory target,
// whose stores never move to a temporary file.
CtState *new_write_state(int16_t mode, std::string path, uint64_t store_memory_limit, bool in_memory = false) {
  // Owned here until it is handed out: the copy of the path below may run
  // out of memory.
  std::unique_ptr<CtState> state(new (std::nothrow) CtState);
  if (state == nullptr) return nullptr;
  state->mode = mode;
  state->path = std::move(path);
  state->data.memory_limit = in_memory ? UINT64_MAX : store_memory_limit;
  state->data.beside = state->path;
  if (in_memory) {
    // Its leading bytes read as zero without a block (see set_base).
    state->data.size = kStoreLead;
    return state.release();
  }
  const uint8_t zeros[kStoreLead] = {};
  if (ct_store_write(&state->data, 0, zeros, sizeof zeros) != CT_OK) {
    // The store may have its file already (with no memory for stores, the
    // first write makes it): it goes with the state.
    ct_store_release(&state->data);
    return nullptr;
  }
  return state.release();
}

void release_state(CtHandle *handle) {
  CtState *state = handle->state;
  if (state->main != nullptr && !state->stalled) plat_close_file(state->main);
  ct_store_release(&state->data);
  delete state;
  handle->state = nullptr;
}

// Notes a failed write into the stores; returns `rc`.
int32_t note_store_result(CtState *state, int32_t rc) {
  if (rc != CT_OK) state->store_failed = true;
  return rc;
}

uint32_t current_index(const CtState *state) { return (state->entry_position - kCtHeaderSize) / kCtEntrySize; }

// Writes the current entry back to its place in the index.
void store_current_entry(CtHandle *handle) { handle->state->index[current_index(handle->state)] = handle->entry; }

// Gives the current table its data offset at the end of the data store when
// it has none yet.
int32_t place_table(CtHandle *handle) {
  if (handle->entry.data_offset != 0) return CT_OK;
  const uint64_t end = handle->state->data.size;
  if (end > UINT32_MAX) return CT_E_WRITE;
  handle->entry.data_offset = static_cast<uint32_t>(end);
  store_current_entry(handle);
  return CT_OK;
}

// Checks of a file to be updated: every table lies behind the index and
// inside the file, no two tables share bytes, and an entry without a data
// offset has no data. Such a file can be rewritten without losing or
// inventing bytes.
bool layout_is_sound(const std::vector<CtIndexEntry> &index, uint64_t data_start, uint64_t file_size) {
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  for (const CtIndexEntry &e : index) {
    if (!ct_entry_inside(e, file_size)) return false;
    if (e.data_offset == 0) continue;
    if (e.data_offset < data_start) return false;
    const uint64_t size = ct_data_size(e);
    if (size > 0) spans.emplace_back(e.data_offset, e.data_offset + size);
  }
  std::sort(spans.begin(), spans.end());
  for (std::size_t i = 1; i < spans.size(); ++i) {
    if (spans[i].first < spans[i - 1].second) return false;
  }
  return true;
}

// Reads the file header and the index of a file to be updated, with the
// checks that make it one the library can rewrite; the data offsets become
// offsets into the data store, whose table data begins behind its leading
// zero bytes.
int32_t read_update_index(std::FILE *file, uint64_t file_size, uint32_t limit_ms, CtFileHeader *header,
                          std::vector<CtIndexEntry> *index, uint64_t *data_start) {
  int32_t rc = ct_read_file_header(file, header, limit_ms);
  if (rc != CT_OK) return rc;
  if (header->version != kCtVersion) return CT_E_VERSION;
  *data_start = kCtHeaderSize + uint64_t{kCtEntrySize} * header->entry_count;
  // An index that claims more entries than the file holds cannot be read.
  if (*data_start > file_size) return CT_E_READ;
  try {
    index->reserve(header->entry_count);
  } catch (const std::bad_alloc &) {
    return CT_E_MEMORY;
  }
  for (uint32_t i = 0; i < header->entry_count; ++i) {
    uint8_t bytes[kCtEntrySize];
    if ((rc = ct_read_exact(file, bytes, sizeof bytes, limit_ms)) != CT_OK) return rc;
    index->push_back(ct_decode_entry(bytes));
  }
  if (!layout_is_sound(*index, *data_start, file_size)) return CT_E_RANGE;
  for (CtIndexEntry &e : *index) {
    if (e.data_offset != 0) e.data_offset = static_cast<uint32_t>(e.data_offset - *data_start + kStoreLead);
  }
  return CT_OK;
}

// Makes `file`, whose table data begins at `data_start`, the base of the
// data store of a handle with a memory target: the store's table data and
// the file's begin at the same place. (Outside the base range a block no
// write reached reads as zero bytes, so the store's leading bytes need no
// block.)
void set_base(CtStore *data, std::FILE *file, uint64_t file_size, uint64_t data_start) {
  data->base = file;
  data->base_begin = kStoreLead;
  data->base_end = kStoreLead + (file_size - data_start);
  data->base_at = data_start;
}

// The update of a handle with a memory target: the data stays in the file,
// which becomes the data store's base and stays open with it.
int32_t open_update_in_memory(CtHandle *handle, std::FILE **file, uint64_t file_size, std::string path) {
  CtFileHeader header;
  std::vector<CtIndexEntry> index;
  uint64_t data_start = 0;
  const int32_t rc = read_update_index(*file, file_size, handle->read_limit_ms, &header, &index, &data_start);
  if (rc != CT_OK) return rc;
  CtState *state = new_write_state(CT_MODE_UPDATE, std::move(path), 0, true);
  if (state == nullptr) return CT_E_OPEN;
  state->data.base_read_limit_ms = handle->read_limit_ms;
  state->index = std::move(index);
  state->memory = handle->memory_target;
  set_base(&state->data, *file, file_size, data_start);
  *file = nullptr;
  state->data.size = state->data.base_end;
  handle->state = state;
  handle->header = header;
  handle->entry = CtIndexEntry{};
  return CT_OK;
}

// A handle created with a memory target where a file stands that an update
// would take: that file becomes the base of its data store, so that tables
// written as the file holds them, at the same places, take no memory.
void use_existing_as_base(CtState *state, uint32_t limit_ms) {
  std::FILE *file = plat_open_file(state->path, "rb", nullptr);
  if (file == nullptr) return;
  uint64_t file_size = 0;
  CtFileHeader header;
  std::vector<CtIndexEntry> index;
  uint64_t data_start = 0;
  bool usable = false;
  int32_t rc = CT_OK;
  try {
    usable = ct_stream_size(file, &file_size) && ct_seek(file, 0) &&
             (rc = read_update_index(file, file_size, limit_ms, &header, &index, &data_start)) == CT_OK;
  } catch (const std::bad_alloc &) {
    usable = false;
  }
  if (usable) {
    set_base(&state->data, file, file_size, data_start);
    state->data.base_read_limit_ms = limit_ms;
  } else if (rc == CT_E_STALL) {
    // The base cannot be had; its stream is abandoned, and the commit into
    // memory is refused, as the file's tables are unknown.
    state->store_failed = true;
  } else {
    plat_close_file(file);
  }
}

int32_t open_update(CtHandle *handle, std::FILE *file, uint64_t file_size, std::string path) {
  CtFileHeader header;
  std::vector<CtIndexEntry> index;
  uint64_t data_start = 0;
  int32_t rc = read_update_index(file, file_size, handle->read_limit_ms, &header, &index, &data_start);
  if (rc != CT_OK) return rc;
  std::vector<uint8_t> block(static_cast<std::size_t>(std::min<uint64_t>(file_size - data_start + 1, kCommitBlock)));

  CtState *state = new_write_state(CT_MODE_UPDATE, std::move(path), handle->store_memory_limit);
  if (state == nullptr) return CT_E_OPEN;
  state->index = std::move(index);
  // Everything behind the index goes to the data store as it is.
  uint64_t at = kStoreLead;
  // Up to the end of the file as the system reports it; a read that fails,
  // or that brings nothing without an end, cannot give the whole file.
  for (;;) {
    ReadEnd end = ReadEnd::none;
    const std::size_t n = plat_read_within(file, block.data(), block.size(), &end, handle->read_limit_ms);
    if (n > 0 && (rc = ct_store_write(&state->data, at, block.data(), n)) != CT_OK) break;
    at += n;
    if (end == ReadEnd::end_of_file) break;
    if (end == ReadEnd::stalled) {
      rc = CT_E_STALL;
      break;
    }
    if (end == ReadEnd::error || n == 0) {
      rc = CT_E_READ;
      break;
    }
  }
  if (rc != CT_OK) {
    ct_store_release(&state->data);
    delete state;
    return rc;
  }
  handle->state = state;
  handle->header = header;
  handle->entry = CtIndexEntry{};
  return CT_OK;
}

// Writes the committed form of the stores: file header, index with the data
// offsets the tables get in the file, then the tables' data in index order,
// contiguous. Tables that never got data contribute zero bytes.
int32_t write_committed(CtHandle *handle, AtomicFile *out) {
  CtState *state = handle->state;
  const uint32_t count = handle->header.entry_count;
  // The copy buffers hold a block, or the whole file when it is smaller.
  uint64_t file_size = kCtHeaderSize + uint64_t{kCtEntrySize} * count;
  uint64_t largest = 0;
  for (uint32_t i = 0; i < count; ++i) {
    file_size += ct_data_size(state->index[i]);
    largest = std::max(largest, ct_data_size(state->index[i]));
  }
  std::vector<uint8_t> buffer;
  buffer.reserve(static_cast<std::size_t>(std::min<uint64_t>(file_size, kCommitBlock) + kCtEntrySize));
  auto flush = [&]() {
    const bool ok = atomic_write(out, buffer.data(), buffer.size());
    buffer.clear();
    return ok;
  };
  auto put = [&](const uint8_t *bytes, std::size_t size) {
    buffer.insert(buffer.end(), bytes, bytes + size);
    return buffer.size() < kCommitBlock || flush();
  };

  CtFileHeader header{kCtMagic, kCtVersion, count};
  uint8_t head[kCtHeaderSize];
  ct_encode_file_header(header, head);
  if (!put(head, sizeof head)) return CT_E_WRITE;

  uint64_t offset = kCtHeaderSize + uint64_t{kCtEntrySize} * count;
  for (uint32_t i = 0; i < count; ++i) {
    CtIndexEntry entry = state->index[i];
    const uint64_t size = ct_data_size(entry);
    if (entry.data_offset != 0 && entry.data_offset + size > state->data.size) return CT_E_READ;
    if (offset > UINT32_MAX) return CT_E_WRITE;  // beyond what a data offset can say
    entry.data_offset = static_cast<uint32_t>(offset);
    offset += size;
    uint8_t bytes[kCtEntrySize];
    ct_encode_entry(entry, bytes);
    if (!put(bytes, sizeof bytes)) return CT_E_WRITE;
  }

  std::vector<uint8_t> block(static_cast<std::size_t>(std::min<uint64_t>(largest, kCommitBlock)));
  for (uint32_t i = 0; i < count; ++i) {
    const CtIndexEntry &entry = state->index[i];
    const uint64_t size = ct_data_size(entry);
    for (uint64_t done = 0; done < size;) {
      const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(size - done, block.size()));
      if (entry.data_offset == 0) {
        std::memset(block.data(), 0, n);
      } else {
        const int32_t rc = ct_store_read(&state->data, entry.data_offset + done, block.data(), n);
        if (rc != CT_OK) return rc;
      }
      if (!put(block.data(), n)) return CT_E_WRITE;
      done += n;
    }
  }
  return flush() ? CT_OK : CT_E_WRITE;
}

// The rows of ct_write_rows, arguments checked, into the data store.
int32_t write_rows_to_store(CtHandle *handle, const void *rows, uint32_t first, uint32_t count) {
  CtState *state = handle->state;
  CtIndexEntry &entry = handle->entry;
  int32_t rc = place_table(handle);
  if (rc != CT_OK) return rc;

  const uint64_t rows_start = uint64_t{entry.data_offset} + entry.header_length;
  const uint64_t table_end = rows_start + uint64_t{entry.row_count} * entry.row_length;
  const uint64_t store_end = state->data.size;
  uint64_t at;
  if (table_end < store_end) {
    if (first + count <= entry.row_count) {
      // Inside a table that other data follows: overwritten in place.
      at = rows_start + uint64_t{first} * entry.row_length;
    } else {
      // The table grows past data behind it: it moves to the end of the
      // store with its header and the rows before `first`.
      if (store_end > UINT32_MAX) return CT_E_WRITE;
      rc = ct_store_append_copy(&state->data, entry.data_offset,
                                entry.header_length + uint64_t{first} * entry.row_length);
      if (rc != CT_OK) return rc;
      entry.data_offset = static_cast<uint32_t>(store_end);
      entry.row_count = first + count;
      at = store_end + entry.header_length + uint64_t{first} * entry.row_length;
    }
  } else {
    // The last table in the store: rows are written in place or appended.
    // Rewriting rows inside it keeps the rows behind them.
    entry.row_count = std::max(entry.row_count, first + count);
    at = rows_start + uint64_t{first} * entry.row_length;
  }
  const uint64_t size = uint64_t{count} * entry.row_length;
  if (size > SIZE_MAX) return CT_E_WRITE;
  rc = ct_store_write(&state->data, at, rows, static_cast<std::size_t>(size));
  if (rc != CT_OK) return rc;
  store_current_entry(handle);
  return CT_OK;
}

// Writes the new file beside the old one and renames it into place.
int32_t write_and_replace(CtHandle *handle, AtomicFile *out) {
  switch (atomic_begin(handle->state->path, out, handle->remove_leftover)) {
    case AtomicResult::ok:
      break;
    case AtomicResult::open_failed:
      return CT_E_OPEN;
    case AtomicResult::write_failed:
    case AtomicResult::target_changed:
    case AtomicResult::unconfirmed:
      return CT_E_WRITE;
  }
  const int32_t rc = write_committed(handle, out);
  if (rc != CT_OK) {
    atomic_abort(out);
    return rc;
  }
  const CtState *state = handle->state;
  switch (atomic_commit(out, state->identity_known ? &state->identity : nullptr)) {
    case AtomicResult::ok:
      return CT_OK;
    case AtomicResult::target_changed:
      return CT_E_CHANGED;
    case AtomicResult::unconfirmed:
      return CT_E_UNCONFIRMED;
    default:
      return CT_E_WRITE;
  }
}

// The commit of a handle with a memory target: the handle's state goes to
// the target, which reads the tables from the stores from now on.
int32_t commit_to_memory(CtHandle *handle) {
  CtState *state = handle->state;
  if (state->store_failed) return CT_E_WRITE;
  CtHandle *target = state->memory;
  if (target->state != nullptr) ct_discard(target);
  state->mode = CT_MODE_MEMORY;
  state->memory = nullptr;
  state->entry_position = 0;
  target->state = state;
  target->header = CtFileHeader{kCtMagic, kCtVersion, handle->header.entry_count};
  target->entry = CtIndexEntry{};
  target->file_missing = false;
  target->file_size = state->data.size;
  target->file_stamps = FileStamps{};
  handle->state = nullptr;
  handle->entry = CtIndexEntry{};
  return CT_OK;
}

int32_t commit(CtHandle *handle) {
  if (handle->state->store_failed) return CT_E_WRITE;
  AtomicFile out;
  int32_t rc;
  try {
    rc = write_and_replace(handle, &out);
  } catch (const std::bad_alloc &) {
    // Memory for a buffer or a path ran out: the temporary file goes, and the
    // target keeps its old bytes.
    atomic_abort(&out);
    rc = CT_E_MEMORY;
  }
  // An unconfirmed commit is done as well: the file holds the new content,
  // and a second commit would find it changed.
  if (rc != CT_OK && rc != CT_E_UNCONFIRMED) return rc;
  release_state(handle);
  return rc;
}

}  // namespace

int32_t ct_close(CtHandle *handle) {
  if (handle == nullptr) return CT_E_ARG;
  CtState *state = handle->state;
  if (state == nullptr) return CT_E_STATE;
  if (is_write_handle(state)) return state->memory != nullptr ? commit_to_memory(handle) : commit(handle);
  std::FILE *file = state->stalled ? nullptr : state->main;
  state->main = nullptr;
  // The stream is gone after a failed close too; the handle stays open
  // without it, and a second close releases it.
  if (file != nullptr && plat_close_file(file) != 0) return CT_E_CLOSE;
  release_state(handle);
  return CT_OK;
}

int32_t ct_discard(CtHandle *handle) {
  if (handle == nullptr) return CT_E_ARG;
  if (handle->state == nullptr) return CT_E_STATE;
  release_state(handle);
  handle->entry = CtIndexEntry{};
  return CT_OK;
}

int32_t ct_create(CtHandle *handle, const char *base, const char *name) {
  if (handle == nullptr || name == nullptr) return CT_E_ARG;
  handle->file_missing = false;
  std::string path = path_native(base, name);
  if (handle->memory_target != nullptr) {
    CtState *state = new_write_state(CT_MODE_CREATED, std::move(path), 0, true);
    if (state == nullptr) return CT_E_OPEN;
    state->memory = handle->memory_target;
    use_existing_as_base(state, handle->read_limit_ms);
    handle->state = state;
    handle->header = CtFileHeader{kCtMagic, kCtVersion, 0};
    handle->entry = CtIndexEntry{};
    return CT_OK;
  }
  // What stands at the path now (usually nothing): the commit replaces only that.
  const PlatformOps &ops = plat_ops();
  FileIdentity identity;
  const bool identity_known = ops.path_identity(ops.final_target(path), &identity);
  CtState *state = new_write_state(CT_MODE_CREATED, std::move(path), handle->store_memory_limit);
  if (state == nullptr) return CT_E_OPEN;
  state->identity_known = identity_known;
  state->identity = identity;
  handle->state = state;
  handle->header = CtFileHeader{kCtMagic, kCtVersion, 0};
  handle->entry = CtIndexEntry{};
  return CT_OK;
}

int32_t ct_open_update(CtHandle *handle, const char *base, const char *name) {
  if (handle == nullptr || name == nullptr) return CT_E_ARG;
  std::string path;
  uint64_t file_size = 0;
  int32_t rc;
  std::FILE *file = ct_open_existing(handle, base, name, &path, &file_size, &rc);
  if (file == nullptr) return rc;
  if (handle->memory_target != nullptr) {
    try {
      rc = open_update_in_memory(handle, &file, file_size, std::move(path));
    } catch (const std::bad_alloc &) {
      rc = CT_E_MEMORY;
    }
    // A stream whose read stalled is left open (see ReadEnd::stalled).
    if (file != nullptr && rc != CT_E_STALL) plat_close_file(file);
    return rc;
  }
  FileIdentity identity;
  const bool identity_known = plat_ops().stream_identity(file, &identity);
  try {
    rc = open_update(handle, file, file_size, std::move(path));
  } catch (const std::bad_alloc &) {
    rc = CT_E_MEMORY;
  }
  if (rc != CT_E_STALL) plat_close_file(file);
  if (rc == CT_OK) {
    handle->state->identity_known = identity_known;
    handle->state->identity = identity;
  }
  return rc;
}

int32_t ct_add_table(CtHandle *handle, const char *name, uint16_t type, uint32_t header_length, uint32_t row_length) {
  if (handle == nullptr || name == nullptr) return CT_E_ARG;
  CtState *state = handle->state;
  if (!is_write_handle(state)) return CT_E_STATE;
  const uint32_t n = handle->header.entry_count;
  if (kCtHeaderSize + uint64_t{kCtEntrySize} * n > UINT32_MAX) return CT_E_RANGE;
  CtIndexEntry entry;
  entry.type = type;
  ct_set_entry_name(&entry, name);
  entry.header_length = header_length;
  entry.row_length = row_length;
  try {
    state->index.push_back(entry);
  } catch (const std::bad_alloc &) {
    // A header or rows written next would reach the table before.
    return note_store_result(state, CT_E_MEMORY);
  }
  handle->header.entry_count = n + 1;
  state->entry_position = kCtHeaderSize + kCtEntrySize * n;
  handle->entry = entry;
  return CT_OK;
}

int32_t ct_write_header(CtHandle *handle, const void *buffer) {
  if (handle == nullptr) return CT_E_ARG;
  CtState *state = handle->state;
  if (!is_write_handle(state)) return CT_E_STATE;
  if (state->entry_position == 0) return CT_E_ENTRY;
  int32_t rc = note_store_result(state, place_table(handle));
  if (rc != CT_OK || handle->entry.header_length == 0) return rc;
  return note_store_result(state,
                           ct_store_write(&state->data, handle->entry.data_offset, buffer, handle->entry.header_length));
}

int32_t ct_write_rows(CtHandle *handle, const void *rows, uint32_t first, uint32_t count) {
  if (handle == nullptr) return CT_E_ARG;
  CtState *state = handle->state;
  if (!is_write_handle(state)) return CT_E_STATE;
  if (state->entry_position == 0) return CT_E_ENTRY;
  CtIndexEntry &entry = handle->entry;
  if (entry.row_length == 0 || count == 0 || first > entry.row_count) return CT_E_RANGE;
  if (uint64_t{first} + count > UINT32_MAX) return CT_E_RANGE;
  return note_store_result(state, write_rows_to_store(handle, rows, first, count));
}


int32_t ct_write_row(CtHandle *handle, const void *row, uint32_t index) {
  return ct_write_rows(handle, row, index, 1);
}

int32_t ct_delete_entry(CtHandle *handle, uint32_t n) {
  if (handle == nullptr) return CT_E_ARG;
  if (handle->header.entry_count == 0 || n >= handle->header.entry_count) return CT_E_ENTRY;
  CtState *state = handle->state;
  if (!is_write_handle(state)) return CT_E_STATE;
  handle->header.entry_count -= 1;
  state->index.erase(state->index.begin() + n);
  handle->entry = CtIndexEntry{};
  state->entry_position = 0;
  return CT_OK;
}
