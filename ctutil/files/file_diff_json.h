// The record of ctutil/files/file_diff.h as JSON: `ctutil diff --json`, and the
// changes of `ctutil check --json`, one object per table in both.
#pragma once

#include <string>

#include "ctutil/files/file_diff.h"

// One table: "change" ("removed", "added", "moved", "changed"); "old" and
// "new" (the sides it has: "table" number, "label", "name", "rows" count);
// for a paired table "entry" and "header" (arrays of {"field", "old",
// "new"}), "row_counts" ({"removed", "added", "changed", "moved"}) and,
// `with_rows`, "rows" (one object per row: "change", "old_row" and/or
// "new_row", "key", and for a changed or moved row "fields"). Texts of the
// files (Windows-1252) are given as UTF-8. The text of the object, on one
// line.
std::string table_change_json(const CtTableChange &change, bool with_rows);

// The whole diff: "old" and "new" (the paths), "same", "version" ({"old",
// "new"}), "tables" (the object of each table, rows included); indented by
// two spaces, without a line end.
std::string diff_json(const std::string &old_path, const std::string &new_path, const CtDiff &diff);
