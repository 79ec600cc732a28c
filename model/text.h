// Texts in fixed fields of the configuration records.
#pragma once

#include <cstddef>
#include <cstring>
#include <string_view>

// The text of a field: up to its first zero byte, or the whole field when it
// holds none.
template <std::size_t N>
std::string_view field_text(const char (&field)[N]) {
  const void *end = std::memchr(field, 0, N);
  return std::string_view(field, end != nullptr ? static_cast<std::size_t>(static_cast<const char *>(end) - field) : N);
}

// Writes `text` into a field and zeroes the rest; a text as long as the field
// fills it without a terminator, a longer one is cut.
template <std::size_t N>
void set_field_text(char (&field)[N], std::string_view text) {
  std::memset(field, 0, N);
  std::memcpy(field, text.data(), text.size() < N ? text.size() : N);
}
