// What changed between two CT files, as a record (diff_ct_images) printed as
// text (print_diff) or JSON (ctutil/files/file_diff_json.h).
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

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <string>
#include <vector>

#include "ctutil/files/file_image.h"

// One value that changed: a field by its name, a run of bytes ("bytes
// 4..7", "Name behind its end, byte 9"), or a value of the index entry
// ("type", "header length", "row length", "rows"); the values as dump shows
// them (texts quoted, bytes in hex).
struct CtFieldChange {
  std::string field;
  std::string old_value;
  std::string new_value;
};

enum class CtRowEvent : uint8_t { removed, added, changed, moved };

// One row that changed. `old_row` is its number in the old file (not for a
// row added), `new_row` in the new file (not for a row removed).
struct CtRowChange {
  CtRowEvent event = CtRowEvent::changed;
  uint32_t old_row = 0;
  uint32_t new_row = 0;
  // The fields that name the row (of the old row, except for a row added);
  // the leading bytes in hex for a row added or removed of no known layout,
  // empty for a changed row of no known layout.
  std::string key;
  std::vector<CtFieldChange> fields;  // a row changed or moved
};

// A table of one of the files.
struct CtTableSide {
  std::size_t table = 0;  // its number in the file
  std::string label;      // name, group and "#k" as the text shows it: READ_TAB "TB"#2
  std::string name;       // the index name
  uint32_t rows = 0;      // its row count
};

enum class CtTableEvent : uint8_t { removed, added, moved, changed };

struct CtTableChange {
  CtTableEvent event = CtTableEvent::changed;
  bool has_old = false;  // removed, moved, changed
  bool has_new = false;  // added, moved, changed
  CtTableSide old_side;
  CtTableSide new_side;
  // A paired table (moved or changed): what differs.
  std::vector<CtFieldChange> entry;   // type and lengths; the row count where rows cannot be aligned
  std::vector<CtFieldChange> header;  // header fields
  std::vector<CtRowChange> rows;      // in the order of the tables' rows
};

struct CtDiff {
  uint16_t old_version = kCtVersion;
  uint16_t new_version = kCtVersion;
  // Tables removed (in old order), added (in new order), then the paired
  // tables that moved or changed (in new order).
  std::vector<CtTableChange> tables;

  bool same() const { return old_version == new_version && tables.empty(); }
};

// What changed from `old_image` to `new_image`; every table of both carries
// its header and rows (CtTable::has_data).
CtDiff diff_ct_images(const CtImage &old_image, const CtImage &new_image);

// One line for a table: "added LABEL (table N), R rows", "removed ...",
// "moved LABEL (table O -> N)", "changed LABEL (table N)", for a paired
// table followed by what changed in it (": header, 2 rows added").
std::string table_change_summary(const CtTableChange &change);

// The text of one paired table's changes, as print_diff prints them (one
// line an element, without line ends).
std::vector<std::string> table_change_lines(const CtTableChange &change);

// Prints the differences; returns 0 when the files hold the same tables (and
// have the same version), saying so in one line, 1 otherwise.
int print_diff(std::ostream &out, const std::string &old_path, const std::string &new_path, const CtDiff &diff);
