// Ordering a tangled class (see exchange_order.h): its items follow the
// tangled rule among themselves, which is no order, so their exchanges are
// simulated pass by pass. The simulation works on slots of a growing line:
// an exchange pass over the slots of the run, and for a pass that takes an
// item of a smaller class, the winner's move behind the last slot.
//
// When the class has at most 64 distinct keys (as real groups do: a few code
// classes and array lengths), the slots of each key are kept as a bit set,
// and a pass looks for the next item that beats its current winner 64 slots
// at a time. Otherwise a pass compares item by item. Either way a pass that
// finds every item beating the one before it, or no key of the run beating
// another, ends the work early: what follows is then known.
#pragma once

#include <cstddef>
#include <cstdint>

#include "requests/ordering_workspace.h"

// p[0 .. m-1]: the class's positions, ascending; gaps[k]: the number of items
// of smaller classes behind p[k], up to p[k + 1] or the end. Writes the
// class's order to out[0 .. m-1] (out may be p). The working memory comes
// from `workspace`.
void order_tangled_class(const uint32_t *p, const uint32_t *gaps, std::size_t m, const uint64_t *tangle,
                         uint32_t *out, OrderingWorkspace &workspace);

// The exchange sort of the positions in run[0 .. n-1] by the tangled rule on
// their keys, with no item of a smaller class among them.
void tangled_exchange_sort(uint32_t *run, std::size_t n, const uint64_t *tangle, OrderingWorkspace &workspace);
