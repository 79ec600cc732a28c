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
bool open_item_file(const std::string &name, TextReader *reader) {
  const std::string path = item_file_path(name);
  if (plat_file_kind(path) != FileKind::regular) return false;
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

// For the diagnostics: what the program takes from one line of an item file
// without a word, though it is hardly what was meant. A field ended by a byte
// the format does not allow (a control byte, or any byte from 0x80 such as an
// umlaut) empties the rest of the line; a keyword that is none gives the
// default; a number with text behind it, or none, is read up to where its
// digits end; an element count outside 1..32767 is stored in 16 bits.
void note_line_mistakes(const char *line, const Reporter &report) {
  constexpr std::size_t kRooms[6] = {kHeaderRoom, kKeywordRoom, kItemRoom, kFirstElemRoom, kKeywordRoom, kKeywordRoom};
  std::string fields[6];
  std::size_t position = 0;
  std::size_t cut = std::string::npos;
  for (std::size_t k = 0; k < 6; ++k) {
    char field[kItemRoom + 1];
    next_field(line, &position, field, kRooms[k]);
    fields[k] = field;
    const char stop = line[position];
    if (cut == std::string::npos && ends_field(stop) && stop != '\t' && !ends_line(stop)) cut = position;
  }
  std::string text(line);
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  if (cut != std::string::npos) {
    bool text_follows = false;
    for (std::size_t at = cut + 1; !ends_line(line[at]); ++at) {
      if (line[at] != ' ' && line[at] != '\t') text_follows = true;
    }
    if (text_follows) {
      std::string taken = fields[0].empty() ? "the line is skipped (its Header is empty)"
                                             : "Header " + fields[0] + ", the fields behind it empty";
      char hex[8];
      std::snprintf(hex, sizeof hex, "0x%02X", static_cast<unsigned>(static_cast<unsigned char>(line[cut])));
      report.warn(Diag::line_cut, text, "cut at byte " + std::to_string(cut) + " (" + hex + "): " + taken);
    }
  }
  if (fields[0].empty()) return;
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
  while (read_piece(reader, kItemLinePiece + 1, &piece)) {
    // The piece ends at its first zero byte, for the listing as for parsing;
    // it keeps its own line end.
    listing.print("%4i:%s", static_cast<int>(number), piece.c_str());
    if (parse_item_line(piece.c_str(), &scratch)) groups += 1;
    if (diagnostics != nullptr) {
      const Reporter report{listing, diagnostics, SourcePlace{SourcePlace::Kind::item_line, entry, number, line, {}}};
      note_line_mistakes(piece.c_str(), report);
    }
    ++number;
    if (piece.back() == '\n') ++line;
  }
  if (text_failed(reader)) {
    report(listing, diagnostics, Diag::item_file_unreadable, SourcePlace{SourcePlace::Kind::item_line, entry, number, line, {}},
           "ERROR can't read FILE:%s\n", name.c_str());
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
                              Diagnostics *diagnostics) {
  ItemFileCount count;
  std::string_view text;
  const std::optional<std::string> name = item_file_name(options, options_size, &text);
  if (!name) return count;
  if (diagnostics != nullptr) diagnostics->item_file_names[entry] = *name;
  TextReader reader;
  if (!open_item_file(*name, &reader)) {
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
  }
  text_close(&reader);
  return count;
}

ItemFileLoad load_item_file(const char *options, std::size_t options_size, uint32_t server, ConfigModel &model,
                            uint32_t *group_cursor) {
  ItemFileLoad load;
  std::string_view text;
  const std::optional<std::string> name = item_file_name(options, options_size, &text);
  if (!name || server >= model.servers.size()) return load;
  TextReader reader;
  if (!open_item_file(*name, &reader)) return load;
  load.groups = load_lines(&reader, server, model, group_cursor);
  load.read_failed = text_failed(&reader);
  text_close(&reader);
  return load;
}
