#include "output/rsq_writer.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "model/output_records.h"
#include "model/run.h"

namespace {

void report_failure() {
  std::printf("ERROR: Cant update %s\n", kRsqFile);
  run_values().ErrorCount += 1;
}

}  // namespace

int16_t reduce_code(int16_t code) { return static_cast<int16_t>(code % 4096); }

void remove_hdr_tables(CtHandle *handle) {
  for (uint32_t n = 0; n < handle->header.entry_count;) {
    if (ct_read_entry(handle, n) == CT_OK && handle->entry.type == kKplHdrType && ct_delete_entry(handle, n) == CT_OK) {
      continue;  // the entries behind moved up: look at n again
    }
    ++n;
  }
}

void add_hdr_tables(CtHandle *handle) {
  ConfigModel &model = run_values().model;
  for (uint32_t g = 0; g < model.GroupCount; ++g) {
    GroupState &state = model.states[g];
    if (state.Type != kTypeB) continue;
    ct_add_table(handle, kKplHdrName, kKplHdrType, kKplHdrHeaderSize, kKplHdrRowSize);
    ct_write_header(handle, &model.headers[g]);
    // Rows in the order of the source table: row k is the item read from
    // row k, wherever request building has moved it.
    std::vector<ItemRecord *> by_row(state.Items.size(), nullptr);
    for (ItemRecord &item : state.Items) {
      const auto k = static_cast<uint16_t>(item.Item);
      if (k < by_row.size() && by_row[k] == nullptr) by_row[k] = &item;
    }
    for (std::size_t k = 0; k < state.Items.size(); ++k) {
      ItemRecord *item = by_row[k];
      if (item == nullptr) continue;
      item->ReadCode = reduce_code(item->ReadCode);
      item->WriteCode = reduce_code(item->WriteCode);
      ct_write_row(handle, reinterpret_cast<const uint8_t *>(item) + kItemRsqOffset, static_cast<uint32_t>(k));
    }
  }
}

void update_rsq_tables() {
  RunValues &run = run_values();
  CtHandle h;
  if (ct_open_update(&h, run.AppDir.c_str(), kRsqFile) != CT_OK) {
    // Only a file that does not exist is made anew: any other file in its
    // place holds tables of other parts of the installation.
    if (!h.file_missing || ct_create(&h, run.AppDir.c_str(), kRsqFile) != CT_OK) {
      report_failure();
      return;
    }
  }
  try {
    remove_hdr_tables(&h);
    add_hdr_tables(&h);
  } catch (const std::bad_alloc &) {
    // The run ends for want of memory; the file keeps its old bytes.
    ct_discard(&h);
    throw;
  }
  if (ct_close(&h) != CT_OK) {
    // The file keeps its old bytes; the stores of the new content go.
    ct_discard(&h);
    report_failure();
  }
}
