/*
 * Turns the text of a keyword column into its numeric code by a linear search of a constant table.
 * Both public functions hand their own table and default to the same lookup, which folds the field
 * to upper case and compares it whole. No state is kept between calls, so they can be called in
 * any order.
 */
#include "reader/keywords.h"

#include <string>

#include "support/ascii.h"

namespace {

struct Keyword {
  const char *text;
  uint16_t code;
};

// Tested in this order; since the keywords differ, at most one matches.
constexpr Keyword kAccessKeywords[] = {
    {"READ", 0x0001},    {"RD/WR", 0x0003},   {"WRITE", 0x0003},   {"SRD", 0x0010},     {"SRDC", 0x0050},
    {"SRS", 0x0020},     {"SRSC", 0x0060},    {"READE0", 0x0101},  {"RDE0/WR", 0x0103}, {"READE1", 0x0201},
    {"RDE1/WR", 0x0203}, {"READE2", 0x0301},  {"RDE2/WR", 0x0303}, {"READE3", 0x0401},  {"RDE3/WR", 0x0403},
    {"READE4", 0x0501},  {"RDE4/WR", 0x0503}, {"READE5", 0x0601},  {"RDE5/WR", 0x0603}, {"READE6", 0x0701},
    {"RDE6/WR", 0x0703}, {"READE7", 0x0801},  {"RDE7/WR", 0x0803}, {"READE8", 0x0901},  {"RDE8/WR", 0x0903},
    {"READE9", 0x0A01},  {"RDE9/WR", 0x0A03},
};

// The poll-class keywords, each the word of its class.
constexpr Keyword poll_keyword(uint16_t code) { return {poll_class_word(code).data(), code}; }
// The lookup reads each text as a C string, so every class word's data must end in a zero byte.
constexpr Keyword kPollKeywords[] = {
    poll_keyword(kPollOnChange), poll_keyword(1), poll_keyword(2), poll_keyword(3), poll_keyword(4),
    poll_keyword(5),             poll_keyword(6), poll_keyword(7), poll_keyword(8), poll_keyword(9),
};

template <std::size_t N>
uint16_t lookup(const Keyword (&table)[N], const char *field, uint16_t fallback) {
  // Only the field is folded, so table texts must be upper case: "rde3/wr" becomes "RDE3/WR" and
  // gives 0x0403.
  const std::string upper = ascii_upper(field);
  for (const Keyword &keyword : table) {
    if (upper == keyword.text) return keyword.code;
  }
  return fallback;
}

}  // namespace

uint16_t access_code(const char *field) { return lookup(kAccessKeywords, field, kDefaultAccess); }

uint16_t poll_class(const char *field) { return lookup(kPollKeywords, field, kDefaultPollClass); }
