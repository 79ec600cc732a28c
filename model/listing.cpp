#include "model/listing.h"

#include <string>

void Listing::print(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vprint(format, args);
  va_end(args);
}

void Listing::text(std::string_view text) { std::fwrite(text.data(), 1, text.size(), out_); }

void Listing::rule(char c, int count) {
  std::string line(static_cast<std::size_t>(count), c);
  line += '\n';
  std::fputs(line.c_str(), out_);
}

void Listing::error(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vprint(format, args);
  va_end(args);
  error_count_ += 1;
}

void Listing::fatal(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vprint(format, args);
  va_end(args);
  error_count_ += 1;
  fatal_error_ = true;
}
