#include "ctutil/check/check.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstdint>
#include <map>
#include <new>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "ct/ct.h"
#include "ctutil/check/check_changes.h"
#include "ctutil/files/file_image.h"
#include "ctutil/map/plant_map.h"
#include "ctutil/map/overlap.h"
#include "ctutil/files/file_diff_json.h"
#include "ctutil/files/text_codec.h"
#include "model/diagnostics.h"
#include "model/listing.h"
#include "model/text.h"
#include "model/vocabulary.h"
#include "platform/platform.h"
#include "reader/ascii_file.h"
#include "requests/ordering.h"
#include "support/app_file.h"
#include "support/ascii.h"
#include "support/path.h"
#include "pipeline/prepare.h"
#include "pipeline/run_lock.h"

namespace {

// What the index of kpl.ct says about one entry.
struct SourceEntry {
  uint16_t type = 0;
  std::string index_name;
  std::string table_name;  // TYP-A and TYP-B tables: the TableName of the header
  std::string item_file;   // server tables with a FILE= clause: where the item file is looked for
};

std::vector<SourceEntry> read_source_entries(const std::string &appdir) {
  std::vector<SourceEntry> entries;
  CtFile file;
  if (ct_open_read(file.handle(), appdir.c_str(), kSourceFile) != CT_OK) return entries;
  CtHandle *h = file.handle();
  for (uint32_t n = 0; n < h->header.entry_count; ++n) {
    if (ct_read_entry(h, n) != CT_OK) break;
    SourceEntry entry;
    entry.type = h->entry.type;
    entry.index_name = std::string(field_text(h->entry.name));
    if (entry.type == kTypaTable || entry.type == kTypbTable) {
      GroupHeader header{};
      if (ct_read_header_record(h, &header, sizeof header) == CT_OK) entry.table_name = field_text(header.TableName);
    } else if (entry.type == kServerTable) {
      ServerRecord server{};
      if (ct_read_header_record(h, &server, sizeof server) == CT_OK) {
        const std::string_view options = field_text(server.ServerOptions);
        if (const auto clause = find_file_clause(options)) {
          entry.item_file =
              item_file_location(ascii_upper(options.substr(clause->name, clause->end - clause->name)));
        }
      }
    }
    entries.push_back(std::move(entry));
  }
  ct_close(h);
  return entries;
}

// Turns the stages' places into places an editor and a pipeline can use.
class PlaceNames {
 public:
  PlaceNames(const std::string &appdir, const std::vector<SourceEntry> &entries, const Diagnostics &diagnostics)
      : appdir_(appdir), source_(path_native(appdir.c_str(), kSourceFile)), entries_(entries),
        diagnostics_(diagnostics) {}

  CheckPlace operator()(const SourcePlace &place) const {
    CheckPlace out;
    out.file = source_;
    out.field = std::string(place.field);
    if (place.kind == SourcePlace::Kind::none) return out;
    if (place.kind == SourcePlace::Kind::rsq_file || place.kind == SourcePlace::Kind::runtime_file) {
      out.file = path_native(appdir_.c_str(), place.kind == SourcePlace::Kind::rsq_file ? kRsqFile : kRuntimeFile);
      return out;
    }
    out.entry = place.entry;
    if (place.entry < entries_.size()) {
      const SourceEntry &e = entries_[place.entry];
      out.table_kind = e.type == kServerTable ? "server table" : e.type == kTypaTable ? "TYP-A table"
                       : e.type == kTypbTable ? "TYP-B table" : "table";
      out.table = e.table_name.empty() ? e.index_name : e.table_name;
    }
    if (place.kind == SourcePlace::Kind::table_row) out.row = place.number;
    if (place.kind == SourcePlace::Kind::item_line) {
      // Where the item file was found, looked up once per server table.
      if (place.entry < entries_.size() && !entries_[place.entry].item_file.empty()) {
        out.file = entries_[place.entry].item_file;
      } else {
        const auto file = diagnostics_.item_file_names.find(place.entry);
        out.file = file != diagnostics_.item_file_names.end() ? item_file_location(file->second) : "?";
      }
      out.line = place.line;
      out.listing_line = place.number;
    }
    return out;
  }
  // The place of group g as it was loaded.
  CheckPlace group(const ConfigModel &model, uint32_t g) const {
    return g < model.states.size() ? (*this)(place_of(model.states[g].origin)) : CheckPlace{};
  }

 private:
  std::string appdir_;
  std::string source_;
  const std::vector<SourceEntry> &entries_;
  const Diagnostics &diagnostics_;
};

bool is_statistic(const ItemRecord &item) { return field_text(item.ReadName) == "STATISTIC"; }

// Pairs of groups that share something, each pair reported once with its
// first example and how many there are.
struct PairNote {
  std::string first;
  uint32_t count = 0;
};
using PairNotes = std::map<std::tuple<uint32_t, uint32_t, char>, PairNote>;

// The same item name twice on the read side, or twice on the write side, of
// one server (TYP-A groups: their names are the server's tag names).
void note_names_twice(const ConfigModel &model, Diagnostics &diagnostics) {
  // The first group of each name, per server and side; the names stay in
  // the items' memory while this runs.
  using FirstGroup = std::unordered_map<std::string_view, uint32_t>;
  std::map<std::pair<uint32_t, char>, FirstGroup> first_groups;
  PairNotes pairs;
  for (uint32_t g = 0; g < model.GroupCount; ++g) {
    const GroupState &state = model.states[g];
    if (state.Type != kTypaTable) continue;
    for (const char side : {'R', 'W'}) {
      FirstGroup &first_group = first_groups[{state.Server, side}];
      if (first_group.empty()) first_group.reserve(1024);
      for (const ItemRecord &item : state.Items) {
        const std::string_view name = field_text(side == 'R' ? item.ReadName : item.WriteName);
        if (name.empty() || (side == 'R' && is_statistic(item))) continue;
        const auto [at, inserted] = first_group.emplace(name, g);
        if (inserted || at->second == g) continue;
        PairNote &note = pairs[{g, at->second, side}];
        if (note.count++ == 0) note.first = name;
      }
    }
  }
  for (const auto &[key, note] : pairs) {
    const auto [g, other, side] = key;
    std::string taken = std::string(side == 'R' ? "read" : "written") + " twice";
    if (note.count > 1) taken += " (with " + std::to_string(note.count - 1) + " more names)";
    taken += ": the group at #" + std::to_string(other) + " has it too";
    diagnostics.warn(Diag::name_twice, place_of(model.states[g].origin, "Item"), note.first, taken);
  }
}

// TYP-B rows left with neither a read nor a write side.
void note_rows_without_side(const ConfigModel &model, Diagnostics &diagnostics) {
  for (uint32_t g = 0; g < model.GroupCount; ++g) {
    const GroupState &state = model.states[g];
    if (state.Type != kTypbTable) continue;
    uint32_t count = 0;
    const ItemRecord *first = nullptr;
    for (const ItemRecord &item : state.Items) {
      if (item.ReadName[0] != '\0' || item.WriteName[0] != '\0') continue;
      if (count++ == 0) first = &item;
    }
    if (first == nullptr) continue;
    const std::string table(field_text(model.headers[g].TableName));
    std::string text = "TYP-B table " + table + " row " + std::to_string(static_cast<uint16_t>(first->Item)) +
                       ": ReadTagRef " + std::to_string(first->ReadTagRef) + ", WriteTagRef " +
                       std::to_string(first->WriteTagRef);
    std::string taken = "an item with neither a read nor a write side";
    if (count > 1) taken += " (" + std::to_string(count) + " rows of the table)";
    diagnostics.warn(Diag::typb_no_side, place_of(state.origin), std::move(text), std::move(taken));
  }
}

// A text of the map (UTF-8) in the plant's code page, as the other
// warnings hold their texts.
std::string plant_text(const std::string &utf8) {
  std::string bytes;
  std::string error;
  return utf8_to_cp1252(utf8, &bytes, &error) ? bytes : utf8;
}

// The group each item of a chain came from, before request building merged
// the chain into its head: by head and item name, per side.
using ChainMembers = std::map<std::tuple<uint32_t, char, std::string>, uint32_t>;

ChainMembers chain_members(const ConfigModel &model) {
  ChainMembers members;
  for (uint32_t g = 0; g < model.GroupCount; ++g) {
    const GroupState &state = model.states[g];
    std::size_t head = 0;
    if (state.Type != kTypaTable || !chain_head_of(model, g, &head)) continue;
    for (const ItemRecord &item : state.Items) {
      const std::pair<char, std::string_view> sides[] = {{'R', field_text(item.ReadName)},
                                                         {'W', field_text(item.WriteName)}};
      for (const auto &[side, name] : sides) {
        if (!name.empty()) members.emplace(std::make_tuple(static_cast<uint32_t>(head), side, std::string(name)), g);
      }
    }
  }
  return members;
}

// Items of one block of the would-be kplrsq.ct that share bytes, one
// warning per block with its first pair and how many there are, and blocks
// of one area that share bytes: the overlaps that ctutil map paints, and
// their count. Addresses are those of the items' fields (FirstElem's units;
// words for TYP-B), not bytes. `known` is false when the would-be file
// holds no blocks that can be read.
uint64_t note_overlaps(const ConfigModel &model, const ChainMembers &chains, const CtImage &runtime,
                       Diagnostics &diagnostics, bool *known) {
  PlantMap map;
  std::string error;
  *known = extract_plant_map(runtime, nullptr, &map, &error);
  if (!*known) return 0;
  name_groups_from_run(run_blocks_of_model(model, nullptr), &map);
  const Overlaps overlaps = mark_overlaps(&map);
  const auto place_of_group = [&](int32_t g) {
    return g >= 0 ? place_of(model.states[static_cast<std::size_t>(g)].origin, "FirstElem") : SourcePlace{};
  };
  // The group an item of a block came from: a member of the block's chain,
  // or the block's own group.
  const auto group_of = [&](const MapBlock &b, const MapItem &item) {
    if (b.group < 0) return b.group;
    const auto found =
        chains.find(std::make_tuple(static_cast<uint32_t>(b.group), b.write ? 'W' : 'R', plant_text(item.name)));
    return found != chains.end() ? static_cast<int32_t>(found->second) : b.group;
  };
  for (const ItemOverlaps &o : overlaps.items) {
    const MapBlock &b = map.blocks[o.block];
    const MapItem &one = b.items[o.first];
    const MapItem &two = b.items[o.second];
    // Where items of two groups of a chain meet, the later group is named.
    const int32_t one_group = group_of(b, one);
    const int32_t two_group = group_of(b, two);
    std::string taken = b.write ? "both are written to the same bytes" : "both are read from the same bytes";
    if (o.pairs > 1) {
      taken += "; " + std::to_string(o.pairs) + " pairs of items of this " + (b.write ? "write" : "read") +
               " block share bytes (" + std::to_string(o.items) + " items)";
    }
    if (one_group != two_group && std::min(one_group, two_group) >= 0) {
      const bool one_earlier = one_group < two_group;
      taken += "; " + plant_text((one_earlier ? one : two).name) + " is of the group at #" +
               std::to_string(std::min(one_group, two_group));
    }
    const std::string at = b.write ? " at write address " : " at address ";
    diagnostics.warn(Diag::item_overlap, place_of_group(std::max(one_group, two_group)),
                     plant_text(one.name) + at + std::to_string(one.address) + " and " + plant_text(two.name) + at +
                         std::to_string(two.address),
                     std::move(taken));
  }
  for (const BlockOverlap &o : overlaps.blocks) {
    const MapBlock &b = map.blocks[o.block];
    const int32_t other = map.blocks[o.other].group;
    const std::string who = other >= 0 ? "the group at #" + std::to_string(other) : "another group";
    diagnostics.warn(Diag::block_overlap, place_of_group(b.group),
                     plant_text(b.header) + " addresses " + std::to_string(o.from) + " to " + std::to_string(o.to),
                     b.write ? "written by two requests: " + who + " writes them too"
                             : "read by two requests: " + who + " reads them too");
  }
  return overlaps.overlapping_items;
}

// Tables of one kind that share a name: the last one met is the one that
// counts for a group that names it.
void note_table_names(const std::vector<SourceEntry> &entries, Diagnostics &diagnostics) {
  std::map<std::pair<uint16_t, std::string>, uint32_t> first;
  for (uint32_t n = 0; n < entries.size(); ++n) {
    const SourceEntry &e = entries[n];
    if (e.type != kServerTable && e.type != kTypaTable && e.type != kTypbTable) continue;
    const std::string &name = e.type == kServerTable ? e.index_name : e.table_name;
    const auto [at, inserted] = first.emplace(std::make_pair(e.type, name), n);
    if (inserted) continue;
    diagnostics.warn(Diag::table_name_twice, table_place(n), name,
                     e.type == kServerTable ? "a second server of this name, beside entry " + std::to_string(at->second)
                                            : "this table, not entry " + std::to_string(at->second) +
                                                  ", is the one its groups take (the last one met)");
    at->second = n;
  }
}

// TYP-A and TYP-B tables that no group names, neither as its table nor as
// its star header table.
void note_unused_tables(const std::vector<SourceEntry> &entries, const ConfigModel &model, Diagnostics &diagnostics) {
  std::set<std::string, std::less<>> headers;
  for (uint32_t g = 0; g < model.GroupCount; ++g) headers.emplace(field_text(model.definitions[g].Header));
  for (uint32_t n = 0; n < entries.size(); ++n) {
    const SourceEntry &e = entries[n];
    if (e.type != kTypaTable && e.type != kTypbTable) continue;
    const std::string_view name = e.table_name;
    if (headers.contains(name)) continue;
    if (!name.empty() && name[0] == '*' && headers.contains(name.substr(1))) continue;
    diagnostics.warn(Diag::table_unused, table_place(n), e.table_name, "no group names it: it is not used");
  }
}

// The item files written after kplrsq.ct while the next start would find
// the configuration up to date: their change would not be applied.
void note_newer_item_files(const std::string &appdir, Diagnostics &diagnostics) {
  FileIdentity runtime;
  if (!plat_ops().path_identity(path_native(appdir.c_str(), kRuntimeFile), &runtime) || !runtime.exists) return;
  for (const auto &[entry, name] : diagnostics.item_file_names) {
    FileIdentity file;
    if (!plat_ops().path_identity(item_file_location(name), &file) || !file.exists) continue;
    if (file.write_time <= runtime.write_time) continue;
    diagnostics.warn(Diag::item_file_newer, table_place(entry), name, "written after kplrsq.ct: its change will not be applied at the next start");
  }
}

// kpl.ct files where the generator never looks for one: in the application
// directory itself, in its folder shared and in its folder ct (each a path as
// the system names it, and its last-write time).
std::vector<std::pair<std::string, uint64_t>> misplaced_sources(const std::string &appdir) {
  std::vector<std::pair<std::string, uint64_t>> found;
  for (const char *name : {"kpl.ct", "shared\\kpl.ct", "ct\\kpl.ct"}) {
    const std::string path = path_native(appdir.c_str(), name);
    FileIdentity identity;
    if (plat_file_kind(path) != FileKind::regular) continue;
    if (!plat_ops().path_identity(path, &identity) || !identity.exists) continue;
    found.emplace_back(path, identity.write_time);
  }
  return found;
}

// A kpl.ct in a wrong place that is newer than the one the generator reads:
// most likely the one that was meant.
void note_misplaced_sources(const std::string &appdir, Diagnostics &diagnostics) {
  FileIdentity source;
  if (!plat_ops().path_identity(path_native(appdir.c_str(), kSourceFile), &source) || !source.exists) return;
  for (const auto &[path, write_time] : misplaced_sources(appdir)) {
    if (write_time <= source.write_time) continue;
    diagnostics.warn(Diag::source_misplaced, SourcePlace{}, path,
                     std::string("not read, though written after the kpl.ct the generator reads (") + kSourceFile + ")");
  }
}

// Numbered group places ("#g") become the places themselves.
std::string expand_group_refs(const std::string &text, const ConfigModel &model, const PlaceNames &names) {
  std::string out;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '#' || i + 1 >= text.size() || text[i + 1] < '0' || text[i + 1] > '9') {
      out += text[i];
      continue;
    }
    uint32_t g = 0;
    std::size_t j = i + 1;
    for (; j < text.size() && text[j] >= '0' && text[j] <= '9'; ++j) g = g * 10 + static_cast<uint32_t>(text[j] - '0');
    out += g < model.states.size() ? place_text(names.group(model, g)) : "group " + std::to_string(g);
    i = j - 1;
  }
  return out;
}

// Whether kpl.ct and kplrsq.ct would make the next start find the
// configuration up to date, and the reason in words.
std::string up_to_date_text(const std::string &appdir, bool *up_to_date) {
  *up_to_date = false;
  if (plat_file_kind(path_native(appdir.c_str(), kRuntimeFile)) != FileKind::regular) {
    return "kplrsq.ct does not exist";
  }
  // The generator's own comparison, with the files opened for reading only:
  // the user who runs check may not be allowed to write them.
  if (same_file_times_read_only(appdir, kRuntimeFile, kSourceFile)) {
    *up_to_date = true;
    return "kpl.ct and kplrsq.ct carry the same time stamps";
  }
  return "kpl.ct and kplrsq.ct carry different time stamps";
}

// The kinds of error after which a group gets no items from its table.
bool group_loses_items(Diag id) {
  switch (id) {
    case Diag::unknown_header:
    case Diag::address_range:
    case Diag::item_name_pattern:
    case Diag::elements:
    case Diag::bit_boundary:
      return true;
    default:
      return false;
  }
}

// What the next start does, in plain words first: what happens to the
// driver's configuration, then why.
std::string next_start_sentence(bool up_to_date, const std::string &why, const CheckReport &report,
                                const std::vector<std::string> &losing_groups) {
  std::string out;
  if (up_to_date) {
    out = "\" No new Configuration\": " + why + "; the driver keeps its configuration";
    if (report.fatal) {
      out += ". A generation (dad_avaz -C, or after kpl.ct is saved) would remove kplrsq.ct and write none: the "
             "driver would start without a configuration";
    }
    return out;
  }
  if (report.fatal) {
    return "the next start removes kplrsq.ct and writes none: the driver will start without a configuration (" +
           why + ")";
  }
  out = "a new configuration is generated (" + why + ")";
  if (!report.errors.empty()) {
    out += ", with " + std::to_string(report.errors.size()) + (report.errors.size() == 1 ? " error" : " errors");
    if (!losing_groups.empty()) {
      out += "; these groups get no items: ";
      for (std::size_t n = 0; n < losing_groups.size(); ++n) out += (n == 0 ? "" : ", ") + losing_groups[n];
    }
  }
  return out;
}

// Findings that say the same of the same place once.
void dedupe(std::vector<Finding> *findings) {
  std::vector<Finding> kept;
  std::set<std::tuple<Diag, std::string, std::string, uint32_t, uint32_t, int>> seen;
  for (Finding &f : *findings) {
    const auto key = std::make_tuple(f.id, f.text, f.message, f.place.entry, f.place.number,
                                     static_cast<int>(f.place.kind));
    if (seen.insert(key).second) kept.push_back(std::move(f));
  }
  *findings = std::move(kept);
}

// The details of a place that its file and line do not give.
std::string place_context(const CheckPlace &place) {
  std::string out;
  const auto add = [&](const std::string &piece) { out += (out.empty() ? "" : ", ") + piece; };
  if (!place.table.empty() || place.entry >= 0) {
    std::string table = place.table_kind.empty() ? "table" : place.table_kind;
    if (!place.table.empty()) table += " " + place.table;
    if (place.entry >= 0) table += " (entry " + std::to_string(place.entry) + ")";
    add(place.line >= 0 ? "named by " + table : table);
  }
  if (place.row >= 0) add("row " + std::to_string(place.row));
  if (!place.field.empty()) add((place.line >= 0 ? "column " : "field ") + place.field);
  if (place.listing_line >= 0) add("listing line " + std::to_string(place.listing_line));
  return out;
}

CheckFinding finding_of(const Finding &f, const PlaceNames &names, const ConfigModel &model) {
  const DiagKind &kind = diag_kind(f.id);
  CheckFinding out;
  out.code = std::string(kind.code);
  out.severity = std::string(severity_name(kind.severity));
  out.place = names(f.place);
  out.text = f.text;
  out.taken_as = expand_group_refs(f.taken_as, model, names);
  if (!f.message.empty()) {
    // The header listing's lines begin with blanks that line up its numbers.
    const std::size_t start = std::min(f.message.find_first_not_of(' '), f.message.size());
    out.message = f.message.substr(start);
  } else {
    out.message = "\"" + out.text + "\" is taken as: " + out.taken_as;
  }
  out.hint = std::string(kind.hint);
  out.guide = std::string(kind.guide);
  return out;
}

// How often check reads the plant's files when they change under it.
constexpr int kCheckReadAttempts = 3;

// The paths of the files a check reads: kpl.ct, kplrsq.ct, rsq.ct and the
// item files kpl.ct names.
std::vector<std::string> read_paths(const std::string &appdir) {
  std::vector<std::string> paths = {path_native(appdir.c_str(), kSourceFile),
                                    path_native(appdir.c_str(), kRuntimeFile),
                                    path_native(appdir.c_str(), kRsqFile)};
  for (const SourceEntry &e : read_source_entries(appdir)) {
    if (!e.item_file.empty()) paths.push_back(e.item_file);
  }
  return paths;
}

// The identities of `paths` while no run writes them: the run lock is
// awaited and held only while they are taken, so that a start that begins
// meanwhile hardly waits. A file whose identity cannot be had counts as
// missing.
std::vector<FileIdentity> settled_identities(const std::string &appdir, const std::vector<std::string> &paths) {
  const RunLock lock = wait_for_application_dir(appdir);
  std::vector<FileIdentity> identities(paths.size());
  for (std::size_t k = 0; k < paths.size(); ++k) {
    if (!plat_ops().path_identity(paths[k], &identities[k])) identities[k] = FileIdentity{};
  }
  return identities;
}

// A start that may not write kpl.ct cannot give it the new kplrsq.ct's
// stamps, so the next start generates again, and the next.
void note_unwritable_source(const std::string &appdir, Diagnostics &diagnostics) {
  if (plat_ops().check_writable(path_native(appdir.c_str(), kSourceFile)) == 0) return;
  diagnostics.warn(Diag::source_not_writable, SourcePlace{}, "shared\\ct\\kpl.ct",
                   "may not be written by this user: a start run so cannot give it the new kplrsq.ct's time stamps, "
                   "and every start generates and writes the configuration again");
}

// One look at the plant's files, below a plant that has a kpl.ct; it may
// meet a start halfway.
CheckReport check_files(const std::string &appdir, bool detail, uint32_t read_limit_ms) {
  CheckReport report;
  bool up_to_date = false;
  const std::string why = up_to_date_text(appdir, &up_to_date);
  report.outcome = up_to_date ? "up-to-date" : "generates";

  const std::vector<SourceEntry> entries = read_source_entries(appdir);
  Diagnostics diagnostics;
  note_unwritable_source(appdir, diagnostics);
  ChainMembers chains;
  diagnostics.on_loaded = [&](const ConfigModel &model) {
    note_names_twice(model, diagnostics);
    chains = chain_members(model);
    note_rows_without_side(model, diagnostics);
  };
  // Nobody reads the lines: only the counts and the diagnostics are kept.
  Listing listing = Listing::silent();
  RunSettings settings;
  settings.AppDir = appdir;
  settings.ForceRecreate = 1;
  settings.ReadLimitMs = read_limit_ms;
  ItemMemory item_memory;
  PreparedConfig prepared = prepare_configuration(settings, item_memory, listing, &diagnostics);
  if (prepared.outcome == Prepared::out_of_memory) {
    listing.report_text(false, "FATAL: not enough memory\n");
    diagnostics.note(Diag::out_of_memory, SourcePlace{}, "FATAL: not enough memory");
  }
  report.fatal = listing.fatal_error() || prepared.outcome != Prepared::built;

  if (prepared.outcome == Prepared::built) note_unused_tables(entries, prepared.model, diagnostics);
  note_table_names(entries, diagnostics);
  note_misplaced_sources(appdir, diagnostics);
  if (up_to_date) note_newer_item_files(appdir, diagnostics);

  report.detail = detail;
  if (prepared.outcome == Prepared::built && !report.fatal) {
    CtImage runtime;
    std::vector<Finding> output_errors;
    {
      // The writers keep the plant's rsq.ct and kplrsq.ct open while they
      // make the would-be tables over them, and the comparison reads them.
      // Windows replaces no file that is open, so a start must not commit
      // meanwhile: the run lock is held for this short stage only.
      const RunLock lock = wait_for_application_dir(appdir);
      report.changes_known =
          would_be_changes(appdir, prepared.model, &report.changes, &output_errors, &report.changes_note, &runtime,
                           read_limit_ms);
    }
    diagnostics.findings.insert(diagnostics.findings.end(), output_errors.begin(), output_errors.end());
    bool known = false;
    const uint64_t overlapping = note_overlaps(prepared.model, chains, runtime, diagnostics, &known);
    if (known) report.overlapping_items = static_cast<int64_t>(overlapping);
  } else {
    report.changes_note = "nothing would be written: the run ends without writing kplrsq.ct and rsq.ct";
  }
  dedupe(&diagnostics.findings);

  const PlaceNames names(appdir, entries, diagnostics);
  std::vector<std::string> losing_groups;
  for (const Finding &f : diagnostics.findings) {
    CheckFinding finding = finding_of(f, names, prepared.model);
    if (diag_kind(f.id).severity == Severity::warning) {
      report.warnings.push_back(std::move(finding));
      continue;
    }
    if (group_loses_items(f.id)) losing_groups.push_back(place_text(finding.place));
    report.errors.push_back(std::move(finding));
  }
  report.next_start = next_start_sentence(up_to_date, why, report, losing_groups);
  return report;
}

}  // namespace

std::string place_text(const CheckPlace &place) {
  if (place.file.empty()) return "";
  if (place.line >= 0) return place.file + ":" + std::to_string(place.line);
  return place.file;
}

CheckReport check_plant(const std::string &appdir, bool detail, uint32_t read_limit_ms) {
  CheckReport report;
  const auto no_source = [&](std::string next_start) {
    report.outcome = "nothing-to-check";
    report.next_start = std::move(next_start);
    const DiagKind &kind = diag_kind(Diag::no_source);
    CheckFinding finding{std::string(kind.code), std::string(severity_name(kind.severity)), CheckPlace{}, {}, {}, {},
                         std::string(kind.hint), std::string(kind.guide)};
    finding.place.file = path_native(appdir.c_str(), kSourceFile);
    finding.text = finding.place.file;
    finding.taken_as = "no configuration: the generator does nothing";
    for (const auto &[path, write_time] : misplaced_sources(appdir)) {
      finding.taken_as += "; a kpl.ct lies at " + path + ", where the generator does not look for it";
    }
    finding.message = "\"" + finding.text + "\" is taken as: " + finding.taken_as;
    report.warnings.push_back(std::move(finding));
  };
  if (plat_file_kind(appdir.empty() ? "." : appdir) != FileKind::directory) {
    report.outcome = "nothing-to-check";
    report.next_start = "there is no application directory " + appdir;
    return report;
  }
  if (plat_file_kind(path_native(appdir.c_str(), kSourceFile)) == FileKind::missing) {
    no_source("\"Nothing to do (no Configuration)\": there is no shared\\ct\\kpl.ct");
    return report;
  }

  // A start removes kplrsq.ct first and writes the new files at its end: a
  // look that meets it would tell of two different plants at once. The files
  // are therefore looked at between runs, and looked at again when any of
  // them changed while they were read.
  const std::vector<std::string> paths = read_paths(appdir);
  std::vector<FileIdentity> before = settled_identities(appdir, paths);
  for (int attempt = 1;; ++attempt) {
    report = check_files(appdir, detail, read_limit_ms);
    std::vector<FileIdentity> after = settled_identities(appdir, paths);
    if (after == before) return report;
    if (attempt == kCheckReadAttempts) break;
    before = std::move(after);
  }
  report.changes_known = false;
  report.changes.clear();
  report.changes_note = "the plant's files changed each time check read them (a start wrote them meanwhile): run "
                        "check again";
  return report;
}

int check_status(const CheckReport &report) {
  if (report.outcome == "nothing-to-check") return kCheckNothing;
  if (report.fatal || !report.errors.empty()) return kCheckErrors;
  if (!report.warnings.empty()) return kCheckWarnings;
  return kCheckClean;
}

namespace {

// One finding in the form compilers use, so that editors and CI annotate it:
// "FILE:LINE: SEVERITY: MESSAGE (CONTEXT) [CODE]", then the hint indented.
// Texts of the plant are shown in UTF-8 with their control characters
// escaped, so that nothing of an item file reaches the terminal raw.
std::string finding_text(const CheckFinding &f) {
  std::string out = shown_path(place_text(f.place));
  out += out.empty() ? "" : ": ";
  out += f.severity + ": " + shown_text(f.message);
  const std::string context = place_context(f.place);
  if (!context.empty()) out += " (" + shown_text(context) + ")";
  out += " [" + f.code + "]\n";
  out += "    what to do: " + f.hint + " (guide, section " + f.guide + ")\n";
  return out;
}

}  // namespace

std::string check_text(const std::string &appdir, const CheckReport &report) {
  std::string out = "ctutil check " + shown_path(appdir) + "\n";
  // The sentence names places by their paths.
  out += "Next start: " + shown_path(report.next_start) + "\n";
  if (report.outcome == "up-to-date") {
    out += "  (what follows is what a generation, with -C or after kpl.ct is saved, would make of the files)\n";
  }
  for (const CheckFinding &f : report.errors) out += finding_text(f);
  for (const CheckFinding &f : report.warnings) out += finding_text(f);
  if (report.outcome != "nothing-to-check") {
    out += std::to_string(report.errors.size()) + (report.errors.size() == 1 ? " error" : " errors");
    if (report.fatal) out += " (fatal: nothing would be written)";
    out += ", ";
  }
  out += std::to_string(report.warnings.size()) + (report.warnings.size() == 1 ? " warning" : " warnings") + "\n";
  if (report.outcome != "nothing-to-check") {
    if (!report.changes_known) {
      out += "Changes: unknown (" + report.changes_note + ")\n";
    } else {
      out += "Changes against kplrsq.ct and rsq.ct: " + std::to_string(report.changes.size()) + "\n";
      for (const CheckChange &c : report.changes) {
        out += "  " + c.file + ": " + table_change_summary(c.table) + "\n";
        if (!report.detail) continue;
        for (const std::string &line : table_change_lines(c.table)) out += "      " + line + "\n";
      }
    }
  }
  return out;
}

namespace {

nlohmann::ordered_json place_json(const CheckPlace &place) {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  if (!place.file.empty()) j["file"] = path_text(place.file);
  if (place.line >= 0) j["line"] = place.line;
  if (place.listing_line >= 0) j["listing_line"] = place.listing_line;
  if (!place.table_kind.empty()) j["table_kind"] = place.table_kind;
  if (!place.table.empty()) j["table"] = cp1252_to_utf8(place.table);
  if (place.entry >= 0) j["entry"] = place.entry;
  if (place.row >= 0) j["row"] = place.row;
  if (!place.field.empty()) j["field"] = place.field;
  return j;
}

nlohmann::ordered_json finding_json(const CheckFinding &f) {
  nlohmann::ordered_json j = {{"code", f.code}, {"severity", f.severity}, {"message", cp1252_to_utf8(f.message)}};
  j["place"] = place_json(f.place);
  std::string where = place_text(f.place);
  const std::string context = place_context(f.place);
  if (!context.empty()) where += (where.empty() ? "" : " ") + ("(" + context + ")");
  j["where"] = path_text(where);
  if (!f.text.empty()) j["text"] = cp1252_to_utf8(f.text);
  if (!f.taken_as.empty()) j["taken_as"] = cp1252_to_utf8(f.taken_as);
  j["hint"] = f.hint;
  j["guide"] = f.guide;
  return j;
}

}  // namespace

std::string check_json(const std::string &appdir, const CheckReport &report) {
  nlohmann::ordered_json j;
  j["appdir"] = path_text(appdir);
  j["outcome"] = report.outcome;
  j["next_start"] = path_text(report.next_start);
  j["fatal"] = report.fatal;
  j["status"] = check_status(report);
  j["summary"] = {{"errors", report.errors.size()}, {"warnings", report.warnings.size()}};
  if (report.overlapping_items >= 0) {
    j["summary"]["overlapping_items"] = report.overlapping_items;
  } else {
    j["summary"]["overlapping_items"] = nullptr;
  }
  nlohmann::ordered_json errors = nlohmann::ordered_json::array();
  for (const CheckFinding &f : report.errors) errors.push_back(finding_json(f));
  j["errors"] = errors;
  nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
  for (const CheckFinding &f : report.warnings) warnings.push_back(finding_json(f));
  j["warnings"] = warnings;
  nlohmann::ordered_json changes = nlohmann::ordered_json::array();
  for (const CheckChange &c : report.changes) {
    nlohmann::ordered_json change = {{"file", c.file}};
    change.update(nlohmann::ordered_json::parse(table_change_json(c.table, report.detail)));
    changes.push_back(change);
  }
  j["changes_known"] = report.changes_known;
  j["changes"] = changes;
  // Texts of the plant are 8-bit (code page 1252); they are given as UTF-8.
  return j.dump(2) + "\n";
}

namespace {

// A path as a URI reference: a relative path stays relative, an absolute one
// becomes a file URI; "/" between names, and every byte outside the
// unreserved characters percent-encoded (UTF-8).
std::string uri_of(const std::string &path) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string text = path_text(path);
  std::string out;
  // An absolute path is a file URI: "file:///C:/..." or "file:///tmp/...".
  const bool drive = text.size() >= 2 && text[1] == ':' && std::isalpha(static_cast<unsigned char>(text[0]));
  if (drive) {
    out = "file:///" + text.substr(0, 2);
    text.erase(0, 2);
  } else if (!text.empty() && (text[0] == '/' || text[0] == '\\')) {
    out = "file://";
  }
  for (const unsigned char c : text) {
    if (c == '\\' || c == '/') {
      out += '/';
    } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
               c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    }
  }
  return out;
}

std::string sarif_level(const std::string &severity) { return severity == "warning" ? "warning" : "error"; }

}  // namespace

std::string check_sarif(const std::string &appdir, const CheckReport &report) {
  (void)appdir;
  nlohmann::ordered_json rules = nlohmann::ordered_json::array();
  std::map<std::string, std::size_t> rule_index;
  for (const DiagKind &kind : diag_kinds()) {
    const std::string code(kind.code);
    rule_index[code] = rules.size();
    rules.push_back({{"id", code},
                     {"name", code},
                     {"shortDescription", {{"text", code}}},
                     {"help", {{"text", std::string(kind.hint) + " (guide, section " + std::string(kind.guide) + ")"}}},
                     {"defaultConfiguration", {{"level", sarif_level(std::string(severity_name(kind.severity)))}}}});
  }
  nlohmann::ordered_json results = nlohmann::ordered_json::array();
  const auto add = [&](const CheckFinding &f) {
    nlohmann::ordered_json result = {{"ruleId", f.code}};
    if (const auto at = rule_index.find(f.code); at != rule_index.end()) result["ruleIndex"] = at->second;
    result["level"] = sarif_level(f.severity);
    std::string message = f.message;
    const std::string context = place_context(f.place);
    if (!context.empty()) message += " (" + context + ")";
    result["message"] = {{"text", cp1252_to_utf8(message)}};
    nlohmann::ordered_json location = nlohmann::ordered_json::object();
    if (!f.place.file.empty()) {
      nlohmann::ordered_json physical = {{"artifactLocation", {{"uri", uri_of(f.place.file)}}}};
      if (f.place.line >= 1) physical["region"] = {{"startLine", f.place.line}};
      location["physicalLocation"] = physical;
    }
    if (!f.place.table.empty()) {
      std::string name = f.place.table;
      if (f.place.row >= 0) name += "/row " + std::to_string(f.place.row);
      if (!f.place.field.empty()) name += "/" + f.place.field;
      location["logicalLocations"] = nlohmann::ordered_json::array(
          {{{"fullyQualifiedName", cp1252_to_utf8(name)}, {"kind", "object"}}});
    }
    if (!location.empty()) result["locations"] = nlohmann::ordered_json::array({location});
    results.push_back(result);
  };
  for (const CheckFinding &f : report.errors) add(f);
  for (const CheckFinding &f : report.warnings) add(f);
  nlohmann::ordered_json run = {{"tool", {{"driver", {{"name", "ctutil check"}, {"rules", rules}}}}},
                                {"results", results}};
  nlohmann::ordered_json log = {{"$schema", "https://json.schemastore.org/sarif-2.1.0.json"},
                                {"version", "2.1.0"},
                                {"runs", nlohmann::ordered_json::array({run})}};
  return log.dump(2) + "\n";
}
