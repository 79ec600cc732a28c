#include "reader/source_reader.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <map>
#include <string>

#include "ct/ct.h"
#include "model/diagnostics.h"
#include "model/vocabulary.h"
#include "reader/ascii_file.h"
#include "reader/classify.h"

namespace {

// An entry that cannot be used, or a table whose header or rows cannot be
// read: the file cannot be read whole, and a configuration read in part must
// not replace the outputs.
void print_bad_index(Listing &listing, Diagnostics *diagnostics, const SourcePlace &place) {
  report(listing, diagnostics, Diag::index_unreadable, place,
         "****************** can't read Index in CT File *****************\n");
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
  if (!ct_entry_inside(e, h.file_size)) return false;
  if (e.row_count > 0) {
    if (e.type == kServerTable && e.row_length != kGroupDefinitionSize) return false;
    if (e.type == kTypbTable && e.row_length != kItemRecordSize) return false;
  }
  const uint64_t start = e.data_offset;
  const uint64_t end = start + ct_data_size(e);
  if (accepted->overlaps(start, end)) return false;
  accepted->add(start, end);
  return true;
}

// The index cannot be read: printed in every pass that meets it. When the
// index claims entries, it is counted and the run is fatal, so that it does
// not turn into an empty configuration.
void print_cant_read_index(const RunSettings &settings, bool counted, Listing &listing, Diagnostics *diagnostics) {
  if (counted) {
    report(listing, diagnostics, Diag::source_unreadable, SourcePlace{}, "ERROR can't read index:%s\\%s\n",
           settings.AppDir.c_str(), kSourceFile);
  } else {
    listing.print("ERROR can't read index:%s\\%s\n", settings.AppDir.c_str(), kSourceFile);
  }
}

void report_wrong_header(uint16_t type, Listing &listing, Diagnostics *diagnostics, const SourcePlace &place) {
  report(listing, diagnostics, Diag::wrong_table_type, place, "****************** Wrong Header:%i in CT File *****************\n", type);
}

// A read of kpl.ct that brought nothing within the run's limit: reported,
// and `*stalled` set, so that nothing more is read.
void report_source_stall(const RunSettings &settings, Listing &listing, Diagnostics *diagnostics, bool *stalled) {
  report_read_stall(listing, diagnostics, SourcePlace{}, settings.AppDir + "\\" + kSourceFile, settings.ReadLimitMs);
  *stalled = true;
}

// Opens kpl.ct and makes its entry 0 current. False when the file cannot be
// opened (`opened` false) or its index cannot be read (reported); a read that
// stalled is reported as such and sets `*stalled`.
bool open_source(const RunSettings &settings, CtFile &source, bool *opened, bool *stalled, Listing &listing,
                 Diagnostics *diagnostics) {
  source.handle()->read_limit_ms = settings.ReadLimitMs;
  const int32_t rc = ct_open_read(source.handle(), settings.AppDir.c_str(), kSourceFile);
  *opened = rc == CT_OK;
  if (rc == CT_E_STALL) report_source_stall(settings, listing, diagnostics, stalled);
  if (!*opened) return false;
  if (ct_read_entry(source.handle(), 0) != CT_OK) {
    if (ct_stalled(source.handle())) {
      report_source_stall(settings, listing, diagnostics, stalled);
      return false;
    }
    print_cant_read_index(settings, source->header.entry_count > 0, listing, diagnostics);
    return false;
  }
  return true;
}

// Makes entry n current when it can be used. An entry that cannot be read
// ends the walk (`stop`): the index claims more entries than the file holds,
// and nothing behind this one can be trusted either.
bool next_usable_entry(CtHandle *h, uint32_t n, AcceptedSpans *accepted, bool *stop, Listing &listing,
                       Diagnostics *diagnostics) {
  if (ct_read_entry(h, n) != CT_OK) {
    // A read that stalled is the walk's to report.
    if (!ct_stalled(h)) print_bad_index(listing, diagnostics, table_place(n));
    *stop = true;
    return false;
  }
  if (!entry_is_usable(*h, accepted)) {
    print_bad_index(listing, diagnostics, table_place(n));
    return false;
  }
  return true;
}

// Visits every usable entry of the index in order: a server table's header
// and its entry number go to `on_server`, a TYP-A or TYP-B table's type and
// entry number to `on_item_table`, and
// any other type is reported. A table that cannot be read as its entry says
// (`on_server` or `on_item_table` gives false for it, or the server's header
// does not come) is reported like an unusable entry and sets `*unreadable`.
// False when `on_item_table` ended the walk (the item limit).
// A read of kpl.ct that stalls, or a callback that sets `*stalled`, ends the
// walk: the stall is reported (kpl.ct's here, an item file's by the
// callback) in place of the entry's own failure.
template <class OnServer, class OnItemTable>
bool walk_index(const RunSettings &settings, CtHandle *h, Listing &listing, Diagnostics *diagnostics,
                bool *unreadable, bool *stalled, OnServer on_server, OnItemTable on_item_table) {
  AcceptedSpans accepted;
  bool stop = false;
  for (uint32_t n = 0; n < h->header.entry_count && !stop && !*stalled; ++n) {
    if (!next_usable_entry(h, n, &accepted, &stop, listing, diagnostics)) {
      if (ct_stalled(h)) report_source_stall(settings, listing, diagnostics, stalled);
      continue;
    }
    const uint16_t type = h->entry.type;
    bool read = true;
    if (type == kServerTable) {
      ServerRecord scratch;
      read = ct_read_header_record(h, &scratch, sizeof scratch) == CT_OK && on_server(scratch, n);
    } else if (type == kTypaTable || type == kTypbTable) {
      const Classified classified = on_item_table(type, n);
      if (classified == Classified::item_limit) return false;
      read = classified != Classified::unreadable;
    } else {
      report_wrong_header(type, listing, diagnostics, table_place(n));
    }
    if (*stalled) break;
    if (!read && ct_stalled(h)) {
      report_source_stall(settings, listing, diagnostics, stalled);
      break;
    }
    if (!read) {
      print_bad_index(listing, diagnostics, table_place(n));
      *unreadable = true;
    }
  }
  return true;
}

// For the diagnostics: group definitions whose ReadPrio is no poll class
// (1 to 9 polled, 10 on change). The tables carry the number as it is, and
// only the listing of the report shows "ERROR" for it.
void note_read_prios(const ConfigModel &model, uint32_t first_group, uint32_t rows, uint32_t entry,
                     Diagnostics &diagnostics) {
  for (uint32_t r = 0; r < rows; ++r) {
    const uint16_t read_prio = model.definitions[first_group + r].ReadPrio;
    if (!poll_class_word(read_prio).empty()) continue;
    diagnostics.warn(Diag::read_prio, SourcePlace{SourcePlace::Kind::table_row, entry, r, 0, "ReadPrio"},
                     "ReadPrio " + std::to_string(read_prio),
                     "no poll class: written into the tables as it is (the -V2 listing shows ERROR)");
  }
}

// Where the load pass stores the next server and group.
struct LoadCursor {
  uint32_t server = 0;
  uint32_t group = 0;
};

// Loads one server table into `*shape` (what it brings). False when its
// header or rows cannot be read: its rows are then not loaded.
bool load_server(const RunSettings &settings, CtHandle *h, const ServerRecord &scratch, uint32_t entry,
                 ConfigModel &model, LoadCursor *cursor, ServerShape *shape, bool *stalled, Listing &listing,
                 Diagnostics *diagnostics) {
  shape->rows = h->entry.row_count;
  // A server the count pass did not see (the file changed in between) is
  // left out with its rows and its item file.
  if (cursor->server >= model.servers.size()) return true;
  const uint32_t server = cursor->server;
  const uint32_t first_line_group = cursor->group;
  const ItemFileLoad lines = load_item_file(scratch.ServerOptions, sizeof scratch.ServerOptions, server, model,
                                            &cursor->group, settings.ReadLimitMs);
  if (lines.stalled) {
    report_read_stall(listing, diagnostics, table_place(entry), lines.file, settings.ReadLimitMs);
    *stalled = true;
    return true;
  }
  for (uint32_t g = first_line_group; g < cursor->group; ++g) model.states[g].origin.entry = entry;
  shape->item_lines = lines.groups;
  shape->item_file_failed = lines.read_failed;
  const bool header_read = ct_read_header_record(h, &model.servers[server], sizeof(ServerRecord)) == CT_OK;
  cursor->server += 1;
  if (!header_read) return false;
  const uint32_t capacity = static_cast<uint32_t>(model.definitions.size());
  const uint32_t room = cursor->group < capacity ? capacity - cursor->group : 0;
  const uint32_t rows = std::min(h->entry.row_count, room);
  if (rows == 0) return true;
  GroupDefinition *first = &model.definitions[cursor->group];
  if (ct_read_rows(h, first, 0, rows) != CT_OK) {
    // Rows read in part are no groups.
    std::memset(static_cast<void *>(first), 0, sizeof(GroupDefinition) * rows);
    return false;
  }
  if (diagnostics != nullptr) note_read_prios(model, cursor->group, rows, entry, *diagnostics);
  for (uint32_t r = 0; r < rows; ++r) {
    GroupState &state = model.states[cursor->group++];
    state.Server = server;
    state.origin = GroupOrigin{entry, false, r, 0};
  }
  return true;
}

}  // namespace

SourceCount count_source_tables(const RunSettings &settings, Listing &listing, Diagnostics *diagnostics) {
  SourceCount count;
  CtFile source;
  bool opened = false;
  const bool readable = open_source(settings, source, &opened, &count.stalled, listing, diagnostics);
  if (count.stalled) {
    count.unreadable = true;
    return count;
  }
  if (!opened) {
    // Only a kpl.ct that does not exist means that there is no
    // configuration; one that cannot be read must not look like that.
    if (source->file_missing) {
      listing.text("Nothing to do (no Configuration)\n");
      count.nothing_to_do = true;
    } else {
      print_cant_read_index(settings, true, listing, diagnostics);
      count.unreadable = true;
    }
    return count;
  }
  count.source_write_stamp = source->file_stamps.write;
  if (!readable) return count;

  CtHandle *h = source.handle();
  const auto count_server = [&](const ServerRecord &server, uint32_t entry) {
    const ItemFileCount items = count_item_file(server.ServerOptions, sizeof server.ServerOptions, entry, listing,
                                                diagnostics, settings.ReadLimitMs);
    if (items.stalled) count.stalled = true;
    count.GroupCount += items.groups;
    if (items.unreadable) count.item_file_unreadable = true;
    count.ServerCount = static_cast<uint16_t>(count.ServerCount + 1);
    count.GroupCount += h->entry.row_count;
    count.servers.push_back(ServerShape{items.groups, h->entry.row_count, items.read_failed});
    return true;
  };
  walk_index(settings, h, listing, diagnostics, &count.tables_unreadable, &count.stalled, count_server,
             [](uint16_t, uint32_t) { return Classified::done; });
  // Nothing more is read: the run ends as for a kpl.ct that cannot be read.
  if (count.stalled) count.unreadable = true;
  return count;
}

LoadResult load_source_tables(const RunSettings &settings, const SourceCount &count, ConfigModel &model,
                              Listing &listing, Diagnostics *diagnostics) {
  CtFile source;
  bool opened = false;
  bool stalled = false;
  if (!open_source(settings, source, &opened, &stalled, listing, diagnostics)) {
    if (stalled) return LoadResult::stalled;
    // The count pass could open the file: it must not turn into an empty
    // configuration now.
    if (!opened) print_cant_read_index(settings, true, listing, diagnostics);
    return LoadResult::loaded;
  }

  CtHandle *h = source.handle();
  LoadCursor cursor;
  HeaderIndex headers;
  ItemBudget items;
  std::vector<ServerShape> servers;
  const auto store_server = [&](const ServerRecord &server, uint32_t entry) {
    ServerShape shape;
    const bool read = load_server(settings, h, server, entry, model, &cursor, &shape, &stalled, listing, diagnostics);
    servers.push_back(shape);
    return read;
  };
  const auto classify = [&](uint16_t type, uint32_t entry) {
    // Only groups already loaded take part.
    const uint32_t loaded = std::min<uint32_t>(cursor.group, model.GroupCount);
    return classify_table(h, type, loaded, headers, model, items, listing, diagnostics, entry);
  };
  bool unreadable = false;
  if (!walk_index(settings, h, listing, diagnostics, &unreadable, &stalled, store_server, classify)) {
    return LoadResult::item_limit;
  }
  if (stalled) return LoadResult::stalled;
  note_headers_in_other_case(headers, model, diagnostics);
  // The model holds exactly what the count pass counted, or the run says
  // that the files changed in between and writes nothing. When a table of
  // kpl.ct could not be read in either pass, that is the reason the passes
  // differ, and it is reported already.
  if (!unreadable && !count.tables_unreadable && servers != count.servers) {
    report(listing, diagnostics, Diag::source_changed, SourcePlace{},
           "ERROR: Configuration changed while it was read\n");
  }
  return LoadResult::loaded;
}
