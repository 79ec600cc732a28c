#include "model/model.h"

ConfigModel::ConfigModel(uint16_t server_count, uint32_t group_count)
    : ServerCount(server_count),
      GroupCount(group_count),
      servers(server_count, ServerRecord{}),
      definitions(group_count, GroupDefinition{}),
      headers(group_count, GroupHeader{}),
      states(group_count) {}

DatasetCounts count_datasets(const ConfigModel &model) {
  DatasetCounts counts;
  for (const GroupState &state : model.states) {
    if (state.ReadItems > 0) ++counts.read;
    if (state.WriteItems > 0) ++counts.write;
  }
  return counts;
}
