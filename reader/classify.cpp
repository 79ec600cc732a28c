#include "reader/classify.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>

#include "model/diagnostics.h"
#include "model/text.h"
#include "model/vocabulary.h"
#include "support/ascii.h"

namespace {

// Removes the leading "*" of a star group's Header: the rest of the text and
// its terminator move one place forward; the bytes behind stay.
void remove_star(char (&header)[16]) {
  const std::size_t length = field_text(header).size();
  std::memmove(header, header + 1, length - 1);
  // A Header that filled its field has no terminator to move.
  header[length - 1] = '\0';
}

// Puts the groups loaded since the last call into the index under their
// Header text.
void enter_loaded_groups(HeaderIndex &index, const ConfigModel &model, uint32_t loaded) {
  for (uint32_t g = index.entered; g < loaded; ++g) {
    const GroupDefinition &def = model.definitions[g];
    index.groups[std::string(field_text(def.Header))].push_back(g);
    if (def.Header[0] == '*') index.starred.push_back(g);
  }
  index.entered = std::max(index.entered, loaded);
}

// Every loaded group whose Header begins with "*" becomes a star group and
// loses that one "*" (a Header of several loses one per call), and is listed
// under its new text.
void remove_stars(HeaderIndex &index, ConfigModel &model) {
  std::size_t kept = 0;
  for (const uint32_t g : index.starred) {
    GroupDefinition &def = model.definitions[g];
    model.states[g].StarHeader = 1;
    remove_star(def.Header);
    index.groups[std::string(field_text(def.Header))].push_back(g);
    if (def.Header[0] == '*') index.starred[kept++] = g;
  }
  index.starred.resize(kept);
}

// The groups whose Header is `text`, ascending. Drops the stale entries of
// groups listed under an older text.
std::vector<uint32_t> groups_named(HeaderIndex &index, const ConfigModel &model, std::string_view text) {
  const auto found = index.groups.find(std::string(text));
  if (found == index.groups.end()) return {};
  std::vector<uint32_t> &groups = found->second;
  std::erase_if(groups, [&](uint32_t g) { return field_text(model.definitions[g].Header) != text; });
  if (!std::is_sorted(groups.begin(), groups.end())) std::sort(groups.begin(), groups.end());
  return groups;
}

// The Chain of each group in `own` (ascending) that takes a TYP-A table: a
// group continues the chain of the group before it when both have the same
// server and poll class, and then names the group that heads the chain; -1
// for a group that heads one. A TYP-B group heads a chain of its own but
// never joins one.
std::vector<int32_t> chain_of_groups(const std::vector<uint32_t> &own, const ConfigModel &model, uint16_t type) {
  std::vector<int32_t> chains(own.size(), -1);
  int64_t head = -1;
  for (std::size_t k = 0; k < own.size(); ++k) {
    const uint32_t g = own[k];
    if (head != -1) {
      const uint32_t h = static_cast<uint32_t>(head);
      if (model.states[h].Server != model.states[g].Server ||
          model.definitions[h].ReadPrio != model.definitions[g].ReadPrio) {
        head = -1;
      }
    }
    if (type == kTypaTable) chains[k] = static_cast<int32_t>(head);
    if (head == -1) head = g;
  }
  return chains;
}

// A star group takes the star values of its star header table.
void take_star_values(GroupState &state, const GroupHeader &table, Listing &listing) {
  const std::string_view name = field_text(table.TableName);
  listing.print("FOUND StarHeaderName: %.*s\n", static_cast<int>(name.size()), name.data());
  state.StarValue1 = table.ValueA;
  state.StarValue2 = table.ValueC;
}

// Group g takes the table: its header, its type and its place in a chain.
void attach_table(ConfigModel &model, uint32_t g, const GroupHeader &table, uint16_t type, int32_t chain) {
  model.headers[g] = table;
  model.states[g].Type = type;
  model.states[g].Chain = chain;
  if (type == kTypbTable) model.definitions[g].Access &= 0x00FF;
}

// The items of group g from its table.
Classified expand_items(CtHandle *handle, ConfigModel &model, uint32_t g, uint16_t type, ItemBudget &items,
                        Listing &listing, Diagnostics *diagnostics, uint32_t entry) {
  if (type == kTypaTable) {
    return analyse_typa_group(model, g, items, listing, diagnostics) ? Classified::done : Classified::item_limit;
  }
  // The limit is checked before the rows are read; rows of any other length
  // would not fit the item records and are not read.
  TypbRows rows;
  rows.count = handle->entry.row_count;
  rows.entry = entry;
  if (!items_fit(items, rows.count)) return Classified::item_limit;
  std::unique_ptr<ItemRecord[]> records;
  if (rows.count > 0 && handle->entry.row_length == sizeof(ItemRecord)) {
    records = std::make_unique_for_overwrite<ItemRecord[]>(rows.count);
    if (ct_read_rows(handle, records.get(), 0, rows.count) == CT_OK) {
      rows.records = std::span<const ItemRecord>(records.get(), rows.count);
    } else {
      rows.unreadable = true;
    }
  }
  switch (analyse_typb_group(model, g, rows, items, listing, diagnostics)) {
    case TypbAnalysis::done:
    case TypbAnalysis::length_out_of_range:
      return Classified::done;
    case TypbAnalysis::item_limit:
      return Classified::item_limit;
    case TypbAnalysis::rows_unreadable:
      return Classified::unreadable;
  }
  return Classified::done;
}

// Keeps the table for the look for Headers that differ from a table's name
// only in case.
void note_table_met(HeaderIndex &index, std::string_view name, uint32_t loaded) {
  std::vector<HeaderIndex::MetTable> &met = index.tables_met[ascii_upper(name)];
  const auto same = std::find_if(met.begin(), met.end(), [&](const HeaderIndex::MetTable &t) { return t.name == name; });
  if (same == met.end()) {
    met.push_back(HeaderIndex::MetTable{std::string(name), loaded});
  } else {
    same->loaded = std::max(same->loaded, loaded);
  }
}

}  // namespace

// The effect of the table on the loaded groups is that of visiting them in
// order: each loses a leading "*", then takes the star values when the table
// is its star header table, then the table itself when it is its table. Only
// the removal of stars concerns every group; it changes nothing that the
// other steps of an earlier group look at, so it is done for all groups
// first, and the other steps visit just the groups the index names, in group
// order, so that their lines come in group order.
Classified classify_table(CtHandle *handle, uint16_t type, uint32_t loaded, HeaderIndex &index, ConfigModel &model,
                          ItemBudget &items, Listing &listing, Diagnostics *diagnostics, uint32_t entry) {
  GroupHeader table;
  if (ct_read_header_record(handle, &table, sizeof table) != CT_OK) return Classified::unreadable;
  const std::string_view name = field_text(table.TableName);

  enter_loaded_groups(index, model, loaded);
  remove_stars(index, model);
  if (diagnostics != nullptr) note_table_met(index, name, loaded);

  const std::vector<uint32_t> own = groups_named(index, model, name);
  std::vector<uint32_t> starred;
  if (!name.empty() && name[0] == '*') starred = groups_named(index, model, name.substr(1));
  const std::vector<int32_t> chains = chain_of_groups(own, model, type);

  Classified result = Classified::done;
  std::size_t next_own = 0;
  std::size_t next_starred = 0;
  while (next_own < own.size() || next_starred < starred.size()) {
    const bool star_first =
        next_starred < starred.size() && (next_own == own.size() || starred[next_starred] < own[next_own]);
    if (star_first) {
      take_star_values(model.states[starred[next_starred++]], table, listing);
      continue;
    }
    const uint32_t g = own[next_own];
    attach_table(model, g, table, type, chains[next_own]);
    ++next_own;
    const Classified expanded = expand_items(handle, model, g, type, items, listing, diagnostics, entry);
    if (expanded == Classified::item_limit) return expanded;
    if (expanded == Classified::unreadable) result = expanded;
  }
  return result;
}

void note_headers_in_other_case(const HeaderIndex &index, const ConfigModel &model, Diagnostics *diagnostics) {
  if (diagnostics == nullptr || index.tables_met.empty()) return;
  const uint32_t groups = std::min<uint32_t>(model.GroupCount, static_cast<uint32_t>(model.states.size()));
  for (uint32_t g = 0; g < groups; ++g) {
    const uint16_t type = model.states[g].Type;
    if (type == kTypaTable || type == kTypbTable) continue;
    const std::string_view header = field_text(model.definitions[g].Header);
    if (header.empty()) continue;
    const auto found = index.tables_met.find(ascii_upper(header));
    if (found == index.tables_met.end()) continue;
    for (const HeaderIndex::MetTable &table : found->second) {
      if (table.loaded <= g) continue;
      // A star group's Header as written, with its star.
      const std::string star = model.states[g].StarHeader != 0 ? "*" : "";
      diagnostics->warn(Diag::header_case, place_of(model.states[g].origin, "Header"), star + std::string(header),
                        "no table has this name (names are compared with their case): did you mean " + star +
                            table.name + "?");
      break;
    }
  }
}

void list_group_headers(const ConfigModel &model, int32_t verbose_level, Listing &listing,
                        Diagnostics *diagnostics) {
  for (uint32_t g = 0; g < model.GroupCount; ++g) {
    const GroupDefinition &def = model.definitions[g];
    const std::string_view header = field_text(def.Header);
    const int header_length = static_cast<int>(header.size());
    const int gi = static_cast<int>(g);
    switch (model.states[g].Type) {
      case kTypaTable:
        if (verbose_level >= 1) {
          const std::string_view item = field_text(def.Item);
          const std::string_view first = field_text(def.FirstElem);
          listing.print("%3i: TYP-A   Header:%16.*s Item:%30.*s FirstElem: %10.*s Nr:%3i Chain:%i\n", gi,
                        header_length, header.data(), static_cast<int>(item.size()), item.data(),
                        static_cast<int>(first.size()), first.data(), def.Nr, model.states[g].Chain);
        }
        break;
      case kTypbTable:
        if (verbose_level >= 1) listing.print("%3i: TYP-B   Header:%16.*s \n", gi, header_length, header.data());
        break;
      default:
        report(listing, diagnostics, Diag::unknown_header, place_of(model.states[g].origin, "Header"),
               "%3i: UNKNOWN Header:%16.*s **************** ERROR ******************\n", gi, header_length,
                      header.data());
        break;
    }
  }
}
