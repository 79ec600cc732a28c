#include "model/item_memory.h"

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <new>

#include "model/model.h"
#include "tests/support/test_util.h"

namespace {

using testing_util::ScopedOps;

// The blocks mapped through the platform, by address, and whether mapping
// is refused.
struct Mappings {
  std::map<void *, std::size_t> mapped;
  bool refuse = false;
};

class ItemMemoryBlocks : public ::testing::Test {
 protected:
  ItemMemoryBlocks() {
    ops_.ops.context = &maps_;
    ops_.ops.map_memory = [](std::size_t size) -> void * {
      Mappings &maps = testing_util::ops_context<Mappings>();
      if (maps.refuse) return nullptr;
      void *p = plat_native_ops().map_memory(size);
      if (p != nullptr) maps.mapped[p] = size;
      return p;
    };
    ops_.ops.unmap_memory = [](void *p, std::size_t size) {
      Mappings &maps = testing_util::ops_context<Mappings>();
      auto it = maps.mapped.find(p);
      ASSERT_NE(it, maps.mapped.end()) << "unmapping what was not mapped";
      EXPECT_EQ(it->second, size) << "unmapping with another size";
      maps.mapped.erase(it);
      plat_native_ops().unmap_memory(p, size);
    };
  }
  ~ItemMemoryBlocks() override { EXPECT_TRUE(maps_.mapped.empty()) << "blocks left mapped"; }

  // `n` items carved from memory_.
  ItemArray array(std::size_t n = 0) { return ItemArray(n, ItemAllocator<ItemRecord>(&memory_)); }
  ItemMemoryUse use() const { return item_memory_use(memory_); }

  Mappings maps_;
  ScopedOps ops_;
  ItemMemory memory_;
};

TEST_F(ItemMemoryBlocks, SmallArraysShareABlockThatGoesBackWithTheLast) {
  {
    ItemArray a = array(100), b = array(200), c = array(3);
    EXPECT_EQ(maps_.mapped.size(), 1u);
    // Apart from one another and writable across their whole length.
    std::memset(a.data(), 0xAA, a.size() * sizeof(ItemRecord));
    std::memset(c.data(), 0xCC, c.size() * sizeof(ItemRecord));
    std::memset(b.data(), 0xBB, b.size() * sizeof(ItemRecord));
    EXPECT_EQ(a.back().Item, static_cast<int16_t>(0xAAAA));
    EXPECT_EQ(c.front().Item, static_cast<int16_t>(0xCCCC));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a.data()) % 64, 0u);
    // Each array rounded up to its alignment (and a gap where sanitized).
    EXPECT_GE(use().live, 303 * sizeof(ItemRecord));
    EXPECT_LE(use().live, 303 * sizeof(ItemRecord) + 3 * 128);
  }
  EXPECT_EQ(use().blocks, 0u);
  EXPECT_EQ(use().mapped, 0u);
  EXPECT_EQ(use().live, 0u);
}

TEST_F(ItemMemoryBlocks, TheArrayCarvedLastGivesItsRoomBack) {
  ItemArray keep = array(10);
  const void *where = nullptr;
  for (int round = 0; round < 1000; ++round) {
    // An array built and dropped again, over and over, takes the same room
    // (40 MB in all would not fit one block).
    ItemArray scratch = array(120);
    if (where == nullptr) where = scratch.data();
    EXPECT_EQ(scratch.data(), where) << "round " << round;
  }
  EXPECT_EQ(maps_.mapped.size(), 1u);
}

TEST_F(ItemMemoryBlocks, LargeArraysHaveBlocksOfTheirOwn) {
  ItemArray small = array(10);
  {
    ItemArray large = array(65535);
    EXPECT_EQ(maps_.mapped.size(), 2u);
    large.back().Item = 7;  // its last byte is there
    EXPECT_GE(maps_.mapped[large.data()], 65535 * sizeof(ItemRecord));
  }
  EXPECT_EQ(maps_.mapped.size(), 1u);
}

TEST_F(ItemMemoryBlocks, GrowingAndMergingKeepTheItems) {
  // The moves a chain merge makes: arrays grown in steps, then emptied.
  ItemArray head = array();
  ItemArray members[3] = {array(5000), array(1), array(30000)};
  int16_t next = 0;
  for (ItemArray &m : members) {
    for (ItemRecord &r : m) r.Item = next++;
  }
  for (ItemArray &m : members) {
    head.insert(head.end(), m.begin(), m.end());
    m.clear();
    m.shrink_to_fit();
  }
  ASSERT_EQ(head.size(), 35001u);
  for (std::size_t i = 0; i < head.size(); ++i) ASSERT_EQ(head[i].Item, static_cast<int16_t>(i));
}

TEST_F(ItemMemoryBlocks, MemoryThatCannotBeHadThrowsAndHoldsNothing) {
  maps_.refuse = true;
  EXPECT_THROW(array(10), std::bad_alloc);
  EXPECT_THROW(array(65535), std::bad_alloc);
  EXPECT_EQ(use().blocks, 0u);
  EXPECT_EQ(use().live, 0u);
  maps_.refuse = false;
  ItemArray fine = array(10);
  EXPECT_EQ(maps_.mapped.size(), 1u);
}

// Each run has a memory of its own: what one holds and has held is not
// another's, and an array keeps the memory it was made in when it is moved.
TEST_F(ItemMemoryBlocks, MemoriesAreApartAndArraysKeepTheirs) {
  ItemMemory other;
  ItemArray mine = array(10);
  ItemArray theirs(20, ItemAllocator<ItemRecord>(&other));
  EXPECT_EQ(maps_.mapped.size(), 2u);
  EXPECT_GE(use().live, 10 * sizeof(ItemRecord));
  EXPECT_LT(use().live, 20 * sizeof(ItemRecord));
  EXPECT_GE(item_memory_use(other).live, 20 * sizeof(ItemRecord));
  ItemArray moved = std::move(theirs);
  EXPECT_EQ(moved.get_allocator().memory, &other);
  mine = std::move(moved);
  EXPECT_EQ(mine.get_allocator().memory, &other);
  EXPECT_EQ(use().blocks, 0u) << "the array of this memory went with the assignment";
  mine = ItemArray();
  EXPECT_EQ(item_memory_use(other).blocks, 0u);
  EXPECT_GE(item_memory_use(other).peak, 20 * sizeof(ItemRecord));
  EXPECT_LT(use().peak, 20 * sizeof(ItemRecord));
}

// A model's groups take their items from the memory it is made with; a
// model made without one (as tests make them) maps nothing.
TEST_F(ItemMemoryBlocks, AModelCarvesItsGroupsItemsFromItsMemory) {
  {
    ConfigModel model(1, 3, &memory_);
    for (GroupState &state : model.states) EXPECT_EQ(state.Items.get_allocator().memory, &memory_);
    model.states[1].Items.resize(7);
    model = ConfigModel(1, 1, &memory_);
    EXPECT_EQ(use().blocks, 0u) << "the replaced model's items went back";
    model.states[0].Items.resize(2);
    EXPECT_EQ(maps_.mapped.size(), 1u);
  }
  EXPECT_EQ(use().live, 0u);
  ConfigModel on_heap(1, 1);
  on_heap.states[0].Items.resize(5);
  EXPECT_TRUE(maps_.mapped.empty());
}

// A memory that goes gives back the blocks it still holds.
TEST_F(ItemMemoryBlocks, AMemoryThatGoesGivesBackItsBlocks) {
  {
    ItemMemory brief;
    item_memory_allocate(brief, 100);
    item_memory_allocate(brief, std::size_t{16} << 20);
    EXPECT_EQ(maps_.mapped.size(), 2u);
  }
  EXPECT_TRUE(maps_.mapped.empty());
}

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SANITIZED_ADDRESSES 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define SANITIZED_ADDRESSES 1
#endif
#ifdef SANITIZED_ADDRESSES
// Arrays share blocks, yet a write behind the end of one is caught as on the
// general heap: it reaches neither the next array nor unused room unseen.
TEST_F(ItemMemoryBlocks, WritesBehindAnArrayAreCaughtUnderAddressSanitizer) {
  ItemArray a = array(64), b = array(3);
  char *behind = reinterpret_cast<char *>(a.data() + a.size());
  EXPECT_DEATH(*reinterpret_cast<volatile char *>(behind) = 1, "use-after-poison");
  char *released = nullptr;
  {
    ItemArray gone = array(5);
    released = reinterpret_cast<char *>(gone.data());
  }
  EXPECT_DEATH(*reinterpret_cast<volatile char *>(released) = 1, "use-after-poison");
}
#endif

}  // namespace
