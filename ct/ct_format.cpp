/*
 * Translates file headers and index entries between structs and their little-endian bytes, one
 * field at a time at the ct_offset positions, so struct padding never reaches the file. Both entry
 * decoders yield the same CtIndexEntry, while the encoders write just the current layout. Magic,
 * version and ranges are not checked here, and buffers must be full size.
 */
#include "ct/ct_format.h"

#include <cstring>

#include "support/bytes.h"

void ct_encode_file_header(const CtFileHeader &header, uint8_t out[kCtHeaderSize]) {
  le_put_u16(out + ct_offset::magic, header.magic);
  le_put_u16(out + ct_offset::version, header.version);
  le_put_u32(out + ct_offset::entry_count, header.entry_count);
}

// The `version` argument, not the version decoded from `in`, selects the layout: `in` must hold 6
// bytes for kCtVersionOld, otherwise 8.
CtFileHeader ct_decode_file_header(const uint8_t *in, uint16_t version) {
  CtFileHeader header;
  header.magic = le_get_u16(in + ct_offset::magic);
  header.version = le_get_u16(in + ct_offset::version);
  // In an old file bytes 6 and 7 already belong to the first entry, so a 32-bit read would mix its
  // type into the count.
  header.entry_count = version == kCtVersionOld ? le_get_u16(in + ct_offset::entry_count)
                                                : le_get_u32(in + ct_offset::entry_count);
  return header;
}

void ct_encode_entry(const CtIndexEntry &entry, uint8_t out[kCtEntrySize]) {
  le_put_u16(out + ct_offset::type, entry.type);
  std::memcpy(out + ct_offset::name, entry.name, kCtNameSize);
  le_put_u32(out + ct_offset::data_offset, entry.data_offset);
  le_put_u32(out + ct_offset::header_length, entry.header_length);
  le_put_u32(out + ct_offset::row_length, entry.row_length);
  le_put_u32(out + ct_offset::row_count, entry.row_count);
}

CtIndexEntry ct_decode_entry(const uint8_t in[kCtEntrySize]) {
  CtIndexEntry entry;
  entry.type = le_get_u16(in + ct_offset::type);
  std::memcpy(entry.name, in + ct_offset::name, kCtNameSize);
  entry.data_offset = le_get_u32(in + ct_offset::data_offset);
  entry.header_length = le_get_u32(in + ct_offset::header_length);
  entry.row_length = le_get_u32(in + ct_offset::row_length);
  entry.row_count = le_get_u32(in + ct_offset::row_count);
  return entry;
}

CtIndexEntry ct_decode_old_entry(const uint8_t in[kCtOldEntrySize]) {
  CtIndexEntry entry;
  entry.type = le_get_u16(in + ct_offset::type);
  std::memcpy(entry.name, in + ct_offset::name, kCtNameSize);
  entry.data_offset = le_get_u32(in + ct_offset::old_data_offset);
  // Read as 32 bits, a header length of 2 followed by a row length of 5 would become 0x00050002.
  entry.header_length = le_get_u16(in + ct_offset::old_header_length);
  entry.row_length = le_get_u16(in + ct_offset::old_row_length);
  entry.row_count = le_get_u16(in + ct_offset::old_row_count);
  return entry;
}

std::string ct_entry_name(const CtIndexEntry &entry) {
  // The search is bounded because a full name has no zero; strlen would run on into data_offset.
  const void *end = std::memchr(entry.name, 0, kCtNameSize);
  const std::size_t length = end != nullptr ? static_cast<std::size_t>(static_cast<const char *>(end) - entry.name)
                                            : kCtNameSize;
  return std::string(entry.name, length);
}

void ct_set_entry_name(CtIndexEntry *entry, const char *name) {
  // Clearing first leaves no tail of a longer old name, but also means `name` must not point into
  // this entry.
  std::memset(entry->name, 0, kCtNameSize);
  for (std::size_t i = 0; i < kCtNameSize && name[i] != '\0'; ++i) entry->name[i] = name[i];
}
