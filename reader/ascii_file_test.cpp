/*
 * Tests the reading of item lines from the bottom up: single fields, whole records, then files as
 * the count pass and the load pass see them. The file tests share a fixture that writes into a
 * scratch directory made the working directory, copies an option text into a field of the real
 * size and runs one pass. The count pass prints a listing and adds to GroupCount; the load pass
 * must print nothing and stores at a cursor, so a test counts first, then replaces the model with
 * a sized one and loads. Later fixtures swap platform functions to make reads short or failing and
 * to fake directories.
 */
#include "reader/ascii_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "model/diagnostics.h"
#include "tests/support/test_util.h"

namespace {

namespace fs = std::filesystem;
using testing_util::ScopedOps;
using testing_util::ScratchDir;
using testing_util::ScopedWorkingDir;
using testing_util::write_text;
using S = std::string;

// The line that closes the count pass's listing of an opened file, also after a failed read. A
// file that can't be opened gets an error line only, without it.
const S kHyphens(80, '-');

// ---------------------------------------------------------------------------
// Field extraction

struct FieldCase {
  const char *what;
  S line;
  std::vector<S> fields;  // the six fields, in order
  // A TAB that ends the sixth field is passed over too: "a\tb\tc\td\te\tf" stops at 11, its
  // terminating zero, but with "\tg" behind it the position is 12, at the g.
  std::size_t end;        // position after the sixth field
};

class NextField : public ::testing::TestWithParam<FieldCase> {};

// One position is carried through six calls. Once a field ends at a byte other than a TAB, the
// position stays on that byte, so the remaining calls must give empty texts and leave it there.
TEST_P(NextField, SplitsAtTabsAndStopsAtOtherControlBytes) {
  const FieldCase &c = GetParam();
  std::size_t position = 0;
  std::vector<S> fields;
  for (int i = 0; i < 6; ++i) {
    char field[256];
    // The room leaves out one byte for the terminating zero. At 255 characters it is larger than
    // any of the case lines, so nothing is cut here.
    next_field(c.line.c_str(), &position, field, sizeof field - 1);
    fields.push_back(field);
  }
  EXPECT_EQ(fields, c.fields) << c.what;
  EXPECT_EQ(position, c.end) << c.what;
}

// In " a b \t  \t c" the first field is "ab" and its TAB takes the position to 6, the second is
// empty and takes it to 9, and the third is "c" and stops at the end, 11. The 0x7F text is written
// as two literals because a hex escape takes every hex digit that follows, and the b would become
// part of it.
INSTANTIATE_TEST_SUITE_P(
    Lines, NextField,
    ::testing::Values(
        FieldCase{"six fields", "a\tb\tc\td\te\tf", {"a", "b", "c", "d", "e", "f"}, 11},
        FieldCase{"a seventh field is not reached", "a\tb\tc\td\te\tf\tg", {"a", "b", "c", "d", "e", "f"}, 12},
        FieldCase{"fewer fields leave the rest empty", "a\tb", {"a", "b", "", "", "", ""}, 3},
        FieldCase{"empty fields between TABs", "\t\tc\t", {"", "", "c", "", "", ""}, 4},
        FieldCase{"blanks dropped wherever they stand", " a b \t  \t c", {"ab", "", "c", "", "", ""}, 11},
        FieldCase{"a line end is not passed over", "a\tb\nc\td", {"a", "b", "", "", "", ""}, 3},
        FieldCase{"a CR ends the line's fields", "a\rb\tc", {"a", "", "", "", "", ""}, 1},
        FieldCase{"a byte from 0x80 ends the line's fields", "T\xE4X\tREAD", {"T", "", "", "", "", ""}, 1},
        FieldCase{"0xFF as well", "a\tb\xFF\tc", {"a", "b", "", "", "", ""}, 3},
        FieldCase{"0x7F is an ordinary byte",
                  "a\x7F"
                  "b\tc",
                  {"a\x7F"
                   "b",
                   "c", "", "", "", ""},
                  5},
        FieldCase{"empty line", "", {"", "", "", "", "", ""}, 0}));

// With room for 3, "A B CDEFG" keeps A, B and C, and the zero goes to field[3], so field[4] must
// still hold its filler. D to G are dropped but still consumed: the TAB is at 9 and the next field
// starts at 10, with "H" rather than with the rest of the first.
TEST(NextField, CutsAFieldToItsRoomAndStillEndsItWhereItEnds) {
  const char line[] = "A B CDEFG\tH";
  char field[8];
  std::memset(field, '#', sizeof field);
  std::size_t position = 0;
  next_field(line, &position, field, 3);
  EXPECT_STREQ(field, "ABC");
  EXPECT_EQ(field[4], '#') << "wrote beyond room + 1";
  EXPECT_EQ(position, 10u);
  next_field(line, &position, field, 3);
  EXPECT_STREQ(field, "H");
}

// ---------------------------------------------------------------------------
// Line parsing

GroupDefinition definition(const S &header, uint16_t access, const S &item, const S &first, int16_t nr, uint16_t prio) {
  // The record is compared byte for byte, so it is zeroed before anything is set. The copies have
  // no length check and bring no terminating zero: a text must be at least one byte shorter than
  // its array, as are the longest ones used here, with 15, 127 and 11 characters.
  GroupDefinition d;
  std::memset(&d, 0, sizeof d);
  std::memcpy(d.Header, header.data(), header.size());
  std::memcpy(d.Item, item.data(), item.size());
  std::memcpy(d.FirstElem, first.data(), first.size());
  d.Access = access;
  d.Nr = nr;
  d.ReadPrio = prio;
  return d;
}

struct LineCase {
  const char *what;
  S line;
  bool accepted;
  // Holds for rejected lines as well: parse_item_line fills the record even when it returns false.
  GroupDefinition expected;
};

class ParseItemLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseItemLine, FillsTheWholeRecord) {
  const LineCase &c = GetParam();
  GroupDefinition parsed;
  // Filled with a byte other than zero, so that whatever parse_item_line fails to clear shows up
  // in the comparison of the whole record.
  std::memset(&parsed, 0xAB, sizeof parsed);
  EXPECT_EQ(parse_item_line(c.line.c_str(), &parsed), c.accepted) << c.what;
  EXPECT_STREQ(parsed.Header, c.expected.Header) << c.what;
  EXPECT_STREQ(parsed.Item, c.expected.Item) << c.what;
  EXPECT_STREQ(parsed.FirstElem, c.expected.FirstElem) << c.what;
  EXPECT_EQ(parsed.Access, c.expected.Access) << c.what;
  EXPECT_EQ(parsed.Nr, c.expected.Nr) << c.what;
  EXPECT_EQ(parsed.ReadPrio, c.expected.ReadPrio) << c.what;
  // Every byte no field names is zero, also behind the texts.
  EXPECT_EQ(std::memcmp(&parsed, &c.expected, sizeof parsed), 0) << c.what;
}

// Longer than the room of the Item field (127) and of a keyword field (79), so it is cut in both.
const S kLong200(200, 'i');

// An empty or unknown access keyword gives 1, an empty or unknown poll class gives 10, and an
// empty count gives 0. That is why "T\xE4X\tWRITE..." has access 1 and not 3: the byte 0xE4 ends
// the Header and leaves the other five fields empty. A line that starts with a TAB is rejected,
// yet its WRITE is still stored as 3. The two count fields of 80 and 79 characters sit on either
// side of the keyword room: in the first the 5 is the 80th character and is lost, which leaves
// zeros.
INSTANTIATE_TEST_SUITE_P(
    Lines, ParseItemLine,
    ::testing::Values(
        LineCase{"all six fields", "T1\tread\tABC.DEF\t\t10\t2poll\n", true, definition("T1", 1, "ABC.DEF", "", 10, 2)},
        LineCase{"blanks inside fields", "MY TABLE\tRD / WR\tA. B\t 0 : 2\t- 3\t9 POLL", true,
                 definition("MYTABLE", 3, "A.B", "0:2", -3, 9)},
        LineCase{"further fields ignored", "T\tSRDC\tI\tF\t7\tONCHG\tRDE3/WR\t1POLL", true,
                 definition("T", 0x50, "I", "F", 7, 10)},
        LineCase{"byte 0xE4 in the first field", "T\xE4X\tWRITE\tI\tF\t5\t1POLL\n", true,
                 definition("T", 1, "", "", 0, 10)},
        LineCase{"line starting with a TAB", "\tWRITE\tI\tF\t5\t1POLL\n", false, definition("", 3, "I", "F", 5, 1)},
        LineCase{"first field of blanks only", "   \tWRITE", false, definition("", 3, "", "", 0, 10)},
        LineCase{"empty line", "\n", false, definition("", 1, "", "", 0, 10)},
        LineCase{"header alone", "T", true, definition("T", 1, "", "", 0, 10)},
        LineCase{"header cut to 15", "ABCDEFGHIJKLMNOPQRS\tWRITE", true, definition("ABCDEFGHIJKLMNO", 3, "", "", 0, 10)},
        LineCase{"blanks take no room", "A B C D E F G H I J K L M N O P", true,
                 definition("ABCDEFGHIJKLMNO", 1, "", "", 0, 10)},
        LineCase{"item cut to 127", "T\tREAD\t" + kLong200 + "\t0:1\t4\t3POLL", true,
                 definition("T", 1, S(127, 'i'), "0:1", 4, 3)},
        LineCase{"first element cut to 11", "T\tREAD\tI\t0123456789ABCDEF\t4", true,
                 definition("T", 1, "I", "0123456789A", 4, 10)},
        LineCase{"over-long keyword field", "T\t" + kLong200 + "\tI\tF\t1\t" + kLong200, true,
                 definition("T", 1, "I", "F", 1, 10)},
        LineCase{"number field cut to 79 loses the last digit", "T\tREAD\tI\tF\t" + S(79, '0') + "5", true,
                 definition("T", 1, "I", "F", 0, 10)},
        LineCase{"number field of 79 characters is whole", "T\tREAD\tI\tF\t" + S(78, '0') + "5", true,
                 definition("T", 1, "I", "F", 5, 10)}));

struct NumberCase {
  S text;
  int16_t nr;
};

// GoogleTest finds this overload by its name and the argument's namespace and uses it to show the
// parameter; otherwise it would print the bytes of the struct.
void PrintTo(const NumberCase &c, std::ostream *os) { *os << '"' << c.text << '"'; }

class ItemLineNumber : public ::testing::TestWithParam<NumberCase> {};

// The number text is converted with saturation at the 32-bit limits, and then only the low 16 bits
// are kept, read as signed.
TEST_P(ItemLineNumber, KeepsTheLow16BitsOfTheSaturatedValue) {
  GroupDefinition parsed;
  ASSERT_TRUE(parse_item_line(("T\tREAD\tI\t\t" + GetParam().text + "\tONCHG").c_str(), &parsed));
  EXPECT_EQ(parsed.Nr, GetParam().nr);
  EXPECT_EQ(parsed.ReadPrio, 10);
}

// 70000 is 0x11170, whose low half 0x1170 is 4464; 65541 is 0x10005 and gives 5; 32768 is 0x8000
// and gives -32768. Beyond 32 bits the value stops at 0x7FFFFFFF, whose low half is -1, or at
// 0x80000000, whose low half is 0. Reading stops at the first character that doesn't fit, so
// "12abc" is 12 and "--5" is 0, while "1 2" is 12 because the blank is dropped before the
// conversion.
INSTANTIATE_TEST_SUITE_P(Texts, ItemLineNumber,
                         ::testing::Values(NumberCase{"", 0}, NumberCase{"abc", 0}, NumberCase{"12abc", 12},
                                           NumberCase{"+7", 7}, NumberCase{"-7", -7}, NumberCase{"--5", 0},
                                           NumberCase{"+-5", 0}, NumberCase{"1 2", 12}, NumberCase{"32767", 32767},
                                           NumberCase{"32768", -32768}, NumberCase{"65541", 5},
                                           NumberCase{"70000", 4464}, NumberCase{"-70000", -4464},
                                           NumberCase{"2147483647", -1},
                                           // Saturated, not wrapped: 2^32 + 1 gives 0x7FFFFFFF, not 1.
                                           NumberCase{"4294967297", -1}, NumberCase{"99999999999999999999999", -1},
                                           NumberCase{"-2147483647", 1}, NumberCase{"-4294967297", 0},
                                           NumberCase{"-99999999999999999999999", 0}));

// ---------------------------------------------------------------------------
// Item files

// The two passes over an item file.
enum class SourcePass { count, load };

// The order of the members matters: listing_ keeps a pointer to printed_, and cwd_ is built from
// the path of dir_, so each must be declared after what it uses. Destruction runs the other way,
// so cwd_ is gone before dir_.
class AsciiFile : public ::testing::Test {
 protected:
  // Runs one pass with `options` as the server's option text and returns
  // what it printed. The count pass adds its groups to the model's count;
  // the load pass stores at cursor_.
  S run_pass(SourcePass pass, const S &options, uint32_t server = 0) {
    // Zeroed first, so a text shorter than the field ends at a zero byte; a longer one is clipped
    // to the field by the copy below and then has no terminating zero.
    char field[sizeof(ServerRecord::ServerOptions)] = {};
    std::memcpy(field, options.data(), std::min(options.size(), sizeof field));
    // Cleared for each run, so the returned text is that of this pass alone. The error count in
    // listing_ is not reset and grows over the runs of a test.
    printed_.clear();
    if (pass == SourcePass::count) {
      // The index entry is 0 whatever `server` says; `server` matters to the load pass only. The
      // flags of the result are dropped here, so tests that need them call count_item_file
      // themselves.
      model_.GroupCount += count_item_file(field, sizeof field, 0, listing_, diagnostics_).groups;
    } else {
      load_item_file(field, sizeof field, server, model_, &cursor_);
    }
    return printed_;
  }

  void file(const S &relative, const S &content) {
    // The path is relative to the scratch directory, which is also the working directory, so a
    // FILE= clause can name the file by the same relative path. Missing parent directories are
    // made, and existing ones are no error.
    fs::create_directories((dir_.path() / relative).parent_path());
    write_text(dir_.path() / relative, content);
  }

  // The headers the load pass stored, from group 0 up to the cursor.
  std::vector<S> stored_headers() const {
    // Counts from group 0, so it is meaningful only if the load pass started with the cursor at 0.
    std::vector<S> headers;
    for (uint32_t g = 0; g < cursor_; ++g) headers.push_back(model_.definitions[g].Header);
    return headers;
  }

  ConfigModel model_;
  std::string printed_;
  Listing listing_{&printed_};
  // Where the count pass reports what it finds; none, as in the generator, unless a test sets it.
  Diagnostics *diagnostics_ = nullptr;
  // The next group the load pass stores at. The count pass must leave it alone.
  uint32_t cursor_ = 0;
  ScratchDir dir_;
  ScopedWorkingDir cwd_{dir_.path()};
};

TEST_F(AsciiFile, CountPassListsEveryLineAndCountsTheAcceptedOnes) {
  file("items.txt", "T1\tREAD\tA.B\t\t1\t1POLL\n\tskipped\n\nT2\tWRITE\tC\n");
  model_.GroupCount = 5;
  const S listing = run_pass(SourcePass::count, "file=items.txt Mux=3");
  EXPECT_EQ(listing,
            "process_ascii_file: file=items.txt Mux=3 File:ITEMS.TXT\n"
            "   0:T1\tREAD\tA.B\t\t1\t1POLL\n"
            "   1:\tskipped\n"
            "   2:\n"
            "   3:T2\tWRITE\tC\n" +
                kHyphens + "\n");
  EXPECT_EQ(model_.GroupCount, 7u);
  EXPECT_EQ(listing_.error_count(), 0);
  EXPECT_EQ(cursor_, 0u);
}

TEST_F(AsciiFile, LoadPassStoresTheCountedLinesSilently) {
  const S content = "T1\tREAD\tA.B\t\t1\t1POLL\n\tskipped\nT2\tRDE2/WR\tC\t0:1\t-2\tONCHG\n";
  file("items.txt", content);
  run_pass(SourcePass::count, "FILE=items.txt");
  ASSERT_EQ(model_.GroupCount, 2u);

  // Two servers and five groups, with the cursor at 1, so there are free groups before and behind
  // the stored ones. The rejected middle line takes no group: T1 goes to group 1, T2 to group 2,
  // and the cursor ends at 3.
  model_ = ConfigModel(2, 5);
  cursor_ = 1;
  EXPECT_EQ(run_pass(SourcePass::load, "FILE=items.txt", 1), "");
  EXPECT_EQ(cursor_, 3u);

  const ConfigModel &model = model_;
  const GroupDefinition first = definition("T1", 1, "A.B", "", 1, 1);
  const GroupDefinition second = definition("T2", 0x0303, "C", "0:1", -2, 10);
  EXPECT_EQ(std::memcmp(&model.definitions[1], &first, sizeof first), 0);
  EXPECT_EQ(std::memcmp(&model.definitions[2], &second, sizeof second), 0);
  EXPECT_EQ(model.states[1].Server, 1u);
  EXPECT_EQ(model.states[2].Server, 1u);
  // Groups around the stored ones stay untouched.
  const GroupDefinition zero = definition("", 0, "", "", 0, 0);
  EXPECT_EQ(std::memcmp(&model.definitions[0], &zero, sizeof zero), 0);
  EXPECT_EQ(std::memcmp(&model.definitions[3], &zero, sizeof zero), 0);
  EXPECT_EQ(model.states[0].Server, 0u);
  EXPECT_EQ(model.states[3].Server, 0u);
  EXPECT_EQ(listing_.error_count(), 0);
}

// What the count pass lists between its first line and the hyphens, and the
// headers the load pass stores, for files with particular bytes in them.
struct ContentCase {
  const char *what;
  S content;
  S listing;
  std::vector<S> headers;
};

// The parameter comes in through WithParamInterface because AsciiFile is already a test class;
// TestWithParam would bring in a second ::testing::Test base.
class ItemFileContent : public AsciiFile, public ::testing::WithParamInterface<ContentCase> {};

TEST_P(ItemFileContent, BothPassesSeeTheSameLines) {
  const ContentCase &c = GetParam();
  file("f.txt", c.content);
  EXPECT_EQ(run_pass(SourcePass::count, "FILE=f.txt"),
            "process_ascii_file: FILE=f.txt File:F.TXT\n" + c.listing + kHyphens + "\n")
      << c.what;
  // The default-built model starts with no groups, so after one count pass GroupCount is the
  // number of accepted lines.
  EXPECT_EQ(model_.GroupCount, c.headers.size()) << c.what;

  // Sized by what the count pass found, which is how the two passes depend on each other: if the
  // load pass accepted fewer lines, the cursor would stop short and the headers would differ.
  model_ = ConfigModel(1, model_.GroupCount);
  EXPECT_EQ(run_pass(SourcePass::load, "FILE=f.txt"), "") << c.what;
  EXPECT_EQ(stored_headers(), c.headers) << c.what;
}

const S kItems246(246, 'I');

// "LONG\tREAD\t" is 10 bytes, so the first piece of 254 holds 244 of the 246 I's and the other two
// become a line of their own, with the Header "II". 253 characters and their line end just fit in
// one piece. A NUL hides the rest of its line, including the line end, so the next number follows
// on the same printed line. Texts with a NUL need an explicit length, as the string would
// otherwise end there.
INSTANTIATE_TEST_SUITE_P(
    Files, ItemFileContent,
    ::testing::Values(ContentCase{"empty file", "", "", {}},
                      ContentCase{"last line with its line end", "A\nB\n", "   0:A\n   1:B\n", {"A", "B"}},
                      ContentCase{"last line without a line end", "A\nB", "   0:A\n   1:B", {"A", "B"}},
                      ContentCase{"CR LF line ends", "A\tREAD\r\nB\r\n", "   0:A\tREAD\n   1:B\n", {"A", "B"}},
                      ContentCase{
                          "a lone CR stays and ends the fields", "A\rX\nB\n", "   0:A\rX\n   1:B\n", {"A", "B"}},
                      ContentCase{"Ctrl-Z ends the file",
                                  "A\nB\x1A"
                                  "C\nD\n",
                                  "   0:A\n   1:B",
                                  {"A", "B"}},
                      ContentCase{"NUL inside a line", S("A\0B\tWRITE\nC\n", 12), "   0:A   1:C\n", {"A", "C"}},
                      ContentCase{"line beginning with NUL", S("\0X\nD\n", 5), "   0:   1:D\n", {"D"}},
                      ContentCase{"line over 254 bytes is two lines",
                                  "LONG\tREAD\t" + kItems246 + "\n",
                                  "   0:LONG\tREAD\t" + S(244, 'I') + "   1:" + S(2, 'I') + "\n",
                                  {"LONG", "II"}},
                      ContentCase{"line of exactly 254 bytes with its line end",
                                  S(253, 'x') + "\nB\n",
                                  "   0:" + S(253, 'x') + "\n   1:B\n",
                                  {S(15, 'x'), "B"}}));

// What the count pass tells attached diagnostics about the lines of an item
// file that pass without an error: each mistake once, under its own code, at
// its line, and nothing about the fields that a mistake shifted.
struct LineWarning {
  S code;
  uint32_t line;
  S detail;  // a piece of its text or of what it is taken as
};

struct LineMistakeCase {
  const char *what;
  S content;
  std::vector<LineWarning> expected;  // in the order they are told
};

// Built on AsciiFile, so the file and the pass are set up as in the other tests; only the
// diagnostics are attached in addition.
class ItemLineMistakes : public AsciiFile, public ::testing::WithParamInterface<LineMistakeCase> {};

TEST_P(ItemLineMistakes, EachIsToldOnceAtItsLine) {
  const LineMistakeCase &c = GetParam();
  SCOPED_TRACE(c.what);
  file("f.txt", c.content);
  S plain_listing;
  {
    // A listing of its own, run without diagnostics, gives the text to compare with. It keeps this
    // extra pass out of printed_ and out of the error count of listing_.
    Listing plain(&plain_listing);
    char field[sizeof(ServerRecord::ServerOptions)] = "FILE=f.txt";
    count_item_file(field, sizeof field, 0, plain);
  }
  Diagnostics diagnostics;
  // Must be set before run_pass, which hands it to the count pass. It points to a local object, so
  // no pass may run through the fixture once this test body has ended.
  diagnostics_ = &diagnostics;
  EXPECT_EQ(run_pass(SourcePass::count, "FILE=f.txt"), plain_listing) << "the listing stays as it is";
  std::vector<S> told;
  for (const Finding &w : diagnostics.findings) {
    const std::string code(diag_kind(w.id).code);
    EXPECT_EQ(w.place.kind, SourcePlace::Kind::item_line) << code;
    // Joined into one text, so that the expected detail may come from the warning's text or from
    // what it is taken as, and may even span both around " | ".
    told.push_back(code + " at " + std::to_string(w.place.number) + ": " + w.text + " | " + w.taken_as);
  }
  // Stops the test on a different count, as the loop below indexes both lists with the same k.
  ASSERT_EQ(told.size(), c.expected.size()) << ::testing::PrintToString(told);
  for (std::size_t k = 0; k < told.size(); ++k) {
    const LineWarning &want = c.expected[k];
    // rfind with position 0 can match only at the start, so this checks the code and the line
    // number as a prefix.
    EXPECT_EQ(told[k].rfind(want.code + " at " + std::to_string(want.line) + ": ", 0), 0u) << told[k];
    EXPECT_NE(told[k].find(want.detail), S::npos) << told[k] << "\nlacks: " << want.detail;
    // Nothing of a line reaches a terminal raw.
    EXPECT_EQ(std::count_if(told[k].begin(), told[k].end(), [](char ch) { return ch >= 0 && ch < 32; }), 0)
        << told[k];
  }
}

const S kSixFields = "T\tREAD\tA{1}\t0\t4\t1POLL\n";

// A text with the NUL bytes written in it.
template <std::size_t N>
S text_with_nul(const char (&text)[N]) {
  // The array length includes the literal's own terminating zero, which is left out; NUL bytes
  // within the text are kept.
  return S(text, N - 1);
}

INSTANTIATE_TEST_SUITE_P(
    Files, ItemLineMistakes,
    ::testing::Values(
        LineMistakeCase{"six fields", kSixFields, {}},
        LineMistakeCase{"a comment line: an empty Header, blanks between words", "\tTank farm: four tanks\n", {}},
        LineMistakeCase{"TABs behind the sixth field with nothing in them", "T\tREAD\tA{1}\t0\t4\t1POLL\t\t \n", {}},
        LineMistakeCase{"FirstElem left out: 1POLL would be the count",
                        kSixFields + "T\tREAD\tA{1}\t4\t1POLL\n",
                        {{"field-count", 1,
                          "5 fields, 6 expected: read as Header T, access READ, Item A{1}, FirstElem 4, Nr 1POLL, "
                          "poll class (empty)"}}},
        LineMistakeCase{"a Header alone", "T\n", {{"field-count", 0, "1 field, 6 expected"}}},
        LineMistakeCase{"a seventh field with text", "T\tREAD\tA{1}\t0\t4\t1POLL\tRDWR\n",
                        {{"field-count", 0, "7 fields, 6 expected"}}},
        LineMistakeCase{"a wrong keyword in a short line is not told apart",
                        "T\tRDWR\tA{1}\t0\t4\n",
                        {{"field-count", 0, "access RDWR"}}},
        LineMistakeCase{"blanks in place of every TAB",
                        "T READ A{1} 0 4 1POLL\n",
                        {{"spaces-for-tabs", 0, "1 field separated by TABs, 6 expected, and blanks between words"}}},
        LineMistakeCase{"blanks in place of some TABs",
                        "T\tREAD\tA{1} 0\t4   1POLL\n",
                        {{"spaces-for-tabs", 0, "T\\tREAD\\tA{1} 0\\t4   1POLL"}}},
        LineMistakeCase{"blanks too few to make up the missing TABs",
                        "T\tREAD\tA B\n",
                        {{"field-count", 0, "3 fields, 6 expected"}}},
        LineMistakeCase{"blanks inside the fields of a line of six", "MY TABLE\tRD / WR\tA. B\t 0 : 2\t4\t1 POLL\n",
                        {}},
        LineMistakeCase{"a NUL byte that cuts the address off",
                        text_with_nul("T\tREAD\tV\t\0" "200\t1\t1POLL\nU\tREAD\tW\t0\t1\t1POLL\n"),
                        {{"line-cut", 0, "T\\tREAD\\tV\\t\\x00200\\t1\\t1POLL | cut at byte 9 (0x00)"}}},
        LineMistakeCase{"a NUL byte at the start of a line", text_with_nul("\0T\tREAD\tV\t0\t1\t1POLL\n"),
                        {{"line-cut", 0, "(0x00): the line is skipped"}}},
        LineMistakeCase{"a NUL byte with nothing behind it", text_with_nul("T\tREAD\tV\t0\t1\t1POLL\0\n"), {}},
        LineMistakeCase{"a control byte", "T\tREAD\tV\x01W\t0\t1\t1POLL\n",
                        {{"line-cut", 0, "T\\tREAD\\tV\\x01W\\t0\\t1\\t1POLL | cut at byte 8 (0x01)"}}},
        LineMistakeCase{"UTF-8: told once, at the first line that holds some",
                        kSixFields + "T\tREAD\tK\xC3\x9CHLER\t0\t1\t1POLL\nT\tREAD\t\xC3\xA4\t0\t1\t1POLL\n",
                        {{"line-cut", 1, "(0xC3)"},
                         {"item-file-utf8", 1, "bytes 0xC3 0x9C at byte 8 are one character in UTF-8"},
                         {"line-cut", 2, "(0xC3)"}}},
        LineMistakeCase{"UTF-8 in a comment line",
                        kSixFields + "\tK\xC3\xBChler\n",
                        {{"line-cut", 1, "the line is skipped"}, {"item-file-utf8", 1, "0xC3 0xBC"}}},
        LineMistakeCase{"a UTF-8 byte order mark",
                        "\xEF\xBB\xBF" + kSixFields,
                        {{"line-cut", 0, "the line is skipped"}, {"item-file-utf8", 0, "byte order mark"}}},
        LineMistakeCase{"a Windows-1252 umlaut is no UTF-8", "T\tREAD\tK\xDCHLER\t0\t1\t1POLL\n",
                        {{"line-cut", 0, "(0xDC)"}}},
        LineMistakeCase{"a line over 254 bytes read in two pieces",
                        "T\tREAD\t" + S(250, 'I') + "\t0\t1\t1POLL\n",
                        {{"field-count", 0, "3 fields, 6 expected"},
                         {"field-count", 1,
                          "4 fields, 6 expected: read as Header III, access 0, Item 1, FirstElem 1POLL, Nr (empty), "
                          "poll class (empty); the line is longer than 254 bytes"}}},
        LineMistakeCase{"the keyword and number warnings of a line of six",
                        "T\tRDWR\tA{1}\t0\t4x\t1PLL\n",
                        {{"access-keyword", 0, "RDWR"}, {"poll-keyword", 0, "1PLL"}, {"number-text", 0, "4x"}}}));

// Three accepted lines meet two groups: A and B are stored, C is not, and the cursor stays at 2,
// the end of the array.
TEST_F(AsciiFile, LoadPassNeverStoresBeyondTheAllocatedGroups) {
  file("items.txt", "A\nB\nC\n");
  model_ = ConfigModel(1, 2);
  EXPECT_EQ(run_pass(SourcePass::load, "FILE=items.txt"), "");
  EXPECT_EQ(stored_headers(), (std::vector<S>{"A", "B"}));
  EXPECT_EQ(cursor_, 2u);
}

// With one server the only valid index is 0. For index 1 there is room for the groups, yet none is
// stored and the cursor doesn't move.
TEST_F(AsciiFile, LoadPassStoresNothingForAServerBeyondTheAllocatedOnes) {
  file("items.txt", "A\nB\n");
  model_ = ConfigModel(1, 4);
  EXPECT_EQ(run_pass(SourcePass::load, "FILE=items.txt", 1), "");
  EXPECT_EQ(cursor_, 0u);
  EXPECT_EQ(model_.definitions[0].Header[0], '\0');
}

TEST_F(AsciiFile, WithoutAFileClauseNothingHappens) {
  file("items.txt", "A\n");
  model_ = ConfigModel(1, 1);
  // The last two texts lack the exact "FILE=": one has no equals sign, the other has a blank
  // inside the keyword. Neither counts as a clause, so not even an error is printed.
  for (const S options : {"", "Mux=3", "FILE items.txt", "FIL E=items.txt"}) {
    EXPECT_EQ(run_pass(SourcePass::count, options), "") << options;
    EXPECT_EQ(run_pass(SourcePass::load, options), "") << options;
  }
  EXPECT_EQ(model_.GroupCount, 1u);  // as allocated
  EXPECT_EQ(cursor_, 0u);
  EXPECT_EQ(listing_.error_count(), 0);
}

TEST_F(AsciiFile, OptionTextFillingItsWholeFieldEndsAtTheField) {
  file("items.txt", "A\n");
  // The array is 4 bytes longer than the real field, and those bytes hold Z. "FILE=items.txt" is
  // 14 characters, so the M's before it make the text fill the field exactly, with no zero byte at
  // its end. A reader that ran past the given size would look for a name ending in Z's.
  char field[sizeof(ServerRecord::ServerOptions) + 4];
  std::memset(field, 'Z', sizeof field);  // what follows the field in memory
  const S options = S(sizeof(ServerRecord::ServerOptions) - 14, 'M') + "FILE=items.txt";
  std::memcpy(field, options.data(), options.size());
  printed_.clear();
  // Passes the size of the real field, not of the longer array.
  const ItemFileCount count = count_item_file(field, sizeof(ServerRecord::ServerOptions), 0, listing_);
  EXPECT_EQ(printed_,
            "process_ascii_file: " + options + " File:ITEMS.TXT\n   0:A\n" + kHyphens + "\n");
  EXPECT_EQ(count.groups, 1u);
}

// Reads of the item file as the system may give them: at most 4 bytes each,
// and the read numbered `fail_read` (from 1) fails.
struct ReadPlan {
  int reads = 0;
  // 0 means that no read fails, as the number of a read is at least 1.
  int fail_read = 0;
};

// Takes the place of the platform's read function. The count is raised before it is compared, so
// the first read has number 1. A failing read returns 0 bytes and sets the end to error, which
// tells it from the end of the file; any other goes to the native function with its size cut to 4.
std::size_t item_read(std::FILE *stream, void *data, std::size_t size, ReadEnd *end) {
  ReadPlan &plan = testing_util::ops_context<ReadPlan>();
  if (++plan.reads == plan.fail_read) {
    *end = ReadEnd::error;
    return 0;
  }
  return plat_native_ops().read_file(stream, data, std::min<std::size_t>(size, 4), end);
}

class ItemFileReads : public AsciiFile {
 protected:
  // The base fixture is complete by now, so the file lands in the scratch directory. The context
  // is the address of plan_, so later code must assign to plan_ and not replace the object.
  ItemFileReads() {
    ops_.ops.context = &plan_;
    ops_.ops.read_file = item_read;
    // Three lines of 8 bytes: two reads each.
    file("items.txt", "T1\tREAD\nT2\tREAD\nT3\tREAD\n");
  }
  // Runs a pass with the read numbered `fail_read` failing (0: none).
  S pass(SourcePass which, int fail_read, ItemFileCount *count, ItemFileLoad *load) {
    // Assigning a fresh plan also sets the read count back to 0, so `fail_read` counts from the
    // start of each pass. Only the result that belongs to the chosen pass is written.
    plan_ = ReadPlan{.fail_read = fail_read};
    char field[sizeof(ServerRecord::ServerOptions)] = "FILE=items.txt";
    printed_.clear();
    if (which == SourcePass::count) {
      *count = count_item_file(field, sizeof field, 0, listing_);
    } else {
      *load = load_item_file(field, sizeof field, 0, model_, &cursor_);
    }
    return printed_;
  }
  ReadPlan plan_;
  ScopedOps ops_;
};

const S kProcessLine = "process_ascii_file: FILE=items.txt File:ITEMS.TXT\n";
const S kThreeLines = "   0:T1\tREAD\n   1:T2\tREAD\n   2:T3\tREAD\n";

// The 24 bytes arrive in six reads of 4, each far below what a line or a buffer could take. A
// reader that took a short read for the end would stop inside the first line.
TEST_F(ItemFileReads, ShortReadsAreNotTheEnd) {
  ItemFileCount count;
  ItemFileLoad load;
  EXPECT_EQ(pass(SourcePass::count, 0, &count, &load), kProcessLine + kThreeLines + kHyphens + "\n");
  EXPECT_EQ(count.groups, 3u);
  EXPECT_FALSE(count.unreadable);
  EXPECT_FALSE(count.read_failed);
  model_ = ConfigModel(1, 3);
  EXPECT_EQ(pass(SourcePass::load, 0, &count, &load), "");
  EXPECT_EQ(load.groups, 3u);
  EXPECT_FALSE(load.read_failed);
  EXPECT_EQ(listing_.error_count(), 0);
}

// The count pass lists the lines read before the failure, then reports it
// before the closing hyphens and counts it; the load pass stores those lines
// and tells of the failure.
TEST_F(ItemFileReads, AFailedReadEndsTheLinesAndIsAnError) {
  struct Case {
    int fail_read;
    S lines;
    std::vector<S> headers;
  };
  // Read 4 fails after 12 bytes: line T1 is whole, but only "T2\tR" of the next has arrived, and
  // this begun line is neither listed nor counted. Read 5 fails after 16 bytes, just behind the
  // line end of T2, so both lines stand. Read 7 is the one that would have found the end of the
  // file; its failure is an error although every line was read.
  const Case cases[] = {
      {1, "", {}},
      {4, "   0:T1\tREAD\n", {"T1"}},
      {5, "   0:T1\tREAD\n   1:T2\tREAD\n", {"T1", "T2"}},
      // After the last byte, before the end of the file.
      {7, kThreeLines, {"T1", "T2", "T3"}},
  };
  // Runs on over the cases, as they share one listing whose error count is never reset: each count
  // pass adds one, and the load pass adds none.
  int errors = 0;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.fail_read);
    ItemFileCount count;
    ItemFileLoad load;
    EXPECT_EQ(pass(SourcePass::count, c.fail_read, &count, &load),
              kProcessLine + c.lines + "ERROR can't read FILE:ITEMS.TXT\n" + kHyphens + "\n");
    EXPECT_EQ(listing_.error_count(), ++errors);
    EXPECT_EQ(count.groups, c.headers.size());
    EXPECT_TRUE(count.unreadable);
    EXPECT_TRUE(count.read_failed);

    // Room for all three lines, so it is the failed read that limits what is stored, not the
    // model.
    model_ = ConfigModel(1, 3);
    cursor_ = 0;
    EXPECT_EQ(pass(SourcePass::load, c.fail_read, &count, &load), "");
    EXPECT_EQ(load.groups, c.headers.size());
    EXPECT_TRUE(load.read_failed);
    EXPECT_EQ(stored_headers(), c.headers);
    EXPECT_EQ(listing_.error_count(), errors) << "the load pass prints and counts nothing";
  }
}

#ifndef _WIN32
// A file the system lists as a regular file but whose reads fail at once.
TEST_F(AsciiFile, AFileWhoseReadsFailIsReportedPosix) {
  // Opening /proc/self/mem works, but a read at offset 0 fails, as no memory is mapped there. The
  // file was opened, so the listing has its first line and the closing hyphens around "can't
  // read", unlike a file that can't be opened. The name is turned to upper case and found again by
  // the lookup that ignores case.
  printed_.clear();
  char field[sizeof(ServerRecord::ServerOptions)] = "FILE=/proc/self/mem";
  const ItemFileCount count = count_item_file(field, sizeof field, 0, listing_);
  EXPECT_EQ(printed_,
            "process_ascii_file: FILE=/proc/self/mem File:/PROC/SELF/MEM\n"
            "ERROR can't read FILE:/PROC/SELF/MEM\n" +
                kHyphens + "\n");
  EXPECT_TRUE(count.unreadable);
  EXPECT_EQ(listing_.error_count(), 1);
}
#endif

// The file a FILE= clause reaches: names are matched without regard to case
// (on Windows by the file system itself), "\\" and "/" both separate
// components, and only a regular file is an item file.
class ItemFileLookup : public AsciiFile {
 protected:
  // The base SetUp runs first. Each file has its own Header, so a test can tell which one was
  // reached. The single group of the model is what expect_errors relies on when it checks that
  // GroupCount is still 1.
  void SetUp() override {
    AsciiFile::SetUp();
    file("Items.txt", "FIRST\n");
    file("Data/Sub/List.Txt", "NESTED\n");
    file("Twin/Ref.txt", "TWIN\n");
    fs::create_directories(dir_.path() / "DirName");
    model_ = ConfigModel(1, 1);
  }

  // The header of the first line of the file the load pass read.
  S loaded(const S &options) {
    // Cursor and model are reset, so one test can try many names. The model has room for one
    // group, which is enough for the first line; "<nothing>" stands for a pass that stored none.
    cursor_ = 0;
    model_ = ConfigModel(1, 1);
    EXPECT_EQ(run_pass(SourcePass::load, options), "") << options;
    return cursor_ == 1 ? S(model_.definitions[0].Header) : S("<nothing>");
  }

  struct ErrorCase {
    const char *options;
    const char *message;
  };
  // Each case is reported, and counted, in the count pass only.
  void expect_errors(const std::vector<ErrorCase> &cases) {
    // Starts from the errors counted so far, so the helper can be used more than once in a test.
    int errors = listing_.error_count();
    for (const ErrorCase &c : cases) {
      EXPECT_EQ(run_pass(SourcePass::count, c.options), c.message) << c.options;
      EXPECT_EQ(listing_.error_count(), ++errors) << c.options;
      EXPECT_EQ(model_.GroupCount, 1u) << c.options;
      EXPECT_EQ(run_pass(SourcePass::load, c.options), "") << c.options;
      EXPECT_EQ(listing_.error_count(), errors) << c.options;
      EXPECT_EQ(cursor_, 0u) << c.options;
    }
  }
};

// The name ends at the blank before "Mux=2". Both separators may be used, "." and ".." are
// followed as usual, and "PROFILE=" matches because the search for the clause doesn't ask for a
// word start.
TEST_F(ItemFileLookup, FindsTheFileWithoutRegardToCase) {
  struct Case {
    const char *options;
    const char *header;
  };
  const Case cases[] = {
      {"FILE=items.txt", "FIRST"},
      {"FILE=iTeMs.TxT", "FIRST"},
      {"FILE=data\\sub\\list.txt", "NESTED"},
      {"FILE=data/SUB/list.TXT Mux=2", "NESTED"},
      {"FILE=./data/../twin/ref.txt", "TWIN"},
      {"Mux=1 PROFILE=items.txt", "FIRST"},  // the clause is found anywhere
  };
  for (const Case &c : cases) EXPECT_EQ(loaded(c.options), c.header) << c.options;
}

// The error line shows the name in upper case but with its separators as given. A blank right
// behind the equals sign ends the name at once, so "FILE= items.txt" has an empty one and the rest
// of the text is not used.
TEST_F(ItemFileLookup, WhatIsNoRegularFileIsReportedInTheCountPassOnly) {
  expect_errors({
      {"FILE=missing.txt", "ERROR can't open FILE:MISSING.TXT\n"},
      {"FILE=no\\such\\file.txt", "ERROR can't open FILE:NO\\SUCH\\FILE.TXT\n"},
      {"FILE=dirname", "ERROR can't open FILE:DIRNAME\n"},
      {"FILE= items.txt", "ERROR can't open FILE:\n"},
      {"FILE=.", "ERROR can't open FILE:.\n"},
      {"FILE=nul", "ERROR can't open FILE:NUL\n"},  // the null device on Windows
  });
}

// Names that differ only in case are different files on POSIX: the exact
// spelling wins, else the first in byte order, component by component.
class ItemFileLookupPosix : public ItemFileLookup {
 protected:
  void SetUp() override {
    ItemFileLookup::SetUp();
    file("items.txt", "SECOND\n");
    file("EXACT.TXT", "EXACT\n");
    file("exact.txt", "LOWER\n");
    file("Only/x.txt", "X\n");  // byte order takes "Only" before "only"
    fs::create_directories(dir_.path() / "only");
    file("sub/x.txt", "X\n");  // "Sub" would be taken first, but holds no x.txt
    fs::create_directories(dir_.path() / "Sub");
  }
};

// The lookup starts from the upper-cased name, so "exact spelling" means ITEMS.TXT and not what
// the option text says. No such file exists, and of the two candidates "Items.txt" comes first, as
// I (0x49) is below i (0x69). EXACT.TXT does exist, so it wins even when the option text says
// exact.txt.
TEST_F(ItemFileLookupPosix, ExactSpellingFirstThenByteOrder) {
  struct Case {
    const char *options;
    const char *header;
  };
  const Case cases[] = {
      {"FILE=items.txt", "FIRST"},  // "Items.txt" sorts before "items.txt"
      {"FILE=iTeMs.TxT", "FIRST"},
      {"file=exact.txt", "EXACT"},  // spelt as the upper-cased name
      {"Mux=1 PROFILE=items.txt", "FIRST"},
      {"FILE=only\\x.txt", "X"},
  };
  for (const Case &c : cases) EXPECT_EQ(loaded(c.options), c.header) << c.options;
}

TEST_F(ItemFileLookupPosix, NoGoingBackAndNoFileBehindASlash) {
  expect_errors({
      {"FILE=sub\\x.txt", "ERROR can't open FILE:SUB\\X.TXT\n"},  // no going back to "sub"
      {"FILE=items.txt/", "ERROR can't open FILE:ITEMS.TXT/\n"},
  });
}

// A file system that exists only in the tables below, to show the lookup
// from the root and a directory that cannot be listed.
struct FakeFiles {
  // Each directory that can be listed, with the names in it. A path that is absent here can't be
  // listed and, unless it equals `regular`, doesn't exist either.
  std::map<S, std::vector<S>> dirs;
  S regular;
  S fixture;  // the real file every opening reaches
  // The paths asked for, in order: the only way to see which spelling the lookup settled on, since
  // each opening reaches the same fixture.
  std::vector<S> opened;
};

FakeFiles &fake_files() { return testing_util::ops_context<FakeFiles>(); }

FileKind fake_kind(const S &path) {
  const FakeFiles &fake = fake_files();
  if (path == fake.regular) return FileKind::regular;
  return fake.dirs.count(path) != 0 ? FileKind::directory : FileKind::missing;
}

bool fake_list(const S &dir, std::vector<S> *names) {
  const FakeFiles &fake = fake_files();
  const auto found = fake.dirs.find(dir);
  // False says that the directory can't be listed, which is not the same as an empty list.
  if (found == fake.dirs.end()) return false;
  *names = found->second;
  return true;
}

std::FILE *fake_open(const S &path, const char *mode, OpenFailure *failure) {
  FakeFiles &fake = fake_files();
  // Notes the path before the real opening, so an attempt is on record even if it fails.
  fake.opened.push_back(path);
  return plat_native_ops().open_file(fake.fixture, mode, failure);
}

TEST_F(AsciiFile, LookupGoesThroughThePlatformPosix) {
  file("fixture.txt", "FAKE\n");
  FakeFiles fake;
  fake.fixture = dir_.file("fixture.txt");
  // Declared after `fake`, so it is destroyed first and the replaced functions never refer to a
  // context that is gone.
  ScopedOps scoped;
  scoped.ops.context = &fake;
  scoped.ops.file_kind = fake_kind;
  scoped.ops.list_dir = fake_list;
  scoped.ops.open_file = fake_open;

  // From the root, entries listed in no particular order.
  fake.dirs = {{"/", {"plant", "other", "Plant"}}, {"/Plant", {"Lists"}}, {"/Plant/Lists", {"items.txt", "Items.TXT"}}};
  fake.regular = "/Plant/Lists/Items.TXT";
  fake.opened.clear();
  // At each level the first match in byte order is taken although the entries come unsorted:
  // "Plant" before "plant", then "Lists", then "Items.TXT" before "items.txt".
  EXPECT_EQ(run_pass(SourcePass::count, "FILE=\\plant\\lists\\items.txt"),
            "process_ascii_file: FILE=\\plant\\lists\\items.txt File:\\PLANT\\LISTS\\ITEMS.TXT\n   0:FAKE\n" +
                kHyphens + "\n");
  EXPECT_EQ(fake.opened, std::vector<S>{"/Plant/Lists/Items.TXT"});

  // A directory that cannot be listed keeps the component as spelt.
  fake.dirs = {{".", {"Locked"}}};
  // "Locked" is found in the listing of ".", but it has no listing itself, so the last component
  // stays in upper case. Locked/ITEMS.TXT is then not the regular file, and no opening is tried.
  fake.regular = "Locked/items.txt";
  fake.opened.clear();
  EXPECT_EQ(run_pass(SourcePass::count, "FILE=locked/items.txt"), "ERROR can't open FILE:LOCKED/ITEMS.TXT\n");
  EXPECT_TRUE(fake.opened.empty());
  // Now the upper-cased spelling is the one that exists, and the same option text reaches it
  // without a listing of "Locked".
  fake.regular = "Locked/ITEMS.TXT";
  EXPECT_EQ(run_pass(SourcePass::count, "FILE=locked/items.txt"),
            "process_ascii_file: FILE=locked/items.txt File:LOCKED/ITEMS.TXT\n   0:FAKE\n" + kHyphens + "\n");
  EXPECT_EQ(fake.opened, std::vector<S>{"Locked/ITEMS.TXT"});
  EXPECT_EQ(listing_.error_count(), 1);
}

}  // namespace
