/*
 * Prints the model as column-aligned text without changing it. print_report gates by level: the
 * server summary comes first, then, from level 2, one block per group that has items, which
 * print_group fills from the group's definition, header and state and passes item by item to
 * print_item. Texts in fixed fields are measured by text_length, and addresses go through
 * print_address, so that an absent one shows as a hyphen.
 */
#include "tool/report.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#include "model/model.h"
#include "model/vocabulary.h"
#include "model/text.h"

namespace {

// Width of a server row whose texts fit their columns: 4 for the number, then 1 + 16, 1 + 30 and 1
// + 30 give 83.
constexpr int kSummaryRule = 83;
constexpr int kGroupRule = 143;

// Fixed text fields end at their first zero byte or at the end of the field;
// the length travels as the precision so printing never reads past a field.
template <std::size_t N>
int text_length(const char (&field)[N]) {
  return static_cast<int>(field_text(field).size());
}

// The hex columns show the 32-bit value of the sign-widened field, so a
// negative code shows all eight digits.
unsigned hex_of(int32_t value) { return static_cast<unsigned>(value); }

// A value that has no word prints ERROR: 0 and 11 do, while 10 gives ONCHG.
std::string_view poll_word(uint16_t read_prio) {
  const std::string_view word = poll_class_word(read_prio);
  return word.empty() ? "ERROR" : word;
}

void print_server_summary(const ConfigModel &model, Listing &listing) {
  listing.rule('-', kSummaryRule);
  listing.text("OPC Servers:\n");
  listing.print(" ServerHeaders:%i ReadHeaders:%i WriteHeaders :%i\n", static_cast<int>(model.ServerCount),
              static_cast<int>(model.ReadHeaders), static_cast<int>(model.WriteHeaders));
  listing.rule('.', kSummaryRule);
  for (std::size_t s = 0; s < model.servers.size(); ++s) {
    const ServerRecord &server = model.servers[s];
    // The 16 and 30 only pad on the left, and the precision is the text's own length, so a
    // 37-character ident prints whole and pushes the rest of its row to the right.
    listing.print("%4i %16.*s %30.*s %30.*s\n", static_cast<int>(s), text_length(server.ServerName), server.ServerName,
                text_length(server.ServerIdent), server.ServerIdent, text_length(server.ServerOptions),
                server.ServerOptions);
  }
  listing.rule('-', kSummaryRule);
}

// The order of the columns must follow the heading that print_group prints; nothing but the two
// texts themselves keeps them in step.
void print_item(const ItemRecord &item, Listing &listing) {
  listing.print("%4i %4i %4i", static_cast<int>(item.Item), static_cast<int>(item.Array), static_cast<int>(item.Rlen));
  print_address(item.Radr, listing);
  listing.print(" %4i", static_cast<int>(item.Rofs));
  listing.print(" %5i", static_cast<int>(item.REcod));
  listing.print(" %4i", static_cast<int>(item.Rcod));
  listing.print(" %4i", static_cast<int>(item.Wlen));
  print_address(item.Wadr, listing);
  listing.print(" %4i", static_cast<int>(item.Wofs));
  listing.print(" %4i", static_cast<int>(item.Wcod));
  print_address(item.Rref, listing);
  listing.print(" %30.*s", text_length(item.ReadName), item.ReadName);
  print_address(item.ReadAddr, listing);
  listing.print(" %4x %30.*s", hex_of(item.ReadCode), text_length(item.WriteName), item.WriteName);
  print_address(item.WriteAddr, listing);
  listing.print(" %4x\n", hex_of(item.WriteCode));
}

void print_group(uint32_t g, const GroupDefinition &def, const GroupHeader &header, const GroupState &state,
                 Listing &listing) {
  // Any type other than kTypbTable is shown as TYP-A.
  const char *kind = state.Type == kTypbTable ? "TYP-B" : "TYP-A";
  listing.print("%s HEADER:%3i %16.*s\n", kind, static_cast<int>(g), text_length(def.Header), def.Header);
  listing.print("  Server: %3i Access:%4x NrItems:%i MinAddr:%4i DataLength:%4i found_write_ref:%i\n",
              static_cast<int>(state.Server), static_cast<unsigned>(def.Access), nr_items(state),
              static_cast<int>(state.MinAddr), static_cast<int>(state.DataLength), state.found_write_ref);
  listing.print("  ReadItems:%i  WriteItems:%i Boundary:%i RdIdx:%i  WrIdx:%i\n", state.ReadItems, state.WriteItems,
              static_cast<int>(state.Boundary), static_cast<int>(header.RdIdx), static_cast<int>(header.WrIdx));
  listing.print("  RdIntervalChange: %6i RdIntervalContinous:%6i StarHeader:%i ReadPrio:", state.RdIntervalChange,
              state.RdIntervalContinous, static_cast<int>(state.StarHeader));
  listing.text(" ");
  // A string_view need not end in a zero byte, so the word goes out through text and not through a
  // %s.
  listing.text(poll_word(def.ReadPrio));
  listing.text("\n");
  listing.text(
      "Item Array Rlen Radr Rofs REcod Rcod Wlen Wadr Wofs Wcod  Rref                       ReadName   Addr Code"
      "                      WriteName   Addr Code\n");
  listing.rule('.', kGroupRule);
  for (const ItemRecord &item : state.Items) print_item(item, listing);
  listing.rule('-', kGroupRule);
}

}  // namespace

void print_address(uint16_t value, Listing &listing) {
  if (value == kNone16) {
    // Six characters, as " %5i" gives for the other 16-bit values, since 65534 has five digits;
    // the columns stay aligned.
    listing.text("     -");
  } else {
    listing.print(" %5i", static_cast<int>(value));
  }
}

void print_report(const ConfigModel &model, int32_t verbose_level, Listing &listing) {
  if (verbose_level < 1) return;
  print_server_summary(model, listing);
  if (verbose_level < 2) return;
  // The three group arrays are indexed together and always have one length.
  for (std::size_t g = 0; g < model.states.size(); ++g) {
    const GroupState &state = model.states[g];
    // A skipped group keeps its number: with items in groups 0 and 2 only, the headers show 0 and
    // 2.
    if (state.Items.empty()) continue;
    print_group(static_cast<uint32_t>(g), model.definitions[g], model.headers[g], state, listing);
  }
}
