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

#include "ctutil/ct_image.h"
#include "ctutil/row_alignment.h"
#include "model/diagnostics.h"
#include "model/listing.h"
#include "model/output_records.h"
#include "model/vocabulary.h"
#include "platform/platform.h"
#include "support/app_file.h"
#include "tool/outputs_below.h"

namespace {

// Beyond this many rows removed and added in one table the rows are not
// aligned: the table is reported as changed throughout.
constexpr uint32_t kMostRowEdits = 2000;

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

// Tables of `old_image` and `new_image` that `wanted` selects, paired by key
// and order of appearance.
template <class Wanted>
void compare_images(const std::string &file, const CtImage &old_image, const CtImage &new_image, Wanted wanted,
                    bool detail, std::vector<CheckChange> *changes) {
  std::map<TableKey, std::vector<const CtTable *>> old_tables;
  for (const CtTable &t : old_image.tables) {
    if (wanted(t)) old_tables[key_of(t)].push_back(&t);
  }
  std::map<TableKey, std::size_t> taken;
  for (const CtTable &t : new_image.tables) {
    if (!wanted(t)) continue;
    const TableKey key = key_of(t);
    const std::size_t k = taken[key]++;
    const auto found = old_tables.find(key);
    if (found == old_tables.end() || k >= found->second.size()) {
      changes->push_back(CheckChange{file, "added", label(key), {}});
      if (detail) changes->back().rows.push_back(std::to_string(t.entry.row_count) + " rows");
      continue;
    }
    compare_table(file, key, *found->second[k], t, detail, changes);
  }
  for (const auto &[key, list] : old_tables) {
    const std::size_t kept = taken.count(key) != 0 ? taken[key] : 0;
    for (std::size_t k = kept; k < list.size(); ++k) {
      changes->push_back(CheckChange{file, "removed", label(key), {}});
      if (detail) changes->back().rows.push_back(std::to_string(list[k]->entry.row_count) + " rows");
    }
  }
}

}  // namespace

bool would_be_changes(const std::string &appdir, ConfigModel &model, bool detail, std::vector<CheckChange> *changes,
                      std::vector<CheckError> *errors, std::string *note) {
  ScratchPlant scratch;
  if (!scratch.made()) {
    *note = "no scratch directory could be made in the system's temporary directory";
    return false;
  }
  const std::string plant_rsq = app_path(appdir, kRsqFile);
  const std::string scratch_rsq = app_path(scratch.root(), kRsqFile);
  if (plat_file_kind(plant_rsq) != FileKind::missing && !copy_file(plant_rsq, scratch_rsq)) {
    *note = "rsq.ct cannot be copied";
    return false;
  }
  std::string listing_text;
  Listing listing(&listing_text);
  Diagnostics diagnostics;
  listing.attach(&diagnostics);
  OutputsBelow written;
  {
    const WithoutDiskFlush scratch_files;
    written = write_outputs_below(scratch.root(), model, listing);
  }
  // The copy of rsq.ct holds the plant's bytes: what keeps it from being
  // updated keeps the plant's file too.
  for (const ErrorNote &e : diagnostics.errors) {
    if (e.message.find("rsq.ct") != std::string::npos) errors->push_back(CheckError{e.message, "rsq.ct"});
  }
  if (!written.runtime_committed) {
    *note = "the would-be kplrsq.ct could not be written outside the plant";
    return false;
  }

  // Files with the same bytes hold the same tables: most checks find the
  // outputs as a generation would write them, and need not read them whole.
  std::string error;
  const std::string plant_runtime = app_path(appdir, kRuntimeFile);
  if (!same_bytes(plant_runtime, app_path(scratch.root(), kRuntimeFile))) {
    CtImage new_runtime;
    if (!read_ct_image(app_path(scratch.root(), kRuntimeFile), &new_runtime, &error)) {
      *note = error;
      return false;
    }
    CtImage old_runtime;
    if (plat_file_kind(plant_runtime) != FileKind::missing && !read_ct_image(plant_runtime, &old_runtime, &error)) {
      old_runtime = CtImage{};
    }
    const auto every = [](const CtTable &) { return true; };
    compare_images("kplrsq.ct", old_runtime, new_runtime, every, detail, changes);
  }

  if (written.rsq_committed && !same_bytes(plant_rsq, scratch_rsq)) {
    CtImage new_rsq;
    CtImage old_rsq;
    if (read_ct_image(scratch_rsq, &new_rsq, &error)) {
      if (plat_file_kind(plant_rsq) != FileKind::missing) read_ct_image(plant_rsq, &old_rsq, &error);
      const auto kpl_hdr = [](const CtTable &t) { return t.entry.type == kKplHdrType; };
      compare_images("rsq.ct", old_rsq, new_rsq, kpl_hdr, detail, changes);
    }
  }
  *note = "the generator's writers wrote the would-be files into a scratch directory outside the plant";
  return true;
}
