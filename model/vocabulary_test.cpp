// The words every stage shares: poll-class keywords and data codes, at their
// edges.
#include "model/vocabulary.h"

#include <gtest/gtest.h>

#include <string_view>

namespace {

TEST(Vocabulary, PollClassWords) {
  const std::pair<uint16_t, std::string_view> cases[] = {
      {0, ""}, {1, "1POLL"}, {5, "5POLL"}, {9, "9POLL"}, {10, "ONCHG"}, {11, ""}, {0xFFFF, ""},
  };
  for (const auto &[read_prio, word] : cases) EXPECT_EQ(poll_class_word(read_prio), word) << read_prio;
}

// The class is the top four bits of a code, negative for codes from 0x8000
// up; 8-byte codes run from 0x0B00 to 0x7FFF without 0x0C80.
TEST(Vocabulary, DataCodes) {
  struct Case {
    int16_t code;
    int code_class;
    bool is_long;
  };
  const Case cases[] = {
      {0x0000, 0, false},  {0x0AFF, 0, false}, {0x0B00, 0, true},  {0x0C80, 0, false},  {0x0C81, 0, true},
      {0x1000, 1, true},   {0x4B00, 4, true},  {0x7FFF, 7, true},  {-1, 0, false},      {-4096, -1, false},
      {-32768, -8, false},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(code_class(c.code), c.code_class);
    EXPECT_EQ(is_long_code(c.code), c.is_long);
  }
}

}  // namespace
