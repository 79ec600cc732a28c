// Message files, the message catalogue and the language list.
//
// A message file holds one message per line: a key, blanks or "|", and the
// text, plain or in double quotes, with backslash escapes. At start-up the
// program loads the file "master" and the file named after itself, for the
// language named in the installation's language list, into a catalogue
// ordered by key without regard to letter case.
#pragma once

#include <cstddef>
#include <optional>
#include <set>
#include <string>

// A key and its text. The text takes no part in the order of the catalogue,
// so a later occurrence of the key replaces it in place.
struct MessageEntry {
  std::string key;
  mutable std::string text;
};

// Orders keys by their bytes with ASCII letters folded to lower case: keys
// that differ only in letter case are one key. With `comparisons` set, it
// counts the comparisons it makes there (the tests show the cost of a load
// with it).
struct MessageKeyOrder {
  using is_transparent = void;
  std::size_t *comparisons = nullptr;

  bool operator()(const MessageEntry &a, const MessageEntry &b) const { return less(a.key, b.key); }
  bool operator()(const MessageEntry &a, const std::string &b) const { return less(a.key, b); }
  bool operator()(const std::string &a, const MessageEntry &b) const { return less(a, b.key); }
  bool less(const std::string &a, const std::string &b) const;
};

// The catalogue: entries ordered by key, kept balanced, so that a file of
// n keys loads in O(n log n) whatever their order (message files are often
// sorted by key). Empty for no entries.
using MessageCatalogue = std::set<MessageEntry, MessageKeyOrder>;

// Piece sizes of the two kinds of files, as fgets buffer sizes: longer lines
// are handled as several lines.
constexpr std::size_t kMessageLineCapacity = 512;
constexpr std::size_t kLanguageLineCapacity = 128;

// The program-wide catalogue that msg_init fills. With the base directory
// (msg_set_base_dir), the language last read (msg_language) and the code
// page (support/codepage.h), it is the state the message set-up leaves to
// the process besides the platform's table of operations: set up once at
// start-up, before the command line is read and so before a run's own state
// exists, from files that belong to the installation rather than to the
// run; msg_reset returns all of it to its start.
MessageCatalogue &msg_catalogue();

// Loads the message file `name` for `language` (nullptr: the language of the
// language list, or "EN") into `root`. The number of keys added (a key already
// present gets the new text and is not counted), or -1 when the file cannot be
// opened or read to its end, or memory ran out (the entries inserted until
// then stay).
int msg_load_file(MessageCatalogue *root, const std::string &name, const char *language);

// Splits one line of a message file into key and text. False when the line is
// to be ignored (comment, blank, key without text).
bool msg_parse_line(const std::string &line, std::string *key, std::string *text);

// Inserts `key` with `text`, or gives an entry with an equal key (in any
// letter case) the new text. The entry, or nullptr when memory ran out.
const MessageEntry *msg_insert(MessageCatalogue *root, const std::string &key, const std::string &text);

// The entry for `key` (in any letter case), or nullptr.
const MessageEntry *msg_find(const MessageCatalogue &root, const std::string &key);

// The language code from the first line of the installation's language list
// (at most two characters; empty for an empty line). Without an installation
// directory or list (or with a list whose first line cannot be read) there
// is no language; an empty list leaves the code read before.
std::optional<std::string> msg_language();

// The directory below which message files are searched; it replaces the
// search list of the environment when not empty. Returns 0.
int msg_set_base_dir(const std::string &dir);

// Localisation start-up: console code pages, then the messages of "master" and
// of `program`. The number of keys loaded, or -1 when the program's own
// message file cannot be loaded.
int msg_init(const std::string &program);

// Returns every program-wide value of the message and code-page set-up to its
// start: empty catalogue, base directory and language, code page not read.
void msg_reset();
