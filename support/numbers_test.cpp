#include "support/numbers.h"

#include <gtest/gtest.h>

namespace {

TEST(ParseInt32, ReadsLikeAStandardConversionAndSaturates) {
  struct Case {
    const char *text;
    int32_t value;
  };
  const Case cases[] = {
      {"", 0},
      {"x12", 0},
      {"-", 0},
      {"12abc", 12},
      {"  \t-7", -7},
      {"+15", 15},
      {"007", 7},
      {"- 5", 0},
      {"2147483647", 2147483647},
      {"2147483648", 2147483647},
      {"-2147483648", INT32_MIN},
      {"-2147483649", INT32_MIN},
      {"99999999999999999999999", 2147483647},
      {"-99999999999999999999999", INT32_MIN},
  };
  for (const Case &c : cases) EXPECT_EQ(parse_int32(c.text), c.value) << '"' << c.text << '"';
}

}  // namespace
