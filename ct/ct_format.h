// The bytes of a CT file: file header, index entries, table data.
//
// A CT file holds named, typed tables. It begins with the file header, then
// the index (one entry per table), then the table data: for each entry with a
// non-zero data offset, its header record followed by its rows. All numbers
// are little-endian and nothing is padded. Files of version 0x0200 have a
// shorter header and index entry with 16-bit fields; they are read, widened to
// the current form, and never written.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

constexpr uint16_t kCtMagic = 0x5443;  // the bytes "CT"
constexpr uint16_t kCtVersion = 0x0300;
constexpr uint16_t kCtVersionOld = 0x0200;

constexpr uint32_t kCtHeaderSize = 8;
constexpr uint32_t kCtEntrySize = 28;
constexpr uint32_t kCtOldHeaderSize = 6;
constexpr uint32_t kCtOldEntrySize = 22;
constexpr std::size_t kCtNameSize = 10;

struct CtFileHeader {
  uint16_t magic = 0;
  uint16_t version = 0;
  uint32_t entry_count = 0;
};

// One index entry, in the current form. A name of 10 characters has no
// terminating zero.
struct CtIndexEntry {
  uint16_t type = 0;
  char name[kCtNameSize] = {};
  uint32_t data_offset = 0;  // 0: the table has no data
  uint32_t header_length = 0;
  uint32_t row_length = 0;
  uint32_t row_count = 0;
};

// Byte offsets inside the 8-byte file header and the 28-byte index entry.
namespace ct_offset {
constexpr std::size_t magic = 0, version = 2, entry_count = 4;
constexpr std::size_t type = 0, name = 2, data_offset = 12, header_length = 16, row_length = 20, row_count = 24;
// The entry of a version 0x0200 file: u16 type, name, u32 data offset, then
// 16-bit header length, row length and row count.
constexpr std::size_t old_data_offset = 12, old_header_length = 16, old_row_length = 18, old_row_count = 20;
}  // namespace ct_offset

void ct_encode_file_header(const CtFileHeader &header, uint8_t out[kCtHeaderSize]);
// Decodes magic and version, and the entry count of the version's layout.
CtFileHeader ct_decode_file_header(const uint8_t *in, uint16_t version);
void ct_encode_entry(const CtIndexEntry &entry, uint8_t out[kCtEntrySize]);
CtIndexEntry ct_decode_entry(const uint8_t in[kCtEntrySize]);
CtIndexEntry ct_decode_old_entry(const uint8_t in[kCtOldEntrySize]);

// The entry's name as a text (at most 10 characters, up to its first zero).
std::string ct_entry_name(const CtIndexEntry &entry);
// Sets the name: the first 10 characters of `name`, padded with zero bytes.
void ct_set_entry_name(CtIndexEntry *entry, const char *name);

// Bytes of a table's data: header and rows.
inline uint64_t ct_data_size(const CtIndexEntry &entry) {
  return uint64_t{entry.header_length} + uint64_t{entry.row_count} * entry.row_length;
}

// Whether the entry's table lies inside a file of `file_size` bytes: an entry
// without a data offset has neither header nor rows; any other ends at or
// before the end of the file (computed without overflow).
inline bool ct_entry_inside(const CtIndexEntry &entry, uint64_t file_size) {
  if (entry.data_offset == 0) return entry.header_length == 0 && entry.row_count == 0;
  const uint64_t size = ct_data_size(entry);
  return size <= file_size && entry.data_offset <= file_size - size;
}
