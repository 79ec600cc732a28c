// Small CT files for tests, fuzz corpora and benchmarks, written through the
// CT library from the configuration records themselves. Nothing here needs
// the test framework but write_ct_file.
#pragma once

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "model/records.h"
#include "model/text.h"
#include "tests/support/test_util.h"

namespace testing_util {

struct FixtureTable {
  uint16_t type = 0;
  std::string name;  // the index entry's name
  Bytes header;
  uint32_t row_length = 0;
  std::vector<Bytes> rows;
};

template <class Record>
Bytes bytes_of(const Record &record) {
  Bytes b(sizeof record);
  std::memcpy(b.data(), &record, sizeof record);
  return b;
}

ServerRecord server_record(const std::string &name, const std::string &ident = "", const std::string &options = "");
GroupDefinition group_definition(const std::string &header, const std::string &item = "",
                                 const std::string &first_elem = "", uint16_t access = 1, int16_t nr = 1,
                                 uint16_t read_prio = 1);
GroupHeader group_header(const std::string &table_name, const std::string &intervals = "");
// The fields of an item that a test sets, in the record's order, for
// designated initializers; every byte not named here is zero, and the tag
// references are none unless set.
struct ItemFields {
  int16_t Item = 0;
  uint16_t Rref = 0;
  std::string ReadName = {};
  std::string WriteName = {};
  uint16_t Radr = 0;
  uint16_t Wadr = 0;
  int16_t Array = 0;
  int16_t Rlen = 0;
  int8_t REcod = 0;
  int8_t Rcod = 0;
  int16_t Wcod = 0;
  int16_t Rofs = 0;
  int16_t Wofs = 0;
  int16_t Wlen = 0;
  uint16_t ReadTagRef = kNone16;
  std::string Options = {};
  uint16_t WriteTagRef = kNone16;
  uint16_t ReadAddr = 0;
  int16_t ReadCode = 0;
  uint16_t WriteAddr = 0;
  int16_t WriteCode = 0;
};
ItemRecord item_record(const ItemFields &fields);

// A TYP-B row with names, codes and options; no tag references.
ItemRecord typb_item(const std::string &read, const std::string &write, int16_t read_code, int16_t write_code,
                     const std::string &options = "");

FixtureTable server_table(const ServerRecord &server, const std::vector<GroupDefinition> &groups);
FixtureTable typa_table(const GroupHeader &header);
FixtureTable typb_table(const GroupHeader &header, const std::vector<ItemRecord> &items);

// Writes the tables as a CT file; the first result other than CT_OK, or
// CT_E_ARG for a row that is not of its table's row length.
int32_t write_ct_tables(const std::filesystem::path &path, const std::vector<FixtureTable> &tables);
// write_ct_tables in a test: fails the test on any error.
void write_ct_file(const std::filesystem::path &path, const std::vector<FixtureTable> &tables);

// Every table of a CT file, in index order, as FixtureTables (the inverse of
// write_ct_file; the index entries are given too). Empty when it cannot be read.
std::vector<FixtureTable> read_ct_file(const std::filesystem::path &path);

// A record from the bytes of a header or row (zero-filled when they are short).
template <class Record>
Record as_record(const Bytes &bytes) {
  Record r;
  std::memset(&r, 0, sizeof r);
  std::memcpy(&r, bytes.data(), std::min(bytes.size(), sizeof r));
  return r;
}

// An application directory: `root`/shared/ct exists; returns that folder.
std::filesystem::path make_ct_dir(const std::filesystem::path &root);

}  // namespace testing_util
