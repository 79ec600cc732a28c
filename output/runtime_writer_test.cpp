// The runtime configuration file: tables, headers and rows at their offsets,
// the header counts, the "FILE=" clause, and the stamps given to kpl.ct.
#include "output/runtime_writer.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "model/output_records.h"
#include "model/vocabulary.h"
#include "output/output_stage.h"
#include "support/app_file.h"
#include "tests/support/ct_fixture.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_util;

// Read and write addresses differ (10 and 20), so a row that took the wrong one shows in the byte
// checks. Callers pass -1 as the code of a direction whose name is empty.
ItemRecord item(const std::string &read, const std::string &write, int8_t rcod, int16_t wcod) {
  return item_record({.Rref = kNone16,
                      .ReadName = read,
                      .WriteName = write,
                      .Radr = 10,
                      .Wadr = 20,
                      .Array = 1,
                      .Rlen = 4,
                      .Rcod = rcod,
                      .Wcod = wcod,
                      .Wlen = 4,
                      .ReadTagRef = 0,
                      .WriteTagRef = 0});
}

// Each test fills `model_`, calls write() and reads the file back with read_ct_file, so the checks
// rest on the bytes on disk and not on the writer's own state.
class RuntimeWriter : public ::testing::Test {
 protected:
  void SetUp() override {
    make_ct_dir(dir_.path());
    // Pauses made through the platform operations return at once, so a test that runs into retries
    // does not wait.
    ops_.ops.pause_ms = [](unsigned) {};
  }

  // What a writing of kplrsq.ct did.
  struct Write {
    bool created = false;
    bool committed = false;
  };
  // Writes kplrsq.ct from the model, after the header counts as the run
  // sets them.
  Write write() {
    // The writer takes ReadHeaders and WriteHeaders from the model as they stand, so they must be
    // counted before the tables are written.
    count_dataset_headers(model_);
    Write done;
    CtFile runtime;
    done.created = create_runtime_file(runtime, app(), true, listing_);
    // The commit needs a created file. After a failed create `committed` stays false, and the two
    // flags tell which step failed.
    if (done.created) done.committed = commit_runtime_config(runtime, model_, listing_);
    return done;
  }
  std::string app() const { return dir_.path().string(); }

  // Four groups: read and write items, write only, read only, none.
  void four_groups() {
    // Starts from an empty model, since SourceSavedDuringTheRunKeepsItsStamps calls this twice on
    // one fixture.
    ConfigModel &m = model_;
    m = ConfigModel{};
    m = ConfigModel(1, 4);
    m.servers[0] = server_record("S1", "ident", "FILE=items.txt Mux=2");
    const char *names[] = {"G0", "G1", "G2", "G3"};
    for (uint32_t g = 0; g < 4; ++g) {
      m.definitions[g] = group_definition(names[g]);
      m.headers[g] = group_header(names[g]);
      m.states[g].Type = kTypaTable;
    }
    // The second item has no read name, so two items give ReadItems 1 and WriteItems 2. The counts
    // are set by hand here and must agree with the names.
    m.states[0].Items = {item("R0", "W0", 0, 0), item("", "W0b", -1, 0)};
    m.states[0].ReadItems = 1;
    m.states[0].WriteItems = 2;
    m.states[1].Items = {item("", "W1", -1, 0)};
    m.states[1].WriteItems = 1;
    m.states[2].Items = {item("R2", "", 0, -1)};
    m.states[2].ReadItems = 1;
  }

  fs::path file() const { return dir_.path() / "shared" / "ct" / "kplrsq.ct"; }

  ConfigModel model_;
  std::string printed_;
  Listing listing_{&printed_};
  ScratchDir dir_;
  ScopedOps ops_;
};

TEST_F(RuntimeWriter, TablesFollowGroupsWithReadOrWriteItems) {
  four_groups();
  printed_.clear();
  const Write result = write();
  EXPECT_EQ(printed_, "");
  EXPECT_TRUE(result.created);
  EXPECT_TRUE(result.committed);

  const std::vector<FixtureTable> t = read_ct_file(file());
  // One SERVER_TAB, two tables for G0, one each for G1 and G2, none for G3: 1 + 2 + 1 + 1 = 5.
  ASSERT_EQ(t.size(), 5u);
  const std::pair<const char *, uint16_t> layout[] = {
      {"SERVER_TAB", 2001}, {"READ_TAB", 2002}, {"WRITE_TAB", 2003}, {"WRITE_TAB", 2003}, {"READ_TAB", 2002}};
  const uint32_t header_sizes[] = {240, 428, 896, 896, 428};
  const uint32_t row_sizes[] = {2912, 160, 160, 160, 160};
  for (std::size_t i = 0; i < 5; ++i) {
    EXPECT_EQ(t[i].name, layout[i].first);
    EXPECT_EQ(t[i].type, layout[i].second);
    EXPECT_EQ(t[i].header.size(), header_sizes[i]);
    EXPECT_EQ(t[i].row_length, row_sizes[i]);
  }
  const auto server = as_record<ServerTabHeader>(t[0].header);
  EXPECT_STREQ(server.Version, "DAD_AVAZ V7.02e");
  EXPECT_EQ(server.VersionNumber, 702);
  EXPECT_EQ(server.ServerHeaders, 1);
  // G0 and G2 have read items, G0 and G1 have write items: two headers of each kind, though three
  // groups have tables.
  EXPECT_EQ(server.ReadHeaders, 2);
  EXPECT_EQ(server.WriteHeaders, 2);
  EXPECT_EQ(model_.ReadHeaders, 2);
  EXPECT_EQ(model_.WriteHeaders, 2);

  // The server row is the server record as the model holds it, whole (the
  // output stage removes the FILE= clause from the model before).
  ASSERT_EQ(t[0].rows.size(), 1u);
  const auto row = as_record<ServerTabRow>(t[0].rows[0]);
  EXPECT_STREQ(row.Server.ServerOptions, "FILE=items.txt Mux=2");
  EXPECT_EQ(std::memcmp(&model_.servers[0], &row.Server, sizeof row.Server), 0);
  // The server record takes the first 368 bytes of the row; the other 2912 - 368 = 2544 must be
  // zero.
  EXPECT_EQ(Bytes(t[0].rows[0].begin() + 368, t[0].rows[0].end()), Bytes(2544, 0));

  EXPECT_EQ(as_record<ReadTabHeader>(t[1].header).TableNumber, 0);
  EXPECT_STREQ(as_record<ReadTabHeader>(t[1].header).Header, "G0");
  EXPECT_EQ(as_record<WriteTabHeader>(t[2].header).TableNumber, 0);
  EXPECT_EQ(as_record<WriteTabHeader>(t[3].header).TableNumber, 1);
  EXPECT_STREQ(as_record<WriteTabHeader>(t[3].header).Header, "G1");
  // TableNumber counts the tables of one kind and not the groups: G2 is the third group but has
  // the second READ_TAB, hence 1.
  EXPECT_EQ(as_record<ReadTabHeader>(t[4].header).TableNumber, 1);
  // Rows only for items read, or written, on their own.
  EXPECT_EQ(t[1].rows.size(), 1u);
  EXPECT_EQ(t[2].rows.size(), 2u);
  EXPECT_STREQ(as_record<WriteTabRow>(t[2].rows[1]).WriteName, "W0b");
}

TEST_F(RuntimeWriter, HeaderAndRowBytesAtTheirOffsets) {
  ConfigModel &m = model_;
  m = ConfigModel(0, 1);
  // A 16-character Header keeps 15 in the runtime tables.
  m.definitions[0] = group_definition("ABCDEFGHIJKLMNOP");
  m.definitions[0].Access = 0x0203;
  m.definitions[0].ReadPrio = 10;
  GroupHeader &h = m.headers[0];
  h = group_header("ABCDEFGHIJKLMNOP");
  h.ValueA = 0x11111111;
  h.ValueB = 0x22222222;
  h.ValueC = 0x33333333;
  h.ValueD = 0x44444444;
  h.RdIdx = -1;
  h.WrIdx = 10000;
  GroupState &s = m.states[0];
  s.Type = kTypbTable;
  // With StarHeader set, both headers are expected to carry StarValue1 and StarValue2; the ValueA
  // and ValueC set above appear in neither check.
  s.StarHeader = 1;
  s.StarValue1 = 0xA1A2A3A4;
  s.StarValue2 = 0xB1B2B3B4;
  s.Boundary = 4;
  s.Server = 0x10002;
  s.RdIntervalChange = 1500;
  // A negative interval must keep its bits: -2 is expected as 0xFFFFFFFE at offset 48 of the read
  // header.
  s.RdIntervalContinous = -2;
  s.ReadItems = 1;
  s.WriteItems = 1;
  s.MinAddr = 7;
  // Too wide for the 16-bit field at offset 56 of the read header: 0x12345 is expected there as
  // 0x2345.
  s.DataLength = 0x12345;
  ItemRecord i = item("RN", "WN", 1, 3);
  // Signed values of different widths: REcod -2 becomes the single byte 0xFE at 128 of the read
  // row, Array -3 below the two bytes 0xFFFD at 132.
  i.REcod = -2;
  i.ReadCode = 0x0123;
  i.WriteCode = 0;
  i.Rref = 0;
  i.Array = -3;
  s.Items = {i};
  write();

  const std::vector<FixtureTable> t = read_ct_file(file());
  // The server table is there even with no servers, so the read table is t[1] and the write table
  // t[2].
  ASSERT_EQ(t.size(), 3u);
  // Puts values together from single bytes, low byte first, so the checks depend neither on the
  // record structs nor on alignment.
  auto u16 = [](const Bytes &b, std::size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); };
  auto u32 = [](const Bytes &b, std::size_t at) {
    // The top byte is widened to unsigned before the shift; as a plain int, a byte of 0x80 or more
    // would be shifted into the sign bit.
    return static_cast<uint32_t>(b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (uint32_t{b[at + 3]} << 24));
  };
  const Bytes &rh = t[1].header;
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(rh.data())), "ABCDEFGHIJKLMNO");
  EXPECT_EQ(rh[15], 0);
  EXPECT_EQ(u16(rh, 16), 0x0203);
  EXPECT_EQ(u16(rh, 18), 10);
  EXPECT_EQ(u32(rh, 20), 0xA1A2A3A4u);  // star value in place of ValueA
  EXPECT_EQ(u32(rh, 24), 0x22222222u);
  EXPECT_EQ(u32(rh, 28), 0xFFFFFFFFu);  // RdIdx -1 widened
  EXPECT_EQ(u32(rh, 32), 0xB1B2B3B4u);
  EXPECT_EQ(u16(rh, 38), 4);
  EXPECT_EQ(u16(rh, 40), 2);  // low 16 bits of Server
  EXPECT_EQ(u32(rh, 44), 1500u);
  EXPECT_EQ(u32(rh, 48), 0xFFFFFFFEu);
  EXPECT_EQ(u16(rh, 52), 1);
  EXPECT_EQ(u16(rh, 54), 7);
  EXPECT_EQ(u16(rh, 56), 0x2345);
  // The named fields end at byte 58; the remaining 428 - 58 = 370 bytes of the read header must be
  // zero.
  EXPECT_EQ(Bytes(rh.begin() + 58, rh.end()), Bytes(370, 0));

  const Bytes &wh = t[2].header;
  EXPECT_EQ(u16(wh, 16), 0x0203);
  EXPECT_EQ(u32(wh, 18), 0xA1A2A3A4u);  // unaligned
  EXPECT_EQ(u32(wh, 22), 0xB1B2B3B4u);
  EXPECT_EQ(u32(wh, 26), 0x44444444u);
  EXPECT_EQ(u16(wh, 30), 0);
  EXPECT_EQ(u32(wh, 32), 10000u);
  EXPECT_EQ(u16(wh, 42), 1);
  EXPECT_EQ(u16(wh, 44), 0);
  EXPECT_EQ(u16(wh, 46), 0xFFFF);
  // The same check for the write header: 896 - 48 = 848 zero bytes.
  EXPECT_EQ(Bytes(wh.begin() + 48, wh.end()), Bytes(848, 0));

  const Bytes &rr = t[1].rows.at(0);
  EXPECT_EQ(std::string(reinterpret_cast<const char *>(rr.data())), "RN");
  EXPECT_EQ(rr[128], 0xFE);
  EXPECT_EQ(rr[129], 1);
  EXPECT_EQ(u16(rr, 130), 10);
  EXPECT_EQ(u16(rr, 132), 0xFFFD);
  EXPECT_EQ(u16(rr, 134), 4);
  EXPECT_EQ(Bytes(rr.begin() + 136, rr.begin() + 156), Bytes(20, 0));
  EXPECT_EQ(u16(rr, 156), 0x0123);
  const Bytes &wr = t[2].rows.at(0);
  EXPECT_EQ(u16(wr, 128), 3);
  EXPECT_EQ(u16(wr, 130), 20);
  EXPECT_EQ(u16(wr, 136), 0);
  EXPECT_EQ(u16(wr, 156), 0x0123);  // WriteCode 0 takes the read code
}

TEST_F(RuntimeWriter, NoServersStillGetTheServerTable) {
  model_ = ConfigModel(0, 0);
  write();
  const std::vector<FixtureTable> t = read_ct_file(file());
  ASSERT_EQ(t.size(), 1u);
  EXPECT_EQ(t[0].name, "SERVER_TAB");
  EXPECT_TRUE(t[0].rows.empty());
}

// The clause ends before the next blank or at the end of the text, and blanks on both sides stay:
// "a FILE=x b" becomes "a  b" with two blanks. A second clause is left alone.
TEST(StripFileOption, RemovesTheFirstClause) {
  struct Case {
    const char *in, *out;
  };
  const Case cases[] = {
      {"FILE=items.txt Mux=2", " Mux=2"},
      {"Mux=2 FILE=items.txt", "Mux=2 "},
      {"file=items.txt", ""},
      {"a FILE=x b FILE=y c", "a  b FILE=y c"},
      {"Mux=2", "Mux=2"},
      {"", ""},
  };
  for (const Case &c : cases) {
    char text[96] = {};
    // The array starts as zeros and its last byte is never copied over, so the text is terminated
    // whatever its length.
    std::strncpy(text, c.in, sizeof text - 1);
    strip_file_option(text, sizeof text);
    EXPECT_STREQ(text, c.out) << c.in;
  }
  // In place: the bytes behind the new end keep their old values.
  char text[16] = "FILE=ab cd";
  strip_file_option(text, sizeof text);
  // Removing the 7 bytes of "FILE=ab" moves " cd" to the front and puts a terminator at index 3;
  // from index 4 on the old "=ab cd" is still there. The explicit length 11 makes the comparison
  // go past the inner terminator.
  EXPECT_EQ(std::string(text, 11), std::string(" cd\0=ab cd\0", 11));
  // A field filled to its end without a terminator.
  char full[8] = {'F', 'I', 'L', 'E', '=', 'x', ' ', 'y'};
  // Only the size bounds the search here. The 6 bytes of "FILE=x" go, and the shorter text must
  // get a terminator, or the string comparison below would read on.
  strip_file_option(full, sizeof full);
  EXPECT_STREQ(full, " y");
}

TEST_F(RuntimeWriter, FailedCommitIsCountedAndLeavesNoFile) {
  four_groups();
  // The new file cannot be renamed to its place, however that is done.
  ops_.ops.rename_replace = [](const std::string &, const std::string &) { return -1; };
  // `failed` ends the attempt in rename_into_empty_place, where `unsupported` would go on to
  // link_new.
  ops_.ops.rename_new = [](const std::string &, const std::string &) { return RenameResult::failed; };
  printed_.clear();
  const Write result = write();
  EXPECT_EQ(printed_, "ERROR: Cant create shared\\ct\\kplrsq.ct\n");
  EXPECT_EQ(listing_.error_count(), 1);
  // The create succeeds because the new file is moved to its place only at the commit, which is
  // where the rename failure shows.
  EXPECT_TRUE(result.created);
  EXPECT_FALSE(result.committed);
  EXPECT_FALSE(fs::exists(file()));
}

TEST_F(RuntimeWriter, SourceSavedDuringTheRunKeepsItsStamps) {
  // The test itself opens kpl.ct to read its stamps; where that moves the last access time, the
  // stamps compared at the end would be disturbed.
  if (!opening_keeps_last_access()) GTEST_SKIP() << kOpeningMovesLastAccess;
  const fs::path kpl = dir_.path() / "shared" / "ct" / "kpl.ct";
  for (const bool saved_meanwhile : {false, true}) {
    four_groups();
    write_bytes(kpl, Bytes{1});
    // An hour back, so that the runtime file written just now cannot have the same write time by
    // chance.
    fs::last_write_time(kpl, fs::file_time_type::clock::now() - std::chrono::hours(1));
    FileStamps stamps;
    std::FILE *f = std::fopen(kpl.string().c_str(), "rb");
    plat_native_ops().get_file_stamps(f, &stamps);
    std::fclose(f);
    // `seen` stands for the write stamp the run found when it read kpl.ct. One more than the real
    // stamp makes the file look saved since, and then the stamps must not be made equal.
    const uint64_t seen = saved_meanwhile ? stamps.write + 1 : stamps.write;
    ASSERT_TRUE(write().committed);
    // As the run does after the commit.
    copy_file_times(app(), kRuntimeFile, kSourceFile, &seen);
    EXPECT_EQ(same_file_times(app(), kRuntimeFile, kSourceFile), !saved_meanwhile);
  }
}

}  // namespace
