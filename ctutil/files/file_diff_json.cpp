/*
 * Turns the record of a diff into JSON text, either one table's change on a single line or the
 * whole diff indented. Both ways build their objects through change_object, which leaves the
 * sides, field changes and event words to small helpers. Texts from the record pass through
 * cp1252_to_utf8 first, because the JSON library throws on invalid UTF-8 when it dumps. The
 * ordered JSON type keeps keys as inserted, so the order of the assignments is the order of the
 * output.
 */
#include "ctutil/files/file_diff_json.h"

#include <cstddef>
#include <nlohmann/json.hpp>

#include "ctutil/files/file_listing.h"
#include "ctutil/files/text_codec.h"

namespace {

const char *event_name(CtTableEvent event) {
  // Without a default case, a compiler that checks switches over enums can point out an event
  // added later; until it has a case here it would read as "changed".
  switch (event) {
    case CtTableEvent::removed:
      return "removed";
    case CtTableEvent::added:
      return "added";
    case CtTableEvent::moved:
      return "moved";
    case CtTableEvent::changed:
      break;
  }
  return "changed";
}

const char *event_name(CtRowEvent event) {
  switch (event) {
    case CtRowEvent::removed:
      return "removed";
    case CtRowEvent::added:
      return "added";
    case CtRowEvent::moved:
      return "moved";
    case CtRowEvent::changed:
      break;
  }
  return "changed";
}

nlohmann::ordered_json side_json(const CtTableSide &side) {
  return {{"table", side.table},
          {"label", cp1252_to_utf8(side.label)},
          {"name", cp1252_to_utf8(side.name)},
          {"rows", side.rows}};
}

nlohmann::ordered_json fields_json(const std::vector<CtFieldChange> &fields) {
  // Made an array up front, because a default-constructed value would print an empty list as null
  // instead of [].
  nlohmann::ordered_json out = nlohmann::ordered_json::array();
  for (const CtFieldChange &f : fields) {
    out.push_back({{"field", cp1252_to_utf8(f.field)},
                   {"old", cp1252_to_utf8(f.old_value)},
                   {"new", cp1252_to_utf8(f.new_value)}});
  }
  return out;
}

nlohmann::ordered_json change_object(const CtTableChange &change, bool with_rows) {
  nlohmann::ordered_json j;
  j["change"] = event_name(change.event);
  if (change.has_old) j["old"] = side_json(change.old_side);
  if (change.has_new) j["new"] = side_json(change.new_side);
  if (!change.has_old || !change.has_new) return j;
  j["entry"] = fields_json(change.entry);
  j["header"] = fields_json(change.header);
  // Indexed by the numeric value of CtRowEvent, from 0 for removed to 3 for moved; a fifth event
  // needs a larger array.
  std::size_t counts[4] = {};
  for (const CtRowChange &r : change.rows) ++counts[static_cast<std::size_t>(r.event)];
  j["row_counts"] = {{"removed", counts[static_cast<std::size_t>(CtRowEvent::removed)]},
                     {"added", counts[static_cast<std::size_t>(CtRowEvent::added)]},
                     {"changed", counts[static_cast<std::size_t>(CtRowEvent::changed)]},
                     {"moved", counts[static_cast<std::size_t>(CtRowEvent::moved)]}};
  if (!with_rows) return j;
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (const CtRowChange &r : change.rows) {
    nlohmann::ordered_json row;
    row["change"] = event_name(r.event);
    if (r.event != CtRowEvent::added) row["old_row"] = r.old_row;
    if (r.event != CtRowEvent::removed) row["new_row"] = r.new_row;
    row["key"] = cp1252_to_utf8(r.key);
    if (r.event == CtRowEvent::changed || r.event == CtRowEvent::moved) row["fields"] = fields_json(r.fields);
    rows.push_back(std::move(row));
  }
  j["rows"] = std::move(rows);
  return j;
}

}  // namespace

std::string table_change_json(const CtTableChange &change, bool with_rows) {
  return change_object(change, with_rows).dump();
}

std::string diff_json(const std::string &old_path, const std::string &new_path, const CtDiff &diff) {
  nlohmann::ordered_json j;
  j["old"] = cp1252_to_utf8(old_path);
  j["new"] = cp1252_to_utf8(new_path);
  // Also false when just the versions differ, and then "tables" is an empty array.
  j["same"] = diff.same();
  j["version"] = {{"old", version_name(diff.old_version)}, {"new", version_name(diff.new_version)}};
  nlohmann::ordered_json tables = nlohmann::ordered_json::array();
  for (const CtTableChange &c : diff.tables) tables.push_back(change_object(c, true));
  j["tables"] = std::move(tables);
  return j.dump(2);
}
