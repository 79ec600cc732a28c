// Texts of the plant made safe for a terminal, and paths decoded as the
// system names them.
#include "ctutil/files/text_codec.h"

#include <gtest/gtest.h>

#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

namespace {

struct ShownCase {
  const char *what;
  std::string bytes;
  std::string shown;
};

TEST(TextCodec, ShownTextEscapesEveryControlCharacter) {
  const ShownCase cases[] = {
      {"plain ASCII and TAB stay", "T1\tREAD\tA{1}", "T1\tREAD\tA{1}"},
      {"NUL inside a line", std::string("A\0B", 3), "A\\x00B"},
      {"an escape sequence", "\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
      {"line ends", "a\rb\nc", "a\\x0db\\x0ac"},
      {"DEL", "x\x7fy", "x\\x7fy"},
      {"Windows-1252 letters and signs", "K\xDCHLER \x80 \x93x\x94", "K\xC3\x9CHLER \xE2\x82\xAC \xE2\x80\x9Cx\xE2\x80\x9D"},
      {"the bytes Windows-1252 leaves undefined are C1 controls", "\x81\x8D\x8F\x90\x9D",
       "\\x81\\x8d\\x8f\\x90\\x9d"},
      {"a backslash stays", "shared\\ct\\kpl.ct", "shared\\ct\\kpl.ct"},
  };
  for (const ShownCase &c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(shown_text(c.bytes), c.shown);
  }
}

TEST(TextCodec, EscapeControlsLeavesOtherUtf8Alone) {
  // U+0085 (C1, written C2 85) is escaped; U+00A0 (C2 A0) and U+0100 (C4 80) stay.
  EXPECT_EQ(escape_controls("a\xC2\x85z"), "a\\x85z");
  EXPECT_EQ(escape_controls("\xC2\xA0\xC4\x80\xE2\x82\xAC"), "\xC2\xA0\xC4\x80\xE2\x82\xAC");
  EXPECT_EQ(escape_controls("\xC2"), "\xC2") << "a cut sequence at the end";
}

TEST(TextCodec, PathsAreDecodedAsTheSystemNamesThem) {
#ifdef _WIN32
  // The name in the program's ANSI code page, as the system gives it.
  const wchar_t name[] = L"C:\\Anlage S\u00FCd";
  BOOL lossy = FALSE;
  char bytes[64] = {};
  const int size = WideCharToMultiByte(CP_ACP, 0, name, -1, bytes, sizeof bytes, nullptr, &lossy);
  ASSERT_GT(size, 0);
  if (lossy) GTEST_SKIP() << "the ANSI code page has no u with diaeresis";
  EXPECT_EQ(path_text(bytes), "C:\\Anlage S\xC3\xBC" "d");
#else
  // Names in UTF-8 stay as they are; bytes that are no UTF-8 are Windows-1252.
  EXPECT_EQ(path_text("/plants/Anlage S\xC3\xBC" "d"), "/plants/Anlage S\xC3\xBC" "d");
  EXPECT_EQ(path_text("/plants/Anlage S\xFC" "d"), "/plants/Anlage S\xC3\xBC" "d");
  EXPECT_EQ(shown_path("/plants/a\x1b[31m"), "/plants/a\\x1b[31m");
#endif
  EXPECT_EQ(path_text("plain/ascii"), "plain/ascii");
}

TEST(TextCodec, Utf8IsToldFromOtherBytes) {
  EXPECT_TRUE(is_utf8(""));
  EXPECT_TRUE(is_utf8("S\xC3\xBC" "d \xE2\x82\xAC \xF0\x9F\x98\x80"));
  EXPECT_FALSE(is_utf8("S\xFC" "d"));
  EXPECT_FALSE(is_utf8("\xC3")) << "a sequence cut at the end";
  EXPECT_FALSE(is_utf8("\xC0\xAF")) << "an overlong lead byte";
  EXPECT_FALSE(is_utf8("\xE2\x82x"));
}

}  // namespace
