#include "ctutil/check_changes.h"

#include <algorithm>
#include <cstddef>
#include <cstdio>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "ct/ct.h"
#include "ctutil/ct_image.h"
#include "ctutil/row_alignment.h"
#include "model/diagnostics.h"
#include "model/listing.h"
#include "model/output_records.h"
#include "model/vocabulary.h"
#include "output/output_stage.h"
#include "platform/platform.h"
#include "support/app_file.h"
#include "support/path.h"

namespace {

// A directory of its own in the system's temporary directory laid out as an
// application directory (shared/ct), removed with its files when it goes.
class ScratchPlant {
 public:
  ScratchPlant() {
    if (!plat_ops().make_temp_dir(&root_)) return;
    made_ = plat_ops().make_dir(root_ + "/shared") == 0 && plat_ops().make_dir(root_ + "/shared/ct") == 0;
  }
  ~ScratchPlant() {
    if (root_.empty()) return;
    const std::string ct = root_ + "/shared/ct";
    std::vector<std::string> names;
    if (plat_ops().list_dir(ct, &names)) {
      for (const std::string &name : names) plat_ops().remove_file(ct + "/" + name);
    }
    plat_ops().remove_dir(ct);
    plat_ops().remove_dir(root_ + "/shared");
    plat_ops().remove_dir(root_);
  }
  ScratchPlant(const ScratchPlant &) = delete;
  ScratchPlant &operator=(const ScratchPlant &) = delete;

  bool made() const { return made_; }
  const std::string &root() const { return root_; }

 private:
  std::string root_;
  bool made_ = false;
};

// Copies the file `from` to `to`; false when it cannot be read or written.
bool copy_file(const std::string &from, const std::string &to) {
  std::FILE *in = plat_open_file(from, "rb", nullptr);
  if (in == nullptr) return false;
  std::FILE *out = plat_open_file(to, "wb", nullptr);
  if (out == nullptr) {
    plat_close_file(in);
    return false;
  }
  bool copied = true;
  std::vector<char> block(1 << 16);
  for (;;) {
    ReadEnd end = ReadEnd::none;
    const std::size_t n = plat_read_file(in, block.data(), block.size(), &end);
    if (n > 0 && plat_ops().write_file(out, block.data(), n) != n) copied = false;
    if (end == ReadEnd::end_of_file) break;
    if (end == ReadEnd::error || n == 0 || !copied) {
      copied = false;
      break;
    }
  }
  plat_close_file(in);
  if (plat_close_file(out) != 0) copied = false;
  return copied;
}

// Two files with the same bytes (both missing counts as the same).
bool same_bytes(const std::string &a, const std::string &b) {
  FileIdentity ia;
  FileIdentity ib;
  if (!plat_ops().path_identity(a, &ia) || !plat_ops().path_identity(b, &ib)) return false;
  if (!ia.exists || !ib.exists) return ia.exists == ib.exists;
  if (ia.size != ib.size) return false;
  std::FILE *fa = plat_open_file(a, "rb", nullptr);
  std::FILE *fb = fa != nullptr ? plat_open_file(b, "rb", nullptr) : nullptr;
  bool same = fa != nullptr && fb != nullptr;
  std::vector<char> block_a(1 << 16);
  std::vector<char> block_b(1 << 16);
  while (same) {
    ReadEnd end_a = ReadEnd::none;
    ReadEnd end_b = ReadEnd::none;
    const std::size_t na = plat_read_file(fa, block_a.data(), block_a.size(), &end_a);
    const std::size_t nb = plat_read_file(fb, block_b.data(), block_b.size(), &end_b);
    same = na == nb && end_a != ReadEnd::error && end_b != ReadEnd::error &&
           std::equal(block_a.begin(), block_a.begin() + static_cast<std::ptrdiff_t>(na), block_b.begin());
    if (end_a == ReadEnd::end_of_file || end_b == ReadEnd::end_of_file) {
      same = same && end_a == end_b;
      break;
    }
    if (na == 0) same = false;
  }
  if (fa != nullptr) plat_close_file(fa);
  if (fb != nullptr) plat_close_file(fb);
  return same;
}

// A CT file read by its index and headers; the rows of a table are read only
// when it must be compared row by row.
class TablesOnDemand {
 public:
  // False when the file cannot be read (a file that does not exist has no
  // tables).
  bool open(const std::string &path) {
    if (plat_file_kind(path) == FileKind::missing) return true;
    if (ct_open_read(file_.handle(), nullptr, path.c_str()) != CT_OK) return false;
    CtHandle *h = file_.handle();
    for (uint32_t n = 0; n < h->header.entry_count; ++n) {
      if (ct_read_entry(h, n) != CT_OK) return false;
      CtTable table;
      table.entry = h->entry;
      table.header.resize(h->entry.header_length);
      if (!table.header.empty() && ct_read_header(h, table.header.data()) != CT_OK) return false;
      image_.tables.push_back(std::move(table));
    }
    return true;
  }
  const std::vector<CtTable> &tables() const { return image_.tables; }

  // Reads `count` rows of table n from `first` into `rows`.
  bool read_rows(uint32_t n, uint32_t first, uint32_t count, std::vector<uint8_t> *rows) {
    CtHandle *h = file_.handle();
    if (ct_read_entry(h, n) != CT_OK) return false;
    rows->resize(uint64_t{count} * h->entry.row_length);
    return count == 0 || ct_read_rows(h, rows->data(), first, count) == CT_OK;
  }
  // The rows of table n, read once.
  const CtTable &with_rows(uint32_t n) {
    CtTable &table = image_.tables[n];
    if (table.rows.empty() && table.entry.row_count > 0 && !read_rows(n, 0, table.entry.row_count, &table.rows)) {
      table.rows.clear();
    }
    return table;
  }

 private:
  CtFile file_;
  CtImage image_;
};

// Whether table a of one file and table b of the other hold the same rows,
// read in blocks without keeping them.
bool same_rows(TablesOnDemand &one, uint32_t a, TablesOnDemand &other, uint32_t b) {
  const CtIndexEntry &ea = one.tables()[a].entry;
  const CtIndexEntry &eb = other.tables()[b].entry;
  if (ea.row_length != eb.row_length || ea.row_count != eb.row_count) return false;
  if (ea.row_length == 0) return true;
  const uint32_t block = std::max<uint32_t>(1, (1u << 18) / ea.row_length);
  std::vector<uint8_t> rows_a;
  std::vector<uint8_t> rows_b;
  for (uint32_t first = 0; first < ea.row_count; first += block) {
    const uint32_t count = std::min(block, ea.row_count - first);
    if (!one.read_rows(a, first, count, &rows_a) || !other.read_rows(b, first, count, &rows_b)) return false;
    if (rows_a != rows_b) return false;
  }
  return true;
}

// The platform's operations for files that need not survive a crash: the
// writers' flushes to the disk are left out while the scratch files are
// written. The operations in force before come back when it goes.
class WithoutDiskFlush {
 public:
  WithoutDiskFlush() : before_(&plat_ops()), ops_(plat_ops()) {
    ops_.sync_file = [](std::FILE *stream) { return std::fflush(stream) == 0 ? 0 : -1; };
    ops_.sync_dir = [](const std::string &) { return 0; };
    plat_set_ops(&ops_);
  }
  ~WithoutDiskFlush() { plat_set_ops(before_ == &plat_native_ops() ? nullptr : before_); }
  WithoutDiskFlush(const WithoutDiskFlush &) = delete;
  WithoutDiskFlush &operator=(const WithoutDiskFlush &) = delete;

 private:
  const PlatformOps *before_;
  PlatformOps ops_;
};

// The tables one comparison looks at, keyed by their name and the group
// their header names, in order of appearance.
using TableKey = std::pair<std::string, std::string>;

std::string text_at(const std::vector<uint8_t> &bytes, std::size_t width) {
  std::string text;
  for (std::size_t i = 0; i < bytes.size() && i < width && bytes[i] != 0; ++i) text += static_cast<char>(bytes[i]);
  return text;
}

std::string index_name(const CtTable &table) {
  std::string name;
  for (const char c : table.entry.name) {
    if (c == '\0') break;
    name += c;
  }
  return name;
}

// The name of a table as the change lists it: its name, and for the tables
// of a group the group's name from its header.
TableKey key_of(const CtTable &table) {
  const std::string name = index_name(table);
  if (name == kServerTabName) return {name, ""};
  return {name, text_at(table.header, 16)};
}

std::string label(const TableKey &key) { return key.second.empty() ? key.first : key.first + " " + key.second; }

// A row as the detail names it: its name where the row begins with one.
std::string row_label(const CtTable &table, uint32_t row) {
  std::string text = "row " + std::to_string(row);
  if (table.entry.type == kKplHdrType) return text;
  const uint8_t *bytes = row_bytes(table, row);
  std::string name;
  for (uint32_t i = 0; i < table.entry.row_length && i < 128 && bytes[i] != 0; ++i) name += static_cast<char>(bytes[i]);
  return name.empty() ? text : text + " " + name;
}

void compare_table(const std::string &file, const TableKey &key, const CtTable &old_table, const CtTable &new_table,
                   bool detail, std::vector<CheckChange> *changes) {
  const bool same_shape = old_table.entry.type == new_table.entry.type &&
                          old_table.entry.row_length == new_table.entry.row_length;
  if (same_shape && old_table.header == new_table.header && old_table.rows == new_table.rows) return;
  CheckChange change{file, "changed", label(key), {}};
  if (old_table.header != new_table.header) change.rows.push_back("header changed");
  if (!same_shape || new_table.entry.row_length == 0) {
    change.rows.push_back("rows: " + std::to_string(old_table.entry.row_count) + " before, " +
                          std::to_string(new_table.entry.row_count) + " after");
  } else {
    std::vector<uint32_t> old_ids;
    std::vector<uint32_t> new_ids;
    number_rows(old_table.rows, new_table.rows, new_table.entry.row_length, &old_ids, &new_ids);
    const std::vector<RowPair> pairs = common_rows(old_ids, new_ids, kMostRowEdits);
    uint32_t removed = 0;
    uint32_t added = 0;
    std::vector<std::string> rows;
    uint32_t next_old = 0;
    uint32_t next_new = 0;
    auto gap = [&](uint32_t old_end, uint32_t new_end) {
      for (; next_old < old_end; ++next_old, ++removed) rows.push_back("removed " + row_label(old_table, next_old));
      for (; next_new < new_end; ++next_new, ++added) rows.push_back("added " + row_label(new_table, next_new));
    };
    for (const RowPair &pair : pairs) {
      gap(pair.old_row, pair.new_row);
      ++next_old;
      ++next_new;
    }
    gap(static_cast<uint32_t>(old_ids.size()), static_cast<uint32_t>(new_ids.size()));
    change.rows.insert(change.rows.begin(), std::to_string(removed) + " rows removed, " + std::to_string(added) +
                                                " added");
    if (detail) change.rows.insert(change.rows.end(), rows.begin(), rows.end());
  }
  if (!detail) change.rows.resize(std::min<std::size_t>(change.rows.size(), 1));
  changes->push_back(std::move(change));
}

// Tables of the two files that `wanted` selects, paired by key and order of
// appearance.
template <class Wanted>
void compare_files(const std::string &file, TablesOnDemand &old_file, TablesOnDemand &new_file, Wanted wanted,
                   bool detail, std::vector<CheckChange> *changes) {
  std::map<TableKey, std::vector<uint32_t>> old_tables;
  for (uint32_t n = 0; n < old_file.tables().size(); ++n) {
    if (wanted(old_file.tables()[n])) old_tables[key_of(old_file.tables()[n])].push_back(n);
  }
  std::map<TableKey, std::size_t> taken;
  for (uint32_t n = 0; n < new_file.tables().size(); ++n) {
    const CtTable &t = new_file.tables()[n];
    if (!wanted(t)) continue;
    const TableKey key = key_of(t);
    const std::size_t k = taken[key]++;
    const auto found = old_tables.find(key);
    if (found == old_tables.end() || k >= found->second.size()) {
      changes->push_back(CheckChange{file, "added", label(key), {}});
      if (detail) changes->back().rows.push_back(std::to_string(t.entry.row_count) + " rows");
      continue;
    }
    const uint32_t o = found->second[k];
    const CtTable &old_table = old_file.tables()[o];
    if (old_table.entry.type == t.entry.type && old_table.header == t.header && same_rows(old_file, o, new_file, n)) {
      continue;
    }
    compare_table(file, key, old_file.with_rows(o), new_file.with_rows(n), detail, changes);
  }
  for (const auto &[key, list] : old_tables) {
    const std::size_t kept = taken.count(key) != 0 ? taken[key] : 0;
    for (std::size_t k = kept; k < list.size(); ++k) {
      changes->push_back(CheckChange{file, "removed", label(key), {}});
      if (detail) changes->back().rows.push_back(std::to_string(old_file.tables()[list[k]].entry.row_count) + " rows");
    }
  }
}

}  // namespace

bool would_be_changes(const std::string &appdir, ConfigModel &model, bool detail, std::vector<CheckChange> *changes,
                      std::vector<Finding> *errors, std::string *note, CtImage *runtime) {
  ScratchPlant scratch;
  if (!scratch.made()) {
    *note = "no scratch directory could be made in the system's temporary directory";
    return false;
  }
  const std::string plant_rsq = path_native(appdir.c_str(), kRsqFile);
  const std::string scratch_rsq = path_native(scratch.root().c_str(), kRsqFile);
  if (plat_file_kind(plant_rsq) != FileKind::missing && !copy_file(plant_rsq, scratch_rsq)) {
    *note = "rsq.ct cannot be copied";
    return false;
  }
  std::string listing_text;
  Listing listing(&listing_text);
  OutputResult written;
  {
    // The generator's own output stage, into the scratch directory; no
    // leftovers of other runs are removed there, as no run lock is held.
    const WithoutDiskFlush scratch_files;
    written = write_outputs(scratch.root(), false, model, listing);
  }
  // The copy of rsq.ct holds the plant's bytes: what keeps it from being
  // updated keeps the plant's file too.
  if (written.rsq_opened == false || !written.rsq_committed) {
    const std::string line = std::string("ERROR: Cant update ") + kRsqFile;
    if (listing_text.find(line) != std::string::npos) errors->push_back(Finding{Diag::rsq_update, {}, line, {}, {}});
  }
  if (!written.runtime_committed) {
    *note = "the would-be kplrsq.ct could not be written outside the plant";
    return false;
  }

  // Files with the same bytes hold the same tables: most checks find the
  // outputs as a generation would write them, and need not read them whole.
  const std::string plant_runtime = path_native(appdir.c_str(), kRuntimeFile);
  const std::string scratch_runtime = path_native(scratch.root().c_str(), kRuntimeFile);
  // The would-be kplrsq.ct as an image, for the overlaps; read here before
  // the scratch directory goes.
  if (runtime != nullptr) {
    std::string unread;
    if (!read_ct_image(scratch_runtime, runtime, &unread)) *runtime = CtImage{};
  }
  if (!same_bytes(plant_runtime, scratch_runtime)) {
    TablesOnDemand old_runtime;
    TablesOnDemand unreadable;
    TablesOnDemand new_runtime;
    // A plant's kplrsq.ct that cannot be read is replaced whole.
    TablesOnDemand &old_tables = old_runtime.open(plant_runtime) ? old_runtime : unreadable;
    if (!new_runtime.open(scratch_runtime)) {
      *note = "the would-be kplrsq.ct cannot be read back";
      return false;
    }
    compare_files("kplrsq.ct", old_tables, new_runtime, [](const CtTable &) { return true; }, detail, changes);
  }
  if (written.rsq_committed && !same_bytes(plant_rsq, scratch_rsq)) {
    TablesOnDemand old_rsq;
    TablesOnDemand new_rsq;
    if (old_rsq.open(plant_rsq) && new_rsq.open(scratch_rsq)) {
      const auto kpl_hdr = [](const CtTable &t) { return t.entry.type == kKplHdrType; };
      compare_files("rsq.ct", old_rsq, new_rsq, kpl_hdr, detail, changes);
    }
  }
  *note = "the generator's writers wrote the would-be files into a scratch directory outside the plant";
  return true;
}
