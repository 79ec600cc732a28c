// Aligning the rows of two versions of a table by content, so that a row
// inserted or removed in the middle leaves the rows behind it paired with
// their old selves.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

struct RowPair {
  uint32_t old_row = 0;
  uint32_t new_row = 0;
};

// Numbers the rows of both sides so that two rows get the same number
// exactly when their bytes are equal. `old_rows` and `new_rows` hold their
// rows one after the other, `row_length` bytes each.
void number_rows(std::span<const uint8_t> old_rows, std::span<const uint8_t> new_rows, uint32_t row_length,
                 std::vector<uint32_t> *old_ids, std::vector<uint32_t> *new_ids);

// A longest common subsequence of two sequences of row numbers, as pairs of
// positions, both increasing. The common prefix and suffix are paired first;
// the middle is aligned by Myers' O(ND) algorithm, whose time is
// O((N + M) * D) and whose memory is O(D * D) for D removals and insertions.
// When the middle needs more than `most_edits` of them it is left without
// pairs, which bounds time and memory on tables that changed throughout.
// The bound that diff and check give: at most this many rows removed and
// added in the middle of a table are aligned by content (about 16 MB of
// memory); beyond, the middle of the table counts as changed throughout.
constexpr uint32_t kMostRowEdits = 2000;

std::vector<RowPair> common_rows(std::span<const uint32_t> old_ids, std::span<const uint32_t> new_ids,
                                 uint32_t most_edits);
