// Item ordering and merging: the final set and order of every group's items,
// and the read and write block layout of TYP-B groups.
//
// The three sorts are one exchange sort: for each position i, for each later
// position j, the item now at j is compared with the item now at i and the
// two whole records are exchanged when the sort's rule says so. Items with
// equal keys come out in the order this procedure gives them, and the output
// depends on it. Names compare byte by byte as unsigned values up to their
// terminator; a name field without one holds a 128-character name.
#pragma once

#include <cstddef>

#include "model/model.h"
#include "model/records.h"
#include "requests/ordering_workspace.h"

// The head of the chain that group g continues: its items join that
// group's block. False for a group that heads its own block.
bool chain_head_of(const ConfigModel &model, std::size_t g, std::size_t *head);

// Moves the items of every chained TYP-A group behind those of the group that
// heads its chain and ORs its Access into the head's. The chained group keeps
// its definition, header and Chain, but no items.
void merge_chained_groups(ConfigModel &model);

// TYP-B read side: sorts by ReadName, then ReadCode (larger first), then Array
// (larger first when Rcod is equal); gives every block of items with the same
// ReadName and Rcod one start address in 32-bit words. Sets Radr and
// ReadAddr; marks items that need no more room than their block already has
// with Rcod -1; may change ReadCode and WriteCode. The sorts of this and the
// two below take their working memory from `workspace`.
void layout_read_blocks(ItemRecord *items, std::size_t count, OrderingWorkspace &workspace);

// TYP-B write side: sorts by WriteName, then Array (larger first); gives every
// block of items with the same WriteName one start address. Sets Wadr and
// WriteAddr; marks items that are not written on their own with Wcod -1.
void layout_write_blocks(ItemRecord *items, std::size_t count, OrderingWorkspace &workspace);

// The block passes of the two layouts on items already in their order:
// layout_read_blocks and layout_write_blocks without the sort.
void assign_read_blocks(ItemRecord *items, std::size_t count);
void assign_write_blocks(ItemRecord *items, std::size_t count);

// Sorts by Wadr, smallest first; items without a write address (0xFFFF) end
// last. This order is final.
void sort_by_write_address(ItemRecord *items, std::size_t count, OrderingWorkspace &workspace);
