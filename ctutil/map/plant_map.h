// The request blocks and items of a generated configuration, taken from the
// CT files below an application directory, for the page that maps them onto
// the controller's addresses (ctutil map).
//
// kplrsq.ct gives everything that is drawn: the servers (SERVER_TAB), one
// read block per READ_TAB and one write block per WRITE_TAB, and their rows
// as items. Where kpl.ct is there, the generator's stages run in memory on
// it (nothing written) and give each block its group: the group number the
// listing shows and the item-file lines or kpl.ct rows its items came from.
// The KPL_HDR tables of rsq.ct name the source table of each TYP-B block,
// found by its index number. Neither is needed: without kpl.ct the blocks'
// groups and sources are unknown.
//
// Addresses are in the block's unit (Boundary bytes); lengths of items are in
// bytes, as the driver counts them: Array x element length, and for a read
// item of read class 1 the block header in front of its data as well
// (read_header_bytes, model/vocabulary.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ctutil/files/file_image.h"
#include "model/model.h"

struct MapItem {
  std::string name;       // ReadName or WriteName, UTF-8
  uint16_t address = 0;   // Radr or Wadr, in address units; 0xFFFF: none
  int32_t length = 0;     // bytes
  int16_t array = 0;
  int16_t element = 0;    // Rlen or Wlen
  int16_t ecode = 0;      // REcod (read items)
  int16_t cls = 0;        // Rcod (the read class) or Wcod
  int16_t code = 0;       // ReadCode or WriteCode
  uint16_t rref = 0xFFFF;  // write items: Rref as stored
  int32_t read_row = -1;  // write items: the row of the read item that Rref names, in the paired read block
  bool overlaps = false;  // shares bytes with another item of its block (ctutil/map/overlap.h)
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
  bool overlaps = false;          // covers bytes that another block of its area covers (ctutil/map/overlap.h)
  std::string source;             // the TYP-B table that rsq.ct names, "" when unknown
  int32_t group = -1;             // the group number of the generator's listing, -1 when unknown
  std::vector<std::string> origins;  // the item-file lines and kpl.ct rows of its groups; empty when unknown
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
  uint64_t overlapping_items = 0;  // the items whose `overlaps` flag is set, of every block
};

// The blocks and items of kplrsq.ct's tables. `rsq` may be null. False with
// a message when kplrsq.ct holds no SERVER_TAB or a table whose lengths are
// not those of its kind.
bool extract_plant_map(const CtImage &kplrsq, const CtImage *rsq, PlantMap *map, std::string *error);

// What the generator's in-memory run makes of kpl.ct: per READ_TAB and per
// WRITE_TAB number, in the order they are written, the group that becomes
// it (its number, header text and server), its rows, and where its items
// came from.
struct RunBlock {
  uint32_t group = 0;
  std::string header;
  uint16_t server = 0;
  uint32_t rows = 0;
  std::vector<std::string> origins;  // "FILE line N" or "kpl.ct TABLE row N", in group order
};
struct RunBlocks {
  std::vector<RunBlock> read, write;
};

// The run's groups for the blocks of the map, when the run matches
// kplrsq.ct (as many READ_TABs and WRITE_TABs, each of the same header,
// server and rows); otherwise nothing is taken and a note says why.
void name_groups_from_run(const RunBlocks &run, PlantMap *map);

// Reads shared/ct/kplrsq.ct below `appdir` (required) and rsq.ct beside it;
// runs the generator's stages in memory on kpl.ct for the blocks' groups and
// sources (each left out, with a note, when missing or unusable).
// A read of kpl.ct or an item file that brings nothing for `read_limit_ms`
// (0: no limit) is given up, and the map is not made: false, with the file
// named in `error`.
bool read_plant_map(const std::string &appdir, PlantMap *map, std::string *error,
                    uint32_t read_limit_ms = kReadLimitDefaultMs);

// The generator's stages run in memory on the plant below `appdir`. False,
// with the reason, when kpl.ct is missing or the run cannot build its
// blocks.
// `kpl` is kpl.ct as read, for the names of its tables. A read that brought
// nothing for `read_limit_ms` sets `*stalled`, and `why` is the run's line
// that names the file.
bool run_blocks_of_plant(const std::string &appdir, const CtImage &kpl, uint32_t read_limit_ms, RunBlocks *run,
                         std::string *why, bool *stalled);

// The blocks that the groups of `model`, after request building, become.
// `kpl` (may be null) names the tables of kpl.ct in the origins.
RunBlocks run_blocks_of_model(const ConfigModel &model, const CtImage *kpl);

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

// The name of the plant the page is titled with: the last name of the
// directory `appdir` names, resolved by the system ("." is the working
// directory's own name), in UTF-8 (a POSIX name that is no UTF-8 is read
// as Windows-1252). The text as given, without its separators, when the
// system cannot resolve it.
std::string plant_title(const std::string &appdir);

// The poll class words of the vocabulary ("1POLL" to "9POLL", "ONCHG"),
// "WRITE" for 0, "class N" otherwise.
std::string poll_class_name(uint16_t poll);
