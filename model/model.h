// The configuration model: servers, groups and their items, one per run.
//
// Group g is definitions[g], headers[g] and states[g]; the three arrays always
// have the same length and are indexed together. Groups are numbered in load
// order: server by server, the lines of its ASCII item file first, then the
// rows of its server table.
#pragma once

#include <cstdint>
#include <vector>

#include "model/item_memory.h"
#include "model/records.h"

// The items of a group, in the item memory.
using ItemArray = std::vector<ItemRecord, ItemAllocator<ItemRecord>>;

// Values derived for one group, in memory only; all zero after allocation.
struct GroupState {
  uint32_t Type = 0;  // the type of the group's table (kTypaTable, kTypbTable), 0 while it has none
  uint32_t StarHeader = 0;
  int32_t Chain = 0;
  int32_t ReadItems = 0;
  int32_t WriteItems = 0;
  int32_t found_write_ref = 0;
  uint32_t Server = 0;
  uint32_t DataEnd = 0;
  uint16_t MinAddr = 0;
  uint16_t Boundary = 0;
  uint32_t DataLength = 0;
  int32_t RdIntervalChange = 0;
  int32_t RdIntervalContinous = 0;
  uint32_t StarValue1 = 0;
  uint32_t StarValue2 = 0;
  // The group's items; their number is the group's NrItems.
  ItemArray Items;
};

inline int32_t nr_items(const GroupState &state) { return static_cast<int32_t>(state.Items.size()); }

struct ConfigModel {
  // No servers and no groups.
  ConfigModel() = default;
  // The arrays for the counted sizes, every byte zero. Memory that cannot
  // be had throws std::bad_alloc, which ends the run.
  ConfigModel(uint16_t server_count, uint32_t group_count);

  uint16_t ServerCount = 0;   // printed as ServerHeaders
  uint16_t ReadHeaders = 0;   // groups with read items, counted before kplrsq.ct is written
  uint16_t WriteHeaders = 0;  // groups with write items, likewise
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

