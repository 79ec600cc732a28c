/*
 * Turns path texts in several notations into PathSpec objects, joins those, and writes them back
 * with backslashes. parse_text expands "{NAME}" references and then picks the bracket or the
 * general parser; both leave "/" as the directory separator, which joining and formatting rely on.
 * Searching and resolving parse the pieces separately and join them onto a directory. On Windows
 * the native functions go through these objects; elsewhere they join plain strings.
 */
#include "support/path.h"

#include <new>
#include <utility>
#include <vector>

#include "platform/platform.h"

namespace {

// Capacity of the expansion of environment references while parsing.
constexpr std::size_t kParseExpandCapacity = 512;

bool is_separator(char c) { return c == '/' || c == '\\'; }
bool is_open_bracket(char c) { return c == '[' || c == '<'; }
bool is_close_bracket(char c) { return c == ']' || c == '>'; }

bool contains(const std::string &text, char c) { return text.find(c) != std::string::npos; }

// Looks at the directory alone: "c:dir\x" has a device but still counts as relative, so
// path_resolve tests the device as well.
bool is_absolute(const std::string &directory) { return !directory.empty() && directory[0] == '/'; }

// `text` cut to capacity - 1 characters (capacity 0: whole).
std::string cut_to(const std::string &text, std::size_t capacity) {
  // Capacity 5 keeps four characters and 1 keeps none. Zero is tested first because capacity - 1
  // would wrap around.
  return capacity != 0 && text.size() > capacity - 1 ? text.substr(0, capacity - 1) : text;
}

// Moves the last component of the directory into the file name.
void split_file_name(PathSpec *path) {
  std::string &dir = path->directory;
  const std::size_t slash = dir.rfind('/');
  // The file is copied out before the directory is cut, since both come from the same string.
  // "a/b/" gives the directory "a/b" and an empty file.
  if (slash == std::string::npos) {
    path->file = dir;
    dir.clear();
  } else if (slash == 0) {
    path->file = dir.substr(1);
    dir.erase(1);  // the root
  } else {
    path->file = dir.substr(slash + 1);
    dir.erase(slash);
  }
}

// The notation with drive letters, network nodes ("\\node\...", "a!b!dir",
// "name@node") and either kind of slash.
void parse_general(PathSpec *path, const std::string &text, bool file_path) {
  std::string rest;
  if (text.size() >= 2 && is_separator(text[0]) && is_separator(text[1])) {
    std::size_t end = 2;
    while (end < text.size() && !is_separator(text[end])) ++end;
    path->node = text.substr(2, end - 2);
    // "\\node\d:\dir": with a drive after the node, the separator between them
    // goes as well.
    if (text.find(':', end) != std::string::npos && end < text.size()) ++end;
    rest = text.substr(end);
  } else if (const std::size_t bang = text.rfind('!'); bang != std::string::npos) {
    std::string node = text.substr(0, bang);
    for (char &c : node) {
      if (c == '!') c = '.';
    }
    path->node = node;
    rest = text.substr(bang + 1);
  } else if (const std::size_t colon = text.find(':'); colon != std::string::npos) {
    path->device = text.substr(0, colon);
    rest = text.substr(colon + 1);
  } else {
    rest = text;
  }

  // Must come before split_file_name, which looks for "/" only.
  for (char &c : rest) {
    if (c == '\\') c = '/';
  }
  path->directory = rest;
  if (file_path) split_file_name(path);

  // "@" is looked for in the file name of a file path, otherwise in the whole directory. "dir/f@n"
  // read as a file gives file "f" and node "n", replacing a node found earlier.
  std::string &last = file_path ? path->file : path->directory;
  if (const std::size_t at = last.find('@'); at != std::string::npos) {
    path->node = last.substr(at + 1);
    last.erase(at);
  }
}

// The bracketed notation: "node::device:[dir.sub]file", "[.rel]", "<a.b>".
void parse_bracket(PathSpec *path, const std::string &text, bool file_path) {
  std::size_t pos = 0;
  // Example: "n::d:[a.b]f" gives node "n", device "d" and the text "/a/b/f", which split_file_name
  // divides into "/a/b" and "f".
  const std::size_t first_colon = text.find(':');
  if (first_colon != std::string::npos && first_colon + 1 < text.size() && text[first_colon + 1] == ':') {
    path->node = text.substr(0, first_colon);
    pos = first_colon + 2;
  }
  if (const std::size_t colon = text.find(':', pos); colon != std::string::npos) {
    path->device = text.substr(pos, colon - pos);
    pos = colon + 1;
  }

  std::string dir;
  int depth = 0;
  bool after_separator = false;
  // Writes one "/" for a run of separators. In "[a][b]c" the first closing bracket has written it
  // and the next opening one adds none, giving "/a/b/c".
  auto separator = [&] {
    if (!after_separator) dir += '/';
    after_separator = true;
  };
  for (std::size_t i = pos; i < text.size(); ++i) {
    const char c = text[i];
    const char next = i + 1 < text.size() ? text[i + 1] : '\0';
    if (is_open_bracket(c)) {
      if (next == ']') {
        ++i;  // "[]" names nothing
        continue;
      }
      ++depth;
      if (next == '.') {
        ++i;  // "[.sub]" is relative
      } else {
        separator();
      }
    } else if (is_close_bracket(c)) {
      if (depth > 0) {
        --depth;
        separator();
      }
    } else if (c == '.' && depth > 0) {
      // A dot divides directories only within brackets; in "[a]f.txt" it stays part of the name.
      separator();
    } else if (is_separator(c)) {
      separator();
    } else {
      dir += c;
      after_separator = false;
    }
  }
  path->directory = dir;
  if (file_path) split_file_name(path);
}

// Expands environment references and parses `text` in its notation.
void parse_text(PathSpec *path, const std::string &text, bool file_path) {
  // Expansion comes first, so a "[" brought in by a variable's value also selects the bracket
  // parser. Text without "{" is not subject to the length limit.
  const std::string expanded = contains(text, '{') ? path_expand_env(text, kParseExpandCapacity) : text;
  if (contains(expanded, '[')) {
    parse_bracket(path, expanded, file_path);
  } else {
    parse_general(path, expanded, file_path);
  }
}

// The object to parse into: a new one for nullptr.
PathSpec *target_of(PathSpec *path) { return path != nullptr ? path : path_new(); }

// The elements of a search list: split at the first ",", or at the first ";"
// once no "," remains; trailing spaces of the list do not count. An empty
// list is one empty element.
std::vector<std::string> split_search_list(const std::string &list) {
  std::string rest = list;
  while (!rest.empty() && rest.back() == ' ') rest.pop_back();
  std::vector<std::string> elements;
  for (;;) {
    // "," is looked for again in each round, so "a,b;c" gives "a", "b" and "c", while "a;b,c"
    // gives "a;b" and "c".
    std::size_t end = rest.find(',');
    if (end == std::string::npos) end = rest.find(';');
    if (end == std::string::npos) {
      elements.push_back(rest);
      return elements;
    }
    elements.push_back(rest.substr(0, end));
    rest.erase(0, end + 1);
  }
}

#ifndef _WIN32
// Backslashes of `name` turned into "/", then `name` below `base` with every run
// of "/" made one.
std::string posix_join(const char *base, const std::string &name) {
  std::string joined;
  // Without a base no "/" is added, so a relative name stays relative. With one, even a name that
  // begins with "/" goes below it: "/etc" and "/x" give "/etc/x".
  if (base != nullptr && *base != '\0') {
    joined = base;
    joined += '/';
  }
  for (char c : name) joined += c == '\\' ? '/' : c;
  std::string out;
  out.reserve(joined.size());
  for (char c : joined) {
    if (c == '/' && !out.empty() && out.back() == '/') continue;
    out += c;
  }
  return out;
}
#endif

}  // namespace

PathSpec *path_new() { return new (std::nothrow) PathSpec; }

void path_free(PathSpec *path) {
  delete path;
}

std::string path_expand_env(const std::string &text, std::size_t capacity) {
  const bool unlimited = capacity == 0;
  // The result never grows beyond this limit, so limit - out.size() below cannot wrap. With
  // capacity 8 and "ab" written, a value of six characters is left out, but plain characters after
  // it are still added.
  const std::size_t limit = unlimited ? 0 : capacity - 1;
  std::string out;
  std::size_t i = 0;
  while (i < text.size()) {
    if (text[i] != '{') {
      if (unlimited || out.size() < limit) out += text[i];
      ++i;
      continue;
    }
    // Without a closing brace the name runs to the end of the text. An empty or unknown name adds
    // nothing, and an inserted value is not searched for further references.
    const std::size_t close = text.find('}', i + 1);
    const std::size_t end = close == std::string::npos ? text.size() : close;
    const std::string name = text.substr(i + 1, end - i - 1);
    i = close == std::string::npos ? text.size() : close + 1;
    std::string value;
    if (name.empty() || !plat_get_env(name.c_str(), &value)) continue;
    // A value that does not fit whole is left out whole.
    if (unlimited || value.size() <= limit - out.size()) out += value;
  }
  return out;
}

PathSpec *path_parse_file(PathSpec *path, const std::string &text) {
  path = target_of(path);
  if (path == nullptr) return nullptr;
  // The parsers set node and device only when the text has them, so old values must go first. For
  // that reason `text` must not be one of the object's own strings.
  path->node.clear();
  path->device.clear();
  path->directory.clear();
  path->file.clear();
  path->pattern.clear();
  parse_text(path, text, true);
  if (path->file.find_first_of("*?") != std::string::npos) path->pattern = path->file;
  return path;
}

PathSpec *path_parse_dir(PathSpec *path, const std::string &text) {
  path = target_of(path);
  if (path == nullptr) return nullptr;
  if (text == "." || text == "[]") return path_current_dir(path);
  if (text == ".." || text == "[-]") {
    path_current_dir(path);
    // Trailing separators go first, so "/a/b/" gives "/a" and not "/a/b". Both "/a" and "/" give
    // "/".
    std::string &dir = path->directory;
    while (dir.size() > 1 && dir.back() == '/') dir.pop_back();
    const std::size_t slash = dir.rfind('/');
    if (slash == std::string::npos) {
      dir.clear();
    } else {
      dir.erase(slash == 0 ? 1 : slash);  // the root stays the root
    }
    return path;
  }
  // Nothing is cleared here: the file and pattern of a passed object stay, as do node and device
  // when the text names none.
  parse_text(path, text, false);
  return path;
}

PathSpec *path_current_dir(PathSpec *path) {
  path = target_of(path);
  if (path == nullptr) return nullptr;
  std::string cwd;
  // A failed call still gives an object, with an empty directory; nullptr means that none could be
  // allocated.
  if (!plat_ops().current_dir(&cwd)) cwd.clear();
  path->node.clear();
  path->file.clear();
  path->pattern.clear();
  parse_text(path, cwd, false);
  return path;
}

void path_join(PathSpec *destination, const PathSpec *source) {
  if (!source->node.empty()) destination->node = source->node;
  if (!source->device.empty()) destination->device = source->device;
  // Only an absolute destination is extended; a relative one is replaced even by an empty source
  // directory. "/" with "a" becomes "//a", which path_format writes with one separator.
  if (is_absolute(source->directory) || !is_absolute(destination->directory)) {
    destination->directory = source->directory;
  } else if (!source->directory.empty()) {
    destination->directory += '/';
    destination->directory += source->directory;
  }
  destination->file = source->file;
  destination->pattern = source->pattern;
}

std::string path_format(const PathSpec *path, std::size_t capacity) {
  if (path == nullptr) return {};
  std::string out;
  // A node takes the place of the device. Node "n", directory "/a//b" and file "f" give
  // "\\n\a\b\f".
  if (!path->node.empty()) {
    out = "\\\\" + path->node;
  } else if (!path->device.empty()) {
    out += path->device[0];
    out += ':';
  }
  const std::string &dir = path->directory;
  for (std::size_t i = 0; i < dir.size(); ++i) {
    if (dir[i] == '/') {
      if (i > 0 && dir[i - 1] == '/') continue;
      out += '\\';
    } else {
      out += dir[i];
    }
  }
  if (!dir.empty() && dir.back() != '/' && !path->file.empty()) out += '\\';
  out += path->file;
  return cut_to(out, capacity);
}

void path_set_extension(PathSpec *path, const std::string &extension) {
  const std::string ext = !extension.empty() && extension[0] == '.' ? extension.substr(1) : extension;
  // The pattern is changed too, to stay in step with the file. "a.tar.gz" with "txt" becomes
  // "a.tar.txt", and with an empty extension "a.tar".
  for (std::string *name : {&path->file, &path->pattern}) {
    if (name->empty()) continue;
    const std::size_t dot = name->rfind('.');
    if (dot != std::string::npos) name->erase(dot);
    if (!ext.empty()) *name += "." + ext;
  }
}

int path_access(const PathSpec *path) {
  if (path == nullptr) return -1;
  return plat_ops().file_attributes(path_format(path, 0));
}

PathSpec *path_search(const std::string &list, const std::string &relative_name) {
  PathPtr name(path_parse_file(nullptr, relative_name));
  if (!name) return nullptr;
  for (const std::string &element : split_search_list(list)) {
    // Each element starts from an empty object: nothing of an earlier element
    // carries over.
    PathPtr candidate(element.empty() ? path_current_dir(nullptr) : path_parse_dir(nullptr, element));
    if (!candidate) return nullptr;
    path_join(candidate.get(), name.get());
    // The first hit wins, and release() hands the object to the caller, who must free it. A
    // nullptr result means either no hit or no memory.
    if (path_access(candidate.get()) != -1) return candidate.release();
  }
  return nullptr;
}

std::string path_resolve(const char *base, const std::string &name, std::size_t capacity) {
  // Without memory for the objects the name is used as it is.
  PathPtr result(path_parse_file(nullptr, name));
  if (!result) return cut_to(name, capacity);

  // With base "lib" and the working directory "C:\w", "x.txt" becomes "C:\w\lib\x.txt". path_join
  // extends only an absolute directory, so the relative base has to be joined to the working
  // directory before the name is added.
  if (!is_absolute(result->directory) && result->device.empty()) {
    PathPtr anchor(base != nullptr ? path_parse_dir(nullptr, base) : path_current_dir(nullptr));
    if (!anchor) return cut_to(name, capacity);
    if (base != nullptr && !is_absolute(anchor->directory) && anchor->device.empty()) {
      // A relative base lies below the working directory.
      PathPtr cwd(path_current_dir(nullptr));
      if (!cwd) return cut_to(name, capacity);
      path_join(cwd.get(), anchor.get());
      anchor = std::move(cwd);
    }
    path_join(anchor.get(), result.get());
    result = std::move(anchor);
  }
  return path_format(result.get(), capacity);
}

std::string path_native(const char *base, const std::string &name) {
#ifdef _WIN32
  return path_resolve(base, name, 0);
#else
  // Notations, "{NAME}" references and the working directory play no part here; base and name are
  // joined as text.
  return posix_join(base, name);
#endif
}

bool path_search_native(const std::string &list, const std::string &relative_name, std::string *found) {
#ifdef _WIN32
  PathPtr hit(path_search(list, relative_name));
  if (!hit) return false;
  if (found != nullptr) *found = path_format(hit.get(), 0);
  return true;
#else
  for (const std::string &element : split_search_list(list)) {
    // An empty element leaves the name without a prefix. `found` is written only on a hit.
    std::string candidate = posix_join(element.c_str(), relative_name);
    if (plat_ops().file_attributes(candidate) != -1) {
      if (found != nullptr) *found = std::move(candidate);
      return true;
    }
  }
  return false;
#endif
}
