// Whole runs of the generator, in-process, on application directories made
// by the tests: the listing byte for byte and the exit status.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/app_file.h"
#include "tests/support/ct_fixture.h"
#include "tool/run.h"

namespace {

namespace fs = std::filesystem;
using namespace testing_util;

const std::string kSep79 = std::string(79, '-') + "\n";
const std::string kSep80 = std::string(80, '-') + "\n";
const std::string kBanner = kSep79 + "RSQ/KPL DAD_AVAZ V7.02e Driver initialisation\n";

// The listing with the report (from its first line of 83 hyphens up to the
// error summary) replaced by "<report>": the report's own format is checked
// line by line by the golden listing and the report's tests.
std::string without_report(const std::string &out) {
  const std::size_t begin = out.find(std::string(83, '-') + "\n");
  const std::size_t end = out.find("DAD_AVAZ: ");
  if (begin == std::string::npos || end == std::string::npos || end < begin) return out;
  return out.substr(0, begin) + "<report>\n" + out.substr(end);
}

struct RunOutput {
  std::string out;
  int status = -1;
};

class Run : public ::testing::Test {
 protected:
  Run() : cvroot_("CVROOT", "/opt/prog"), cvapp_("CVAPP", nullptr), cvpath_("CVPATH", nullptr) {
    app_ = dir_.path().string();
    ct_dir_ = make_ct_dir(dir_.path());
    // The retries of a file that does not open pause; the tests need not wait.
    ops_.ops.pause_ms = [](unsigned) {};
  }

  RunOutput run(const std::vector<std::string> &args) {
    std::vector<const char *> argv{"dad_avaz"};
    for (const std::string &a : args) argv.push_back(a.c_str());
    RunOutput r;
    Listing listing(&r.out);
    r.status = run_generator(static_cast<int>(argv.size()), argv.data(), listing);
    return r;
  }

  // Runs with -A<app> and the extra arguments; the listing up to the first
  // separator behind the directory lines is checked here.
  RunOutput run_app(const std::vector<std::string> &extra = {}) {
    std::vector<std::string> args{"-A" + app_};
    args.insert(args.end(), extra.begin(), extra.end());
    RunOutput r = run(args);
    std::string head = kBanner + " ARG 1: -A" + app_ + "\n";
    for (std::size_t i = 0; i < extra.size(); ++i) {
      head += " ARG ";
      head += std::to_string(i + 2);
      head += ": ";
      head += extra[i];
      head += '\n';
    }
    head += " CVAPP: " + app_ + "\n CVROOT: /opt/prog\n";
    EXPECT_EQ(r.out.substr(0, head.size()), head);
    r.out = r.out.substr(std::min(head.size(), r.out.size()));
    return r;
  }

  void write_kpl(const std::vector<FixtureTable> &tables) { write_ct_file(ct_dir_ / "kpl.ct", tables); }

  ScratchDir dir_;
  ScopedOps ops_;
  ScopedEnv cvroot_, cvapp_, cvpath_;
  std::string app_;
  fs::path ct_dir_;
};

TEST_F(Run, HelpEndsTheRunAfterTheEchoOfItsArgument) {
  const RunOutput r = run({"x", "-h", "y"});
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kBanner + " ARG 1: x\n ARG 2: -h\n" +
                       "dad_avaz [ARGUMENTS]:\n"
                       "---------------------\n"
                       "    -H /H -? /? ?  -> help (this text)\n"
                       "    -Pcvroot           Corvane Program Directory\n"
                       "    -Acvapp           Corvane Application Directory\n"
                       "    -Nuser            Corvane user Name\n"
                       "    -V#               Verbose Mode #0..4\n"
                       "    -C                forced re-create (new Configuration) \n" +
                       kSep80);
  for (const char *key : {"/h", "-?", "/?", "?", "?anything", "-Hx", "--help", "--HELP", "--Help"}) {
    const RunOutput h = run({key});
    EXPECT_EQ(h.status, 0) << key;
    EXPECT_NE(h.out.find("dad_avaz [ARGUMENTS]:\n"), std::string::npos) << key;
  }
}

TEST_F(Run, VersionEndsTheRunAfterItsEcho) {
  // The application directory holds a configuration: it must not be
  // generated.
  write_kpl({server_table(server_record("S1"), {group_definition("T1")}), typa_table(group_header("T1"))});
  for (const char *key : {"--version", "--VERSION", "--Version"}) {
    const RunOutput r = run({"-A" + app_, key, "-C"});
    EXPECT_EQ(r.status, 0) << key;
    EXPECT_EQ(r.out, kBanner + " ARG 1: -A" + app_ + "\n ARG 2: " + key + "\n" + kSep79) << key;
  }
  EXPECT_FALSE(fs::exists(ct_dir_ / "kplrsq.ct"));

  // Other words only look alike: they are echoed, and the run goes on (-a
  // alone still empties the application directory).
  for (const char *word : {"--versions", "--help2", "--", "-version"}) {
    const RunOutput r = run({"-A" + app_, word, "-C"});
    EXPECT_NE(r.out.find(" ARG 2: " + std::string(word) + "\n ARG 3: -C\n CVAPP: " + app_ + "\n"), std::string::npos)
        << word << "\n" << r.out;
    EXPECT_EQ(r.status, 1) << word;
  }
}

TEST_F(Run, OptionsOverrideSettingsAndEachOther) {
  ScopedEnv app("CVAPP", "/from/setting");
  struct Case {
    std::vector<std::string> args;
    std::string cvapp, cvroot;
  };
  const Case cases[] = {
      {{}, "/from/setting", "/opt/prog"},
      {{"-Ac:\\app", "-Ad:\\app2"}, "d:\\app2", "/opt/prog"},
      {{"-a"}, "", "/opt/prog"},
      {{"-pc:\\prog", "-Nuser", "-V3", "-Cxyz", "junk"}, "/from/setting", "c:\\prog"},
  };
  for (const Case &c : cases) {
    const RunOutput r = run(c.args);
    std::string expected = kBanner;
    for (std::size_t i = 0; i < c.args.size(); ++i) {
      char arg[32];
      std::snprintf(arg, sizeof arg, " ARG%2zu: ", i + 1);
      expected += arg;
      expected += c.args[i];
      expected += '\n';
    }
    expected += " CVAPP: " + c.cvapp + "\n CVROOT: " + c.cvroot + "\n";
    EXPECT_EQ(r.out.substr(0, expected.size()), expected);
  }
}

TEST_F(Run, MissingSourceHasNothingToDo) {
  const RunOutput r = run_app();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, kSep79 + "Nothing to do (no Configuration)\n" + kSep79);
}

TEST_F(Run, UnreadableSourcesAreAnErrorNotNothingToDo) {
  for (const Bytes &bytes : {Bytes{}, Bytes{'n', 'o', 't', ' ', 'c', 't', '!', '!'},
                             Bytes{0x43, 0x54, 0x00, 0x04, 0, 0, 0, 0}}) {
    write_bytes(ct_dir_ / "kpl.ct", bytes);
    const RunOutput r = run_app();
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, kSep79 + "ERROR can't read index:" + app_ + "\\shared\\ct\\kpl.ct\n" + "DAD_AVAZ: 1 ERRORS\n" +
                         kSep79);
  }
}

TEST_F(Run, UpToDateConfigurationTouchesNothing) {
  if (!opening_keeps_last_access()) GTEST_SKIP() << kOpeningMovesLastAccess;
  write_kpl({server_table(server_record("S1"), {group_definition("T1")}), typa_table(group_header("T1"))});
  write_bytes(ct_dir_ / "kplrsq.ct", Bytes{1, 2, 3});
  copy_file_times(app_, "shared\\ct\\kplrsq.ct", "shared\\ct\\kpl.ct");
  const auto stamp = fs::last_write_time(ct_dir_ / "kpl.ct");
  const Bytes kpl = read_bytes(ct_dir_ / "kpl.ct");

  const RunOutput r = run_app();
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, " No new Configuration\n" + kSep79);
  EXPECT_EQ(read_bytes(ct_dir_ / "kplrsq.ct"), (Bytes{1, 2, 3}));
  EXPECT_EQ(read_bytes(ct_dir_ / "kpl.ct"), kpl);
  EXPECT_EQ(fs::last_write_time(ct_dir_ / "kpl.ct"), stamp);

  // Forced: the test is skipped and the configuration generated again; the
  // next run finds it up to date.
  const RunOutput forced = run_app({"-C"});
  EXPECT_EQ(forced.status, 1);
  EXPECT_EQ(forced.out, kSep79 + "DAD_AVAZ: 0 ERRORS\n" + kSep79);
  EXPECT_NE(read_bytes(ct_dir_ / "kplrsq.ct"), (Bytes{1, 2, 3}));
  EXPECT_EQ(run_app().out, " No new Configuration\n" + kSep79);
}

TEST_F(Run, HeaderListingByVerboseLevel) {
  write_kpl({
      server_table(server_record("S1"), {group_definition("T1", "A.B{0..9}", "0:2", 1, 10, 1),
                                         group_definition("TB"), group_definition("NOPE", "X")}),
      typa_table(group_header("T1")),
      typb_table(group_header("TB"), {}),
  });
  const std::string unknown = "  2: UNKNOWN Header:            NOPE **************** ERROR ******************\n";
  const RunOutput quiet = run_app();
  EXPECT_EQ(quiet.status, 1);
  EXPECT_EQ(quiet.out, kSep79 + unknown + "DAD_AVAZ: 1 ERRORS\n" + kSep79);

  const RunOutput verbose = run_app({"-v1", "-C"});
  EXPECT_EQ(without_report(verbose.out), kSep79 +
                             "  0: TYP-A   Header:              T1 Item:                     A.B{0..9} FirstElem:        "
                             "0:2 Nr: 10 Chain:-1\n"
                             "  1: TYP-B   Header:              TB \n" +
                             unknown + "<report>\n" + "DAD_AVAZ: 1 ERRORS\n" + kSep79);
}

TEST_F(Run, ChainsFollowServerAndPollClass) {
  struct Case {
    uint16_t prio[3];
    const char *chains;
  };
  const Case cases[] = {{{1, 2, 1}, "-1 -1 -1"}, {{1, 1, 1}, "-1 0 0"}, {{2, 2, 3}, "-1 0 -1"}};
  for (const Case &c : cases) {
    write_kpl({
        server_table(server_record("S1"), {group_definition("T1", "I", "", 1, 1, c.prio[0]),
                                           group_definition("T1", "I", "", 1, 1, c.prio[1]),
                                           group_definition("T1", "I", "", 1, 1, c.prio[2])}),
        server_table(server_record("S2"), {group_definition("T1", "I", "", 1, 1, c.prio[2])}),
        typa_table(group_header("T1")),
    });
    const RunOutput r = run_app({"-V1", "-C"});
    std::string chains;
    for (std::size_t at = r.out.find("Chain:"); at != std::string::npos; at = r.out.find("Chain:", at + 1)) {
      if (!chains.empty()) chains += ' ';
      chains += r.out.substr(at + 6, r.out.find('\n', at) - at - 6);
    }
    // The group of the second server never continues a chain of the first.
    EXPECT_EQ(chains, std::string(c.chains) + " -1");
  }
}

TEST_F(Run, StarHeadersAndTablesMetBeforeTheirGroups) {
  GroupHeader star = group_header("*T1");
  star.ValueA = 7;
  write_kpl({
      typa_table(group_header("EARLY")),  // before any server: matches no group
      server_table(server_record("S1"), {group_definition("*T1"), group_definition("T1"), group_definition("**T2"),
                                         group_definition("EARLY")}),
      typb_table(star, {}),
      typa_table(group_header("T1")),
      typa_table(group_header("T2")),  // "**T2" lost one star per table met so far: it is "T2" here
  });
  const RunOutput r = run_app({"-V1"});
  EXPECT_EQ(without_report(r.out), kSep79 +
                                       "FOUND StarHeaderName: *T1\n"
                       "FOUND StarHeaderName: *T1\n" +
                       "  0: TYP-A   Header:              T1 Item:                               FirstElem:            "
                       "Nr:  1 Chain:-1\n"
                       "  1: TYP-A   Header:              T1 Item:                               FirstElem:            "
                       "Nr:  1 Chain:0\n"
                       "  2: TYP-A   Header:              T2 Item:                               FirstElem:            "
                       "Nr:  1 Chain:-1\n"
                       "  3: UNKNOWN Header:           EARLY **************** ERROR ******************\n" +
                                       "<report>\n" + "DAD_AVAZ: 1 ERRORS\n" + kSep79);
}

TEST_F(Run, WrongTableTypesAndBadEntriesAreCountedInBothPasses) {
  write_kpl({server_table(server_record("S1"), {group_definition("T1")}), FixtureTable{7, "ODD", {}, 0, {}},
             typa_table(group_header("T1"))});
  const RunOutput r = run_app();
  const std::string wrong = "****************** Wrong Header:7 in CT File *****************\n";
  EXPECT_EQ(r.out, kSep79 + wrong + wrong + "DAD_AVAZ: 2 ERRORS\n" + kSep79);
  EXPECT_EQ(r.status, 1);
}

// Damaged index entries: reported in each pass, skipped, never followed.
void put_u32_at(Bytes &b, std::size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
uint32_t get_u32_at(const Bytes &b, std::size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
// The entries of the server table and of the tables T1 and T2.
constexpr std::size_t kServerEntry = 8, kT1Entry = 8 + 28, kT2Entry = 8 + 56;
constexpr std::size_t kDataOffset = 12, kRowLength = 20;

TEST_F(Run, DamagedEntriesAreSkipped) {
  write_kpl({server_table(server_record("S1"), {group_definition("T1"), group_definition("T2")}),
             typa_table(group_header("T1")), typa_table(group_header("T2"))});
  const Bytes good = read_bytes(ct_dir_ / "kpl.ct");
  const std::string bad = "****************** can't read Index in CT File *****************\n";
  const std::string unknown_t1 = "  0: UNKNOWN Header:              T1 **************** ERROR ******************\n";
  const std::string unknown_t2 = "  1: UNKNOWN Header:              T2 **************** ERROR ******************\n";
  struct Case {
    const char *what;
    void (*damage)(Bytes &);
    std::string listing;
  };
  const Case cases[] = {
      {"T1 beyond the end of the file", [](Bytes &b) { put_u32_at(b, kT1Entry + kDataOffset, 1u << 30); },
       bad + bad + unknown_t1 + "DAD_AVAZ: 3 ERRORS\n"},
      {"T2 overlaps T1",
       [](Bytes &b) { put_u32_at(b, kT2Entry + kDataOffset, get_u32_at(b, kT1Entry + kDataOffset)); },
       bad + bad + unknown_t2 + "DAD_AVAZ: 3 ERRORS\n"},
      {"no data offset but a header", [](Bytes &b) { put_u32_at(b, kT1Entry + kDataOffset, 0); },
       bad + bad + unknown_t1 + "DAD_AVAZ: 3 ERRORS\n"},
      {"server rows of the wrong length", [](Bytes &b) { put_u32_at(b, kServerEntry + kRowLength, 163); },
       bad + bad + "DAD_AVAZ: 2 ERRORS\n"},
  };
  for (const Case &c : cases) {
    Bytes damaged = good;
    c.damage(damaged);
    write_bytes(ct_dir_ / "kpl.ct", damaged);
    const RunOutput r = run_app();
    EXPECT_EQ(r.out, kSep79 + c.listing + kSep79) << c.what;
    // A file that cannot be read whole is fatal: no output is written.
    EXPECT_EQ(r.status, 0) << c.what;
    EXPECT_FALSE(fs::exists(ct_dir_ / "kplrsq.ct")) << c.what;
    EXPECT_FALSE(fs::exists(ct_dir_ / "rsq.ct")) << c.what;
  }

  // An index that claims three entries but holds one: the walk ends at the
  // first entry that cannot be read, once per pass.
  Bytes short_index;
  put_u16(short_index, 0x5443);
  put_u16(short_index, 0x0300);
  put_u32(short_index, 3);
  put_u16(short_index, 1);
  short_index.resize(8 + 28, 0);
  write_bytes(ct_dir_ / "kpl.ct", short_index);
  const RunOutput r = run_app();
  EXPECT_EQ(r.out, kSep79 + bad + bad + "DAD_AVAZ: 2 ERRORS\n" + kSep79);
  EXPECT_EQ(r.status, 0);
  EXPECT_FALSE(fs::exists(ct_dir_ / "kplrsq.ct"));
}

TEST_F(Run, EmptyIndexAndUnreadableFirstEntry) {
  const std::string message = "ERROR can't read index:" + app_ + "\\shared\\ct\\kpl.ct\n";
  // No entries: reported in both passes, not counted, the outputs still written.
  write_bytes(ct_dir_ / "kpl.ct", Bytes{0x43, 0x54, 0x00, 0x03, 0, 0, 0, 0});
  RunOutput r = run_app();
  EXPECT_EQ(r.out, kSep79 + message + message + "DAD_AVAZ: 0 ERRORS\n" + kSep79);
  EXPECT_EQ(r.status, 1);
  // Entries claimed but entry 0 missing: counted and fatal, nothing written.
  // The outputs of the first run go first: kpl.ct rewritten within the same
  // tick of the file system's clock would keep the stamps kplrsq.ct copied,
  // and the run would find the configuration up to date.
  fs::remove(ct_dir_ / "kplrsq.ct");
  write_bytes(ct_dir_ / "kpl.ct", Bytes{0x43, 0x54, 0x00, 0x03, 5, 0, 0, 0});
  r = run_app();
  EXPECT_EQ(r.out, kSep79 + message + message + "DAD_AVAZ: 2 ERRORS\n" + kSep79);
  EXPECT_EQ(r.status, 0);
}

// A TYP-B length the length fields cannot hold is counted, the group keeps
// the items of the earlier table of its name, and the files are written with
// them.
TEST_F(Run, ATypbLengthTheFieldsCannotHoldKeepsTheEarlierTablesItems) {
  write_kpl({
      server_table(server_record("S1"), {group_definition("TB", "P.", "", 3)}),
      typb_table(group_header("TB"), {typb_item("OLD", "=", 0, 0)}),
      typb_table(group_header("TB"),
                 {typb_item("NEW1", "=", 0, 0), typb_item("NEW2", "=", 0, 0, "LN40000"), typb_item("NEW3", "=", 0, 0)}),
  });
  const RunOutput r = run_app({"-V2"});
  EXPECT_EQ(r.status, 1);
  EXPECT_EQ(r.out.substr(0, kSep79.size()), kSep79);
  EXPECT_EQ(r.out.substr(kSep79.size()).rfind("ERROR TB ->Length 40000 out of range 0..32767\n", 0), 0u) << r.out;
  EXPECT_NE(r.out.find("NrItems:1 "), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("P.OLD"), std::string::npos) << r.out;
  EXPECT_EQ(r.out.find("P.NEW"), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("DAD_AVAZ: 1 ERRORS\n"), std::string::npos) << r.out;
  EXPECT_TRUE(fs::is_regular_file(ct_dir_ / "kplrsq.ct"));
}

TEST_F(Run, RunsStartAfresh) {
  write_kpl({server_table(server_record("S1"), {group_definition("NONE")})});
  const RunOutput first = run_app({"-C"});
  const RunOutput second = run_app({"-C"});
  EXPECT_EQ(first.out, second.out);
  EXPECT_NE(second.out.find("DAD_AVAZ: 1 ERRORS\n"), std::string::npos);
}

}  // namespace
