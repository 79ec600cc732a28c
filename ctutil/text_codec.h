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
