#include "requests/exchange_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#include "requests/tangled_order.h"

namespace {

// Arrays of class values, tangled flags and tangle keys, as the exchange sort
// sees them.
struct Items {
  std::vector<uint64_t> cls;
  std::vector<uint8_t> tangled;  // empty: every class is a tie class
  std::vector<uint64_t> tangle;
};

// The exchange sort replayed literally on positions.
std::vector<uint32_t> literal_order(const Items &items) {
  const std::size_t n = items.cls.size();
  std::vector<uint32_t> at(n);
  std::iota(at.begin(), at.end(), 0u);
  auto beats = [&](uint32_t later, uint32_t current) {
    if (items.cls[later] != items.cls[current]) return items.cls[later] < items.cls[current];
    return !items.tangled.empty() && items.tangled[later] != 0 &&
           tangled_beats(items.tangle[later], items.tangle[current]);
  };
  for (std::size_t i = 0; i + 1 < n; ++i) {
    for (std::size_t j = i + 1; j < n; ++j) {
      if (beats(at[j], at[i])) std::swap(at[i], at[j]);
    }
  }
  return at;
}

std::vector<uint32_t> fast_order(const Items &items, OrderingWorkspace &workspace) {
  std::vector<uint32_t> order(items.cls.size());
  exchange_order(items.cls.data(), items.tangled.empty() ? nullptr : items.tangled.data(), items.tangle.data(),
                 items.cls.size(), order.data(), workspace);
  return order;
}

std::string describe(const Items &items) {
  std::string text;
  for (std::size_t p = 0; p < items.cls.size(); ++p) {
    text += std::to_string(items.cls[p]);
    if (!items.tangled.empty() && items.tangled[p] != 0) text += "t";
    text += ' ';
  }
  return text;
}

// Shapes of class sequences with many equal values, where the order inside a
// class depends on the items of smaller classes behind it.
std::vector<uint64_t> shaped_classes(std::mt19937 &rng, std::size_t n) {
  std::vector<uint64_t> cls(n);
  const uint32_t values = 1 + rng() % 6;
  switch (rng() % 7) {
    case 0:  // random with ties
      for (uint64_t &c : cls) c = rng() % values;
      break;
    case 1:  // descending runs of equal values
      for (std::size_t p = 0; p < n; ++p) cls[p] = (n - p) / (1 + rng() % 3);
      break;
    case 2:  // long runs
      for (std::size_t p = 0; p < n;) {
        const uint64_t v = rng() % values;
        for (std::size_t r = 1 + rng() % 8; r > 0 && p < n; --r) cls[p++] = v;
      }
      break;
    case 3:  // sawtooth
      for (std::size_t p = 0; p < n; ++p) cls[p] = (p * 7 + 3) % (values + 2);
      break;
    case 4:  // ascending with a few displaced values
      for (std::size_t p = 0; p < n; ++p) cls[p] = p / 3;
      for (int k = 0; k < 3 && n > 0; ++k) cls[rng() % n] = rng() % (n / 3 + 1);
      break;
    case 5:  // all distinct, shuffled
      for (std::size_t p = 0; p < n; ++p) cls[p] = p * 2;
      std::shuffle(cls.begin(), cls.end(), rng);
      break;
    default:  // equal pairs counting down
      for (std::size_t p = 0; p < n; ++p) cls[p] = 100 - p / 2;
      break;
  }
  return cls;
}

TEST(ExchangeOrder, TieClassesComeOutAsTheExchangeSortLeavesThem) {
  OrderingWorkspace workspace;
  const struct {
    std::vector<uint64_t> cls;
    std::vector<uint32_t> order;
  } cases[] = {
      {{}, {}},
      {{7}, {0}},
      {{5, 5, 3}, {2, 1, 0}},           // the first of a run moves behind the run
      {{5, 5, 5, 3}, {3, 1, 2, 0}},
      {{1, 0, 1, 0, 1, 0, 1}, {1, 3, 5, 0, 4, 2, 6}},
      {{1, 1, 0, 0, 1, 1, 0}, {2, 3, 6, 1, 4, 5, 0}},
      {{2, 2, 1, 1}, {2, 3, 0, 1}},     // the 2s change places, the 1s do not
      {{0, 1, 1, 2}, {0, 1, 2, 3}},     // in order: nothing moves
  };
  for (const auto &c : cases) {
    Items items{c.cls, {}, std::vector<uint64_t>(c.cls.size())};
    EXPECT_EQ(fast_order(items, workspace), c.order) << describe(items);
    EXPECT_EQ(literal_order(items), c.order) << describe(items);
  }
}

TEST(ExchangeOrder, EqualsTheLiteralSortOnManyTieArrays) {
  OrderingWorkspace workspace;
  std::mt19937 rng(20240611);
  for (int round = 0; round < 4000; ++round) {
    const std::size_t n = rng() % (round < 3000 ? 24 : 300);
    Items items{shaped_classes(rng, n), {}, std::vector<uint64_t>(n)};
    ASSERT_EQ(fast_order(items, workspace), literal_order(items)) << describe(items);
  }
}

// Tangle keys from a handful of Rcod values, Arrays and codes, so that the
// rule meets ties, exchanges in both directions and cycles.
uint64_t random_tangle(std::mt19937 &rng) {
  static const int8_t rcods[] = {1, 1, 4, 5, -1};
  return tangle_key(rcods[rng() % 5], static_cast<int16_t>(rng() % 4), static_cast<int16_t>(rng() % 6 * 0x1000 - 1));
}

TEST(ExchangeOrder, EqualsTheLiteralSortWithTangledClasses) {
  OrderingWorkspace workspace;
  std::mt19937 rng(77);
  for (int round = 0; round < 4000; ++round) {
    const std::size_t n = rng() % (round < 3000 ? 20 : 200);
    Items items{shaped_classes(rng, n), std::vector<uint8_t>(n), std::vector<uint64_t>(n)};
    // Every other class value is tangled.
    for (std::size_t p = 0; p < n; ++p) {
      items.tangled[p] = items.cls[p] % 2 == 0 ? 1 : 0;
      items.tangle[p] = random_tangle(rng);
    }
    ASSERT_EQ(fast_order(items, workspace), literal_order(items)) << describe(items);
  }
}

TEST(ExchangeOrder, EqualsTheLiteralSortWithFewTangleKeysRepeated) {
  OrderingWorkspace workspace;
  // Three keys that beat each other in a circle, one that no other key beats
  // or is beaten by but the first (equal code, other Rcod), and repeats of
  // them all: runs that settle, rotate, or go round the circle.
  const uint64_t keys[] = {tangle_key(1, 2, 0x0100), tangle_key(1, 0, 0x6000), tangle_key(4, 2, 0x4000),
                           tangle_key(5, 7, 0x0100)};
  std::mt19937 rng(31);
  for (int round = 0; round < 3000; ++round) {
    const std::size_t n = rng() % (round < 2500 ? 30 : 250);
    Items items{shaped_classes(rng, n), std::vector<uint8_t>(n), std::vector<uint64_t>(n)};
    const uint32_t used = 1 + rng() % 4;
    for (std::size_t p = 0; p < n; ++p) {
      items.tangled[p] = items.cls[p] % 2 == 0 ? 1 : 0;
      items.tangle[p] = keys[rng() % used];
    }
    ASSERT_EQ(fast_order(items, workspace), literal_order(items)) << describe(items);
  }
}

TEST(TangledExchangeSort, ReversesWhatIsAlreadyAChainAndReplaysTheRest) {
  OrderingWorkspace workspace;
  std::mt19937 rng(5);
  for (int round = 0; round < 2000; ++round) {
    const std::size_t n = rng() % 40;
    Items items{std::vector<uint64_t>(n, 0), std::vector<uint8_t>(n, 1), std::vector<uint64_t>(n)};
    for (std::size_t p = 0; p < n; ++p) {
      // Half the rounds: every item beats the one before it.
      items.tangle[p] = round % 2 == 0 ? tangle_key(1, 0, static_cast<int16_t>(p)) : random_tangle(rng);
    }
    std::vector<uint32_t> run(n);
    std::iota(run.begin(), run.end(), 0u);
    tangled_exchange_sort(run.data(), n, items.tangle.data(), workspace);
    ASSERT_EQ(run, literal_order(items)) << describe(items);
  }
}

TEST(TangledRule, ComparesByArrayThenCodeForEqualRcodAndByCodeOtherwise) {
  EXPECT_TRUE(tangled_beats(tangle_key(1, 2, 0x100), tangle_key(1, 1, 0x3000)));
  EXPECT_FALSE(tangled_beats(tangle_key(1, 1, 0x3000), tangle_key(1, 2, 0x100)));
  EXPECT_TRUE(tangled_beats(tangle_key(1, 2, 0x200), tangle_key(1, 2, 0x100)));
  EXPECT_TRUE(tangled_beats(tangle_key(4, 0, 0x4000), tangle_key(1, 9, 0x100)));
  EXPECT_FALSE(tangled_beats(tangle_key(4, 0, 0x100), tangle_key(1, 9, 0x100))) << "equal codes, other Rcod";
  EXPECT_TRUE(tangled_beats(tangle_key(1, -1, 0x100), tangle_key(-1, 5, -0x7000))) << "signed codes";
  EXPECT_TRUE(tangled_beats(tangle_key(1, 3, 0), tangle_key(1, -3, 0))) << "signed arrays";
}

TEST(ExchangeOrder, WorkedExampleOfItsHeader) {
  OrderingWorkspace workspace;
  // A1 B1 A2 C A3 by write address: C B1 A2 A1 A3.
  const Items items{{8, 4, 8, 0, 8}, {}, {}};
  const std::vector<uint32_t> expected{3, 1, 2, 0, 4};
  EXPECT_EQ(literal_order(items), expected);
  std::vector<uint32_t> order(items.cls.size());
  exchange_order(items.cls.data(), nullptr, nullptr, items.cls.size(), order.data(), workspace);
  EXPECT_EQ(order, expected);
}

}  // namespace
