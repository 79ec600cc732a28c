/*
 * Writes the driver's runtime tables from the configuration model: one server table, then a read
 * table and a write table for the groups that have such items. create_runtime_file has to succeed
 * first; commit_runtime_config then fills the same CtFile and closes it, and the close decides
 * whether the update counts as done. The model is only read on this path. Apart from it,
 * strip_file_option cuts a file clause out of a text field in place.
 */
#include "output/runtime_writer.h"

#include <algorithm>
#include <cstring>
#include <optional>
#include <string_view>

#include "ct/ct.h"
#include "model/output_records.h"
#include "model/vocabulary.h"
#include "model/text.h"
#include "output/rsq_writer.h"

namespace {

// Copies a field's text into a field of the runtime tables: at most its
// width less one characters and a terminating zero.
template <std::size_t N, std::size_t M>
void copy_text(char (&to)[N], const char (&from)[M]) {
  // A text of 10 characters going into a char[8] keeps its first 7. The bytes behind the
  // terminator are not touched, so they are zero only because the target record was zeroed before.
  const std::string_view text = field_text(from);
  const std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(to, text.data(), n);
  to[n] = '\0';
}

// Records are handed to the table functions by address, so fields left unassigned and the tails of
// short texts must hold zero instead of whatever was on the stack.
template <class Record>
Record zeroed() {
  Record r;
  std::memset(&r, 0, sizeof r);
  return r;
}

void write_read_table(CtHandle *h, const ConfigModel &model, uint32_t g, uint16_t table_number) {
  const GroupDefinition &def = model.definitions[g];
  const GroupHeader &head = model.headers[g];
  const GroupState &state = model.states[g];
  // With StarHeader 1 the two star values replace ValueA and ValueC; the other values still come
  // from the group's header. The KPL_HDR tables in rsq.ct keep the header's own values.
  const bool star = state.StarHeader == 1;
  ReadTabHeader header = zeroed<ReadTabHeader>();
  copy_text(header.Header, def.Header);
  header.Access = def.Access;
  header.ReadPrio = def.ReadPrio;
  header.ValueA = star ? state.StarValue1 : head.ValueA;
  header.ValueB = head.ValueB;
  header.RdIdx = head.RdIdx;
  header.ValueC = star ? state.StarValue2 : head.ValueC;
  header.TableNumber = table_number;
  header.Boundary = state.Boundary;
  header.Server = static_cast<uint16_t>(state.Server);
  header.RdIntervalChange = state.RdIntervalChange;
  header.RdIntervalContinous = state.RdIntervalContinous;
  // The count comes from the model while the loop below picks rows by Rcod, so the two agree only
  // if the model keeps ReadItems equal to the number of items with Rcod of 0 or more.
  header.ReadItems = static_cast<uint16_t>(state.ReadItems);
  header.MinAddr = state.MinAddr;
  header.DataLength = static_cast<uint16_t>(state.DataLength);
  ct_add_table(h, kReadTabName, kReadTabType, sizeof header, sizeof(ReadTabRow));
  ct_write_header(h, &header);
  uint32_t row_number = 0;
  for (const ItemRecord &item : state.Items) {
    // Skipped items leave no gap: Rcod values 5, -1, 7 give rows 0 and 1. Rows follow the current
    // order of the items, not their source rows as in KPL_HDR.
    if (item.Rcod < 0) continue;
    ReadTabRow row = zeroed<ReadTabRow>();
    copy_text(row.ReadName, item.ReadName);
    row.REcod = item.REcod;
    row.Rcod = item.Rcod;
    row.Radr = item.Radr;
    row.Array = item.Array;
    row.Rlen = item.Rlen;
    row.ReadCode = item.ReadCode;
    ct_write_row(h, &row, row_number++);
  }
}

void write_write_table(CtHandle *h, const ConfigModel &model, uint32_t g, uint16_t table_number) {
  const GroupDefinition &def = model.definitions[g];
  const GroupHeader &head = model.headers[g];
  const GroupState &state = model.states[g];
  const bool star = state.StarHeader == 1;
  WriteTabHeader header = zeroed<WriteTabHeader>();
  copy_text(header.Header, def.Header);
  header.Access = def.Access;
  header.ValueA = star ? state.StarValue1 : head.ValueA;
  header.ValueC = star ? state.StarValue2 : head.ValueC;
  header.ValueD = head.ValueD;
  header.WrIdx = head.WrIdx;
  header.TableNumber = table_number;
  header.Boundary = state.Boundary;
  header.Server = static_cast<uint16_t>(state.Server);
  header.WriteItems = static_cast<uint16_t>(state.WriteItems);
  header.Fill = kNone16;
  ct_add_table(h, kWriteTabName, kWriteTabType, sizeof header, sizeof(WriteTabRow));
  ct_write_header(h, &header);
  uint32_t row_number = 0;
  for (const ItemRecord &item : state.Items) {
    // Tested apart from Rcod, so an item with both codes at 0 or above has a row in the read table
    // and one in the write table.
    if (item.Wcod < 0) continue;
    WriteTabRow row = zeroed<WriteTabRow>();
    copy_text(row.WriteName, item.WriteName);
    row.Wcod = item.Wcod;
    row.Wadr = item.Wadr;
    row.Array = item.Array;
    row.Wlen = item.Wlen;
    row.Rref = item.Rref;
    // A WriteCode of 0 means that the item is written with its ReadCode: 0 and 0x4B00 give 0x4B00,
    // while a negative WriteCode is taken as it is.
    row.WriteCode = item.WriteCode != 0 ? item.WriteCode : item.ReadCode;
    ct_write_row(h, &row, row_number++);
  }
}

// SERVER_TAB, then the READ_TAB and WRITE_TAB of every group that has read
// or write items.
void write_tables(CtHandle *h, const ConfigModel &model) {
  ServerTabHeader header = zeroed<ServerTabHeader>();
  std::memcpy(header.Version, kVersionText, std::strlen(kVersionText) + 1);
  header.VersionNumber = kRuntimeVersionNumber;
  header.ServerHeaders = model.ServerCount;
  // These counts are written before the tables they describe and must match the number of groups
  // that pass the tests in the last loop.
  header.ReadHeaders = model.ReadHeaders;
  header.WriteHeaders = model.WriteHeaders;
  ct_add_table(h, kServerTabName, kServerTabType, sizeof header, sizeof(ServerTabRow));
  ct_write_header(h, &header);
  for (uint32_t s = 0; s < model.servers.size(); ++s) {
    ServerTabRow row = zeroed<ServerTabRow>();
    row.Server = model.servers[s];
    ct_write_row(h, &row, s);
  }
  // Read and write tables are numbered separately, and not by group. If group 0 only reads, group
  // 1 does both and group 2 only writes, group 1 gets read table 1 and write table 0, and group 2
  // gets write table 1.
  uint16_t read_number = 0;
  uint16_t write_number = 0;
  for (uint32_t g = 0; g < model.GroupCount; ++g) {
    if (model.states[g].ReadItems > 0) write_read_table(h, model, g, read_number++);
    if (model.states[g].WriteItems > 0) write_write_table(h, model, g, write_number++);
  }
}

}  // namespace

// Works on a field of `size` bytes that may be full and have no terminator; the length is then
// `size`. A text without a file clause stays unchanged.
void strip_file_option(char *text, std::size_t size) {
  const std::size_t length = static_cast<std::size_t>(std::find(text, text + size, '\0') - text);
  const std::optional<FileClause> clause = find_file_clause(std::string_view(text, length));
  if (!clause) return;
  if (clause->end == length) {
    text[clause->begin] = '\0';
    return;
  }
  // The rest from the blank on, with its terminator when the text has one.
  const std::size_t tail = length - clause->end + (length < size ? 1 : 0);
  // Source and target can overlap, hence memmove.
  std::memmove(text + clause->begin, text + clause->end, tail);
  // In a full field of 10 with the clause at 2 to 6, the 4 characters behind it move to 2 to 5 and
  // the zero goes to 6. A shorter text brought its own terminator along in `tail`.
  if (length == size) text[clause->begin + tail] = '\0';
}

namespace {

// Where a failure to write kplrsq.ct is reported.
constexpr SourcePlace kRuntimePlace{SourcePlace::Kind::runtime_file, 0, 0, 0, {}};

}  // namespace

bool create_runtime_file(CtFile &runtime, const std::string &app_dir, bool remove_leftover, Listing &listing,
                         uint64_t store_memory_limit, Diagnostics *diagnostics) {
  runtime.handle()->store_memory_limit = store_memory_limit;
  if (ct_create(runtime.handle(), app_dir.c_str(), kRuntimeFile) != CT_OK) {
    report(listing, diagnostics, Diag::runtime_create, kRuntimePlace, "ERROR: Cant create %s\n", kRuntimeFile);
    return false;
  }
  runtime.handle()->remove_leftover = remove_leftover;
  return true;
}

// Needs a handle that create_runtime_file opened. There is one attempt only, without the retries
// of commit_rsq_tables, and an unconfirmed file returns false although it is in place.
bool commit_runtime_config(CtFile &runtime, const ConfigModel &model, Listing &listing, Diagnostics *diagnostics) {
  write_tables(runtime.handle(), model);
  // A commit that fails leaves no file behind; the handle discards the new
  // content when it goes.
  const int32_t rc = ct_close(runtime.handle());
  if (rc == CT_E_UNCONFIRMED) {
    // The file is in place; the disk did not confirm that it will stay.
    report_unconfirmed_commit(listing, diagnostics, kRuntimePlace, kRuntimeFile);
  } else if (rc != CT_OK) {
    report(listing, diagnostics, Diag::runtime_create, kRuntimePlace, "ERROR: Cant create %s\n", kRuntimeFile);
  }
  return rc == CT_OK;
}
