// Whole CT files read into memory (ct/ct_image.h) and written from it,
// through the CT library.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ct/ct.h"
#include "ct/ct_image.h"

// Reads the index of a CT file (tables without header and rows). False with
// a message when it cannot be read.
bool read_ct_index(const std::string &path, CtImage *image, std::string *error);
// Reads a whole CT file. A table whose data does not lie inside the file is
// refused; a table without data (data offset 0) must have neither header
// nor rows.
bool read_ct_image(const std::string &path, CtImage *image, std::string *error);
// The same for the tables of type `type` alone: the others are given by
// their index entry (CtTable::has_data false), so that memory follows the
// tables read, not the file.
bool read_ct_image_of_type(const std::string &path, uint16_t type, CtImage *image, std::string *error);
// The tables of an open handle, read as read_ct_image (or, with
// `only_type`, read_ct_image_of_type) reads a file: for the tables that a
// write handle committed into memory (CtHandle::memory_target); `label`
// names them in messages.
bool read_ct_image_from(CtHandle *handle, const std::string &label, bool only_type, uint16_t type, CtImage *image,
                        std::string *error);
// Whether the CT file at `path` holds the same tables as the open handle
// `tables` (of each, the tables of type `type` alone, when `only_type`): in
// the same order, with the same index values (but data offsets), headers
// and rows. Both are read in blocks and compared as they come, so that
// large files cost no memory of their own. False also when the file cannot
// be read.
bool ct_same_tables(const std::string &path, CtHandle *tables, bool only_type, uint16_t type);
// Writes the tables as a new CT file in the library's compact form (version
// 0x0300), replacing `path` only when everything was written. Refuses tables
// that the library cannot write: rows of length 0, names with bytes behind
// their terminator. Commit files of `path` left by writers that were killed
// (whose processes no longer run on this machine) are removed.
bool write_ct_image(const std::string &path, const CtImage &image, std::string *error);

// The CT library's result code as a short text.
std::string ct_result_text(int32_t rc);
