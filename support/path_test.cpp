/*
 * Checks path parsing, joining, rendering, searching and native file names, mostly through tables
 * of cases walked by a loop that names the failing case in its trace. The PathTest fixture puts a
 * FakeSystem behind the platform calls: it hands out a chosen working directory, answers attribute
 * questions from a map and records what was asked. A test therefore sets the fake's state first,
 * calls the path functions, and then compares the result and, for access and searches, the
 * recorded questions. The last three tests are built only where _WIN32 is not defined, and the
 * final one goes to real files instead of the fake.
 */
#include "support/path.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "tests/support/test_util.h"

namespace {

using testing_util::ScopedEnv;
using testing_util::ScopedOps;

// What the injected platform answers, and what it was asked.
struct FakeSystem {
  // Read at the moment of the call, so a test can change it between two calls.
  std::string cwd;
  // Keyed by the exact text asked for, with the result codes of path_access as values. A path
  // without an entry counts as absent.
  std::map<std::string, int> attributes;
  // Questions in the order they came, misses included. It grows until a test clears it, so a loop
  // over cases has to empty it before each call.
  std::vector<std::string> asked;
};

// The parts of a PathSpec, for tables and readable failure messages.
struct Parts {
  std::string node, device, directory, file, pattern;
};

// Joins all parts into one text, so that a single comparison covers them and a failure shows the
// whole path. The angle brackets make empty parts and stray spaces visible.
std::string describe(const Parts &p) {
  return "node=<" + p.node + "> device=<" + p.device + "> directory=<" + p.directory + "> file=<" + p.file +
         "> pattern=<" + p.pattern + ">";
}

std::string describe(const PathSpec &p) { return describe(Parts{p.node, p.device, p.directory, p.file, p.pattern}); }

// Fills the PathSpec by position. Both structs hold five strings, so a change in the member order
// of one would still compile and silently swap parts; keep the two orders equal.
PathSpec make(const Parts &p) { return PathSpec{p.node, p.device, p.directory, p.file, p.pattern}; }

// Every test runs with a working directory and file attributes of its own
// choosing, so that Windows paths behave alike on every host.
class PathTest : public ::testing::Test {
 protected:
  PathTest() {
    fake_.cwd = "E:\\work";
    // The callbacks below capture nothing and find the fake through this pointer, so it must be
    // set before a path function runs.
    ops_.ops.context = &fake_;
    ops_.ops.current_dir = [](std::string *dir) {
      *dir = testing_util::ops_context<FakeSystem>().cwd;
      return true;
    };
    ops_.ops.file_attributes = [](const std::string &path) {
      FakeSystem &fake = testing_util::ops_context<FakeSystem>();
      // Recorded before the lookup, so that a question about an absent path shows up too.
      fake.asked.push_back(path);
      // Uses find, not the index operator: indexing would insert a missing path with the value 0,
      // which means a directory, and later questions would then find it.
      const auto it = fake.attributes.find(path);
      return it == fake.attributes.end() ? -1 : it->second;
    };
  }

  // Declared before ops_, and so built before it and destroyed after it. The pointer held in ops_
  // stays valid for the whole life of ops_.
  FakeSystem fake_;
  ScopedOps ops_;
};

// --- path_resolve -------------------------------------------------------

TEST_F(PathTest, ResolveJoinsNameOntoBaseAndWorkingDirectory) {
  const std::string kName = "shared\\ct\\kpl.ct";
  struct Case {
    // Matters when the base is relative or missing. With "E:\work\sub" and the base "..", the
    // parent "E:\work" goes in front of the name; a base with a drive, a node or an absolute
    // directory ignores it.
    const char *cwd;
    const char *base;  // nullptr: no base
    std::string name;
    const char *expected;
  } cases[] = {
      {"E:\\work", "E:\\inst\\app", kName, "E:\\inst\\app\\shared\\ct\\kpl.ct"},
      // the doubled separator collapses
      {"E:\\work", "E:\\inst\\app\\", kName, "E:\\inst\\app\\shared\\ct\\kpl.ct"},
      {"E:\\work", "\\\\srv\\share\\app", kName, "\\\\srv\\share\\app\\shared\\ct\\kpl.ct"},
      {"E:\\work", "//srv/share/app", kName, "\\\\srv\\share\\app\\shared\\ct\\kpl.ct"},
      {"E:\\work", "E:\\inst\\app", "shared/ct/kpl.ct", "E:\\inst\\app\\shared\\ct\\kpl.ct"},
      // a name with a drive or an absolute directory is taken as it is
      {"E:\\work", "E:\\inst\\app", "D:\\other\\x.ct", "D:\\other\\x.ct"},
      {"E:\\work", "\\\\srv\\share", "D:\\other\\x.ct", "D:\\other\\x.ct"},
      {"E:\\work", nullptr, "D:\\other\\x.ct", "D:\\other\\x.ct"},
      {"E:\\work", "E:\\inst\\app", "\\x\\y.ct", "\\x\\y.ct"},
      {"E:\\work", nullptr, "\\x\\y.ct", "\\x\\y.ct"},
      // relative bases lie below the working directory
      {"E:\\work", "app", kName, "E:\\work\\app\\shared\\ct\\kpl.ct"},
      {"E:\\work", "app\\sub", kName, "E:\\work\\app\\sub\\shared\\ct\\kpl.ct"},
      {"E:\\work", "[.SUB]", kName, "E:\\work\\SUB\\shared\\ct\\kpl.ct"},
      {"E:\\work", ".", kName, "E:\\work\\shared\\ct\\kpl.ct"},
      {"E:\\work", "[]", kName, "E:\\work\\shared\\ct\\kpl.ct"},
      {"E:\\work\\sub", "..", kName, "E:\\work\\shared\\ct\\kpl.ct"},
      {"E:\\work\\sub", "[-]", kName, "E:\\work\\shared\\ct\\kpl.ct"},
      {"E:\\work", "..", kName, "E:\\shared\\ct\\kpl.ct"},
      {"E:\\", "..", kName, "E:\\shared\\ct\\kpl.ct"},
      {"E:\\work", nullptr, kName, "E:\\work\\shared\\ct\\kpl.ct"},
      // a bracketed base: the device is rendered by its first letter
      {"E:\\work", "DISK1:[APP.DATA]", kName, "D:\\APP\\DATA\\shared\\ct\\kpl.ct"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("base ") + (c.base != nullptr ? c.base : "(none)") + ", name " + c.name);
    fake_.cwd = c.cwd;
    // Leaves the capacity at its default of 128. The expected texts here are all far shorter, so
    // the cut plays no part.
    EXPECT_EQ(path_resolve(c.base, c.name), c.expected);
  }
}

TEST_F(PathTest, ResolveExpandsEnvironmentInBase) {
  struct Case {
    const char *value;  // nullptr: unset
    const char *expected;
  } cases[] = {
      {"E:\\inst", "E:\\inst\\app\\shared\\ct\\kpl.ct"},
      // unset: the base is \app, absolute without a drive
      {nullptr, "\\app\\shared\\ct\\kpl.ct"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.value != nullptr ? c.value : "(unset)");
    // Lives for one pass of the loop, so it is gone before the next case sets the variable again.
    ScopedEnv env("ROOTDIR", c.value);
    // With the variable unset, "{ROOTDIR}\app" shrinks to "\app". That is absolute, so the working
    // directory is not put in front and the result has no drive.
    EXPECT_EQ(path_resolve("{ROOTDIR}\\app", "shared\\ct\\kpl.ct"), c.expected);
  }
}

TEST_F(PathTest, ResolveCutsResultToCapacity) {
  // The base has 3 + 150 = 153 characters and the full path 158, well past the default limit.
  const std::string base = "E:\\" + std::string(150, 'a');
  const std::string full = base + "\\x.ct";
  EXPECT_EQ(path_resolve(base.c_str(), "x.ct", 0), full);
  // The cut counts characters and does not look for a separator: 127 characters are "E:\" and 124
  // of the letters, so the file name is lost entirely.
  EXPECT_EQ(path_resolve(base.c_str(), "x.ct"), full.substr(0, 127));
  EXPECT_EQ(path_resolve(base.c_str(), "x.ct", 20), full.substr(0, 19));

  // exactly 127 characters are kept whole
  const std::string fits = "E:\\" + std::string(127 - 3 - 5, 'b');
  // 3 + 119 letters + 5 for "\x.ct" make 127, the longest result that a capacity of 128 leaves
  // room for.
  EXPECT_EQ(path_resolve(fits.c_str(), "x.ct"), fits + "\\x.ct");
}

// --- parsing --------------------------------------------------------------

TEST_F(PathTest, ParseSplitsNotations) {
  struct Case {
    const char *text;
    // Chooses the parser. The same kind of text ends differently in each: as a file path
    // "[APP.DATA]" followed by a name gives "/APP/DATA", while as a directory path "[APP.DATA]"
    // alone keeps a closing "/".
    bool file_path;
    // The parts as stored, with "/" for "\" but without further tidying: "x/y/" keeps its last
    // separator. Several "!" nodes are joined by ".", so "a!b!c/d" has the node "a.b".
    Parts expected;
  } cases[] = {
      // general form
      {"E:\\dir\\sub\\f.ct", true, {"", "E", "/dir/sub", "f.ct", ""}},
      {"/f.ct", true, {"", "", "/", "f.ct", ""}},
      {"f.ct", true, {"", "", "", "f.ct", ""}},
      {"C:", true, {"", "C", "", "", ""}},
      {"\\\\srv\\share\\f.ct", true, {"srv", "", "/share", "f.ct", ""}},
      {"/\\srv", true, {"srv", "", "", "", ""}},
      // with a ":" after the node, the separator behind the node goes too
      {"\\\\srv\\c:\\d\\f", true, {"srv", "", "c:/d", "f", ""}},
      {"host!dir/file", true, {"host", "", "dir", "file", ""}},
      {"a!b!c/d", true, {"a.b", "", "c", "d", ""}},
      {"a!b:c", true, {"a", "", "", "b:c", ""}},
      {"file@node", true, {"node", "", "", "file", ""}},
      {"E:\\dir\\f@srv", true, {"srv", "E", "/dir", "f", ""}},
      {"dir@x/f", true, {"", "", "dir@x", "f", ""}},
      {"*.msg", true, {"", "", "", "*.msg", "*.msg"}},
      {"msg\\a?.txt", true, {"", "", "msg", "a?.txt", "a?.txt"}},
      {"E:\\a\\b", false, {"", "E", "/a/b", "", ""}},
      {"x/y/", false, {"", "", "x/y/", "", ""}},
      {"dir@node", false, {"node", "", "dir", "", ""}},
      {"./", false, {"", "", "./", "", ""}},
      {"..\\", false, {"", "", "../", "", ""}},
      // bracket form
      {"DISK1:[APP.DATA]TABLE.CT", true, {"", "DISK1", "/APP/DATA", "TABLE.CT", ""}},
      {"[.SUB]X.TXT", true, {"", "", "SUB", "X.TXT", ""}},
      {"NODE::DISK1:[APP]F.CT", true, {"NODE", "DISK1", "/APP", "F.CT", ""}},
      {"NODE::[APP]F", true, {"NODE", "", "/APP", "F", ""}},
      {"[APP<SUB>]X", true, {"", "", "/APP/SUB", "X", ""}},
      {"[][A]F", true, {"", "", "/A", "F", ""}},
      {"[A..B]F", true, {"", "", "/A/B", "F", ""}},
      {"[A\\B]F", true, {"", "", "/A/B", "F", ""}},
      // a stray closing bracket writes nothing; "[." writes no separator
      {"]A[.B]C", true, {"", "", "AB", "C", ""}},
      {"[A]*.CT", true, {"", "", "/A", "*.CT", "*.CT"}},
      {"[APP.DATA]", false, {"", "", "/APP/DATA/", "", ""}},
      {"D:[.SUB]", false, {"", "D", "SUB/", "", ""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file_path ? "file " : "dir ") + c.text);
    // Passing nullptr makes the parser create the object, which the PathPtr then owns and frees.
    PathPtr path(c.file_path ? path_parse_file(nullptr, c.text) : path_parse_dir(nullptr, c.text));
    // A fatal check, because the next line dereferences the pointer. It ends the whole test, so
    // the cases after a failing one do not run.
    ASSERT_NE(path, nullptr);
    EXPECT_EQ(describe(*path), describe(c.expected));
  }
}

TEST_F(PathTest, ParseKeepsLongPathsWhole) {
  // Together with the file name the text has 303 + 1 + 203 = 507 characters. That stays within the
  // 511 that an expansion with capacity 512 leaves, so nothing may be lost.
  const std::string dir = "E:\\" + std::string(300, 'd');
  const std::string file = std::string(200, 'f') + ".ct";
  PathPtr path(path_parse_file(nullptr, dir + "\\" + file));
  ASSERT_NE(path, nullptr);
  EXPECT_EQ(path->directory, "/" + std::string(300, 'd'));
  EXPECT_EQ(path->file, file);
  // Parsing and then rendering without a limit must give back the same text.
  EXPECT_EQ(path_format(path.get(), 0), dir + "\\" + file);
}

TEST_F(PathTest, ParseDirSpecialTextsNameWorkingDirectory) {
  // At the root there is no parent to go to, so ".." on "E:\" stays at "/". The directory must not
  // become empty there: "E:" without a separator would mean a path relative to the current
  // directory of that drive.
  struct Case {
    const char *cwd;
    const char *text;
    const char *device;
    const char *directory;
  } cases[] = {
      {"E:\\work\\sub", ".", "E", "/work/sub"},
      {"E:\\work\\sub", "[]", "E", "/work/sub"},
      {"E:\\work\\sub", "..", "E", "/work"},
      {"E:\\work\\sub", "[-]", "E", "/work"},
      {"E:\\work", "..", "E", "/"},
      {"E:\\", "..", "E", "/"},
      {"E:\\", "[-]", "E", "/"},
      {"/home/u/x", "..", "", "/home/u"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.cwd) + " " + c.text);
    fake_.cwd = c.cwd;
    PathPtr path(path_parse_dir(nullptr, c.text));
    ASSERT_NE(path, nullptr);
    // The directory carries no closing separator, unlike that of a bracket text such as
    // "[APP.DATA]".
    EXPECT_EQ(describe(*path), describe(Parts{"", c.device, c.directory, "", ""}));
  }
}

TEST_F(PathTest, ParseIntoExistingObject) {
  // All parts start non-empty, so a part that was emptied can be told from one left alone. The
  // pattern does not match the file on purpose: a parser that derived it again would be noticed.
  // The object is a local, so it must not be handed to a PathPtr, which would free it.
  PathSpec path = make({"n", "Q", "/old", "f.ct", "*"});

  // a directory path sets only the parts its text names
  ASSERT_EQ(path_parse_dir(&path, "\\a"), &path);
  // No drive in the text, so the device "Q" survives, and with it the node, file and pattern.
  EXPECT_EQ(describe(path), describe(Parts{"n", "Q", "/a", "f.ct", "*"}));
  ASSERT_EQ(path_parse_dir(&path, "E:\\b"), &path);
  EXPECT_EQ(describe(path), describe(Parts{"n", "E", "/b", "f.ct", "*"}));

  // a file path starts from an empty object
  ASSERT_EQ(path_parse_file(&path, "b.txt"), &path);
  EXPECT_EQ(describe(path), describe(Parts{"", "", "", "b.txt", ""}));

  // the working directory empties node, file and pattern; a device stays
  // unless the working directory names one
  path = make({"n", "Q", "/old", "f.ct", "*"});
  // A working directory without a drive letter, for the case in which the old device stays.
  fake_.cwd = "/home/u";
  ASSERT_EQ(path_current_dir(&path), &path);
  EXPECT_EQ(describe(path), describe(Parts{"", "Q", "/home/u", "", ""}));
  fake_.cwd = "E:\\work";
  ASSERT_EQ(path_current_dir(&path), &path);
  EXPECT_EQ(describe(path), describe(Parts{"", "E", "/work", "", ""}));
}

// --- environment references ----------------------------------------------

TEST_F(PathTest, ExpandEnvironmentReferences) {
  ScopedEnv root("DA_PT_ROOT", "E:\\inst");  // 7 characters
  ScopedEnv unset("DA_PT_UNSET", nullptr);
  struct Case {
    const char *text;
    // In "ab{DA_PT_ROOT}cd" with 9, there is room for 8 characters. After "ab" 6 are left, too few
    // for the 7 of the value, so it is dropped, but the text behind it is still copied: "abcd".
    std::size_t capacity;
    const char *expected;
  } cases[] = {
      {"{DA_PT_ROOT}\\app", 512, "E:\\inst\\app"},
      {"{DA_PT_UNSET}\\app", 512, "\\app"},
      {"a{}b", 512, "ab"},
      {"x{DA_PT_ROOT", 512, "xE:\\inst"},  // an unclosed name takes the rest
      {"x{DA_PT_ROO", 512, "x"},
      {"{DA_PT_ROOT}{DA_PT_ROOT}", 0, "E:\\instE:\\inst"},
      // capacity counts the terminating zero; a value that does not fit is dropped whole
      {"{DA_PT_ROOT}", 8, "E:\\inst"},
      {"{DA_PT_ROOT}", 7, ""},
      {"ab{DA_PT_ROOT}cd", 9, "abcd"},
      {"{DA_PT_ROOT}{DA_PT_ROOT}", 10, "E:\\inst"},
      {"abcdefgh", 5, "abcd"},
      {"abc", 1, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.text) + " capacity " + std::to_string(c.capacity));
    EXPECT_EQ(path_expand_env(c.text, c.capacity), c.expected);
  }
}

TEST_F(PathTest, ParsingExpandsWithCapacity512) {
  // 500 characters and the 4 of "\app" make 504, below the limit of 511. The 600 of the other
  // variable can never fit.
  const std::string fits(500, 'x');
  ScopedEnv fitting("DA_PT_FITS", fits.c_str());
  // The text belongs to a temporary string, which lives until the end of this statement.
  ScopedEnv too_long("DA_PT_LONG", std::string(600, 'y').c_str());

  PathPtr dir(path_parse_dir(nullptr, "{DA_PT_FITS}\\app"));
  ASSERT_NE(dir, nullptr);
  EXPECT_EQ(dir->directory, fits + "/app");

  PathPtr dropped(path_parse_file(nullptr, "{DA_PT_LONG}\\f.ct"));
  ASSERT_NE(dropped, nullptr);
  // The value is dropped whole, not shortened. What remains is "\f.ct", a file in the root
  // directory, and no error is reported.
  EXPECT_EQ(describe(*dropped), describe(Parts{"", "", "/", "f.ct", ""}));

  // the special directory texts are tested before any expansion
  ScopedEnv dot("DA_PT_DOT", ".");
  PathPtr braced(path_parse_dir(nullptr, "{DA_PT_DOT}"));
  ASSERT_NE(braced, nullptr);
  // The expanded "." is kept as an ordinary relative directory. Had it been treated as the special
  // text, device "E" and directory "/work" would stand here.
  EXPECT_EQ(describe(*braced), describe(Parts{"", "", ".", "", ""}));
}

// --- joining, rendering, extensions ---------------------------------------

TEST_F(PathTest, JoinAppliesSourceOntoDestination) {
  struct Case {
    // File and pattern come from the source even when they are empty there, whereas an empty node
    // or device leaves the destination's own. A relative directory is appended to an absolute one
    // with a "/" in between, so "/" and "b" give "//b"; rendering later reduces such runs to one
    // separator.
    Parts destination, source, expected;
  } cases[] = {
      {{"n", "E", "/a", "f", "*"}, {"", "", "b", "g", ""}, {"n", "E", "/a/b", "g", ""}},
      {{"n", "E", "/a", "f", ""}, {"m", "D", "/b", "*.x", "*.x"}, {"m", "D", "/b", "*.x", "*.x"}},
      {{"", "E", "/a", "f", ""}, {"", "", "", "", ""}, {"", "E", "/a", "", ""}},
      // onto a relative directory the source's directory replaces it
      {{"", "E", "a", "f", ""}, {"", "", "b", "g", ""}, {"", "E", "b", "g", ""}},
      {{"", "E", "a", "f", ""}, {"", "", "", "g", ""}, {"", "E", "", "g", ""}},
      {{"", "", "", "", ""}, {"", "", "/b", "g", ""}, {"", "", "/b", "g", ""}},
      {{"", "", "/", "", ""}, {"", "", "b", "g", ""}, {"", "", "//b", "g", ""}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(describe(c.destination) + " + " + describe(c.source));
    // A fresh copy for each case, since path_join changes its destination in place.
    PathSpec destination = make(c.destination);
    const PathSpec source = make(c.source);
    path_join(&destination, &source);
    EXPECT_EQ(describe(destination), describe(c.expected));
  }
}

TEST_F(PathTest, FormatRendersNativePath) {
  struct Case {
    // A node takes the place of the device: with "srv" and "E" both set, the drive does not
    // appear. The pattern is not rendered, so a path holding nothing else gives an empty text.
    Parts path;
    // "E:\abc\def" has 10 characters. Capacity 11 keeps it whole, 10 keeps 9 of them, and 1 leaves
    // room for the terminating zero alone.
    std::size_t capacity;
    const char *expected;
  } cases[] = {
      {{"srv", "E", "/share/app", "f.ct", ""}, 0, "\\\\srv\\share\\app\\f.ct"},
      {{"", "DISK1", "/APP", "F", ""}, 0, "D:\\APP\\F"},
      {{"", "E", "//a///b/", "f", ""}, 0, "E:\\a\\b\\f"},
      {{"", "E", "", "f", ""}, 0, "E:f"},
      {{"", "", "", "f", ""}, 0, "f"},
      {{"", "", "/", "f", ""}, 0, "\\f"},
      {{"", "", "dir", "", ""}, 0, "dir"},
      {{"", "", "dir", "*.msg", "*.msg"}, 0, "dir\\*.msg"},
      {{"", "", "", "", "*.msg"}, 0, ""},
      // capacity counts the terminating zero
      {{"", "E", "/abc", "def", ""}, 11, "E:\\abc\\def"},
      {{"", "E", "/abc", "def", ""}, 10, "E:\\abc\\de"},
      {{"", "E", "/abc", "def", ""}, 2, "E"},
      {{"", "E", "/abc", "def", ""}, 1, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(describe(c.path) + " capacity " + std::to_string(c.capacity));
    const PathSpec path = make(c.path);
    EXPECT_EQ(path_format(&path, c.capacity), c.expected);
  }
}

TEST_F(PathTest, SetExtensionReplacesLastExtension) {
  struct Case {
    // The extension begins at the last ".", so "a.b.msg" becomes "a.b.txt", and an empty extension
    // removes it. For "..txt" one dot is taken off and one is put in front of the rest, which
    // gives "x..txt". An empty file name stays empty and does not turn into ".txt".
    const char *file, *pattern, *extension, *file_after, *pattern_after;
  } cases[] = {
      {"DAD_AVAZ", "", "txt", "DAD_AVAZ.txt", ""},
      {"a.b.msg", "", "txt", "a.b.txt", ""},
      {"a.b.msg", "", ".txt", "a.b.txt", ""},
      {"x", "", "..txt", "x..txt", ""},  // only one leading "." is ignored
      {"a.b.msg", "", "", "a.b", ""},
      {"a.b.msg", "", ".", "a.b", ""},
      {"DAD_AVAZ", "", "", "DAD_AVAZ", ""},
      {"*.msg", "*.msg", "txt", "*.txt", "*.txt"},
      {"", "", "txt", "", ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.file) + " / " + c.extension);
    PathSpec path = make({"", "", "/d", c.file, c.pattern});
    path_set_extension(&path, c.extension);
    EXPECT_EQ(path.file, c.file_after);
    // The pattern has to follow the file, as it is a copy of it whenever the name holds a
    // wildcard.
    EXPECT_EQ(path.pattern, c.pattern_after);
    EXPECT_EQ(path.directory, "/d");
  }
}

// --- reaching files ---------------------------------------------------------

TEST_F(PathTest, AccessAsksPlatformForWholeRendering) {
  // Long enough to pass both the default limit of 128 and the expansion limit of 512. If the
  // rendering were cut, the key would not be found and the answer would be -1.
  const std::string long_dir = "/" + std::string(600, 'd');
  const std::string long_rendering = "E:\\" + std::string(600, 'd') + "\\f";
  fake_.attributes = {{"E:\\d\\dir", 0}, {"E:\\d\\ro.txt", 1}, {"E:\\d\\rw.txt", 3}, {long_rendering, 3}};
  struct Case {
    Parts path;
    const char *asked;
    int expected;
  } cases[] = {
      {{"", "E", "/d", "dir", ""}, "E:\\d\\dir", 0},
      {{"", "E", "/d", "ro.txt", ""}, "E:\\d\\ro.txt", 1},
      {{"", "E", "/d", "rw.txt", ""}, "E:\\d\\rw.txt", 3},
      {{"", "E", "/d", "none.txt", ""}, "E:\\d\\none.txt", -1},
      {{"", "E", long_dir, "f", ""}, long_rendering.c_str(), 3},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.asked);
    fake_.asked.clear();
    const PathSpec path = make(c.path);
    EXPECT_EQ(path_access(&path), c.expected);
    // Exactly one question per call, with the complete text.
    EXPECT_EQ(fake_.asked, std::vector<std::string>{c.asked});
  }
}

TEST_F(PathTest, SearchTakesFirstElementHoldingName) {
  // Written with "/", yet the platform is asked with "\", since the search goes through parsing
  // and native rendering.
  const std::string kName = "msg/en/f.txt";
  struct Case {
    // For "E:\a;E:\b,E:\c;E:\d" the comma splits first, giving "E:\a;E:\b" as one element. The
    // rest holds no comma, so it splits at ";" into "E:\c" and "E:\d": three questions in all.
    const char *list;
    std::vector<std::string> present;
    const char *expected;  // nullptr: not found
    // Also shows that the search stops at its first hit: when both directories hold the name, the
    // second is not asked for.
    std::vector<std::string> asked;
  } cases[] = {
      {"E:\\x;E:\\y", {"E:\\y\\msg\\en\\f.txt"}, "E:\\y\\msg\\en\\f.txt",
       {"E:\\x\\msg\\en\\f.txt", "E:\\y\\msg\\en\\f.txt"}},
      {"E:\\x;E:\\y", {"E:\\x\\msg\\en\\f.txt", "E:\\y\\msg\\en\\f.txt"}, "E:\\x\\msg\\en\\f.txt",
       {"E:\\x\\msg\\en\\f.txt"}},
      {"E:\\x;E:\\y", {}, nullptr, {"E:\\x\\msg\\en\\f.txt", "E:\\y\\msg\\en\\f.txt"}},
      // split at the comma first: "E:\x;E:\y" is one element
      {"E:\\x;E:\\y,E:\\z", {"E:\\y\\msg\\en\\f.txt"}, nullptr,
       {"E:\\x;E:\\y\\msg\\en\\f.txt", "E:\\z\\msg\\en\\f.txt"}},
      {"E:\\x;E:\\y,E:\\z", {"E:\\z\\msg\\en\\f.txt"}, "E:\\z\\msg\\en\\f.txt",
       {"E:\\x;E:\\y\\msg\\en\\f.txt", "E:\\z\\msg\\en\\f.txt"}},
      {"E:\\a;E:\\b,E:\\c;E:\\d", {}, nullptr,
       {"E:\\a;E:\\b\\msg\\en\\f.txt", "E:\\c\\msg\\en\\f.txt", "E:\\d\\msg\\en\\f.txt"}},
      // trailing spaces of the list do not count
      {"E:\\x   ", {"E:\\x\\msg\\en\\f.txt"}, "E:\\x\\msg\\en\\f.txt", {"E:\\x\\msg\\en\\f.txt"}},
      // an empty element is the working directory
      {";E:\\y", {}, nullptr, {"E:\\work\\msg\\en\\f.txt", "E:\\y\\msg\\en\\f.txt"}},
      {"", {"E:\\work\\msg\\en\\f.txt"}, "E:\\work\\msg\\en\\f.txt", {"E:\\work\\msg\\en\\f.txt"}},
      {"E:\\x,", {}, nullptr, {"E:\\x\\msg\\en\\f.txt", "E:\\work\\msg\\en\\f.txt"}},
      // no element inherits the drive of an earlier one
      {"E:\\x;\\y", {}, nullptr, {"E:\\x\\msg\\en\\f.txt", "\\y\\msg\\en\\f.txt"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("list <") + c.list + ">");
    // Files of an earlier case would otherwise still be present and could give a false hit.
    fake_.attributes.clear();
    for (const std::string &p : c.present) fake_.attributes[p] = 3;
    fake_.asked.clear();
    // The caller owns the returned object, and the PathPtr also accepts the nullptr of a failed
    // search.
    PathPtr hit(path_search(c.list, kName));
    if (c.expected == nullptr) {
      EXPECT_EQ(hit, nullptr);
    } else {
      ASSERT_NE(hit, nullptr);
      EXPECT_EQ(path_format(hit.get(), 0), c.expected);
      // The name's own directories have moved into the directory part, leaving the bare file name
      // here.
      EXPECT_EQ(hit->file, "f.txt");
    }
    EXPECT_EQ(fake_.asked, c.asked);
  }
}

#ifndef _WIN32

TEST_F(PathTest, NativeJoinsPosixTextsLiterally) {
  struct Case {
    // Both nullptr and an empty text give a relative result without a leading "/", which would
    // point to the root instead.
    const char *base;
    // A leading separator does not make the name absolute here, unlike in path_resolve: "/opt" and
    // "\f.ct" first give "/opt//f.ct" and then, with the run reduced, "/opt/f.ct".
    const char *name;
    const char *expected;
  } cases[] = {
      {"/opt/a:b@c!d{E}", "shared\\ct\\kpl.ct", "/opt/a:b@c!d{E}/shared/ct/kpl.ct"},
      {"/opt/app", "host!dir/file@node", "/opt/app/host!dir/file@node"},
      {"/opt/app", "[.SUB]X.TXT", "/opt/app/[.SUB]X.TXT"},
      {"C:", "x.ct", "C:/x.ct"},
      {"/opt/app/", "shared\\ct\\kpl.ct", "/opt/app/shared/ct/kpl.ct"},
      {"/opt", "\\f.ct", "/opt/f.ct"},
      {"rel//dir", "a\\\\b//c", "rel/dir/a/b/c"},
      {"//opt", "f", "/opt/f"},
      // the base is a POSIX path: its backslashes stay
      {"/opt/x\\y", "f", "/opt/x\\y/f"},
      // no base: the working directory
      {"", "shared\\ct\\kpl.ct", "shared/ct/kpl.ct"},
      {nullptr, "shared\\\\ct//kpl.ct", "shared/ct/kpl.ct"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.base != nullptr ? c.base : "(null)") + " + " + c.name);
    EXPECT_EQ(path_native(c.base, c.name), c.expected);
  }
}

TEST_F(PathTest, SearchNativeSplitsListLikeSearch) {
  struct Case {
    // In " ;/y  " the two spaces at the end go, but the one before ";" stays and is a directory
    // named by a space, asked for as " /m/f".
    const char *list;
    const char *present;  // nullptr: nothing
    const char *expected;  // nullptr: not found
    std::vector<std::string> asked;
  } cases[] = {
      // split at the comma first; an empty element is the working directory
      {"/x;/y,", "m/f", "m/f", {"/x;/y/m/f", "m/f"}},
      {"/x;/y,", nullptr, nullptr, {"/x;/y/m/f", "m/f"}},
      // trailing spaces of the list do not count, inner ones do
      {" ;/y  ", "/y/m/f", "/y/m/f", {" /m/f", "/y/m/f"}},
      {"", "m/f", "m/f", {"m/f"}},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string("list <") + c.list + ">");
    fake_.attributes.clear();
    if (c.present != nullptr) fake_.attributes[c.present] = 3;
    fake_.asked.clear();
    // A marker value, which shows that a failed search leaves the output text untouched.
    std::string found = "unchanged";
    EXPECT_EQ(path_search_native(c.list, "m\\f", &found), c.expected != nullptr);
    EXPECT_EQ(found, c.expected != nullptr ? c.expected : "unchanged");
    EXPECT_EQ(fake_.asked, c.asked);
  }
}

// Uses TEST without the fixture, so no fake is installed and the search looks at the file system.
TEST(PathNativeFiles, SearchNativeFindsRealFiles) {
  namespace fs = std::filesystem;
  testing_util::ScratchDir scratch;
  // All four directories get the subdirectories, but "a" gets no file. An element must therefore
  // be passed over when the name itself is missing, even though its directories exist.
  for (const char *dir : {"a", "b", "c", "d"}) fs::create_directories(scratch.path() / dir / "msg" / "en");
  // Each file holds the letter of its directory, so its content tells which one was found.
  testing_util::write_text(scratch.path() / "b" / "msg" / "en" / "f.txt", "b");
  testing_util::write_text(scratch.path() / "c" / "msg" / "en" / "f.txt", "c");
  testing_util::write_text(scratch.path() / "d" / "msg" / "en" / "f.txt", "d");

  // The letters A to D in a list stand for the scratch directories a to d.
  auto list_of = [&](const std::string &letters) {
    std::string list;
    for (char ch : letters) {
      // Turns 'C' into the path of "c" by its distance from 'A'. Other characters, such as ",",
      // ";" and spaces, are copied as they are and keep their meaning in the list.
      list += ch >= 'A' && ch <= 'D' ? scratch.file(std::string(1, static_cast<char>(ch - 'A' + 'a'))) : std::string(1, ch);
    }
    return list;
  };
  struct Case {
    const char *list;
    const char *expected_dir;  // nullptr: not found
  } cases[] = {
      {"A;B", "b"},
      {"A;C;B", "c"},
      {"A", nullptr},
      {"A;B,A", nullptr},  // "A;B" is a single element, which does not exist
      {"A;B,D", "d"},
      {"A,B;C", "b"},
      {"B  ", "b"},
  };
  for (const Case &c : cases) {
    const std::string list = list_of(c.list);
    SCOPED_TRACE(list);
    std::string found;
    // The name is given with "\" and must come back with "/", or the file could not be opened
    // below.
    const bool hit = path_search_native(list, "msg\\en\\f.txt", &found);
    if (c.expected_dir == nullptr) {
      EXPECT_FALSE(hit);
    } else {
      ASSERT_TRUE(hit);
      EXPECT_EQ(found, scratch.file(std::string(c.expected_dir) + "/msg/en/f.txt"));
      // Opens the file under the returned text, which proves that the path is usable as it stands.
      // For "A;C;B" the single byte must be 'c', although "b" holds the name too.
      EXPECT_EQ(testing_util::read_bytes(found), testing_util::Bytes{static_cast<uint8_t>(c.expected_dir[0])});
    }
  }
}

#endif  // !_WIN32

}  // namespace
