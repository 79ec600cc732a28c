// The final order of an exchange sort, computed without replaying its
// quadratic loop.
//
// The exchange sort visits the pairs of positions (i, j) for i from the first
// position on and j from i + 1 to the end, and exchanges the items now at i
// and j when the item at j beats the one at i. Here every item belongs to a
// class, and classes are strictly ordered: an item of a smaller class always
// beats an item of a larger one and is never beaten by it. Inside a class,
// either no item beats another (a tie class), or the items follow the
// tangled rule below among themselves (a tangled class).
//
// Classes come out in ascending order. The order inside a class is what the
// exchange sort makes of it, and that depends on where the items of smaller
// classes stood. A pass that meets an item of the class before any item of a
// smaller class takes the items of the class in front of the first item of a
// smaller class (the run) through one pass of the rule among themselves, and
// its winner moves to where that smaller item stood, behind the run; the
// smaller item moves on. No other pass changes the order of the class's
// items. So, from the class's first item on, each
// item of a smaller class that stands behind it stands for one such pass
// over the items of the class before it; once no item of a smaller class is
// left, the class is sorted among itself. In a tie class no item wins over
// the first, and a pass only moves the run's first item to its back: the run
// is a queue, rotated by the number of smaller items between two of its
// items, and a tie class costs its size and the rotations, not the number of
// smaller items behind it.
//
// A worked example: sort_by_write_address on five items whose write
// addresses (their classes here: all tie classes) are
//
//   position  0   1   2   3   4
//   item      A1  B1  A2  C   A3
//   Wadr      8   4   8   0   8
//
// The exchange sort itself exchanges three times: (i 0, j 1) gives
// B1 A1 A2 C A3, (0, 3) gives C A1 A2 B1 A3, (1, 3) gives C B1 A2 A1 A3, and
// no other pair is exchanged. The result is C B1 A2 A1 A3: the A items do
// not keep their order.
//
// Computed here: classes in ascending order give C, then B1, then the class
// of the A items. For that class, the queue starts with A1; one item of a
// smaller class (B1) stands between A1 and A2, so the queue [A1] is rotated
// once (no change), and A2 joins: [A1 A2]. One smaller item (C) stands
// between A2 and A3: the queue is rotated once, [A2 A1], and A3 joins:
// [A2 A1 A3]. Nothing smaller stands behind A3, so that is the class's order,
// and order[] = {3, 1, 2, 0, 4}. A tangled class (read ordering, see
// tangle_key.h) is worked out the same way, but each pass over its run is
// simulated by tangled_order.h instead of being a rotation.
#pragma once

#include <cstddef>
#include <cstdint>

#include "requests/ordering_workspace.h"
#include "requests/tangle_key.h"

// Fills order[0 .. n-1]: order[k] is the position, before the sort, of the
// item that the exchange sort leaves at position k.
//
// cls[p]: the class of the item at position p (a smaller value beats a larger
// one). tangled: nullptr when every class is a tie class; otherwise one flag
// per position, the same for all items of a class, 1 for a tangled class.
// tangle: the tangle keys, one per position; read only for tangled classes.
// The working memory comes from `workspace`.
void exchange_order(const uint64_t *cls, const uint8_t *tangled, const uint64_t *tangle, std::size_t n,
                    uint32_t *order, OrderingWorkspace &workspace);
