// Letter case of ASCII texts. Only the letters a to z and A to Z change or
// compare without regard to case; every other byte, 0x80 and above included,
// stays as it is, so the result does not depend on the locale or the code page.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

inline char ascii_upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }

inline std::string ascii_upper(std::string_view text) {
  std::string upper(text);
  for (char &c : upper) c = ascii_upper(c);
  return upper;
}

// Upper-cases the text in place up to its first zero byte or the end of the
// field; bytes behind the terminator stay.
inline void ascii_upper_in_place(char *text, std::size_t size) {
  for (std::size_t i = 0; i < size && text[i] != '\0'; ++i) text[i] = ascii_upper(text[i]);
}

inline bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  }
  return true;
}

// The position of the first occurrence of `pattern` in `text`, letters
// compared without regard to case; std::string_view::npos when there is none
// or `text` is empty.
std::size_t find_nocase(std::string_view text, std::string_view pattern);
