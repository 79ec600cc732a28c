#include "output/rsq_writer.h"

#include "model/output_records.h"
#include "model/vocabulary.h"

namespace {

void report_failure(Listing &listing) { listing.error("ERROR: Cant update %s\n", kRsqFile); }

}  // namespace

int16_t reduce_code(int16_t code) { return static_cast<int16_t>(code % 4096); }

std::vector<uint32_t> items_by_source_row(const GroupState &state) {
  std::vector<uint32_t> by_row(state.Items.size(), kNoItem);
  for (uint32_t p = 0; p < state.Items.size(); ++p) {
    const auto k = static_cast<uint16_t>(state.Items[p].Item);
    if (k < by_row.size() && by_row[k] == kNoItem) by_row[k] = p;
  }
  return by_row;
}

void remove_hdr_tables(CtHandle *handle) {
  for (uint32_t n = 0; n < handle->header.entry_count;) {
    if (ct_read_entry(handle, n) == CT_OK && handle->entry.type == kKplHdrType && ct_delete_entry(handle, n) == CT_OK) {
      continue;  // the entries behind moved up: look at n again
    }
    ++n;
  }
}

void add_hdr_tables(CtHandle *handle, const ConfigModel &model) {
  for (uint32_t g = 0; g < model.GroupCount; ++g) {
    const GroupState &state = model.states[g];
    if (state.Type != kTypbTable) continue;
    ct_add_table(handle, kKplHdrName, kKplHdrType, kKplHdrHeaderSize, kKplHdrRowSize);
    ct_write_header(handle, &model.headers[g]);
    const std::vector<uint32_t> by_row = items_by_source_row(state);
    for (uint32_t k = 0; k < by_row.size(); ++k) {
      if (by_row[k] == kNoItem) continue;
      ItemRecord item = state.Items[by_row[k]];
      item.ReadCode = reduce_code(item.ReadCode);
      item.WriteCode = reduce_code(item.WriteCode);
      ct_write_row(handle, reinterpret_cast<const uint8_t *>(&item) + kItemRsqOffset, k);
    }
  }
}

void reduce_typb_codes(ConfigModel &model) {
  for (uint32_t g = 0; g < model.GroupCount; ++g) {
    GroupState &state = model.states[g];
    if (state.Type != kTypbTable) continue;
    for (const uint32_t p : items_by_source_row(state)) {
      if (p == kNoItem) continue;
      ItemRecord &item = state.Items[p];
      item.ReadCode = reduce_code(item.ReadCode);
      item.WriteCode = reduce_code(item.WriteCode);
    }
  }
}

namespace {

// One update of rsq.ct from the file as it is now: the result of its commit,
// or CT_E_OPEN when the file cannot be opened for update.
int32_t update_once(const std::string &app_dir, bool remove_leftover, uint64_t store_memory_limit,
                    const ConfigModel &model, RsqUpdate *update) {
  update->tables_written = false;
  CtFile rsq;
  rsq.handle()->store_memory_limit = store_memory_limit;
  if (ct_open_update(rsq.handle(), app_dir.c_str(), kRsqFile) != CT_OK) {
    // Only a file that does not exist is made anew: any other file in its
    // place holds tables of other parts of the installation.
    if (!rsq->file_missing || ct_create(rsq.handle(), app_dir.c_str(), kRsqFile) != CT_OK) return CT_E_OPEN;
  }
  rsq.handle()->remove_leftover = remove_leftover;
  remove_hdr_tables(rsq.handle());
  add_hdr_tables(rsq.handle(), model);
  update->tables_written = true;
  // A commit that fails leaves the file as it was; the handle discards the
  // new content when it goes.
  return ct_close(rsq.handle());
}

}  // namespace

RsqUpdate update_rsq_tables(const std::string &app_dir, bool remove_leftover, const ConfigModel &model,
                            Listing &listing, uint64_t store_memory_limit) {
  RsqUpdate update;
  for (int attempt = 1;; ++attempt) {
    const int32_t rc = update_once(app_dir, remove_leftover, store_memory_limit, model, &update);
    if (rc == CT_OK) {
      update.committed = true;
      return update;
    }
    // Another program's update is never lost: the tables are put into its
    // file instead.
    if (rc != CT_E_CHANGED || attempt == kRsqAttempts) break;
  }
  report_failure(listing);
  return update;
}
