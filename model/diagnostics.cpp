/*
 * Keeps the fixed table of everything the generator can find wrong, and turns a printf-style
 * report into listing output and, on request, a stored finding. The numeric value of a Diag is its
 * index in the table, so each lookup is a plain array access whose correctness rests on the order
 * checked at compile time. Counted problems reach the file-local report_v through report or
 * Reporter::error; it takes the fatal flag from the table, hands the text to the listing and then
 * notes it in the diagnostics, if there are some. Warnings don't pass through here except for the
 * test whether one concerns a field of a shifted line.
 */
#include "model/diagnostics.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <string>

namespace {

// Rows must stand in the order of Diag. The tests hold further rules: a code is unique, uses only
// lower-case letters, digits and hyphens, and becomes the enumerator's name when its hyphens turn
// into underscores (read-prio, read_prio); the hint is not empty; the guide section is "9" for a
// warning and "7" for the rest. The severity is more than a label, since report_v derives the
// listing's fatal flag from it. A trailing true sets field_value, which lets about_shifted_field
// suppress that warning.
constexpr DiagKind kKinds[] = {
    {Diag::index_unreadable, "index-unreadable", Severity::fatal, "7",
     "save kpl.ct again from the configurator (or restore it); `ctutil list` shows its index. When the file is "
     "sound, check the disk or the network drive"},
    {Diag::source_unreadable, "source-unreadable", Severity::fatal, "7",
     "restore kpl.ct: save it again from the configurator, or build it with `ctutil build`"},
    {Diag::source_changed, "source-changed", Severity::fatal, "7",
     "nothing to correct: kpl.ct or an item file was saved while it was read; the next start generates again"},
    {Diag::wrong_table_type, "wrong-table-type", Severity::error, "7",
     "remove the table of that type, or check that the file is the driver's kpl.ct"},
    {Diag::item_file_missing, "item-file-missing", Severity::error, "7",
     "a relative FILE= name is taken from the working directory of the process that starts the generator, not "
     "from the plant: give FILE= a full path, or put the file where the runtime starts"},
    {Diag::item_file_unreadable, "item-file-unreadable", Severity::error, "7",
     "check the disk or the network drive, or copy the file to a sound place and correct the FILE= clause"},
    {Diag::unknown_header, "unknown-header", Severity::error, "7",
     "correct the group's Header so that it names a TYP-A or TYP-B table of kpl.ct exactly (case counts), or add "
     "the table; the group gets no items"},
    {Diag::address_range, "address-range", Severity::error, "7",
     "correct FirstElem, the step or Nr so that every address lies in 0..65535; the group gets no items"},
    {Diag::typb_length_range, "typb-length-range", Severity::error, "7",
     "correct LN or the ARY numbers of the row so that every length lies in 0..32767; the group gets no items from "
     "the table"},
    {Diag::item_name_pattern, "item-name-pattern", Severity::error, "7",
     "close the brace of the name pattern ({N}); the group gets no items"},
    {Diag::elements, "elements", Severity::error, "7", "give the element count (Nr) from 1 to 32767"},
    {Diag::bit_boundary, "bit-boundary", Severity::error, "7",
     "use a table of byte, word or double-word units for a name pattern"},
    {Diag::name_too_long, "name-too-long", Severity::error, "7",
     "shorten the item name or the group's prefix to 127 characters in all; the name is cut"},
    {Diag::dataset_items, "dataset-items", Severity::fatal, "7", "split the group (with its chain) into several"},
    {Diag::dataset_size, "dataset-size", Severity::fatal, "7",
     "split the group, or bring its addresses closer: one read block spans at most 65535 bytes"},
    {Diag::dataset_count, "dataset-count", Severity::fatal, "7", "make fewer, larger groups"},
    {Diag::rsq_update, "rsq-update", Severity::error, "7",
     "make rsq.ct readable as a CT file (restore it, or check that no other program holds it); the next start "
     "tries again"},
    {Diag::runtime_create, "runtime-create", Severity::error, "7",
     "make shared\\ct writable and give the disk room; the next start tries again"},
    {Diag::output_unconfirmed, "output-unconfirmed", Severity::error, "7",
     "check the disk (the system's log tells of its errors) or the network drive; the file is written, and the "
     "next start generates again"},
    {Diag::out_of_memory, "out-of-memory", Severity::fatal, "7",
     "close other programs; look for name patterns with huge element counts"},
    {Diag::read_stalled, "read-stalled", Severity::fatal, "7",
     "bring the network share or the disk that holds the file back, or copy the file to a sound place; the next "
     "start generates again (CVREADLIMIT sets how long a read may bring nothing)"},

    {Diag::no_source, "no-source", Severity::warning, "9",
     "check the application directory (-A or CVAPP); the runtime finds nothing to do there"},
    {Diag::item_file_newer, "item-file-newer", Severity::warning, "9",
     "the next start finds the configuration up to date and does not read the item file: run dad_avaz -C once "
     "(or save kpl.ct again) so that the change is applied"},
    {Diag::access_keyword, "access-keyword", Severity::warning, "9",
     "write one of READ, RD/WR, WRITE, SRD, SRDC, SRS, SRSC, READEn or RDEn/WR (n from 0 to 9)", true},
    {Diag::poll_keyword, "poll-keyword", Severity::warning, "9", "write ONCHG or one of 1POLL to 9POLL", true},
    {Diag::line_cut, "line-cut", Severity::warning, "9",
     "write item file lines in plain ASCII: a field ends at any byte from 0x80 (an umlaut, say) and at any control "
     "character but TAB, and the rest of the line is lost"},
    {Diag::number_text, "number-text", Severity::warning, "9",
     "write a plain base-10 number (FirstElem: ADDRESS or ADDRESS:STEP); the digits end the number", true},
    {Diag::element_count, "element-count", Severity::warning, "9",
     "give Nr from 1 to 32767; split a larger pattern into several groups", true},
    {Diag::name_twice, "name-twice", Severity::warning, "9",
     "remove the line or row written twice, or give the items names of their own"},
    {Diag::table_name_twice, "table-name-twice", Severity::warning, "9",
     "give each table a name of its own, or remove the one that is not meant"},
    {Diag::item_overlap, "item-overlap", Severity::warning, "9",
     "correct FirstElem (or the step) so that the items of one block do not share bytes (a pattern counting down "
     "reads 4 bytes per element whatever its step); in a TYP-B table remove the copy of a row of read class 4"},
    {Diag::block_overlap, "block-overlap", Severity::warning, "9",
     "correct FirstElem of one of the groups, or give both the same poll class so that they are read as one "
     "block"},
    {Diag::typb_no_side, "typb-no-side", Severity::warning, "9",
     "set ReadTagRef and WriteTagRef to 65535 (none) in a row that names its own read and write names: any other "
     "value, 0 included, refers to a tag and empties the name"},
    {Diag::table_unused, "table-unused", Severity::warning, "9",
     "remove the table, or correct the Header of the group that should name it"},
    {Diag::interval_range, "interval-range", Severity::warning, "9",
     "give each poll interval in seconds from 0 to 2147483 (the milliseconds must fit a signed 32-bit field)"},
    {Diag::read_prio, "read-prio", Severity::warning, "9",
     "give ReadPrio 1 to 9 (polled, 1POLL to 9POLL) or 10 (read on change, ONCHG)"},
    {Diag::length_range, "length-range", Severity::warning, "9",
     "give a step (a single item: a multiplier) from 0 up whose length, the table's unit in bytes times the step, "
     "is at most 32767: let a pattern count up, as a step that counts down writes a negative length"},
    {Diag::field_count, "field-count", Severity::warning, "9",
     "write six fields separated by TABs: Header, access, Item, FirstElem, Nr, poll class; leave a field empty "
     "between two TABs rather than out"},
    {Diag::spaces_for_tabs, "spaces-for-tabs", Severity::warning, "9",
     "separate the fields with TABs, not blanks (an editor may turn TABs into blanks: switch that off for item files)"},
    {Diag::header_case, "header-case", Severity::warning, "9",
     "write the Header as the table's name is written: names are compared with their case"},
    {Diag::source_misplaced, "source-misplaced", Severity::warning, "9",
     "the generator reads only shared\\ct\\kpl.ct below the application directory: move the kpl.ct you mean there, "
     "and remove the other"},
    {Diag::item_file_utf8, "item-file-utf8", Severity::warning, "9",
     "save the item file as Windows-1252 (ANSI), not UTF-8; better still, keep it to plain ASCII"},
    {Diag::source_not_writable, "source-not-writable", Severity::warning, "9",
     "let the account that starts the runtime write shared\\ct\\kpl.ct (clear its read-only attribute, or give that "
     "account the right to write it): a start copies the new kplrsq.ct's time stamps to it, and without them every "
     "start generates the configuration again"},
};

// Evaluated by the compiler, so a misplaced row stops the build instead of giving a finding
// another kind's severity and hint. For example, address_range has the value 7; if one row above
// it were left out, it would stand at index 6 and the result would be false. The loop visits the
// rows that are there, so a value added at the end of Diag needs its row added by hand.
constexpr bool in_order() {
  for (std::size_t n = 0; n < std::size(kKinds); ++n) {
    if (static_cast<std::size_t>(kKinds[n].id) != n) return false;
  }
  return true;
}
static_assert(in_order(), "the registry lists every kind in the order of Diag");

}  // namespace

// The span refers to the static array, so callers may keep it, and the string views in its rows,
// for the whole run.
std::span<const DiagKind> diag_kinds() { return kKinds; }

// Diagnostics::warn asks this before it stores a finding, and drops the warning on true. A line
// therefore has to be entered in shifted_lines before the warnings about its fields are raised; a
// later entry removes nothing already stored.
bool Diagnostics::about_shifted_field(Diag id, const SourcePlace &place) const {
  // Only kinds marked field_value can be dropped: on a shifted line a poll-keyword warning goes,
  // while line-cut stays because it concerns the line itself.
  if (place.kind != SourcePlace::Kind::item_line || shifted_lines.empty() || !diag_kind(id).field_value) return false;
  // The binary search needs shifted_lines in ascending order, by entry first and then by number,
  // so lines have to be appended that way. With (1, 4) and (2, 7) stored, a place with entry 2 and
  // number 7 matches, and entry 1 with number 7 does not. The key is the listing's number, not the
  // editor's line, which may differ.
  return std::binary_search(shifted_lines.begin(), shifted_lines.end(), std::make_pair(place.entry, place.number));
}

// No bounds check: the id must be an enumerator that has a row. The reference stays valid for the
// whole run.
const DiagKind &diag_kind(Diag id) { return kKinds[static_cast<std::size_t>(id)]; }

// The switch has no default, so compilers that check enum switches can point out a severity added
// without a name.
std::string_view severity_name(Severity severity) {
  switch (severity) {
    case Severity::fatal:
      return "fatal";
    case Severity::error:
      return "error";
    case Severity::warning:
      return "warning";
  }
  // Reached only by a value outside the enumeration.
  return "";
}

namespace {

// Common end of report and Reporter::error, which need a va_list version because a function can't
// pass its own "..." on to another. The caller starts and ends args; after the call it may do
// nothing with them but va_end.
void report_v(Listing &listing, Diagnostics *diagnostics, Diag id, const SourcePlace &place, const char *format,
              va_list args) {
  // Kinds of severity error and warning both give false here, so only a fatal row raises the flag.
  const bool fatal = diag_kind(id).severity == Severity::fatal;
  if (diagnostics == nullptr) {
    // Without diagnostics the listing formats the arguments itself and no message string is built.
    // The return comes before va_copy, so there is no copy to end on this path.
    listing.report_v(fatal, format, args);
    return;
  }
  // The text is formatted twice, first to measure and then to write. The first pass uses args up,
  // so the copy has to be taken before it.
  va_list again;
  va_copy(again, args);
  const int length = std::vsnprintf(nullptr, 0, format, args);
  std::string message;
  // A result of 0 or a negative one (a formatting error) leaves the message empty; the problem is
  // still handed to the listing and noted under its kind and place.
  if (length > 0) {
    // One byte more than the text, because vsnprintf also writes a terminating null; the second
    // resize cuts it off. "ERROR T1 ->Address 70000\n" measures 25, so the buffer has 26 bytes,
    // the message ends with 25, and the finding keeps 24 once the line end is gone.
    message.resize(static_cast<std::size_t>(length) + 1);
    std::vsnprintf(message.data(), message.size(), format, again);
    message.resize(static_cast<std::size_t>(length));
  }
  va_end(again);
  // The listing has to get the text first, with its line end, so that it prints the same as
  // without diagnostics. After this the line end is stripped and the string is moved into the
  // finding.
  listing.report_text(fatal, message);
  while (!message.empty() && message.back() == '\n') message.pop_back();
  diagnostics->note(id, place, std::move(message));
}

}  // namespace

void report(Listing &listing, Diagnostics *diagnostics, Diag id, const SourcePlace &place, const char *format, ...) {
  va_list args;
  va_start(args, format);
  report_v(listing, diagnostics, id, place, format, args);
  va_end(args);
}

// The limit is shown in the unit that keeps it exact: 30000 becomes "30 s", 1500 becomes "1500
// ms", and 0 counts as whole seconds and gives "0 s".
void report_read_stall(Listing &listing, Diagnostics *diagnostics, const SourcePlace &place, const std::string &file,
                       uint32_t limit_ms) {
  // Whole seconds as seconds, shorter limits (set by tests) in milliseconds.
  const std::string limit = limit_ms % 1000 == 0 ? std::to_string(limit_ms / 1000) + " s"
                                                 : std::to_string(limit_ms) + " ms";
  // Going through report gives the stall the same counting and noting as other counted problems;
  // the fatal flag comes from the read_stalled row, not from the word FATAL in the text.
  report(listing, diagnostics, Diag::read_stalled, place, "FATAL: no answer from %s for %s: reading given up\n",
         file.c_str(), limit.c_str());
}

// Does the same as report, with the listing, diagnostics and place this reporter holds. It can be
// const because it changes only what its reference and pointer lead to. To name another field,
// call it on the result of at_field.
void Reporter::error(Diag id, const char *format, ...) const {
  va_list args;
  va_start(args, format);
  report_v(listing, diagnostics, id, place, format, args);
  va_end(args);
}
