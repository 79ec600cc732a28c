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

class ItemMemory : public ::testing::Test {
 protected:
  ItemMemory() {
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
  ~ItemMemory() override { EXPECT_TRUE(maps_.mapped.empty()) << "blocks left mapped"; }

  Mappings maps_;
  ScopedOps ops_;
};

TEST_F(ItemMemory, SmallArraysShareABlockThatGoesBackWithTheLast) {
  {
    ItemArray a(100), b(200), c(3);
    EXPECT_EQ(maps_.mapped.size(), 1u);
    // Apart from one another and writable across their whole length.
    std::memset(a.data(), 0xAA, a.size() * sizeof(ItemRecord));
    std::memset(c.data(), 0xCC, c.size() * sizeof(ItemRecord));
    std::memset(b.data(), 0xBB, b.size() * sizeof(ItemRecord));
    EXPECT_EQ(a.back().Item, static_cast<int16_t>(0xAAAA));
    EXPECT_EQ(c.front().Item, static_cast<int16_t>(0xCCCC));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(a.data()) % 64, 0u);
    // Each array rounded up to its alignment (and a gap where sanitized).
    EXPECT_GE(item_memory_use().live, 303 * sizeof(ItemRecord));
    EXPECT_LE(item_memory_use().live, 303 * sizeof(ItemRecord) + 3 * 128);
  }
  EXPECT_EQ(item_memory_use().blocks, 0u);
  EXPECT_EQ(item_memory_use().mapped, 0u);
  EXPECT_EQ(item_memory_use().live, 0u);
}

TEST_F(ItemMemory, TheArrayCarvedLastGivesItsRoomBack) {
  ItemArray keep(10);
  const void *where = nullptr;
  for (int round = 0; round < 1000; ++round) {
    // An array built and dropped again, over and over, takes the same room
    // (40 MB in all would not fit one block).
    ItemArray scratch(120);
    if (where == nullptr) where = scratch.data();
    EXPECT_EQ(scratch.data(), where) << "round " << round;
  }
  EXPECT_EQ(maps_.mapped.size(), 1u);
}

TEST_F(ItemMemory, LargeArraysHaveBlocksOfTheirOwn) {
  ItemArray small(10);
  {
    ItemArray large(65535);
    EXPECT_EQ(maps_.mapped.size(), 2u);
    large.back().Item = 7;  // its last byte is there
    EXPECT_GE(maps_.mapped[large.data()], 65535 * sizeof(ItemRecord));
  }
  EXPECT_EQ(maps_.mapped.size(), 1u);
}

TEST_F(ItemMemory, GrowingAndMergingKeepTheItems) {
  // The moves a chain merge makes: arrays grown in steps, then emptied.
  ItemArray head;
  ItemArray members[3] = {ItemArray(5000), ItemArray(1), ItemArray(30000)};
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

TEST_F(ItemMemory, MemoryThatCannotBeHadThrowsAndHoldsNothing) {
  maps_.refuse = true;
  EXPECT_THROW(ItemArray(10), std::bad_alloc);
  EXPECT_THROW(ItemArray(65535), std::bad_alloc);
  EXPECT_EQ(item_memory_use().blocks, 0u);
  EXPECT_EQ(item_memory_use().live, 0u);
  maps_.refuse = false;
  ItemArray fine(10);
  EXPECT_EQ(maps_.mapped.size(), 1u);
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
TEST_F(ItemMemory, WritesBehindAnArrayAreCaughtUnderAddressSanitizer) {
  ItemArray a(64), b(3);
  char *behind = reinterpret_cast<char *>(a.data() + a.size());
  EXPECT_DEATH(*reinterpret_cast<volatile char *>(behind) = 1, "use-after-poison");
  char *released = nullptr;
  {
    ItemArray gone(5);
    released = reinterpret_cast<char *>(gone.data());
  }
  EXPECT_DEATH(*reinterpret_cast<volatile char *>(released) = 1, "use-after-poison");
}
#endif

}  // namespace
