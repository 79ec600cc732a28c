// Numbers written in configuration texts and on the command line, and the
// 16-bit fields they end up in.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

// The number at the start of `text` as a standard base-10 conversion reads it:
// leading white space and a sign accepted, reading stops at the first
// non-digit, no digits give 0. Values beyond the signed 32-bit range are held
// at its ends, so every platform gives the same result.
int32_t parse_int32(std::string_view text);

// How many characters of `text` parse_int32 reads (blanks, sign, digits);
// 0 when it finds no digit, so that "abc" and "" both give 0.
std::size_t int32_text_length(std::string_view text);

// Reads `text` whole as a base-10 floating-point number: optional white space,
// an optional sign, digits with an optional point (at least one digit), an
// optional exponent (e or E, an optional sign, at least one digit). Gives 1
// and stores the number; gives 0 and leaves `out` unchanged when the text is
// missing, empty, or anything else ("inf", "nan", hexadecimal forms, trailing
// characters).
int parse_number(const char *text, double *out);

// The low 16 bits of a 32-bit value: what a 16-bit field keeps of it. Stored
// into a signed 16-bit field, the bits stay and the value wraps.
constexpr uint16_t low16(uint32_t value) { return static_cast<uint16_t>(value); }
