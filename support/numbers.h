// Base-10 integers written in configuration texts and on the command line.
#pragma once

#include <cstdint>
#include <string_view>

// The number at the start of `text` as a standard base-10 conversion reads it:
// leading white space and a sign accepted, reading stops at the first
// non-digit, no digits give 0. Values beyond the signed 32-bit range are held
// at its ends, so every platform gives the same result.
int32_t parse_int32(std::string_view text);
