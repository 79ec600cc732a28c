#include "output/rsq_writer.h"

#include <optional>

#include "model/output_records.h"
#include "model/vocabulary.h"

namespace {

constexpr SourcePlace kRsqPlace{SourcePlace::Kind::rsq_file, 0, 0, 0, {}};

void report_failure(Listing &listing, Diagnostics *diagnostics) {
  report(listing, diagnostics, Diag::rsq_update, kRsqPlace, "ERROR: Cant update %s\n", kRsqFile);
}

}  // namespace

void report_unconfirmed_commit(Listing &listing, Diagnostics *diagnostics, const SourcePlace &place,
                               const char *file) {
  report(listing, diagnostics, Diag::output_unconfirmed, place, "ERROR: %s written, but the disk did not confirm it\n",
         file);
}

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
      const ItemRecord &item = state.Items[by_row[k]];
      ct_write_row(handle, reinterpret_cast<const uint8_t *>(&item) + kItemRsqOffset, k);
    }
  }
}

namespace {

// Opens the file as it is now; only a file that does not exist is made anew:
// any other file in its place holds tables of other parts of the
// installation. The result of the open (CT_E_STALL: a read brought nothing
// within the handle's read limit).
int32_t open_for_update(CtFile &rsq, const std::string &app_dir, bool remove_leftover, uint64_t store_memory_limit) {
  rsq.handle()->store_memory_limit = store_memory_limit;
  int32_t rc = ct_open_update(rsq.handle(), app_dir.c_str(), kRsqFile);
  if (rc != CT_OK) {
    if (!rsq->file_missing) return rc;
    if ((rc = ct_create(rsq.handle(), app_dir.c_str(), kRsqFile)) != CT_OK) return rc;
  }
  rsq.handle()->remove_leftover = remove_leftover;
  return CT_OK;
}

}  // namespace

bool open_rsq_file(CtFile &rsq, const std::string &app_dir, bool remove_leftover, Listing &listing,
                   uint64_t store_memory_limit, Diagnostics *diagnostics) {
  const int32_t rc = open_for_update(rsq, app_dir, remove_leftover, store_memory_limit);
  if (rc == CT_OK) return true;
  if (rc == CT_E_STALL) {
    report_read_stall(listing, diagnostics, kRsqPlace, kRsqFile, rsq->read_limit_ms);
  } else {
    report_failure(listing, diagnostics);
  }
  return false;
}

bool commit_rsq_tables(CtFile &rsq, const std::string &app_dir, bool remove_leftover, const ConfigModel &model,
                       Listing &listing, Diagnostics *diagnostics) {
  CtHandle *handle = rsq.handle();
  const uint64_t store_memory_limit = handle->store_memory_limit;
  const uint32_t read_limit_ms = handle->read_limit_ms;
  CtHandle *memory_target = handle->memory_target;
  // The file of another program that replaced rsq.ct meanwhile, opened anew.
  std::optional<CtFile> theirs;
  for (int attempt = 1;; ++attempt) {
    remove_hdr_tables(handle);
    add_hdr_tables(handle, model);
    // A commit that fails leaves the file as it was; the handle discards the
    // new content when it goes.
    const int32_t rc = ct_close(handle);
    if (rc == CT_OK) return true;
    if (rc == CT_E_UNCONFIRMED) {
      // The tables are in the file; the disk did not confirm that the file
      // will stay so. Not marked up to date: the next start writes again.
      report_unconfirmed_commit(listing, diagnostics, kRsqPlace, kRsqFile);
      return false;
    }
    // Another program's update is never lost: the tables are put into its
    // file instead, from the same model.
    if (rc != CT_E_CHANGED || attempt == kRsqAttempts) break;
    // Our new content goes before their file is read: one at a time in
    // memory.
    ct_discard(handle);
    theirs.emplace();
    theirs->handle()->memory_target = memory_target;
    theirs->handle()->read_limit_ms = read_limit_ms;
    if (open_for_update(*theirs, app_dir, remove_leftover, store_memory_limit) != CT_OK) break;
    handle = theirs->handle();
  }
  report_failure(listing, diagnostics);
  return false;
}
