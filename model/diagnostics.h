// What a look at a plant's files wants to know beyond the listing: every
// counted error with the place it comes from, and the mistakes that pass a
// run without an error (a keyword that is none, a line cut short, a number
// with text behind it). The stages tell it through the run's Listing when
// one is attached; the generator attaches none, so its listing, files and
// speed stay as they are.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/listing.h"
#include "model/model.h"

// Where in the source configuration something comes from.
struct SourcePlace {
  enum class Kind : uint8_t {
    none,       // no single place: the run as a whole
    table,      // index entry `entry` of kpl.ct
    table_row,  // row `number` (from 0) of the table at `entry`
    item_line,  // line `number` (from 0, as the listing numbers it) of the item file of the server table at `entry`
  };
  Kind kind = Kind::none;
  uint32_t entry = 0;
  uint32_t number = 0;
  bool operator==(const SourcePlace &) const = default;
};

inline SourcePlace place_of(const GroupOrigin &origin) {
  return SourcePlace{origin.item_file ? SourcePlace::Kind::item_line : SourcePlace::Kind::table_row, origin.entry,
                     origin.place};
}

// A counted error, in the program's words (its line end dropped).
struct ErrorNote {
  std::string message;
  SourcePlace place;
};

// A mistake that passes without an error: `code` names its kind, `text` is
// what the source holds, `taken_as` what the program makes of it.
struct WarningNote {
  std::string code;
  SourcePlace place;
  std::string text;
  std::string taken_as;
};

struct Diagnostics {
  // Where the stage that reports is at the moment.
  SourcePlace place;
  std::vector<ErrorNote> errors;
  std::vector<WarningNote> warnings;
  // The item file named by each server table (by its index entry), as the
  // count pass names it.
  std::map<uint32_t, std::string> item_file_names;
  // Called once the groups are loaded and their items analysed, before
  // request building merges chains and orders items: each group still holds
  // its own items then.
  std::function<void(const ConfigModel &)> on_loaded;

  // Item file lines, as (index entry of the server table, line number) in
  // the order they are read, whose fields are not where the format puts them
  // (more or fewer than six). The warning about such a line says what each
  // field is taken as; warnings about the value of one of its fields would
  // name the wrong thing and are left out.
  std::vector<std::pair<uint32_t, uint32_t>> shifted_lines;

  void warn(std::string code, std::string text, std::string taken_as) {
    if (about_shifted_field(code)) return;
    warnings.push_back(WarningNote{std::move(code), place, std::move(text), std::move(taken_as)});
  }

  // Whether a warning of kind `code` at the current place is about the value
  // of a field of a shifted line.
  bool about_shifted_field(std::string_view code) const {
    if (place.kind != SourcePlace::Kind::item_line || shifted_lines.empty()) return false;
    constexpr std::string_view kFieldValueKinds[] = {"access-keyword", "poll-keyword", "number-text", "element-count"};
    if (std::find(std::begin(kFieldValueKinds), std::end(kFieldValueKinds), code) == std::end(kFieldValueKinds)) {
      return false;
    }
    return std::binary_search(shifted_lines.begin(), shifted_lines.end(), std::make_pair(place.entry, place.number));
  }
};

// Tells the diagnostics attached to `listing`, if any, where the stage is.
inline void set_place(Listing &listing, const SourcePlace &place) {
  if (Diagnostics *diagnostics = listing.diagnostics()) diagnostics->place = place;
}
