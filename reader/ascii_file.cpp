#include "reader/ascii_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "model/run.h"
#include "platform/platform.h"
#include "reader/keywords.h"
#include "support/numbers.h"
#include "support/text_file.h"

namespace {

constexpr std::string_view kFileClause = "FILE=";

bool ends_field(char c) { return static_cast<signed char>(c) < 32; }

char ascii_upper_char(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

std::string ascii_upper(std::string text) {
  for (char &c : text) c = ascii_upper_char(c);
  return text;
}

#ifndef _WIN32
bool same_ignoring_case(const std::string &a, const std::string &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper_char(a[i]) != ascii_upper_char(b[i])) return false;
  }
  return true;
}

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
    if (same_ignoring_case(name, component) && (best == nullptr || name < *best)) best = &name;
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

// Opens the item file `name` when it is a regular file. Directories, devices,
// pipes and sockets are refused, so that no read can block or run without
// end.
bool open_item_file(const std::string &name, TextReader *reader) {
#ifdef _WIN32
  // Windows names ignore case already: the file is opened as written.
  const std::string &path = name;
#else
  std::string path = name;
  std::replace(path.begin(), path.end(), '\\', '/');
  path = locate_item_file(path);
#endif
  if (plat_file_kind(path) != FileKind::regular) return false;
  return text_open(reader, path);
}

void count_lines(TextReader *reader, const std::string &options, const std::string &name) {
  RunValues &run = run_values();
  std::printf("process_ascii_file: %s File:%s\n", options.c_str(), name.c_str());
  std::string piece;
  GroupDefinition scratch;
  uint32_t number = 0;
  while (read_piece(reader, kItemLinePiece + 1, &piece)) {
    // The piece ends at its first zero byte, for the listing as for parsing;
    // it keeps its own line end.
    std::printf("%4i:%s", static_cast<int>(number), piece.c_str());
    if (parse_item_line(piece.c_str(), &scratch) == 1) run.model.GroupCount += 1;
    ++number;
  }
  std::printf("%s\n", std::string(80, '-').c_str());
}

void load_lines(TextReader *reader, uint32_t server_number) {
  RunValues &run = run_values();
  ConfigModel &model = run.model;
  const std::size_t allocated = std::min(model.definitions.size(), model.states.size());
  std::string piece;
  GroupDefinition scratch;
  while (read_piece(reader, kItemLinePiece + 1, &piece)) {
    if (parse_item_line(piece.c_str(), &scratch) == 0) continue;
    // Lines beyond the counted groups (the file grew since the count pass)
    // are ignored.
    if (run.group_cursor >= allocated) break;
    model.definitions[run.group_cursor] = scratch;
    model.states[run.group_cursor].Server = server_number;
    run.group_cursor += 1;
  }
}

}  // namespace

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

int parse_item_line(const char *line, GroupDefinition *definition) {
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

  return definition->Header[0] != '\0' ? 1 : 0;
}

void process_ascii_file(int mode, const char *options, std::size_t options_size, uint32_t server_number) {
  const std::string stored(options, std::find(options, options + options_size, '\0'));
  const std::string upper = ascii_upper(stored);
  const std::size_t clause = upper.find(kFileClause);
  if (clause == std::string::npos) return;
  const std::size_t begin = clause + kFileClause.size();
  const std::size_t end = upper.find(' ', begin);
  const std::string name = upper.substr(begin, end == std::string::npos ? std::string::npos : end - begin);

  const bool counting = mode == kAsciiCountPass;
  RunValues &run = run_values();
  if (!counting && server_number >= run.model.servers.size()) return;

  TextReader reader;
  if (!open_item_file(name, &reader)) {
    if (counting) {
      std::printf("ERROR can't open FILE:%s\n", name.c_str());
      run.ErrorCount += 1;
    }
    return;
  }
  if (counting) {
    count_lines(&reader, stored, name);
  } else {
    load_lines(&reader, server_number);
  }
  text_close(&reader);
}
