// The item orderings as the plain exchange sort on whole records: quadratic,
// and the reference that the fast orderings of ordering.h must equal byte for
// byte. Used by the tests and the benchmark only.
#pragma once

#include <cstddef>

#include "model/records.h"

// Each does what its namesake in ordering.h does, by the literal loop: for
// each position i, for each later position j, the records now at i and j are
// compared and exchanged whole when the sort's rule says so.
void literal_layout_read_blocks(ItemRecord *items, std::size_t count);
void literal_layout_write_blocks(ItemRecord *items, std::size_t count);
void literal_sort_by_write_address(ItemRecord *items, std::size_t count);
