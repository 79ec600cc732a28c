#include <algorithm>
#include <cstring>
#include <new>

#include "ct/ct_internal.h"
#include "platform/platform.h"

namespace {

uint64_t g_memory_limit = uint64_t{64} << 20;

constexpr std::size_t kCopyBlock = 1 << 16;

// Moves a store from memory into a temporary file.
int32_t spill(CtStore *store) {
  std::FILE *f = ct_temp_open();
  if (f == nullptr) return CT_E_OPEN;
  if (!store->memory.empty() && std::fwrite(store->memory.data(), 1, store->memory.size(), f) != store->memory.size()) {
    ct_temp_close(f);
    return CT_E_WRITE;
  }
  store->file = f;
  std::vector<uint8_t>().swap(store->memory);
  return CT_OK;
}

}  // namespace

void ct_set_store_memory_limit(uint64_t bytes) { g_memory_limit = bytes; }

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

std::FILE *ct_temp_open() { return plat_ops().temp_file(); }

void ct_temp_close(std::FILE *stream) {
  if (stream != nullptr) plat_close_file(stream);
}

int32_t ct_store_write(CtStore *store, uint64_t offset, const void *data, std::size_t size) {
  const uint64_t end = offset + size;
  if (store->file == nullptr && end > g_memory_limit) {
    const int32_t rc = spill(store);
    if (rc != CT_OK) return rc;
  }
  if (store->file != nullptr) {
    if (!ct_seek(store->file, offset)) return CT_E_SEEK;
    if (plat_ops().write_file(store->file, data, size) != size) return CT_E_WRITE;
  } else {
    try {
      if (end > store->memory.size()) store->memory.resize(end);
    } catch (const std::bad_alloc &) {
      return CT_E_MEMORY;
    }
    if (size > 0) std::memcpy(store->memory.data() + offset, data, size);
  }
  store->size = std::max(store->size, end);
  return CT_OK;
}

int32_t ct_store_read(CtStore *store, uint64_t offset, void *data, std::size_t size) {
  if (offset > store->size || size > store->size - offset) return CT_E_READ;
  if (size == 0) return CT_OK;
  if (store->file == nullptr) {
    std::memcpy(data, store->memory.data() + offset, size);
    return CT_OK;
  }
  if (!ct_seek(store->file, offset)) return CT_E_SEEK;
  return std::fread(data, 1, size, store->file) == size ? CT_OK : CT_E_READ;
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

void ct_store_release(CtStore *store) {
  ct_temp_close(store->file);
  store->file = nullptr;
  std::vector<uint8_t>().swap(store->memory);
  store->size = 0;
}
