#include "tool/report.h"

#include <cstdint>
#include <cstdio>
#include <string>

#include "model/model.h"
#include "model/run.h"
#include "model/text.h"

namespace {

constexpr int kSummaryRule = 83;
constexpr int kGroupRule = 143;

void print_rule(char c, int count) {
  std::string line(static_cast<std::size_t>(count), c);
  line += '\n';
  std::fputs(line.c_str(), stdout);
}

// Fixed text fields end at their first zero byte or at the end of the field;
// the length travels as the precision so printing never reads past a field.
template <std::size_t N>
int text_length(const char (&field)[N]) {
  return static_cast<int>(field_text(field).size());
}

// The hex columns show the 32-bit value of the sign-widened field, so a
// negative code shows all eight digits.
unsigned hex_of(int32_t value) { return static_cast<unsigned>(value); }

const char *poll_word(uint16_t read_prio) {
  static const char *const kPollWords[] = {" 1POLL\n", " 2POLL\n", " 3POLL\n", " 4POLL\n", " 5POLL\n",
                                           " 6POLL\n", " 7POLL\n", " 8POLL\n", " 9POLL\n"};
  if (read_prio >= 1 && read_prio <= 9) return kPollWords[read_prio - 1];
  if (read_prio == 10) return " ONCHG\n";
  return " ERROR\n";
}

void print_server_summary(const ConfigModel &model) {
  print_rule('-', kSummaryRule);
  std::fputs("OPC Servers:\n", stdout);
  std::printf(" ServerHeaders:%i ReadHeaders:%i WriteHeaders :%i\n", static_cast<int>(model.ServerCount),
              static_cast<int>(model.ReadHeaders), static_cast<int>(model.WriteHeaders));
  print_rule('.', kSummaryRule);
  for (std::size_t s = 0; s < model.servers.size(); ++s) {
    const ServerRecord &server = model.servers[s];
    std::printf("%4i %16.*s %30.*s %30.*s\n", static_cast<int>(s), text_length(server.ServerName), server.ServerName,
                text_length(server.ServerIdent), server.ServerIdent, text_length(server.ServerOptions),
                server.ServerOptions);
  }
  print_rule('-', kSummaryRule);
}

void print_item(const ItemRecord &item) {
  std::printf("%4i %4i %4i", static_cast<int>(item.Item), static_cast<int>(item.Array), static_cast<int>(item.Rlen));
  print_address(item.Radr);
  std::printf(" %4i", static_cast<int>(item.Rofs));
  std::printf(" %5i", static_cast<int>(item.REcod));
  std::printf(" %4i", static_cast<int>(item.Rcod));
  std::printf(" %4i", static_cast<int>(item.Wlen));
  print_address(item.Wadr);
  std::printf(" %4i", static_cast<int>(item.Wofs));
  std::printf(" %4i", static_cast<int>(item.Wcod));
  print_address(item.Rref);
  std::printf(" %30.*s", text_length(item.ReadName), item.ReadName);
  print_address(item.ReadAddr);
  std::printf(" %4x %30.*s", hex_of(item.ReadCode), text_length(item.WriteName), item.WriteName);
  print_address(item.WriteAddr);
  std::printf(" %4x\n", hex_of(item.WriteCode));
}

void print_group(uint32_t g, const GroupDefinition &def, const GroupHeader &header, const GroupState &state) {
  const char *kind = state.Type == kTypeB ? "TYP-B" : "TYP-A";
  std::printf("%s HEADER:%3i %16.*s\n", kind, static_cast<int>(g), text_length(def.Header), def.Header);
  std::printf("  Server: %3i Access:%4x NrItems:%i MinAddr:%4i DataLength:%4i found_write_ref:%i\n",
              static_cast<int>(state.Server), static_cast<unsigned>(def.Access), nr_items(state),
              static_cast<int>(state.MinAddr), static_cast<int>(state.DataLength), state.found_write_ref);
  std::printf("  ReadItems:%i  WriteItems:%i Boundary:%i RdIdx:%i  WrIdx:%i\n", state.ReadItems, state.WriteItems,
              static_cast<int>(state.Boundary), static_cast<int>(header.RdIdx), static_cast<int>(header.WrIdx));
  std::printf("  RdIntervalChange: %6i RdIntervalContinous:%6i StarHeader:%i ReadPrio:", state.RdIntervalChange,
              state.RdIntervalContinous, static_cast<int>(state.StarHeader));
  std::fputs(poll_word(def.ReadPrio), stdout);
  std::fputs(
      "Item Array Rlen Radr Rofs REcod Rcod Wlen Wadr Wofs Wcod  Rref                       ReadName   Addr Code"
      "                      WriteName   Addr Code\n",
      stdout);
  print_rule('.', kGroupRule);
  for (const ItemRecord &item : state.Items) print_item(item);
  print_rule('-', kGroupRule);
}

}  // namespace

void print_address(uint16_t value) {
  if (value == kNone16) {
    std::fputs("     -", stdout);
  } else {
    std::printf(" %5i", static_cast<int>(value));
  }
}

void print_report() {
  const RunValues &run = run_values();
  if (run.VerboseLevel < 1) return;
  const ConfigModel &model = run.model;
  print_server_summary(model);
  if (run.VerboseLevel < 2) return;
  // The three group arrays are indexed together and always have one length.
  for (std::size_t g = 0; g < model.states.size(); ++g) {
    const GroupState &state = model.states[g];
    if (state.Items.empty()) continue;
    print_group(static_cast<uint32_t>(g), model.definitions[g], model.headers[g], state);
  }
}
