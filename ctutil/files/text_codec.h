// Texts of CT files (8-bit Windows-1252) as Unicode texts in UTF-8, and
// bytes as hexadecimal digits.
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// Every byte becomes one character: the Windows-1252 character, and for the
// five bytes that code page leaves undefined (0x81, 0x8D, 0x8F, 0x90, 0x9D)
// the control character of the same number, so that every byte survives.
std::string cp1252_to_utf8(std::string_view bytes);

// Whether the bytes are UTF-8: each character a lead byte and as many
// continuation bytes as it announces (overlong and surrogate forms are not
// told apart; names and texts do not hold them).
bool is_utf8(std::string_view text);

// UTF-8 text with every control character written as \xHH, the number in
// lower-case hexadecimal digits: the C0 controls but TAB (NUL, ESC, CR, LF
// ...), DEL, and the C1 controls U+0080 to U+009F (some terminals take U+009B
// as the start of an escape sequence). Everything else stays as it is.
std::string escape_controls(std::string_view utf8);

// A text of the plant (bytes of a CT file or an item file, Windows-1252) as
// UTF-8 that is safe to show on a terminal: decoded as cp1252_to_utf8 does,
// its control characters escaped (the five bytes Windows-1252 leaves
// undefined are C1 controls then, and are escaped too).
std::string shown_text(std::string_view bytes);

// A path as the system names it, as UTF-8. POSIX names files with bytes:
// they are taken as UTF-8 when they are valid UTF-8, else as Windows-1252.
// On Windows the path is in the program's ANSI code page, as the platform
// takes it (and as Windows-1252 should the system not decode it). Control
// characters are kept (a JSON writer escapes them; use shown_path for a
// terminal).
std::string path_text(std::string_view path);

// path_text with its control characters escaped, for a terminal.
std::string shown_path(std::string_view path);

// The inverse. False, with a message naming the character, when the text
// holds a character that has no byte.
bool utf8_to_cp1252(std::string_view utf8, std::string *bytes, std::string *error);

// Lower-case hexadecimal digits, two per byte, no separators.
std::string hex_of(const uint8_t *data, std::size_t size);
// The bytes of an even number of hexadecimal digits (either case); false
// when the text holds anything else.
bool bytes_of_hex(std::string_view hex, std::vector<uint8_t> *bytes);

// The parts one after the other (built with +=, which keeps GCC's string
// warnings quiet where chains of + would not).
inline std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out += part;
  return out;
}
