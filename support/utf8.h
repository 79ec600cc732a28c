// UTF-8 sequences in texts that are meant to be 8-bit Windows-1252.
#pragma once

#include <cstddef>
#include <string_view>

// The length (2 to 4) of the well-formed UTF-8 sequence of more than one byte
// that starts at `text[at]`, or 0 when none starts there. Well-formed as the
// standard defines it: no overlong forms, no surrogates, nothing beyond
// U+10FFFF. A byte below 0x80 gives 0 too.
std::size_t utf8_sequence_length(std::string_view text, std::size_t at);

// The position of the first well-formed UTF-8 sequence of more than one byte
// in `text`, or std::string_view::npos when there is none.
std::size_t find_utf8_sequence(std::string_view text);
