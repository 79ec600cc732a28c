// Request building: turns every group into the request block the driver
// serves at run time.
#pragma once

#include <cstddef>
#include <string_view>

// Merges chained groups, lays out and orders the items, links write items to
// the read items of the same name, computes each group's read dataset and poll
// intervals, and fills in the multiplexer number. A dataset above 65535 bytes,
// or a group above 65535 items, is fatal: it is reported and counted and sets
// FatalError.
void build_request_blocks();

// Reads `text` whole as a base-10 floating-point number: optional white space,
// an optional sign, digits with an optional point (at least one digit), an
// optional exponent (e or E, an optional sign, at least one digit). Gives 1
// and stores the number; gives 0 and leaves `out` unchanged when the text is
// missing, empty, or anything else ("inf", "nan", hexadecimal forms, trailing
// characters).
int parse_number(const char *text, double *out);

// The position of the first occurrence of `pattern` in `text`, the letters A
// to Z compared without regard to case; std::string_view::npos when there is
// none or `text` is empty.
std::size_t find_nocase(std::string_view text, std::string_view pattern);
