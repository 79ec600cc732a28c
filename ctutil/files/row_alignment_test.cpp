// The row alignment against a plain dynamic-programming LCS on every pair of
// short sequences, and on a large table with a few edits.
#include "ctutil/files/row_alignment.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace {

std::vector<uint32_t> ids_of(const std::string &rows) { return {rows.begin(), rows.end()}; }

std::size_t lcs_length(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b) {
  std::vector<std::vector<std::size_t>> t(a.size() + 1, std::vector<std::size_t>(b.size() + 1, 0));
  for (std::size_t i = 1; i <= a.size(); ++i) {
    for (std::size_t j = 1; j <= b.size(); ++j) {
      t[i][j] = a[i - 1] == b[j - 1] ? t[i - 1][j - 1] + 1 : std::max(t[i - 1][j], t[i][j - 1]);
    }
  }
  return t[a.size()][b.size()];
}

// Pairs are of equal rows and increase on both sides.
void expect_valid(const std::vector<uint32_t> &a, const std::vector<uint32_t> &b, const std::vector<RowPair> &pairs) {
  for (std::size_t i = 0; i < pairs.size(); ++i) {
    ASSERT_LT(pairs[i].old_row, a.size());
    ASSERT_LT(pairs[i].new_row, b.size());
    EXPECT_EQ(a[pairs[i].old_row], b[pairs[i].new_row]);
    if (i > 0) {
      EXPECT_LT(pairs[i - 1].old_row, pairs[i].old_row);
      EXPECT_LT(pairs[i - 1].new_row, pairs[i].new_row);
    }
  }
}

// Every sequence over three row values up to `length` rows.
std::vector<std::vector<uint32_t>> all_sequences(std::size_t length) {
  std::vector<std::vector<uint32_t>> out{{}};
  for (std::size_t from = 0; out.back().size() < length;) {
    const std::size_t to = out.size();
    for (std::size_t i = from; i < to; ++i) {
      for (uint32_t v = 0; v < 3; ++v) {
        std::vector<uint32_t> s = out[i];
        s.push_back(v);
        out.push_back(s);
      }
    }
    from = to;
  }
  return out;
}

TEST(RowAlignment, FindsALongestCommonSubsequenceOfEveryShortPair) {
  const std::vector<std::vector<uint32_t>> sequences = all_sequences(5);
  for (const auto &a : sequences) {
    for (const auto &b : sequences) {
      const std::vector<RowPair> pairs = common_rows(a, b, 100);
      expect_valid(a, b, pairs);
      ASSERT_EQ(pairs.size(), lcs_length(a, b)) << ::testing::PrintToString(a) << " / " << ::testing::PrintToString(b);
    }
  }
}

TEST(RowAlignment, EditsBeyondTheBoundLeaveTheMiddleUnpaired) {
  struct Case {
    const char *old_rows;
    const char *new_rows;
    uint32_t most_edits;
    std::size_t pairs;
  };
  const Case cases[] = {
      {"abXYZcd", "abZYXcd", 4, 5},  // ab, one of XYZ, cd
      {"abXYZcd", "abZYXcd", 3, 4},  // the middle is left: ab and cd
      {"abcd", "abxcd", 1, 4},       // one insertion is within one edit
      {"abcd", "abxycd", 0, 4},      // an empty middle needs no search
      {"", "abc", 0, 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.old_rows) + " / " + c.new_rows);
    const auto a = ids_of(c.old_rows);
    const auto b = ids_of(c.new_rows);
    const std::vector<RowPair> pairs = common_rows(a, b, c.most_edits);
    expect_valid(a, b, pairs);
    EXPECT_EQ(pairs.size(), c.pairs);
  }
}

// A table of the largest size with a row removed near the start, one added
// in the middle and one changed near the end: every other row is paired.
TEST(RowAlignment, LargeTableWithFewEdits) {
  std::vector<uint32_t> a(65535);
  for (std::size_t i = 0; i < a.size(); ++i) a[i] = static_cast<uint32_t>(i % 1000);  // rows repeat
  std::vector<uint32_t> b = a;
  b.erase(b.begin() + 10);
  b.insert(b.begin() + 30000, 5000);
  b[60000] = 6000;
  const std::vector<RowPair> pairs = common_rows(a, b, 2000);
  expect_valid(a, b, pairs);
  EXPECT_EQ(pairs.size(), a.size() - 2);
}

TEST(RowAlignment, NumbersRowsByTheirBytes) {
  const std::vector<uint8_t> old_rows{1, 2, 3, 4, 1, 2};
  const std::vector<uint8_t> new_rows{3, 4, 5, 6, 1, 2};
  std::vector<uint32_t> a, b;
  number_rows(old_rows, new_rows, 2, &a, &b);
  ASSERT_EQ(a.size(), 3u);
  ASSERT_EQ(b.size(), 3u);
  EXPECT_EQ(a[0], a[2]);
  EXPECT_NE(a[0], a[1]);
  EXPECT_EQ(b[0], a[1]);
  EXPECT_EQ(b[2], a[0]);
  EXPECT_NE(b[1], a[0]);
  EXPECT_NE(b[1], a[1]);
}

}  // namespace
