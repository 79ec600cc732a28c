/*
 * Sizes the model's parallel arrays and counts groups by their items.
 */
#include "model/model.h"

namespace {

// A group before any stage ran, its items to come from `item_memory`.
GroupState blank_group(ItemMemory *item_memory) {
  GroupState state;
  // The move assignment brings its allocator along; the copies that fill states keep it too.
  state.Items = ItemArray(ItemAllocator<ItemRecord>(item_memory));
  return state;
}

}  // namespace

ConfigModel::ConfigModel(uint16_t server_count, uint32_t group_count, ItemMemory *item_memory)
    : ServerCount(server_count),
      GroupCount(group_count),
      servers(server_count, ServerRecord{}),
      definitions(group_count, GroupDefinition{}),
      headers(group_count, GroupHeader{}),
      states(group_count, blank_group(item_memory)) {}

DatasetCounts count_datasets(const ConfigModel &model) {
  DatasetCounts counts;
  for (const GroupState &state : model.states) {
    // A group with both kinds counts in both; one with neither counts in none.
    if (state.ReadItems > 0) ++counts.read;
    if (state.WriteItems > 0) ++counts.write;
  }
  return counts;
}
