// The product's code page, from the environment, and the console code pages
// that follow from it.
#pragma once

// Reads CVCODEPAGE once: 0 when it is set (or was read before), -1 when it is
// not set. The value is read as a base-10 number (leading blanks and a sign
// accepted, reading stops at the first non-digit, no digits give 0), held to
// the signed 32-bit range.
int codepage_init();

// The code page read by codepage_init (0 before it was read).
int codepage_value();

// True when the product's code page is a double-byte one (932, 936, 949, 950).
bool codepage_double_byte();

// The console set-up of the localisation start: codepage_init (an unset
// CVCODEPAGE clears the double-byte flag), then, unless the code page is a
// double-byte one, the console output and then input code page become 1252.
// Failures of the console calls are ignored.
void codepage_setup_console();

// Returns the code page state to its start: not read, 0, not double-byte.
void codepage_reset();
