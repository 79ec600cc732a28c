// Writes the seed corpora of the fuzz targets into fuzz/corpus/<target>/ from
// small configurations like those of the tests: the example plant, the
// special cases of the reader, and texts of the path, message and item file
// tests. Run it after changing a record layout or a fixture:
//   build-fuzz/fuzz/fuzz_make_corpus fuzz/corpus
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "ct/ct.h"
#include "model/records.h"

namespace {

namespace fs = std::filesystem;

struct Table {
  uint16_t type;
  std::string name;
  std::string header;
  uint32_t row_length;
  std::vector<std::string> rows;
};

template <class Record>
std::string bytes_of(const Record &r) {
  return std::string(reinterpret_cast<const char *>(&r), sizeof r);
}

template <std::size_t N>
void set_text(char (&field)[N], const std::string &text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), std::min(N, text.size()));
}

// A CT file of `tables`, written through the CT library.
std::string ct_file(const std::vector<Table> &tables) {
  const std::string path = (fs::temp_directory_path() / "dad_avaz_corpus.ct").string();
  CtHandle h;
  if (ct_create(&h, nullptr, path.c_str()) != CT_OK) std::abort();
  for (const Table &t : tables) {
    ct_add_table(&h, t.name.c_str(), t.type, static_cast<uint32_t>(t.header.size()), t.row_length);
    ct_write_header(&h, t.header.data());
    for (std::size_t r = 0; r < t.rows.size(); ++r) ct_write_row(&h, t.rows[r].data(), static_cast<uint32_t>(r));
  }
  if (ct_close(&h) != CT_OK) std::abort();
  std::ifstream in(path, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  fs::remove(path);
  return bytes;
}

Table server(const std::string &name, const std::string &options, const std::vector<GroupDefinition> &groups) {
  ServerRecord s{};
  set_text(s.ServerName, name);
  set_text(s.ServerOptions, options);
  Table t{1, name, bytes_of(s), sizeof(GroupDefinition), {}};
  for (const GroupDefinition &g : groups) t.rows.push_back(bytes_of(g));
  return t;
}

GroupDefinition group(const std::string &header, const std::string &item = "", const std::string &first = "",
                      uint16_t access = 1, int16_t nr = 1, uint16_t prio = 1) {
  GroupDefinition d{};
  set_text(d.Header, header);
  set_text(d.Item, item);
  set_text(d.FirstElem, first);
  d.Access = access;
  d.Nr = nr;
  d.ReadPrio = prio;
  return d;
}

GroupHeader group_header(const std::string &name, const std::string &intervals = "", uint8_t data_type = 0) {
  GroupHeader h{};
  set_text(h.TableName, name);
  set_text(h.Intervals, intervals);
  h.DataType = data_type;
  return h;
}

Table typa(const GroupHeader &h) { return Table{2, std::string(h.TableName, strnlen(h.TableName, 10)), bytes_of(h), 0, {}}; }

ItemRecord item(const std::string &read, const std::string &write, int16_t read_code, int16_t write_code,
                const std::string &options) {
  ItemRecord r{};
  set_text(r.ReadName, read);
  set_text(r.WriteName, write);
  r.ReadCode = read_code;
  r.WriteCode = write_code;
  r.ReadTagRef = kNone16;
  r.WriteTagRef = kNone16;
  set_text(r.Options, options);
  return r;
}

Table typb(const GroupHeader &h, const std::vector<ItemRecord> &items) {
  Table t{3, std::string(h.TableName, strnlen(h.TableName, 10)), bytes_of(h), sizeof(ItemRecord), {}};
  for (const ItemRecord &i : items) t.rows.push_back(bytes_of(i));
  return t;
}

void put_u32(std::string *b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<char>(v >> (8 * i));
}

void write(const fs::path &dir, const std::string &name, const std::string &bytes) {
  fs::create_directories(dir);
  std::ofstream(dir / name, std::ios::binary | std::ios::trunc) << bytes;
}

const std::string kSeparator = "\n=====\n";

// The example plant of the end-to-end test.
std::vector<Table> plant() {
  GroupHeader star = group_header("*TB");
  star.ValueA = 77;
  star.ValueC = 88;
  GroupHeader tb = group_header("TB", "5,60");
  return {
      server("S1", "FILE=items.txt Mux=3",
             {group("TA", "TANK{3:2}.LEVEL", "100:4", 3, 3, 1), group("TA", "PUMP.ON", "12:3", 1, 1, 1),
              group("*TB", "PLC1.", "", 3, 0, 10), group("NOPE", "X")}),
      server("S2", "", {group("TA", "COUNTERS", "", 0x10, 1, 1)}),
      typa(group_header("TA", "2.5", 3)),
      typb(star, {}),
      typb(tb, {item("DB10.W{3}", "=", 0x0B00, 0, "mux=*"), item("DB20.X", "DB20.X", 0x1010, 0x1010, "LN10"),
                item("DB30.A", "", 0x4B10, 0, ""), item("DB40", "DB40", 0x0000, 0, "ary10:2:5:3")}),
      typa(group_header("AT", "1,10", 4)),
  };
}

std::vector<Table> rsq() {
  return {Table{5, "FOREIGN", std::string{1, 2}, 1, {"\3", "\4"}},
          Table{2001, "KPL_HDR", std::string(80, '\xEE'), 72, {std::string(72, '\xEE')}}, Table{7, "B", "", 0, {}}};
}

void run_corpus(const fs::path &dir) {
  const std::string items = "AT\tRD/WR\tASC{1}.V\t=\t2\t2POLL\r\n\tskipped line\r\n";
  const std::string kpl = ct_file(plant());
  write(dir, "plant", kpl + kSeparator + ct_file(rsq()) + kSeparator + items);
  write(dir, "plant_without_rsq", kpl);
  write(dir, "plant_unreadable_rsq", kpl + kSeparator + "not a ct file" + kSeparator + items);

  write(dir, "stars_and_early_tables",
        ct_file({typa(group_header("EARLY")),
                 server("S1", "", {group("*T1"), group("T1"), group("**T2"), group("EARLY")}),
                 typb(group_header("*T1"), {}), typa(group_header("T1")), typa(group_header("T2"))}));
  write(dir, "chains",
        ct_file({server("S1", "", {group("T1", "I", "", 1, 1, 1), group("T1", "I", "", 1, 1, 1),
                                   group("T1", "I", "", 1, 1, 2)}),
                 server("S2", "", {group("T1", "I", "", 1, 1, 1)}), typa(group_header("T1"))}));
  write(dir, "wrong_type",
        ct_file({server("S1", "", {group("T1")}), Table{7, "ODD", "", 0, {}}, typa(group_header("T1"))}));

  // Damaged index entries: beyond the end, overlapping, rows of the wrong length.
  const std::string two = ct_file({server("S1", "", {group("T1"), group("T2")}), typa(group_header("T1")),
                                   typa(group_header("T2"))});
  std::string beyond = two;
  put_u32(&beyond, 8 + 28 + 12, 1u << 30);
  write(dir, "entry_beyond_end", beyond);
  std::string overlap = two;
  overlap.replace(8 + 56 + 12, 4, two.substr(8 + 28 + 12, 4));
  write(dir, "entries_overlap", overlap);
  std::string short_rows = two;
  put_u32(&short_rows, 8 + 20, 163);
  write(dir, "server_rows_short", short_rows);
  std::string claims = two.substr(0, 8 + 28);
  put_u32(&claims, 4, 0xFFFFFFFFu);
  write(dir, "index_claims_more", claims);
  write(dir, "empty_index", std::string("CT\0\3\0\0\0\0", 8));

  // TYP-B rows of every code class, element offsets, LN and ARY.
  write(dir, "typb_codes",
        ct_file({server("S1", "Mux=7", {group("B", "P.", "", 3, 0, 2)}),
                 typb(group_header("B", "1s,2"), {item("R{2}", "=", 0x0B00, 0x0B00, "Mux=*"), item("A", "A", 0x1000, 0, ""),
                                                  item("C", "", 0x2000, 0, ""), item("D", "D", 0x4000, 0x4000, "LN7"),
                                                  item("E", "E", 0x5000, 0x5C80, "ARY4:1:0:2"),
                                                  item("F", "F{1}", 0x6000, 0x0C80, "")})}));
  // A pattern of many elements and a chain of two groups on one table.
  write(dir, "pattern_elements",
        ct_file({server("S1", "", {group("P", "V{0:3}", "10:2", 3, 200, 3), group("P", "W{-5}", "", 1, 20, 3)}),
                 typa(group_header("P", "", 2))}));
}

void ct_corpus(const fs::path &dir) {
  write(dir, "plant_kpl", ct_file(plant()));
  write(dir, "rsq", ct_file(rsq()));
  write(dir, "empty", std::string("CT\0\3\0\0\0\0", 8));
  // Version 0x0200: 6-byte header, 22-byte entries with 16-bit lengths.
  std::string old("CT\0\2\1\0", 6);
  old += std::string("\5\0OLD\0\0\0\0\0\0\0", 12);
  old += std::string("\x1c\0\0\0\2\0\1\0\2\0", 10);
  old += "hdab";
  write(dir, "version_0200", old);
  std::string gap = ct_file(rsq());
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
  for (std::size_t i = 0; i < ascii.size(); ++i) write(root / "ascii", "line" + std::to_string(i), ascii[i]);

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

  const std::vector<std::string> messages = {
      "KEY text\nKEY|text\nKEY | |  text here\n\tKEY\ttext\n",
      "KEY \"  two  \" rest\nKEY \"ab\\\"cd\"\nKEY \"open  \n",
      "K \\\\\\a\\b\\n\\r\\t\nK \\\\t\nK a\\qb\\\n",
      "# KEY text\n*KEY text\n\n   \t \n  KEY\n  #K text\n|text\n",
      std::string("K one\0two\nkey TEXT\r\nKEY again\n\x1aKEY gone\n", 40),
  };
  for (std::size_t i = 0; i < messages.size(); ++i) write(root / "msg", "msg" + std::to_string(i), messages[i]);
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
  text_corpora(root);
  return 0;
}
