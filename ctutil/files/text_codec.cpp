/*
 * Converts between Windows-1252 bytes and UTF-8, prepares texts for a terminal, and turns bytes
 * into hexadecimal digits and back. Both directions of the code page go through single code points
 * and share the table kHighControls, so a byte comes back from its code point as the same byte.
 * The shown_ functions decode first and escape afterwards, because escape_controls expects UTF-8.
 * No state is kept between calls.
 */
#include "ctutil/files/text_codec.h"

#include <cstdio>

#include "platform/platform.h"
#include "support/utf8.h"

namespace {

// Unicode code points of the bytes 0x80 to 0x9F; the rest of the bytes are
// the code points of the same number.
constexpr char32_t kHighControls[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
};

char32_t code_point_of(uint8_t byte) { return byte >= 0x80 && byte < 0xA0 ? kHighControls[byte - 0x80] : byte; }

// The byte of a code point; false when it has none.
bool byte_of(char32_t c, uint8_t *byte) {
  // U+0080 to U+009F are left to the table, where only the five undefined bytes stand for
  // themselves: U+0081 is found at index 1 and gives 0x81, while U+0080 is in no entry and is
  // refused.
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) {
    *byte = static_cast<uint8_t>(c);
    return true;
  }
  for (int i = 0; i < 32; ++i) {
    if (kHighControls[i] == c) {
      *byte = static_cast<uint8_t>(0x80 + i);
      return true;
    }
  }
  return false;
}

// Stops at three bytes, enough for what code_point_of yields, the largest being U+2122. U+20AC
// goes out as E2 82 AC.
void put_utf8(std::string *out, char32_t c) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | (c >> 6));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | (c >> 12));
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// Decodes one UTF-8 sequence at `*at`; false on a malformed sequence.
bool next_code_point(std::string_view s, std::size_t *at, char32_t *c) {
  const auto byte = [&](std::size_t i) { return static_cast<uint8_t>(s[i]); };
  const uint8_t lead = byte(*at);
  if (lead < 0x80) {
    *at += 1;
    *c = lead;
    return true;
  }
  const std::size_t length = utf8_sequence_length(s, *at);
  if (length == 0) return false;
  // The mask strips the length bits from the lead byte; each continuation byte then adds six bits.
  char32_t value = lead & (length == 2 ? 0x1F : length == 3 ? 0x0F : 0x07);
  for (std::size_t i = 1; i < length; ++i) value = (value << 6) | (byte(*at + i) & 0x3F);
  *at += length;
  *c = value;
  return true;
}

constexpr char kHexDigits[] = "0123456789abcdef";

int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool is_utf8(std::string_view text) {
  for (std::size_t k = 0; k < text.size();) {
    const auto b = static_cast<uint8_t>(text[k]);
    std::size_t more = 0;
    if (b < 0x80) {
      more = 0;
    } else if (b >= 0xC2 && b <= 0xDF) {
      more = 1;
    } else if ((b & 0xF0) == 0xE0) {
      more = 2;
    } else if (b >= 0xF0 && b <= 0xF4) {
      more = 3;
    } else {
      // Reached by stray continuation bytes, by C0 and C1, which could only start overlong forms,
      // and by F5 and above, past U+10FFFF.
      return false;
    }
    // The bytes left, lead byte included, must outnumber the continuation bytes: a lone C3 at the
    // end has 1 left and needs 1 more, so it fails.
    if (text.size() - k <= more) return false;
    for (std::size_t j = 1; j <= more; ++j) {
      if ((static_cast<uint8_t>(text[k + j]) & 0xC0) != 0x80) return false;
    }
    k += more + 1;
  }
  return true;
}

std::string escape_controls(std::string_view utf8) {
  const auto escaped = [](std::string *out, uint8_t value) {
    *out += "\\x";
    *out += kHexDigits[value >> 4];
    *out += kHexDigits[value & 0x0F];
  };
  std::string out;
  out.reserve(utf8.size());
  for (std::size_t k = 0; k < utf8.size(); ++k) {
    const auto b = static_cast<uint8_t>(utf8[k]);
    // Testing single bytes is enough, as the bytes of a multi-byte character are all 0x80 or
    // above. A backslash is not escaped, so the result cannot be decoded unambiguously.
    if ((b < 0x20 && b != '\t') || b == 0x7F) {
      escaped(&out, b);
    } else if (b == 0xC2 && k + 1 < utf8.size() && static_cast<uint8_t>(utf8[k + 1]) >= 0x80 &&
               static_cast<uint8_t>(utf8[k + 1]) <= 0x9F) {
      // U+0080 to U+009F: C2 and the code point's own number.
      escaped(&out, static_cast<uint8_t>(utf8[++k]));
    } else {
      out += static_cast<char>(b);
    }
  }
  return out;
}

std::string shown_text(std::string_view bytes) { return escape_controls(cp1252_to_utf8(bytes)); }

std::string path_text(std::string_view path) {
  std::string utf8;
  // When the platform cannot decode the path, one of the two fallbacks still gives a text, so
  // there is no failure to report.
  if (plat_ops().path_to_utf8(std::string(path), &utf8)) return utf8;
  return is_utf8(path) ? std::string(path) : cp1252_to_utf8(path);
}

std::string shown_path(std::string_view path) { return escape_controls(path_text(path)); }

std::string cp1252_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (char b : bytes) put_utf8(&out, code_point_of(static_cast<uint8_t>(b)));
  return out;
}

// On failure bytes keeps what was converted before the bad character; error is written only then.
bool utf8_to_cp1252(std::string_view utf8, std::string *bytes, std::string *error) {
  bytes->clear();
  for (std::size_t at = 0; at < utf8.size();) {
    char32_t c;
    if (!next_code_point(utf8, &at, &c)) {
      *error = "the text is not valid UTF-8";
      return false;
    }
    uint8_t b;
    if (!byte_of(c, &b)) {
      char name[16];
      std::snprintf(name, sizeof name, "U+%04X", static_cast<unsigned>(c));
      *error = "the character ";
      *error += name;
      *error += " has no Windows-1252 byte";
      return false;
    }
    *bytes += static_cast<char>(b);
  }
  return true;
}

std::string hex_of(const uint8_t *data, std::size_t size) {
  std::string out(size * 2, '0');
  for (std::size_t i = 0; i < size; ++i) {
    out[2 * i] = kHexDigits[data[i] >> 4];
    out[2 * i + 1] = kHexDigits[data[i] & 0x0F];
  }
  return out;
}

bool bytes_of_hex(std::string_view hex, std::vector<uint8_t> *bytes) {
  bytes->clear();
  if (hex.size() % 2 != 0) return false;
  bytes->reserve(hex.size() / 2);
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    const int high = hex_digit(hex[i]);
    const int low = hex_digit(hex[i + 1]);
    // The -1 of a non-digit has to be caught before the two halves are joined. On failure bytes
    // still holds the pairs read so far.
    if (high < 0 || low < 0) return false;
    bytes->push_back(static_cast<uint8_t>(high << 4 | low));
  }
  return true;
}
