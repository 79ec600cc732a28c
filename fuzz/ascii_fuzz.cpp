// ASCII item files on arbitrary bytes: one line through parse_item_line and
// next_field, and the whole input as an item file through both passes of
// count_item_file and load_item_file.
//
// A field never holds more than its room nor a blank, a control character or
// a byte from 0x80 up, and never runs past the line's end; the load pass
// stores exactly the groups the count pass counted; diagnostics attached to
// the count pass change nothing it counts, and quote lines escaped.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "fuzz/fuzz_util.h"
#include "model/diagnostics.h"
#include "model/item_memory.h"
#include "model/listing.h"
#include "model/model.h"
#include "model/text.h"
#include "reader/ascii_file.h"

namespace {

using namespace fuzz_util;

std::string g_file;
std::string g_options;

bool field_is_clean(std::string_view field, std::size_t room) {
  if (field.size() > room) return false;
  for (const char c : field) {
    if (c == ' ' || static_cast<signed char>(c) < 32) return false;
  }
  return true;
}

void check_line(std::string_view input) {
  // The line is a C text: it ends at its first zero byte.
  const std::string line(input.substr(0, input.find('\0')));
  GroupDefinition def;
  const bool accepted = parse_item_line(line.c_str(), &def);
  check(accepted == (def.Header[0] != '\0'), "accepted exactly with a Header");
  check(field_is_clean(field_text(def.Header), kHeaderRoom), "Header");
  check(field_is_clean(field_text(def.Item), kItemRoom), "Item");
  check(field_is_clean(field_text(def.FirstElem), kFirstElemRoom), "FirstElem");

  // Field by field over the whole line, with a small room: the position only
  // moves forward and stays on the line.
  std::size_t position = 0;
  for (int i = 0; i < 8; ++i) {
    char field[4];
    const std::size_t before = position;
    next_field(line.c_str(), &position, field, sizeof field - 1);
    check(position >= before && position <= line.size(), "position");
    check(field_is_clean(std::string_view(field, std::strlen(field)), sizeof field - 1), "small field");
  }
}

void check_file(std::string_view input) {
  write_file(g_file, input);
  Listing listing;
  const ItemFileCount count = count_item_file(g_options.c_str(), g_options.size() + 1, 0, listing);
  std::fflush(stdout);
  check(listing.error_count() == 0 && !count.unreadable, "the item file opens");

  // With diagnostics the count pass counts the same, and the lines
  // it quotes in warnings show every control byte escaped.
  Diagnostics diagnostics;
  Listing watched;
  const ItemFileCount watched_count =
      count_item_file(g_options.c_str(), g_options.size() + 1, 0, watched, &diagnostics);
  std::fflush(stdout);
  check(watched_count.groups == count.groups, "diagnostics change no count");
  for (const Finding &w : diagnostics.findings) {
    if (w.id != Diag::line_cut && w.id != Diag::field_count && w.id != Diag::spaces_for_tabs &&
        w.id != Diag::item_file_utf8) {
      continue;
    }
    for (const char c : w.text) check(static_cast<unsigned char>(c) >= 32, "a quoted line is escaped");
  }
  ItemMemory item_memory;
  ConfigModel model;
  model = ConfigModel(1, count.groups, &item_memory);
  uint32_t cursor = 0;
  load_item_file(g_options.c_str(), g_options.size() + 1, 0, model, &cursor);
  check(cursor == count.groups, "the load pass stores what the count pass counted");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  silence_stdout();
  // The item file lies in the working directory; its name comes upper-cased
  // from the option text.
  g_file = "ITEMS.TXT";
  g_options = "Mux=1 file=items.txt";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  return check_as_line_and_file(data, size, check_line, check_file);
}
