/*
 * Formats into a stack buffer first; only text of 512 bytes or more is formatted again, into a
 * string of the exact size.
 */
#include "ctutil/print.h"

#include <cstdarg>
#include <cstdio>
#include <ostream>
#include <string>

void print_to(std::ostream &out, const char *format, ...) {
  char small[512];
  va_list args;
  va_start(args, format);
  va_list again;
  // The first vsnprintf uses up args, so a second pass needs this copy.
  va_copy(again, args);
  const int n = std::vsnprintf(small, sizeof small, format, args);
  va_end(args);
  if (n >= 0 && static_cast<std::size_t>(n) < sizeof small) {
    out.write(small, n);
  } else if (n >= 0) {
    std::string text(static_cast<std::size_t>(n) + 1, '\0');
    std::vsnprintf(text.data(), text.size(), format, again);
    out.write(text.data(), n);
  }
  va_end(again);
}
