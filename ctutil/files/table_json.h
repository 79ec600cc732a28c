// A CT file as a JSON document, and back.
//
// The document is {"version": "0x0300", "tables": [...]}; each table is
//   {"type": 2002, "name": "READ_TAB", "kind": "READ_TAB",
//    "header_length": 428, "row_length": 160,
//    "header": {...fields...}, "rows": [{...fields...}, ...]}
// Headers and rows of a known layout (see record_fields.h) are objects of
// their fields in record order; those of unknown tables, or whose length is
// not the layout's, are strings of hexadecimal digits. In a record object:
// numbers are JSON numbers ("none" for 0xFFFF in an address or reference
// field); texts are strings (Windows-1252 bytes as Unicode characters), and
// a text whose field holds anything behind its terminator is
// {"text": ..., "hex": <the whole field>}; bytes that no field of the format
// names are hexadecimal and left out when they are all zero.
//
// Building is the exact inverse of the dump of a version 0x0300 file; a
// description of another version is refused, as the CT library writes only
// that one. JSON that nests objects and arrays more than 64 deep is refused
// before anything walks it. A hand-written description may leave
// out the lengths of a known layout, "kind", any field (zero) and the header
// (zero); it may write numbers as "0x..." and add "comment" strings to the
// document, a table or a record. When building, the text of a
// {"text", "hex"} pair is written over the hex bytes with its terminator, so
// an edited text keeps the bytes behind it.
#pragma once

#include <string>
#include <string_view>

#include "ctutil/files/file_image.h"

// The document of `image`, indented by two spaces, without a line end.
std::string image_json_text(const CtImage &image);

// Parses and checks a description. False with a one-line message naming the table,
// row and field when it is malformed or does not describe a CT file.
bool image_from_json_text(std::string_view text, CtImage *image, std::string *error);
