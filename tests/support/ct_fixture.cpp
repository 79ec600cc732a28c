/*
 * Builds CT tables in memory from configuration records, writes them as a file and reads such a
 * file back. The record builders fill zeroed records from text and numbers, and the table builders
 * copy those records into raw bytes beside a type number and an index name. Writing then needs no
 * knowledge of the record types, only of byte lengths. A write error comes back as a CT code, a
 * read error as a shorter or empty list.
 */
#include "tests/support/ct_fixture.h"

#include <string_view>

#include "ct/ct.h"
#include "model/text.h"

namespace testing_util {

namespace {

// The index entry's name of a table: its first 10 characters.
template <std::size_t N>
std::string entry_name(const char (&field)[N]) {
  // A shorter name is kept whole, because substr stops at the end of the text. Names that differ
  // only after the tenth character give equal entry names.
  return std::string(field_text(field).substr(0, 10));
}

}  // namespace

ServerRecord server_record(const std::string &name, const std::string &ident, const std::string &options) {
  ServerRecord s{};
  set_field_text(s.ServerName, name);
  set_field_text(s.ServerIdent, ident);
  set_field_text(s.ServerOptions, options);
  return s;
}

GroupDefinition group_definition(const std::string &header, const std::string &item, const std::string &first_elem,
                                 uint16_t access, int16_t nr, uint16_t read_prio) {
  GroupDefinition d{};
  set_field_text(d.Header, header);
  set_field_text(d.Item, item);
  set_field_text(d.FirstElem, first_elem);
  d.Access = access;
  d.Nr = nr;
  d.ReadPrio = read_prio;
  return d;
}

GroupHeader group_header(const std::string &table_name, const std::string &intervals) {
  GroupHeader h{};
  set_field_text(h.TableName, table_name);
  set_field_text(h.Intervals, intervals);
  return h;
}

ItemRecord item_record(const ItemFields &f) {
  ItemRecord r;
  // Clears padding and the members ItemFields doesn't have as well. bytes_of copies the whole
  // record, so an uncleared byte would reach the file and make equal items differ.
  std::memset(&r, 0, sizeof r);
  r.Item = f.Item;
  r.Rref = f.Rref;
  set_field_text(r.ReadName, f.ReadName);
  set_field_text(r.WriteName, f.WriteName);
  r.Radr = f.Radr;
  r.Wadr = f.Wadr;
  r.Array = f.Array;
  r.Rlen = f.Rlen;
  r.REcod = f.REcod;
  r.Rcod = f.Rcod;
  r.Wcod = f.Wcod;
  r.Rofs = f.Rofs;
  r.Wofs = f.Wofs;
  r.Wlen = f.Wlen;
  r.ReadTagRef = f.ReadTagRef;
  set_field_text(r.Options, f.Options);
  r.WriteTagRef = f.WriteTagRef;
  r.ReadAddr = f.ReadAddr;
  r.ReadCode = f.ReadCode;
  r.WriteAddr = f.WriteAddr;
  r.WriteCode = f.WriteCode;
  return r;
}

ItemRecord typb_item(const std::string &read, const std::string &write, int16_t read_code, int16_t write_code,
                     const std::string &options) {
  // Designated initializers must keep the order in which ItemFields declares its members. Those
  // left out take their defaults there, which is kNone16 for both tag references.
  return item_record({.ReadName = read, .WriteName = write, .Options = options, .ReadCode = read_code,
                      .WriteCode = write_code});
}

FixtureTable server_table(const ServerRecord &server, const std::vector<GroupDefinition> &groups) {
  FixtureTable t{1, entry_name(server.ServerName), bytes_of(server),
                 sizeof(GroupDefinition), {}};
  for (const GroupDefinition &g : groups) t.rows.push_back(bytes_of(g));
  return t;
}

FixtureTable typa_table(const GroupHeader &header) {
  // This type has a header only: row length 0 and no rows.
  return FixtureTable{2, entry_name(header.TableName), bytes_of(header), 0, {}};
}

FixtureTable typb_table(const GroupHeader &header, const std::vector<ItemRecord> &items) {
  FixtureTable t{3, entry_name(header.TableName), bytes_of(header),
                 sizeof(ItemRecord), {}};
  for (const ItemRecord &i : items) t.rows.push_back(bytes_of(i));
  return t;
}

int32_t write_ct_tables(const std::filesystem::path &path, const std::vector<FixtureTable> &tables) {
  CtHandle h;
  int32_t rc = ct_create(&h, nullptr, path.string().c_str());
  // Both loops test rc, so the first failure ends all writing and its code is the one returned.
  for (std::size_t n = 0; n < tables.size() && rc == CT_OK; ++n) {
    const FixtureTable &t = tables[n];
    rc = ct_add_table(&h, t.name.c_str(), t.type, static_cast<uint32_t>(t.header.size()), t.row_length);
    if (rc == CT_OK) rc = ct_write_header(&h, t.header.data());
    for (std::size_t r = 0; r < t.rows.size() && rc == CT_OK; ++r) {
      // ct_write_row gets a pointer and a row number but no length, so the size is compared first.
      // With a row length of 72, a row of 71 bytes gives CT_E_ARG and is not passed on.
      rc = t.rows[r].size() != t.row_length ? CT_E_ARG : ct_write_row(&h, t.rows[r].data(), static_cast<uint32_t>(r));
    }
  }
  if (rc == CT_OK) rc = ct_close(&h);
  // A handle left open by an error (or a failed commit) is let go.
  if (h.state != nullptr) ct_discard(&h);
  return rc;
}

std::vector<FixtureTable> read_ct_file(const std::filesystem::path &path) {
  std::vector<FixtureTable> tables;
  CtHandle h;
  if (ct_open_read(&h, nullptr, path.string().c_str()) != CT_OK) return tables;
  for (uint32_t n = 0; n < h.header.entry_count; ++n) {
    // An entry that can't be read ends the list; the tables read before it are still returned.
    if (ct_read_entry(&h, n) != CT_OK) break;
    FixtureTable t{h.entry.type, ct_entry_name(h.entry), Bytes(h.entry.header_length), h.entry.row_length, {}};
    ct_read_header(&h, t.header.data());
    for (uint32_t r = 0; r < h.entry.row_count; ++r) {
      Bytes row(h.entry.row_length);
      ct_read_rows(&h, row.data(), r, 1);
      t.rows.push_back(row);
    }
    tables.push_back(t);
  }
  ct_close(&h);
  return tables;
}

std::filesystem::path make_ct_dir(const std::filesystem::path &root) {
  const std::filesystem::path dir = root / "shared" / "ct";
  std::filesystem::create_directories(dir);
  return dir;
}

}  // namespace testing_util
