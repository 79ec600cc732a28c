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
//
// The blocks belong to an ItemMemory, which whoever runs the stages owns
// (one per run) and hands to the model; the arrays reach it through their
// allocator. It must outlive every array carved from it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <new>
#include <type_traits>

struct ItemMemory {
  // A block mapped from the system.
  struct Block {
    std::size_t size = 0;  // bytes mapped
    std::size_t top = 0;   // bytes carved so far (shared blocks)
    std::size_t live = 0;  // bytes of arrays not released
  };
  using Blocks = std::map<uintptr_t, Block>;  // by address

  ItemMemory() = default;
  // The arrays' allocators point at it: it stays where it is made.
  ItemMemory(const ItemMemory &) = delete;
  ItemMemory &operator=(const ItemMemory &) = delete;
  // Gives back the blocks still mapped.
  ~ItemMemory();

  Blocks blocks;
  Blocks::iterator current = blocks.end();  // the shared block arrays are carved from
  std::size_t mapped = 0;
  std::size_t live = 0;
  std::size_t peak = 0;
};

// `bytes` of memory for an array (not zeroed when reused), aligned to 64
// bytes; throws std::bad_alloc when it cannot be had.
void *item_memory_allocate(ItemMemory &memory, std::size_t bytes);
// Releases what item_memory_allocate gave, with the size asked for.
void item_memory_release(ItemMemory &memory, void *array, std::size_t bytes) noexcept;

struct ItemMemoryUse {
  std::size_t blocks = 0;  // blocks held from the system
  std::size_t mapped = 0;  // their bytes
  std::size_t live = 0;    // bytes of arrays not released
  std::size_t peak = 0;    // the most live bytes at any time
};
ItemMemoryUse item_memory_use(const ItemMemory &memory);

// A standard allocator over an item memory. One made without a memory (an
// array outside any run's model, as tests build them) takes the general heap.
// An array moved into another or swapped with it takes its memory along;
// one copied into another is copied into that one's memory.
template <class T>
struct ItemAllocator {
  using value_type = T;
  using propagate_on_container_move_assignment = std::true_type;
  using propagate_on_container_swap = std::true_type;
  ItemAllocator() = default;
  explicit ItemAllocator(ItemMemory *memory) noexcept : memory(memory) {}
  template <class U>
  ItemAllocator(const ItemAllocator<U> &other) noexcept : memory(other.memory) {}
  T *allocate(std::size_t n) {
    if (memory == nullptr) return std::allocator<T>().allocate(n);
    if (n > SIZE_MAX / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T *>(item_memory_allocate(*memory, n * sizeof(T)));
  }
  void deallocate(T *p, std::size_t n) noexcept {
    if (memory == nullptr) {
      std::allocator<T>().deallocate(p, n);
    } else {
      item_memory_release(*memory, p, n * sizeof(T));
    }
  }
  template <class U>
  bool operator==(const ItemAllocator<U> &other) const noexcept {
    return memory == other.memory;
  }

  ItemMemory *memory = nullptr;
};
