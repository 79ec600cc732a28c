// What changed between two CT files.
//
// Tables are paired by name, and the tables of a group (READ_TAB, WRITE_TAB,
// KPL_HDR) also by the group name their header holds. Several tables of one
// name and group pair by content: each with the table of the other file it
// has the most rows in common with (then row names, then an equal header,
// then the nearer place), the tables that match none in their order of
// appearance; so a READ_TAB of group "TB" inserted among three others is one
// table added, and the three keep their partners.
//
// Reported: tables removed, added, and moved (paired tables whose order
// among the other paired tables changed); for paired tables, changes of type
// and lengths and the fields of the header that differ, by name, old and new
// value side by side.
//
// Rows are aligned by content (a longest common subsequence of equal rows),
// so that a row added or removed anywhere shows once, as one line with the
// fields that name it, and the rows behind it stay silent. Between rows that
// stayed the same, a removed and an added row of the same name, or alike in
// most of their fields, are one row changed: its fields that differ are
// listed. A named row removed in one place and added in another has moved.
// Rows of different lengths are compared by position. Bytes that no field
// names, and tables of unknown kinds, are compared as bytes and reported by
// their offsets in the record.
#pragma once

#include <iosfwd>
#include <string>

#include "ctutil/ct_image.h"

// Prints the differences; returns 0 when the files hold the same tables (and
// have the same version), saying so in one line, 1 otherwise.
int print_diff(std::ostream &out, const std::string &old_path, const CtImage &old_image, const std::string &new_path,
               const CtImage &new_image);
