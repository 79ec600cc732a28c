// Which items of the blocks of kplrsq.ct share bytes, and which blocks share
// bytes with another block of their area: the one answer that ctutil check
// warns about and ctutil map paints.
//
// An item covers, from byte Boundary x its address, Array x its element
// length bytes, and for a read item of read class 1 the block header in front
// of its data as well (read_header_bytes, model/vocabulary.h); an item
// without an address or with no bytes covers nothing. Two items of one block
// overlap when their bytes meet, with one exception made by design: the rows
// of a TYP-B block (index from kFirstTypbIndex) that name the same item at
// the same address share one block, on the read side when their read class
// is one whose layout lets items share (1 and 5; the rows of class 4 each
// keep their own request, and rows of other classes keep the addresses they
// were stored with), on the write side always. Such rows are not flagged
// against each other.
//
// Blocks overlap when their bytes meet and they are of one area: the same
// server, side and group header, and for TYP-B blocks the same index (each
// TYP-B group lays out its own data from address 0).
#pragma once

#include <cstdint>
#include <vector>

#include "ctutil/map/plant_map.h"

// Items of one block that share bytes with another item of it.
struct ItemOverlaps {
  uint32_t block = 0;   // into PlantMap::blocks
  uint64_t pairs = 0;   // pairs of its items that share bytes
  uint32_t items = 0;   // its items that share bytes with another
  // The first pair met in address order: rows of the block, the one that
  // begins first (or comes first among rows at one address) in `first`.
  uint32_t first = 0, second = 0;
};

// A block whose bytes begin inside those of an earlier block of its area.
struct BlockOverlap {
  uint32_t block = 0;  // into PlantMap::blocks
  uint32_t other = 0;  // the block, of those that begin no later, that reaches farthest
  uint32_t from = 0, to = 0;  // the address units of `block` they share, [from, to]
};

struct Overlaps {
  std::vector<ItemOverlaps> items;   // blocks with items that share bytes, in block order
  std::vector<BlockOverlap> blocks;  // in block order
  uint64_t overlapping_items = 0;    // the items flagged, of every block
};

// Sets the `overlaps` flag of every item and block of `map` (an item: it
// shares bytes with another item of its block; a block: with another block
// of its area) and tells which they are. O(n log n) in the number of items
// and blocks.
Overlaps mark_overlaps(PlantMap *map);
