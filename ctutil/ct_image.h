// A whole CT file in memory: its version and every table with its index
// entry, header and rows, read and written through the CT library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ct/ct_format.h"

struct CtTable {
  CtIndexEntry entry;           // as the index holds it; the data offset only as read
  std::vector<uint8_t> header;  // entry.header_length bytes
  std::vector<uint8_t> rows;    // entry.row_count rows of entry.row_length bytes, one after the other
};

struct CtImage {
  uint16_t version = kCtVersion;
  std::vector<CtTable> tables;
};

inline const uint8_t *row_bytes(const CtTable &table, uint32_t row) {
  return table.rows.data() + uint64_t{row} * table.entry.row_length;
}

// Reads the index of a CT file (tables without header and rows). False with
// a message when it cannot be read.
bool read_ct_index(const std::string &path, CtImage *image, std::string *error);
// Reads a whole CT file. A table whose data does not lie inside the file is
// refused; a table without data (data offset 0) must have neither header
// nor rows.
bool read_ct_image(const std::string &path, CtImage *image, std::string *error);
// Writes the tables as a new CT file in the library's compact form (version
// 0x0300), replacing `path` only when everything was written. Refuses tables
// that the library cannot write: rows of length 0, names with bytes behind
// their terminator.
bool write_ct_image(const std::string &path, const CtImage &image, std::string *error);

// The CT library's result code as a short text.
std::string ct_result_text(int32_t rc);
