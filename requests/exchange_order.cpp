#include "requests/exchange_order.h"

#include <algorithm>
#include <numeric>
#include <vector>

#include "requests/ordering_workspace.h"
#include "requests/tangled_order.h"

namespace {

// A class value and a position, sorted by class, then position.
struct Entry {
  uint64_t cls;
  uint32_t position;
};

bool entry_before(const Entry &a, const Entry &b) {
  return a.cls != b.cls ? a.cls < b.cls : a.position < b.position;
}

}  // namespace

// Working memory of the class orders.
struct OrderingWorkspace::Exchange {
  std::vector<Entry> entries;
  std::vector<uint32_t> counts;  // Fenwick tree over positions
  std::vector<uint32_t> gaps;
  std::vector<uint32_t> ring;
};

OrderingWorkspace::Exchange *OrderingWorkspace::make_exchange() { return new Exchange; }
void OrderingWorkspace::remove(Exchange *part) { delete part; }

namespace {

// Positions of the items of smaller classes seen so far, for counting how
// many of them lie between two positions.
struct PositionCounts {
  std::vector<uint32_t> &tree;
  std::size_t n;

  void add(uint32_t position) {
    for (std::size_t k = position + 1; k <= n; k += k & (~k + 1)) ++tree[k];
  }
  // Positions added that are at most `position`.
  uint32_t up_to(uint32_t position) const {
    uint32_t sum = 0;
    for (std::size_t k = position + 1; k > 0; k -= k & (~k + 1)) sum += tree[k];
    return sum;
  }
};

// A queue of positions in a ring of fixed capacity, rotated cheaply: by moving
// the head alone when the ring is full, otherwise by moving the fewer of the
// elements from one end to the other.
struct Ring {
  uint32_t *slots;
  std::size_t capacity;
  std::size_t head = 0;
  std::size_t size = 0;

  void push_back(uint32_t position) {
    slots[(head + size) % capacity] = position;
    ++size;
  }
  // The first `r` elements move behind the last.
  void rotate(std::size_t r) {
    r %= size;
    if (r == 0) return;
    if (size == capacity) {
      head = (head + r) % capacity;
    } else if (r <= size - r) {
      for (; r > 0; --r) {
        slots[(head + size) % capacity] = slots[head];
        head = (head + 1) % capacity;
      }
    } else {
      for (r = size - r; r > 0; --r) {
        const std::size_t last = (head + size - 1) % capacity;
        head = (head + capacity - 1) % capacity;
        slots[head] = slots[last];
      }
    }
  }
  uint32_t at(std::size_t k) const { return slots[(head + k) % capacity]; }
};

// The order of one tie class: its positions p[0..m-1] ascending and, for each,
// the number of smaller items behind it up to the next one (or the end).
void order_tie_class(const uint32_t *p, const uint32_t *gaps, std::size_t m, uint32_t *ring_slots, uint32_t *out) {
  Ring ring{ring_slots, m};
  for (std::size_t k = 0; k < m; ++k) {
    ring.push_back(p[k]);
    if (gaps[k] > 0) ring.rotate(gaps[k]);
  }
  for (std::size_t k = 0; k < m; ++k) out[k] = ring.at(k);
}

// Classes already in ascending order: tie classes stay, tangled classes are
// sorted among themselves where they stand.
void order_ascending(const uint64_t *cls, const uint8_t *tangled, const uint64_t *tangle, std::size_t n,
                     uint32_t *order, OrderingWorkspace &workspace) {
  std::iota(order, order + n, uint32_t{0});
  if (tangled == nullptr) return;
  for (std::size_t start = 0; start < n;) {
    std::size_t end = start + 1;
    while (end < n && cls[end] == cls[start]) ++end;
    if (tangled[start] != 0 && end - start > 1) {
      tangled_exchange_sort(order + start, end - start, tangle, workspace);
    }
    start = end;
  }
}

}  // namespace

void exchange_order(const uint64_t *cls, const uint8_t *tangled, const uint64_t *tangle, std::size_t n,
                    uint32_t *order, OrderingWorkspace &workspace) {
  if (std::is_sorted(cls, cls + n)) {
    // Nothing of a smaller class stands behind any item.
    order_ascending(cls, tangled, tangle, n, order, workspace);
    return;
  }
  OrderingWorkspace::Exchange &b = workspace.exchange();
  b.entries.resize(n);
  for (std::size_t p = 0; p < n; ++p) b.entries[p] = Entry{cls[p], static_cast<uint32_t>(p)};
  std::sort(b.entries.begin(), b.entries.end(), entry_before);

  bool distinct = true;
  for (std::size_t k = 1; k < n && distinct; ++k) distinct = b.entries[k].cls != b.entries[k - 1].cls;
  if (distinct) {
    // Every class has one item: the sorted order is the order.
    for (std::size_t k = 0; k < n; ++k) order[k] = b.entries[k].position;
    return;
  }

  b.counts.assign(n + 1, 0);
  PositionCounts smaller{b.counts, n};
  b.gaps.resize(n);
  b.ring.resize(n);
  uint32_t added = 0;
  for (std::size_t start = 0; start < n;) {
    std::size_t end = start + 1;
    while (end < n && b.entries[end].cls == b.entries[start].cls) ++end;
    const std::size_t m = end - start;
    // The class's positions, ascending, reuse the order slots it will fill.
    uint32_t *p = order + start;
    for (std::size_t k = 0; k < m; ++k) p[k] = b.entries[start + k].position;
    if (m > 1) {
      uint32_t behind = 0;
      for (std::size_t k = 0; k < m; ++k) {
        const uint32_t up_to_here = smaller.up_to(p[k]);
        const uint32_t up_to_next = k + 1 < m ? smaller.up_to(p[k + 1] - 1) : added;
        b.gaps[k] = up_to_next - up_to_here;
        behind += b.gaps[k];
      }
      // Both read the positions in full before they write the order over them.
      if (behind > 0) {
        if (tangled != nullptr && tangled[p[0]] != 0) {
          order_tangled_class(p, b.gaps.data(), m, tangle, p, workspace);
        } else {
          order_tie_class(p, b.gaps.data(), m, b.ring.data(), p);
        }
      } else if (tangled != nullptr && tangled[p[0]] != 0) {
        tangled_exchange_sort(p, m, tangle, workspace);
      }
    }
    for (std::size_t k = 0; k < m; ++k) smaller.add(b.entries[start + k].position);
    added += static_cast<uint32_t>(m);
    start = end;
  }
}
