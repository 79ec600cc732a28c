#include "reader/source_reader.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <new>
#include <vector>

#include "model/run.h"
#include "reader/ascii_file.h"
#include "reader/classify.h"

namespace {

void print_bad_index() {
  std::fputs("****************** can't read Index in CT File *****************\n", stdout);
  run_values().ErrorCount += 1;
}

// The data spans of the entries accepted so far in one pass; no two overlap.
class AcceptedSpans {
 public:
  // True when [start, end) shares a byte with an accepted span.
  bool overlaps(uint64_t start, uint64_t end) const {
    if (start == end) return false;
    auto next = spans_.lower_bound(start);
    if (next != spans_.end() && next->first < end) return true;
    return next != spans_.begin() && std::prev(next)->second > start;
  }
  void add(uint64_t start, uint64_t end) {
    if (start != end) spans_.emplace(start, end);
  }

 private:
  std::map<uint64_t, uint64_t> spans_;
};

// An entry whose table can be used: its data lies inside the file and does
// not overlap the data of an entry accepted before, and server and TYP-B
// tables have rows of their record size.
bool entry_is_usable(const CtHandle &h, AcceptedSpans *accepted) {
  const CtIndexEntry &e = h.entry;
  const uint64_t size = ct_data_size(e);
  if (e.data_offset == 0) {
    if (e.header_length > 0 || e.row_count > 0) return false;
  } else if (size > h.file_size || e.data_offset > h.file_size - size) {
    return false;
  }
  if (e.row_count > 0) {
    if (e.type == kServerTable && e.row_length != kGroupDefinitionSize) return false;
    if (e.type == kTypbTable && e.row_length != kItemRecordSize) return false;
  }
  const uint64_t start = e.data_offset;
  if (accepted->overlaps(start, start + size)) return false;
  accepted->add(start, start + size);
  return true;
}

void print_cant_read_index(bool counted) {
  RunValues &run = run_values();
  std::printf("ERROR can't read index:%s\\%s\n", run.AppDir.c_str(), kSourceFile);
  if (counted) {
    // An index that cannot be read must not turn into an empty configuration.
    run.ErrorCount += 1;
    run.FatalError = true;
  }
}

void count_server(CtHandle *h, const ServerRecord &server) {
  RunValues &run = run_values();
  process_ascii_file(kCountPass, server.ServerOptions, sizeof server.ServerOptions, run.model.ServerCount);
  run.model.ServerCount = static_cast<uint16_t>(run.model.ServerCount + 1);
  run.model.GroupCount += h->entry.row_count;
}

void load_server(CtHandle *h, const ServerRecord &scratch) {
  RunValues &run = run_values();
  ConfigModel &model = run.model;
  // A server the count pass did not see (the file changed in between) is
  // left out with its rows and its item file.
  if (run.server_cursor >= model.servers.size()) return;
  const uint32_t server = run.server_cursor;
  process_ascii_file(kLoadPass, scratch.ServerOptions, sizeof scratch.ServerOptions, server);
  read_header_record(h, &model.servers[server], sizeof(ServerRecord));
  run.server_cursor += 1;
  const uint32_t capacity = static_cast<uint32_t>(model.definitions.size());
  const uint32_t room = run.group_cursor < capacity ? capacity - run.group_cursor : 0;
  const uint32_t rows = std::min(h->entry.row_count, room);
  if (rows == 0) return;
  ct_read_rows(h, &model.definitions[run.group_cursor], 0, rows);
  for (uint32_t r = 0; r < rows; ++r) model.states[run.group_cursor++].Server = server;
}

// Closes kpl.ct. A close that fails has read everything it needed; the
// handle is given up all the same.
void close_source(CtHandle *h) {
  if (ct_close(h) != CT_OK) ct_discard(h);
}

// Visits every entry of the index in order and acts on its type.
void walk_index(CtHandle *h, int mode) {
  RunValues &run = run_values();
  AcceptedSpans accepted;
  for (uint32_t n = 0; n < h->header.entry_count; ++n) {
    if (ct_read_entry(h, n) != CT_OK) {
      // The index claims more entries than the file holds: nothing behind
      // this one can be trusted either.
      print_bad_index();
      break;
    }
    if (!entry_is_usable(*h, &accepted)) {
      print_bad_index();
      continue;
    }
    const uint16_t type = h->entry.type;
    if (type == kServerTable) {
      ServerRecord scratch;
      read_header_record(h, &scratch, sizeof scratch);
      if (mode == kCountPass) {
        count_server(h, scratch);
      } else {
        load_server(h, scratch);
      }
    } else if (type == kTypaTable || type == kTypbTable) {
      if (mode == kLoadPass) classify_table(h, type);
    } else {
      std::printf("****************** Wrong Header:%i in CT File *****************\n", type);
      run.ErrorCount += 1;
    }
  }
}

}  // namespace

void read_header_record(CtHandle *handle, void *record, std::size_t size) {
  std::memset(record, 0, size);
  const uint32_t stored = handle->entry.header_length;
  if (stored == size) {
    ct_read_header(handle, record);
    return;
  }
  // A header of length 0 leaves the record all zero.
  if (stored == 0) return;
  std::vector<uint8_t> buffer(stored);
  if (ct_read_header(handle, buffer.data()) == CT_OK) {
    std::memcpy(record, buffer.data(), std::min<std::size_t>(size, stored));
  }
}

int16_t read_source_tables(int mode) {
  RunValues &run = run_values();
  run.server_cursor = 0;
  run.group_cursor = 0;
  if (mode == kCountPass) {
    run.model.ServerCount = 0;
    run.model.GroupCount = 0;
  }

  CtHandle h;
  if (ct_open_read(&h, run.AppDir.c_str(), kSourceFile) != CT_OK) {
    if (mode == kCountPass) {
      std::fputs("Nothing to do (no Configuration)\n", stdout);
      return kSourceNothingToDo;
    }
    print_cant_read_index(true);
    return kSourceFailed;
  }
  if (mode == kCountPass) run.source_write_stamp = h.file_stamps.write;
  if (ct_read_entry(&h, 0) != CT_OK) {
    print_cant_read_index(h.header.entry_count > 0);
    close_source(&h);
    return kSourceFailed;
  }

  try {
    walk_index(&h, mode);
  } catch (const std::bad_alloc &) {
    // Memory ran out (the run ends): the file is closed on the way out.
    close_source(&h);
    throw;
  }
  close_source(&h);
  return kSourceRead;
}

