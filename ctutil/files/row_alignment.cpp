#include "ctutil/files/row_alignment.h"

#include <algorithm>
#include <unordered_map>

namespace {

constexpr int64_t kUnreached = -1;

// One step of a path in the edit graph of a[0..n) and b[0..m): the diagonal
// step d comes from and the x it starts its snake at on diagonal k, chosen
// from the furthest points `prev` of step d - 1. Moves that would leave the
// graph are not taken; kUnreached when both would.
struct Step {
  int64_t from_k = 0;
  int64_t x = kUnreached;
};

template <class Prev>
Step step_into(int64_t d, int64_t k, int64_t n, int64_t m, const Prev &prev) {
  if (d == 0) return {0, 0};
  // Down from diagonal k + 1: a row of b inserted.
  const int64_t down = k < d ? prev(k + 1) : kUnreached;
  const bool down_ok = down != kUnreached && down - k <= m;
  // Right from diagonal k - 1: a row of a removed.
  const int64_t right = k > -d ? prev(k - 1) : kUnreached;
  const bool right_ok = right != kUnreached && right + 1 <= n;
  if (down_ok && (!right_ok || right < down)) return {k + 1, down};
  if (right_ok) return {k - 1, right + 1};
  return {};
}

// Myers' greedy forward search over a[0..n) and b[0..m), keeping the
// furthest x of every diagonal after each step d so that the path can be
// walked back. Appends the pairs, shifted by `at`, in increasing order;
// false (nothing appended) when more than `most_edits` edits are needed.
bool myers_pairs(std::span<const uint32_t> a, std::span<const uint32_t> b, uint32_t most_edits, uint32_t at,
                 std::vector<RowPair> *pairs) {
  const auto n = static_cast<int64_t>(a.size());
  const auto m = static_cast<int64_t>(b.size());
  const int64_t limit = std::min<int64_t>(n + m, most_edits);
  // v[k + limit]: the furthest x reached on diagonal k = x - y.
  std::vector<int64_t> v(static_cast<std::size_t>(2 * limit + 1), kUnreached);
  // trace holds v[-d..d] after step d, from offset d * d on.
  std::vector<int32_t> trace;
  int64_t found = -1;
  for (int64_t d = 0; d <= limit && found < 0; ++d) {
    // Step d reads only diagonals of the other parity, which still hold step d - 1.
    const auto prev = [&](int64_t k) { return v[static_cast<std::size_t>(k + limit)]; };
    for (int64_t k = -d; k <= d; k += 2) {
      const Step s = step_into(d, k, n, m, prev);
      int64_t x = s.x;
      if (x != kUnreached) {
        int64_t y = x - k;
        while (x < n && y < m && a[static_cast<std::size_t>(x)] == b[static_cast<std::size_t>(y)]) {
          ++x;
          ++y;
        }
        if (x == n && y == m) found = d;
      }
      v[static_cast<std::size_t>(k + limit)] = x;
    }
    for (int64_t k = -d; k <= d; ++k) trace.push_back(static_cast<int32_t>(v[static_cast<std::size_t>(k + limit)]));
  }
  if (found < 0) return false;

  // Walk back from (n, m); the snakes are the pairs, last first.
  std::vector<RowPair> reversed;
  int64_t x = n;
  int64_t y = m;
  for (int64_t d = found; d > 0; --d) {
    const int32_t *row = trace.data() + (d - 1) * (d - 1);  // v[-(d-1)..d-1]
    const auto prev = [&](int64_t k) { return static_cast<int64_t>(row[k + d - 1]); };
    const int64_t k = x - y;
    const Step s = step_into(d, k, n, m, prev);
    while (x > s.x) {
      --x;
      --y;
      reversed.push_back({static_cast<uint32_t>(x), static_cast<uint32_t>(y)});
    }
    x = prev(s.from_k);
    y = x - s.from_k;
  }
  while (x > 0) {  // the snake of step 0, on the diagonal 0
    --x;
    --y;
    reversed.push_back({static_cast<uint32_t>(x), static_cast<uint32_t>(y)});
  }
  for (auto p = reversed.rbegin(); p != reversed.rend(); ++p) pairs->push_back({p->old_row + at, p->new_row + at});
  return true;
}

}  // namespace

void number_rows(std::span<const uint8_t> old_rows, std::span<const uint8_t> new_rows, uint32_t row_length,
                 std::vector<uint32_t> *old_ids, std::vector<uint32_t> *new_ids) {
  std::unordered_map<std::string_view, uint32_t> ids;
  const auto number = [&](std::span<const uint8_t> rows, std::vector<uint32_t> *out) {
    out->clear();
    if (row_length == 0) return;
    const std::size_t count = rows.size() / row_length;
    out->reserve(count);
    for (std::size_t r = 0; r < count; ++r) {
      const std::string_view row(reinterpret_cast<const char *>(rows.data()) + r * row_length, row_length);
      const auto next = static_cast<uint32_t>(ids.size());
      out->push_back(ids.try_emplace(row, next).first->second);
    }
  };
  number(old_rows, old_ids);
  number(new_rows, new_ids);
}

std::vector<RowPair> common_rows(std::span<const uint32_t> old_ids, std::span<const uint32_t> new_ids,
                                 uint32_t most_edits) {
  std::vector<RowPair> pairs;
  std::size_t front = 0;
  while (front < old_ids.size() && front < new_ids.size() && old_ids[front] == new_ids[front]) ++front;
  std::size_t back = 0;
  while (back < old_ids.size() - front && back < new_ids.size() - front &&
         old_ids[old_ids.size() - 1 - back] == new_ids[new_ids.size() - 1 - back]) {
    ++back;
  }
  for (std::size_t i = 0; i < front; ++i) pairs.push_back({static_cast<uint32_t>(i), static_cast<uint32_t>(i)});
  const std::span<const uint32_t> a = old_ids.subspan(front, old_ids.size() - front - back);
  const std::span<const uint32_t> b = new_ids.subspan(front, new_ids.size() - front - back);
  if (!a.empty() && !b.empty()) {
    myers_pairs(a, b, most_edits, static_cast<uint32_t>(front), &pairs);
  }
  for (std::size_t i = back; i > 0; --i) {
    pairs.push_back({static_cast<uint32_t>(old_ids.size() - i), static_cast<uint32_t>(new_ids.size() - i)});
  }
  return pairs;
}
