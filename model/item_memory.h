// Memory for the items of groups.
//
// A plant holds hundreds of thousands of 352-byte items, written once when
// their group is analysed. Taken from the general heap, every fresh 4 KB page
// of them costs a page fault, which costs more than the work on the items in
// it. Item arrays are therefore carved from large blocks of fresh memory
// (platform map_memory) that the system may back with large pages: small
// arrays one after another from shared blocks, arrays of megabytes from
// blocks of their own. A shared block goes back to the system when the last
// array in it is released; the array carved last gives its room back at
// once, so that an array that is built and dropped again costs nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <new>

// `bytes` of memory for an array (not zeroed when reused), aligned to 64
// bytes; throws std::bad_alloc when it cannot be had.
void *item_memory_allocate(std::size_t bytes);
// Releases what item_memory_allocate gave, with the size asked for.
void item_memory_release(void *memory, std::size_t bytes) noexcept;

struct ItemMemoryUse {
  std::size_t blocks = 0;  // blocks held from the system
  std::size_t mapped = 0;  // their bytes
  std::size_t live = 0;    // bytes of arrays not released
  std::size_t peak = 0;    // the most live bytes since the last reset_peak
};
ItemMemoryUse item_memory_use();
void item_memory_reset_peak();

// A standard allocator over the item memory.
template <class T>
struct ItemAllocator {
  using value_type = T;
  ItemAllocator() = default;
  template <class U>
  ItemAllocator(const ItemAllocator<U> &) noexcept {}
  T *allocate(std::size_t n) {
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T *>(item_memory_allocate(n * sizeof(T)));
  }
  void deallocate(T *p, std::size_t n) noexcept { item_memory_release(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const ItemAllocator<U> &) const noexcept {
    return true;
  }
};
