#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <utility>

#include "ct/ct_internal.h"
#include "platform/atomic_file.h"
#include "platform/platform.h"

namespace {

constexpr std::size_t kBlockBits = kCtBlockBits;
constexpr std::size_t kBlockSize = kCtBlockSize;
// The stream buffer of a store file: rows are written to it in large pieces.
constexpr std::size_t kFileBuffer = std::size_t{1} << 20;
constexpr std::size_t kCopyBlock = 1 << 16;

const uint8_t *zero_block() {
  static const uint8_t *zeros = static_cast<const uint8_t *>(std::calloc(kBlockSize, 1));
  return zeros;
}

// The stream stands at `offset`, ready for the next access of the kind asked.
bool position_file(CtStore *store, uint64_t offset, bool writing) {
  // Between a write and a read the stream must be positioned, even in place.
  if (store->file_at == offset && store->file_writing == writing) return true;
  if (!ct_seek(store->file, offset)) return false;
  store->file_at = offset;
  store->file_writing = writing;
  return true;
}

// Moves a store from memory into a temporary file.
int32_t spill(CtStore *store) {
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[kFileBuffer]);
  if (!buffer) return CT_E_MEMORY;
  std::FILE *f = ct_temp_open(store->beside);
  if (f == nullptr) return CT_E_OPEN;
  // A buffer of the caller's: some C libraries take the size only with one.
  std::setvbuf(f, buffer.get(), _IOFBF, kFileBuffer);
  for (uint64_t at = 0; at < store->size; at += kBlockSize) {
    const std::size_t b = static_cast<std::size_t>(at >> kBlockBits);
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(kBlockSize, store->size - at));
    const uint8_t *bytes = b < store->blocks.size() && store->blocks[b] ? store->blocks[b].get() : zero_block();
    if (bytes == nullptr || plat_ops().write_file(f, bytes, n) != n) {
      ct_temp_close(f);
      return bytes == nullptr ? CT_E_MEMORY : CT_E_WRITE;
    }
  }
  store->file = f;
  store->file_buffer = std::move(buffer);
  store->file_at = store->size;
  store->file_writing = true;
  std::vector<std::unique_ptr<uint8_t, CtBlockFree>>().swap(store->blocks);
  return CT_OK;
}

// Reads `size` bytes at store offset `offset`, all inside the base range,
// from the base file.
bool read_base(CtStore *store, uint64_t offset, uint8_t *data, std::size_t size) {
  if (store->base_stalled || !ct_seek(store->base, store->base_at + (offset - store->base_begin))) return false;
  const int32_t rc = ct_read_exact(store->base, data, size, store->base_read_limit_ms);
  if (rc == CT_E_STALL) store->base_stalled = true;
  return rc == CT_OK;
}

// The part of [from, to) that lies in the base range; empty when from >= to.
std::pair<uint64_t, uint64_t> base_part(const CtStore *store, uint64_t from, uint64_t to) {
  if (store->base == nullptr) return {0, 0};
  return {std::max(from, store->base_begin), std::min(to, store->base_end)};
}

// Whether block b lies (partly) in the base range.
bool in_base(const CtStore *store, std::size_t b) {
  const uint64_t start = uint64_t{b} << kBlockBits;
  const auto [from, to] = base_part(store, start, start + kBlockSize);
  return from < to;
}

// What block b holds while no write changed it: the base bytes of its part
// in the base range, zero bytes elsewhere. nullptr when the base cannot be
// read.
const uint8_t *base_block(CtStore *store, std::size_t b) {
  if (store->base_cache_block == b) return store->base_cache.data();
  store->base_cache_block = UINT64_MAX;
  try {
    store->base_cache.assign(kBlockSize, 0);
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
  const uint64_t start = uint64_t{b} << kBlockBits;
  const auto [from, to] = base_part(store, start, start + kBlockSize);
  if (from < to &&
      !read_base(store, from, store->base_cache.data() + (from - start), static_cast<std::size_t>(to - from))) {
    return nullptr;
  }
  store->base_cache_block = b;
  return store->base_cache.data();
}

int32_t write_memory(CtStore *store, uint64_t offset, const uint8_t *data, std::size_t size) {
  const uint64_t end = offset + size;
  const std::size_t last = static_cast<std::size_t>((end - 1) >> kBlockBits);
  try {
    if (store->blocks.size() <= last) store->blocks.resize(last + 1);
  } catch (const std::bad_alloc &) {
    return CT_E_MEMORY;
  }
  for (uint64_t at = offset; at < end;) {
    const std::size_t b = static_cast<std::size_t>(at >> kBlockBits);
    const std::size_t within = static_cast<std::size_t>(at & (kBlockSize - 1));
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(kBlockSize - within, end - at));
    if (!store->blocks[b]) {
      const uint8_t *unchanged = nullptr;
      if (store->base != nullptr && in_base(store, b)) {
        unchanged = base_block(store, b);
        if (unchanged == nullptr) return CT_E_READ;
        // Bytes written as the block holds them change nothing.
        if (std::memcmp(unchanged + within, data + (at - offset), n) == 0) {
          at += n;
          continue;
        }
      }
      store->blocks[b].reset(static_cast<uint8_t *>(plat_ops().map_memory(kBlockSize)));
      if (!store->blocks[b]) return CT_E_MEMORY;
      if (unchanged != nullptr) std::memcpy(store->blocks[b].get(), unchanged, kBlockSize);
    }
    std::memcpy(store->blocks[b].get() + within, data + (at - offset), n);
    at += n;
  }
  return CT_OK;
}

int32_t read_memory(CtStore *store, uint64_t offset, uint8_t *data, std::size_t size) {
  const uint64_t end = offset + size;
  for (uint64_t at = offset; at < end;) {
    const std::size_t b = static_cast<std::size_t>(at >> kBlockBits);
    const std::size_t within = static_cast<std::size_t>(at & (kBlockSize - 1));
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(kBlockSize - within, end - at));
    uint8_t *to = data + (at - offset);
    if (b < store->blocks.size() && store->blocks[b]) {
      std::memcpy(to, store->blocks[b].get() + within, n);
    } else if (store->base != nullptr && in_base(store, b)) {
      const uint8_t *unchanged = base_block(store, b);
      if (unchanged == nullptr) return CT_E_READ;
      std::memcpy(to, unchanged + within, n);
    } else {
      std::memset(to, 0, n);  // a block no write reached holds zero bytes
    }
    at += n;
  }
  return CT_OK;
}

}  // namespace

void CtBlockFree::operator()(uint8_t *block) const { plat_ops().unmap_memory(block, kCtBlockSize); }

bool ct_seek(std::FILE *stream, uint64_t offset) {
#ifdef _WIN32
  return offset <= INT64_MAX && _fseeki64(stream, static_cast<int64_t>(offset), SEEK_SET) == 0;
#else
  return offset <= INT64_MAX && fseeko(stream, static_cast<off_t>(offset), SEEK_SET) == 0;
#endif
}

bool ct_stream_size(std::FILE *stream, uint64_t *size) {
#ifdef _WIN32
  if (_fseeki64(stream, 0, SEEK_END) != 0) return false;
  const int64_t end = _ftelli64(stream);
#else
  if (fseeko(stream, 0, SEEK_END) != 0) return false;
  const int64_t end = ftello(stream);
#endif
  if (end < 0) return false;
  *size = static_cast<uint64_t>(end);
  return true;
}

int32_t ct_read_exact(std::FILE *stream, void *data, std::size_t size, uint32_t limit_ms) {
  ReadEnd end = ReadEnd::none;
  if (plat_read_within(stream, data, size, &end, limit_ms) == size) return CT_OK;
  return end == ReadEnd::stalled ? CT_E_STALL : CT_E_READ;
}

std::FILE *ct_temp_open(const std::string &path) { return atomic_store_file(path); }

void ct_temp_close(std::FILE *stream) {
  if (stream != nullptr) plat_close_file(stream);
}

int32_t ct_store_write(CtStore *store, uint64_t offset, const void *data, std::size_t size) {
  const uint64_t end = offset + size;
  // Below its memory limit a store lives in blocks of fresh memory that the
  // system may back with large pages, which costs less than writing the
  // bytes to a file and reading them back for the commit; beyond it the
  // store moves to a temporary file, so the process stays small on plants of
  // any size.
  if (store->file == nullptr && store->base == nullptr && end > store->memory_limit) {
    const int32_t rc = spill(store);
    if (rc != CT_OK) return rc;
  }
  // Bytes skipped behind the present end read as zero: where the base holds
  // others, they are written as zero bytes first.
  if (store->base != nullptr && offset > store->size && store->size < store->base_end) {
    static const uint8_t kZeros[4096] = {};
    for (uint64_t at = store->size; at < offset;) {
      const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(sizeof kZeros, offset - at));
      const int32_t rc = write_memory(store, at, kZeros, n);
      if (rc != CT_OK) return rc;
      at += n;
    }
  }
  if (size > 0) {
    if (store->file != nullptr) {
      if (!position_file(store, offset, true)) return CT_E_SEEK;
      const std::size_t written = plat_ops().write_file(store->file, data, size);
      // After a short write the stream's position is unknown.
      store->file_at = written == size ? end : UINT64_MAX;
      if (written != size) return CT_E_WRITE;
    } else {
      const int32_t rc = write_memory(store, offset, static_cast<const uint8_t *>(data), size);
      if (rc != CT_OK) return rc;
    }
  }
  store->size = std::max(store->size, end);
  return CT_OK;
}

int32_t ct_store_read(CtStore *store, uint64_t offset, void *data, std::size_t size) {
  if (offset > store->size || size > store->size - offset) return CT_E_READ;
  if (size == 0) return CT_OK;
  if (store->file == nullptr) return read_memory(store, offset, static_cast<uint8_t *>(data), size);
  if (!position_file(store, offset, false)) return CT_E_SEEK;
  // The store's own temporary file: no limit.
  const bool read = ct_read_exact(store->file, data, size, 0) == CT_OK;
  // After a short read the stream's position is unknown.
  store->file_at = read ? offset + size : UINT64_MAX;
  return read ? CT_OK : CT_E_READ;
}

int32_t ct_store_append_copy(CtStore *store, uint64_t from, uint64_t size) {
  std::vector<uint8_t> block;
  try {
    block.resize(static_cast<std::size_t>(std::min<uint64_t>(size, kCopyBlock)));
  } catch (const std::bad_alloc &) {
    return CT_E_MEMORY;
  }
  const uint64_t to = store->size;
  for (uint64_t done = 0; done < size;) {
    const std::size_t n = static_cast<std::size_t>(std::min<uint64_t>(size - done, block.size()));
    int32_t rc = ct_store_read(store, from + done, block.data(), n);
    if (rc == CT_OK) rc = ct_store_write(store, to + done, block.data(), n);
    if (rc != CT_OK) return rc;
    done += n;
  }
  return CT_OK;
}

uint64_t ct_store_base_offset(const CtStore *store, uint64_t offset, uint64_t size) {
  if (store->base == nullptr || offset < store->base_begin || offset > store->base_end ||
      size > store->base_end - offset || offset + size > store->size) {
    return 0;
  }
  if (size > 0) {
    for (uint64_t b = offset >> kBlockBits; b <= (offset + size - 1) >> kBlockBits; ++b) {
      if (b < store->blocks.size() && store->blocks[b]) return 0;
    }
  }
  return store->base_at + (offset - store->base_begin);
}

void ct_store_release(CtStore *store) {
  ct_temp_close(store->file);
  store->file = nullptr;
  if (store->base != nullptr && !store->base_stalled) plat_close_file(store->base);
  store->base = nullptr;
  store->base_stalled = false;
  std::vector<uint8_t>().swap(store->base_cache);
  store->base_cache_block = UINT64_MAX;
  store->file_buffer.reset();
  std::vector<std::unique_ptr<uint8_t, CtBlockFree>>().swap(store->blocks);
  store->size = 0;
  store->file_at = 0;
  store->file_writing = false;
}
