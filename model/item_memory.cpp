#include "model/item_memory.h"

#include <iterator>
#include <map>

#include "platform/platform.h"

// Under AddressSanitizer the blocks are poisoned except for the arrays in
// them, and arrays keep a gap between them, so that an access beyond an
// array is reported as it would be on the general heap.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ITEM_MEMORY_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define ITEM_MEMORY_ASAN 1
#endif
#ifdef ITEM_MEMORY_ASAN
#include <sanitizer/asan_interface.h>
#define ITEM_MEMORY_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define ITEM_MEMORY_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define ITEM_MEMORY_POISON(p, n) ((void)(p), (void)(n))
#define ITEM_MEMORY_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

// Shared blocks are this large; an array of more than a quarter of it gets a
// block of its own (at most a quarter of a shared block is left unused when
// the next array does not fit).
constexpr std::size_t kSharedBlock = std::size_t{32} << 20;
constexpr std::size_t kOwnBlockFrom = kSharedBlock / 4;
constexpr std::size_t kAlign = 64;
#ifdef ITEM_MEMORY_ASAN
constexpr std::size_t kGap = kAlign;
#else
constexpr std::size_t kGap = 0;
#endif

std::size_t rounded(std::size_t bytes) {
  return (bytes == 0 ? kAlign : (bytes + kAlign - 1) / kAlign * kAlign) + kGap;
}

// Maps a block and enters it; throws std::bad_alloc when either fails.
ItemMemory::Blocks::iterator new_block(ItemMemory &m, std::size_t size) {
  void *p = plat_ops().map_memory(size);
  if (p == nullptr) throw std::bad_alloc();
  ItemMemory::Blocks::iterator it;
  try {
    it = m.blocks.emplace(reinterpret_cast<uintptr_t>(p), ItemMemory::Block{size, 0, 0}).first;
  } catch (...) {
    plat_ops().unmap_memory(p, size);
    throw;
  }
  m.mapped += size;
  ITEM_MEMORY_POISON(p, size);
  return it;
}

}  // namespace

void *item_memory_allocate(ItemMemory &m, std::size_t bytes) {
  if (bytes > SIZE_MAX - kAlign - kGap) throw std::bad_alloc();
  const std::size_t size = rounded(bytes);
  ItemMemory::Blocks::iterator it;
  if (size >= kOwnBlockFrom) {
    it = new_block(m, size);
  } else {
    if (m.current == m.blocks.end() || m.current->second.size - m.current->second.top < size) {
      m.current = new_block(m, kSharedBlock);
    }
    it = m.current;
  }
  ItemMemory::Block &block = it->second;
  void *p = reinterpret_cast<void *>(it->first + block.top);
  block.top += size;
  block.live += size;
  m.live += size;
  if (m.live > m.peak) m.peak = m.live;
  ITEM_MEMORY_UNPOISON(p, bytes);
  return p;
}

void item_memory_release(ItemMemory &m, void *array, std::size_t bytes) noexcept {
  if (array == nullptr) return;
  const uintptr_t p = reinterpret_cast<uintptr_t>(array);
  auto it = m.blocks.upper_bound(p);
  if (it == m.blocks.begin()) return;
  --it;
  ItemMemory::Block &block = it->second;
  const std::size_t size = rounded(bytes);
  const std::size_t offset = p - it->first;
  ITEM_MEMORY_POISON(array, size);
  if (offset + size == block.top) block.top = offset;
  block.live -= size;
  m.live -= size;
  if (block.live == 0) {
    if (it == m.current) m.current = m.blocks.end();
    m.mapped -= block.size;
    ITEM_MEMORY_UNPOISON(reinterpret_cast<void *>(it->first), block.size);
    plat_ops().unmap_memory(reinterpret_cast<void *>(it->first), block.size);
    m.blocks.erase(it);
  }
}

ItemMemoryUse item_memory_use(const ItemMemory &m) {
  return ItemMemoryUse{m.blocks.size(), m.mapped, m.live, m.peak};
}

ItemMemory::~ItemMemory() {
  for (const auto &[address, block] : blocks) {
    ITEM_MEMORY_UNPOISON(reinterpret_cast<void *>(address), block.size);
    plat_ops().unmap_memory(reinterpret_cast<void *>(address), block.size);
  }
}
