#include "model/model.h"

void model_allocate(ConfigModel *model, uint16_t server_count, uint32_t group_count) {
  model->ServerCount = server_count;
  model->GroupCount = group_count;
  model->servers.assign(server_count, ServerRecord{});
  model->definitions.assign(group_count, GroupDefinition{});
  model->headers.assign(group_count, GroupHeader{});
  model->states.assign(group_count, GroupState{});
}

DatasetCounts count_datasets(const ConfigModel &model) {
  DatasetCounts counts;
  for (const GroupState &state : model.states) {
    if (state.ReadItems > 0) ++counts.read;
    if (state.WriteItems > 0) ++counts.write;
  }
  return counts;
}

void model_release(ConfigModel *model) {
  std::vector<GroupState>().swap(model->states);
  std::vector<GroupHeader>().swap(model->headers);
  std::vector<GroupDefinition>().swap(model->definitions);
  std::vector<ServerRecord>().swap(model->servers);
}
