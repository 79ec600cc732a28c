// The small plant of tests/support/plant_fixture.h run from source to
// output. The whole listing at verbose level 2 is compared with a reviewed
// copy, and the output files are checked field by field.
#include <gtest/gtest.h>

#include <filesystem>
#include <cctype>
#include <fstream>
#include <sstream>

#include "model/output_records.h"
#include "tests/support/ct_fixture.h"
#include "tests/support/plant_fixture.h"
#include "tests/support/source_paths.h"
#include "tool/run.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_util;

// Runs the generator in-process on a plant written afresh into a scratch directory, so a test can
// overwrite its source files without affecting the others. Control goes through run(), which
// returns the listing and the exit status; the tests then read rsq.ct and kplrsq.ct back from
// shared/ct and compare fields or whole bytes. Status 1 means the outputs were generated, even if
// errors were counted. Status 0 covers both an up-to-date plant and a fatal error, so those tests
// check the listing text too.
class Plant : public ::testing::Test {
 protected:
  // The listing prints CVROOT, so a fixed value keeps the text the same on every machine.
  Plant() : cvroot_("CVROOT", "/opt/prog"), cvpath_("CVPATH", nullptr) {
    ops_.ops.pause_ms = [](unsigned) {};
    app_ = dir_.path().string();
    ct_ = dir_.path() / "shared" / "ct";
    EXPECT_TRUE(write_fixture_plant(dir_.path(), app_ + "/items.txt"));
  }

  struct Result {
    std::string out;
    int status;
  };
  Result run(std::vector<std::string> args) {
    args.insert(args.begin(), "-A" + app_);
    std::vector<const char *> argv{"dad_avaz"};
    // argv points into the strings of args, so args must not change until run_generator returns.
    for (const std::string &a : args) argv.push_back(a.c_str());
    std::string out;
    Listing listing(&out);
    const int status = run_generator(static_cast<int>(argv.size()), argv.data(), listing);
    // The scratch directory's name differs from run to run; the item file's
    // name is listed upper-cased.
    std::string upper = app_;
    for (char &c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    for (const std::string &name : {app_, upper}) {
      // Each pass replaces one occurrence and searches again from the front. It ends because the
      // placeholder does not contain the path; an empty name would match for ever.
      for (std::size_t at; (at = out.find(name)) != std::string::npos;) out.replace(at, name.size(), "@APP@");
    }
    return {out, status};
  }

  ScratchDir dir_;
  ScopedOps ops_;
  ScopedEnv cvroot_, cvpath_;
  std::string app_;
  fs::path ct_;
};

// A file that cannot be opened gives an empty string, so the comparison fails and the actual
// listing is written beside the expected one.
std::string golden(const std::string &name) {
  std::ifstream in(fs::path(kGoldenDir) / name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(Plant, ListingAtVerboseLevelTwo) {
  const Result r = run({"-V2"});
  EXPECT_EQ(r.status, 1);
  const std::string expected = golden("plant_v2.txt");
  EXPECT_EQ(r.out, expected);
  if (r.out != expected) {
    std::ofstream(fs::path(kGoldenDir) / "plant_v2.actual.txt", std::ios::binary) << r.out;
  }
}

TEST_F(Plant, OutputFiles) {
  ASSERT_EQ(run({}).status, 1);
  const std::vector<FixtureTable> rsq = read_ct_file(ct_ / "rsq.ct");
  ASSERT_EQ(rsq.size(), 3u);
  EXPECT_EQ(rsq[0].name, "FOREIGN");
  EXPECT_EQ(rsq[0].rows, (std::vector<Bytes>{{3}, {4}}));
  EXPECT_EQ(rsq[1].name, "B");
  EXPECT_EQ(rsq[2].name, "KPL_HDR");
  const auto hdr = as_record<GroupHeader>(rsq[2].header);
  EXPECT_STREQ(hdr.TableName, "TB");
  EXPECT_STREQ(hdr.Intervals, "5");  // ONCHG group: cut after its first token
  EXPECT_EQ(hdr.RdIdx, 10000);
  EXPECT_EQ(hdr.WrIdx, 10000);
  EXPECT_EQ(hdr.IdxFill, 0xFFFF);
  EXPECT_EQ(hdr.DataType, 0x25);
  EXPECT_EQ(hdr.DataSize, 4);
  EXPECT_EQ(hdr.ValueA, 1u);
  ASSERT_EQ(rsq[2].rows.size(), 4u);
  for (const Bytes &row : rsq[2].rows) EXPECT_EQ(row[0], 0xAB);
  const auto row0 = as_record<KplHdrRow>(rsq[2].rows[0]);
  EXPECT_STREQ(row0.Options, "Mux*=3");
  EXPECT_EQ(row0.ReadCode, 0x0B00);
  const auto row2 = as_record<KplHdrRow>(rsq[2].rows[2]);
  EXPECT_EQ(row2.ReadCode, 0x0B00);  // 0x4B10 laid out as 0x4B00, then reduced
  EXPECT_EQ(row2.WriteAddr, 0xFFFF);

  const std::vector<FixtureTable> rt = read_ct_file(ct_ / "kplrsq.ct");
  ASSERT_FALSE(rt.empty());
  EXPECT_EQ(rt[0].name, "SERVER_TAB");
  ASSERT_EQ(rt[0].rows.size(), 2u);
  EXPECT_STREQ(as_record<ServerTabRow>(rt[0].rows[0]).Server.ServerOptions, " Mux=3");
  std::vector<std::string> names;
  for (const FixtureTable &t : rt) names.push_back(t.name + ":" + std::string(as_record<ReadTabHeader>(t.header).Header));
  EXPECT_EQ(names, (std::vector<std::string>{"SERVER_TAB:DAD_AVAZ V7.02e", "READ_TAB:AT", "WRITE_TAB:AT",
                                             "READ_TAB:TA", "WRITE_TAB:TA", "READ_TAB:TB", "WRITE_TAB:TB",
                                             "READ_TAB:TA"}));
  // Index 5 is READ_TAB:TB in the list above. The header of TB in rsq.ct has ValueA 1, so 77 here
  // shows that the two files carry different values for one group.
  const auto tb_read = as_record<ReadTabHeader>(rt[5].header);
  EXPECT_EQ(tb_read.ValueA, 77u);  // star values in the runtime file
  EXPECT_EQ(tb_read.ValueC, 88u);
  EXPECT_EQ(tb_read.RdIdx, 10000);

  // A forced run writes the same bytes again.
  const Bytes runtime = read_bytes(ct_ / "kplrsq.ct");
  // The second run starts from an rsq.ct that already holds the first run's tables, so equal bytes
  // show that they are replaced and not added again.
  const Bytes rsq_bytes = read_bytes(ct_ / "rsq.ct");
  // Without -C the unchanged plant could count as up to date, and the run would return 0 without
  // generating anything.
  ASSERT_EQ(run({"-C"}).status, 1);
  EXPECT_EQ(read_bytes(ct_ / "kplrsq.ct"), runtime);
  EXPECT_EQ(read_bytes(ct_ / "rsq.ct"), rsq_bytes);
}

TEST_F(Plant, UnchangedPlantIsUpToDate) {
  ASSERT_EQ(run({}).status, 1);
  // The up-to-date test depends on file times. Where merely opening a file moves its last access
  // time, the second run cannot be expected to find them unchanged.
  if (!opening_keeps_last_access()) GTEST_SKIP() << kOpeningMovesLastAccess;
  const Result again = run({});
  EXPECT_EQ(again.status, 0);
  EXPECT_NE(again.out.find(" No new Configuration\n"), std::string::npos);
}

TEST_F(Plant, FatalDatasetWritesNothing) {
  // A pattern of 20000 elements of 4 bytes each: a read dataset of 80000 bytes.
  GroupHeader big = group_header("BIG");
  big.DataType = 4;
  write_ct_file(ct_ / "kpl.ct", {server_table(server_record("S1"), {group_definition("BIG", "V{0}", "", 1, 20000, 1)}),
                                 typa_table(big)});
  const Bytes rsq_before = read_bytes(ct_ / "rsq.ct");
  // A stale runtime file: its absence after the run shows that a fatal error removes it, while
  // rsq.ct keeps its old bytes.
  write_bytes(ct_ / "kplrsq.ct", Bytes{1});
  const Result r = run({"-C"});
  EXPECT_EQ(r.status, 0);
  EXPECT_NE(r.out.find("FATAL: Dataset \"BIG\" size of 80000 bytes exceeds maximum (65535)\n"), std::string::npos);
  EXPECT_FALSE(fs::exists(ct_ / "kplrsq.ct"));
  EXPECT_EQ(read_bytes(ct_ / "rsq.ct"), rsq_before);
}

TEST_F(Plant, UnreadableRsqIsLeftAlone) {
  const Bytes junk{'n', 'o', 't', ' ', 'a', ' ', 'c', 't', ' ', 'f', 'i', 'l', 'e'};
  write_bytes(ct_ / "rsq.ct", junk);
  const Result r = run({});
  // An rsq.ct that cannot be updated is counted but not fatal, so the run still returns 1 and
  // writes kplrsq.ct.
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.out.find("ERROR: Cant update shared\\ct\\rsq.ct\n"), std::string::npos);
  EXPECT_NE(r.out.find("DAD_AVAZ: 2 ERRORS\n"), std::string::npos);  // with the unknown group
  EXPECT_EQ(read_bytes(ct_ / "rsq.ct"), junk);
  EXPECT_TRUE(fs::exists(ct_ / "kplrsq.ct"));
}

}  // namespace
