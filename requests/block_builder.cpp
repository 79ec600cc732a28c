#include "requests/block_builder.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "model/diagnostics.h"
#include "model/model.h"
#include "model/vocabulary.h"
#include "model/text.h"
#include "requests/ordering.h"
#include "support/ascii.h"
#include "support/numbers.h"

namespace {

// The runtime tables count rows and reference items in 16 bits.
constexpr std::size_t kMaxGroupItems = 65535;
// The largest read dataset the driver requests in one go, in bytes.
constexpr uint32_t kMaxDataLength = 65535;
// The most groups with read items, and with write items, a run may have.
constexpr uint32_t kMaxDatasets = 65535;

constexpr uint8_t kTypbDataType = 0x25;
constexpr uint8_t kTypbDataSize = 4;

// Characters that end a token of the poll-interval text.
constexpr std::string_view kIntervalSeparators = " ,;:|/\\=";
constexpr std::size_t npos = std::string_view::npos;

void release_items(GroupState &state) {
  state.Items.clear();
  state.Items.shrink_to_fit();
}

// Groups above the item limit are reported and emptied, so that every later
// stage passes over them.
void enforce_item_limit(ConfigModel &model, Listing &listing, Diagnostics *diagnostics) {
  for (std::size_t g = 0; g < model.states.size(); ++g) {
    GroupState &state = model.states[g];
    if (state.Items.size() <= kMaxGroupItems) continue;
    const std::string_view name = field_text(model.headers[g].TableName);
    report(listing, diagnostics, Diag::dataset_items, place_of(state.origin),
           "FATAL: Dataset \"%.*s\" has %lu items, more than 65535\n", static_cast<int>(name.size()), name.data(),
           static_cast<unsigned long>(state.Items.size()));
    release_items(state);
  }
}

// Every TYP-B group, in group order, takes the next TYP-B index (its low 16
// bits) and gets its read and write blocks laid out.
void prepare_typb_groups(ConfigModel &model, OrderingWorkspace &workspace) {
  uint32_t typb_index = kFirstTypbIndex;
  for (std::size_t g = 0; g < model.states.size(); ++g) {
    GroupState &state = model.states[g];
    if (state.Type != kTypbTable) continue;
    GroupHeader &header = model.headers[g];
    header.DataType = kTypbDataType;
    header.DataSize = kTypbDataSize;
    header.IdxFill = kNone16;
    const int16_t index = static_cast<int16_t>(low16(typb_index));
    header.RdIdx = index;
    header.WrIdx = index;
    ++typb_index;
    layout_read_blocks(state.Items.data(), state.Items.size(), workspace);
    layout_write_blocks(state.Items.data(), state.Items.size(), workspace);
  }
}

void sort_groups_by_write_address(ConfigModel &model, OrderingWorkspace &workspace) {
  for (GroupState &state : model.states) sort_by_write_address(state.Items.data(), state.Items.size(), workspace);
}

// The first position of each read name in a group's items, for linking write
// items: an open-addressing table of positions (0 marks a free slot, a
// position is stored plus one), kept from group to group.
struct FirstReadPositions {
  std::vector<uint32_t> slots;
  std::size_t mask = 0;
};

std::size_t name_hash(std::string_view name) { return std::hash<std::string_view>{}(name); }

void index_read_names(const ItemArray &items, FirstReadPositions *index) {
  std::size_t size = 16;
  while (size < 2 * items.size()) size *= 2;
  index->slots.assign(size, 0);
  index->mask = size - 1;
  for (std::size_t m = 0; m < items.size(); ++m) {
    const std::string_view name = field_text(items[m].ReadName);
    if (name.empty()) continue;
    for (std::size_t slot = name_hash(name) & index->mask;; slot = (slot + 1) & index->mask) {
      const uint32_t held = index->slots[slot];
      if (held == 0) {
        index->slots[slot] = static_cast<uint32_t>(m + 1);
        break;
      }
      // An earlier item of the same name stays the one found.
      if (field_text(items[held - 1].ReadName) == name) break;
    }
  }
}

// The first position whose read name is `name`; items.size() when no item
// reads it.
std::size_t first_read_position(const ItemArray &items, const FirstReadPositions &index,
                                std::string_view name) {
  for (std::size_t slot = name_hash(name) & index.mask;; slot = (slot + 1) & index.mask) {
    const uint32_t held = index.slots[slot];
    if (held == 0) return items.size();
    if (field_text(items[held - 1].ReadName) == name) return held - 1;
  }
}

// Items without a read name lose their read addresses; every write item is
// linked to the first item, itself included, that reads the same name.
void link_write_items(ConfigModel &model) {
  FirstReadPositions index;
  for (GroupState &state : model.states) {
    state.found_write_ref = 0;
    ItemArray &items = state.Items;
    if (items.empty()) continue;
    // Read names do not change here, so one index serves the whole group.
    index_read_names(items, &index);
    for (ItemRecord &item : items) {
      if (item.ReadName[0] == '\0') {
        item.Radr = kNone16;
        item.ReadAddr = kNone16;
      }
      item.Rref = kNone16;
      const std::string_view write_name = field_text(item.WriteName);
      if (write_name.empty()) continue;
      const std::size_t m = first_read_position(items, index, write_name);
      if (m < items.size()) {
        item.Rref = static_cast<uint16_t>(m);
        ++state.found_write_ref;
      }
    }
  }
}

// The next token of `text` from `*pos` on, leading separators skipped; empty
// when no token is left.
std::string_view next_token(std::string_view text, std::size_t *pos) {
  const std::size_t start = text.find_first_not_of(kIntervalSeparators, *pos);
  if (start == npos) {
    *pos = text.size();
    return {};
  }
  std::size_t end = text.find_first_of(kIntervalSeparators, start);
  if (end == npos) end = text.size();
  *pos = end;
  return text.substr(start, end - start);
}

// A token of seconds as milliseconds, truncated toward zero, and whether the
// signed 32-bit field holds them. A token that is not a number gives 0; a
// value beyond the signed 32-bit range gives its lowest value, as the x86
// conversion does, on every platform.
struct IntervalMs {
  int32_t value = 0;
  bool held = true;
};
IntervalMs interval_ms(std::string_view token) {
  const std::string text(token);
  double seconds = 0;
  if (parse_number(text.c_str(), &seconds) == 0) return {};
  const double ms = seconds * 1000.0;
  if (!(ms > -2147483649.0 && ms < 2147483648.0)) return IntervalMs{INT32_MIN, false};
  return IntervalMs{static_cast<int32_t>(ms), true};
}

// Ends the text after its first token: the first separator behind that token
// becomes the terminator, every other byte stays.
void cut_after_first_token(char (&intervals)[36]) {
  const std::string_view text = field_text(intervals);
  const std::size_t start = text.find_first_not_of(kIntervalSeparators);
  if (start == npos) return;
  const std::size_t end = text.find_first_of(kIntervalSeparators, start);
  if (end == npos) return;
  intervals[end] = '\0';
}

// The two poll intervals of a group as its table's header gives them.
struct PollIntervals {
  std::string_view text[2];
  IntervalMs ms[2];
};

PollIntervals read_poll_intervals(std::string_view intervals) {
  PollIntervals read;
  std::size_t pos = 0;
  for (int k = 0; k < 2; ++k) {
    read.text[k] = next_token(intervals, &pos);
    if (!read.text[k].empty()) read.ms[k] = interval_ms(read.text[k]);
  }
  return read;
}

void set_poll_intervals(GroupState &state, GroupHeader &header, const GroupDefinition &definition) {
  const std::string copy(field_text(header.Intervals));
  // A change-driven group keeps only its first interval in the header.
  if (definition.ReadPrio == kPollOnChange) cut_after_first_token(header.Intervals);
  const PollIntervals intervals = read_poll_intervals(copy);
  state.RdIntervalChange = intervals.ms[0].value;
  state.RdIntervalContinous = intervals.ms[1].value;
}

// For the diagnostics: the poll intervals of group g, a group with read
// items, whose milliseconds the signed 32-bit fields cannot hold, or that are
// negative. `intervals` is the text of its table's header as read; each
// table and text is noted once, at the first group that takes it.
void note_poll_intervals(const ConfigModel &model, std::size_t g, const std::string &intervals,
                         std::set<std::pair<std::string, std::string>> *noted, Diagnostics &diagnostics) {
  const PollIntervals read = read_poll_intervals(intervals);
  const auto sound = [](const IntervalMs &ms) { return ms.held && ms.value >= 0; };
  if (sound(read.ms[0]) && sound(read.ms[1])) return;
  const std::string table(field_text(model.headers[g].TableName));
  if (!noted->emplace(table, intervals).second) return;
  const char *const fields[2] = {"RdIntervalChange", "RdIntervalContinous"};
  std::string taken;
  for (int k = 0; k < 2; ++k) {
    const IntervalMs &ms = read.ms[k];
    if (sound(ms)) continue;
    if (!taken.empty()) taken += "; ";
    taken += std::string(fields[k]) + " " + std::to_string(ms.value) + " ms (" + std::string(read.text[k]) +
             (ms.held ? " s is negative)" : " s is more than the 32-bit field holds in milliseconds)");
  }
  diagnostics.warn(Diag::interval_range, place_of(model.states[g].origin), table + " Intervals " + intervals,
                   std::move(taken));
}

// Lowest address, end and length of the group's read dataset, the item
// counts, and the size limit. Sums wrap in 32 bits.
void set_dataset_figures(ConfigModel &model, std::size_t g, Listing &listing, Diagnostics *diagnostics) {
  GroupState &state = model.states[g];
  const GroupHeader &header = model.headers[g];
  state.DataEnd = 0;
  state.MinAddr = kNone16;
  state.Boundary = boundary_of(header.DataType);
  state.ReadItems = 0;
  state.WriteItems = 0;
  for (ItemRecord &item : state.Items) {
    if (item.Radr == kNone16) {
      item.Rcod = -1;
    } else {
      if (item.Radr < state.MinAddr) state.MinAddr = item.Radr;
      uint32_t end = uint32_t{state.Boundary} * uint32_t{item.Radr} +
                     static_cast<uint32_t>(int32_t{item.Array} * int32_t{item.Rlen});
      end += read_header_bytes(item.Rcod);
      if (end > state.DataEnd) state.DataEnd = end;
    }
    if (item.Rcod >= 0) ++state.ReadItems;
    if (item.Wcod >= 0) ++state.WriteItems;
  }
  state.DataLength = state.ReadItems > 0 ? state.DataEnd - uint32_t{state.Boundary} * uint32_t{state.MinAddr} : 0;
  if (state.DataLength > kMaxDataLength) {
    const std::string_view name = field_text(header.TableName);
    report(listing, diagnostics, Diag::dataset_size, place_of(state.origin),
           "FATAL: Dataset \"%.*s\" size of %lu bytes exceeds maximum (%lu)\n", static_cast<int>(name.size()),
           name.data(), static_cast<unsigned long>(state.DataLength), static_cast<unsigned long>(kMaxDataLength));
  }
}

void compute_dataset_figures(ConfigModel &model, Listing &listing, Diagnostics *diagnostics) {
  std::set<std::pair<std::string, std::string>> noted_intervals;
  std::string intervals;
  for (std::size_t g = 0; g < model.states.size(); ++g) {
    // Read before a change-driven group's header loses its second interval.
    if (diagnostics != nullptr) intervals = field_text(model.headers[g].Intervals);
    set_poll_intervals(model.states[g], model.headers[g], model.definitions[g]);
    set_dataset_figures(model, g, listing, diagnostics);
    if (diagnostics != nullptr && model.states[g].ReadItems > 0) {
      note_poll_intervals(model, g, intervals, &noted_intervals, *diagnostics);
    }
  }
}

// kplrsq.ct numbers its READ_TAB and WRITE_TAB tables, and counts them, in 16
// bits: more groups with read items, or with write items, would wrap.
void limit_dataset_counts(const ConfigModel &model, Listing &listing, Diagnostics *diagnostics) {
  const DatasetCounts counts = count_datasets(model);
  if (counts.read > kMaxDatasets) {
    report(listing, diagnostics, Diag::dataset_count, SourcePlace{}, "FATAL: %lu read datasets, more than 65535\n",
           static_cast<unsigned long>(counts.read));
  }
  if (counts.write > kMaxDatasets) {
    report(listing, diagnostics, Diag::dataset_count, SourcePlace{}, "FATAL: %lu write datasets, more than 65535\n",
           static_cast<unsigned long>(counts.write));
  }
}

// Writes `replacement` over the first "Mux=*" of the option text and ends the
// text behind it, cut so that it and its terminator fit the field. Bytes
// behind the new terminator stay.
void replace_mux_placeholder(char (&options)[24], std::string_view replacement) {
  const std::size_t at = find_nocase(field_text(options), "Mux=*");
  if (at == npos) return;
  const std::size_t length = std::min(replacement.size(), sizeof options - 1 - at);
  std::memcpy(options + at, replacement.data(), length);
  options[at + length] = '\0';
}

// Items of a group whose server names a multiplexer number ("Mux=n" in its
// options) get that number in place of their "Mux=*" placeholder.
void fill_in_multiplexer(ConfigModel &model) {
  for (GroupState &state : model.states) {
    if (state.Server >= model.servers.size()) continue;
    const std::string_view server_options = field_text(model.servers[state.Server].ServerOptions);
    const std::size_t at = find_nocase(server_options, "Mux=");
    if (at == npos) continue;
    std::string replacement = "Mux*=";
    replacement += std::to_string(parse_int32(server_options.substr(at + 4)));
    for (ItemRecord &item : state.Items) replace_mux_placeholder(item.Options, replacement);
  }
}

}  // namespace

void build_request_blocks(ConfigModel &model, Listing &listing, Diagnostics *diagnostics) {
  merge_chained_groups(model);
  enforce_item_limit(model, listing, diagnostics);
  // One workspace lends its memory to every ordering of the run.
  OrderingWorkspace workspace;
  prepare_typb_groups(model, workspace);
  sort_groups_by_write_address(model, workspace);
  link_write_items(model);
  compute_dataset_figures(model, listing, diagnostics);
  fill_in_multiplexer(model);
  limit_dataset_counts(model, listing, diagnostics);
}
