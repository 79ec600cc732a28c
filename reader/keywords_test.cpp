/*
 * Checks the access and poll keyword lookups with tables of fields and expected codes. Each lookup
 * has its own parameterized fixture and one test body, which is instantiated twice: once with the
 * keywords as spelled in the tables, once with other letter case and fields that must fall back to
 * the default. A new keyword needs only a new row in the matching list.
 */
#include "reader/keywords.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Shared by both fixtures: the code is an access code in one and a poll class in the other.
struct KeywordCase {
  const char *field;
  uint16_t code;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// KeywordCase; without it, a failing case would be shown as raw bytes instead of its field.
void PrintTo(const KeywordCase &c, std::ostream *os) { *os << '"' << c.field << '"'; }

class AccessKeywords : public ::testing::TestWithParam<KeywordCase> {};

TEST_P(AccessKeywords, GiveTheirCode) { EXPECT_EQ(access_code(GetParam().field), GetParam().code); }

INSTANTIATE_TEST_SUITE_P(
    EveryKeyword, AccessKeywords,
    ::testing::Values(KeywordCase{"READ", 0x0001}, KeywordCase{"RD/WR", 0x0003}, KeywordCase{"WRITE", 0x0003},
                      KeywordCase{"SRD", 0x0010}, KeywordCase{"SRDC", 0x0050}, KeywordCase{"SRS", 0x0020},
                      KeywordCase{"SRSC", 0x0060}, KeywordCase{"READE0", 0x0101}, KeywordCase{"RDE0/WR", 0x0103},
                      KeywordCase{"READE1", 0x0201}, KeywordCase{"RDE1/WR", 0x0203}, KeywordCase{"READE2", 0x0301},
                      KeywordCase{"RDE2/WR", 0x0303}, KeywordCase{"READE3", 0x0401}, KeywordCase{"RDE3/WR", 0x0403},
                      KeywordCase{"READE4", 0x0501}, KeywordCase{"RDE4/WR", 0x0503}, KeywordCase{"READE5", 0x0601},
                      KeywordCase{"RDE5/WR", 0x0603}, KeywordCase{"READE6", 0x0701}, KeywordCase{"RDE6/WR", 0x0703},
                      KeywordCase{"READE7", 0x0801}, KeywordCase{"RDE7/WR", 0x0803}, KeywordCase{"READE8", 0x0901},
                      KeywordCase{"RDE8/WR", 0x0903}, KeywordCase{"READE9", 0x0A01}, KeywordCase{"RDE9/WR", 0x0A03}));

// The prefix must differ from the other instantiation of this fixture. "WRITE2" expects the
// default 1, not the 3 of "WRITE", so a match on the beginning alone would fail here.
INSTANTIATE_TEST_SUITE_P(CaseAndWholeField, AccessKeywords,
                         ::testing::Values(KeywordCase{"read", 1}, KeywordCase{"Read", 1}, KeywordCase{"write", 3},
                                           KeywordCase{"rde3/wr", 0x0403}, KeywordCase{"sRdC", 0x0050},
                                           // Anything that is not a whole keyword gives the default.
                                           KeywordCase{"", 1}, KeywordCase{"READX", 1}, KeywordCase{"READE", 1},
                                           KeywordCase{"READE10", 1}, KeywordCase{"RD", 1}, KeywordCase{"SR", 1},
                                           KeywordCase{"WRITE2", 1}, KeywordCase{"RDE3/W", 1}, KeywordCase{"RDE/WR", 1},
                                           // Blanks are dropped before matching, never by it.
                                           KeywordCase{" WRITE", 1}, KeywordCase{"RD / WR", 1}));

class PollKeywords : public ::testing::TestWithParam<KeywordCase> {};

TEST_P(PollKeywords, GiveTheirClass) { EXPECT_EQ(poll_class(GetParam().field), GetParam().code); }

INSTANTIATE_TEST_SUITE_P(EveryKeyword, PollKeywords,
                         ::testing::Values(KeywordCase{"ONCHG", 10}, KeywordCase{"1POLL", 1}, KeywordCase{"2POLL", 2},
                                           KeywordCase{"3POLL", 3}, KeywordCase{"4POLL", 4}, KeywordCase{"5POLL", 5},
                                           KeywordCase{"6POLL", 6}, KeywordCase{"7POLL", 7}, KeywordCase{"8POLL", 8},
                                           KeywordCase{"9POLL", 9}));

// The default is 10, so "10POLL" gives 10 because it matches nothing, not because its number is
// read. Likewise "1" gives 10 and not 1, since a digit without "POLL" is no keyword.
INSTANTIATE_TEST_SUITE_P(CaseAndWholeField, PollKeywords,
                         ::testing::Values(KeywordCase{"1poll", 1}, KeywordCase{"2Poll", 2}, KeywordCase{"onchg", 10},
                                           KeywordCase{"", 10}, KeywordCase{"10POLL", 10}, KeywordCase{"0POLL", 10},
                                           KeywordCase{"POLL", 10}, KeywordCase{"1POLLS", 10}, KeywordCase{"1", 10}));

}  // namespace
