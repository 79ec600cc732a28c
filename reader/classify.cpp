#include "reader/classify.h"

#include <cstdio>
#include <cstring>
#include <string>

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

}  // namespace

void classify_table(CtHandle *handle, uint16_t type) {
  RunValues &run = run_values();
  ConfigModel &model = run.model;
  GroupHeader scratch;
  read_header_record(handle, &scratch, sizeof scratch);
  const std::string_view table = field_text(scratch.TableName);
  const uint32_t row_count = handle->entry.row_count;

  int64_t chain_head = -1;
  // Only groups already loaded take part.
  const uint32_t loaded = std::min<uint32_t>(run.group_cursor, model.GroupCount);
  for (uint32_t g = 0; g < loaded; ++g) {
    GroupDefinition &def = model.definitions[g];
    GroupState &state = model.states[g];
    if (def.Header[0] == '*') {
      state.StarHeader = 1;
      remove_star(def.Header);
    }
    const std::string_view header = field_text(def.Header);
    if (table.size() == header.size() + 1 && table[0] == '*' && table.substr(1) == header) {
      std::printf("FOUND StarHeaderName: %.*s\n", static_cast<int>(table.size()), table.data());
      state.StarValue1 = scratch.ValueA;
      state.StarValue2 = scratch.ValueC;
    }
    if (header != table) continue;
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
