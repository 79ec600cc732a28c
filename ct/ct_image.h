// A CT file's tables in memory: each with its index entry, header and rows,
// as ctutil reads and writes them.
#pragma once

#include <cstdint>
#include <vector>

#include "ct/ct_format.h"

struct CtTable {
  CtIndexEntry entry;           // as the index holds it
  std::vector<uint8_t> header;  // entry.header_length bytes
  std::vector<uint8_t> rows;    // entry.row_count rows of entry.row_length bytes, one after the other
  // False for a table of which only the index entry is given: its header and
  // rows were left where they are (header and rows are empty).
  bool has_data = true;
};

struct CtImage {
  uint16_t version = kCtVersion;
  std::vector<CtTable> tables;
};

inline const uint8_t *row_bytes(const CtTable &table, uint32_t row) {
  return table.rows.data() + uint64_t{row} * table.entry.row_length;
}
