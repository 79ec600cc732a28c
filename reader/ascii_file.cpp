#include "reader/ascii_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/diagnostics.h"
#include "model/vocabulary.h"
#include "platform/platform.h"
#include "reader/keywords.h"
#include "support/ascii.h"
#include "support/numbers.h"
#include "support/text_file.h"
#include "support/utf8.h"

namespace {

bool ends_field(char c) { return static_cast<signed char>(c) < 32; }

#ifndef _WIN32
void append_component(std::string *path, const std::string &component) {
  if (!path->empty() && path->back() != '/') path->push_back('/');
  *path += component;
}

// The entry of `dir` that stands for `component`: the entry spelt exactly so,
// else the first entry in byte order that equals it without regard to case.
// The component itself when the directory cannot be listed or has no such
// entry.
std::string match_entry(const std::string &dir, const std::string &component) {
  std::vector<std::string> names;
  if (!plat_ops().list_dir(dir.empty() ? "." : dir, &names)) return component;
  const std::string *best = nullptr;
  for (const std::string &name : names) {
    if (name == component) return component;
    if (equal_ignoring_case(name, component) && (best == nullptr || name < *best)) best = &name;
  }
  return best != nullptr ? *best : component;
}

// The path of the item file `name` (upper case, "/" separators). A file with
// exactly that name is taken as it is; otherwise each component is looked up
// in its directory without regard to case, one after the other, without
// going back to try other candidates.
std::string locate_item_file(const std::string &name) {
  if (plat_file_kind(name) != FileKind::missing) return name;
  std::string path = !name.empty() && name.front() == '/' ? "/" : "";
  std::size_t start = 0;
  while (start < name.size()) {
    std::size_t end = name.find('/', start);
    if (end == std::string::npos) end = name.size();
    const std::string component = name.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    const bool relative_step = component == "." || component == "..";
    append_component(&path, relative_step ? component : match_entry(path, component));
  }
  // A name that ends with "/" names a directory and must not reach a file.
  if (!name.empty() && name.back() == '/' && path.back() != '/') path.push_back('/');
  return path;
}
#endif

// The path the item file `name` is looked for at.
std::string item_file_path(const std::string &name) {
#ifdef _WIN32
  // Windows names ignore case already: the file is opened as written.
  return name;
#else
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  return locate_item_file(path);
#endif
}

// Opens the item file `name` when it is a regular file. Directories, devices,
// pipes and sockets are refused, so that no read can block or run without
// end.
bool open_item_file(const std::string &name, uint32_t read_limit_ms, TextReader *reader) {
  const std::string path = item_file_path(name);
  if (plat_file_kind(path) != FileKind::regular) return false;
  reader->limit_ms = read_limit_ms;
  return text_open(reader, path);
}

bool absolute_path(const std::string &path) {
  if (!path.empty() && (path[0] == '/' || path[0] == '\\')) return true;
  return path.size() > 1 && path[1] == ':';
}

// For the diagnostics: the whole path an item file that does not open was
// looked for at (a relative name is taken from the working directory, not
// from the plant), and why it does not open.
std::string unopened_item_file_reason(const std::string &name) {
  const std::string path = item_file_path(name);
  std::string full = path;
  std::string dir;
  if (!absolute_path(path) && plat_ops().current_dir(&dir)) full = dir + "/" + path;
  const char *reason = "it cannot be opened for reading";
  switch (plat_file_kind(path)) {
    case FileKind::missing:
      reason = "no such file";
      break;
    case FileKind::directory:
      reason = "it is a directory";
      break;
    case FileKind::other:
      reason = "it is not a regular file";
      break;
    case FileKind::regular:
      break;
  }
  return "looked for at " + full + ": " + reason;
}

bool ends_line(char c) { return c == '\0' || c == '\n' || c == '\r'; }

// The six fields of a line, in the order the format gives them.
constexpr const char *kFieldNames[6] = {"Header", "access", "Item", "FirstElem", "Nr", "poll class"};
constexpr std::size_t kLineFields = 6;

// A line's text without its line end.
std::string_view line_body(std::string_view piece) {
  while (!piece.empty() && (piece.back() == '\n' || piece.back() == '\r')) piece.remove_suffix(1);
  return piece;
}

// A line's text for a message: without its line end, a TAB shown as \t and
// every other control byte as \xNN (NUL included), so that the line shows
// where its TABs are and nothing of it reaches a terminal raw.
std::string shown_line(std::string_view piece) {
  std::string shown;
  for (const char c : line_body(piece)) {
    const auto byte = static_cast<unsigned char>(c);
    if (c == '\t') {
      shown += "\\t";
    } else if (byte < 0x20 || byte == 0x7F) {
      char code[8];
      std::snprintf(code, sizeof code, "\\x%02X", static_cast<unsigned>(byte));
      shown += code;
    } else {
      shown += c;
    }
  }
  return shown;
}

std::string hex_byte(char c) {
  char hex[8];
  std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(c)));
  return hex;
}

// How a line is laid out: how many TAB-separated fields it has (TABs behind
// the sixth field with nothing but blanks between them do not count), and
// how many runs of blanks stand between words inside its fields.
struct LineLayout {
  std::size_t fields = 1;
  std::size_t blank_gaps = 0;
};

LineLayout layout_of(std::string_view body) {
  LineLayout layout;
  std::size_t last_with_text = 0;
  bool text_in_field = false;
  bool blanks_after_text = false;
  for (const char c : body) {
    if (c == '\t') {
      layout.fields += 1;
      text_in_field = false;
      blanks_after_text = false;
    } else if (c == ' ') {
      blanks_after_text = text_in_field;
    } else {
      if (blanks_after_text) layout.blank_gaps += 1;
      blanks_after_text = false;
      text_in_field = true;
      last_with_text = layout.fields;
    }
  }
  if (layout.fields > kLineFields) layout.fields = std::max(kLineFields, last_with_text);
  return layout;
}

// What the fields of a line are taken as, in the format's order.
std::string fields_taken(const std::string (&fields)[6]) {
  std::string taken = "read as";
  for (std::size_t k = 0; k < kLineFields; ++k) {
    taken += k == 0 ? " " : ", ";
    taken += kFieldNames[k];
    taken += " ";
    taken += fields[k].empty() ? "(empty)" : fields[k];
  }
  return taken;
}

// A line whose number of TAB-separated fields is not six: its fields are
// taken in the wrong order or not at all. When its blanks between words
// could stand for the missing TABs, they are what went wrong. `long_line`:
// the piece is part of a line longer than a piece.
void note_field_count(std::string_view piece, const LineLayout &layout, const std::string (&fields)[6], bool long_line,
                      const Reporter &report) {
  const std::string count = std::to_string(layout.fields) + (layout.fields == 1 ? " field" : " fields");
  std::string taken = fields_taken(fields);
  if (layout.fields > kLineFields) taken += "; the fields behind the sixth are ignored";
  if (long_line) {
    taken += "; the line is longer than " + std::to_string(kItemLinePiece) +
             " bytes and is read in pieces, each taken as a line of its own";
  }
  if (layout.fields < kLineFields && layout.fields + layout.blank_gaps >= kLineFields) {
    report.warn(Diag::spaces_for_tabs, shown_line(piece),
                     count + " separated by TABs, " + std::to_string(kLineFields) +
                         " expected, and blanks between words: blanks are dropped, not taken as separators, so the "
                         "words run together: " + taken);
    return;
  }
  report.warn(Diag::field_count, shown_line(piece),
                   count + ", " + std::to_string(kLineFields) + " expected: " + taken);
}

// For the diagnostics: what the program takes from one line of an item file
// without a word, though it is hardly what was meant. A field ended by a byte
// the format does not allow (a control byte, NUL included, or any byte from
// 0x80 such as an umlaut) empties the rest of the line; a line with more or
// fewer than six fields takes its fields in the wrong places; a keyword that
// is none gives the default; a number with text behind it, or none, is read
// up to where its digits end; an element count outside 1..32767 is stored in
// 16 bits. `piece` is the line as read, NUL bytes and line end included.
void note_line_mistakes(std::string_view piece, bool long_line, const Reporter &report) {
  constexpr std::size_t kRooms[6] = {kHeaderRoom, kKeywordRoom, kItemRoom, kFirstElemRoom, kKeywordRoom, kKeywordRoom};
  // The piece comes from a std::string: a zero byte follows it.
  const char *line = piece.data();
  std::string fields[6];
  std::size_t position = 0;
  std::size_t cut = std::string::npos;
  for (std::size_t k = 0; k < kLineFields; ++k) {
    char field[kItemRoom + 1];
    next_field(line, &position, field, kRooms[k]);
    fields[k] = field;
    const char stop = line[position];
    // A NUL inside the piece ends the text that is parsed and listed.
    const bool nul_inside = stop == '\0' && position < piece.size();
    if (cut == std::string::npos && (nul_inside || (ends_field(stop) && stop != '\t' && !ends_line(stop)))) {
      cut = position;
    }
  }
  if (cut != std::string::npos) {
    bool text_follows = false;
    for (std::size_t at = cut + 1; at < piece.size() && piece[at] != '\n' && piece[at] != '\r'; ++at) {
      if (piece[at] != ' ' && piece[at] != '\t' && piece[at] != '\0') text_follows = true;
    }
    if (text_follows) {
      std::string taken = fields[0].empty() ? "the line is skipped (its Header is empty)"
                                             : "Header " + fields[0] + ", the fields behind it empty";
      if (line[cut] == '\0') taken += "; the listing shows the line only up to the byte, and runs the next line on";
      report.warn(Diag::line_cut, shown_line(piece),
                       "cut at byte " + std::to_string(cut) + " (" + hex_byte(line[cut]) + "): " + taken);
    }
  }
  if (fields[0].empty()) return;
  // With the fields in the wrong places, what each of them is taken as says
  // more than warnings about the values of the fields that shifted; those,
  // here and in the stages after, are left out.
  const LineLayout layout = layout_of(line_body(piece));
  if (layout.fields != kLineFields) {
    note_field_count(piece, layout, fields, long_line, report);
    report.diagnostics->shifted_lines.emplace_back(report.place.entry, report.place.number);
    return;
  }
  const std::string access = ascii_upper(fields[1]);
  if (!access.empty() && access_code(access.c_str()) == kDefaultAccess && access != "READ") {
    report.at_field("Access").warn(Diag::access_keyword, fields[1], "READ");
  }
  const std::string poll = ascii_upper(fields[5]);
  if (!poll.empty() && poll_class(poll.c_str()) == kDefaultPollClass && poll != "ONCHG") {
    report.at_field("ReadPrio").warn(Diag::poll_keyword, fields[5], "ONCHG");
  }
  const std::string &count = fields[4];
  if (!count.empty()) {
    const int32_t value = parse_int32(count);
    const int16_t stored = static_cast<int16_t>(static_cast<uint16_t>(value));
    if (int32_text_length(count) != count.size()) {
      report.at_field("Nr").warn(Diag::number_text, count, "Nr " + std::to_string(stored));
    }
    if (value < 1 || value > 32767) {
      report.at_field("Nr").warn(Diag::element_count, count, "Nr " + std::to_string(stored));
    }
  }
}

// For the diagnostics: the first line of an item file that holds UTF-8
// (the file is then most likely saved as UTF-8, while the program reads
// Windows-1252, where each byte of such a sequence ends its field). True
// when the line holds some.
bool note_utf8(std::string_view piece, uint32_t number, const Reporter &report) {
  const std::size_t at = find_utf8_sequence(piece);
  if (at == std::string_view::npos) return false;
  std::string bytes;
  for (std::size_t k = 0; k < utf8_sequence_length(piece, at); ++k) {
    if (k > 0) bytes += ' ';
    bytes += hex_byte(piece[at + k]);
  }
  std::string taken;
  if (number == 0 && at == 0 && piece.substr(0, 3) == "\xEF\xBB\xBF") {
    taken = "the file begins with the UTF-8 byte order mark (" + bytes + "), which empties the first line's Header";
  } else {
    taken = "bytes " + bytes + " at byte " + std::to_string(at) + " are one character in UTF-8";
  }
  taken += "; the file is read as Windows-1252, where each byte from 0x80 ends its field and empties the rest of the "
           "line (this is the file's first such line)";
  report.warn(Diag::item_file_utf8, shown_line(piece), taken);
  return true;
}

// Lists the lines and counts the accepted ones. A read that fails ends the
// lines there; it is reported after them, before the closing rule.
uint32_t count_lines(TextReader *reader, std::string_view options, const std::string &name, uint32_t entry,
                     Listing &listing, Diagnostics *diagnostics) {
  listing.print("process_ascii_file: %.*s File:%s\n", static_cast<int>(options.size()), options.data(), name.c_str());
  std::string piece;
  GroupDefinition scratch;
  uint32_t number = 0;
  uint32_t line = 1;
  uint32_t groups = 0;
  // Whether the piece before ended its line, and whether UTF-8 was seen.
  bool line_ended = true;
  bool utf8_seen = false;
  while (read_piece(reader, kItemLinePiece + 1, &piece)) {
    // The piece ends at its first zero byte, for the listing as for parsing;
    // it keeps its own line end.
    listing.print("%4i:%s", static_cast<int>(number), piece.c_str());
    if (parse_item_line(piece.c_str(), &scratch)) groups += 1;
    const bool ends = piece.back() == '\n';
    if (diagnostics != nullptr) {
      const Reporter report{listing, diagnostics, SourcePlace{SourcePlace::Kind::item_line, entry, number, line, {}}};
      const bool long_line = !line_ended || (!ends && piece.size() == kItemLinePiece);
      note_line_mistakes(piece, long_line, report);
      if (!utf8_seen) utf8_seen = note_utf8(piece, number, report);
      line_ended = ends;
    }
    ++number;
    if (ends) ++line;
  }
  if (text_stalled(reader)) {
    report_read_stall(listing, diagnostics, SourcePlace{SourcePlace::Kind::item_line, entry, number, line, {}},
                      "FILE:" + name, reader->limit_ms);
  } else if (text_failed(reader)) {
    report(listing, diagnostics, Diag::item_file_unreadable,
           SourcePlace{SourcePlace::Kind::item_line, entry, number, line, {}}, "ERROR can't read FILE:%s\n",
           name.c_str());
  }
  listing.rule('-', 80);
  return groups;
}

uint32_t load_lines(TextReader *reader, uint32_t server, ConfigModel &model, uint32_t *group_cursor) {
  const std::size_t allocated = std::min(model.definitions.size(), model.states.size());
  std::string piece;
  GroupDefinition scratch;
  uint32_t accepted = 0;
  // Lines are numbered as the count pass lists them, and as an editor
  // counts them.
  uint32_t line = 1;
  for (uint32_t number = 0; read_piece(reader, kItemLinePiece + 1, &piece); ++number) {
    const uint32_t piece_line = line;
    if (piece.back() == '\n') ++line;
    if (!parse_item_line(piece.c_str(), &scratch)) continue;
    ++accepted;
    // Lines beyond the counted groups (the file grew since the count pass)
    // are not stored; they are counted, so that the change is seen.
    if (*group_cursor >= allocated) continue;
    model.definitions[*group_cursor] = scratch;
    GroupState &state = model.states[*group_cursor];
    state.Server = server;
    state.origin.item_file = true;
    state.origin.place = number;
    state.origin.line = piece_line;
    *group_cursor += 1;
  }
  return accepted;
}

// The item file named by the option text, upper-cased; none when the text
// has no "FILE=" clause.
std::optional<std::string> item_file_name(const char *options, std::size_t options_size, std::string_view *text) {
  *text = std::string_view(options, static_cast<std::size_t>(std::find(options, options + options_size, '\0') - options));
  const std::optional<FileClause> clause = find_file_clause(*text);
  if (!clause) return std::nullopt;
  return ascii_upper(text->substr(clause->name, clause->end - clause->name));
}

}  // namespace

std::string item_file_location(const std::string &name) { return item_file_path(name); }

void next_field(const char *line, std::size_t *position, char *field, std::size_t room) {
  std::size_t at = *position;
  std::size_t length = 0;
  for (; !ends_field(line[at]); ++at) {
    if (line[at] != ' ' && length < room) field[length++] = line[at];
  }
  field[length] = '\0';
  if (line[at] == '\t') ++at;
  *position = at;
}

bool parse_item_line(const char *line, GroupDefinition *definition) {
  std::memset(definition, 0, sizeof *definition);
  char keyword[kKeywordRoom + 1];
  std::size_t position = 0;

  next_field(line, &position, definition->Header, kHeaderRoom);
  next_field(line, &position, keyword, kKeywordRoom);
  definition->Access = access_code(keyword);
  next_field(line, &position, definition->Item, kItemRoom);
  next_field(line, &position, definition->FirstElem, kFirstElemRoom);
  next_field(line, &position, keyword, kKeywordRoom);
  // The field keeps the low 16 bits of the number.
  definition->Nr = static_cast<int16_t>(static_cast<uint16_t>(parse_int32(keyword)));
  next_field(line, &position, keyword, kKeywordRoom);
  definition->ReadPrio = poll_class(keyword);

  return definition->Header[0] != '\0';
}

ItemFileCount count_item_file(const char *options, std::size_t options_size, uint32_t entry, Listing &listing,
                              Diagnostics *diagnostics, uint32_t read_limit_ms) {
  ItemFileCount count;
  std::string_view text;
  const std::optional<std::string> name = item_file_name(options, options_size, &text);
  if (!name) return count;
  if (diagnostics != nullptr) diagnostics->item_file_names[entry] = *name;
  TextReader reader;
  if (!open_item_file(*name, read_limit_ms, &reader)) {
    report(listing, diagnostics, Diag::item_file_missing, table_place(entry), "ERROR can't open FILE:%s\n",
           name->c_str());
    // Where the file was looked for, and why it does not open.
    if (diagnostics != nullptr) {
      Finding &finding = diagnostics->findings.back();
      finding.text = *name;
      finding.taken_as = unopened_item_file_reason(*name);
    }
    count.unreadable = true;
    return count;
  }
  count.groups = count_lines(&reader, text, *name, entry, listing, diagnostics);
  if (text_failed(&reader)) {
    count.read_failed = true;
    count.unreadable = true;
    count.stalled = text_stalled(&reader);
  }
  text_close(&reader);
  return count;
}

ItemFileLoad load_item_file(const char *options, std::size_t options_size, uint32_t server, ConfigModel &model,
                            uint32_t *group_cursor, uint32_t read_limit_ms) {
  ItemFileLoad load;
  std::string_view text;
  const std::optional<std::string> name = item_file_name(options, options_size, &text);
  if (!name || server >= model.servers.size()) return load;
  TextReader reader;
  if (!open_item_file(*name, read_limit_ms, &reader)) return load;
  load.groups = load_lines(&reader, server, model, group_cursor);
  load.read_failed = text_failed(&reader);
  load.stalled = text_stalled(&reader);
  if (load.stalled) load.file = "FILE:" + *name;
  text_close(&reader);
  return load;
}
