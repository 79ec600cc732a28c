// What a look at a plant's files wants to know beyond the listing: every
// counted error with the place it comes from, and the mistakes that pass a
// run without an error (a keyword that is none, a line cut short, a number
// with text behind it).
//
// Every kind of finding is one row of the registry below: a stable code, a
// severity, what to do about it and the section of the guide that explains
// it. The stages take a Diagnostics pointer and report to it with the place
// of each finding; the generator passes none, so its listing, files and
// speed stay as they are.
//
// Adding a kind: a value in Diag, its row in diagnostics.cpp, a row in the
// guide's table of that section (docs/guide.md), and the report where the
// stage finds it. diagnostics_test.cpp ties the three together.
#pragma once

#include <cstdint>
#include <utility>
#include <functional>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "model/listing.h"
#include "model/model.h"

enum class Severity : uint8_t {
  fatal,    // counted, and the run writes nothing
  error,    // counted
  warning,  // passes the run without an error
};

enum class Diag : uint16_t {
  // Counted by the generator.
  index_unreadable,
  source_unreadable,
  source_changed,
  wrong_table_type,
  item_file_missing,
  item_file_unreadable,
  unknown_header,
  address_range,
  typb_length_range,
  item_name_pattern,
  elements,
  bit_boundary,
  name_too_long,
  dataset_items,
  dataset_size,
  dataset_count,
  rsq_update,
  runtime_create,
  output_unconfirmed,
  out_of_memory,
  read_stalled,
  // Mistakes that pass a run.
  no_source,
  item_file_newer,
  access_keyword,
  poll_keyword,
  line_cut,
  number_text,
  element_count,
  name_twice,
  table_name_twice,
  item_overlap,
  block_overlap,
  typb_no_side,
  table_unused,
  interval_range,
  read_prio,
  length_range,
  field_count,
  spaces_for_tabs,
  header_case,
  source_misplaced,
  item_file_utf8,
  source_not_writable,
};

struct DiagKind {
  Diag id;
  std::string_view code;  // stable from version to version: "unknown-header"
  Severity severity;
  std::string_view guide;  // the guide's section that explains it: "7", "9"
  std::string_view hint;   // what to do
  // A warning about the value of one field of an item-file line: left out
  // where the line's fields are not where the format puts them, since it
  // would name the wrong thing.
  bool field_value = false;
};

// Every kind, in the order of Diag.
std::span<const DiagKind> diag_kinds();
const DiagKind &diag_kind(Diag id);
std::string_view severity_name(Severity severity);

// Where in the source configuration something comes from.
struct SourcePlace {
  enum class Kind : uint8_t {
    none,       // no single place: the run as a whole, or kpl.ct itself
    table,      // index entry `entry` of kpl.ct
    table_row,  // row `number` (from 0) of the table at `entry`
    item_line,  // a line of the item file of the server table at `entry`
    rsq_file,      // shared\ct\rsq.ct
    runtime_file,  // shared\ct\kplrsq.ct
  };
  Kind kind = Kind::none;
  uint32_t entry = 0;
  // table_row: the row, from 0. item_line: the line as the listing numbers
  // it (from 0; a line longer than a listing piece counts more than once).
  uint32_t number = 0;
  // item_line: the line as an editor counts it, from 1.
  uint32_t line = 0;
  // The field of a kpl.ct record, or the column of an item-file line, by its
  // name ("FirstElem", "Intervals"); empty when the whole row or line is meant.
  std::string_view field;
  bool operator==(const SourcePlace &) const = default;
};

inline SourcePlace place_of(const GroupOrigin &origin, std::string_view field = {}) {
  return SourcePlace{origin.item_file ? SourcePlace::Kind::item_line : SourcePlace::Kind::table_row, origin.entry,
                     origin.place, origin.line, field};
}
inline SourcePlace table_place(uint32_t entry) { return SourcePlace{SourcePlace::Kind::table, entry, 0, 0, {}}; }

// One finding. Counted errors keep the generator's words in `message` (its
// line end dropped); mistakes that pass a run say what the source holds
// (`text`) and what the program makes of it (`taken_as`).
struct Finding {
  Diag id = Diag::no_source;
  SourcePlace place;
  std::string message;
  std::string text;
  std::string taken_as;
};

struct Diagnostics {
  // In the order they were found.
  std::vector<Finding> findings;
  // The item file named by each server table (by its index entry), as the
  // count pass names it.
  std::map<uint32_t, std::string> item_file_names;
  // Called once the groups are loaded and their items analysed, before
  // request building merges chains and orders items: each group still holds
  // its own items then.
  std::function<void(const ConfigModel &)> on_loaded;
  // Item file lines, as (index entry of the server table, listing number)
  // in the order they are read, whose fields are not where the format puts
  // them (more or fewer than six). The warning about such a line says what
  // each field is taken as; warnings about the value of one of its fields
  // are left out.
  std::vector<std::pair<uint32_t, uint32_t>> shifted_lines;

  void warn(Diag id, const SourcePlace &place, std::string text, std::string taken_as) {
    if (about_shifted_field(id, place)) return;
    findings.push_back(Finding{id, place, {}, std::move(text), std::move(taken_as)});
  }
  bool about_shifted_field(Diag id, const SourcePlace &place) const;
  // A counted error found outside the stages (the run's memory).
  void note(Diag id, const SourcePlace &place, std::string message) {
    findings.push_back(Finding{id, place, std::move(message), {}, {}});
  }
};

#if defined(__GNUC__)
#define DIAG_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define DIAG_FORMAT(f, a)
#endif

// A counted problem of kind `id`: printed on the listing and counted there
// (a fatal kind also sets the listing's fatal flag), and, when `diagnostics`
// is given, noted there with its place in the listing's words.
void report(Listing &listing, Diagnostics *diagnostics, Diag id, const SourcePlace &place, const char *format, ...)
    DIAG_FORMAT(5, 6);

// A read of `file` that brought nothing within `limit_ms`: a fatal finding of
// kind read_stalled that names the file. The file's stream is abandoned, and
// the run reads no more.
void report_read_stall(Listing &listing, Diagnostics *diagnostics, const SourcePlace &place, const std::string &file,
                       uint32_t limit_ms);

// What a stage reports to while it works on one place of the source: the
// listing, the diagnostics (none for the generator) and that place. Made by
// the stage for each place and handed down to the steps that work on it.
struct Reporter {
  Listing &listing;
  Diagnostics *diagnostics = nullptr;
  SourcePlace place;

  // The same reporter for another field of the place.
  Reporter at_field(std::string_view field) const {
    Reporter other{listing, diagnostics, place};
    other.place.field = field;
    return other;
  }
  void error(Diag id, const char *format, ...) const DIAG_FORMAT(3, 4);
  void warn(Diag id, std::string text, std::string taken_as) const {
    if (diagnostics != nullptr) diagnostics->warn(id, place, std::move(text), std::move(taken_as));
  }
};

#undef DIAG_FORMAT
