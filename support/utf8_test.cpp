/*
 * Checks the length reported for a UTF-8 sequence at the start of a text, and the search for the
 * first one further in. Both use Windows-1252 bytes that look like lead bytes but must not count.
 */
#include "support/utf8.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Utf8Sequence, TakesOnlyWellFormedSequencesOfMoreThanOneByte) {
  struct Case {
    const char *what;
    std::string text;
    std::size_t length;
  };
  // Some literals are split after an escape because a following hex digit, like the b of "ber",
  // would be read into it.
  const Case cases[] = {
      {"u umlaut", "\xC3\xBC", 2},
      {"euro sign", "\xE2\x82\xAC", 3},
      {"a character beyond the first plane", "\xF0\x9F\x98\x80", 4},
      {"byte order mark", "\xEF\xBB\xBF", 3},
      {"the last code point", "\xF4\x8F\xBF\xBF", 4},
      {"ASCII", "A", 0},
      {"Windows-1252 umlaut before ASCII", "\xFC" "ber", 0},
      {"Windows-1252 A tilde before a blank", "\xC3 ", 0},
      {"cut at the end of the text", "\xE2\x82", 0},
      {"a lone continuation byte", "\xBC", 0},
      {"overlong two bytes", "\xC0\xAF", 0},
      {"overlong two bytes from C1", "\xC1\xBF", 0},
      {"overlong three bytes", "\xE0\x80\xAF", 0},
      {"a surrogate", "\xED\xA0\x80", 0},
      {"overlong four bytes", "\xF0\x80\x80\xAF", 0},
      {"beyond U+10FFFF", "\xF4\x90\x80\x80", 0},
      {"no lead byte from F5", "\xF5\x80\x80\x80", 0},
      {"a third byte that continues nothing", "\xE2\x82" "A", 0},
  };
  for (const Case &c : cases) EXPECT_EQ(utf8_sequence_length(c.text, 0), c.length) << c.what;
}

TEST(Utf8Sequence, FindsTheFirstSequenceInAText) {
  // Byte DC at position 1 could lead two bytes, but H does not continue it, so the search goes on
  // to C3 9C at 8.
  EXPECT_EQ(find_utf8_sequence("K\xDCHLER K\xC3\x9CHLER"), 8u);
  EXPECT_EQ(find_utf8_sequence("TANKS\tREAD\t\xB0" "C"), std::string_view::npos);
  EXPECT_EQ(find_utf8_sequence(""), std::string_view::npos);
  EXPECT_EQ(find_utf8_sequence("ab\xC3"), std::string_view::npos);
}

}  // namespace
