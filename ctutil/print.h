// Formatted text written to a stream, with the directives of printf, so that
// every command writes to the stream its runner gives it (the console, or a
// test's string).
#pragma once

#include <iosfwd>

#if defined(__MINGW32__)
#define CTUTIL_PRINTF(f, a) __attribute__((format(gnu_printf, f, a)))
#elif defined(__GNUC__)
#define CTUTIL_PRINTF(f, a) __attribute__((format(printf, f, a)))
#else
#define CTUTIL_PRINTF(f, a)
#endif

// Writes the formatted text to `out`; a text the C library cannot format
// writes nothing.
void print_to(std::ostream &out, const char *format, ...) CTUTIL_PRINTF(2, 3);
