#include "output/runtime_writer.h"

#include <algorithm>
#include <cstdio>
#include <string>
#include <cstring>
#include <new>
#include <string_view>

#include "ct/ct.h"
#include "model/output_records.h"
#include "model/run.h"
#include "model/text.h"
#include "support/app_file.h"

namespace {

constexpr const char *kVersionText = "DAD_AVAZ V7.02e";

// Copies a field's text into a field of the runtime tables: at most its
// width less one characters and a terminating zero.
template <std::size_t N, std::size_t M>
void copy_text(char (&to)[N], const char (&from)[M]) {
  const std::string_view text = field_text(from);
  const std::size_t n = std::min(text.size(), N - 1);
  std::memcpy(to, text.data(), n);
  to[n] = '\0';
}

template <class Record>
Record zeroed() {
  Record r;
  std::memset(&r, 0, sizeof r);
  return r;
}

void write_read_table(CtHandle *h, uint32_t g, uint16_t table_number) {
  const ConfigModel &model = run_values().model;
  const GroupDefinition &def = model.definitions[g];
  const GroupHeader &head = model.headers[g];
  const GroupState &state = model.states[g];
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
  header.ReadItems = static_cast<uint16_t>(state.ReadItems);
  header.MinAddr = state.MinAddr;
  header.DataLength = static_cast<uint16_t>(state.DataLength);
  ct_add_table(h, kReadTabName, kReadTabType, sizeof header, sizeof(ReadTabRow));
  ct_write_header(h, &header);
  uint32_t row_number = 0;
  for (const ItemRecord &item : state.Items) {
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

void write_write_table(CtHandle *h, uint32_t g, uint16_t table_number) {
  const ConfigModel &model = run_values().model;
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
    if (item.Wcod < 0) continue;
    WriteTabRow row = zeroed<WriteTabRow>();
    copy_text(row.WriteName, item.WriteName);
    row.Wcod = item.Wcod;
    row.Wadr = item.Wadr;
    row.Array = item.Array;
    row.Wlen = item.Wlen;
    row.Rref = item.Rref;
    row.WriteCode = item.WriteCode != 0 ? item.WriteCode : item.ReadCode;
    ct_write_row(h, &row, row_number++);
  }
}

// SERVER_TAB, then the READ_TAB and WRITE_TAB of every group that has read
// or write items.
void write_tables(CtHandle *h) {
  ConfigModel &model = run_values().model;
  ServerTabHeader header = zeroed<ServerTabHeader>();
  std::memcpy(header.Version, kVersionText, std::strlen(kVersionText) + 1);
  header.VersionNumber = kRuntimeVersionNumber;
  header.ServerHeaders = model.ServerCount;
  header.ReadHeaders = model.ReadHeaders;
  header.WriteHeaders = model.WriteHeaders;
  ct_add_table(h, kServerTabName, kServerTabType, sizeof header, sizeof(ServerTabRow));
  ct_write_header(h, &header);
  for (uint32_t s = 0; s < model.servers.size(); ++s) {
    strip_file_option(model.servers[s].ServerOptions, sizeof model.servers[s].ServerOptions);
    ServerTabRow row = zeroed<ServerTabRow>();
    row.Server = model.servers[s];
    ct_write_row(h, &row, s);
  }
  uint16_t read_number = 0;
  uint16_t write_number = 0;
  for (uint32_t g = 0; g < model.GroupCount; ++g) {
    if (model.states[g].ReadItems > 0) write_read_table(h, g, read_number++);
    if (model.states[g].WriteItems > 0) write_write_table(h, g, write_number++);
  }
}

}  // namespace

void strip_file_option(char *text, std::size_t size) {
  const std::size_t length = std::find(text, text + size, '\0') - text;
  std::string upper(text, length);
  for (char &c : upper) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  const std::size_t clause = upper.find("FILE=");
  if (clause == std::string::npos) return;
  const std::size_t blank = upper.find(' ', clause);
  if (blank == std::string::npos) {
    text[clause] = '\0';
    return;
  }
  // The rest from the blank on, with its terminator when the text has one.
  const std::size_t tail = length - blank + (length < size ? 1 : 0);
  std::memmove(text + clause, text + blank, tail);
  if (length == size) text[clause + tail] = '\0';
}

void write_runtime_config() {
  RunValues &run = run_values();
  ConfigModel &model = run.model;
  uint32_t read_headers = 0;
  uint32_t write_headers = 0;
  for (const GroupState &state : model.states) {
    if (state.ReadItems > 0) ++read_headers;
    if (state.WriteItems > 0) ++write_headers;
  }
  model.ReadHeaders = static_cast<uint16_t>(read_headers);
  model.WriteHeaders = static_cast<uint16_t>(write_headers);

  CtHandle h;
  if (ct_create(&h, run.AppDir.c_str(), kRuntimeFile) != CT_OK) {
    std::printf("ERROR: Cant create %s\n", kRuntimeFile);
    run.ErrorCount += 1;
    return;
  }
  try {
    write_tables(&h);
  } catch (const std::bad_alloc &) {
    // The run ends for want of memory; nothing is committed.
    ct_discard(&h);
    throw;
  }
  if (ct_close(&h) != CT_OK) {
    ct_discard(&h);
    std::printf("ERROR: Cant create %s\n", kRuntimeFile);
    run.ErrorCount += 1;
    return;
  }
  // kpl.ct takes the new file's stamps, unless it was saved during the run:
  // then it keeps its own, and the next run generates again.
  copy_file_times(run.AppDir, kRuntimeFile, kSourceFile, &run.source_write_stamp);
}
