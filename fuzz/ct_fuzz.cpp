// The CT library on arbitrary bytes: reading every entry, header and row the
// index names, then opening the file for update, changing it and committing.
//
// Reading: a table that lies inside the file reads back as the file's bytes;
// one that does not gives an error, never a read beyond the caller's buffer.
// Updating: the file is accepted exactly when its tables lie, without
// overlapping, inside the file behind the index; after deletions, a row
// appended to and a row rewritten in an old table, a header rewritten and a
// table added, the committed file has the committed layout and holds exactly
// the tables these operations describe.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ct/ct.h"
#include "fuzz/fuzz_util.h"

namespace {

using namespace fuzz_util;

// Buffers are sized from the index only up to a little more than the file:
// a larger read cannot succeed, and a read that runs past the end is what
// the slack tries.
constexpr uint64_t kSlack = 64;

std::string g_path;
PlatformOps g_ops;

void check_reads(std::string_view file) {
  CtHandle h;
  if (ct_open_read(&h, nullptr, g_path.c_str()) != CT_OK) return;
  check(h.file_size == file.size(), "file size");
  check(ct_read_header(&h, nullptr) == CT_E_ENTRY, "header before any entry");
  for (uint32_t n = 0; n < h.header.entry_count; ++n) {
    if (ct_read_entry(&h, n) != CT_OK) break;
    const CtIndexEntry e = h.entry;
    const uint64_t rows_size = uint64_t{e.row_length} * e.row_count;
    const bool inside = e.data_offset != 0 && e.header_length <= file.size() && rows_size <= file.size() &&
                        uint64_t{e.data_offset} + e.header_length + rows_size <= file.size();
    const uint64_t max_buffer = file.size() + kSlack;
    if (e.header_length <= max_buffer) {
      std::string header(e.header_length, '\0');
      const int32_t rc = ct_read_header(&h, header.data());
      if (inside) {
        check(rc == CT_OK && header == file.substr(e.data_offset, e.header_length), "header inside the file");
      }
    }
    // The range test comes before any read: these never touch the buffer.
    check(ct_read_rows(&h, nullptr, e.row_count, 1) != CT_OK, "row behind the last");
    check(ct_read_rows(&h, nullptr, 0, 0) != CT_OK, "count 0 from row 0");
    if (e.row_count > 0 && e.row_length > 0 && e.row_length <= max_buffer) {
      const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(e.row_count, max_buffer / e.row_length));
      std::string rows(uint64_t{count} * e.row_length, '\0');
      const int32_t rc = ct_read_rows(&h, rows.data(), 0, count);
      if (inside) {
        check(rc == CT_OK && rows == file.substr(uint64_t{e.data_offset} + e.header_length, rows.size()), "rows inside the file");
      }
    }
  }
  check(ct_close(&h) == CT_OK, "close of a read handle");
}

// Applies the same change to the open handle and to `tables`, steered by `control`.
void change(CtHandle *h, std::vector<RawTable> *tables, uint8_t control) {
  // Deletions: entry k of the file goes when bit k % 8 of the control byte is set.
  for (uint32_t k = 0, n = 0; n < tables->size(); ++k) {
    if ((control >> (k % 8) & 1) != 0) {
      check(ct_delete_entry(h, n) == CT_OK, "delete");
      tables->erase(tables->begin() + n);
    } else {
      ++n;
    }
  }
  if (!tables->empty()) {
    RawTable &first = tables->front();
    if (first.row_length > 0 && first.row_length <= 4096) {
      check(ct_read_entry(h, 0) == CT_OK, "entry of the first table");
      const std::string row(first.row_length, 'R');
      check(ct_write_row(h, row.data(), first.row_count) == CT_OK, "appended row");
      // Before the table is written to again, it may have moved.
      if (first.data.size() < first.header_length) first.data.resize(first.header_length, '\0');
      first.data += row;
      first.row_count += 1;
      const std::string zero(first.row_length, 'Z');
      check(ct_write_row(h, zero.data(), 0) == CT_OK, "rewritten row");
      first.data.replace(first.header_length, zero.size(), zero);
    }
    RawTable &last = tables->back();
    if (last.header_length <= 4096) {
      check(ct_read_entry(h, static_cast<uint32_t>(tables->size() - 1)) == CT_OK, "entry of the last table");
      const std::string header(last.header_length, 'H');
      check(ct_write_header(h, header.data()) == CT_OK, "rewritten header");
      if (last.data.size() < last.header_length) last.data.resize(last.header_length, '\0');
      last.data.replace(0, header.size(), header);
    }
  }
  check(ct_add_table(h, "FUZZ_TABLE_NAME", 2001, 5, 3) == CT_OK, "add");
  check(ct_write_header(h, "hello") == CT_OK, "new header");
  check(ct_write_rows(h, "abcdef", 0, 2) == CT_OK, "new rows");
  RawTable added;
  added.type = 2001;
  added.name = "FUZZ_TABLE";
  added.header_length = 5;
  added.row_length = 3;
  added.row_count = 2;
  added.data = "helloabcdef";
  tables->push_back(added);
}

bool same_tables(const std::vector<RawTable> &a, const std::vector<RawTable> &b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // A table without data is committed with zero bytes of its size.
    std::string data = a[i].data;
    data.resize(a[i].header_length + std::size_t{a[i].row_length} * a[i].row_count, '\0');
    if (a[i].type != b[i].type || a[i].name != b[i].name || a[i].header_length != b[i].header_length ||
        a[i].row_length != b[i].row_length || a[i].row_count != b[i].row_count || data != b[i].data) {
      return false;
    }
  }
  return true;
}

void check_update(std::string_view file, uint8_t control) {
  std::vector<RawTable> tables;
  const bool sound = parse_sound_ct(file, &tables);
  CtHandle h;
  // Small stores spill to temporary files, large ones stay in memory.
  h.store_memory_limit = (control & 0x80) != 0 ? 64 : uint64_t{64} << 20;
  const int32_t rc = ct_open_update(&h, nullptr, g_path.c_str());
  check((rc == CT_OK) == sound, "update accepted exactly the sound files");
  if (rc != CT_OK) return;
  change(&h, &tables, control);
  check(ct_close(&h) == CT_OK, "commit");
  const std::string committed = read_file(g_path);
  check(is_committed_layout(committed), "committed layout");
  std::vector<RawTable> read_back;
  check(parse_sound_ct(committed, &read_back), "committed file reads back");
  check(same_tables(tables, read_back), "committed tables");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  g_ops = quick_ops();
  plat_set_ops(&g_ops);
  // Reached relative to the scratch directory, the working directory while
  // an input runs.
  g_path = "fuzz.ct";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, std::size_t size) {
  const std::string_view file(reinterpret_cast<const char *>(data), size);
  const uint8_t control = size > 0 ? data[size - 1] : 0;
  enter_dir();
  write_file(g_path, file);
  check_reads(file);
  check_update(file, control);
  leave_dir();
  return 0;
}
