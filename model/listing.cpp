/*
 * Sends text to a C stream if there is one, else to a string, else nowhere. Formatted text takes
 * vprint and raw text takes write; both report calls print first and then count, so a silent
 * listing still counts.
 */
#include "model/listing.h"

#include <cstdio>
#include <string>


void Listing::print(const char *format, ...) {
  va_list args;
  va_start(args, format);
  vprint(format, args);
  va_end(args);
}

void Listing::vprint(const char *format, va_list args) {
  if (out_ != nullptr) {
    std::vfprintf(out_, format, args);
    return;
  }
  if (text_ == nullptr) return;
  va_list again;
  // The first vsnprintf uses up args, so a second pass needs this copy.
  va_copy(again, args);
  char small[256];
  const int length = std::vsnprintf(small, sizeof small, format, args);
  if (length < 0) {
    va_end(again);
    return;
  }
  if (static_cast<std::size_t>(length) < sizeof small) {
    text_->append(small, static_cast<std::size_t>(length));
  } else {
    const std::size_t at = text_->size();
    // One byte more for the terminator vsnprintf writes, cut off again below: 300 characters after
    // 10 make 311, then 310.
    text_->resize(at + static_cast<std::size_t>(length) + 1);
    std::vsnprintf(text_->data() + at, static_cast<std::size_t>(length) + 1, format, again);
    text_->resize(at + static_cast<std::size_t>(length));
  }
  va_end(again);
}

void Listing::write(const char *data, std::size_t size) {
  if (out_ != nullptr) {
    std::fwrite(data, 1, size, out_);
  } else if (text_ != nullptr) {
    text_->append(data, size);
  }
}

void Listing::text(std::string_view text) { write(text.data(), text.size()); }

// A negative count would become a huge size in the cast.
void Listing::rule(char c, int count) {
  std::string line(static_cast<std::size_t>(count), c);
  line += '\n';
  write(line.data(), line.size());
}

void Listing::count(bool fatal) {
  error_count_ += 1;
  if (fatal) fatal_error_ = true;
}

void Listing::report_v(bool fatal, const char *format, va_list args) {
  vprint(format, args);
  count(fatal);
}

void Listing::report_text(bool fatal, std::string_view text) {
  write(text.data(), text.size());
  count(fatal);
}
