// Human-readable listings of CT files: the index, and every table decoded by
// field name.
#pragma once

#include <iosfwd>
#include <string>
#include <string_view>

#include "ctutil/files/file_image.h"
#include "ctutil/files/record_fields.h"

// The index: the file's version, then one line per table.
void print_index(std::ostream &out, const std::string &path, const CtImage &image);

// Every table with its header and rows, one field a line.
void print_dump(std::ostream &out, const std::string &path, const CtImage &image);

// Windows-1252 bytes as a quoted UTF-8 text for a terminal: quotes and
// backslashes escaped, control characters as \xNN.
std::string quoted_text(std::string_view bytes);

// A field's value as the listings show it: a number ("none" for 0xFFFF in
// an address or reference field), a quoted text, or hexadecimal bytes.
std::string field_value_text(const FieldDef &field, const uint8_t *record);

// "version 0x0300"-style text of a file version.
std::string version_name(uint16_t version);

// The table's name as shown (its index name, control characters escaped).
std::string shown_name(const CtIndexEntry &entry);
