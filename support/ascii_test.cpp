/*
 * Checks the ASCII case helpers on letters, on the characters next to the letter ranges and on
 * bytes above 0x7F, which must stay distinct.
 */
#include "support/ascii.h"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr std::size_t npos = std::string_view::npos;

TEST(FindNocase, FindsTheFirstMatchFoldingOnlyLettersAToZ) {
  struct Case {
    const char *text;
    const char *pattern;
    std::size_t at;
  };
  // "[" and "{", "@" and "`", and 0xC4 and 0xE4 differ by 0x20, just as "A" and "a" do; folding by
  // that bit alone would make these rows match.
  const Case cases[] = {
      {"P1 MUX=3", "Mux=", 3},   {"mux=", "MUX=", 0},  {"MUX-MUX=", "mux=", 4}, {"abab", "BAB", 1},
      {"xMux=*", "Mux=*", 1},    {"ab", "", 0},        {"", "Mux=", npos},      {"", "", npos},
      {"Mux", "Mux=", npos},     {"[", "{", npos},     {"@", "`", npos},        {"\xC4", "\xE4", npos},
      {"Mux*=3", "Mux=*", npos},
  };
  for (const Case &c : cases) EXPECT_EQ(find_nocase(c.text, c.pattern), c.at) << c.text << " / " << c.pattern;
}

TEST(AsciiCase, ChangesAndComparesOnlyLettersAToZ) {
  EXPECT_EQ(ascii_upper(std::string_view("file=a.txt \xE4\xC4[`{@")), "FILE=A.TXT \xE4\xC4[`{@");
  EXPECT_TRUE(equal_ignoring_case("Items.Txt", "ITEMS.TXT"));
  EXPECT_FALSE(equal_ignoring_case("\xE4", "\xC4"));
  EXPECT_FALSE(equal_ignoring_case("[", "{"));
  EXPECT_FALSE(equal_ignoring_case("A", "AB"));

  // In place: up to the terminator; the bytes behind it stay.
  char field[8] = {'m', 'u', 'x', '\0', 'a', 'b', 'c', 'd'};
  ascii_upper_in_place(field, sizeof field);
  EXPECT_EQ(std::string(field, sizeof field), std::string("MUX\0abcd", 8));
  // This field has no zero byte, so the size alone has to end the loop.
  char full[3] = {'a', 'b', 'c'};
  ascii_upper_in_place(full, sizeof full);
  EXPECT_EQ(std::string(full, sizeof full), "ABC");
}

}  // namespace
