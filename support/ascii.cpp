/*
 * Tries each start position in turn, comparing with letter case folded; an empty pattern matches
 * at 0 in a non-empty text.
 */
#include "support/ascii.h"

std::size_t find_nocase(std::string_view text, std::string_view pattern) {
  if (text.empty()) return std::string_view::npos;
  for (std::size_t p = 0; p + pattern.size() <= text.size(); ++p) {
    std::size_t k = 0;
    while (k < pattern.size() && ascii_upper(text[p + k]) == ascii_upper(pattern[k])) ++k;
    if (k == pattern.size()) return p;
  }
  return std::string_view::npos;
}
