// The configuration model: servers, groups and their items, one per run.
//
// Group g is definitions[g], headers[g] and states[g]; the three arrays always
// have the same length and are indexed together. Groups are numbered in load
// order: server by server, the lines of its ASCII item file first, then the
// rows of its server table.
//
// Which stage writes what. The records begin as read from kpl.ct and the
// item files; the stages below then change some of their fields in place,
// and every later stage, the writers and the report read the changed values,
// not the input. A text shortened in place keeps the bytes behind its new
// terminator, and they reach a file wherever a whole record is copied there.
// No stage writes a field outside its list.
//
// servers[s] (ServerRecord)
//   load pass (reader/source_reader.cpp): the whole record, as read.
//   output stage, once kplrsq.ct is created (strip_file_clauses): the
//     "FILE=" clause leaves ServerOptions.
//   Copied whole into row s of SERVER_TAB; the report prints it.
//
// definitions[g] (GroupDefinition)
//   load pass (reader/source_reader.cpp, reader/ascii_file.cpp): the whole
//     record, from a row of the server's table or a line of its item file.
//   classification (reader/classify.cpp), at each TYP-A or TYP-B table met:
//     Header loses one leading "*" (StarHeader records that it had one);
//     Access keeps only its low byte when the group takes a TYP-B table.
//   TYP-A expansion of a single item (items/typa.cpp): Access keeps only
//     its low byte.
//   request building, merge of chains (requests/ordering.cpp): the head's
//     Access takes the bits of every group merged into it.
//   Header (its text) and Access go into the READ_TAB and WRITE_TAB headers
//   field by field; the listing of the groups and the report print them.
//
// headers[g] (GroupHeader)
//   classification: the whole header of the group's table (again from a
//     later table of the same name).
//   request building (requests/block_builder.cpp): DataType, DataSize,
//     IdxFill, RdIdx and WrIdx of a TYP-B group; Intervals cut after their
//     first token for a group polled on change.
//   Copied whole as the header of the group's KPL_HDR table in rsq.ct; some
//   fields go into the READ_TAB and WRITE_TAB headers.
//
// states[g].Items (ItemRecord)
//   item expansion (items/typa.cpp, items/typb.cpp): the items; a TYP-B
//     item is its table row with names, codes and lengths completed and
//     Options upper-cased.
//   request building: chains merged into their head; addresses, offsets,
//     codes, Rref and the item order; "Mux=*" in Options filled in.
//   output stage, once rsq.ct is opened (reduce_typb_codes): ReadCode and
//     WriteCode of every TYP-B item that has a KPL_HDR row, reduced.
//   Bytes 280 to 351 copied whole as the KPL_HDR rows; fields go into the
//   READ_TAB and WRITE_TAB rows; the report prints them.
//
// The other fields of GroupState, and ReadHeaders and WriteHeaders: at each
// field below.
#pragma once

#include <cstdint>
#include <vector>

#include "model/item_memory.h"
#include "model/records.h"

// The items of a group, in the run's item memory.
using ItemArray = std::vector<ItemRecord, ItemAllocator<ItemRecord>>;

// Where a group was defined: a line of its server's ASCII item file, or a
// row of its server's table in kpl.ct. What the run reports about a group
// (and the companion tool shows) names this place.
struct GroupOrigin {
  uint32_t entry = 0;      // the index entry of the server's table in kpl.ct
  bool item_file = false;  // a line of the server's item file, else a row of its table
  uint32_t place = 0;      // the line as the listing numbers it (from 0), or the row (from 0)
  uint32_t line = 0;       // a line of an item file: its number as an editor counts it (from 1)
};

// Values derived for one group, in memory only; all zero after allocation.
// After each field, the stage that writes it.
struct GroupState {
  uint32_t Type = 0;                // classification: kTypaTable, kTypbTable; 0 while it has none
  uint32_t StarHeader = 0;          // classification: 1 once a "*" left the Header
  int32_t Chain = 0;                // classification
  int32_t ReadItems = 0;            // item expansion (0), request building
  int32_t WriteItems = 0;           // likewise
  int32_t found_write_ref = 0;      // request building
  uint32_t Server = 0;              // load pass
  uint32_t DataEnd = 0;             // request building
  uint16_t MinAddr = 0;             // request building
  uint16_t Boundary = 0;            // TYP-A expansion of a name pattern, request building
  uint32_t DataLength = 0;          // request building
  int32_t RdIntervalChange = 0;     // request building
  int32_t RdIntervalContinous = 0;  // request building
  uint32_t StarValue1 = 0;          // classification, from the star header table
  uint32_t StarValue2 = 0;          // likewise
  GroupOrigin origin;               // load pass
  // The group's items; their number is the group's NrItems. See above.
  ItemArray Items;
};

inline int32_t nr_items(const GroupState &state) { return static_cast<int32_t>(state.Items.size()); }

struct ConfigModel {
  // No servers and no groups.
  ConfigModel() = default;
  // The arrays for the counted sizes, every byte zero, the groups' items to
  // be carved from `item_memory` (which outlives the model; without one
  // they take the general heap). Memory that cannot be had throws
  // std::bad_alloc, which ends the run.
  ConfigModel(uint16_t server_count, uint32_t group_count, ItemMemory *item_memory = nullptr);

  uint16_t ServerCount = 0;   // printed as ServerHeaders
  uint16_t ReadHeaders = 0;   // output stage (count_dataset_headers): groups with read items; 0 before
  uint16_t WriteHeaders = 0;  // likewise: groups with write items
  uint32_t GroupCount = 0;
  std::vector<ServerRecord> servers;
  std::vector<GroupDefinition> definitions;
  std::vector<GroupHeader> headers;
  std::vector<GroupState> states;
};

// The groups with read items and the groups with write items: the READ_TAB
// and WRITE_TAB tables kplrsq.ct gets.
struct DatasetCounts {
  uint32_t read = 0;
  uint32_t write = 0;
};
DatasetCounts count_datasets(const ConfigModel &model);

