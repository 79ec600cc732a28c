#include "support/numbers.h"

#include <cstdlib>

namespace {

bool is_space(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

}  // namespace

int32_t parse_int32(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  // Accumulated as a magnitude up to one past the largest positive value.
  constexpr int64_t kLimit = int64_t{INT32_MAX} + 1;
  int64_t magnitude = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    magnitude = magnitude * 10 + (text[i] - '0');
    if (magnitude > kLimit) magnitude = kLimit;
  }
  if (negative) return static_cast<int32_t>(-magnitude);
  return static_cast<int32_t>(magnitude > INT32_MAX ? INT32_MAX : magnitude);
}

std::size_t int32_text_length(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && is_space(text[i])) ++i;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
  const std::size_t digits = i;
  while (i < text.size() && is_digit(text[i])) ++i;
  return i > digits ? i : 0;
}

int parse_number(const char *text, double *out) {
  if (text == nullptr || text[0] == '\0') return 0;
  const char *p = text;
  while (is_space(*p)) ++p;
  const char *number = p;
  if (*p == '+' || *p == '-') ++p;
  std::size_t digits = 0;
  for (; is_digit(*p); ++p) ++digits;
  if (*p == '.') {
    for (++p; is_digit(*p); ++p) ++digits;
  }
  if (digits == 0) return 0;
  if (*p == 'e' || *p == 'E') {
    ++p;
    if (*p == '+' || *p == '-') ++p;
    if (!is_digit(*p)) return 0;
    while (is_digit(*p)) ++p;
  }
  if (*p != '\0') return 0;
  // The text is now known to be a plain decimal number, which strtod reads
  // the same way in the "C" locale the program keeps.
  *out = std::strtod(number, nullptr);
  return 1;
}
