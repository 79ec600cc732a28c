/*
 * Compares two CT images held in memory and prints the differences to standard output as text.
 * Tables are paired by name first, and that pairing drives the rest: tables without a partner are
 * printed as removed or added, pairs whose order changed as moved, and then each pair is compared
 * in its index entry, header and rows. Differences are gathered as lines before printing, so a
 * heading appears only when something stands under it. Fields are compared by name where both
 * sides share a record layout, otherwise as runs of bytes. Whether anything differed is passed
 * upwards and becomes the result, 1 or 0.
 */
#include "ctutil/ct_diff.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "ctutil/ct_listing.h"
#include "ctutil/record_fields.h"
#include "ctutil/text_codec.h"

namespace {

constexpr int kLabelColumn = 28;
constexpr std::size_t kMostHexBytes = 16;

// The two index lists mirror each other: if new_of_old[i] is j, old_of_new[j] is i. A table
// therefore has at most one partner, which kept_in_order needs for its strictly increasing
// positions.
struct Pairing {
  std::vector<std::size_t> new_of_old;  // per old table: its new partner, or npos
  std::vector<std::size_t> old_of_new;  // per new table: its old partner, or npos
  std::vector<std::string> old_labels, new_labels;
};

// Also ends the chain of predecessors in kept_in_order.
constexpr std::size_t kNone = static_cast<std::size_t>(-1);

// Pairs the k-th table of a name in the old file with the k-th of that name
// in the new one, and labels every table by its name, with "#k" when the
// name occurs more than once in either file.
Pairing pair_tables(const CtImage &a, const CtImage &b) {
  // Tables are visited in index order, so each list is ascending and its k-th element is the k-th
  // table of that name.
  std::map<std::string, std::vector<std::size_t>> in_a, in_b;
  for (std::size_t n = 0; n < a.tables.size(); ++n) in_a[ct_entry_name(a.tables[n].entry)].push_back(n);
  for (std::size_t n = 0; n < b.tables.size(); ++n) in_b[ct_entry_name(b.tables[n].entry)].push_back(n);
  Pairing p;
  p.new_of_old.assign(a.tables.size(), kNone);
  p.old_of_new.assign(b.tables.size(), kNone);
  p.old_labels.resize(a.tables.size());
  p.new_labels.resize(b.tables.size());
  const auto label = [&](const CtIndexEntry &e, std::size_t k, bool several) {
    std::string out = shown_name(e);
    // An empty name is shown as a pair of quotes, so that the label does not vanish from the line.
    if (out.empty()) out = "\"\"";
    if (several) out += cat({"#", std::to_string(k + 1)});
    return out;
  };
  for (const auto &[name, olds] : in_a) {
    // For a name that only the old file has, this inserts an empty list into in_b; the second loop
    // then passes over it without labelling anything.
    const std::vector<std::size_t> &news = in_b[name];
    // With one X in the old file and two in the new one, the old label is "X#1" and the new ones
    // "X#1" and "X#2"; the pair reads alike on both sides and "X#2" is reported as added.
    const bool several = olds.size() > 1 || news.size() > 1;
    for (std::size_t k = 0; k < olds.size(); ++k) {
      p.old_labels[olds[k]] = label(a.tables[olds[k]].entry, k, several);
      if (k < news.size()) {
        p.new_of_old[olds[k]] = news[k];
        p.old_of_new[news[k]] = olds[k];
      }
    }
  }
  // A second pass is needed because the first sets only old labels and never visits names that
  // only the new file has.
  for (const auto &[name, news] : in_b) {
    const auto olds = in_a.find(name);
    const bool several = news.size() > 1 || (olds != in_a.end() && olds->second.size() > 1);
    for (std::size_t k = 0; k < news.size(); ++k) p.new_labels[news[k]] = label(b.tables[news[k]].entry, k, several);
  }
  return p;
}

// The paired old tables that keep their order: the longest run of pairs,
// in old order, whose new positions increase. The others have moved.
std::vector<bool> kept_in_order(const Pairing &p) {
  std::vector<std::size_t> olds;
  for (std::size_t n = 0; n < p.new_of_old.size(); ++n) {
    if (p.new_of_old[n] != kNone) olds.push_back(n);
  }
  // Longest increasing subsequence of the new positions, with predecessors.
  std::vector<std::size_t> tails;  // index into olds of the last element of each length
  std::vector<std::size_t> before(olds.size(), kNone);
  for (std::size_t i = 0; i < olds.size(); ++i) {
    const std::size_t pos = p.new_of_old[olds[i]];
    // For new positions 2, 0, 1 the tails go from {0} to {1}, as position 0 replaces 2, and then
    // to {1, 2}. The old table at position 2 is left out and counts as moved, the other two are
    // kept.
    const auto at = std::lower_bound(tails.begin(), tails.end(), pos,
                                     [&](std::size_t t, std::size_t v) { return p.new_of_old[olds[t]] < v; });
    if (at != tails.begin()) before[i] = *(at - 1);
    if (at == tails.end()) {
      tails.push_back(i);
    } else {
      *at = i;
    }
  }
  std::vector<bool> kept(p.new_of_old.size(), false);
  // The last tail ends a longest run; following the predecessors back marks its members. Without
  // pairs there is no tail and nothing is marked.
  for (std::size_t i = tails.empty() ? kNone : tails.back(); i != kNone; i = before[i]) kept[olds[i]] = true;
  return kept;
}

std::string hex_part(const uint8_t *data, std::size_t size) {
  // In a run from byte_runs every byte differs, so the two sides look different even when cut
  // after 16 bytes.
  if (size <= kMostHexBytes) return hex_of(data, size);
  return cat({hex_of(data, kMostHexBytes), "..."});
}

void add_line(std::vector<std::string> *lines, const std::string &label, const std::string &old_value,
              const std::string &new_value) {
  char head[64];
  // Shorter labels are padded so that the values line up; longer ones push them right, and what
  // exceeds the 63 characters of the buffer is cut.
  std::snprintf(head, sizeof head, "    %-*s ", kLabelColumn, label.c_str());
  lines->push_back(cat({head, old_value, " -> ", new_value}));
}

// Runs of differing bytes in [from, to) of two records, labelled by their
// offsets in the record.
void byte_runs(std::vector<std::string> *lines, const std::string &prefix, const uint8_t *a, const uint8_t *b,
               std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to;) {
    if (a[i] == b[i]) {
      ++i;
      continue;
    }
    // `end` is one past the run while the label names its last byte: if only bytes 1 and 2 differ,
    // end is 3 and the label "bytes 1..2".
    std::size_t end = i;
    while (end < to && a[end] != b[end]) ++end;
    std::string label = prefix;
    label += end - i == 1 ? cat({"byte ", std::to_string(i)})
                          : cat({"bytes ", std::to_string(i), "..", std::to_string(end - 1)});
    add_line(lines, label, hex_part(a + i, end - i), hex_part(b + i, end - i));
    i = end;
  }
}

void field_changes(std::vector<std::string> *lines, const RecordLayout &layout, const uint8_t *a, const uint8_t *b) {
  for (const FieldDef &field : layout.fields) {
    // Raw bytes decide, not the text, so a difference the text does not show still reaches the
    // last branch.
    if (std::memcmp(a + field.offset, b + field.offset, field.width) == 0) continue;
    const std::string name(field.name);
    const std::string old_value = field_value_text(field, a);
    const std::string new_value = field_value_text(field, b);
    if (field.kind == FieldKind::bytes) {
      byte_runs(lines, cat({name, " "}), a, b, field.offset, field.offset + field.width);
    } else if (old_value != new_value) {
      add_line(lines, name, old_value, new_value);
    } else {
      // Same text, different bytes behind its terminator.
      byte_runs(lines, cat({name, " behind its end, "}), a, b, field.offset, field.offset + field.width);
    }
  }
}

// The changes of one header or row; `layout` when both sides decode by it.
std::vector<std::string> record_changes(const RecordLayout *layout, const uint8_t *a, std::size_t a_size,
                                        const uint8_t *b, std::size_t b_size) {
  std::vector<std::string> lines;
  // Fields are read at the layout's offsets, so both records must have exactly its size. Otherwise
  // only the length they share is compared; diff_tables reports differing lengths from the index
  // entries.
  if (layout != nullptr && a_size == layout->size && b_size == layout->size) {
    field_changes(&lines, *layout, a, b);
  } else {
    byte_runs(&lines, "", a, b, 0, std::min(a_size, b_size));
  }
  return lines;
}

void print_block(const std::string &heading, const std::vector<std::string> &lines) {
  if (lines.empty()) return;
  std::printf("%s:\n", heading.c_str());
  for (const std::string &line : lines) std::printf("%s\n", line.c_str());
}

// A layout whose size disagrees with the entry is dropped, which makes the caller fall back to
// bytes.
const RecordLayout *header_layout(const TableLayout *t, const CtIndexEntry &e) {
  return t != nullptr && t->header->size == e.header_length ? t->header : nullptr;
}
const RecordLayout *row_layout(const TableLayout *t, const CtIndexEntry &e) {
  return t != nullptr && t->row->size == e.row_length ? t->row : nullptr;
}

// Prints the changes of a pair of tables; true when there were any.
bool diff_tables(const std::string &where, const CtTable &a, const CtTable &b) {
  const CtIndexEntry &ea = a.entry;
  const CtIndexEntry &eb = b.entry;
  const TableLayout *la = table_layout(ea.type, ct_entry_name(ea), ea.header_length, ea.row_length);
  const TableLayout *lb = table_layout(eb.type, ct_entry_name(eb), eb.header_length, eb.row_length);
  bool changed = false;

  std::vector<std::string> entry_lines;
  if (ea.type != eb.type) add_line(&entry_lines, "type", std::to_string(ea.type), std::to_string(eb.type));
  if (ea.header_length != eb.header_length) {
    add_line(&entry_lines, "header length", std::to_string(ea.header_length), std::to_string(eb.header_length));
  }
  if (ea.row_length != eb.row_length) {
    add_line(&entry_lines, "row length", std::to_string(ea.row_length), std::to_string(eb.row_length));
  }
  if (ea.row_count != eb.row_count) {
    // Rows are matched by position, so the surplus is at the end: 5 rows against 8 gives "rows
    // 5..7 added", 5 against 6 "row 5 added".
    const uint32_t low = std::min(ea.row_count, eb.row_count);
    const uint32_t high = std::max(ea.row_count, eb.row_count);
    std::string what = high - low == 1 ? cat({"row ", std::to_string(low)})
                                       : cat({"rows ", std::to_string(low), "..", std::to_string(high - 1)});
    what += ea.row_count < eb.row_count ? " added" : " removed";
    add_line(&entry_lines, "rows", std::to_string(ea.row_count), cat({std::to_string(eb.row_count), " (", what, ")"}));
  }
  print_block(where, entry_lines);
  changed = !entry_lines.empty();

  // Fields are compared by name only when both sides have the same layout.
  const RecordLayout *ha = header_layout(la, ea);
  const RecordLayout *ra = row_layout(la, ea);
  // Layouts are the same only if they are the same object; two missing ones also compare equal and
  // give nullptr, which means a comparison by bytes.
  const RecordLayout *common_header = ha == header_layout(lb, eb) ? ha : nullptr;
  const RecordLayout *common_row = ra == row_layout(lb, eb) ? ra : nullptr;

  std::vector<std::string> lines =
      record_changes(common_header, a.header.data(), a.header.size(), b.header.data(), b.header.size());
  print_block(cat({where, " header"}), lines);
  changed = changed || !lines.empty();

  const uint32_t rows = std::min(ea.row_count, eb.row_count);
  for (uint32_t r = 0; r < rows; ++r) {
    lines = record_changes(common_row, row_bytes(a, r), ea.row_length, row_bytes(b, r), eb.row_length);
    print_block(cat({where, " row ", std::to_string(r)}), lines);
    changed = changed || !lines.empty();
  }
  return changed;
}

}  // namespace

int print_diff(const CtImage &a, const CtImage &b) {
  bool changed = false;
  if (a.version != b.version) {
    std::printf("file %s -> %s\n", version_name(a.version).c_str(), version_name(b.version).c_str());
    changed = true;
  }
  const Pairing p = pair_tables(a, b);
  for (std::size_t n = 0; n < a.tables.size(); ++n) {
    if (p.new_of_old[n] != kNone) continue;
    std::printf("removed %s (table %zu)\n", p.old_labels[n].c_str(), n);
    changed = true;
  }
  for (std::size_t n = 0; n < b.tables.size(); ++n) {
    if (p.old_of_new[n] != kNone) continue;
    std::printf("added   %s (table %zu)\n", p.new_labels[n].c_str(), n);
    changed = true;
  }
  const std::vector<bool> kept = kept_in_order(p);
  for (std::size_t n = 0; n < a.tables.size(); ++n) {
    if (p.new_of_old[n] == kNone || kept[n]) continue;
    std::printf("moved   %s (table %zu -> %zu)\n", p.old_labels[n].c_str(), n, p.new_of_old[n]);
    changed = true;
  }
  for (std::size_t n = 0; n < b.tables.size(); ++n) {
    const std::size_t old = p.old_of_new[n];
    if (old == kNone) continue;
    // Both positions are shown when they differ, even for a table not reported as moved: one added
    // in front shifts those behind it.
    const std::string where =
        old == n ? cat({p.new_labels[n], " (table ", std::to_string(n), ")"})
                 : cat({p.new_labels[n], " (table ", std::to_string(old), " -> ", std::to_string(n), ")"});
    if (diff_tables(where, a.tables[old], b.tables[n])) changed = true;
  }
  return changed ? 1 : 0;
}
