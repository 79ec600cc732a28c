#include "reader/classify.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "items/items.h"
#include "model/run.h"
#include "model/text.h"
#include "reader/source_reader.h"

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
const std::vector<uint32_t> &groups_named(HeaderIndex &index, const ConfigModel &model, std::string_view text) {
  static const std::vector<uint32_t> none;
  const auto found = index.groups.find(std::string(text));
  if (found == index.groups.end()) return none;
  std::vector<uint32_t> &groups = found->second;
  std::erase_if(groups, [&](uint32_t g) { return field_text(model.definitions[g].Header) != text; });
  if (!std::is_sorted(groups.begin(), groups.end())) std::sort(groups.begin(), groups.end());
  return groups;
}

}  // namespace

// The effect of the table on the loaded groups is that of visiting them in
// order: each loses a leading "*", then takes the star values when the table
// is its star header table, then the table itself when it is its table. Only
// the removal of stars concerns every group; it changes nothing that the
// other steps of an earlier group look at, so it is done for all groups
// first, and the other steps visit just the groups the index names, in group
// order.
void classify_table(CtHandle *handle, uint16_t type) {
  RunValues &run = run_values();
  ConfigModel &model = run.model;
  GroupHeader scratch;
  read_header_record(handle, &scratch, sizeof scratch);
  const std::string_view table = field_text(scratch.TableName);
  const uint32_t row_count = handle->entry.row_count;

  // Only groups already loaded take part.
  const uint32_t loaded = std::min<uint32_t>(run.group_cursor, model.GroupCount);
  HeaderIndex &index = run.header_index;
  enter_loaded_groups(index, model, loaded);
  remove_stars(index, model);

  // The matching groups, ascending (copies of the index's lists).
  const std::vector<uint32_t> own = groups_named(index, model, table);
  std::vector<uint32_t> starred;
  if (!table.empty() && table[0] == '*') starred = groups_named(index, model, table.substr(1));

  int64_t chain_head = -1;
  std::size_t next_own = 0;
  std::size_t next_starred = 0;
  while (next_own < own.size() || next_starred < starred.size()) {
    const bool star_first =
        next_starred < starred.size() && (next_own == own.size() || starred[next_starred] < own[next_own]);
    if (star_first) {
      GroupState &state = model.states[starred[next_starred++]];
      std::printf("FOUND StarHeaderName: %.*s\n", static_cast<int>(table.size()), table.data());
      state.StarValue1 = scratch.ValueA;
      state.StarValue2 = scratch.ValueC;
      continue;
    }
    const uint32_t g = own[next_own++];
    GroupDefinition &def = model.definitions[g];
    GroupState &state = model.states[g];
    if (chain_head != -1) {
      const uint32_t head = static_cast<uint32_t>(chain_head);
      if (model.states[head].Server != state.Server || model.definitions[head].ReadPrio != def.ReadPrio) {
        chain_head = -1;
      }
    }
    model.headers[g] = scratch;
    state.Type = type;
    if (type == kTypaTable) {
      state.Chain = static_cast<int32_t>(chain_head);
      analyse_typa_group(handle, g);
    } else {
      state.Chain = -1;
      def.Access &= 0x00FF;
      analyse_typb_group(handle, g, row_count);
    }
    if (chain_head == -1) chain_head = g;
  }
}

void list_group_headers() {
  RunValues &run = run_values();
  const ConfigModel &model = run.model;
  for (uint32_t g = 0; g < model.GroupCount; ++g) {
    const GroupDefinition &def = model.definitions[g];
    const std::string_view header = field_text(def.Header);
    const int header_length = static_cast<int>(header.size());
    const int gi = static_cast<int>(g);
    switch (model.states[g].Type) {
      case kTypeA:
        if (run.VerboseLevel >= 1) {
          const std::string_view item = field_text(def.Item);
          const std::string_view first = field_text(def.FirstElem);
          std::printf("%3i: TYP-A   Header:%16.*s Item:%30.*s FirstElem: %10.*s Nr:%3i Chain:%i\n", gi, header_length,
                      header.data(), static_cast<int>(item.size()), item.data(), static_cast<int>(first.size()),
                      first.data(), def.Nr, model.states[g].Chain);
        }
        break;
      case kTypeB:
        if (run.VerboseLevel >= 1) std::printf("%3i: TYP-B   Header:%16.*s \n", gi, header_length, header.data());
        break;
      default:
        std::printf("%3i: UNKNOWN Header:%16.*s **************** ERROR ******************\n", gi, header_length,
                    header.data());
        run.ErrorCount += 1;
        break;
    }
  }
}
