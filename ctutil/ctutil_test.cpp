// ctutil as a user runs it: dump and build as exact inverses, bad descriptions
// refused without writing, listings, diff naming what changed and following
// rows, help and version.
#include "ctutil/build_version.h"
#include "ctutil/command.h"
#include "ctutil/ctutil.h"
#include "ctutil/ctutil_test_run.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <streambuf>
#include <string>
#include <utility>
#include <vector>

#ifndef _WIN32
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#endif

#include "ct/ct.h"
#include "model/output_records.h"
#include "platform/atomic_file.h"
#include "tests/support/ct_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_util;

// Makes a table from the raw bytes of `header` with no rows yet; the caller pushes the rows
// afterwards. The row length is stored as given and isn't derived from the rows, so a caller that
// adds rows must pass the size of the record it pushes, as the READ_TAB below passes
// sizeof(ReadTabRow). Left at 0, the table describes rows without bytes.
template <class Record>
FixtureTable table(uint16_t type, const std::string &name, const Record &header, uint32_t row_length = 0) {
  return FixtureTable{type, name, bytes_of(header), row_length, {}};
}

// Radr is set to kNone16 while Rref keeps what typb_item gave it, so one row shows both ways of
// printing a 16-bit field: JsonKeepsEveryByteReadably expects "none" for Radr and the plain number
// 0 for Rref.
ItemRecord item(const std::string &read, const std::string &write) {
  ItemRecord r = typb_item(read, write, 0, 0);
  r.Radr = kNone16;
  return r;
}

// One table of every kind ctutil knows, and the odd cases around them:
// texts with bytes behind their terminator or without one, 8-bit texts,
// unnamed bytes, tables of unknown kinds, lengths that fit no layout.
std::vector<FixtureTable> every_kind() {
  // The order matters: other tests address these tables by number, 0 to 6 for the known kinds in
  // the order built here and 7 to 11 for the odd ones. ListShowsTheIndex also expects twelve
  // tables and the first table's data at byte 344, which follows from that count. A new table
  // belongs at the end, and those expectations then need new numbers.
  std::vector<FixtureTable> t;

  // The identifier holds three bytes above ASCII. In Windows-1252 E4 is a letter with an umlaut
  // and 80 is the euro sign, while 81 has no character assigned. JSON must carry 81 as U+0081 and
  // the text dump must show it as \x81, so that no byte is lost in either form.
  ServerRecord server = server_record("S1", "OPC.Tank\xE4rm \x80 \x81", "Mux=3");
  // "Mux=3" takes bytes 0 to 4 and its terminator byte 5, so a Z at byte 8 is outside the text. A
  // dump that printed the text alone would lose it, and build could not give back the same file.
  server.ServerOptions[8] = 'Z';  // behind the terminator
  GroupDefinition group = group_definition("TB", "PLC1.", "", 3, 0, 10);
  // Only this group gets a nonzero unnamed byte. The second group keeps zeros there, so the JSON
  // test can check both that "0007" is printed for row 0 and that the key is absent from row 1.
  group.Unused162[1] = 7;
  t.push_back(server_table(server, {group, group_definition("TA", "TANK{3:2}.LEVEL", "100:4", 3, 3, 1)}));

  GroupHeader typa = group_header("TA", "2.5");
  typa.DataType = 3;
  typa.Unused74[0] = 0x55;
  t.push_back(typa_table(typa));

  // 128 characters fill the name field to its last byte. A reader that looked for a terminator
  // would run on into the next field; the dump has to stop at the field's length and still show
  // the name as a plain string.
  ItemRecord full = item(std::string(128, 'R'), "=");  // a name without terminator
  full.Carried280[0] = 0xAB;
  // 0x8001 is 32769 unsigned, but as a signed 16-bit number it is 32769 - 65536 = -32767, which is
  // the value the JSON test expects for ReadCode.
  full.ReadCode = static_cast<int16_t>(0x8001);
  set_field_text(full.Options, "mux=*");
  t.push_back(typb_table(group_header("TB", "5,60"), {full, item("DB20.X", "")}));

  ServerTabHeader st{};
  set_field_text(st.Version, "DAD_AVAZ V7.02e");
  st.VersionNumber = kRuntimeVersionNumber;
  st.ServerHeaders = 1;
  ServerTabRow sr{};
  // The row embeds the same server record as table 0, including the Z behind the terminator of
  // ServerOptions, so the text-and-hex form is also needed for a record nested in a row of another
  // table.
  sr.Server = server;
  FixtureTable server_tab = table(kServerTabType, kServerTabName, st, sizeof(ServerTabRow));
  server_tab.rows.push_back(bytes_of(sr));
  t.push_back(server_tab);

  ReadTabHeader rh{};
  set_field_text(rh.Header, "TB");
  // RdIdx and MinAddr both have all their bits set, yet they print differently: RdIdx as -1 and
  // MinAddr as "none". Whether a value means "none" is decided by the field and not by the bits.
  rh.RdIdx = -1;
  rh.MinAddr = kNone16;
  ReadTabRow rr{};
  set_field_text(rr.ReadName, "PLC1.DB10.W");
  rr.Rcod = -1;
  rr.Radr = kNone16;
  rr.Zero136[3] = 9;  // unnamed bytes that are not zero
  FixtureTable read_tab = table(kReadTabType, kReadTabName, rh, sizeof(ReadTabRow));
  read_tab.rows = {bytes_of(rr), bytes_of(ReadTabRow{})};
  t.push_back(read_tab);

  WriteTabHeader wh{};
  wh.ValueA = 0xFFFFFFFF;
  wh.WrIdx = INT32_MIN;
  // The same 0xFFFF that prints as "none" in an address field must print as 65535 here, because
  // this field is not an address.
  wh.Fill = 0xFFFF;
  WriteTabRow wr{};
  wr.Rref = kNone16;
  wr.Wcod = -1;
  FixtureTable write_tab = table(kWriteTabType, kWriteTabName, wh, sizeof(WriteTabRow));
  write_tab.rows.push_back(bytes_of(wr));
  t.push_back(write_tab);

  GroupHeader kh = group_header("TB", "5");
  kh.Intervals[2] = '6';  // the cut left the rest of "5,60"
  KplHdrRow kr{};
  kr.Carried0[15] = 0xEE;
  kr.ReadAddr = kNone16;
  kr.WriteCode = -4095;
  FixtureTable kpl_hdr = table(kKplHdrType, kKplHdrName, kh, sizeof(KplHdrRow));
  kpl_hdr.rows.push_back(bytes_of(kr));
  t.push_back(kpl_hdr);

  // Type 5 with this name is no known kind, so its header and rows appear as hexadecimal strings,
  // "0102" and then "03" and "04", without field names or a "kind" key.
  t.push_back(FixtureTable{5, "FOREIGN", {1, 2}, 1, {{3}, {4}}});
  t.push_back(FixtureTable{7, "EMPTY", {}, 0, {}});
  // ODD has the type number of KPL_HDR, but its name and its lengths of 10 and 3 bytes don't
  // match. It checks that the type number alone doesn't make a table a known kind, so its bytes
  // must not be decoded as fields.
  t.push_back(FixtureTable{2001, "ODD", Bytes(10, 0x11), 3, {{1, 2, 3}}});
  t.push_back(FixtureTable{kReadTabType, kReadTabName, Bytes(12, 0x22), 160, {}});  // a header of no layout's length
  // Ten characters take up all of the index entry's ten-byte name, leaving no room for a
  // terminator. The name must still be read back whole, without running into the entry's next
  // number.
  t.push_back(FixtureTable{9, "TENCHARSXY", {0}, 2, {{0, 0}}});
  return t;
}

// Each test gets its own fixture object from GoogleTest and so its own scratch directory, which is
// why tests can reuse names such as a.ct and out.ct without seeing each other's files.
class Ctutil : public ::testing::Test {
 protected:
  std::string file(const std::string &name) const { return dir_.file(name); }

  // dump --json of `ct` written to `description`; the test fails when dump fails.
  nlohmann::ordered_json dump_json(const std::string &ct, const std::string &description) {
    // An EXPECT is used because a GoogleTest ASSERT can't return from a function with a result.
    // After a failed dump the function goes on, and the parse below then throws on output that
    // isn't JSON, which also fails the test.
    const Outcome o = ctutil({"dump", "--json", ct});
    EXPECT_EQ(o.status, 0) << o.err;
    // The description is stored exactly as dump printed it and not as the parsed document written
    // out again, so a build from this file tests dump's own output.
    write_text(description, o.out);
    return nlohmann::ordered_json::parse(o.out);
  }

  ScratchDir dir_;
};

// Dumps a file to JSON, builds a second file from that JSON and compares the two byte for byte.
// The case without tables covers a file that is just the 8-byte header, where there is no index
// entry and no data to copy.
TEST_F(Ctutil, DumpThenBuildGivesTheSameBytes) {
  struct Case {
    const char *name;
    std::vector<FixtureTable> tables;
  };
  const Case cases[] = {{"every kind", every_kind()}, {"no tables", {}}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write_ct_file(file("a.ct"), c.tables);
    dump_json(file("a.ct"), file("a.json"));
    const Outcome built = ctutil({"build", file("a.json"), file("b.ct")});
    ASSERT_EQ(built.status, 0) << built.err;
    EXPECT_EQ(built.out, "");
    EXPECT_EQ(read_bytes(file("b.ct")), read_bytes(file("a.ct")));
  }
}

// A directory sync that fails after the new file took OUT.ct's place: the
// file is written, and build says so, with the doubt and an error status,
// rather than that it could not be written.
TEST_F(Ctutil, BuildTheDiskDidNotConfirmSaysSo) {
  write_ct_file(file("a.ct"), every_kind());
  dump_json(file("a.ct"), file("a.json"));
  // The target exists beforehand with no tables in it. When it equals a.ct at the end, the new
  // bytes must have taken its place, although build returned status 2.
  write_ct_file(file("b.ct"), {});
  ScopedOps scoped;
  // Only the directory sync is replaced, so writing the new file and moving it into place go
  // through the usual operations and just the last confirmation fails. The replacement is
  // installed after a.ct and a.json are written, which keeps it to the build under test.
  scoped.ops.sync_dir = [](const std::string &) { return -1; };
  const Outcome o = ctutil({"build", file("a.json"), file("b.ct")});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "ctutil: " + file("b.ct") + ": written, but the disk did not confirm it: a power loss may undo the change\n");
  EXPECT_EQ(read_bytes(file("b.ct")), read_bytes(file("a.ct")));
}

TEST_F(Ctutil, JsonKeepsEveryByteReadably) {
  write_ct_file(file("a.ct"), every_kind());
  const auto doc = dump_json(file("a.ct"), file("a.json"));
  EXPECT_EQ(doc["version"], "0x0300");
  const auto &tables = doc["tables"];
  ASSERT_EQ(tables.size(), every_kind().size());

  const auto &server = tables[0];
  EXPECT_EQ(server["kind"], "server table");
  EXPECT_EQ(server["header"]["ServerIdent"], "OPC.Tank\xC3\xA4rm \xE2\x82\xAC \xC2\x81");
  // A text with bytes behind its terminator carries the whole field.
  EXPECT_EQ(server["header"]["ServerOptions"]["text"], "Mux=3");
  // Twenty digits are the first ten bytes of the field: five of "Mux=3", three zeros, the Z as 5a
  // and another zero. The text stops at the first zero, so these digits are where the Z is
  // preserved.
  EXPECT_EQ(server["header"]["ServerOptions"]["hex"].get<std::string>().substr(0, 20), "4d75783d330000005a00");
  EXPECT_EQ(server["header"]["ServerName"], "S1");
  EXPECT_EQ(server["rows"][0]["Unused162"], "0007");
  EXPECT_FALSE(server["rows"][1].contains("Unused162"));  // zero bytes are left out
  EXPECT_EQ(server["rows"][0]["ReadPrio"], 10);

  const auto &typb_row = tables[2]["rows"][0];
  EXPECT_EQ(typb_row["ReadName"], std::string(128, 'R'));
  EXPECT_EQ(typb_row["Radr"], "none");
  EXPECT_EQ(typb_row["Rref"], 0);
  EXPECT_EQ(typb_row["ReadCode"], -32767);

  EXPECT_EQ(tables[3]["kind"], "SERVER_TAB");
  EXPECT_TRUE(tables[3]["rows"][0]["ServerOptions"].is_object());
  EXPECT_EQ(tables[4]["header"]["RdIdx"], -1);
  EXPECT_EQ(tables[4]["header"]["MinAddr"], "none");
  // Eight digits for the first four bytes, with the 9 in the last of them, and 32 zeros for the
  // other sixteen. Once one byte of an unnamed range is nonzero the whole range is printed, so
  // build knows the position of each byte.
  EXPECT_EQ(tables[4]["rows"][0]["Zero136"], "00000009" + std::string(32, '0'));
  EXPECT_EQ(tables[5]["header"]["Fill"], 65535);  // a fill, not an address
  EXPECT_EQ(tables[6]["kind"], "KPL_HDR");
  EXPECT_EQ(tables[6]["header"]["Intervals"]["text"], "5");
  EXPECT_EQ(tables[7]["header"], "0102");
  // Rows of an unknown kind are plain hexadecimal strings, one for each row, in place of the
  // objects with field names that known kinds get.
  EXPECT_EQ(tables[7]["rows"], nlohmann::ordered_json::array({"03", "04"}));
  EXPECT_FALSE(tables[7].contains("kind"));
  EXPECT_FALSE(tables[8].contains("header"));
  EXPECT_FALSE(tables[9].contains("kind"));
  EXPECT_EQ(tables[10]["header"], std::string(24, '2'));  // READ_TAB whose header fits no layout
  EXPECT_EQ(tables[11]["name"], "TENCHARSXY");
}

TEST_F(Ctutil, OldAndLooseFilesBuildIntoTheCompactForm) {
  // Version 0x0200: 16-bit lengths; the table's data one byte behind a gap.
  Bytes old;
  put_u16(old, kCtMagic);
  put_u16(old, kCtVersionOld);
  put_u16(old, 1);
  put_u16(old, 5);
  put_name(old, "FOREIGN", 10);
  // The data offset: 6 bytes of file header (three 16-bit numbers), one index entry of 22 bytes
  // (type 2, name 10, offset 4, three 16-bit lengths and counts 6) and one gap byte, so the data
  // starts at byte 29.
  put_u32(old, 6 + 22 + 1);
  put_u16(old, 2);
  put_u16(old, 1);
  put_u16(old, 2);
  // FF is the gap byte, which belongs to no table. Bytes 1 and 2 are the header, and 3 and 4 are
  // two rows of one byte. The rebuilt file must hold the last four and not the FF.
  old.insert(old.end(), {0xFF, 1, 2, 3, 4});
  write_bytes(file("old.ct"), old);

  const Outcome list = ctutil({"list", file("old.ct")});
  ASSERT_EQ(list.status, 0) << list.err;
  EXPECT_NE(list.out.find("version 0x0200 (old layout), 1 tables"), std::string::npos) << list.out;

  // build writes the current layout only: the old file's description as it
  // stands is refused, and with the current version it gives the compact form.
  nlohmann::ordered_json doc = dump_json(file("old.ct"), file("old.json"));
  EXPECT_EQ(doc["version"], "0x0200");
  const Outcome refused = ctutil({"build", file("old.json"), file("new.ct")});
  EXPECT_EQ(refused.status, 2);
  EXPECT_EQ(refused.err, "ctutil: " + file("old.json") +
                             ": version: 0x0200 cannot be written, build writes version 0x0300 only (set \"version\" "
                             "to \"0x0300\" to write the tables in that layout); nothing written\n");
  EXPECT_FALSE(fs::exists(file("new.ct")));
  // Changing the version is all the description needs, since lengths and contents are stated
  // without regard to the layout. The edited document replaces old.json, so the same command that
  // was refused above now succeeds.
  doc["version"] = "0x0300";
  write_text(file("old.json"), doc.dump(2));
  ASSERT_EQ(ctutil({"build", file("old.json"), file("new.ct")}).status, 0);
  const Bytes compact = read_bytes(file("new.ct"));
  // The current layout has a file header of 8 bytes and index entries of 28, because the table
  // count, lengths and row count are 32 bits wide. With 4 bytes of data that makes 40, which
  // leaves no room for the old file's gap byte.
  ASSERT_EQ(compact.size(), 8u + 28u + 4u);
  // The version is stored with its low byte first, so 0x0300 appears as 00 and then 03, after the
  // two bytes of the magic number.
  EXPECT_EQ(compact[2], 0x00);
  EXPECT_EQ(compact[3], 0x03);
  const std::vector<FixtureTable> tables = read_ct_file(file("new.ct"));
  ASSERT_EQ(tables.size(), 1u);
  EXPECT_EQ(tables[0].name, "FOREIGN");
  EXPECT_EQ(tables[0].header, (Bytes{1, 2}));
  EXPECT_EQ(tables[0].rows, (std::vector<Bytes>{{3}, {4}}));
}

// A hand-written description: lengths of known layouts, fields and headers left out
// are taken as zero; numbers in hexadecimal; an edited text keeps the bytes
// behind its terminator.
TEST_F(Ctutil, HandWrittenDescription) {
  // The first 18 digits are 9 bytes, and the zeros fill up the field's 96 bytes, since a "hex"
  // value must cover the whole field. Its text "Mux=3" deliberately differs from the "text" given
  // beside it, which shows which of the two wins.
  const std::string hex = "4d75783d330000005a" + std::string(2 * 96 - 18, '0');  // "Mux=3", a Z behind it
  // No header_length or row_length is given, so build has to take both from the layouts that fit
  // the type and name. The description also has no version, and it carries "comment" keys at the
  // top and inside a row, which build must accept without storing them.
  write_text(file("description.json"), R"({"comment": "a plant", "tables": [
    {"type": 1, "name": "S1", "header": {"ServerName": "S1", "ServerOptions": {"text": "Mux=12", "hex": ")" +
                                    hex + R"("}},
     "rows": [{"comment": "a group", "Header": "TA", "Access": "0x0203", "Nr": -1}]},
    {"type": 2001, "name": "KPL_HDR", "rows": [{"ReadAddr": "none", "WriteCode": -1}]}]})");
  const Outcome o = ctutil({"build", file("description.json"), file("a.ct")});
  ASSERT_EQ(o.status, 0) << o.err;
  const std::vector<FixtureTable> t = read_ct_file(file("a.ct"));
  ASSERT_EQ(t.size(), 2u);
  ASSERT_EQ(t[0].header.size(), sizeof(ServerRecord));
  const auto server = as_record<ServerRecord>(t[0].header);
  // "text" replaces the start of the bytes from "hex": "Mux=12" and its terminator take bytes 0 to
  // 6, and byte 8 still holds the Z.
  EXPECT_STREQ(server.ServerOptions, "Mux=12");
  EXPECT_EQ(server.ServerOptions[8], 'Z');
  EXPECT_EQ(t[0].row_length, sizeof(GroupDefinition));
  const auto group = as_record<GroupDefinition>(t[0].rows[0]);
  EXPECT_EQ(group.Access, 0x0203);
  EXPECT_EQ(group.Nr, -1);
  EXPECT_EQ(group.ReadPrio, 0);
  // The KPL_HDR table was described without a header. It still gets the full 80 bytes of its
  // layout, all zero, instead of a header of length 0.
  EXPECT_EQ(t[1].header, Bytes(80, 0));
  const auto row = as_record<KplHdrRow>(t[1].rows[0]);
  // "none" in the description is the written form of 0xFFFF for an address field, the reverse of
  // what dump prints.
  EXPECT_EQ(row.ReadAddr, 0xFFFF);
  EXPECT_EQ(row.WriteCode, -1);
}

TEST_F(Ctutil, EditedTextKeepsTheBytesBehindIt) {
  ServerRecord server = server_record("S1", "", "FILE=items.txt Mux=3");
  write_ct_file(file("a.ct"), {server_table(server, {})});
  // The generator cuts the clause in place: " Mux=3" moves to the front.
  auto doc = dump_json(file("a.ct"), file("a.json"));
  EXPECT_TRUE(doc["tables"][0]["header"]["ServerOptions"].is_string());
  // "FILE=items.txt" is 14 characters long, so the 7 bytes from there are " Mux=3" and its
  // terminator. After the move the text ends at byte 6, and the bytes from 7 on still hold the
  // rest of the longer text. That is why the field is a plain string in the first dump and a text
  // with hex in the second.
  std::memmove(server.ServerOptions, server.ServerOptions + 14, 7);
  write_ct_file(file("b.ct"), {server_table(server, {})});
  doc = dump_json(file("b.ct"), file("b.json"));
  auto &options = doc["tables"][0]["header"]["ServerOptions"];
  EXPECT_EQ(options["text"], " Mux=3");
  // Only "text" is edited. The "hex" beside it still spells the old digit 3, so build has to lay
  // the new text over the old bytes and keep those behind the terminator.
  options["text"] = " Mux=4";
  write_text(file("c.json"), doc.dump());
  ASSERT_EQ(ctutil({"build", file("c.json"), file("c.ct")}).status, 0);
  Bytes expected = read_bytes(file("b.ct"));
  Bytes actual = read_bytes(file("c.ct"));
  ASSERT_EQ(actual.size(), expected.size());
  // Where the edited digit is in the file: behind the 8-byte file header and one 28-byte index
  // entry, at ServerOptions inside the table's header, and there at position 5 of " Mux=3", whose
  // leading space is position 0. This is the one byte that may differ from b.ct.
  const std::size_t at = 8 + 28 + offsetof(ServerRecord, ServerOptions) + 5;
  EXPECT_EQ(expected[at], '3');
  expected[at] = '4';
  EXPECT_EQ(actual, expected);
}

// Each description has one mistake, and its message must name the place as well as the reason:
// table number and name, row and field. The numbers lie just past a limit where there is one: -129
// for a field that starts at -128, 0x10000 for 16 bits, a 17-byte text for a field of 16 and an
// 11-byte name where 10 fit.
TEST_F(Ctutil, BadDescriptionsAreRefusedAndNothingIsWritten) {
  struct Case {
    const char *description;
    const char *message;
  };
  const Case cases[] = {
      {R"({"tables": [{"type": 1, "name": "S1", "header": {"ServerNam": "S1"}}]})",
       "table 0 (S1) header field ServerNam: unknown field of ServerRecord"},
      {R"({"tables": [{"type": 5, "name": "F"}, {"type": 3, "name": "TB", "rows": [{}, {"Radr": 70000}]}]})",
       "table 1 (TB) row 1 field Radr: 70000 is out of range 0..65535"},
      {R"({"tables": [{"type": 3, "name": "TB", "rows": [{"Rcod": -129}]}]})",
       "field Rcod: -129 is out of range -128..127"},
      {R"({"tables": [{"type": 3, "name": "TB", "rows": [{"Array": "none"}]}]})",
       "field Array: must be a whole number"},
      {R"({"tables": [{"type": 3, "name": "TB", "rows": [{"Radr": 1.5}]}]})",
       "field Radr: must be a whole number or \"none\""},
      {R"({"tables": [{"type": 3, "name": "TB", "rows": [{"Wadr": "0x10000"}]}]})",
       "field Wadr: 0x10000 is out of range"},
      {R"({"tables": [{"type": 2, "name": "TA", "header": {"TableName": "SEVENTEEN_LETTERS"}}]})",
       "table 0 (TA) header field TableName: text of 17 bytes is longer than its field of 16"},
      {R"({"tables": [{"type": 2, "name": "TA", "header": {"TableName": "T\u4e2d"}}]})",
       "field TableName: the character U+4E2D has no Windows-1252 byte"},
      {R"({"tables": [{"type": 2, "name": "TA", "header": {"Unused74": "00"}}]})",
       "field Unused74: needs 2 bytes of hexadecimal digits, not 1"},
      {R"({"tables": [{"type": 2, "name": "TA", "header": {"Intervals": {"text": "5", "hex": "35"}}}]})",
       "field Intervals hex: needs 36 bytes"},
      {R"({"tables": [{"type": 1, "name": "S1",)", "malformed JSON: parse error at line 1"},
      {R"({"tables": [{"type": 1, "name": "S1", "name": "S2"}]})", "malformed JSON: the key \"name\" appears twice"},
      {R"({"tables": [{"type": 1, "name": "S1", "colour": 1}]})", "table 0 (S1): unknown key \"colour\""},
      {R"({"tables": [{"type": 1}]})", "table 0: has no \"name\""},
      {R"({"tables": [{"type": 1, "name": "ELEVENCHARS"}]})", "table 0 name: name of 11 bytes is longer than 10"},
      {R"({"tables": [{"type": 70000, "name": "X"}]})", "table 0 (X) type: 70000 is out of range 0..65535"},
      {R"({"tables": [{"type": 2002, "name": "X", "kind": "WRITE_TAB"}]})",
       "table 0 (X) kind: \"WRITE_TAB\" does not fit: by its type, name and lengths the table is a READ_TAB table"},
      {R"({"tables": [{"type": 5, "name": "F", "header": {"A": 1}}]})",
       "table 0 (F) header: fields given, but this table's kind is not known"},
      {R"({"tables": [{"type": 2, "name": "TA", "header_length": 90, "header": {}}]})",
       "fields of GroupHeader need a length of 80, not 90"},
      {R"({"tables": [{"type": 5, "name": "F", "rows": ["01", "0203"]}]})",
       "table 0 (F) row 1: needs 1 bytes of hexadecimal digits, not 2"},
      {R"({"tables": [{"type": 5, "name": "F", "row_length": 0, "rows": [""]}]})",
       "table 0 (F) rows: rows need a row_length above 0"},
      {R"({"tables": {}})", "the description needs a \"tables\" array"},
      {R"({"version": "0x0400", "tables": []})", "version: must be a CT file version from 0x0200 to 0x0300"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.description);
    write_text(file("bad.json"), c.description);
    const Outcome o = ctutil({"build", file("bad.json"), file("out.ct")});
    EXPECT_EQ(o.status, 2);
    EXPECT_NE(o.err.find(c.message), std::string::npos) << o.err;
    EXPECT_NE(o.err.find("; nothing written\n"), std::string::npos) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << "one line";
    EXPECT_FALSE(fs::exists(file("out.ct")));
  }
  // An existing file keeps its bytes.
  write_bytes(file("out.ct"), {1, 2, 3});
  // bad.json still holds the last case of the loop, so this build is refused as well. The loop
  // only showed that no new file appears; this shows that a refused build doesn't touch a file
  // that is already there.
  EXPECT_EQ(ctutil({"build", file("bad.json"), file("out.ct")}).status, 2);
  EXPECT_EQ(read_bytes(file("out.ct")), (Bytes{1, 2, 3}));
}

// JSON nested deeper than any description is refused before anything walks
// it, at the top and inside a value whose message quotes it.
TEST_F(Ctutil, DeeplyNestedJsonIsRefused) {
  struct Case {
    const char *what;
    std::string description;
    const char *message;
  };
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  // The objects are opened and left open, so the text is malformed too. The expected message is
  // the one about depth, which means the limit must act while the text is being read and before
  // its missing end is noticed.
  const auto objects = [](std::size_t depth) {
    std::string text;
    for (std::size_t i = 0; i < depth; ++i) text += R"({"a": )";
    return text;
  };
  // The enclosing object counts as one level. With 64 arrays in it the depth is 65 and is refused;
  // with 63 it is 64, which passes the limit and fails later for another reason, that table 0 is
  // an array and not an object. The last two cases thus fix the limit from both sides.
  const Case cases[] = {
      {"100000 arrays in tables", R"({"tables": )" + nested(100000) + "}",
       "the JSON nests objects and arrays more than 64 deep"},
      {"100000 arrays as a version", R"({"version": )" + nested(100000) + R"(, "tables": []})",
       "the JSON nests objects and arrays more than 64 deep"},
      {"100000 objects, never closed", objects(100000), "the JSON nests objects and arrays more than 64 deep"},
      {"65 deep", R"({"tables": )" + nested(64) + "}", "the JSON nests objects and arrays more than 64 deep"},
      {"64 deep", R"({"tables": )" + nested(63) + "}", "table 0: must be an object"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    write_text(file("deep.json"), c.description);
    const Outcome o = ctutil({"build", file("deep.json"), file("out.ct")});
    EXPECT_EQ(o.status, 2);
    // The whole message is compared and not a part of it, so a refusal that quoted the 100000
    // brackets would fail here.
    EXPECT_EQ(o.err, "ctutil: " + file("deep.json") + ": " + c.message + "; nothing written\n");
    EXPECT_FALSE(fs::exists(file("out.ct")));
  }
}

#ifndef _WIN32
// A build killed before its commit file took the target's place leaves the
// target as it was and its commit file behind; the next build removes that
// file (its process no longer runs), never one of a running process.
TEST_F(Ctutil, BuildRemovesWhatAKilledBuildLeft) {
  write_ct_file(file("a.ct"), every_kind());
  dump_json(file("a.ct"), file("a.json"));
  write_ct_file(file("old.ct"), {});
  const std::string target = file("out.ct");
  fs::copy_file(file("old.ct"), target);
  // This commit file is named after the parent of the test process, which is still running during
  // the test. It stands for the unfinished build of another live process, and the cleanup must
  // leave it alone.
  const std::string running = atomic_temp_name(target, static_cast<uint64_t>(::getppid()), 0x5eed5eed);
  write_text(running, "being written");
  // Written out before the fork so that the child doesn't inherit buffered text it could write a
  // second time.
  std::fflush(nullptr);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Killed when the complete commit file is forced to the disk.
    ScopedOps dying;
    // At this point the commit file has its full contents but hasn't been moved over the target,
    // so the child dies between the two steps. SIGKILL can't be caught, so no cleanup code of the
    // build runs; the return after it just gives the lambda its result type.
    dying.ops.sync_file = [](std::FILE *) {
      ::raise(SIGKILL);
      return -1;
    };
    std::ostringstream out;
    std::ostringstream err;
    const std::vector<std::string> args{"build", file("a.json"), target};
    // If the build came back without being killed, the child would leave through _exit at once. It
    // would not go on with the parent's checks and the other tests, and the parent would see a
    // normal exit and fail its check for SIGKILL.
    run_ctutil(args, out, err);
    ::_exit(0);
  }
  int status = 0;
  // Waiting also removes the dead child from the process table. Until then its number would still
  // belong to a process, and the next build could take its commit file for that of a running one.
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;
  // The dot behind the process number is part of the prefix, so that number 123 doesn't match a
  // file of process 1234.
  const std::string killed = target + "~new." + std::to_string(child) + ".";
  // Lists the commit files of the whole scratch directory, whichever process they belong to. The
  // names are sorted because a directory iterator gives them in no particular order, and the
  // result is later compared with a list.
  const auto commit_files = [&] {
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(dir_.path())) {
      if (entry.path().string().find("~new.") != std::string::npos) names.push_back(entry.path().string());
    }
    std::sort(names.begin(), names.end());
    return names;
  };
  const std::vector<std::string> left = commit_files();
  // The two files are the one planted for the running process and the one the killed child left.
  // Without this check the test could pass even if the child had died before creating its commit
  // file.
  ASSERT_EQ(left.size(), 2u);
  EXPECT_EQ(std::count_if(left.begin(), left.end(), [&](const std::string &n) { return n.starts_with(killed); }), 1);
  EXPECT_EQ(read_bytes(target), read_bytes(file("old.ct")));

  const Outcome o = ctutil({"build", file("a.json"), target});
  ASSERT_EQ(o.status, 0) << o.err;
  EXPECT_EQ(read_bytes(target), read_bytes(file("a.ct")));
  EXPECT_EQ(commit_files(), std::vector<std::string>{running});
}
#endif

TEST_F(Ctutil, ListShowsTheIndex) {
  write_ct_file(file("a.ct"), every_kind());
  const Outcome o = ctutil({"list", file("a.ct")});
  ASSERT_EQ(o.status, 0) << o.err;
  // A find that gives 0 means the output begins with this line; the index lines follow it.
  EXPECT_EQ(o.out.find(file("a.ct") + ": CT file version 0x0300, 12 tables\n"), 0u) << o.out;
  // The last four columns are header length, row length, row count and data offset. The first
  // table's data starts right behind the index, at 8 + 12 x 28 = 344.
  EXPECT_NE(o.out.find("    0     1  S1          server table        368        164          2         344\n"),
            std::string::npos)
      << o.out;
  EXPECT_NE(o.out.find("    7     5  FOREIGN     -                     2          1          2"), std::string::npos);
}

TEST_F(Ctutil, DumpListsFieldsByName) {
  write_ct_file(file("a.ct"), every_kind());
  const Outcome o = ctutil({"dump", file("a.ct")});
  ASSERT_EQ(o.status, 0) << o.err;
  // Taken from several tables: signed numbers also show their bits in hexadecimal, a byte without
  // a character is escaped, and runs of zeros are folded. ServerOptions is 96 bytes long, so its
  // fold ends at offset 005f. The unknown table's row shows plain bytes, having no fields to name.
  const char *expected[] = {
      "table 4 \"READ_TAB\": type 2002 (READ_TAB), header 428 bytes, 2 rows of 160 bytes\n",
      "    RdIdx                         -1  0xffffffff\n",
      "    MinAddr                     none\n",
      "    ServerIdent          \"OPC.Tank\xC3\xA4rm \xE2\x82\xAC \\x81\"\n",
      "    ServerOptions        \"Mux=3\"\n"
      "                         bytes behind the terminator; the whole field:\n"
      "      0000  4d 75 78 3d 33 00 00 00 5a 00 00 00 00 00 00 00\n"
      "      0010  (zero up to 005f)\n",
      "    Zero24               (216 zero bytes)\n",
      "  row 1 (1 bytes)\n      0000  04\n",
  };
  for (const char *line : expected) EXPECT_NE(o.out.find(line), std::string::npos) << line;
}

// Options may stand anywhere; errors are one line on standard error.
TEST_F(Ctutil, CommandLine) {
  write_ct_file(file("a.ct"), {});
  // Compared in full, with the option behind the file name. It fixes the two-space indentation,
  // the empty array on one line and the newline at the end.
  EXPECT_EQ(ctutil({"dump", file("a.ct"), "--json"}).out, "{\n  \"version\": \"0x0300\",\n  \"tables\": []\n}\n");

  struct Case {
    std::vector<std::string> args;
    std::string message;
  };
  // Several cases fix which complaint comes first. An unknown option is reported even when --help
  // is given, and an unknown command even when --help follows it, so help doesn't hide a mistyped
  // command line.
  const Case cases[] = {
      {{}, "ctutil: no command given"},
      {{"show", "x"}, "ctutil: unknown command show"},
      {{"dump"}, "ctutil: usage: ctutil dump [--json] FILE.ct"},
      {{"list", "--verbose", "x"}, "ctutil: unknown option --verbose"},
      {{"--help", "--verbose"}, "ctutil: unknown option --verbose"},
      {{"--versions"}, "ctutil: unknown option --versions"},
      {{"show", "--help"}, "ctutil: unknown command show"},
      {{"list", "--json", file("a.ct")}, "ctutil: --json belongs to dump, diff and check"},
      {{"list", file("missing.ct")}, "ctutil: " + file("missing.ct") + ": no such file"},
      {{"dump", file("description.txt")}, "ctutil: " + file("description.txt") + ": not a CT file"},
      {{"build", file("missing.json"), file("b.ct")}, "ctutil: " + file("missing.json") + ": no such file"},
      {{"map", "plant", "-o"}, "ctutil: -o needs a file name"},
      {{"map", "plant", "--output"}, "ctutil: --output needs a file name"},
      {{"list", "--output", "p.html", file("a.ct")}, "ctutil: -o belongs to map"},
      // Options of other commands are told in the order of the command table.
      {{"list", "-o", "p.html", "--json", file("a.ct")}, "ctutil: --json belongs to dump"},
      {{"list", file("a.ct"), "x"}, "ctutil: usage: ctutil list FILE.ct"},
  };
  // The table above only built the path; the file has to exist before the loop runs. Its content
  // is a valid description, so dump must refuse it for not being a CT file and not for being
  // absent.
  write_text(file("description.txt"), "{\"tables\": []}");
  for (const Case &c : cases) {
    const Outcome o = ctutil(c.args);
    EXPECT_EQ(o.status, 2) << c.message;
    // Searching backwards from position 0 can match at the start only, so this checks that the
    // message begins as expected; the rest, such as a usage hint, is left open.
    EXPECT_EQ(o.err.rfind(c.message, 0), 0u) << o.err;
    EXPECT_EQ(o.err.find('\n'), o.err.size() - 1) << o.err;
  }
}

// Handlers ask for options by identifier and messages name them by
// spelling: an option several commands take is spelt one way in every row,
// and no two options share a spelling.
TEST(CommandTable, EachOptionHasOneSpelling) {
  // The first map finds an option taken by several commands, the second finds two options with one
  // spelling. Both refer into the command table instead of copying it, so they are valid only as
  // long as the table is.
  std::map<Option, const OptionDef *> by_id;
  std::map<std::string_view, Option> by_spelling;
  for (const CommandDef &command : ctutil_commands()) {
    for (const OptionDef &option : command.options) {
      SCOPED_TRACE(std::string(command.name) + " " + std::string(option.name));
      // emplace keeps the entry that is already there and then reports `fresh` as false. The first
      // row met for an option is therefore the reference, and each later row for it is compared
      // with that one.
      const auto [first, fresh] = by_id.emplace(option.id, &option);
      if (!fresh) {
        EXPECT_EQ(first->second->name, option.name);
        EXPECT_EQ(first->second->alias, option.alias);
        EXPECT_EQ(first->second->value, option.value);
      }
      for (const std::string_view spelling : {option.name, option.alias}) {
        // An option without an alias has an empty one. If those were entered too, two such options
        // would appear to share a spelling.
        if (spelling.empty()) continue;
        const auto [known, added] = by_spelling.emplace(spelling, option.id);
        // A spelling may be met again when another command takes the same option. It is an error
        // only if it then belongs to a different identifier.
        EXPECT_TRUE(added || known->second == option.id);
      }
    }
  }
}

// Help and version go to standard output with status 0, wherever the option
// stands; a command's help tells its own use.
TEST_F(Ctutil, HelpAndVersion) {
  struct Case {
    std::vector<std::string> args;
    std::string begins;  // the output's start
    std::string holds;   // a line further on
  };
  // The build's version, then the product version the generator writes.
  const std::string version_line = std::string("ctutil ") + kBuildVersion + " (DAD_AVAZ V7.02e)\n";
  // The file names in the diff cases were not created in this test, yet the status is 0: help and
  // version are answered before a command opens its files. The cases also place the option before
  // and behind the command.
  const Case cases[] = {
      {{"--help"}, "usage: ctutil COMMAND", "  ctutil COMMAND --help            what COMMAND does and prints\n"},
      {{"-h"}, "usage: ctutil COMMAND", "  ctutil --version "},
      {{"--version"}, version_line, ""},
      {{"diff", "a.ct", "--version"}, version_line, ""},
      {{"list", "--help"}, "usage: ctutil list FILE.ct\n", "Exit status: 0 listed, 2 error.\n"},
      {{"dump", "--help"}, "usage: ctutil dump [--json] FILE.ct\n", "  --json "},
      {{"build", "--help"}, "usage: ctutil build TABLES.json OUT.ct\n", "A bad description writes nothing"},
      {{"--help", "diff"}, "usage: ctutil diff [--json] OLD.ct NEW.ct\n",
       "Exit status: 0 the files hold the same tables, 1 they differ, 2 error.\n"},
      {{"diff", "old.ct", "new.ct", "--help"}, "usage: ctutil diff [--json] OLD.ct NEW.ct\n", "row R removed"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome o = ctutil(c.args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.err, "");
    EXPECT_EQ(o.out.rfind(c.begins, 0), 0u) << o.out;
    EXPECT_NE(o.out.find(c.holds), std::string::npos) << o.out;
    EXPECT_EQ(o.out.back(), '\n');
  }
}

// The general usage text, made from the command table: every command's
// lines, their texts in one column.
TEST_F(Ctutil, UsageTextListsEveryCommand) {
  // Compared as a whole, so a change to any command's usage lines has to be made here too. The
  // texts start behind 35 characters: "ctutil diff --json OLD.ct NEW.ct" just fits with one space
  // left, while the longer use of check puts its text on the next line.
  EXPECT_EQ(ctutil({"--help"}).out,
            "usage: ctutil COMMAND [--json] ARGUMENTS\n"
            "See and author CT files (kpl.ct, kplrsq.ct, rsq.ct).\n"
            "\n"
            "  ctutil list FILE.ct              the file's version and index: one line per table\n"
            "  ctutil dump FILE.ct              every table, its header and rows decoded by field name\n"
            "  ctutil dump --json FILE.ct       the same as a JSON document, the description that build reads\n"
            "  ctutil build TABLES.json OUT.ct  writes OUT.ct from a description (\"-\": standard input); the\n"
            "                                   inverse of dump --json (version 0x0300); a bad one writes nothing\n"
            "  ctutil diff OLD.ct NEW.ct        tables and rows added, removed or moved, and the fields that\n"
            "                                   changed; rows are followed by content\n"
            "  ctutil diff --json OLD.ct NEW.ct the same as a JSON document\n"
            "  ctutil map APPDIR [-o FILE.html] one self-contained page that maps the request blocks and items\n"
            "                                   of APPDIR/shared/ct/kplrsq.ct onto their addresses (default\n"
            "                                   FILE: kplrsq-map.html in the working directory; \"-\": standard output)\n"
            "  ctutil check [--json | --sarif] [--detail] APPDIR\n"
            "                                   what the next start would make of the plant: errors, mistakes\n"
            "                                   that pass without one, tables that would change; writes nothing\n"
            "  ctutil COMMAND --help            what COMMAND does and prints\n"
            "  ctutil --help                    this text\n"
            "  ctutil --version                 the build's version and the product version\n"
            "\n"
            "Options may stand anywhere; \"--\" ends them. Exit status: 0 success, 2 error;\n"
            "diff: 0 same, 1 different, 2 error.\n"
            "check: 0 nothing to report, 1 warnings, 2 errors, 3 nothing to check.\n");
}

TEST_F(Ctutil, DumpRefusesTablesOutsideTheFile) {
  Bytes ct;
  put_u16(ct, kCtMagic);
  put_u16(ct, kCtVersion);
  put_u32(ct, 1);
  put_u16(ct, 5);
  put_name(ct, "BIG", 10);
  // The offset is 8 + 28 = 36, which is exactly where this file ends. The table claims 4 bytes of
  // header and 1000 x 1000000 bytes of rows behind that, so dump has to compare the claim with the
  // file's size before it reserves memory for the rows.
  put_u32(ct, 36);
  put_u32(ct, 4);
  put_u32(ct, 1000);
  put_u32(ct, 1000000);  // far more rows than the file holds
  write_bytes(file("big.ct"), ct);
  const Outcome o = ctutil({"dump", file("big.ct")});
  EXPECT_EQ(o.status, 2);
  EXPECT_EQ(o.err, "ctutil: " + file("big.ct") + ": table 0 (BIG) does not lie inside the file\n");
  EXPECT_EQ(ctutil({"list", file("big.ct")}).status, 0);  // the index alone can be listed
}

// A CT file of `entries` index entries that all name the same `data_size`
// bytes of rows of 4 bytes behind the index.
Bytes shared_data_file(uint32_t entries, uint32_t data_size) {
  // `data_size` should be a multiple of 4, the row length, because the row count is a whole-number
  // division. All entries get the same offset, 8 + 28 x entries, the first byte behind the index,
  // so each table taken alone lies inside the file and only their sum is too large.
  Bytes ct;
  put_u16(ct, kCtMagic);
  put_u16(ct, kCtVersion);
  put_u32(ct, entries);
  for (uint32_t n = 0; n < entries; ++n) {
    put_u16(ct, 5);
    put_name(ct, "T" + std::to_string(n), 10);
    put_u32(ct, 8 + 28 * entries);
    put_u32(ct, 0);
    put_u32(ct, 4);
    put_u32(ct, data_size / 4);
  }
  ct.resize(ct.size() + data_size, 0x5A);
  return ct;
}

// Index entries that share data would make dump, diff and map need memory
// and time in proportion to entries x data: together the tables may claim
// no more than the file's size. Within that, a damaged file still shows.
TEST_F(Ctutil, IndexEntriesThatShareDataBeyondTheFileAreRefused) {
  // The file is 8 + 50 x 28 + 1000 = 2408 bytes long, while its 50 tables together claim 50000
  // bytes.
  const Bytes shared = shared_data_file(50, 1000);
  write_bytes(file("shared.ct"), shared);
  const fs::path appdir = dir_.path() / "app";
  write_bytes(make_ct_dir(appdir) / "kplrsq.ct", shared);
  const std::string message = ": the tables claim more data than the file's " + std::to_string(shared.size()) +
                              " bytes: index entries share data (ctutil list shows the index)\n";
  const std::vector<std::string> commands[] = {
      {"dump", file("shared.ct")},
      {"dump", "--json", file("shared.ct")},
      {"diff", file("shared.ct"), file("shared.ct")},
      {"map", appdir.string(), "-o", file("map.html")},
  };
  for (const std::vector<std::string> &args : commands) {
    SCOPED_TRACE(args[0]);
    const Outcome o = ctutil(args);
    EXPECT_EQ(o.status, 2);
    // The refusal has to come before the first table is printed, so not even the start of a dump
    // may appear.
    EXPECT_EQ(o.out, "");
    EXPECT_NE(o.err.find(message), std::string::npos) << o.err;
  }
  EXPECT_FALSE(fs::exists(file("map.html")));
  EXPECT_EQ(ctutil({"list", file("shared.ct")}).status, 0);  // the index alone can be listed

  // Two entries sharing 4 bytes claim 8 of the file's 68.
  write_bytes(file("two.ct"), shared_data_file(2, 4));
  const Outcome two = ctutil({"dump", file("two.ct")});
  EXPECT_EQ(two.status, 0) << two.err;
  EXPECT_NE(two.out.find("table 1 \"T1\""), std::string::npos) << two.out;
}

// Declared here because the output tests come before the definition, which stands with the diff
// tests it mainly serves.
std::vector<FixtureTable> diff_tables();

// The commands that print, with their exit status when what they print is
// written.
struct PrintingCase {
  std::vector<std::string> args;
  int status_when_written;
};

// diff is listed twice, once with different files and once with the same file, so its own results
// 1 and 0 must both turn into 2 when the output fails.
std::vector<PrintingCase> printing_cases(const std::string &a, const std::string &b) {
  return {
      {{"list", a}, 0},
      {{"dump", a}, 0},
      {{"dump", "--json", a}, 0},
      {{"diff", a, b}, 1},
      {{"diff", a, a}, 0},
      {{"--help"}, 0},
      {{"dump", "--help"}, 0},
      {{"--version"}, 0},
  };
}

// An output that takes nothing, as a full disk or a closed pipe.
class RefusingOutput : public std::streambuf {
 protected:
  // Both ways into a stream buffer are refused, single characters here and blocks in xsputn. With
  // just one overridden, part of the output could still seem to be written and the stream might
  // not report a failure.
  int_type overflow(int_type) override { return traits_type::eof(); }
  std::streamsize xsputn(const char *, std::streamsize) override { return 0; }
};

// Output that cannot be written is an error of every command that prints,
// whatever the command's own outcome, on every system.
TEST_F(Ctutil, OutputThatCannotBeWrittenIsAnError) {
  write_ct_file(file("a.ct"), every_kind());
  write_ct_file(file("b.ct"), diff_tables());
  for (const PrintingCase &c : printing_cases(file("a.ct"), file("b.ct"))) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    // First the command runs with an output that works, to show that its arguments are right.
    // Otherwise the status 2 expected below could come from a mistake in the command itself.
    EXPECT_EQ(ctutil(c.args).status, c.status_when_written);

    RefusingOutput refusing;
    std::ostream out(&refusing);
    std::ostringstream err;
    EXPECT_EQ(run_ctutil(c.args, out, err), 2);
    EXPECT_EQ(err.str(), "ctutil: standard output cannot be written\n");
  }
}

#ifndef _WIN32
// The same on the console as main binds it, with standard output on a full
// disk: a cut-short dump never passes for a whole one.
TEST_F(Ctutil, OutputThatCannotBeWrittenIsAnErrorPosix) {
  write_ct_file(file("a.ct"), every_kind());
  write_ct_file(file("b.ct"), diff_tables());
  for (const PrintingCase &c : printing_cases(file("a.ct"), file("b.ct"))) {
    SCOPED_TRACE(::testing::PrintToString(c.args));
    const Outcome o = ctutil_to_full_output(c.args);
    EXPECT_EQ(o.status, 2);
    EXPECT_EQ(o.err, "ctutil: standard output cannot be written\n");
  }
}
#endif

// ------------------------------------------------------------------- diff

// Tables 0-4: a SERVER_TAB, READ_TABs of the groups TA, TB and TC with two
// rows each, a table of an unknown kind; 5 and 6: a TYP-B table of group TB
// and its KPL_HDR table with five rows each.
std::vector<FixtureTable> diff_tables() {
  std::vector<FixtureTable> t;
  ServerTabHeader st{};
  set_field_text(st.Version, "DAD_AVAZ V7.02e");
  t.push_back(table(kServerTabType, kServerTabName, st, sizeof(ServerTabRow)));
  for (const char *name : {"TA", "TB", "TC"}) {
    ReadTabHeader rh{};
    set_field_text(rh.Header, name);
    FixtureTable read = table(kReadTabType, kReadTabName, rh, sizeof(ReadTabRow));
    // Rows are named after their group, such as "TA.V0" with Radr 0 and "TA.V1" with Radr 10. The
    // names differ across the tables, so the expected texts below show which table and row diff
    // has followed.
    for (int r = 0; r < 2; ++r) {
      ReadTabRow row{};
      set_field_text(row.ReadName, std::string(name) + ".V" + std::to_string(r));
      row.Radr = static_cast<uint16_t>(10 * r);
      row.Array = 1;
      row.Rlen = 2;
      read.rows.push_back(bytes_of(row));
    }
    t.push_back(read);
  }
  t.push_back(FixtureTable{5, "FOREIGN", {1, 2, 3, 4}, 0, {}});

  std::vector<ItemRecord> items;
  FixtureTable kpl_hdr = table(kKplHdrType, kKplHdrName, group_header("TB"), sizeof(KplHdrRow));
  for (const char *name : {"A", "B", "C", "D", "E"}) {
    ItemRecord item = typb_item(std::string("PLC1.") + name, name[0] == 'B' ? "" : "=", 3, 3);
    // The address comes from the number of items so far, so A to E get 40, 42, 44, 46 and 48. B
    // has no write name and no write address, and is therefore shown with "WriteAddr none" when
    // its KPL_HDR row is removed.
    item.Radr = static_cast<uint16_t>(40 + 2 * items.size());
    item.ReadAddr = item.Radr;
    item.WriteAddr = name[0] == 'B' ? kNone16 : item.Radr;
    items.push_back(item);
    KplHdrRow row{};
    // The KPL_HDR row is a copy of the item's bytes from kItemRsqOffset on, so the addresses must
    // be set before this line. The copy leaves out the names, and that is why diff describes these
    // rows by their addresses.
    std::memcpy(&row, reinterpret_cast<const uint8_t *>(&item) + kItemRsqOffset, sizeof row);
    kpl_hdr.rows.push_back(bytes_of(row));
  }
  t.push_back(typb_table(group_header("TB"), items));
  t.push_back(kpl_hdr);
  return t;
}

// Edits one record in place: row -1 means the header, any other number a row, which must exist.
// The bytes are copied into a record and written back whole, so Record must be the type the table
// was built with or the length would change. Callers name the type themselves, because it can't be
// deduced from a lambda.
template <class Record>
void change(FixtureTable *t, int row, const std::function<void(Record *)> &edit) {
  Bytes &bytes = row < 0 ? t->header : t->rows[static_cast<std::size_t>(row)];
  Record r = as_record<Record>(bytes);
  edit(&r);
  bytes = bytes_of(r);
}

// The rows behind the erased one move up by one. An edit that names rows by their old numbers
// therefore has to come first.
void erase_row(FixtureTable *t, std::size_t row) { t->rows.erase(t->rows.begin() + static_cast<std::ptrdiff_t>(row)); }

// The whole output of diff for one edit of diff_tables(): what changed, and
// nothing about what did not.
TEST_F(Ctutil, DiffNamesWhatChanged) {
  struct Case {
    const char *name;
    std::function<void(std::vector<FixtureTable> *)> edit;
    std::string out;
  };
  const Case cases[] = {
      {"a field of one row",
       [](auto *t) { change<ReadTabRow>(&(*t)[3], 1, [](ReadTabRow *r) { r->Radr = 14; }); },
       "READ_TAB \"TC\" (table 3) row 1 (ReadName \"TC.V1\"):\n"
       "    Radr                         10 -> 14\n"},
      {"a text and a none",
       [](auto *t) {
         change<ReadTabRow>(&(*t)[1], 0, [](ReadTabRow *r) {
           set_field_text(r->ReadName, "TA.X");
           r->Radr = kNone16;
         });
       },
       "READ_TAB \"TA\" (table 1) row 0 (ReadName \"TA.V0\"):\n"
       "    ReadName                     \"TA.V0\" -> \"TA.X\"\n"
       "    Radr                         0 -> none\n"},
      {"bytes behind a terminator and unnamed bytes",
       [](auto *t) {
         // "TB" ends at byte 2, so byte 5 is behind the terminator and must be reported apart from
         // the text. The two neighbouring bytes of Zero58 are reported as one range, numbered by
         // their place in the record.
         change<ReadTabHeader>(&(*t)[2], -1, [](ReadTabHeader *h) {
           h->Header[5] = 'x';
           h->Zero58[0] = 0xAB;
           h->Zero58[1] = 0xCD;
         });
       },
       "READ_TAB \"TB\" (table 2) header:\n"
       "    Header behind its end, byte 5 00 -> 78\n"
       "    Zero58 bytes 58..59          0000 -> abcd\n"},
      {"bytes of an unknown table",
       [](auto *t) { (*t)[4].header[2] = 9; },
       "FOREIGN (table 4) header:\n"
       "    byte 2                       03 -> 09\n"},
      {"a group's table removed from the middle: the groups behind it stay silent",
       [](auto *t) { t->erase(t->begin() + 2); },
       "removed READ_TAB \"TB\" (table 2)\n"},
      {"a group renamed",
       [](auto *t) { change<ReadTabHeader>(&(*t)[2], -1, [](ReadTabHeader *h) { set_field_text(h->Header, "TX"); }); },
       "removed READ_TAB \"TB\" (table 2)\n"
       "added   READ_TAB \"TX\" (table 2)\n"},
      {"a table moved",
       [](auto *t) { std::rotate(t->begin() + 1, t->begin() + 4, t->begin() + 5); },
       "moved   FOREIGN (table 4 -> 1)\n"},
      {"a table added",
       [](auto *t) { t->push_back(FixtureTable{6, "NEW", {}, 0, {}}); },
       "added   NEW (table 7)\n"},
      {"a second table of a group",
       [](auto *t) { t->push_back((*t)[3]); },
       "added   READ_TAB \"TC\"#2 (table 7)\n"},
      {"the type changed",
       [](auto *t) { (*t)[4].type = 6; },
       "FOREIGN (table 4):\n"
       "    type                         5 -> 6\n"},
      {"a row removed from the middle: one line",
       [](auto *t) { erase_row(&(*t)[5], 2); },
       "TB (table 5) row 2 removed: ReadName \"PLC1.C\", WriteName \"=\"\n"},
      {"a row of no name removed from the middle: its addresses",
       [](auto *t) { erase_row(&(*t)[6], 1); },
       "KPL_HDR \"TB\" (table 6) row 1 removed: ReadAddr 42, WriteAddr none\n"},
      {"a row added in the middle",
       [](auto *t) { (*t)[5].rows.insert((*t)[5].rows.begin() + 1, bytes_of(typb_item("", "PLC1.NEW", 0, 0))); },
       "TB (table 5) row 1 added: WriteName \"PLC1.NEW\"\n"},
      {"a row added at the end",
       [](auto *t) { (*t)[2].rows.push_back(bytes_of(ReadTabRow{})); },
       "READ_TAB \"TB\" (table 2) row 2 added: ReadName \"\"\n"},
      {"a row removed and a row behind it changed",
       [](auto *t) {
         // The change comes before the removal, so 3 is still the old number of PLC1.D. Once row 1
         // is gone it is row 2, which gives the expected "row 3 -> 2".
         change<ItemRecord>(&(*t)[5], 3, [](ItemRecord *r) { r->Rlen = 4; });
         erase_row(&(*t)[5], 1);
       },
       "TB (table 5) row 1 removed: ReadName \"PLC1.B\"\n"
       "TB (table 5) row 3 -> 2 (ReadName \"PLC1.D\", WriteName \"=\"):\n"
       "    Rlen                         0 -> 4\n"},
      {"a row replaced by an unlike one",
       [](auto *t) {
         // Both names, three addresses and two codes change at once, so little of the old row is
         // left and diff must tell a removal and an addition. In the case "a text and a none" a
         // row with a new name and address is still followed as one changed row.
         change<ItemRecord>(&(*t)[5], 2, [](ItemRecord *r) {
           set_field_text(r->ReadName, "PLC2.X");
           set_field_text(r->WriteName, "");
           r->Radr = r->ReadAddr = r->WriteAddr = 7;
           r->ReadCode = r->WriteCode = 9;
         });
       },
       "TB (table 5) row 2 removed: ReadName \"PLC1.C\", WriteName \"=\"\n"
       "TB (table 5) row 2 added: ReadName \"PLC2.X\"\n"},
      {"two rows swapped: one stays, the other moves",
       [](auto *t) { std::swap((*t)[5].rows[1], (*t)[5].rows[2]); },
       "TB (table 5) row 1 -> 2 moved (ReadName \"PLC1.B\")\n"},
      {"a row moved and changed",
       [](auto *t) {
         change<ItemRecord>(&(*t)[5], 1, [](ItemRecord *r) { r->Rlen = 4; });
         // Takes row 1 to the end, from 1 to 4, and shifts C, D and E up by one. Only the moved
         // row is reported, together with its changed field; the shift of the others is a result
         // of the move and stays silent.
         std::rotate((*t)[5].rows.begin() + 1, (*t)[5].rows.begin() + 2, (*t)[5].rows.end());
       },
       "TB (table 5) row 1 -> 4 moved (ReadName \"PLC1.B\"):\n"
       "    Rlen                         0 -> 4\n"},
      {"rows of no name cannot move: removed and added",
       [](auto *t) { std::swap((*t)[6].rows[1], (*t)[6].rows[2]); },
       "KPL_HDR \"TB\" (table 6) row 1 removed: ReadAddr 42, WriteAddr none\n"
       "KPL_HDR \"TB\" (table 6) row 2 added: ReadAddr 42, WriteAddr none\n"},
      {"a group's header and rows changed",
       [](auto *t) {
         change<GroupHeader>(&(*t)[6], -1, [](GroupHeader *h) { h->DataType = 2; });
         change<KplHdrRow>(&(*t)[6], 4, [](KplHdrRow *r) { r->WriteCode = 1; });
       },
       "KPL_HDR \"TB\" (table 6) header:\n"
       "    DataType                     0 -> 2\n"
       "KPL_HDR \"TB\" (table 6) row 4 (ReadAddr 48, WriteAddr 48):\n"
       "    WriteCode                    3 -> 1\n"},
  };
  write_ct_file(file("old.ct"), diff_tables());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts from fresh tables, so edits don't add up, while old.ct is written once and
    // serves all cases.
    std::vector<FixtureTable> tables = diff_tables();
    c.edit(&tables);
    write_ct_file(file("new.ct"), tables);
    const Outcome o = ctutil({"diff", file("old.ct"), file("new.ct")});
    EXPECT_EQ(o.status, 1) << o.err;
    EXPECT_EQ(o.out, c.out);
  }
}

// diff --json: the same record as the text, one object per table with its
// places in both files, fields by name with old and new values, rows by
// number and key.
TEST_F(Ctutil, DiffAsJson) {
  write_ct_file(file("old.ct"), diff_tables());
  std::vector<FixtureTable> t = diff_tables();
  // The edits that name tables by their old numbers come first, since the two steps after them
  // renumber the tables. In the end TC goes from 3 to 2, TB from 5 to 3 and FOREIGN from 4 to 5.
  change<ReadTabRow>(&t[3], 1, [](ReadTabRow *r) { r->Radr = 14; });
  erase_row(&t[5], 1);
  std::rotate(t.begin() + 4, t.begin() + 5, t.end());  // FOREIGN to the end
  t.erase(t.begin() + 1);                              // READ_TAB "TA"
  write_ct_file(file("new.ct"), t);

  const Outcome o = ctutil({"diff", "--json", file("old.ct"), file("new.ct")});
  EXPECT_EQ(o.status, 1) << o.err;
  const nlohmann::json j = nlohmann::json::parse(o.out);
  EXPECT_EQ(j["same"], false);
  EXPECT_EQ(j["version"], (nlohmann::json{{"old", "version 0x0300"}, {"new", "version 0x0300"}}));
  const nlohmann::json &tables = j["tables"];
  // Six of the seven old tables remain, but the list has four entries. SERVER_TAB and READ_TAB
  // "TB" are unchanged, and so is KPL_HDR, whose new number (6 to 4) comes only from the tables
  // taken away before it and isn't a change of its own.
  ASSERT_EQ(tables.size(), 4u) << o.out;
  EXPECT_EQ(tables[0], nlohmann::json::parse(R"({"change": "removed",
      "old": {"table": 1, "label": "READ_TAB \"TA\"", "name": "READ_TAB", "rows": 2}})"));
  EXPECT_EQ(tables[1], nlohmann::json::parse(R"({"change": "changed",
      "old": {"table": 3, "label": "READ_TAB \"TC\"", "name": "READ_TAB", "rows": 2},
      "new": {"table": 2, "label": "READ_TAB \"TC\"", "name": "READ_TAB", "rows": 2},
      "entry": [], "header": [],
      "row_counts": {"removed": 0, "added": 0, "changed": 1, "moved": 0},
      "rows": [{"change": "changed", "old_row": 1, "new_row": 1, "key": "ReadName \"TC.V1\"",
                "fields": [{"field": "Radr", "old": "10", "new": "14"}]}]})"));
  EXPECT_EQ(tables[2]["change"], "changed");
  EXPECT_EQ(tables[2]["rows"], nlohmann::json::parse(R"([{"change": "removed", "old_row": 1,
      "key": "ReadName \"PLC1.B\""}])"));
  EXPECT_EQ(tables[3]["change"], "moved");
  EXPECT_EQ(tables[3]["old"]["table"], 4);
  EXPECT_EQ(tables[3]["new"]["table"], 5);
  EXPECT_EQ(tables[3]["rows"], nlohmann::json::array());

  // The text tells the same.
  const Outcome text = ctutil({"diff", file("old.ct"), file("new.ct")});
  EXPECT_EQ(text.out,
            "removed READ_TAB \"TA\" (table 1)\n"
            "moved   FOREIGN (table 4 -> 5)\n"
            "READ_TAB \"TC\" (table 3 -> 2) row 1 (ReadName \"TC.V1\"):\n"
            "    Radr                         10 -> 14\n"
            "TB (table 5 -> 3) row 1 removed: ReadName \"PLC1.B\"\n");

  const Outcome same = ctutil({"diff", "--json", file("old.ct"), file("old.ct")});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(nlohmann::json::parse(same.out)["same"], true);
  EXPECT_EQ(nlohmann::json::parse(same.out)["tables"], nlohmann::json::array());
}

// A SERVER_TAB, then READ_TABs of one group "G" as the generator writes
// them, numbered in order: one per block, each of two rows named after its
// block ("PRESS" gives "PRESS.1" and "PRESS.2").
std::vector<FixtureTable> group_tables(const std::vector<std::string> &blocks) {
  std::vector<FixtureTable> t;
  ServerTabHeader st{};
  set_field_text(st.Version, "DAD_AVAZ V7.02e");
  t.push_back(table(kServerTabType, kServerTabName, st, sizeof(ServerTabRow)));
  for (std::size_t n = 0; n < blocks.size(); ++n) {
    ReadTabHeader rh{};
    set_field_text(rh.Header, "G");
    // The number follows the block's place, so a block that is shifted also changes in its header.
    // The diff cases below therefore expect a TableNumber line for each shifted block, such as 1
    // -> 2 behind an inserted one.
    rh.TableNumber = static_cast<uint16_t>(n);
    FixtureTable read = table(kReadTabType, kReadTabName, rh, sizeof(ReadTabRow));
    for (int r = 1; r <= 2; ++r) {
      ReadTabRow row{};
      set_field_text(row.ReadName, blocks[n] + "." + std::to_string(r));
      row.Radr = static_cast<uint16_t>(2 * r);
      read.rows.push_back(bytes_of(row));
    }
    t.push_back(read);
  }
  return t;
}

// Tables of one name and group pair by content, then by place: a block
// inserted, removed or moved among the others is one table added, removed
// or moved, and the others show only what changed in them.
TEST_F(Ctutil, DiffPairsTablesOfOneGroupByContent) {
  struct Case {
    const char *name;
    std::vector<std::string> old_blocks;
    std::function<void(std::vector<FixtureTable> *)> edit;  // of the new file's tables
    std::vector<std::string> new_blocks;
    std::string out;
  };
  const auto none = [](std::vector<FixtureTable> *) {};
  // The number behind "#" counts the group's tables in one file: the old file for removed and
  // moved lines, the new file for added and changed ones. A moved TEMP is thus #1 in its "moved"
  // line and #3 in its header line. In the case with a renamed row, pairing by place would match
  // PRESS with FLOW; the row PRESS.2 they still share leads to the right table.
  const Case cases[] = {
      {"a block inserted between two",
       {"TEMP", "PRESS", "LEVEL"},
       none,
       {"TEMP", "FLOW", "PRESS", "LEVEL"},
       "added   READ_TAB \"G\"#2 (table 2)\n"
       "READ_TAB \"G\"#3 (table 2 -> 3) header:\n"
       "    TableNumber                  1 -> 2\n"
       "READ_TAB \"G\"#4 (table 3 -> 4) header:\n"
       "    TableNumber                  2 -> 3\n"},
      {"a block removed from between two",
       {"TEMP", "PRESS", "LEVEL"},
       none,
       {"TEMP", "LEVEL"},
       "removed READ_TAB \"G\"#2 (table 2)\n"
       "READ_TAB \"G\"#2 (table 3 -> 2) header:\n"
       "    TableNumber                  2 -> 1\n"},
      {"a block moved",
       {"TEMP", "PRESS", "LEVEL"},
       none,
       {"PRESS", "LEVEL", "TEMP"},
       "moved   READ_TAB \"G\"#1 (table 1 -> 3)\n"
       "READ_TAB \"G\"#1 (table 2 -> 1) header:\n"
       "    TableNumber                  1 -> 0\n"
       "READ_TAB \"G\"#2 (table 3 -> 2) header:\n"
       "    TableNumber                  2 -> 1\n"
       "READ_TAB \"G\"#3 (table 1 -> 3) header:\n"
       "    TableNumber                  0 -> 2\n"},
      {"a row of one block changed",
       {"TEMP", "PRESS", "LEVEL"},
       [](auto *t) { change<ReadTabRow>(&(*t)[2], 1, [](ReadTabRow *r) { r->Radr = 9; }); },
       {"TEMP", "PRESS", "LEVEL"},
       "READ_TAB \"G\"#2 (table 2) row 1 (ReadName \"PRESS.2\"):\n"
       "    Radr                         4 -> 9\n"},
      {"a block inserted, and a row of the block behind it renamed",
       {"TEMP", "PRESS"},
       [](auto *t) { change<ReadTabRow>(&(*t)[3], 0, [](ReadTabRow *r) { set_field_text(r->ReadName, "P.1"); }); },
       {"TEMP", "FLOW", "PRESS"},
       "added   READ_TAB \"G\"#2 (table 2)\n"
       "READ_TAB \"G\"#3 (table 2 -> 3) header:\n"
       "    TableNumber                  1 -> 2\n"
       "READ_TAB \"G\"#3 (table 2 -> 3) row 0 (ReadName \"PRESS.1\"):\n"
       "    ReadName                     \"PRESS.1\" -> \"P.1\"\n"},
      {"one of two blocks of the same content removed",
       {"TEMP", "TEMP", "LEVEL"},
       none,
       {"TEMP", "LEVEL"},
       "removed READ_TAB \"G\"#2 (table 2)\n"
       "READ_TAB \"G\"#2 (table 3 -> 2) header:\n"
       "    TableNumber                  2 -> 1\n"},
      {"a second block of the same content inserted",
       {"TEMP", "LEVEL"},
       none,
       {"TEMP", "TEMP", "LEVEL"},
       "added   READ_TAB \"G\"#2 (table 2)\n"
       "READ_TAB \"G\"#3 (table 2 -> 3) header:\n"
       "    TableNumber                  1 -> 2\n"},
      {"blocks of the same content unchanged",
       {"TEMP", "TEMP", "TEMP"},
       none,
       {"TEMP", "TEMP", "TEMP"},
       ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    write_ct_file(file("old.ct"), group_tables(c.old_blocks));
    std::vector<FixtureTable> tables = group_tables(c.new_blocks);
    c.edit(&tables);
    write_ct_file(file("new.ct"), tables);
    const Outcome o = ctutil({"diff", file("old.ct"), file("new.ct")});
    // No expected text means no difference, which diff reports with status 0 and one sentence and
    // not with empty output.
    if (c.out.empty()) {
      EXPECT_EQ(o.status, 0) << o.err;
      EXPECT_EQ(o.out, file("old.ct") + " and " + file("new.ct") + " hold the same tables\n");
    } else {
      EXPECT_EQ(o.status, 1) << o.err;
      EXPECT_EQ(o.out, c.out);
    }
  }
}

// Rows whose length changed cannot be aligned: they are compared by
// position, and the row counts are told.
TEST_F(Ctutil, DiffOfRowsOfAnotherLength) {
  // Only bytes that both rows have are compared, so byte 1 is reported and the third byte of the
  // new row is not. The old row 1 has no partner; its loss shows in the row count alone.
  write_ct_file(file("old.ct"), {FixtureTable{5, "F", {}, 2, {{1, 2}, {3, 4}}}});
  write_ct_file(file("new.ct"), {FixtureTable{5, "F", {}, 3, {{1, 9, 0}}}});
  const Outcome o = ctutil({"diff", file("old.ct"), file("new.ct")});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out,
            "F (table 0):\n"
            "    row length                   2 -> 3\n"
            "    rows                         2 -> 1\n"
            "F (table 0) row 0:\n"
            "    byte 1                       02 -> 09\n");
}

// Rows of length 0 hold no bytes, whatever count the index claims: only the
// count is compared, and a count of billions costs nothing.
TEST_F(Ctutil, DiffOfRowsWithoutBytes) {
  write_ct_file(file("old.ct"), {FixtureTable{5, "F", {7}, 0, {}}});
  Bytes claimed = read_bytes(file("old.ct"));
  // Behind the 8-byte file header, the entry's type (2), name (10), offset, header length and row
  // length (4 each) make 24 bytes before the row count. Setting its four bytes to F0 gives
  // 0xF0F0F0F0 = 4042322160. The claim is still accepted, since that many rows of 0 bytes take up
  // 0 bytes.
  const std::size_t row_count_at = 8 + 24;  // the first index entry's row count
  for (const std::size_t at : {row_count_at, row_count_at + 1, row_count_at + 2, row_count_at + 3}) claimed[at] = 0xF0;
  write_bytes(file("new.ct"), claimed);
  const Outcome o = ctutil({"diff", file("old.ct"), file("new.ct")});
  EXPECT_EQ(o.status, 1) << o.err;
  EXPECT_EQ(o.out,
            "F (table 0):\n"
            "    rows                         0 -> 4042322160\n");
}

TEST_F(Ctutil, DiffOfTheSameTables) {
  write_ct_file(file("a.ct"), diff_tables());
  dump_json(file("a.ct"), file("a.json"));
  // The second file is built anew from a dump and isn't a copy, so this also shows that nothing
  // diff reports is lost on the way through JSON.
  ASSERT_EQ(ctutil({"build", file("a.json"), file("b.ct")}).status, 0);
  const Outcome same = ctutil({"diff", file("a.ct"), file("b.ct")});
  EXPECT_EQ(same.status, 0);
  EXPECT_EQ(same.out, file("a.ct") + " and " + file("b.ct") + " hold the same tables\n");
  const Outcome missing = ctutil({"diff", file("a.ct"), file("none.ct")});
  // A missing file is an error with status 2, which a caller can tell from status 1 for files that
  // differ.
  EXPECT_EQ(missing.status, 2);
  EXPECT_EQ(missing.out, "");
  EXPECT_NE(missing.err.find("none.ct: no such file"), std::string::npos);
}

// Beyond the edits the alignment follows, named rows are still paired by
// name: the rows that stayed are silent.
TEST_F(Ctutil, DiffOfManyEditsFollowsNames) {
  // Makes one table with the rows "R.from" up to but not including "R.to", so two calls with
  // overlapping ranges share the names in the overlap.
  const auto read_tab = [](int from, int to) {
    ReadTabHeader header{};
    set_field_text(header.Header, "G");
    FixtureTable t = table(kReadTabType, kReadTabName, header, sizeof(ReadTabRow));
    for (int r = from; r < to; ++r) {
      ReadTabRow row{};
      set_field_text(row.ReadName, "R." + std::to_string(r));
      t.rows.push_back(bytes_of(row));
    }
    return t;
  };
  // The old rows are R.0 to R.2099 and the new ones R.1001 to R.3100. The 1099 rows from R.1001 to
  // R.2099 are in both files, each 1001 places further up in the new one.
  write_ct_file(file("old.ct"), {read_tab(0, 2100)});
  write_ct_file(file("new.ct"), {read_tab(1001, 3101)});  // 1001 rows gone at the start, 1001 new at the end
  const Outcome o = ctutil({"diff", file("old.ct"), file("new.ct")});
  EXPECT_EQ(o.status, 1);
  std::size_t lines = 0, removed = 0, added = 0;
  std::istringstream out(o.out);
  for (std::string line; std::getline(out, line);) {
    ++lines;
    if (!line.starts_with("READ_TAB \"G\" (table 0) row ")) continue;
    if (line.find(" removed: ReadName \"R.") != std::string::npos) ++removed;
    if (line.find(" added: ReadName \"R.") != std::string::npos) ++added;
  }
  EXPECT_EQ(removed, 1001u);
  EXPECT_EQ(added, 1001u);
  // 1001 removed and 1001 added rows account for all the lines, so none of the shared rows is
  // reported as moved or changed.
  EXPECT_EQ(lines, 2002u);
  EXPECT_EQ(o.out.rfind("READ_TAB \"G\" (table 0) row 0 removed: ReadName \"R.0\"\n", 0), 0u);
  EXPECT_NE(o.out.find("READ_TAB \"G\" (table 0) row 2099 added: ReadName \"R.3100\"\n"), std::string::npos);
}

// A table of many rows, most of them alike, with a few rows removed, added
// and changed far apart: each shows once.
TEST_F(Ctutil, DiffOfALargeTable) {
  FixtureTable old_table{5, "BIG", {}, 4, {}};
  for (uint32_t r = 0; r < 65535; ++r) {
    // The first two bytes repeat after 7 x 5 = 35 rows, so thousands of rows are equal and content
    // alone doesn't tell which row was removed; the order of the rows around it has to. Row 100
    // holds 100 % 7 = 2 and 100 % 5 = 0, printed as 02000001.
    old_table.rows.push_back({static_cast<uint8_t>(r % 7), static_cast<uint8_t>(r % 5), 0, 1});
  }
  FixtureTable new_table = old_table;
  new_table.rows.erase(new_table.rows.begin() + 100);
  // The removal moved the rows behind 100 up by one, and this insertion moves those from 30000 on
  // back down. Row 60000 therefore has the same number in both files and is reported without an
  // arrow.
  new_table.rows.insert(new_table.rows.begin() + 30000, Bytes{0xAA, 0xBB, 0xCC, 0xDD});
  new_table.rows[60000][3] = 2;
  write_ct_file(file("old.ct"), {old_table});
  write_ct_file(file("new.ct"), {new_table});
  const Outcome o = ctutil({"diff", file("old.ct"), file("new.ct")});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out,
            "BIG (table 0) row 100 removed: 02000001\n"
            "BIG (table 0) row 30000 added: aabbccdd\n"
            "BIG (table 0) row 60000:\n"
            "    byte 3                       01 -> 02\n");
}

}  // namespace
