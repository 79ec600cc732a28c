#include "support/msg.h"

#include <new>

#include "platform/platform.h"
#include "support/codepage.h"
#include "support/path.h"
#include "support/text_file.h"

namespace {

// The catalogue and the two texts it is found by stay for the process: the
// localisation set-up fills them once at start-up, before the command line
// is read, for every part of the program to look messages up in.
MessageCatalogue g_catalogue;
std::string g_base_dir;
std::string g_language;

char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

std::string lower_ascii(const std::string &text) {
  std::string out = text;
  for (char &c : out) c = lower_ascii(c);
  return out;
}

// A piece read from a text file as the C text it stands for, without its line
// end: it ends at a NUL byte, and at its first line feed.
std::string line_text(const std::string &piece) {
  return piece.substr(0, piece.find_first_of(std::string("\n\0", 2)));
}

void trim_trailing_spaces(std::string *text) {
  const std::size_t end = text->find_last_not_of(' ');
  text->erase(end == std::string::npos ? 0 : end + 1);
}

// Replaces the backslash escapes of a message text. A replaced character is
// not looked at again; an unknown escape stays as it is.
std::string unescape(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\\' || i + 1 == text.size()) {
      out.push_back(text[i]);
      continue;
    }
    char replaced = 0;
    switch (text[i + 1]) {
      case '\\': replaced = '\\'; break;
      case 'a': replaced = '\a'; break;
      case 'b': replaced = '\b'; break;
      case 'n': replaced = '\n'; break;
      case 'r': replaced = '\r'; break;
      case 't': replaced = '\t'; break;
      default: break;
    }
    if (replaced != 0) {
      out.push_back(replaced);
    } else {
      out.push_back(text[i]);
      out.push_back(text[i + 1]);
    }
    ++i;
  }
  return out;
}

// The environment's installation directory or search list: CVPATH, else
// CVROOT. False when neither is set.
bool installation_env(std::string *value) {
  return plat_get_env("CVPATH", value) || plat_get_env("CVROOT", value);
}

// Where the message file `name` is opened: the first directory of the search
// list holding msg/<language>/<name>, else the name with the extension "txt"
// in the working directory.
std::string message_file_path(const std::string &name, const char *language) {
  std::string list = g_base_dir;
  if (list.empty() && !installation_env(&list)) list = "..";

  std::string lang;
  if (language != nullptr) {
    lang = language;
  } else {
    const std::optional<std::string> listed = msg_language();
    lang = listed ? *listed : "EN";
  }
  std::string relative = "msg/" + lang + "/" + name;
  if (name.find('.') == std::string::npos) relative += ".txt";
  relative = lower_ascii(relative);

  std::string found;
  if (path_search_native(list, relative, &found)) return found;

  const PathPtr parsed(path_parse_file(nullptr, name));
  if (!parsed) return path_native(nullptr, name + ".txt");
  path_set_extension(parsed.get(), "txt");
  return path_native(nullptr, parsed->file);
}

}  // namespace

MessageCatalogue &msg_catalogue() { return g_catalogue; }

bool msg_parse_line(const std::string &raw, std::string *key, std::string *text) {
  std::string line = line_text(raw);
  for (char &c : line) {
    if (c == '\t') c = ' ';
  }
  if (line.empty() || line[0] == '*' || line[0] == '#') return false;

  const std::size_t key_start = line.find_first_not_of(' ');
  if (key_start == std::string::npos) return false;
  const std::size_t key_end = line.find_first_of(" |", key_start);
  if (key_end == std::string::npos) return false;
  const std::size_t text_start = line.find_first_not_of(" |", key_end);
  if (text_start == std::string::npos) return false;

  std::string body;
  if (line[text_start] == '"') {
    // A backslash does not protect a quote: the text ends at the next one.
    const std::size_t close = line.find('"', text_start + 1);
    if (close != std::string::npos) {
      body = line.substr(text_start + 1, close - text_start - 1);
    } else {
      body = line.substr(text_start + 1);
      trim_trailing_spaces(&body);
    }
  } else {
    body = line.substr(text_start);
    trim_trailing_spaces(&body);
  }
  *key = line.substr(key_start, key_end - key_start);
  *text = unescape(body);
  return true;
}

namespace {

// msg_insert, telling whether the key was new.
const MessageEntry *insert_entry(MessageCatalogue *root, const std::string &key, const std::string &text,
                                 bool *added) {
  *added = false;
  const auto at = root->lower_bound(key);
  if (at != root->end() && !root->key_comp()(key, *at)) {
    try {
      at->text = text;
    } catch (const std::bad_alloc &) {
      at->text = "Error";
      return nullptr;
    }
    return &*at;
  }
  try {
    const auto entry = root->emplace_hint(at, MessageEntry{key, text});
    *added = true;
    return &*entry;
  } catch (const std::bad_alloc &) {
    return nullptr;
  }
}

}  // namespace

bool MessageKeyOrder::less(const std::string &a, const std::string &b) const {
  if (comparisons != nullptr) ++*comparisons;
  const std::size_t n = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < n; ++i) {
    const auto ca = static_cast<unsigned char>(lower_ascii(a[i]));
    const auto cb = static_cast<unsigned char>(lower_ascii(b[i]));
    if (ca != cb) return ca < cb;
  }
  return a.size() < b.size();
}

const MessageEntry *msg_insert(MessageCatalogue *root, const std::string &key, const std::string &text) {
  bool added = false;
  return insert_entry(root, key, text, &added);
}

const MessageEntry *msg_find(const MessageCatalogue &root, const std::string &key) {
  const auto at = root.find(key);
  return at != root.end() ? &*at : nullptr;
}

int msg_load_file(MessageCatalogue *root, const std::string &name, const char *language) {
  int keys_added = 0;
  TextReader reader;
  if (!text_open(&reader, message_file_path(name, language))) return -1;
  std::string piece;
  std::string key;
  std::string text;
  while (read_piece(&reader, kMessageLineCapacity, &piece)) {
    if (!msg_parse_line(piece, &key, &text)) continue;
    bool added = false;
    if (insert_entry(root, key, text, &added) == nullptr) {
      text_close(&reader);
      return -1;
    }
    if (added) ++keys_added;
  }
  // A file that cannot be read to its end is taken as one that cannot be
  // read at all (the entries inserted until then stay).
  const bool failed = text_failed(&reader);
  text_close(&reader);
  return failed ? -1 : keys_added;
}

std::optional<std::string> msg_language() {
  std::string dir;
  if (!installation_env(&dir)) return std::nullopt;
  TextReader reader;
  if (!text_open(&reader, path_native(dir.c_str(), "install/cvlang.lst"))) return std::nullopt;
  std::string line;
  const bool read = read_piece(&reader, kLanguageLineCapacity, &line);
  // A list whose first line cannot be read is taken as a list that cannot
  // be opened.
  const bool failed = text_failed(&reader);
  text_close(&reader);
  if (failed) return std::nullopt;
  if (read) g_language = line_text(line).substr(0, 2);
  return g_language;
}

int msg_set_base_dir(const std::string &dir) {
  g_base_dir = dir;
  return 0;
}

int msg_init(const std::string &program) {
  codepage_setup_console();
  g_catalogue.clear();
  int master = msg_load_file(&g_catalogue, "master", nullptr);
  if (master < 0) master = 0;
  const int own = msg_load_file(&g_catalogue, program, nullptr);
  return own == -1 ? -1 : master + own;
}

void msg_reset() {
  g_catalogue.clear();
  g_base_dir.clear();
  g_language.clear();
  codepage_reset();
}
