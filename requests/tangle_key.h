// The tangled rule of the read ordering, on one integer key per item.
#pragma once

#include <cstdint>

// Tangle key of an item: bits 0-15 its code and bits 16-31 its array length,
// both as signed 16-bit values with the sign bit flipped (so that they
// compare as unsigned numbers), bits 32-39 its rcod byte. Under the tangled
// rule the later item beats the current one when their rcod bytes are equal
// and its bits 0-31 are larger (array length first, then code), or when
// their rcod bytes differ and its bits 0-15 are larger (code alone).
inline bool tangled_beats(uint64_t later, uint64_t current) {
  if (((later ^ current) & 0xFF00000000u) == 0) return static_cast<uint32_t>(later) > static_cast<uint32_t>(current);
  return static_cast<uint16_t>(later) > static_cast<uint16_t>(current);
}

inline uint64_t tangle_key(int8_t rcod, int16_t array, int16_t code) {
  const uint64_t a = static_cast<uint16_t>(array) ^ 0x8000u;
  const uint64_t c = static_cast<uint16_t>(code) ^ 0x8000u;
  return (uint64_t{static_cast<uint8_t>(rcod)} << 32) | (a << 16) | c;
}
