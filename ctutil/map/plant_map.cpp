/*
 * Turns the tables of kplrsq.ct into the blocks and items the map page draws, and traces them back
 * to their sources. read_plant_map loads the files; extract_plant_map decodes the tables in file
 * order, checks their server numbers, then pairs blocks, links items and marks overlaps. Groups
 * and origins come from kpl.ct: the generator's preparation is run again and its blocks are
 * matched to the map's by position. Blocks and servers refer to blocks by index, so
 * PlantMap::blocks must keep its order once those links are set. Trouble with an optional file
 * usually ends as a note, but a bad kplrsq.ct or a stalled read fails the call.
 */
#include "ctutil/map/plant_map.h"

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <cstdint>
#include <string_view>
#include <tuple>
#include <utility>

#include "model/output_records.h"
#include "model/records.h"
#include "model/text.h"
#include "model/vocabulary.h"
#include "platform/platform.h"
#include "requests/ordering.h"
#include "pipeline/prepare.h"
#include "ctutil/map/overlap.h"
#include "ctutil/files/text_codec.h"

namespace {

template <class Record>
Record record_at(const uint8_t *bytes) {
  Record r;
  std::memcpy(&r, bytes, sizeof r);
  return r;
}

// Taking the field as an array reference keeps its size N, which a char pointer would lose.
template <std::size_t N>
std::string utf8_text(const char (&field)[N]) {
  return cp1252_to_utf8(field_text(field));
}

// strnlen bounds the read, since a name that fills the whole field has no terminating zero.
std::string table_name(const CtTable &table) {
  return std::string(table.entry.name, strnlen(table.entry.name, sizeof table.entry.name));
}

// Must pass before record_at reads a header or row, as neither record_at nor the block readers
// check sizes. An empty table may state any row length, since no row of it is read. The expected
// byte count is worked out in 64 bits so that a large row count cannot wrap round to a matching
// size.
bool has_layout(const CtTable &table, uint32_t header, uint32_t row, std::string *error) {
  const bool lengths = table.entry.header_length == header && (table.entry.row_length == row || table.entry.row_count == 0);
  // A table without data has its lengths in the index but no bytes.
  const bool bytes = table.header.size() == header && table.rows.size() == uint64_t{table.entry.row_count} * row;
  if (lengths && bytes) return true;
  // Right lengths but absent bytes get their own message; the one below would show the same
  // figures as found and expected.
  if (lengths) {
    *error = cat({table_name(table), ": its header and rows are missing"});
    return false;
  }
  *error = cat({table_name(table), ": header of ", std::to_string(table.entry.header_length), " bytes and rows of ",
                std::to_string(table.entry.row_length), " bytes, not ", std::to_string(header), " and ",
                std::to_string(row)});
  return false;
}

// The address units from `address` that `bytes` bytes cover: at least one
// unit for an item of no length, so that it can be seen.
uint32_t end_unit(uint16_t address, int64_t bytes, uint16_t boundary) {
  // The result is exclusive and rounded up to whole units. With boundary 2, address 3 and 5 bytes,
  // the bytes are 6 to 11 and the end is (11 + 1) / 2 = 6, so units 3, 4 and 5 are covered. The
  // boundary must not be 0.
  const int64_t first = int64_t{boundary} * address;
  const int64_t last = first + std::max<int64_t>(bytes, 1);
  return static_cast<uint32_t>((last + boundary - 1) / boundary);
}

// Needs a table that has_layout accepted. The block's extent is taken from the header, not from
// the rows, unlike in write_block.
MapBlock read_block(const CtTable &table, uint32_t position) {
  const ReadTabHeader h = record_at<ReadTabHeader>(table.header.data());
  MapBlock b;
  b.table = position;
  b.number = h.TableNumber;
  b.header = utf8_text(h.Header);
  b.server = h.Server;
  b.access = h.Access;
  b.poll = h.ReadPrio;
  // A boundary of 0 becomes 1, because end_unit and mark_overlaps divide by it.
  b.boundary = h.Boundary == 0 ? 1 : h.Boundary;
  b.index = h.RdIdx;
  b.value_a = h.ValueA;
  b.value_b = h.ValueB;
  b.value_c = h.ValueC;
  b.interval_change = h.RdIntervalChange;
  b.interval_continuous = h.RdIntervalContinous;
  b.min_address = h.MinAddr;
  b.data_length = h.DataLength;
  b.items.reserve(table.entry.row_count);
  for (uint32_t r = 0; r < table.entry.row_count; ++r) {
    const ReadTabRow row = record_at<ReadTabRow>(row_bytes(table, r));
    MapItem item;
    item.name = utf8_text(row.ReadName);
    item.address = row.Radr;
    item.array = row.Array;
    item.element = row.Rlen;
    // The length counts the block header that some read classes put before the data, while
    // `element` stays the bare element length. Three elements of 4 bytes give 12 plus whatever
    // read_header_bytes adds for the class.
    item.length = int32_t{row.Array} * row.Rlen + static_cast<int32_t>(read_header_bytes(row.Rcod));
    item.ecode = row.REcod;
    item.cls = row.Rcod;
    item.code = row.ReadCode;
    b.items.push_back(std::move(item));
  }
  // kNone16 means no address, and begin and end then keep their defaults. Otherwise, with MinAddr
  // 10, DataLength 6 and boundary 4, the bytes are 40 to 46 and the end is (46 + 3) / 4 = 12:
  // units 10 and 11.
  if (h.MinAddr != kNone16) {
    b.begin = h.MinAddr;
    b.end = std::max(b.begin + 1, end_unit(h.MinAddr, h.DataLength, b.boundary));
  }
  return b;
}

// Works out the extent from the rows that have an address, as it takes no start or length from the
// header. Needs a table that has_layout accepted.
MapBlock write_block(const CtTable &table, uint32_t position) {
  const WriteTabHeader h = record_at<WriteTabHeader>(table.header.data());
  MapBlock b;
  b.write = true;
  b.table = position;
  b.number = h.TableNumber;
  b.header = utf8_text(h.Header);
  b.server = h.Server;
  b.access = h.Access;
  b.boundary = h.Boundary == 0 ? 1 : h.Boundary;
  b.index = h.WrIdx;
  b.value_a = h.ValueA;
  b.value_c = h.ValueC;
  b.value_d = h.ValueD;
  b.items.reserve(table.entry.row_count);
  // A first_byte of -1 means that no row with an address has been met; real offsets are never
  // negative.
  int64_t first_byte = -1, last_byte = 0;
  for (uint32_t r = 0; r < table.entry.row_count; ++r) {
    const WriteTabRow row = record_at<WriteTabRow>(row_bytes(table, r));
    MapItem item;
    item.name = utf8_text(row.WriteName);
    item.address = row.Wadr;
    item.array = row.Array;
    item.element = row.Wlen;
    item.length = int32_t{row.Array} * row.Wlen;
    item.cls = row.Wcod;
    item.code = row.WriteCode;
    item.rref = row.Rref;
    if (row.Wadr != kNone16) {
      const int64_t at = int64_t{b.boundary} * row.Wadr;
      // The minimum relies on min_address starting out no lower than any address a row can carry.
      b.min_address = std::min(b.min_address, row.Wadr);
      first_byte = first_byte < 0 ? at : std::min(first_byte, at);
      // An item without length counts as one byte here, as it does in end_unit, so data_length and
      // end agree.
      last_byte = std::max(last_byte, at + std::max<int64_t>(item.length, 1));
      b.end = std::max(b.end, end_unit(row.Wadr, item.length, b.boundary));
    }
    b.items.push_back(std::move(item));
  }
  // Gaps between items count as data. With boundary 2, 4 bytes at address 3 and 2 bytes at address
  // 7 cover bytes 6 to 10 and 14 to 16, so data_length is 10, begin is 3 and end is 8.
  if (first_byte >= 0) {
    b.begin = b.min_address;
    b.data_length = static_cast<uint32_t>(last_byte - first_byte);
  }
  return b;
}

// A write block and the read block of the same group: the group's WRITE_TAB
// directly follows its READ_TAB, with the same header and server.
void pair_blocks(PlantMap *map) {
  for (std::size_t i = 1; i < map->blocks.size(); ++i) {
    MapBlock &w = map->blocks[i];
    MapBlock &r = map->blocks[i - 1];
    // Neighbours in `blocks` need not be neighbours in the file, because other tables make no
    // block. Comparing table positions catches that: blocks from tables 3 and 5 are not paired.
    if (!w.write || r.write || r.table + 1 != w.table || r.header != w.header || r.server != w.server) continue;
    w.partner = static_cast<int32_t>(i - 1);
    r.partner = static_cast<int32_t>(i);
  }
}

// Rref counts positions among all the group's items, also those without a
// read row, so the read row it names is found by the name it must carry: the
// first row of the partner block whose ReadName is the write item's name.
void link_write_items(PlantMap *map) {
  for (MapBlock &w : map->blocks) {
    if (!w.write || w.partner < 0) continue;
    const MapBlock &r = map->blocks[static_cast<std::size_t>(w.partner)];
    // The keys are views into the read block's item names, so those names must not change while
    // this index is in use.
    std::map<std::string_view, int32_t> first_row;
    // emplace leaves an existing key alone, so of several rows with one name the first is kept.
    for (std::size_t k = 0; k < r.items.size(); ++k) first_row.emplace(r.items[k].name, static_cast<int32_t>(k));
    for (MapItem &item : w.items) {
      // Rref serves only as a flag here: without one the item gets no read row, even if a read row
      // has its name.
      if (item.rref == kNone16) continue;
      const auto found = first_row.find(item.name);
      if (found != first_row.end()) item.read_row = found->second;
    }
  }
}

// The KPL_HDR table of a TYP-B block carries the block's index number in its
// header; its table name is the block's source table.
void name_sources_from_rsq(const CtImage &rsq, PlantMap *map) {
  // If two KPL_HDR tables carry the same index, the first in file order gives the name.
  std::map<int32_t, std::string> by_index;
  for (const CtTable &t : rsq.tables) {
    if (t.entry.type != kKplHdrType || table_name(t) != kKplHdrName || t.entry.header_length != sizeof(GroupHeader))
      continue;
    const GroupHeader h = record_at<GroupHeader>(t.header.data());
    by_index.emplace(h.RdIdx, cat({utf8_text(h.TableName), " (KPL_HDR, ", std::to_string(t.entry.row_count), " rows)"}));
  }
  for (MapBlock &b : map->blocks) {
    // Lower indexes do not belong to TYP-B blocks, so they are not looked up.
    if (b.index < static_cast<int32_t>(kFirstTypbIndex)) continue;
    const auto found = by_index.find(b.index);
    if (found == by_index.end()) continue;
    b.source = b.source.empty() ? found->second : cat({b.source, "; ", found->second});
  }
}

// A failed read is no error for the caller: it leaves a note in `map` and returns false, and the
// image must then not be used.
bool read_optional(const std::filesystem::path &path, CtImage *image, PlantMap *map) {
  std::string error;
  if (read_ct_image(path.string(), image, &error)) return true;
  // The note names the file by its name alone: the page does not depend on
  // where the plant lies.
  const std::string where = path.string();
  // Drops a leading path and the colon and blanks behind it, so "<path>: reason" becomes "reason".
  // If nothing follows the path, the text ends up empty.
  if (error.compare(0, where.size(), where) == 0) error.erase(0, error.find_first_not_of(": ", where.size()));
  map->notes.push_back(cat({path.filename().string(), " left out: ", error}));
  return false;
}

}  // namespace

// Clears `map` first, so anything the caller stored there is lost. When it returns false, `error`
// holds the reason and `map` may be partly filled.
bool extract_plant_map(const CtImage &kplrsq, const CtImage *rsq, PlantMap *map, std::string *error) {
  *map = PlantMap{};
  bool have_servers = false;
  for (uint32_t position = 0; position < kplrsq.tables.size(); ++position) {
    const CtTable &t = kplrsq.tables[position];
    const std::string name = table_name(t);
    if (t.entry.type == kServerTabType && name == kServerTabName) {
      // Blocks name servers by row number, so a second table would make those numbers ambiguous.
      if (have_servers) {
        *error = "kplrsq.ct holds two SERVER_TAB tables";
        return false;
      }
      if (!has_layout(t, sizeof(ServerTabHeader), sizeof(ServerTabRow), error)) return false;
      have_servers = true;
      map->version = utf8_text(record_at<ServerTabHeader>(t.header.data()).Version);
      for (uint32_t r = 0; r < t.entry.row_count; ++r) {
        const ServerTabRow row = record_at<ServerTabRow>(row_bytes(t, r));
        map->servers.push_back(MapServer{utf8_text(row.Server.ServerName), utf8_text(row.Server.ServerIdent),
                                         utf8_text(row.Server.ServerOptions), {}, {}});
      }
    } else if (t.entry.type == kReadTabType && name == kReadTabName) {
      if (!has_layout(t, sizeof(ReadTabHeader), sizeof(ReadTabRow), error)) return false;
      map->blocks.push_back(read_block(t, position));
    } else if (t.entry.type == kWriteTabType && name == kWriteTabName) {
      if (!has_layout(t, sizeof(WriteTabHeader), sizeof(WriteTabRow), error)) return false;
      map->blocks.push_back(write_block(t, position));
    } else {
      // A table of another kind is noted and passed over, but still uses up its position, which
      // pair_blocks relies on.
      map->notes.push_back(cat({"table ", std::to_string(position), " (", name, ", type ",
                                std::to_string(t.entry.type), ") is of no kind this page draws"}));
    }
  }
  if (!have_servers) {
    *error = "kplrsq.ct holds no SERVER_TAB";
    return false;
  }
  // Servers are checked only after all tables are read, so SERVER_TAB may stand behind the blocks
  // that name it. With two servers, numbers 0 and 1 pass and 2 fails. The check must come before
  // the number is used as an index.
  for (uint32_t i = 0; i < map->blocks.size(); ++i) {
    const MapBlock &b = map->blocks[i];
    if (b.server >= map->servers.size()) {
      *error = cat({b.write ? "WRITE_TAB " : "READ_TAB ", std::to_string(b.number), " (", b.header,
                    ") names server ", std::to_string(b.server), ", but SERVER_TAB holds ",
                    std::to_string(map->servers.size())});
      return false;
    }
    MapServer &s = map->servers[b.server];
    (b.write ? s.write_blocks : s.read_blocks).push_back(i);
  }
  // Pairing comes first, because link_write_items finds the read block through `partner`.
  pair_blocks(map);
  link_write_items(map);
  if (rsq != nullptr) name_sources_from_rsq(*rsq, map);
  // The call also sets the flags on the map's blocks and items; of its result only the count is
  // kept.
  map->overlapping_items = mark_overlaps(map).overlapping_items;
  return true;
}

void name_groups_from_run(const RunBlocks &run, PlantMap *map) {
  // The n-th READ_TAB (WRITE_TAB) in file order is the run's n-th.
  std::size_t next[2] = {0, 0};
  // Matches are collected first and applied only when every block fits. A difference at the last
  // block thus leaves no block with a group that may be wrong. The pointers lead into `run`, which
  // must stay unchanged meanwhile.
  std::vector<std::pair<std::size_t, const RunBlock *>> found;
  for (std::size_t k = 0; k < map->blocks.size(); ++k) {
    const MapBlock &b = map->blocks[k];
    const std::vector<RunBlock> &side = b.write ? run.write : run.read;
    std::size_t &n = next[b.write ? 1 : 0];
    // Null when the run has fewer blocks on this side than the file, which counts as a difference
    // below.
    const RunBlock *r = n < side.size() ? &side[n] : nullptr;
    ++n;
    if (r == nullptr || r->header != b.header || r->server != b.server || r->rows != b.items.size()) {
      map->notes.push_back(cat({"kpl.ct does not give the blocks of kplrsq.ct (", b.write ? kWriteTabName : kReadTabName,
                                " ", std::to_string(b.number), " differs): the blocks' groups and sources are unknown; "
                                "kplrsq.ct was made from other sources (kpl.ct or its item files changed since)"}));
      return;
    }
    found.emplace_back(k, r);
  }
  // The loop only shows that each block of the file has its match; blocks left over in the run
  // show up here.
  if (next[0] != run.read.size() || next[1] != run.write.size()) {
    map->notes.push_back("kpl.ct makes more blocks than kplrsq.ct holds: the blocks' groups and sources are unknown; "
                         "kplrsq.ct was made from other sources (kpl.ct or its item files changed since)");
    return;
  }
  for (const auto &[k, r] : found) {
    map->blocks[k].group = static_cast<int32_t>(r->group);
    map->blocks[k].origins = r->origins;
  }
}

RunBlocks run_blocks_of_model(const ConfigModel &model, const CtImage *kpl) {
  RunBlocks run;
  // The groups whose items each group holds after chains were merged: a
  // chained group's items went to its chain's head.
  std::vector<std::vector<uint32_t>> members(model.states.size());
  // Each group starts out holding itself, so a head's own origin comes before those of the groups
  // merged into it.
  for (uint32_t g = 0; g < members.size(); ++g) members[g].push_back(g);
  for (uint32_t g = 0; g < members.size(); ++g) {
    std::size_t head = 0;
    if (!chain_head_of(model, g, &head)) continue;
    // If chain_head_of names group 0 as the head of groups 1 and 2, members[0] becomes 0, 1, 2 and
    // the other two lists become empty.
    members[head].insert(members[head].end(), members[g].begin(), members[g].end());
    members[g].clear();
  }
  // Item files by server, table names by kpl.ct's index entry.
  std::vector<std::string> files(model.servers.size());
  for (std::size_t s = 0; s < model.servers.size(); ++s) {
    const std::string_view options = field_text(model.servers[s].ServerOptions);
    // A server without a file clause keeps an empty name, and `place` then writes just "item
    // file".
    if (const auto clause = find_file_clause(options)) {
      files[s] = cp1252_to_utf8(options.substr(clause->name, clause->end - clause->name));
    }
  }
  const auto place = [&](uint32_t g) {
    const GroupState &state = model.states[g];
    const GroupOrigin &o = state.origin;
    if (o.item_file) {
      const std::string &file = state.Server < files.size() ? files[state.Server] : std::string();
      return cat({file.empty() ? "item file" : file, " line ", std::to_string(o.place)});
    }
    const std::string table = kpl != nullptr && o.entry < kpl->tables.size()
                                  ? cat({cp1252_to_utf8(table_name(kpl->tables[o.entry])), " "})
                                  : std::string();
    return cat({"kpl.ct ", table, "row ", std::to_string(o.place)});
  };
  for (uint32_t g = 0; g < model.states.size(); ++g) {
    const GroupState &state = model.states[g];
    // Blocks are added in group order, separately for each side, and name_groups_from_run matches
    // them by that order. A side without items makes no block and so must not take a place in the
    // count.
    for (const bool write : {false, true}) {
      const int32_t rows = write ? state.WriteItems : state.ReadItems;
      if (rows <= 0) continue;
      RunBlock b;
      b.group = g;
      b.header = cp1252_to_utf8(field_text(model.definitions[g].Header));
      // Only one leading '*' goes: "*TA" becomes "TA", the form that is compared with the block's
      // header.
      if (!b.header.empty() && b.header[0] == '*') b.header.erase(0, 1);
      b.server = static_cast<uint16_t>(state.Server);
      b.rows = static_cast<uint32_t>(rows);
      for (uint32_t m : members[g]) b.origins.push_back(place(m));
      (write ? run.write : run.read).push_back(std::move(b));
    }
  }
  return run;
}

// Returns false with the reason in `why` when there is no usable model. `stalled` is set on every
// path, and read_plant_map uses it to tell a failure of the whole call from a mere note.
bool run_blocks_of_plant(const std::string &appdir, const CtImage &kpl, uint32_t read_limit_ms, RunBlocks *run,
                         std::string *why, bool *stalled) {
  RunSettings settings;
  settings.AppDir = appdir;
  settings.ReadLimitMs = read_limit_ms;
  // Only the model is wanted; the lines of the run are not kept, but its
  // findings say which file a stalled read was of.
  Listing listing = Listing::silent();
  ItemMemory item_memory;
  Diagnostics diagnostics;
  PreparedConfig prepared = prepare_configuration(settings, item_memory, listing, &diagnostics);
  *stalled = prepared.stalled;
  if (prepared.stalled) {
    // The message is copied from the findings; with several stalled reads the last one is
    // reported.
    for (const Finding &f : diagnostics.findings) {
      if (f.id == Diag::read_stalled) *why = f.message;
    }
    return false;
  }
  if (prepared.outcome != Prepared::built) {
    *why = prepared.outcome == Prepared::nothing_to_do ? "there is none"
           : prepared.outcome == Prepared::unreadable  ? "it cannot be read"
                                                       : "not enough memory to run its stages";
    return false;
  }
  // Tested apart from the outcome, so the user is told of the item file and not that the sources
  // have changed.
  if (prepared.source.item_file_unreadable) {
    *why = "an item file that it names cannot be read from the working directory, where the generator looks for "
           "it; run ctutil map where the generator runs";
    return false;
  }
  *run = run_blocks_of_model(prepared.model, &kpl);
  return true;
}

// Gives one row for each poll class in rising order, as std::map sorts its keys, and a last row
// for the write blocks if there are any. Bytes are the sum of the blocks' data lengths, so bytes
// shared by two blocks count twice.
std::vector<PollSummary> summarise_server(const PlantMap &map, const MapServer &server) {
  std::map<uint16_t, PollSummary> by_class;
  for (uint32_t i : server.read_blocks) {
    const MapBlock &b = map.blocks[i];
    PollSummary &s = by_class[b.poll];
    // A count of 0 shows that the entry was just created. Seeding both limits from the first block
    // keeps a default value out of the minimum: intervals 500 and 200 give 200 and 500.
    if (s.blocks == 0) {
      s.poll = b.poll;
      s.interval_min = s.interval_max = b.interval_change;
    }
    s.blocks += 1;
    s.items += static_cast<uint32_t>(b.items.size());
    s.bytes += b.data_length;
    s.interval_min = std::min(s.interval_min, b.interval_change);
    s.interval_max = std::max(s.interval_max, b.interval_change);
  }
  std::vector<PollSummary> rows;
  for (const auto &entry : by_class) rows.push_back(entry.second);
  if (!server.write_blocks.empty()) {
    PollSummary w;
    for (uint32_t i : server.write_blocks) {
      w.blocks += 1;
      w.items += static_cast<uint32_t>(map.blocks[i].items.size());
      w.bytes += map.blocks[i].data_length;
    }
    rows.push_back(w);
  }
  return rows;
}

// Class 0 is taken as the write side before any word is looked up; a class without a word is shown
// by its number.
std::string poll_class_name(uint16_t poll) {
  if (poll == 0) return "WRITE";
  const std::string_view word = poll_class_word(poll);
  if (!word.empty()) return std::string(word);
  return cat({"class ", std::to_string(poll)});
}

std::string plant_title(const std::string &appdir) {
  std::string name;
  // When the system gives no name, it is cut from the path as text: "/srv/plant/" loses its last
  // slash and then all up to the remaining last one, leaving "plant". A lone "/" stays as it is.
  if (!plat_ops().directory_name(appdir, &name)) {
    name = appdir;
    while (name.size() > 1 && (name.back() == '/' || name.back() == '\\')) name.pop_back();
    const std::size_t cut = name.find_last_of("/\\");
    if (cut != std::string::npos && cut + 1 < name.size()) name.erase(0, cut + 1);
  }
  // The system's name is UTF-8 on Windows too; the path given is not.
  return is_utf8(name) ? name : cp1252_to_utf8(name);
}

// Only kplrsq.ct is required. Without rsq.ct or kpl.ct the map is still made, with notes on what
// is unknown, but a stalled read while preparing kpl.ct fails the call.
bool read_plant_map(const std::string &appdir, PlantMap *map, std::string *error, uint32_t read_limit_ms) {
  const std::filesystem::path dir = std::filesystem::path(appdir) / "shared" / "ct";
  CtImage kplrsq;
  if (!read_ct_image((dir / "kplrsq.ct").string(), &kplrsq, error)) return false;
  // Holds the notes on optional files for now, since extract_plant_map clears `map` and would wipe
  // them.
  PlantMap extra;
  CtImage rsq, kpl;
  const bool have_rsq = read_optional(dir / "rsq.ct", &rsq, &extra);
  const bool have_kpl = read_optional(dir / "kpl.ct", &kpl, &extra);
  if (!extract_plant_map(kplrsq, have_rsq ? &rsq : nullptr, map, error)) {
    *error = cat({(dir / "kplrsq.ct").string(), ": ", *error});
    return false;
  }
  // Put in front, so notes on files left out come before those on single tables.
  map->notes.insert(map->notes.begin(), extra.notes.begin(), extra.notes.end());
  if (have_kpl) {
    RunBlocks run;
    std::string why;
    bool stalled = false;
    if (run_blocks_of_plant(appdir, kpl, read_limit_ms, &run, &why, &stalled)) {
      name_groups_from_run(run, map);
    } else if (stalled) {
      *error = why;
      return false;
    } else {
      map->notes.push_back(cat({"kpl.ct gives no blocks (", why, "): the blocks' groups and sources are unknown"}));
    }
  } else {
    map->notes.push_back("without kpl.ct the blocks' groups and sources are unknown");
  }
  return true;
}
