// ASCII item files: further groups of a server, one per line of a text file
// named by a "FILE=" clause in the server's option text.
//
// A line holds up to six TAB-separated fields: Header, access keyword, Item,
// FirstElem, element count and poll-class keyword; further fields are
// ignored. A line with an empty first field is skipped.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "model/diagnostics.h"
#include "model/listing.h"
#include "model/model.h"
#include "model/records.h"
#include "platform/platform.h"

// Characters a field keeps, after its blanks are dropped; the rest is cut.
constexpr std::size_t kHeaderRoom = sizeof(GroupDefinition::Header) - 1;        // 15
constexpr std::size_t kItemRoom = sizeof(GroupDefinition::Item) - 1;            // 127
constexpr std::size_t kFirstElemRoom = sizeof(GroupDefinition::FirstElem) - 1;  // 11
constexpr std::size_t kKeywordRoom = 79;                                        // access, element count and poll class

// A line is read in pieces of at most this many bytes; a longer line is
// taken as several lines.
constexpr std::size_t kItemLinePiece = 254;

// Takes one field of `line` from `*position` into `field` (room for `room`
// characters and the terminating zero) and moves `*position` on.
// Every blank is left out. The field ends at the first byte that is below 32
// when read as a signed 8-bit number: every control character, the zero that
// ends the text, and every byte from 0x80 up. Only a TAB is passed over, so a
// field ended by any other such byte leaves all following fields empty.
// Characters beyond `room` are dropped; the field still ends where it ends.
void next_field(const char *line, std::size_t *position, char *field, std::size_t room);

// Clears `definition` and fills it from the six fields of `line` (a text
// ended by its zero byte). Whether the line is accepted: its first field is
// not empty.
bool parse_item_line(const char *line, GroupDefinition *definition);

// The path at which the item file named `name` (upper case, as the "FILE="
// clause gives it) is looked for: relative to the working directory, each
// component matched without regard to case where no file has exactly that
// name.
std::string item_file_location(const std::string &name);

// What the count pass found in the ASCII item file of one server.
struct ItemFileCount {
  // Lines accepted as groups.
  uint32_t groups = 0;
  // The option text names an item file that cannot be opened as a regular
  // file or read to its end (reported and counted).
  bool unreadable = false;
  // A read of the file failed: its lines end there.
  bool read_failed = false;
  // A read brought nothing within the limit (reported, counted and fatal):
  // the run reads no more.
  bool stalled = false;
};

// The count pass's part of the ASCII item file of one server, if its option
// text (`options`, ending at its first zero byte or after `options_size`
// bytes) names one: lists the file and counts its accepted lines; a file
// that cannot be opened as a regular file is reported and counted as an
// error, and so is a read that fails (after the lines read until then).
// `entry` is the index entry of the server table, for the places of what is
// found.
// A read that brings nothing for `read_limit_ms` (0: no limit) ends the lines
// as a stall.
ItemFileCount count_item_file(const char *options, std::size_t options_size, uint32_t entry, Listing &listing,
                              Diagnostics *diagnostics = nullptr, uint32_t read_limit_ms = kReadLimitDefaultMs);

// What the load pass found in the ASCII item file of one server.
struct ItemFileLoad {
  // Lines accepted as groups.
  uint32_t groups = 0;
  // A read of the file failed: its lines end there.
  bool read_failed = false;
  // A read brought nothing within the limit (not reported): the stream is
  // abandoned. `file` names it as the listing does.
  bool stalled = false;
  std::string file;
};

// The load pass's part, silently: stores the accepted lines at
// `*group_cursor` (which moves on) with `server` as their Server, and gives
// the number of lines it accepted. It never stores beyond the model's groups,
// nor for a server the model does not have, but counts every accepted line.
ItemFileLoad load_item_file(const char *options, std::size_t options_size, uint32_t server, ConfigModel &model,
                            uint32_t *group_cursor, uint32_t read_limit_ms = kReadLimitDefaultMs);
