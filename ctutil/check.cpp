/*
 * Predicts what the next start of the generator would make of a plant's kpl.ct and turns that into
 * a report. check_plant first settles whether there is anything to check, then runs the
 * generator's own preparation with a Diagnostics attached to its listing, so that errors and
 * warnings are collected as notes. The note_ functions add warnings drawn from the model and the
 * table index; each sets diagnostics.place before it calls warn, because the place of a note comes
 * from there. Only at the end are places and "#g" group references turned into readable text and
 * the built model compared with the existing files. check_status, check_text and check_json then
 * render the finished report without changing it.
 */
#include "ctutil/check.h"

#include <algorithm>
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
#include "ctutil/check_changes.h"
#include "ctutil/ct_diff_json.h"
#include "ctutil/text_codec.h"
#include "model/diagnostics.h"
#include "model/listing.h"
#include "model/text.h"
#include "model/vocabulary.h"
#include "platform/platform.h"
#include "reader/ascii_file.h"
#include "support/app_file.h"
#include "support/path.h"
#include "tool/prepare.h"

namespace {

// What to do about each kind of warning.
struct WarningKind {
  const char *code;
  const char *hint;
};

// The codes are matched as plain strings with those given to Diagnostics::warn, so a code renamed
// or added there needs an equal row here. Nothing checks this at compile time.
constexpr WarningKind kWarningKinds[] = {
    {"no-source", "check the application directory (-A or CVAPP); the runtime finds nothing to do there"},
    {"item-file-missing",
     "a relative FILE= name is taken from the working directory of the process that starts the generator, not "
     "from the plant: give FILE= a full path, or put the file where the runtime starts"},
    {"item-file-newer",
     "the next start finds the configuration up to date and does not read the item file: run dad_avaz -C once "
     "(or save kpl.ct again) so that the change is applied"},
    {"access-keyword", "write one of READ, RD/WR, WRITE, SRD, SRDC, SRS, SRSC, READEn or RDEn/WR (n from 0 to 9)"},
    {"poll-keyword", "write ONCHG or one of 1POLL to 9POLL"},
    {"line-cut",
     "write item file lines in plain ASCII: a field ends at any byte from 0x80 (an umlaut, say) and at any control "
     "character but TAB, and the rest of the line is lost"},
    {"number-text", "write a plain base-10 number (FirstElem: ADDRESS or ADDRESS:STEP); the digits end the number"},
    {"element-count", "give Nr from 1 to 32767; split a larger pattern into several groups"},
    {"name-twice", "remove the line or row written twice, or give the items names of their own"},
    {"table-name-twice", "give each table a name of its own, or remove the one that is not meant"},
    {"item-overlap", "correct FirstElem (or the step) so that the items of one read block do not share bytes"},
    {"block-overlap",
     "correct FirstElem of one of the groups, or give both the same poll class so that they are read as one block"},
    {"typb-no-side",
     "set ReadTagRef and WriteTagRef to 65535 (none) in a row that names its own read and write names: any other "
     "value, 0 included, refers to a tag and empties the name"},
    {"table-unused", "remove the table, or correct the Header of the group that should name it"},
};

// Searches the table in order and returns the hint of the first equal code. An unknown code gives
// an empty hint rather than an error.
std::string hint_of(const std::string &code) {
  for (const WarningKind &kind : kWarningKinds) {
    if (code == kind.code) return kind.hint;
  }
  return "";
}

// What the index of kpl.ct says about one entry.
struct SourceEntry {
  uint16_t type = 0;
  // Names a server table, and stands in for a TYP-A or TYP-B table whose table_name is empty.
  std::string index_name;
  std::string table_name;  // TYP-A and TYP-B tables: the TableName of the header
};

// Reads the index of kpl.ct into a vector in which position n is entry n of the file;
// SourcePlace::entry is used as an index into it. If the file cannot be opened the result is
// empty, and the places then fall back to bare entry numbers.
std::vector<SourceEntry> read_source_entries(const std::string &appdir) {
  std::vector<SourceEntry> entries;
  CtFile file;
  if (ct_open_read(file.handle(), appdir.c_str(), kSourceFile) != CT_OK) return entries;
  CtHandle *h = file.handle();
  for (uint32_t n = 0; n < h->header.entry_count; ++n) {
    // Stopping, not skipping, keeps vector position and entry number equal: if entry 5 cannot be
    // read, the vector ends at 4 and a place in entry 7 is shown as "entry 7", not under the name
    // of another table.
    if (ct_read_entry(h, n) != CT_OK) break;
    SourceEntry entry;
    entry.type = h->entry.type;
    // The handle's entry is filled anew on each pass, so the name is copied into a string of its
    // own.
    entry.index_name = std::string(field_text(h->entry.name));
    if (entry.type == kTypaTable || entry.type == kTypbTable) {
      GroupHeader header{};
      // A header that cannot be read leaves table_name empty; the entry is still kept so that the
      // numbering holds.
      if (ct_read_header_record(h, &header, sizeof header) == CT_OK) entry.table_name = field_text(header.TableName);
    }
    entries.push_back(std::move(entry));
  }
  ct_close(h);
  return entries;
}

// Turns a SourcePlace into the text shown to the user. It holds references only, so the entries
// and the diagnostics must outlive it, and item file names are looked up at the time of each call.
class PlaceNames {
 public:
  PlaceNames(const std::vector<SourceEntry> &entries, const Diagnostics &diagnostics)
      : entries_(entries), diagnostics_(diagnostics) {}

  std::string operator()(const SourcePlace &place) const {
    switch (place.kind) {
      case SourcePlace::Kind::none:
        return "kpl.ct";
      case SourcePlace::Kind::table:
        return "kpl.ct " + table(place.entry);
      case SourcePlace::Kind::table_row:
        return "kpl.ct " + table(place.entry) + " row " + std::to_string(place.number);
      case SourcePlace::Kind::item_line: {
        // The item file is found by the entry number of the table that refers to it. A missing
        // name gives "?" and the line number is still shown.
        const auto file = diagnostics_.item_file_names.find(place.entry);
        const std::string name = file != diagnostics_.item_file_names.end() ? file->second : "?";
        return "item file " + name + " line " + std::to_string(place.number) + " (of " + table(place.entry) + ")";
      }
    }
    return "";
  }

 private:
  std::string table(uint32_t entry) const {
    // Covers entries that read_source_entries could not reach, and the case of an empty list.
    if (entry >= entries_.size()) return "entry " + std::to_string(entry);
    const SourceEntry &e = entries_[entry];
    const char *kind = e.type == kServerTable ? "server table" : e.type == kTypaTable ? "TYP-A table"
                       : e.type == kTypbTable ? "TYP-B table" : "table";
    const std::string &name = e.table_name.empty() ? e.index_name : e.table_name;
    return std::string(kind) + " " + name + " (entry " + std::to_string(entry) + ")";
  }

  const std::vector<SourceEntry> &entries_;
  const Diagnostics &diagnostics_;
};

// STATISTIC is a reserved read name here: the checks for repeated names and for shared bytes both
// leave such items out on the read side, so several groups can have one without a warning.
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
  // Keyed by server and side, so the same name on two servers, or once read and once written, is
  // no repeat.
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
        // emplace keeps the entry already there, so a name stays tied to the first group that had
        // it. With a name in groups 2, 5 and 8, the pairs noted are 5 with 2 and 8 with 2, but not
        // 8 with 5. A repeat inside one group makes no pair.
        const auto [at, inserted] = first_group.emplace(name, g);
        if (inserted || at->second == g) continue;
        PairNote &note = pairs[{g, at->second, side}];
        if (note.count++ == 0) note.first = name;
      }
    }
  }
  // Warnings are issued after the scan because the total of a pair is known only then. The map
  // orders them by the later group, which is also the group the warning is placed at.
  for (const auto &[key, note] : pairs) {
    const auto [g, other, side] = key;
    diagnostics.place = place_of(model.states[g].origin);
    std::string taken = std::string(side == 'R' ? "read" : "written") + " twice";
    // The name in the warning text is itself counted, hence the minus one: three shared names read
    // as "with 2 more names".
    if (note.count > 1) taken += " (with " + std::to_string(note.count - 1) + " more names)";
    taken += ": the group at #" + std::to_string(other) + " has it too";
    diagnostics.warn("name-twice", note.first, taken);
  }
}

// A half-open range of bytes: end is the first byte after the item. The item pointer refers into
// the model, which must stay unchanged while spans are in use.
struct ItemSpan {
  uint32_t start = 0;
  uint32_t end = 0;
  uint32_t group = 0;
  const ItemRecord *item = nullptr;
};

// Items of one read block (a TYP-A group with the groups chained to it)
// that share bytes.
void note_item_overlaps(const ConfigModel &model, Diagnostics &diagnostics) {
  std::map<uint32_t, std::vector<ItemSpan>> blocks;
  for (uint32_t g = 0; g < model.GroupCount; ++g) {
    const GroupState &state = model.states[g];
    if (state.Type != kTypaTable) continue;
    // A group belongs to the block of the group named by Chain only if that one comes earlier; a
    // negative value, or one not below g, makes the group the head of its own block.
    const uint32_t head = state.Chain >= 0 && static_cast<uint32_t>(state.Chain) < g ? static_cast<uint32_t>(state.Chain) : g;
    // The head's data type sets the bytes per address for the whole block, so that all its items
    // are measured on one scale.
    const uint32_t boundary = boundary_of(model.headers[head].DataType);
    std::vector<ItemSpan> &spans = blocks[head];
    // The bytes an item stands for as written: a pattern's element spans
    // its step (a pattern counting down reads one word per element, which
    // nobody asked for and which is no mistake), a single item its length
    // times its element count.
    const bool pattern = state.Boundary != 0;
    for (const ItemRecord &item : state.Items) {
      if (item.ReadName[0] == '\0' || is_statistic(item) || item.Radr == kNone16) continue;
      // A step of -4 counts as 4 bytes. A single item with Array 4 and Rlen 2 counts as 8; at
      // boundary 2 and Radr 100 it covers bytes 200 to 207, so an item at Radr 103 starts inside
      // it, at byte 206.
      const int32_t length = pattern ? std::abs(int32_t{item.Wlen}) : int32_t{item.Array} * int32_t{item.Rlen};
      if (length <= 0) continue;
      const uint32_t start = boundary * item.Radr;
      spans.push_back(ItemSpan{start, start + static_cast<uint32_t>(length), g, &item});
    }
  }
  PairNotes pairs;
  for (auto &[head, spans] : blocks) {
    // Sorting by start lets one pass find the overlaps. The stable sort keeps items with equal
    // starts in model order, so the example shown does not vary between runs.
    std::stable_sort(spans.begin(), spans.end(), [](const ItemSpan &a, const ItemSpan &b) { return a.start < b.start; });
    // The span that ends furthest among those passed, not simply the previous one. With spans
    // 0-20, 4-6 and 10-12 the third still overlaps the first, although it lies clear of the
    // second.
    const ItemSpan *reach = nullptr;
    for (const ItemSpan &span : spans) {
      if (reach != nullptr && span.start < reach->end) {
        // The higher group number comes first, so both orders of meeting fall on one key and the
        // warning is placed at the later group. Two items of one group give a pair of that group
        // with itself.
        PairNote &note = pairs[{std::max(span.group, reach->group), std::min(span.group, reach->group), 'R'}];
        if (note.count++ == 0) {
          note.first = std::string(field_text(span.item->ReadName)) + " and " +
                       std::string(field_text(reach->item->ReadName)) + " share byte " + std::to_string(span.start);
        }
      }
      if (reach == nullptr || span.end > reach->end) reach = &span;
    }
  }
  for (const auto &[key, note] : pairs) {
    const auto [g, other, side] = key;
    diagnostics.place = place_of(model.states[g].origin);
    std::string taken = "both are read";
    if (note.count > 1) taken += " (" + std::to_string(note.count) + " items of this group share bytes)";
    if (g != other) taken += "; the other item is of the group at #" + std::to_string(other);
    diagnostics.warn("item-overlap", note.first, taken);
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
    diagnostics.place = place_of(state.origin);
    const std::string table(field_text(model.headers[g].TableName));
    std::string text = "TYP-B table " + table + " row " + std::to_string(static_cast<uint16_t>(first->Item)) +
                       ": ReadTagRef " + std::to_string(first->ReadTagRef) + ", WriteTagRef " +
                       std::to_string(first->WriteTagRef);
    std::string taken = "an item with neither a read nor a write side";
    if (count > 1) taken += " (" + std::to_string(count) + " rows of the table)";
    diagnostics.warn("typb-no-side", std::move(text), std::move(taken));
  }
}

// Groups of one server and one table whose read blocks overlap: the same
// bytes are read by two requests.
void note_block_overlaps(const ConfigModel &model, Diagnostics &diagnostics) {
  // The bytes one group's request reads, with end one past the last.
  struct Block {
    uint32_t start;
    uint32_t end;
    uint32_t group;
  };
  std::map<std::pair<uint32_t, std::string>, std::vector<Block>> blocks;
  for (uint32_t g = 0; g < model.GroupCount; ++g) {
    const GroupState &state = model.states[g];
    // Groups that request no bytes have no range to compare.
    if (state.ReadItems <= 0 || state.DataLength == 0 || state.Items.empty()) continue;
    const uint32_t start = uint32_t{state.Boundary} * state.MinAddr;
    // Addresses can be compared only within one table of one server, so both form the key; equal
    // byte ranges in different tables do not meet.
    blocks[{state.Server, std::string(field_text(model.headers[g].TableName))}].push_back(
        Block{start, start + state.DataLength, g});
  }
  for (auto &[key, list] : blocks) {
    std::stable_sort(list.begin(), list.end(), [](const Block &a, const Block &b) { return a.start < b.start; });
    const Block *reach = nullptr;
    for (const Block &block : list) {
      // Each block is compared with the one reaching furthest so far, and the shared bytes are
      // named inclusively: blocks from 200 to 250 and from 240 to 270 (ends excluded) give "bytes
      // 240 to 249".
      if (reach != nullptr && block.start < reach->end) {
        diagnostics.place = place_of(model.states[block.group].origin);
        diagnostics.warn("block-overlap",
                         key.second + " bytes " + std::to_string(block.start) + " to " +
                             std::to_string(std::min(block.end, reach->end) - 1),
                         "read by two requests: the group at #" + std::to_string(reach->group) + " reads them too");
      }
      if (reach == nullptr || block.end > reach->end) reach = &block;
    }
  }
}

// Tables of one kind that share a name: the last one met is the one that
// counts for a group that names it.
void note_table_names(const std::vector<SourceEntry> &entries, Diagnostics &diagnostics) {
  std::map<std::pair<uint16_t, std::string>, uint32_t> first;
  for (uint32_t n = 0; n < entries.size(); ++n) {
    const SourceEntry &e = entries[n];
    if (e.type != kServerTable && e.type != kTypaTable && e.type != kTypbTable) continue;
    // Servers are told apart by their index name, TYP-A and TYP-B tables by the TableName in their
    // header. The type is part of the key, so a server and a table may share a name.
    const std::string &name = e.type == kServerTable ? e.index_name : e.table_name;
    const auto [at, inserted] = first.emplace(std::make_pair(e.type, name), n);
    if (inserted) continue;
    diagnostics.place = SourcePlace{SourcePlace::Kind::table, n, 0};
    diagnostics.warn("table-name-twice", name,
                     e.type == kServerTable ? "a second server of this name, beside entry " + std::to_string(at->second)
                                            : "this table, not entry " + std::to_string(at->second) +
                                                  ", is the one its groups take (the last one met)");
    // Moves the mark on to the latest table, so each warning refers to the one just before it:
    // with entries 3, 5 and 9 of one name, entry 5 is set against 3, and entry 9 against 5.
    at->second = n;
  }
}

// TYP-A and TYP-B tables that no group names, neither as its table nor as
// its star header table.
void note_unused_tables(const std::vector<SourceEntry> &entries, const ConfigModel &model, Diagnostics &diagnostics) {
  // The transparent comparison lets the loop below look up a string_view without building a
  // string.
  std::set<std::string, std::less<>> headers;
  for (uint32_t g = 0; g < model.GroupCount; ++g) headers.emplace(field_text(model.definitions[g].Header));
  for (uint32_t n = 0; n < entries.size(); ++n) {
    const SourceEntry &e = entries[n];
    if (e.type != kTypaTable && e.type != kTypbTable) continue;
    const std::string_view name = e.table_name;
    if (headers.contains(name)) continue;
    // A table named "*PUMP" is in use when some group's Header is "PUMP", even if no Header
    // carries the star.
    if (!name.empty() && name[0] == '*' && headers.contains(name.substr(1))) continue;
    diagnostics.place = SourcePlace{SourcePlace::Kind::table, n, 0};
    diagnostics.warn("table-unused", e.table_name, "no group names it: it is not used");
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
    diagnostics.place = SourcePlace{SourcePlace::Kind::table, entry, 0};
    diagnostics.warn("item-file-newer", name, "written after kplrsq.ct: its change will not be applied at the next start");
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
    out += g < model.states.size() ? names(place_of(model.states[g].origin)) : "group " + std::to_string(g);
    // j stands on the first character after the number; stepping back one lets the loop's own
    // increment land there, so that character is not lost.
    i = j - 1;
  }
  return out;
}

// Existence is tested before the stamps, since without kplrsq.ct there is nothing to compare.
// up_to_date is set true only on equal stamps; the text itself is for display.
std::string next_start_text(const std::string &appdir, bool *up_to_date) {
  *up_to_date = false;
  if (plat_file_kind(path_native(appdir.c_str(), kRuntimeFile)) != FileKind::regular) {
    return "a new configuration is generated: kplrsq.ct does not exist";
  }
  // The generator's own test; it only reads the stamps.
  if (same_file_times(appdir, kRuntimeFile, kSourceFile) == 1) {
    *up_to_date = true;
    return "\" No new Configuration\": kpl.ct and kplrsq.ct carry the same time stamps";
  }
  return "a new configuration is generated: kpl.ct and kplrsq.ct carry different time stamps";
}

// Keeps the first of equal warnings and the order of the rest. taken_as is not part of the
// comparison, so of two notes that differ only there the earlier one stays. Each warning is
// compared with all those kept, which suits short lists.
void dedupe(std::vector<WarningNote> *warnings) {
  std::vector<WarningNote> kept;
  for (WarningNote &w : *warnings) {
    const bool seen = std::any_of(kept.begin(), kept.end(), [&](const WarningNote &k) {
      return k.code == w.code && k.place == w.place && k.text == w.text;
    });
    if (!seen) kept.push_back(std::move(w));
  }
  *warnings = std::move(kept);
}

}  // namespace

// The early returns leave a report whose outcome is "nothing-to-check"; the functions below test
// for that word, so it must stay the same in all of them.
CheckReport check_plant(const std::string &appdir, bool detail) {
  CheckReport report;
  if (plat_file_kind(appdir.empty() ? "." : appdir) != FileKind::directory) {
    report.outcome = "nothing-to-check";
    report.next_start = "there is no application directory " + appdir;
    return report;
  }
  if (plat_file_kind(path_native(appdir.c_str(), kSourceFile)) == FileKind::missing) {
    report.outcome = "nothing-to-check";
    report.next_start = "\"Nothing to do (no Configuration)\": there is no shared\\ct\\kpl.ct";
    report.warnings.push_back(CheckWarning{"no-source", "kpl.ct", path_native(appdir.c_str(), kSourceFile),
                                           "no configuration: the generator does nothing", hint_of("no-source")});
    return report;
  }

  bool up_to_date = false;
  report.next_start = next_start_text(appdir, &up_to_date);
  report.outcome = up_to_date ? "up-to-date" : "generates";

  const std::vector<SourceEntry> entries = read_source_entries(appdir);
  Diagnostics diagnostics;
  // These three notes work on the model as the hook receives it, during the preparation. They
  // overwrite diagnostics.place, so the value found is put back; otherwise messages the
  // preparation gives later would be tied to the last group noted here.
  diagnostics.on_loaded = [&](const ConfigModel &model) {
    const SourcePlace saved = diagnostics.place;
    note_names_twice(model, diagnostics);
    note_item_overlaps(model, diagnostics);
    note_rows_without_side(model, diagnostics);
    diagnostics.place = saved;
  };
  std::string listing_text;
  // The listing is given the addresses of listing_text and diagnostics. Both are declared before
  // it and so are destroyed after it.
  Listing listing(&listing_text);
  listing.attach(&diagnostics);
  RunSettings settings;
  settings.AppDir = appdir;
  // Has the preparation run in full even when the stamps are equal; without it an up-to-date plant
  // would yield no model to check.
  settings.ForceRecreate = 1;
  PreparedConfig prepared = prepare_configuration(settings, listing);
  if (prepared.outcome == Prepared::out_of_memory) {
    // Drops the place left by the step that ran out of memory, since the failure concerns the run
    // and not one table or row.
    diagnostics.place = SourcePlace{};
    listing.error("FATAL: not enough memory\n");
  }
  // A run counts as fatal if the listing recorded a fatal error or if no model was built; either
  // one rules out the comparison further down.
  report.fatal = listing.fatal_error() || prepared.outcome != Prepared::built;

  // These two need the finished model: the read ranges of the groups for one, their Header names
  // for the other. The table name check needs the index alone and so runs in any case.
  if (prepared.outcome == Prepared::built) {
    note_block_overlaps(prepared.model, diagnostics);
    note_unused_tables(entries, prepared.model, diagnostics);
  }
  note_table_names(entries, diagnostics);
  if (up_to_date) note_newer_item_files(appdir, diagnostics);
  dedupe(&diagnostics.warnings);

  const PlaceNames names(entries, diagnostics);
  for (const ErrorNote &e : diagnostics.errors) {
    // The header listing's lines begin with blanks that line up its numbers.
    const std::size_t start = std::min(e.message.find_first_not_of(' '), e.message.size());
    report.errors.push_back(CheckError{e.message.substr(start), names(e.place)});
  }
  for (const WarningNote &w : diagnostics.warnings) {
    report.warnings.push_back(CheckWarning{w.code, names(w.place), w.text,
                                           expand_group_refs(w.taken_as, prepared.model, names), hint_of(w.code)});
  }

  report.detail = detail;
  if (prepared.outcome == Prepared::built && !report.fatal) {
    // The list of errors is handed over as well, so this step can add to it. It therefore comes
    // after the notes have been converted, and its errors stand last.
    report.changes_known = would_be_changes(appdir, prepared.model, &report.changes, &report.errors,
                                             &report.changes_note);
  } else {
    report.changes_note = "nothing would be written: the run ends without writing kplrsq.ct and rsq.ct";
  }
  return report;
}

// The order of the tests is the ranking. A plant without kpl.ct carries a "no-source" warning but
// must still give kCheckNothing, and errors outweigh warnings.
int check_status(const CheckReport &report) {
  if (report.outcome == "nothing-to-check") return kCheckNothing;
  if (report.fatal || !report.errors.empty()) return kCheckErrors;
  if (!report.warnings.empty()) return kCheckWarnings;
  return kCheckClean;
}

std::string check_text(const std::string &appdir, const CheckReport &report) {
  std::string out = "ctutil check " + appdir + "\n";
  out += "Next start: " + report.next_start + "\n";
  if (report.outcome == "up-to-date") {
    out += "  (what follows is what a generation, with -C or after kpl.ct is saved, would make of the files)\n";
  }
  if (report.outcome != "nothing-to-check") {
    out += "Errors: " + std::to_string(report.errors.size()) + (report.fatal ? " (fatal: nothing would be written)" : "") +
           "\n";
    for (const CheckError &e : report.errors) out += "  " + e.place + ": " + e.message + "\n";
  }
  // Printed for every outcome, because the "no-source" warning belongs to a report with nothing to
  // check, for which the error and change sections are left out.
  out += "Warnings: " + std::to_string(report.warnings.size()) + "\n";
  for (const CheckWarning &w : report.warnings) {
    out += "  [" + w.code + "] " + w.place + ": \"" + w.text + "\" is taken as: " + w.taken_as + "\n";
    out += "      what to do: " + w.hint + "\n";
  }
  if (report.outcome != "nothing-to-check") {
    // Keeps a comparison that could not be made apart from one that found no change: the first
    // prints the reason, the second a count of 0.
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

std::string check_json(const std::string &appdir, const CheckReport &report) {
  // The ordered variant keeps the keys in the order in which they are set here, so the output has
  // a steady layout.
  nlohmann::ordered_json j;
  j["appdir"] = cp1252_to_utf8(appdir);
  j["outcome"] = report.outcome;
  j["next_start"] = report.next_start;
  j["fatal"] = report.fatal;
  j["status"] = check_status(report);
  nlohmann::ordered_json errors = nlohmann::ordered_json::array();
  for (const CheckError &e : report.errors) {
    // The library's dump throws on strings that are not valid UTF-8, and a code page 1252 umlaut
    // such as byte 0xFC is not; hence the conversion of places and messages.
    errors.push_back({{"place", cp1252_to_utf8(e.place)}, {"message", cp1252_to_utf8(e.message)}});
  }
  j["errors"] = errors;
  nlohmann::ordered_json warnings = nlohmann::ordered_json::array();
  for (const CheckWarning &w : report.warnings) {
    warnings.push_back({{"code", w.code},
                        {"place", cp1252_to_utf8(w.place)},
                        {"text", cp1252_to_utf8(w.text)},
                        {"taken_as", cp1252_to_utf8(w.taken_as)},
                        {"hint", w.hint}});
  }
  j["warnings"] = warnings;
  nlohmann::ordered_json changes = nlohmann::ordered_json::array();
  for (const CheckChange &c : report.changes) {
    nlohmann::ordered_json change = {{"file", c.file}};
    // Merges the keys of the table change into the object that already holds "file", so each
    // change is one flat object.
    change.update(table_change_json(c.table, report.detail));
    changes.push_back(change);
  }
  // An empty list of changes means "no change" only if this is true.
  j["changes_known"] = report.changes_known;
  j["changes"] = changes;
  // Texts of the plant are 8-bit (code page 1252); they are given as UTF-8.
  return j.dump(2) + "\n";
}
