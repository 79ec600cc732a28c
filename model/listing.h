// The console listing of a run: every line the stages print goes through
// it, and it keeps the run's error count and its fatal flag, so that one call
// prints a problem and counts it.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

#if defined(__GNUC__)
#define LISTING_FORMAT(f, a) __attribute__((format(printf, f, a)))
#else
#define LISTING_FORMAT(f, a)
#endif

class Listing {
 public:
  // Prints to `out` (the console for a run); nullptr prints nothing and keeps
  // only the counts, and the diagnostics the stages report to (a look at a run
  // whose lines nobody reads: an item file's lines, listed one by one, would
  // otherwise be kept whole).
  explicit Listing(std::FILE *out = stdout) : out_(out) {}
  // Appends every line to `text` instead: a run kept as data (tests, and
  // the companion tool's look at what a run would say).
  explicit Listing(std::string *text) : text_(text) {}
  // A listing that prints nothing (see above).
  static Listing silent() { return Listing(static_cast<std::FILE *>(nullptr)); }

  // A line or part of one that reports no problem.
  void print(const char *format, ...) LISTING_FORMAT(2, 3);
  void text(std::string_view text);
  // `count` times the character `c`, then a line end: the separator lines.
  void rule(char c, int count);
  // Makes what was printed so far visible at once (a line the user must see
  // while the run waits).
  void flush() {
    if (out_ != nullptr) std::fflush(out_);
  }

  // A problem, given as a format and its arguments or as its text: printed
  // and counted. `fatal` (a problem that keeps the outputs from being
  // written) also sets the run's fatal flag. The stages report through
  // report() in model/diagnostics.h, which names the kind of problem.
  void report_v(bool fatal, const char *format, va_list args);
  void report_text(bool fatal, std::string_view text);
  int32_t error_count() const { return error_count_; }
  bool fatal_error() const { return fatal_error_; }

 private:
  void vprint(const char *format, va_list args);
  void count(bool fatal);
  void write(const char *data, std::size_t size);

  std::FILE *out_ = nullptr;
  std::string *text_ = nullptr;
  int32_t error_count_ = 0;
  bool fatal_error_ = false;
};

#undef LISTING_FORMAT
