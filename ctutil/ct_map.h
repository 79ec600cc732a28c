// The request blocks and items of a generated configuration, taken from the
// CT files below an application directory, for the page that maps them onto
// the controller's addresses (ctutil map).
//
// kplrsq.ct gives everything that is drawn: the servers (SERVER_TAB), one
// read block per READ_TAB and one write block per WRITE_TAB, and their rows
// as items. kpl.ct, where it can be read, names the source tables of each
// group (its server tables' rows); the KPL_HDR tables of rsq.ct name the
// source table of each TYP-B block, found by its index number. Neither is
// needed: without them the blocks carry no source names.
//
// Addresses are in the block's unit (Boundary bytes); lengths of items are in
// bytes, as the driver counts them: Array x element length, and 16 more for a
// read item of code class 1.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ctutil/ct_image.h"

struct MapItem {
  std::string name;       // ReadName or WriteName, UTF-8
  uint16_t address = 0;   // Radr or Wadr, in address units; 0xFFFF: none
  int32_t length = 0;     // bytes
  int16_t array = 0;
  int16_t element = 0;    // Rlen or Wlen
  int16_t ecode = 0;      // REcod (read items)
  int16_t cls = 0;        // Rcod or Wcod: the code class
  int16_t code = 0;       // ReadCode or WriteCode
  uint16_t rref = 0xFFFF;  // write items: Rref as stored
  int32_t read_row = -1;  // write items: the row of the read item that Rref names, in the paired read block
  bool overlaps = false;  // shares bytes with another item of its block
};

struct MapBlock {
  bool write = false;
  uint32_t table = 0;          // position of its table in kplrsq.ct's index
  uint16_t number = 0;         // the table number of its header
  std::string header;          // the group's header text
  uint16_t server = 0;
  uint16_t access = 0;
  uint16_t poll = 0;           // ReadPrio; 0 for write blocks
  uint16_t boundary = 1;       // bytes per address unit
  int32_t index = 0;           // RdIdx or WrIdx
  uint32_t value_a = 0, value_b = 0, value_c = 0, value_d = 0;
  int32_t interval_change = 0;  // milliseconds
  int32_t interval_continuous = 0;
  uint16_t min_address = 0xFFFF;  // read: MinAddr of the header; write: the smallest Wadr
  uint32_t data_length = 0;       // read: DataLength of the header; write: bytes from the smallest address to the largest end
  uint32_t begin = 0, end = 0;    // the address units it covers, [begin, end); begin == end: nothing addressed
  int32_t partner = -1;           // the same group's block of the other side, -1 for none
  bool overlaps = false;          // covers bytes that another block of its server, side and header covers
  std::string source;             // the source tables that kpl.ct or rsq.ct name, "" when unknown
  std::vector<MapItem> items;     // its rows in order
};

struct MapServer {
  std::string name, ident, options;
  std::vector<uint32_t> read_blocks, write_blocks;  // into PlantMap::blocks, in file order
};

struct PlantMap {
  std::string version;  // the SERVER_TAB header's version text
  std::vector<MapServer> servers;
  std::vector<MapBlock> blocks;
  std::vector<std::string> notes;  // what could not be taken from the files, for the reader of the page
};

// The blocks and items of kplrsq.ct's tables. `rsq` and `kpl` may be null.
// False with a message when kplrsq.ct holds no SERVER_TAB or a table whose
// lengths are not those of its kind.
bool extract_plant_map(const CtImage &kplrsq, const CtImage *rsq, const CtImage *kpl, PlantMap *map,
                       std::string *error);

// Reads shared/ct/kplrsq.ct below `appdir` (required) and rsq.ct and kpl.ct
// beside it (each left out, with a note, when missing or unreadable).
bool read_plant_map(const std::string &appdir, PlantMap *map, std::string *error);

// Marks the items of each block that share bytes with another item of it,
// and the blocks that share bytes with another block of the same server, side
// and group header. O(n log n) in the number of items and blocks.
void mark_overlaps(PlantMap *map);

// One row of a server's summary: its read blocks of one poll class, or
// (poll 0) its write blocks. Every read block is one request in each cycle
// of its class.
struct PollSummary {
  uint16_t poll = 0;
  uint32_t blocks = 0;
  uint32_t items = 0;
  uint64_t bytes = 0;  // the blocks' data lengths added up
  int32_t interval_min = 0, interval_max = 0;  // the blocks' first poll intervals, milliseconds
};

// The read poll classes of the server in ascending order, then its write
// blocks when it has any.
std::vector<PollSummary> summarise_server(const PlantMap &map, const MapServer &server);

// "1POLL" to "9POLL", "ONCHG" for 10, "WRITE" for 0, "class N" otherwise.
std::string poll_class_name(uint16_t poll);
