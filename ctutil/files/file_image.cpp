#include "ctutil/files/file_image.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "ct/ct.h"
#include "ctutil/files/text_codec.h"

namespace {

std::string table_label(uint32_t n, const CtIndexEntry &entry) {
  std::string label = "table ";
  label += std::to_string(n);
  label += " (";
  label += ct_entry_name(entry);
  label += ")";
  return label;
}

// Reads every index entry of an open handle, with the checks that keep the
// reading inside the file.
bool read_index(const std::string &path, CtHandle *handle, CtImage *image, std::string *error) {
  image->version = handle->header.version;
  image->tables.clear();
  const bool old = handle->header.version == kCtVersionOld;
  const uint64_t index_end = (old ? kCtOldHeaderSize : kCtHeaderSize) +
                             uint64_t{handle->header.entry_count} * (old ? kCtOldEntrySize : kCtEntrySize);
  // Tables in memory have no index in front of their data.
  if (ct_mode(handle) == CT_MODE_READ && index_end > handle->file_size) {
    *error = path;
    *error += ": the index claims ";
    *error += std::to_string(handle->header.entry_count);
    *error += " tables, more than the file holds";
    return false;
  }
  image->tables.resize(handle->header.entry_count);
  for (uint32_t n = 0; n < handle->header.entry_count; ++n) {
    const int32_t entry_rc = ct_read_entry(handle, n);
    if (entry_rc != CT_OK) {
      *error = path;
      *error += ": index entry ";
      *error += std::to_string(n);
      *error += " cannot be read (";
      *error += ct_result_text(entry_rc);
      *error += ")";
      return false;
    }
    image->tables[n].entry = handle->entry;
    image->tables[n].has_data = false;
  }
  return true;
}

// Opens `path` and reads every index entry. The file closes when `file`
// goes out of scope.
bool open_and_read_index(const std::string &path, CtFile &file, CtImage *image, std::string *error) {
  CtHandle *handle = file.handle();
  const int32_t rc = ct_open_read(handle, nullptr, path.c_str());
  if (rc != CT_OK) {
    *error = path;
    if (handle->file_missing) {
      *error += ": no such file";
    } else if (rc == CT_E_MAGIC) {
      *error += ": not a CT file";
    } else {
      *error += ": cannot be read as a CT file (";
      *error += ct_result_text(rc);
      *error += ")";
    }
    return false;
  }
  return read_index(path, handle, image, error);
}

// Reads the header and rows of table n. `claimed` counts the bytes of data
// that the tables read so far claim.
bool read_table_data(const std::string &path, CtHandle *handle, uint32_t n, CtTable *table, uint64_t *claimed,
                     std::string *error) {
  const CtIndexEntry &e = table->entry;
  const uint64_t size = ct_data_size(e);
  const auto fail = [&](const char *what) {
    *error = path;
    *error += ": ";
    *error += table_label(n, e);
    *error += what;
    return false;
  };
  if (!ct_entry_inside(e, handle->file_size)) {
    return fail(e.data_offset == 0 ? " has no data offset but claims a header or rows" : " does not lie inside the file");
  }
  // Each table is read into memory of its own, and dump, diff and map work
  // through every row of it. Index entries that share data would make that
  // memory and work grow with entries x data; together the tables may claim
  // at most the file's size, so both stay in proportion to the file. Tables
  // written by the CT library never share data; a damaged file whose entries
  // share a little still shows.
  *claimed += size;
  if (*claimed > handle->file_size) {
    *error = cat({path, ": the tables claim more data than the file's ", std::to_string(handle->file_size),
                  " bytes: index entries share data (ctutil list shows the index)"});
    return false;
  }
  table->has_data = true;
  if (e.data_offset == 0) return true;
  if (ct_read_entry(handle, n) != CT_OK) return fail(": its index entry cannot be read");
  table->header.resize(e.header_length);
  table->rows.resize(static_cast<std::size_t>(size - e.header_length));
  if (ct_read_header(handle, table->header.data()) != CT_OK) return fail(": its header cannot be read");
  if (e.row_count > 0 && e.row_length > 0 && ct_read_rows(handle, table->rows.data(), 0, e.row_count) != CT_OK) {
    return fail(": its rows cannot be read");
  }
  return true;
}

}  // namespace

bool read_ct_index(const std::string &path, CtImage *image, std::string *error) {
  CtFile file;
  return open_and_read_index(path, file, image, error);
}

namespace {

// Reads the data of every table whose entry `image` holds, or of those of
// `type` when `only_type` is set.
bool read_tables(const std::string &path, CtHandle *handle, bool only_type, uint16_t type, CtImage *image,
                 std::string *error) {
  uint64_t claimed = 0;
  for (uint32_t n = 0; n < image->tables.size(); ++n) {
    if (only_type && image->tables[n].entry.type != type) continue;
    if (!read_table_data(path, handle, n, &image->tables[n], &claimed, error)) return false;
  }
  return true;
}

bool read_image(const std::string &path, bool only_type, uint16_t type, CtImage *image, std::string *error) {
  CtFile file;
  return open_and_read_index(path, file, image, error) && read_tables(path, file.handle(), only_type, type, image, error);
}

}  // namespace

bool read_ct_image(const std::string &path, CtImage *image, std::string *error) {
  return read_image(path, false, 0, image, error);
}

bool read_ct_image_of_type(const std::string &path, uint16_t type, CtImage *image, std::string *error) {
  return read_image(path, true, type, image, error);
}

bool read_ct_image_from(CtHandle *handle, const std::string &label, bool only_type, uint16_t type, CtImage *image,
                        std::string *error) {
  return read_index(label, handle, image, error) && read_tables(label, handle, only_type, type, image, error);
}

bool write_ct_image(const std::string &path, const CtImage &image, std::string *error) {
  for (uint32_t n = 0; n < image.tables.size(); ++n) {
    const CtIndexEntry &e = image.tables[n].entry;
    const std::string name = ct_entry_name(e);
    if (e.row_length == 0 && e.row_count > 0) {
      *error = table_label(n, e);
      *error += ": rows of length 0 cannot be written";
      return false;
    }
    for (std::size_t i = name.size(); i < kCtNameSize; ++i) {
      if (e.name[i] != 0) {
        *error = table_label(n, e);
        *error += ": a name with bytes behind its terminator cannot be written";
        return false;
      }
    }
  }
  // Given up unless committed below: the target keeps its old bytes.
  CtFile file;
  CtHandle *handle = file.handle();
  // Commit files of `path` that killed writers left behind go before the new
  // one is made. The test is per file: only files whose process no longer
  // runs on this machine, so that no running writer (a run of the generator,
  // another ctutil) loses its own.
  handle->remove_leftover = true;
  int32_t rc = ct_create(handle, nullptr, path.c_str());
  const auto fail = [&](const std::string &what) {
    *error = path;
    *error += ": ";
    *error += what;
    *error += " (";
    *error += ct_result_text(rc);
    *error += ")";
    return false;
  };
  if (rc != CT_OK) return fail("cannot be created");
  for (uint32_t n = 0; n < image.tables.size(); ++n) {
    const CtTable &t = image.tables[n];
    const std::string name = ct_entry_name(t.entry);
    rc = ct_add_table(handle, name.c_str(), t.entry.type, t.entry.header_length, t.entry.row_length);
    // Writing the header also places a table that has none.
    const uint8_t none = 0;
    if (rc == CT_OK) rc = ct_write_header(handle, t.header.empty() ? &none : t.header.data());
    if (rc == CT_OK && t.entry.row_count > 0) rc = ct_write_rows(handle, t.rows.data(), 0, t.entry.row_count);
    if (rc != CT_OK) return fail(cat({table_label(n, t.entry), " cannot be written"}));
  }
  rc = ct_close(handle);
  if (rc == CT_E_UNCONFIRMED) {
    // The new file is in place; only its survival of a power loss is in doubt.
    *error = cat({path, ": written, but the disk did not confirm it: a power loss may undo the change"});
    return false;
  }
  if (rc != CT_OK) return fail("cannot be written");
  return true;
}

namespace {

// Moves `handle` to its next table from entry *n on that the comparison
// looks at: 1 found (the current entry), 0 none left, -1 an entry that
// cannot be read.
int next_table(CtHandle *handle, uint32_t *n, bool only_type, uint16_t type) {
  for (; *n < handle->header.entry_count; ++*n) {
    if (ct_read_entry(handle, *n) != CT_OK) return -1;
    if (!only_type || handle->entry.type == type) return 1;
  }
  return 0;
}

// The current table's header, or `count` of its rows from `first`: a table
// without data holds zero bytes.
bool table_bytes(CtHandle *handle, bool header, uint32_t first, uint32_t count, std::vector<uint8_t> *out) {
  const CtIndexEntry &e = handle->entry;
  out->assign(header ? e.header_length : std::size_t{count} * e.row_length, 0);
  if (e.data_offset == 0 || out->empty()) return true;
  return (header ? ct_read_header(handle, out->data()) : ct_read_rows(handle, out->data(), first, count)) == CT_OK;
}

}  // namespace

bool ct_same_tables(const std::string &path, CtHandle *tables, bool only_type, uint16_t type) {
  CtFile file;
  CtHandle *handle = file.handle();
  if (ct_open_read(handle, nullptr, path.c_str()) != CT_OK) return false;
  // Tables written over this very file as it holds them are its bytes.
  const bool over_this_file = ct_reads_memory_base(handle, tables);
  std::vector<uint8_t> a;
  std::vector<uint8_t> b;
  for (uint32_t i = 0, j = 0;; ++i, ++j) {
    const int in_file = next_table(handle, &i, only_type, type);
    const int in_memory = next_table(tables, &j, only_type, type);
    if (in_file <= 0 || in_memory <= 0) return in_file == 0 && in_memory == 0;
    const CtIndexEntry &e = handle->entry;
    const CtIndexEntry &t = tables->entry;
    if (e.type != t.type || std::memcmp(e.name, t.name, sizeof e.name) != 0 || e.header_length != t.header_length ||
        e.row_length != t.row_length || e.row_count != t.row_count || !ct_entry_inside(e, handle->file_size)) {
      return false;
    }
    if (over_this_file && e.data_offset != 0 && ct_memory_file_offset(tables) == e.data_offset) continue;
    if (!table_bytes(handle, true, 0, 0, &a) || !table_bytes(tables, true, 0, 0, &b) || a != b) return false;
    if (e.row_length == 0) continue;
    const uint32_t block = std::max<uint32_t>(1, (uint32_t{1} << 20) / e.row_length);
    for (uint32_t first = 0; first < e.row_count; first += block) {
      const uint32_t count = std::min(block, e.row_count - first);
      if (!table_bytes(handle, false, first, count, &a) || !table_bytes(tables, false, first, count, &b) || a != b) {
        return false;
      }
    }
  }
}

std::string ct_result_text(int32_t rc) {
  switch (rc) {
    case CT_OK:
      return "no error";
    case CT_E_OPEN:
      return "cannot open";
    case CT_E_CLOSE:
      return "cannot close";
    case CT_E_STATE:
      return "handle not open";
    case CT_E_SEEK:
      return "cannot position";
    case CT_E_READ:
      return "short read";
    case CT_E_WRITE:
      return "short write";
    case CT_E_MAGIC:
      return "not a CT file";
    case CT_E_ARG:
      return "missing argument";
    case CT_E_ENTRY:
      return "no such entry";
    case CT_E_RANGE:
      return "out of range";
    case CT_E_VERSION:
      return "unsupported version";
    case CT_E_CHANGED:
      return "another program replaced it meanwhile; it is left as that program wrote it";
    case CT_E_UNCONFIRMED:
      return "written, but the disk did not confirm it";
    case CT_E_STALL:
      return "no answer: a read brought nothing within the read limit";
    case CT_E_MEMORY:
      return "out of memory";
    default:
      break;
  }
  return cat({"result ", std::to_string(rc)});
}
