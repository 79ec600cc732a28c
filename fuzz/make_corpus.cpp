// Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/ from
// small configurations like those of the tests: the example plant, the
// special cases of the reader, texts of the path, message and item file
// tests, and JSON descriptions for ctutil build. Run it after changing a
// record layout or a fixture:
//   build-fuzz/fuzz/fuzz_make_corpus fuzz/corpus
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ct/ct.h"
#include "tests/support/ct_fixture.h"
#include "tests/support/plant_fixture.h"

namespace {

namespace fs = std::filesystem;

using namespace testing_util;

// A CT file of `tables`, written through the CT library.
std::string ct_file(const std::vector<FixtureTable> &tables) {
  const fs::path path = fs::temp_directory_path() / "dad_avaz_corpus.ct";
  if (write_ct_tables(path, tables) != CT_OK) std::abort();
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(path);
  return bytes;
}

GroupHeader typed_header(const std::string &name, uint8_t data_type) {
  GroupHeader h = group_header(name);
  h.DataType = data_type;
  return h;
}

// Overwrites four bytes, low byte first, so 163 becomes A3 00 00 00. The string must already reach
// at + 4; it does not grow.
void put_u32(std::string *b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<char>(v >> (8 * i));
}

// The stream does not create directories, hence the call before it. A seed of the same name is
// replaced; files under other names stay.
void write(const fs::path &dir, const std::string &name, const std::string &bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
}

// Joins the parts of a run seed in the order table file, second table file, item text; later parts
// may be absent.
const std::string kSeparator = "\n=====\n";

void run_corpus(const fs::path &dir) {
  const std::string items = kFixturePlantItems;
  const std::string kpl = ct_file(fixture_plant_kpl("items.txt"));
  write(dir, "plant", kpl + kSeparator + ct_file(fixture_plant_rsq()) + kSeparator + items);
  write(dir, "plant_without_rsq", kpl);
  write(dir, "plant_unreadable_rsq", kpl + kSeparator + "not a ct file" + kSeparator + items);

  // EARLY is stored ahead of the server table that names it. The groups use zero, one and two
  // leading stars against tables named *T1, T1 and T2, so **T2 has no table of exactly its name.
  write(dir, "stars_and_early_tables",
        ct_file({typa_table(group_header("EARLY")),
                 server_table(server_record("S1"), {group_definition("*T1"), group_definition("T1"),
                                                    group_definition("**T2"), group_definition("EARLY")}),
                 typb_table(group_header("*T1"), {}), typa_table(group_header("T1")), typa_table(group_header("T2"))}));
  // Four groups name the one table T1: three in S1, of which the third differs in its last
  // argument, and one in S2.
  write(dir, "chains",
        ct_file({server_table(server_record("S1"),
                              {group_definition("T1", "I", "", 1, 1, 1), group_definition("T1", "I", "", 1, 1, 1),
                               group_definition("T1", "I", "", 1, 1, 2)}),
                 server_table(server_record("S2"), {group_definition("T1", "I", "", 1, 1, 1)}),
                 typa_table(group_header("T1"))}));
  write(dir, "wrong_type",
        ct_file({server_table(server_record("S1"), {group_definition("T1")}), FixtureTable{7, "ODD", {}, 0, {}},
                 typa_table(group_header("T1"))}));

  // Damaged index entries: beyond the end, overlapping, rows of the wrong length.
  const std::string two = ct_file({server_table(server_record("S1"), {group_definition("T1"), group_definition("T2")}),
                                   typa_table(group_header("T1")), typa_table(group_header("T2"))});
  std::string beyond = two;
  // Entries start at 8 + 28 * n and hold the data offset at byte 12, so this moves the data of
  // entry 1 to 1 GiB.
  put_u32(&beyond, 8 + 28 + 12, 1u << 30);
  write(dir, "entry_beyond_end", beyond);
  std::string overlap = two;
  // Entry 2 takes the offset bytes of entry 1, so the two tables claim the same data.
  overlap.replace(8 + 56 + 12, 4, two.substr(8 + 28 + 12, 4));
  write(dir, "entries_overlap", overlap);
  std::string short_rows = two;
  put_u32(&short_rows, 8 + 20, 163);
  write(dir, "server_rows_short", short_rows);
  std::string claims = two.substr(0, 8 + 28);
  // 36 bytes remain, the file header and one entry, while the count at byte 4 now claims
  // 4294967295 entries.
  put_u32(&claims, 4, 0xFFFFFFFFu);
  write(dir, "index_claims_more", claims);
  // The length 8 is needed: without it the text would end at its first zero byte, right after
  // "CT". The bytes give version 0x0300 and a count of 0.
  write(dir, "empty_index", std::string("CT\0\3\0\0\0\0", 8));

  // TYP-B rows of every code class, element offsets, LN and ARY.
  write(dir, "typb_codes",
        ct_file({server_table(server_record("S1", "", "Mux=7"), {group_definition("B", "P.", "", 3, 0, 2)}),
                 typb_table(group_header("B", "1s,2"),
                            {typb_item("R{2}", "=", 0x0B00, 0x0B00, "Mux=*"), typb_item("A", "A", 0x1000, 0, ""),
                             typb_item("C", "", 0x2000, 0, ""), typb_item("D", "D", 0x4000, 0x4000, "LN7"),
                             typb_item("E", "E", 0x5000, 0x5C80, "ARY4:1:0:2"),
                             typb_item("F", "F{1}", 0x6000, 0x0C80, "")})}));
  // A pattern of many elements and a chain of two groups on one table.
  write(dir, "pattern_elements",
        ct_file({server_table(server_record("S1"), {group_definition("P", "V{0:3}", "10:2", 3, 200, 3),
                                                    group_definition("P", "W{-5}", "", 1, 20, 3)}),
                 typa_table(typed_header("P", 2))}));
}

void ct_corpus(const fs::path &dir) {
  write(dir, "plant_kpl", ct_file(fixture_plant_kpl("items.txt")));
  write(dir, "rsq", ct_file(fixture_plant_rsq()));
  write(dir, "empty", std::string("CT\0\3\0\0\0\0", 8));
  // Version 0x0200: 6-byte header, 22-byte entries with 16-bit lengths.
  std::string old("CT\0\2\1\0", 6);
  old += std::string("\5\0OLD\0\0\0\0\0\0\0", 12);
  // Data offset 28 (6 + 22, right behind the index), header length 2, row length 1, row count 2.
  // That makes 2 + 1 * 2 = 4 bytes of data: header "hd", rows "a" and "b".
  old += std::string("\x1c\0\0\0\2\0\1\0\2\0", 10);
  old += "hdab";
  write(dir, "version_0200", old);
  std::string gap = ct_file(fixture_plant_rsq());
  // Byte 20 is the data offset of entry 0. The ct target then leaves the content of this table
  // uncompared and expects the update to be refused.
  put_u32(&gap, 8 + 12, 0);  // data offset 0 with a header
  write(dir, "offset_zero_with_header", gap);
}

void text_corpora(const fs::path &root) {
  const std::vector<std::string> ascii = {
      "T1\tread\tABC.DEF\t\t10\t2poll\n",
      "MY TABLE\tRD / WR\tA. B\t 0 : 2\t- 3\t9 POLL\r\n",
      "T\tSRDC\tI\tF\t7\tONCHG\tRDE3/WR\t1POLL\nT\xE4X\tWRITE\tI\tF\t5\t1POLL\n",
      "\tWRITE\tI\tF\t5\t1POLL\n\nT\n\x1a after the end\n",
      "T\tREAD\tI\t0123456789ABCDEF\t32768\t3POLL\nT\tREADE9\tV{1:4}\t=\t65541\tONCHG",
  };
  // The position in the list gives the file name, so a text inserted in front renames the seeds
  // behind it.
  for (std::size_t i = 0; i < ascii.size(); ++i) write(root / "ascii", "line" + std::to_string(i), ascii[i]);

  // Up to three texts parted by line feeds, as the path target splits them: a path, a second path
  // and an extension. FUZZ_A and FUZZ_LONG are variables that target sets itself; "{UNSET" has no
  // closing brace.
  const std::vector<std::string> paths = {
      "shared\\ct\\kpl.ct\nE:\\inst\\app\\\n",
      "shared/ct/kpl.ct\n\\\\srv\\share\\app\n",
      "DISK1:[APP.DATA]TABLE.CT\n[.SUB]X.TXT\nct",
      "[-]\n..\n.txt",
      "host!dir/file\na!b!c/d\n",
      "file@node\n{FUZZ_A}\\app\n",
      "{FUZZ_LONG}\\x\n{UNSET\n",
      "msg/en/hit.txt\nE:\\x;E:\\y,E:\\z\n",
      "hit.txt\n;,[.SUB]\n",
      "DAD_AVAZ\n.\ntxt",
      "a.b.msg\n\nmsg",
      "\\\\node\\d:\\dir\\*.ct\n<A.B>C?\n",
  };
  for (std::size_t i = 0; i < paths.size(); ++i) write(root / "path", "path" + std::to_string(i), paths[i]);

  // The last seed gives its length, 40, because it holds a zero byte after "K one", where a plain
  // literal would end.
  const std::vector<std::string> messages = {
      "KEY text\nKEY|text\nKEY | |  text here\n\tKEY\ttext\n",
      "KEY \"  two  \" rest\nKEY \"ab\\\"cd\"\nKEY \"open  \n",
      "K \\\\\\a\\b\\n\\r\\t\nK \\\\t\nK a\\qb\\\n",
      "# KEY text\n*KEY text\n\n   \t \n  KEY\n  #K text\n|text\n",
      std::string("K one\0two\nkey TEXT\r\nKEY again\n\x1aKEY gone\n", 40),
  };
  for (std::size_t i = 0; i < messages.size(); ++i) write(root / "msg", "msg" + std::to_string(i), messages[i]);

  // Neighbouring literals without a comma form one description. The 30 fours and "00" make 32 hex
  // digits, 16 bytes with a zero last. The final text is 40 nested arrays: valid JSON, but not an
  // object.
  const std::vector<std::string> descriptions = {
      R"({"version": "0x0300", "tables": [{"type": 5, "name": "F", "header": "0102", "rows": ["03", "04"]}]})",
      R"({"tables": [{"type": 1, "name": "S1", "header": {"ServerName": "S1", "ServerOptions": "Mux=2"},)"
      R"( "rows": [{"Header": "TB", "Item": "PLC1.", "Access": 3, "ReadPrio": 10}]}]})",
      R"({"comment": "c", "tables": [{"type": 3, "name": "TB", "header": {"TableName": "TB", "Intervals": "5,60"},)"
      R"( "rows": [{"Radr": "none", "Wadr": "0x10", "comment": "x"}]}]})",
      R"({"tables": [{"type": 2002, "name": "READ_TAB", "kind": "READ_TAB", "rows": [{"ReadName": "PLC1.W"}]},)"
      R"( {"type": 7, "name": "EMPTY", "header_length": 0, "row_length": 2},)"
      R"( {"type": 2, "name": "TA", "header": {"TableName": {"text": "TA", "hex": ")" +
          std::string(30, '4') + "00" + R"("}}}]})",
      R"({"version": "0x0200", "tables": [{"type": 5, "name": "OLD", "rows": ["01"]}]})",
      std::string(40, '[') + std::string(40, ']'),
  };
  for (std::size_t i = 0; i < descriptions.size(); ++i) {
    write(root / "json", "json" + std::to_string(i), descriptions[i]);
  }
}

}  // namespace

int main(int argc, char **argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s CORPUS_DIR\n", argv[0]);
    return 2;
  }
  const fs::path root = argv[1];
  run_corpus(root / "run");
  ct_corpus(root / "ct");
  // Takes the root itself, as it fills four directories: ascii, path, msg and json.
  text_corpora(root);
  return 0;
}
