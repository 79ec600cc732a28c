#include "ctutil/files/file_diff.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "ctutil/files/file_listing.h"
#include "ctutil/print.h"
#include "ctutil/files/record_fields.h"
#include "ctutil/files/row_alignment.h"
#include "ctutil/files/text_codec.h"

namespace {

constexpr int kLabelColumn = 28;
constexpr std::size_t kMostHexBytes = 16;

struct Pairing {
  std::vector<std::size_t> new_of_old;  // per old table: its new partner, or npos
  std::vector<std::size_t> old_of_new;  // per new table: its old partner, or npos
  std::vector<std::string> old_labels, new_labels;
};

constexpr std::size_t kNone = static_cast<std::size_t>(-1);

const FieldDef *find_field(const RecordLayout &layout, std::string_view name) {
  for (const FieldDef &field : layout.fields) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

// The group a READ_TAB, WRITE_TAB or KPL_HDR table belongs to, quoted as its
// header's group name field holds it; empty for other tables and for headers
// of another length.
std::string group_of(const CtTable &t) {
  const CtIndexEntry &e = t.entry;
  const TableLayout *layout = table_layout(e.type, ct_entry_name(e), e.header_length, e.row_length);
  if (layout == nullptr || layout->header->size != e.header_length || t.header.size() != e.header_length) return "";
  std::string_view name;
  if (layout->kind == kReadTabName || layout->kind == kWriteTabName) {
    name = "Header";
  } else if (layout->kind == kKplHdrName) {
    name = "TableName";
  } else {
    return "";
  }
  const FieldDef *field = find_field(*layout->header, name);
  return field != nullptr ? field_value_text(*field, t.header.data()) : "";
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
  for (std::size_t i = tails.empty() ? kNone : tails.back(); i != kNone; i = before[i]) kept[olds[i]] = true;
  return kept;
}

std::string hex_part(const uint8_t *data, std::size_t size) {
  if (size <= kMostHexBytes) return hex_of(data, size);
  return cat({hex_of(data, kMostHexBytes), "..."});
}

using FieldChanges = std::vector<CtFieldChange>;

void add_line(FieldChanges *lines, const std::string &label, const std::string &old_value,
              const std::string &new_value) {
  lines->push_back(CtFieldChange{label, old_value, new_value});
}

// Runs of differing bytes in [from, to) of two records, labelled by their
// offsets in the record.
void byte_runs(FieldChanges *lines, const std::string &prefix, const uint8_t *a, const uint8_t *b,
               std::size_t from, std::size_t to) {
  for (std::size_t i = from; i < to;) {
    if (a[i] == b[i]) {
      ++i;
      continue;
    }
    std::size_t end = i;
    while (end < to && a[end] != b[end]) ++end;
    std::string label = prefix;
    label += end - i == 1 ? cat({"byte ", std::to_string(i)})
                          : cat({"bytes ", std::to_string(i), "..", std::to_string(end - 1)});
    add_line(lines, label, hex_part(a + i, end - i), hex_part(b + i, end - i));
    i = end;
  }
}

void field_changes(FieldChanges *lines, const RecordLayout &layout, const uint8_t *a, const uint8_t *b) {
  for (const FieldDef &field : layout.fields) {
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
FieldChanges record_changes(const RecordLayout *layout, const uint8_t *a, std::size_t a_size, const uint8_t *b,
                            std::size_t b_size) {
  FieldChanges lines;
  if (layout != nullptr && a_size == layout->size && b_size == layout->size) {
    field_changes(&lines, *layout, a, b);
  } else {
    byte_runs(&lines, "", a, b, 0, std::min(a_size, b_size));
  }
  return lines;
}


const RecordLayout *header_layout(const TableLayout *t, const CtIndexEntry &e) {
  return t != nullptr && t->header->size == e.header_length ? t->header : nullptr;
}
const RecordLayout *row_layout(const TableLayout *t, const CtIndexEntry &e) {
  return t != nullptr && t->row->size == e.row_length ? t->row : nullptr;
}

// ------------------------------------------------------------------ rows

// Beyond kMostRowEdits rows removed and added in the middle of a table, the
// rows of the middle are paired as changed rows below.
// Rows left between rows that stayed the same are paired by their likeness
// when their two counts multiply to at most kMostLikenessCells and that
// times the fields (bytes) compared per pair stays within kMostLikenessWork;
// else by position.
constexpr uint64_t kMostLikenessCells = uint64_t{1} << 16;
constexpr uint64_t kMostLikenessWork = uint64_t{1} << 22;

// The fields that tell a row of a layout from its neighbours: shown with a
// row added or removed, and the first `naming` of them, texts, pair a
// changed row with its old self.
struct RowKeyFields {
  std::string_view layout;
  std::array<std::string_view, 2> fields;
  std::size_t naming;
};

constexpr RowKeyFields kRowKeyFields[] = {
    {"GroupDefinition", {"Header", "Item"}, 1}, {"ItemRecord", {"ReadName", "WriteName"}, 2},
    {"ServerTabRow", {"ServerName", ""}, 1},    {"ReadTabRow", {"ReadName", ""}, 1},
    {"WriteTabRow", {"WriteName", ""}, 1},      {"KplHdrRow", {"ReadAddr", "WriteAddr"}, 0},
};

// The rows of a pair of tables of the same row length.
struct RowSides {
  const CtTable *a = nullptr;
  const CtTable *b = nullptr;
  uint32_t length = 0;
  const RecordLayout *layout = nullptr;  // when both sides decode by it
  std::vector<const FieldDef *> key;     // the fields shown with a row
  std::size_t naming = 0;                // the first of them that name it
};

RowSides row_sides(const CtTable &a, const CtTable &b, const RecordLayout *layout) {
  RowSides s;
  s.a = &a;
  s.b = &b;
  s.length = a.entry.row_length;
  s.layout = layout;
  if (layout == nullptr) return s;
  for (const RowKeyFields &k : kRowKeyFields) {
    if (k.layout != layout->name) continue;
    for (std::string_view name : k.fields) {
      const FieldDef *field = name.empty() ? nullptr : find_field(*layout, name);
      if (field != nullptr) s.key.push_back(field);
    }
    s.naming = std::min(k.naming, s.key.size());
  }
  return s;
}

// The name of a row by its naming fields; empty when they are all empty.
std::string row_name(const RowSides &s, const uint8_t *row) {
  std::string name;
  bool any = false;
  for (std::size_t i = 0; i < s.naming; ++i) {
    const std::string_view text = get_field_text(*s.key[i], row);
    any = any || !text.empty();
    name += text;
    name += '\0';
  }
  return any ? name : std::string();
}

// A row added or removed as one line: its key fields, leaving out empty
// texts beside others; the leading bytes of a row of no known layout.
std::string row_description(const RowSides &s, const uint8_t *row) {
  if (s.layout == nullptr) return hex_part(row, s.length);
  bool any_text = false;
  for (const FieldDef *field : s.key) {
    any_text = any_text || (field->kind == FieldKind::text && !get_field_text(*field, row).empty());
  }
  std::string out;
  for (const FieldDef *field : s.key) {
    if (any_text && field->kind == FieldKind::text && get_field_text(*field, row).empty()) continue;
    if (!out.empty()) out += ", ";
    out += cat({field->name, " ", field_value_text(*field, row)});
  }
  return out;
}

struct Likeness {
  bool pairs = false;  // alike enough to be one row changed
  uint32_t score = 0;  // the more, the more alike
};

// How alike two rows are: of the fields (bytes, for rows of no known layout)
// that are not zero on both sides, how many are equal. Rows pair when at
// least half of them are.
Likeness likeness(const RowSides &s, const uint8_t *x, const uint8_t *y) {
  uint32_t used = 0;
  uint32_t equal = 0;
  const auto count = [&](uint32_t offset, uint32_t width) {
    bool zero = true;
    for (uint32_t i = offset; i < offset + width && zero; ++i) zero = x[i] == 0 && y[i] == 0;
    if (zero) return;
    ++used;
    if (std::memcmp(x + offset, y + offset, width) == 0) ++equal;
  };
  if (s.layout != nullptr) {
    for (const FieldDef &field : s.layout->fields) count(field.offset, field.width);
  } else {
    for (uint32_t i = 0; i < s.length; ++i) count(i, 1);
  }
  return {2 * equal >= used, equal + 1};
}

// Pairs rows of old [o0, o1) and new [n0, n1) by likeness, keeping their
// order: the pairing with the highest sum of scores, or, for many rows,
// row by row from the start.
void pair_alike(const RowSides &s, uint32_t o0, uint32_t o1, uint32_t n0, uint32_t n1, std::vector<RowPair> *pairs) {
  const std::size_t k = o1 - o0;
  const std::size_t m = n1 - n0;
  if (k == 0 || m == 0) return;
  const auto like = [&](std::size_t i, std::size_t j) {
    return likeness(s, row_bytes(*s.a, static_cast<uint32_t>(o0 + i)), row_bytes(*s.b, static_cast<uint32_t>(n0 + j)));
  };
  const uint64_t cells = uint64_t{k} * m;
  const uint64_t per_pair = s.layout != nullptr ? s.layout->fields.size() : s.length;
  if (cells > kMostLikenessCells || cells * std::max<uint64_t>(per_pair, 1) > kMostLikenessWork) {
    for (std::size_t i = 0; i < std::min(k, m); ++i) {
      if (like(i, i).pairs) pairs->push_back({static_cast<uint32_t>(o0 + i), static_cast<uint32_t>(n0 + i)});
    }
    return;
  }
  // best[i * (m + 1) + j]: the best sum for the first i old and j new rows.
  std::vector<uint64_t> best((k + 1) * (m + 1), 0);
  std::vector<uint32_t> score(k * m, 0);  // 0: not to be paired
  const auto at = [&](std::size_t i, std::size_t j) -> uint64_t & { return best[i * (m + 1) + j]; };
  for (std::size_t i = 1; i <= k; ++i) {
    for (std::size_t j = 1; j <= m; ++j) {
      const Likeness l = like(i - 1, j - 1);
      score[(i - 1) * m + (j - 1)] = l.pairs ? l.score : 0;
      at(i, j) = std::max(at(i - 1, j), at(i, j - 1));
      if (l.pairs) at(i, j) = std::max(at(i, j), at(i - 1, j - 1) + l.score);
    }
  }
  std::vector<RowPair> reversed;
  for (std::size_t i = k, j = m; i > 0 && j > 0;) {
    const uint32_t sc = score[(i - 1) * m + (j - 1)];
    if (sc > 0 && at(i, j) == at(i - 1, j - 1) + sc) {
      reversed.push_back({static_cast<uint32_t>(o0 + i - 1), static_cast<uint32_t>(n0 + j - 1)});
      --i;
      --j;
    } else if (at(i, j) == at(i - 1, j)) {
      --i;
    } else {
      --j;
    }
  }
  pairs->insert(pairs->end(), reversed.rbegin(), reversed.rend());
}

// Pairs the changed rows of a stretch that holds no row the same on both
// sides, old [o0, o1) and new [n0, n1): first rows of the same name, in
// order; the rows between by likeness. The others were removed or added.
std::vector<RowPair> pair_changed(const RowSides &s, uint32_t o0, uint32_t o1, uint32_t n0, uint32_t n1) {
  std::vector<RowPair> named;
  if (s.naming > 0 && o0 < o1 && n0 < n1) {
    std::unordered_map<std::string, std::vector<uint32_t>> news;
    for (uint32_t n = n0; n < n1; ++n) {
      std::string name = row_name(s, row_bytes(*s.b, n));
      if (!name.empty()) news[std::move(name)].push_back(n);
    }
    std::unordered_map<std::string, std::size_t> used;  // per name: its new rows taken or passed
    uint32_t next = n0;
    for (uint32_t o = o0; o < o1; ++o) {
      const std::string name = row_name(s, row_bytes(*s.a, o));
      const auto found = name.empty() ? news.end() : news.find(name);
      if (found == news.end()) continue;
      std::size_t &u = used[name];
      while (u < found->second.size() && found->second[u] < next) ++u;
      if (u == found->second.size()) continue;
      named.push_back({o, found->second[u]});
      next = found->second[u] + 1;
    }
  }
  std::vector<RowPair> pairs;
  uint32_t o = o0;
  uint32_t n = n0;
  for (const RowPair &p : named) {
    pair_alike(s, o, p.old_row, n, p.new_row, &pairs);
    pairs.push_back(p);
    o = p.old_row + 1;
    n = p.new_row + 1;
  }
  pair_alike(s, o, o1, n, n1, &pairs);
  return pairs;
}

enum class RowEvent : uint8_t { removed, added, changed, moved, none };

// One row as the diff tells it; old_row or new_row alone for a row removed
// or added.
struct RowChange {
  RowEvent event = RowEvent::none;
  uint32_t old_row = 0;
  uint32_t new_row = 0;
};

// The rows of a stretch between rows that stayed the same, in order.
void collect_stretch(const RowSides &s, uint32_t o0, uint32_t o1, uint32_t n0, uint32_t n1,
                     std::vector<RowChange> *changes) {
  const std::vector<RowPair> pairs = pair_changed(s, o0, o1, n0, n1);
  uint32_t o = o0;
  uint32_t n = n0;
  for (std::size_t i = 0; i <= pairs.size(); ++i) {
    const RowPair until = i < pairs.size() ? pairs[i] : RowPair{o1, n1};
    for (; o < until.old_row; ++o) changes->push_back({RowEvent::removed, o, 0});
    for (; n < until.new_row; ++n) changes->push_back({RowEvent::added, 0, n});
    if (i == pairs.size()) break;
    changes->push_back({RowEvent::changed, o++, n++});
  }
}

// A named row removed in one place and added in another has moved: it is
// told where it was added, and its removal is dropped.
void find_moves(const RowSides &s, std::vector<RowChange> *changes) {
  if (s.naming == 0) return;
  std::unordered_map<std::string, std::vector<std::size_t>> removed;
  for (std::size_t i = 0; i < changes->size(); ++i) {
    const RowChange &c = (*changes)[i];
    if (c.event != RowEvent::removed) continue;
    std::string name = row_name(s, row_bytes(*s.a, c.old_row));
    if (!name.empty()) removed[std::move(name)].push_back(i);
  }
  if (removed.empty()) return;
  std::unordered_map<std::string, std::size_t> used;
  for (RowChange &c : *changes) {
    if (c.event != RowEvent::added) continue;
    const std::string name = row_name(s, row_bytes(*s.b, c.new_row));
    const auto found = name.empty() ? removed.end() : removed.find(name);
    if (found == removed.end()) continue;
    std::size_t &u = used[name];
    if (u == found->second.size()) continue;
    RowChange &gone = (*changes)[found->second[u++]];
    c = {RowEvent::moved, gone.old_row, c.new_row};
    gone.event = RowEvent::none;
  }
}

// The rows as the diff tells them: a changed row whose bytes differ only
// where no field tells (none) is left out.
void collect_rows(const RowSides &s, const std::vector<RowChange> &changes, std::vector<CtRowChange> *out) {
  for (const RowChange &c : changes) {
    switch (c.event) {
      case RowEvent::removed:
        out->push_back({CtRowEvent::removed, c.old_row, 0, row_description(s, row_bytes(*s.a, c.old_row)), {}});
        break;
      case RowEvent::added:
        out->push_back({CtRowEvent::added, 0, c.new_row, row_description(s, row_bytes(*s.b, c.new_row)), {}});
        break;
      case RowEvent::changed:
      case RowEvent::moved: {
        const uint8_t *x = row_bytes(*s.a, c.old_row);
        FieldChanges fields = record_changes(s.layout, x, s.length, row_bytes(*s.b, c.new_row), s.length);
        if (fields.empty() && c.event == RowEvent::changed) break;
        out->push_back({c.event == RowEvent::moved ? CtRowEvent::moved : CtRowEvent::changed, c.old_row, c.new_row,
                        s.layout != nullptr ? row_description(s, x) : std::string(), std::move(fields)});
        break;
      }
      case RowEvent::none:
        break;
    }
  }
}

// Rows of the same length, aligned by content: the rows that stayed the
// same are silent, and every stretch between them is told.
void diff_aligned_rows(const CtTable &a, const CtTable &b, const RecordLayout *layout, std::vector<CtRowChange> *rows) {
  const RowSides s = row_sides(a, b, layout);
  const auto count_a = a.entry.row_count;
  const auto count_b = b.entry.row_count;
  std::vector<uint32_t> ids_a, ids_b;
  number_rows({a.rows.data(), std::size_t{count_a} * s.length}, {b.rows.data(), std::size_t{count_b} * s.length},
              s.length, &ids_a, &ids_b);
  const std::vector<RowPair> same = common_rows(ids_a, ids_b, kMostRowEdits);
  std::vector<RowChange> changes;
  uint32_t o = 0;
  uint32_t n = 0;
  for (std::size_t i = 0; i <= same.size(); ++i) {
    const RowPair until = i < same.size() ? same[i] : RowPair{count_a, count_b};
    if (o < until.old_row || n < until.new_row) collect_stretch(s, o, until.old_row, n, until.new_row, &changes);
    o = until.old_row + 1;
    n = until.new_row + 1;
  }
  find_moves(s, &changes);
  collect_rows(s, changes, rows);
}

// Rows of different lengths cannot be the same: compared by position, as
// bytes of the shorter length.
void diff_rows_by_position(const CtTable &a, const CtTable &b, std::vector<CtRowChange> *rows) {
  const uint32_t count = std::min(a.entry.row_count, b.entry.row_count);
  for (uint32_t r = 0; r < count; ++r) {
    FieldChanges fields =
        record_changes(nullptr, row_bytes(a, r), a.entry.row_length, row_bytes(b, r), b.entry.row_length);
    if (!fields.empty()) rows->push_back({CtRowEvent::changed, r, r, "", std::move(fields)});
  }
}

// The changes of a pair of tables.
void diff_tables(const CtTable &a, const CtTable &b, CtTableChange *change) {
  const CtIndexEntry &ea = a.entry;
  const CtIndexEntry &eb = b.entry;
  const TableLayout *la = table_layout(ea.type, ct_entry_name(ea), ea.header_length, ea.row_length);
  const TableLayout *lb = table_layout(eb.type, ct_entry_name(eb), eb.header_length, eb.row_length);

  FieldChanges &entry_lines = change->entry;
  if (ea.type != eb.type) add_line(&entry_lines, "type", std::to_string(ea.type), std::to_string(eb.type));
  if (ea.header_length != eb.header_length) {
    add_line(&entry_lines, "header length", std::to_string(ea.header_length), std::to_string(eb.header_length));
  }
  const bool same_row_length = ea.row_length == eb.row_length;
  // Rows of length 0 hold no bytes, however many the index claims: only
  // their count can differ, and nothing is numbered or aligned for them.
  const bool empty_rows = same_row_length && ea.row_length == 0;
  if (!same_row_length) {
    add_line(&entry_lines, "row length", std::to_string(ea.row_length), std::to_string(eb.row_length));
  }
  // Rows aligned by content tell their own count; these cannot be.
  if ((!same_row_length || empty_rows) && ea.row_count != eb.row_count) {
    add_line(&entry_lines, "rows", std::to_string(ea.row_count), std::to_string(eb.row_count));
  }

  // Fields are compared by name only when both sides have the same layout.
  const RecordLayout *ha = header_layout(la, ea);
  const RecordLayout *ra = row_layout(la, ea);
  const RecordLayout *common_header = ha == header_layout(lb, eb) ? ha : nullptr;
  const RecordLayout *common_row = ra == row_layout(lb, eb) ? ra : nullptr;

  change->header = record_changes(common_header, a.header.data(), a.header.size(), b.header.data(), b.header.size());

  if (empty_rows) return;
  if (same_row_length) {
    diff_aligned_rows(a, b, common_row, &change->rows);
  } else {
    diff_rows_by_position(a, b, &change->rows);
  }
}

// ------------------------------------------------------------------ tables

// Tables of one name and group are compared by content when there are at
// most kMostTablePairs pairs of them and comparing them visits at most
// kMostPairingWork rows; beyond, they are paired by place.
constexpr uint64_t kMostTablePairs = uint64_t{1} << 16;
constexpr uint64_t kMostPairingWork = uint64_t{1} << 24;

// A table's content as comparable numbers: its rows, and the names of its
// named rows, each sorted; two rows (names) get the same number exactly when
// their bytes (texts) are equal.
struct TableContent {
  std::vector<uint32_t> rows;
  std::vector<uint32_t> names;
};

// Numbers rows and row names across the tables given to it.
class ContentNumbers {
 public:
  TableContent content_of(const CtTable &t) {
    TableContent c;
    const CtIndexEntry &e = t.entry;
    const uint32_t length = e.row_length;
    if (length == 0 || t.rows.size() < uint64_t{e.row_count} * length) return c;
    const RowSides s = row_sides(t, t, row_layout(table_layout(e.type, ct_entry_name(e), e.header_length, length), e));
    for (uint32_t r = 0; r < e.row_count; ++r) {
      const uint8_t *row = row_bytes(t, r);
      const std::string_view bytes(reinterpret_cast<const char *>(row), length);
      c.rows.push_back(rows_.try_emplace(bytes, static_cast<uint32_t>(rows_.size())).first->second);
      if (s.naming == 0) continue;
      std::string name = row_name(s, row);
      if (name.empty()) continue;
      c.names.push_back(names_.try_emplace(std::move(name), static_cast<uint32_t>(names_.size())).first->second);
    }
    std::sort(c.rows.begin(), c.rows.end());
    std::sort(c.names.begin(), c.names.end());
    return c;
  }

 private:
  std::unordered_map<std::string_view, uint32_t> rows_;  // views into the tables' rows
  std::unordered_map<std::string, uint32_t> names_;
};

// How many numbers two sorted sequences have in common, each counted as
// often as it is in both.
uint32_t in_common(const std::vector<uint32_t> &x, const std::vector<uint32_t> &y) {
  uint32_t n = 0;
  for (std::size_t i = 0, j = 0; i < x.size() && j < y.size();) {
    if (x[i] < y[j]) {
      ++i;
    } else if (y[j] < x[i]) {
      ++j;
    } else {
      ++n;
      ++i;
      ++j;
    }
  }
  return n;
}

// A possible pair of an old and a new table of one key, by their places
// among the key's tables: the more rows, then row names in common, then an
// equal header, the better; among equals, the nearer their places.
struct TableMatch {
  uint32_t rows = 0;
  uint32_t names = 0;
  bool header = false;
  std::size_t old_place = 0;
  std::size_t new_place = 0;
};

bool better_match(const TableMatch &x, const TableMatch &y) {
  if (x.rows != y.rows) return x.rows > y.rows;
  if (x.names != y.names) return x.names > y.names;
  if (x.header != y.header) return x.header;
  const auto distance = [](const TableMatch &m) {
    return m.old_place > m.new_place ? m.old_place - m.new_place : m.new_place - m.old_place;
  };
  if (distance(x) != distance(y)) return distance(x) < distance(y);
  return x.old_place < y.old_place;
}

// Pairs the old tables `olds` of one key with its new tables `news`: each
// with the best-matching table of the other file, best matches first; the
// tables that match none pair by place, in order. A table inserted among
// tables of its key is left unpaired (added), and a table that moved among
// them keeps its partner.
void pair_key(const CtImage &a, const std::vector<std::size_t> &olds, const CtImage &b,
              const std::vector<std::size_t> &news, Pairing *p) {
  uint64_t rows_a = 0, rows_b = 0;
  for (const std::size_t n : olds) rows_a += a.tables[n].entry.row_count;
  for (const std::size_t n : news) rows_b += b.tables[n].entry.row_count;
  const uint64_t pairs = uint64_t{olds.size()} * news.size();
  const bool compare = olds.size() > 1 || news.size() > 1;
  if (compare && pairs <= kMostTablePairs && rows_a * news.size() + rows_b * olds.size() <= kMostPairingWork) {
    ContentNumbers numbers;
    std::vector<TableContent> in_a, in_b;
    for (const std::size_t n : olds) in_a.push_back(numbers.content_of(a.tables[n]));
    for (const std::size_t n : news) in_b.push_back(numbers.content_of(b.tables[n]));
    std::vector<TableMatch> matches;
    for (std::size_t i = 0; i < olds.size(); ++i) {
      for (std::size_t j = 0; j < news.size(); ++j) {
        const TableMatch m{in_common(in_a[i].rows, in_b[j].rows), in_common(in_a[i].names, in_b[j].names),
                           a.tables[olds[i]].header == b.tables[news[j]].header, i, j};
        if (m.rows > 0 || m.names > 0 || m.header) matches.push_back(m);
      }
    }
    std::sort(matches.begin(), matches.end(), better_match);
    for (const TableMatch &m : matches) {
      const std::size_t o = olds[m.old_place];
      const std::size_t n = news[m.new_place];
      if (p->new_of_old[o] != kNone || p->old_of_new[n] != kNone) continue;
      p->new_of_old[o] = n;
      p->old_of_new[n] = o;
    }
  }
  std::size_t j = 0;
  for (const std::size_t o : olds) {
    if (p->new_of_old[o] != kNone) continue;
    while (j < news.size() && p->old_of_new[news[j]] != kNone) ++j;
    if (j == news.size()) break;
    p->new_of_old[o] = news[j];
    p->old_of_new[news[j]] = o;
  }
}

// Pairs tables by key: the table's name and, for the tables of a group, the
// group's name, so that a group removed from the middle leaves the groups
// behind it paired with their old selves; several tables of one key pair by
// content (pair_key). Every table is labelled by its name and group, with
// "#k" for the k-th of its key in its file when its key occurs more than
// once in either file.
Pairing pair_tables(const CtImage &a, const CtImage &b) {
  std::vector<std::string> groups_a, groups_b;
  std::map<std::string, std::vector<std::size_t>> in_a, in_b;
  for (const CtTable &t : a.tables) groups_a.push_back(group_of(t));
  for (const CtTable &t : b.tables) groups_b.push_back(group_of(t));
  const auto key = [](const CtTable &t, const std::string &group) {
    return cat({ct_entry_name(t.entry), std::string_view("\0", 1), group});
  };
  for (std::size_t n = 0; n < a.tables.size(); ++n) in_a[key(a.tables[n], groups_a[n])].push_back(n);
  for (std::size_t n = 0; n < b.tables.size(); ++n) in_b[key(b.tables[n], groups_b[n])].push_back(n);
  Pairing p;
  p.new_of_old.assign(a.tables.size(), kNone);
  p.old_of_new.assign(b.tables.size(), kNone);
  p.old_labels.resize(a.tables.size());
  p.new_labels.resize(b.tables.size());
  const auto label = [&](const CtIndexEntry &e, const std::string &group, std::size_t k, bool several) {
    std::string out = shown_name(e);
    if (out.empty()) out = "\"\"";
    if (!group.empty()) out += cat({" ", group});
    if (several) out += cat({"#", std::to_string(k + 1)});
    return out;
  };
  for (const auto &[name, olds] : in_a) {
    const std::vector<std::size_t> &news = in_b[name];
    const bool several = olds.size() > 1 || news.size() > 1;
    for (std::size_t k = 0; k < olds.size(); ++k) {
      p.old_labels[olds[k]] = label(a.tables[olds[k]].entry, groups_a[olds[k]], k, several);
    }
    pair_key(a, olds, b, news, &p);
  }
  for (const auto &[name, news] : in_b) {
    const auto olds = in_a.find(name);
    const bool several = news.size() > 1 || (olds != in_a.end() && olds->second.size() > 1);
    for (std::size_t k = 0; k < news.size(); ++k) {
      p.new_labels[news[k]] = label(b.tables[news[k]].entry, groups_b[news[k]], k, several);
    }
  }
  return p;
}

}  // namespace

CtDiff diff_ct_images(const CtImage &a, const CtImage &b) {
  CtDiff diff;
  diff.old_version = a.version;
  diff.new_version = b.version;
  const Pairing p = pair_tables(a, b);
  const auto old_side = [&](std::size_t n) {
    const CtIndexEntry &e = a.tables[n].entry;
    return CtTableSide{n, p.old_labels[n], ct_entry_name(e), e.row_count};
  };
  const auto new_side = [&](std::size_t n) {
    const CtIndexEntry &e = b.tables[n].entry;
    return CtTableSide{n, p.new_labels[n], ct_entry_name(e), e.row_count};
  };
  for (std::size_t n = 0; n < a.tables.size(); ++n) {
    if (p.new_of_old[n] != kNone) continue;
    CtTableChange c;
    c.event = CtTableEvent::removed;
    c.has_old = true;
    c.old_side = old_side(n);
    diff.tables.push_back(std::move(c));
  }
  for (std::size_t n = 0; n < b.tables.size(); ++n) {
    if (p.old_of_new[n] != kNone) continue;
    CtTableChange c;
    c.event = CtTableEvent::added;
    c.has_new = true;
    c.new_side = new_side(n);
    diff.tables.push_back(std::move(c));
  }
  const std::vector<bool> kept = kept_in_order(p);
  for (std::size_t n = 0; n < b.tables.size(); ++n) {
    const std::size_t old = p.old_of_new[n];
    if (old == kNone) continue;
    CtTableChange c;
    c.event = kept[old] ? CtTableEvent::changed : CtTableEvent::moved;
    c.has_old = true;
    c.has_new = true;
    c.old_side = old_side(old);
    c.new_side = new_side(n);
    diff_tables(a.tables[old], b.tables[n], &c);
    if (c.event == CtTableEvent::moved || !c.entry.empty() || !c.header.empty() || !c.rows.empty()) {
      diff.tables.push_back(std::move(c));
    }
  }
  return diff;
}

namespace {

void field_lines(std::vector<std::string> *lines, const std::string &heading, const FieldChanges &fields) {
  if (fields.empty()) return;
  lines->push_back(cat({heading, ":"}));
  for (const CtFieldChange &f : fields) {
    char head[64];
    std::snprintf(head, sizeof head, "    %-*s ", kLabelColumn, f.field.c_str());
    lines->push_back(cat({head, f.old_value, " -> ", f.new_value}));
  }
}

}  // namespace

std::string table_change_summary(const CtTableChange &c) {
  const auto count = [](std::size_t n, const char *one, const char *many) {
    return cat({std::to_string(n), " ", n == 1 ? one : many});
  };
  switch (c.event) {
    case CtTableEvent::removed:
      return cat({"removed ", c.old_side.label, " (table ", std::to_string(c.old_side.table), "), ",
                  count(c.old_side.rows, "row", "rows")});
    case CtTableEvent::added:
      return cat({"added ", c.new_side.label, " (table ", std::to_string(c.new_side.table), "), ",
                  count(c.new_side.rows, "row", "rows")});
    case CtTableEvent::moved:
    case CtTableEvent::changed:
      break;
  }
  std::string out = c.event == CtTableEvent::moved ? "moved " : "changed ";
  out += cat({c.new_side.label, " (table "});
  if (c.old_side.table != c.new_side.table) out += cat({std::to_string(c.old_side.table), " -> "});
  out += cat({std::to_string(c.new_side.table), ")"});
  std::vector<std::string> parts;
  if (!c.entry.empty()) parts.push_back("type or lengths");
  if (!c.header.empty()) parts.push_back("header");
  std::size_t by_event[4] = {};
  for (const CtRowChange &r : c.rows) ++by_event[static_cast<std::size_t>(r.event)];
  const char *words[4] = {"removed", "added", "changed", "moved"};
  bool first_rows = true;
  for (std::size_t e = 0; e < 4; ++e) {
    if (by_event[e] == 0) continue;
    parts.push_back(first_rows ? cat({count(by_event[e], "row", "rows"), " ", words[e]})
                               : cat({std::to_string(by_event[e]), " ", words[e]}));
    first_rows = false;
  }
  for (std::size_t i = 0; i < parts.size(); ++i) out += cat({i == 0 ? ": " : ", ", parts[i]});
  return out;
}

std::vector<std::string> table_change_lines(const CtTableChange &c) {
  std::vector<std::string> lines;
  if (!c.has_old || !c.has_new) return lines;
  const std::string numbers = c.old_side.table == c.new_side.table
                                  ? std::to_string(c.new_side.table)
                                  : cat({std::to_string(c.old_side.table), " -> ", std::to_string(c.new_side.table)});
  const std::string where = cat({c.new_side.label, " (table ", numbers, ")"});
  field_lines(&lines, where, c.entry);
  field_lines(&lines, cat({where, " header"}), c.header);
  for (const CtRowChange &r : c.rows) {
    switch (r.event) {
      case CtRowEvent::removed:
        lines.push_back(cat({where, " row ", std::to_string(r.old_row), " removed: ", r.key}));
        break;
      case CtRowEvent::added:
        lines.push_back(cat({where, " row ", std::to_string(r.new_row), " added: ", r.key}));
        break;
      case CtRowEvent::changed:
      case CtRowEvent::moved: {
        std::string heading = cat({where, " row ", std::to_string(r.old_row)});
        if (r.old_row != r.new_row) heading += cat({" -> ", std::to_string(r.new_row)});
        if (r.event == CtRowEvent::moved) heading += " moved";
        if (!r.key.empty()) heading += cat({" (", r.key, ")"});
        if (r.fields.empty()) {
          lines.push_back(heading);
        } else {
          field_lines(&lines, heading, r.fields);
        }
        break;
      }
    }
  }
  return lines;
}

int print_diff(std::ostream &out, const std::string &old_path, const std::string &new_path, const CtDiff &diff) {
  if (diff.old_version != diff.new_version) {
    print_to(out, "file %s -> %s\n", version_name(diff.old_version).c_str(), version_name(diff.new_version).c_str());
  }
  for (const CtTableChange &c : diff.tables) {
    if (c.event == CtTableEvent::removed) print_to(out, "removed %s (table %zu)\n", c.old_side.label.c_str(), c.old_side.table);
  }
  for (const CtTableChange &c : diff.tables) {
    if (c.event == CtTableEvent::added) print_to(out, "added   %s (table %zu)\n", c.new_side.label.c_str(), c.new_side.table);
  }
  // Tables that moved, in their old order.
  std::vector<const CtTableChange *> moved;
  for (const CtTableChange &c : diff.tables) {
    if (c.event == CtTableEvent::moved) moved.push_back(&c);
  }
  std::sort(moved.begin(), moved.end(),
            [](const CtTableChange *x, const CtTableChange *y) { return x->old_side.table < y->old_side.table; });
  for (const CtTableChange *c : moved) {
    print_to(out, "moved   %s (table %zu -> %zu)\n", c->old_side.label.c_str(), c->old_side.table, c->new_side.table);
  }
  for (const CtTableChange &c : diff.tables) {
    for (const std::string &line : table_change_lines(c)) print_to(out, "%s\n", line.c_str());
  }
  if (diff.same()) print_to(out, "%s and %s hold the same tables\n", old_path.c_str(), new_path.c_str());
  return diff.same() ? 0 : 1;
}
