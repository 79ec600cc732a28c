// The keyword columns of ASCII item files: access mode and poll class.
//
// A keyword is matched against the whole field (its blanks already dropped),
// without regard to case; a field that is no keyword, and an empty field, give
// the default code.
#pragma once

#include <cstdint>

#include "model/vocabulary.h"

constexpr uint16_t kDefaultAccess = kReadAccess;        // READ
constexpr uint16_t kDefaultPollClass = kPollOnChange;  // ONCHG

// Access code of an access keyword ("READ", "RD/WR", "SRDC", "RDE3/WR" ...).
// The low byte holds the read (0x01) and write (0x02) bits or a statistics
// code; the high byte is n + 1 for the keywords with the digit n, else 0.
uint16_t access_code(const char *field);

// Poll class of a poll-class keyword: 1 to 9 for "1POLL" to "9POLL", 10 for
// "ONCHG".
uint16_t poll_class(const char *field);
