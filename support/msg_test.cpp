/*
 * Tests the path of a message from a line of text to a look-up in the catalogue, and the start-up
 * that sets the console code pages and loads the files. The parser and catalogue tests work on
 * plain values. The file tests build a small installation in a scratch directory, point the
 * environment or the base directory at it, and then load. Because the base directory, language,
 * catalogue and code page belong to the process, the fixture resets them around each test. Failing
 * reads and console calls are imitated by replacing entries in the platform's table of operations.
 */
#include "support/msg.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "support/codepage.h"
#include "tests/support/test_util.h"

namespace {

namespace fs = std::filesystem;
using testing_util::ScopedEnv;
using testing_util::ScopedOps;
using testing_util::ScratchDir;
using testing_util::ScopedWorkingDir;

// Creates the parent directories first, so a test can name a path such as msg/en/m.txt in a
// scratch directory that is still empty.
void write_file(const fs::path &path, const std::string &content) {
  fs::create_directories(path.parent_path());
  testing_util::write_text(path, content);
}

// --- Lines of a message file ----------------------------------------------

struct LineCase {
  const char *what;
  std::string line;
  // When false, `key` and `text` of the case are not compared.
  bool taken;
  std::string key;
  std::string text;
};

class ParseLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(ParseLine, SplitsKeyAndText) {
  const LineCase &c = GetParam();
  // Both outputs start as "?", so a value the parser failed to write cannot pass for an expected
  // empty one, as in the rows with an empty key or an empty quoted text.
  std::string key = "?";
  std::string text = "?";
  ASSERT_EQ(msg_parse_line(c.line, &key, &text), c.taken) << c.what;
  if (!c.taken) return;
  EXPECT_EQ(key, c.key) << c.what;
  EXPECT_EQ(text, c.text) << c.what;
}

using S = std::string;

// In the row with the backslash before a quote, the body ends at that quote and is `ab\`; the
// backslash is then last and stays. In the row with two backslashes and a t, the pair becomes one
// backslash and both are skipped, so the t stays a letter and no tab arises. The row with a NUL
// passes its length, 10, because a string built from the bare literal would end at the NUL.
INSTANTIATE_TEST_SUITE_P(
    Taken, ParseLine,
    ::testing::Values(
        LineCase{"space", "KEY text\n", true, "KEY", "text"},
        LineCase{"bar", "KEY|text", true, "KEY", "text"},
        LineCase{"run of blanks and bars", "KEY | |  text here\n", true, "KEY", "text here"},
        LineCase{"tab separates", "\tKEY\ttext\n", true, "KEY", "text"},
        LineCase{"trailing blanks dropped", "  KEY  text  \n", true, "KEY", "text"},
        LineCase{"quoted text keeps its blanks", "KEY \"  two  \" rest\n", true, "KEY", "  two  "},
        LineCase{"backslash does not protect a quote", "KEY \"ab\\\"cd\"\n", true, "KEY", "ab\\"},
        LineCase{"quote without end runs to line end", "KEY \"open  \n", true, "KEY", "open"},
        LineCase{"empty quoted text", "KEY \"\"\n", true, "KEY", ""},
        LineCase{"escape t between words, blanks after", "KEY one\\ttwo   \n", true, "KEY", "one\ttwo"},
        LineCase{"all escapes", "K \\\\\\a\\b\\n\\r\\t", true, "K", "\\\a\b\n\r\t"},
        LineCase{"replaced backslash is not scanned again", "K \\\\t", true, "K", "\\t"},
        LineCase{"unknown escape and lone backslash stay", "K a\\qb\\", true, "K", "a\\qb\\"},
        LineCase{"escaped quote in plain text stays", "K say \\\"hi\\\"", true, "K", "say \\\"hi\\\""},
        LineCase{"text ends at line feed", "K one\ntwo", true, "K", "one"},
        LineCase{"text ends at NUL", S("K one\0two\n", 10), true, "K", "one"},
        LineCase{"hash after blanks is a key", "  #K text", true, "#K", "text"},
        LineCase{"bar first gives an empty key", "|text", true, "", "text"}));

// These lines are refused for one of three reasons: a comment sign in the first column, no key, or
// no text behind the key. For "KEY | |" the search for the text skips blanks and bars alike and
// reaches the end of the line.
INSTANTIATE_TEST_SUITE_P(Ignored, ParseLine,
                         ::testing::Values(LineCase{"hash comment", "# KEY text\n", false, "", ""},
                                           LineCase{"star comment", "*KEY text\n", false, "", ""},
                                           LineCase{"empty", "", false, "", ""},
                                           LineCase{"line feed only", "\n", false, "", ""},
                                           LineCase{"spaces only", "   \t \n", false, "", ""},
                                           LineCase{"key only", "  KEY\n", false, "", ""},
                                           LineCase{"key and blanks", "KEY  \t \n", false, "", ""},
                                           LineCase{"key and bars", "KEY | |\n", false, "", ""},
                                           LineCase{"NUL first", S("\0K text\n", 8), false, "", ""}));

// --- Catalogue ---------------------------------------------------------------

TEST(MsgCatalogue, KeysMatchInAnyCase) {
  // "[", "_" and "`" lie between "Z" and "a" in ASCII. Folded to lower case, "[open" sorts before
  // "Alpha"; folded to upper case it would sort behind "Zz9". Insertion and look-up must therefore
  // fold the same way.
  MessageCatalogue root;
  // Keys around the letters, where upper- and lower-case folding sort apart.
  const std::vector<std::string> keys = {"mid", "Alpha", "_under", "[open", "zeta", "Zz9", "a", "`tick", "~"};
  for (const std::string &key : keys) ASSERT_NE(msg_insert(&root, key, "text of " + key), nullptr);
  for (const std::string &key : keys) {
    std::string other_case = key;
    // Upper-cases ASCII letters, 32 being the distance between the two cases: "Zz9" is looked up
    // as "ZZ9", while the entry must still show the spelling it was inserted with.
    for (char &c : other_case) c = (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
    const MessageEntry *entry = msg_find(root, other_case);
    ASSERT_NE(entry, nullptr) << key;
    EXPECT_EQ(entry->key, key);
    EXPECT_EQ(entry->text, "text of " + key);
  }
  // "alph" is a prefix of the key "Alpha" and "alphas" extends it. When the common part is equal
  // the shorter key sorts first, so neither counts as the same key.
  EXPECT_EQ(msg_find(root, "alph"), nullptr);
  EXPECT_EQ(msg_find(root, "alphas"), nullptr);
}

TEST(MsgCatalogue, EqualKeyTakesNewTextInPlace) {
  MessageCatalogue root;
  const MessageEntry *first = msg_insert(&root, "Key", "one");
  const MessageEntry *second = msg_insert(&root, "KEY", "two");
  // The same address shows that the text was replaced inside the existing entry; the spelling of
  // the key stays that of the first insertion.
  EXPECT_EQ(first, second);
  EXPECT_EQ(second->key, "Key");
  EXPECT_EQ(msg_find(root, "key")->text, "two");
}

// --- Files, language list and start-up --------------------------------------

// Clean program-wide state and no installation variables, on entry and exit.
class MsgFiles : public ::testing::Test {
 protected:
  // State left by an earlier test in the same process would change the result here: a base
  // directory hides the environment's search list, and a code page once read is not read again.
  MsgFiles() { msg_reset(); }
  ~MsgFiles() override { msg_reset(); }

  // Loads into a catalogue of the test's own.
  int load(const std::string &name, const char *language = nullptr) {
    // Successive loads add to the same root_, so a key from an earlier load is not counted again
    // unless the test clears root_ in between.
    return msg_load_file(&root_, name, language);
  }
  std::string text_of(const std::string &key) const {
    const MessageEntry *entry = msg_find(root_, key);
    return entry != nullptr ? entry->text : "<none>";
  }

  // These three are unset for the whole test; a test that needs one sets it with a ScopedEnv of
  // its own in a narrower scope.
  ScopedEnv cvpath_{"CVPATH", nullptr};
  ScopedEnv cvroot_{"CVROOT", nullptr};
  ScopedEnv codepage_{"CVCODEPAGE", nullptr};
  ScratchDir dir_;
  MessageCatalogue root_;
};

TEST_F(MsgFiles, LanguageListNamesTheDirectory) {
  write_file(dir_.path() / "inst/install/cvlang.lst", "DE\r\nEN\r\n");
  write_file(dir_.path() / "prog/msg/de/dad_avaz.txt", "GREET Hallo\nBYE Tschuess\n");
  write_file(dir_.path() / "prog/msg/en/dad_avaz.txt", "GREET Hello\n");
  ScopedEnv cvpath("CVPATH", dir_.file("inst").c_str());
  msg_set_base_dir(dir_.file("prog"));
  EXPECT_EQ(msg_language(), std::optional<std::string>("DE"));
  // The code "DE" is lower-cased with the rest of the relative path, giving msg/de/dad_avaz.txt.
  // The count tells the files apart too: the German one has two keys, the English one has one.
  EXPECT_EQ(load("DAD_AVAZ"), 2);
  EXPECT_EQ(text_of("greet"), "Hallo");
}

TEST_F(MsgFiles, WithoutInstallationTheLanguageIsEnglish) {
  write_file(dir_.path() / "msg/en/dad_avaz.txt", "GREET Hello\n");
  msg_set_base_dir(dir_.path().string());
  // No language is reported here, yet the load below finds msg/en, because the file search puts
  // "EN" in place of a missing language.
  EXPECT_EQ(msg_language(), std::nullopt);
  EXPECT_EQ(load("DAD_AVAZ"), 1);
  EXPECT_EQ(text_of("GREET"), "Hello");
}

TEST_F(MsgFiles, LanguageComesFromCvpathElseCvroot) {
  // The code is cut to two characters, so "DEUTSCH" gives "DE". Its letter case is kept at this
  // stage, as "fr" in the other list shows.
  write_file(dir_.path() / "a/install/cvlang.lst", "DEUTSCH\n");
  write_file(dir_.path() / "b/install/cvlang.lst", "fr\n");
  struct Case {
    const char *what;
    const char *cvpath;  // below the scratch directory; nullptr unset
    const char *cvroot;
    std::optional<std::string> language;
  };
  // Whichever variable is found first decides: once CVPATH is set, a list missing below it means
  // no language, and CVROOT is not tried.
  const Case cases[] = {
      {"CVPATH first", "a", "b", "DE"},
      {"CVROOT alone", nullptr, "b", "fr"},
      {"CVPATH without a list is not passed over", "none", "b", std::nullopt},
      {"neither", nullptr, nullptr, std::nullopt},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    msg_reset();
    const std::string cvpath = c.cvpath ? dir_.file(c.cvpath) : "";
    const std::string cvroot = c.cvroot ? dir_.file(c.cvroot) : "";
    ScopedEnv p("CVPATH", c.cvpath ? cvpath.c_str() : nullptr);
    ScopedEnv r("CVROOT", c.cvroot ? cvroot.c_str() : nullptr);
    EXPECT_EQ(msg_language(), c.language);
  }
}

// CVPATH names one directory, whole, even when it looks like a list.
TEST_F(MsgFiles, CvpathIsOneDirectoryForTheLanguageList) {
  write_file(dir_.path() / "x;y/install/cvlang.lst", "IT\n");
  const std::string cvpath = dir_.file("x;y");
  // The language list is opened by joining the whole value with install/cvlang.lst; it does not go
  // through the directory search that message files use.
  ScopedEnv p("CVPATH", cvpath.c_str());
  EXPECT_EQ(msg_language(), std::optional<std::string>("IT"));
}

TEST_F(MsgFiles, LanguageListFirstLine) {
  struct Case {
    const char *what;
    std::string content;
    std::string language;
  };
  // An empty first line is still a line and sets the code to "", which differs from having no
  // language. An empty file, or one that starts with Ctrl-Z, yields no line at all, so the earlier
  // code remains. The literal after \x1A is split because D and E would otherwise be read as
  // further hex digits.
  const Case cases[] = {
      {"empty first line", "\nDE\n", ""},
      {"one letter with CR LF", "D\r\n", "D"},
      {"empty file keeps the code read before", "", "ES"},
      {"Ctrl-Z first keeps the code read before", "\x1A" "DE\n", "ES"},
  };
  const fs::path list = dir_.path() / "install/cvlang.lst";
  ScopedEnv root("CVROOT", dir_.path().string().c_str());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // Each row first reads a known code, since a code that is kept can be recognised only when the
    // one before it is known.
    write_file(list, "ES\n");
    ASSERT_EQ(msg_language(), std::optional<std::string>("ES"));
    write_file(list, c.content);
    EXPECT_EQ(msg_language(), std::optional<std::string>(c.language));
  }
}

TEST_F(MsgFiles, EmptyLanguageLooksDirectlyInMsg) {
  write_file(dir_.path() / "install/cvlang.lst", "\n");
  write_file(dir_.path() / "msg/dad_avaz.txt", "K direct\n");
  write_file(dir_.path() / "msg/en/dad_avaz.txt", "K english\n");
  ScopedEnv root("CVROOT", dir_.path().string().c_str());
  // An empty language is not replaced by "EN": the relative path becomes msg//dad_avaz.txt, which
  // names the file directly in msg.
  EXPECT_EQ(load("DAD_AVAZ"), 1);
  EXPECT_EQ(text_of("K"), "direct");
}

// Without a base directory the environment gives the search list, and ".."
// stands in when it gives none.
TEST_F(MsgFiles, SearchListFromEnvironment) {
  write_file(dir_.path() / "root/msg/en/master.txt", "K root\n");
  write_file(dir_.path() / "root/install/cvlang.lst", "EN\n");
  write_file(dir_.path() / "msg/en/master.txt", "K parent\n");
  fs::create_directories(dir_.path() / "work");
  // From the directory "work", ".." is the scratch directory itself, so the last load below finds
  // msg/en/master.txt there.
  ScopedWorkingDir cwd(dir_.path() / "work");
  {
    ScopedEnv root("CVROOT", dir_.file("root").c_str());
    EXPECT_EQ(load("master"), 1);
    EXPECT_EQ(text_of("K"), "root");
  }
  // Without this, K would still be present and the next load would replace its text and return 0
  // instead of 1.
  root_.clear();
  EXPECT_EQ(load("master"), 1);
  EXPECT_EQ(text_of("K"), "parent");
}

TEST_F(MsgFiles, FallbackInWorkingDirectory) {
  fs::create_directories(dir_.path() / "empty");
  fs::create_directories(dir_.path() / "work");
  write_file(dir_.path() / "work/DAD_AVAZ.txt", "A one\nB two\n");
  // The base directory exists but holds no msg directory, so the search fails and the name with
  // the extension txt is tried in the working directory. That name keeps its letter case, unlike
  // the searched path.
  msg_set_base_dir(dir_.file("empty"));
  ScopedWorkingDir cwd(dir_.path() / "work");
  EXPECT_EQ(load("DAD_AVAZ"), 2);
  EXPECT_EQ(text_of("b"), "two");
  // Neither the search nor the working directory has this file, so opening it fails.
  EXPECT_EQ(load("OTHER"), -1);
}

// Needs a file system that tells names apart by case.
TEST_F(MsgFiles, RelativePathIsLowerCasePosix) {
  msg_set_base_dir(dir_.path().string());
  write_file(dir_.path() / "msg/fr/errors.msg", "K named\n");
  write_file(dir_.path() / "msg/fr/dad_avaz.txt", "K default\n");
  // Where names ignore case this would write over dad_avaz.txt, and the last check would see
  // "upper".
  write_file(dir_.path() / "msg/fr/DAD_AVAZ.txt", "K upper\n");
  // A name that contains a dot gets no ".txt" added; lower-cased, the path is msg/fr/errors.msg.
  EXPECT_EQ(load("ERRORS.MSG", "FR"), 1);
  EXPECT_EQ(text_of("K"), "named");
  EXPECT_EQ(load("DAD_AVAZ", "Fr"), 0);  // replaces the text; no key added
  EXPECT_EQ(text_of("K"), "default");
}

TEST_F(MsgFiles, WindowsTextFile) {
  msg_set_base_dir(dir_.path().string());
  // Ctrl-Z ends the text, so C is the last message and D is not seen. As a hex escape takes in as
  // many hex digits as follow, the literal is split before the D.
  write_file(dir_.path() / "msg/en/m.txt", "A one\r\nB \"two \"\r\n# note\r\nC three\x1A" "D four\r\n");
  EXPECT_EQ(load("m"), 3);
  EXPECT_EQ(text_of("A"), "one");
  EXPECT_EQ(text_of("B"), "two ");
  EXPECT_EQ(text_of("C"), "three");
  EXPECT_EQ(msg_find(root_, "D"), nullptr);
}

// Reads of at most 4 bytes, the one numbered `fail_read` (from 1) failing.
struct ReadPlan {
  int reads = 0;
  // 0 lets all reads through, because the count is raised before it is compared and is then at
  // least 1.
  int fail_read = 0;
};

std::size_t four_byte_read(std::FILE *stream, void *data, std::size_t size, ReadEnd *end) {
  // The operation is a plain function without state of its own, so it finds its plan through the
  // context pointer of the operations table.
  ReadPlan &plan = testing_util::ops_context<ReadPlan>();
  if (++plan.reads == plan.fail_read) {
    *end = ReadEnd::error;
    return 0;
  }
  // Calls the native operation, not the replaced one, which would lead back into this function.
  return plat_native_ops().read_file(stream, data, std::min<std::size_t>(size, 4), end);
}

// A message file or language list that cannot be read to its end is taken
// as one that cannot be read; short reads alone are no end.
TEST_F(MsgFiles, AFailedReadMakesTheFileUnreadable) {
  ReadPlan plan;
  testing_util::ScopedOps ops;
  ops.ops.context = &plan;
  ops.ops.read_file = four_byte_read;
  msg_set_base_dir(dir_.path().string());
  write_file(dir_.path() / "msg/en/m.txt", "A one\nB two\n");
  plan = ReadPlan{.fail_read = 0};
  EXPECT_EQ(load("m"), 2);
  // Entries of the first load must go: B would otherwise still be found after the failed load, and
  // A would prove nothing.
  root_.clear();
  // The file arrives as "A on", then "e", a line feed and "B ", then "two" and a line feed. With
  // the third read failing, the line of A is complete and inserted, while B never gets its text.
  plan = ReadPlan{.fail_read = 3};
  EXPECT_EQ(load("m"), -1);
  EXPECT_EQ(text_of("A"), "one") << "entries inserted before stay";
  EXPECT_EQ(msg_find(root_, "B"), nullptr);

  write_file(dir_.path() / "install/cvlang.lst", "DEU\r\n");
  ScopedEnv root("CVROOT", dir_.path().string().c_str());
  plan = ReadPlan{.fail_read = 0};
  EXPECT_EQ(msg_language(), std::optional<std::string>("DE"));
  plan = ReadPlan{.fail_read = 1};
  EXPECT_EQ(msg_language(), std::nullopt);
  // The first read has brought "DEU" and the carriage return, already enough for a two-letter
  // code. The failure comes while the end of the line is still being looked for, and it makes the
  // whole list count as unreadable.
  plan = ReadPlan{.fail_read = 2};
  EXPECT_EQ(msg_language(), std::nullopt) << "the first line is cut short";
}

TEST_F(MsgFiles, LongLineIsReadInPieces) {
  msg_set_base_dir(dir_.path().string());
  // The first piece holds 511 characters: the key, a blank and 508 letters.
  write_file(dir_.path() / "msg/en/m.txt", "K1 " + std::string(508, 'a') + " K2 tail\n");
  // The remainder, " K2 tail", is parsed as a line of its own with its leading blank skipped, so
  // one line of the file gives two keys.
  EXPECT_EQ(load("m"), 2);
  EXPECT_EQ(text_of("K1"), std::string(508, 'a'));
  EXPECT_EQ(text_of("K2"), "tail");
}

TEST_F(MsgFiles, DuplicateKeyKeepsLastTextAndCountsOnce) {
  msg_set_base_dir(dir_.path().string());
  write_file(dir_.path() / "msg/en/m.txt", "Key one\nOTHER x\nKEY two\nkey three\n");
  // "Key" and "OTHER" are added; "KEY" and "key" only replace the text of the first, so four lines
  // count as 2.
  EXPECT_EQ(load("m"), 2);
  EXPECT_EQ(text_of("kEy"), "three");
}

// The same lookups give the same texts: a key met again in any letter case
// keeps the spelling of its first occurrence and the text of its last; only
// ASCII letters are folded, so "[" and "{" stay two keys.
TEST_F(MsgFiles, LookupsOnDuplicatesAndMixedCase) {
  msg_set_base_dir(dir_.path().string());
  write_file(dir_.path() / "msg/en/m.txt",
             "Beta one\nalpha a1\nBETA two\n_x under\n[y bracket\nALPHA a2\nbeta three\n"
             "Zed z\nzED z2\n~ tilde\nalphabet ab\n");
  // Of the eleven lines, four repeat a key in some letter case (BETA, ALPHA, beta and zED), which
  // leaves seven keys.
  EXPECT_EQ(load("m"), 7);
  struct Case {
    const char *key;
    const char *text;
  };
  const Case cases[] = {
      {"alpha", "a2"}, {"ALPHA", "a2"},  {"Alpha", "a2"},     {"beta", "three"}, {"bEtA", "three"},
      {"_X", "under"}, {"_x", "under"},  {"[Y", "bracket"},   {"{y", "<none>"},  {"zed", "z2"},
      {"ZED", "z2"},   {"~", "tilde"},   {"alphabet", "ab"},  {"alphab", "<none>"}, {"alph", "<none>"},
      {"b", "<none>"}, {"", "<none>"},   {"^", "<none>"},
  };
  for (const Case &c : cases) EXPECT_EQ(text_of(c.key), c.text) << c.key;
  ASSERT_NE(msg_find(root_, "BETA"), nullptr);
  EXPECT_EQ(msg_find(root_, "BETA")->key, "Beta");
  EXPECT_EQ(msg_find(root_, "alpha")->key, "alpha");
}

// Message files are often sorted by key. Loading one of n keys, in either
// order, takes O(n log n) comparisons of keys (a tree that grew as a list
// would take n * n / 2), and every key is found afterwards.
TEST_F(MsgFiles, SortedFileLoadsInLogLinearComparisons) {
  constexpr std::size_t n = 20000;
  // The loop below stops at 15: 2 to the power 14 is 16384, still less than 20000, and 2 to the
  // power 15 is 32768.
  std::size_t log2n = 0;
  while ((std::size_t{1} << log2n) < n) ++log2n;
  msg_set_base_dir(dir_.path().string());
  for (const bool descending : {false, true}) {
    SCOPED_TRACE(descending ? "descending" : "ascending");
    std::string file;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t k = descending ? n - 1 - i : i;
      std::string number = std::to_string(k);
      // Zeros pad the number to five digits, 42 becoming "00042", so that byte order equals
      // numeric order. The largest number, 19999, just has five digits; with n above 100000 the
      // unsigned subtraction would wrap.
      number.insert(0, 5 - number.size(), '0');
      // Letter case alternates, so that the order is the folded one.
      file += (k % 2 == 0 ? "KEY_" : "key_") + number + " text " + number + "\n";
    }
    write_file(dir_.path() / "msg/en/big.txt", file);
    std::size_t comparisons = 0;
    // The order object holds a pointer, so the copy inside the set counts into the same variable.
    // That variable has to outlive the set and is therefore declared before it.
    MessageCatalogue counted{MessageKeyOrder{&comparisons}};
    ASSERT_EQ(msg_load_file(&counted, "big", nullptr), static_cast<int>(n));
    // The limit is 2 * 20000 * 15 = 600000, against about 200 million for a tree grown as a list.
    // The factor 2 leaves room for the comparisons an insertion makes after its search for the
    // position.
    EXPECT_LE(comparisons, 2 * n * log2n);
    // Looks up 21 keys, from 0 to 19940 in steps of 997, in a third spelling of the prefix that
    // the file does not use.
    for (std::size_t k = 0; k < n; k += 997) {
      std::string number = std::to_string(k);
      number.insert(0, 5 - number.size(), '0');
      const MessageEntry *entry = msg_find(counted, "Key_" + number);
      ASSERT_NE(entry, nullptr) << number;
      EXPECT_EQ(entry->text, "text " + number);
    }
  }
}

TEST_F(MsgFiles, LongBaseDirectoryIsNotCut) {
  // Three names of 200 characters make a path longer than 600, while each stays below the usual
  // limit of 255 for a single name.
  const fs::path deep = dir_.path() / std::string(200, 'p') / std::string(200, 'q') / std::string(200, 'r');
  write_file(deep / "msg/en/m.txt", "K deep\n");
  msg_set_base_dir(deep.string());
  EXPECT_EQ(load("m"), 1);
  EXPECT_EQ(text_of("K"), "deep");
}

TEST_F(MsgFiles, InitLoadsMasterThenProgram) {
  struct Case {
    const char *what;
    const char *master;   // nullptr: no file
    const char *program;  // nullptr: no file
    int result;
    const char *k1_text;  // text of K1 afterwards
  };
  // In the first row master adds K1 and K2, and the program's file adds K3 but only replaces the
  // text of K1: 2 + 1 = 3. A missing master counts as 0 keys. A missing program file gives -1, yet
  // the entries of master stay.
  const Case cases[] = {
      {"both, shared key counted once", "K1 master\nK2 master\n", "k1 program\nK3 program\n", 3, "program"},
      {"no master", nullptr, "K1 program\nK2 program\nK3 program\n", 3, "program"},
      {"no program file", "K1 master\nK2 master\n", nullptr, -1, "master"},
      {"empty program file", "K1 master\n", "", 1, "master"},
  };
  const fs::path en = dir_.path() / "msg/en";
  // The working directory holds no file that could stand in for a missing one.
  ScopedWorkingDir cwd(dir_.path());
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(en);
    fs::create_directories(en);
    // The pointer decides, not the content: nullptr writes no file, while "" writes an empty one,
    // which loads with 0 keys.
    if (c.master) write_file(en / "master.txt", c.master);
    if (c.program) write_file(en / "dad_avaz.txt", c.program);
    msg_reset();
    // Has to follow msg_reset, which empties the base directory.
    msg_set_base_dir(dir_.path().string());
    EXPECT_EQ(msg_init("DAD_AVAZ"), c.result);
    const MessageEntry *k1 = msg_find(msg_catalogue(), "K1");
    ASSERT_NE(k1, nullptr);
    EXPECT_EQ(k1->text, c.k1_text);
  }
}

// A second start-up empties the catalogue first.
TEST_F(MsgFiles, InitStartsFromEmptyCatalogue) {
  msg_set_base_dir(dir_.path().string());
  write_file(dir_.path() / "msg/en/dad_avaz.txt", "OLD x\n");
  ASSERT_EQ(msg_init("DAD_AVAZ"), 1);
  write_file(dir_.path() / "msg/en/dad_avaz.txt", "NEW y\n");
  // The result would be 1 even if the old entries had stayed, so the look-up of OLD below is what
  // shows the clearing.
  EXPECT_EQ(msg_init("DAD_AVAZ"), 1);
  EXPECT_EQ(msg_find(msg_catalogue(), "OLD"), nullptr);
  EXPECT_NE(msg_find(msg_catalogue(), "NEW"), nullptr);
}

// --- Code page ----------------------------------------------------------------

struct ConsoleLog {
  std::vector<std::string> calls;
};

struct CodePageCase {
  const char *value;  // nullptr: CVCODEPAGE unset
  // What one more codepage_init returns after start-up: 0 from the remembered state, or -1 when
  // the variable is looked up again and still unset.
  int init_result;
  int code_page;
  bool double_byte;
};

class CodePage : public MsgFiles, public ::testing::WithParamInterface<CodePageCase> {};

TEST_P(CodePage, ConsoleIsLatin1UnlessDoubleByte) {
  const CodePageCase &c = GetParam();
  ConsoleLog log;
  ScopedOps scoped;
  // The two lambdas below capture nothing and reach the log through this context pointer.
  scoped.ops.context = &log;
  scoped.ops.set_console_output_cp = [](unsigned cp) {
    testing_util::ops_context<ConsoleLog>().calls.push_back("output " + std::to_string(cp));
    return -1;  // no console: the failure is ignored
  };
  scoped.ops.set_console_input_cp = [](unsigned cp) {
    testing_util::ops_context<ConsoleLog>().calls.push_back("input " + std::to_string(cp));
    return -1;
  };
  ScopedEnv env("CVCODEPAGE", c.value);
  msg_set_base_dir(dir_.path().string());
  // No message file is written for this test and the result is not checked; the console set-up
  // comes before the files are loaded.
  msg_init("DAD_AVAZ");
  const std::vector<std::string> latin1 = {"output 1252", "input 1252"};
  // The order counts as well: output before input. For a double-byte code page neither call may be
  // made.
  EXPECT_EQ(log.calls, c.double_byte ? std::vector<std::string>{} : latin1);
  EXPECT_EQ(codepage_double_byte(), c.double_byte);
  EXPECT_EQ(codepage_value(), c.code_page);
  EXPECT_EQ(codepage_init(), c.init_result);
}

// Windows keeps no environment variable with an empty value: setting one to
// "" removes it.
#ifdef _WIN32
constexpr int kEmptyValueInit = -1;
#else
// Here an empty value counts as set: it has no digits and is read as code page 0.
constexpr int kEmptyValueInit = 0;
#endif

// 4294968228 is 2 to the power 32 plus 932, so cutting it to 32 bits would give 932 and a
// double-byte page; held to the range, it becomes 2147483647. The lowest value is written as a
// subtraction because 2147483648 does not fit an int.
INSTANTIATE_TEST_SUITE_P(Values, CodePage,
                         ::testing::Values(CodePageCase{nullptr, -1, 0, false},
                                           CodePageCase{"932", 0, 932, true},
                                           CodePageCase{"936", 0, 936, true},
                                           CodePageCase{"949", 0, 949, true},
                                           CodePageCase{"950", 0, 950, true},
                                           CodePageCase{"850", 0, 850, false},
                                           CodePageCase{"1252", 0, 1252, false},
                                           CodePageCase{"abc", 0, 0, false},
                                           CodePageCase{"", kEmptyValueInit, 0, false},
                                           CodePageCase{"850x", 0, 850, false},
                                           CodePageCase{" +932", 0, 932, true},
                                           CodePageCase{"-932", 0, -932, false},
                                           CodePageCase{"4294968228", 0, 2147483647, false},
                                           CodePageCase{"-99999999999", 0, -2147483647 - 1, false}));

// The code page is read once; later changes of the environment do not count
// until the state is reset.
TEST_F(MsgFiles, CodePageIsReadOnce) {
  {
    ScopedEnv env("CVCODEPAGE", "932");
    ASSERT_EQ(codepage_init(), 0);
  }
  // The variable is unset again at this point, so the 0 can come only from the remembered read.
  EXPECT_EQ(codepage_init(), 0);
  EXPECT_TRUE(codepage_double_byte());
  msg_reset();
  // After the reset the environment is looked at afresh, and the variable is no longer there.
  EXPECT_EQ(codepage_init(), -1);
  EXPECT_FALSE(codepage_double_byte());
  EXPECT_EQ(codepage_value(), 0);
}

}  // namespace
