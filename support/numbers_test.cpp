/*
 * Runs parse_int32, int32_text_length and parse_number over tables of texts with their expected
 * results, one loop for each table. The expectations print the text they were given, so a failing
 * row can be found from the output.
 */
#include "support/numbers.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseInt32, ReadsLikeAStandardConversionAndSaturates) {
  struct Case {
    const char *text;
    int32_t value;
    std::size_t length;  // the characters read; 0 without a digit
  };
  // A sign must touch its digits, so "- 5" reads nothing, and "0x10" stops after the "0". Digits
  // beyond the 32-bit range still count towards the length although the value is held at the
  // limit, hence 23 and 24 in the last rows.
  const Case cases[] = {
      {"", 0, 0},
      {"x12", 0, 0},
      {"-", 0, 0},
      {"12abc", 12, 2},
      {"  \t-7", -7, 5},
      {"+15", 15, 3},
      {"007", 7, 3},
      {"- 5", 0, 0},
      {"0x10", 0, 1},
      {"12:3", 12, 2},
      {"2147483647", 2147483647, 10},
      {"2147483648", 2147483647, 10},
      {"-2147483648", INT32_MIN, 11},
      {"-2147483649", INT32_MIN, 11},
      {"99999999999999999999999", 2147483647, 23},
      {"-99999999999999999999999", INT32_MIN, 24},
  };
  for (const Case &c : cases) {
    EXPECT_EQ(parse_int32(c.text), c.value) << '"' << c.text << '"';
    EXPECT_EQ(int32_text_length(c.text), c.length) << '"' << c.text << '"';
  }
}

TEST(ParseNumber, AcceptsOnlyAWholePlainDecimalNumber) {
  struct Case {
    const char *text;
    int result;
    double value;  // 99 when the destination must stay unchanged
  };
  const Case cases[] = {
      {nullptr, 0, 99},   {"", 0, 99},        {"12", 1, 12},       {"2.5", 1, 2.5},       {" \t-1.5e+2", 1, -150},
      {"+.5", 1, 0.5},    {"5.", 1, 5},       {"1E3", 1, 1000},    {"1e-2", 1, 0.01},     {"007", 1, 7},
      {".", 0, 99},       {"-", 0, 99},       {" ", 0, 99},        {"e5", 0, 99},         {"1e", 0, 99},
      {"1e+", 0, 99},     {"1e5.5", 0, 99},   {"inf", 0, 99},      {"-infinity", 0, 99},  {"nan", 0, 99},
      {"0x10", 0, 99},    {"1 ", 0, 99},      {"1s", 0, 99},       {"1,5", 0, 99},        {"1.2.3", 0, 99},
      {"- 1", 0, 99},     {"+-1", 0, 99},
  };
  for (const Case &c : cases) {
    // Set again for each row, so that a number stored by an earlier row cannot pass for an
    // unchanged destination.
    double value = 99;
    const char *shown = c.text != nullptr ? c.text : "(null)";
    EXPECT_EQ(parse_number(c.text, &value), c.result) << '"' << shown << '"';
    EXPECT_DOUBLE_EQ(value, c.value) << '"' << shown << '"';
  }
}

}  // namespace
