// Hexadecimal digit tables shared by the encoder and the decoder.

#ifndef SRECORD_HEX_DIGITS_H_
#define SRECORD_HEX_DIGITS_H_

#include <cstdint>
#include <cstring>

namespace srecord_internal {

// The two uppercase digits of every byte value, side by side.
struct HexPairTable {
  char pairs[256][2];
  constexpr HexPairTable() : pairs() {
    constexpr char kDigits[] = "0123456789ABCDEF";
    for (int v = 0; v < 256; ++v) {
      pairs[v][0] = kDigits[v >> 4];
      pairs[v][1] = kDigits[v & 15];
    }
  }
};
inline constexpr HexPairTable kHexPairs;

// Writes the two digits of `value` at `out`.
inline void EncodeHexByte(char* out, uint8_t value) {
  std::memcpy(out, kHexPairs.pairs[value], 2);
}

// The value of every character as a hexadecimal digit, -1 for the rest
// (NUL included, so a scan stops at the end of a line).
struct HexValueTable {
  int8_t values[256];
  constexpr HexValueTable() : values() {
    for (int c = 0; c < 256; ++c) {
      values[c] = -1;
    }
    for (int c = '0'; c <= '9'; ++c) {
      values[c] = static_cast<int8_t>(c - '0');
    }
    for (int c = 'A'; c <= 'F'; ++c) {
      values[c] = static_cast<int8_t>(c - 'A' + 10);
      values[c - 'A' + 'a'] = static_cast<int8_t>(c - 'A' + 10);
    }
  }
};
inline constexpr HexValueTable kHexValues;

// The byte at `text` (two digits), or -1 if either is not a digit. Reads
// the second character only when the first is a digit, so it never looks
// past the NUL that ends a line.
inline int DecodeHexByte(const char* text) {
  const int high = kHexValues.values[static_cast<unsigned char>(text[0])];
  if (high < 0) {
    return -1;
  }
  const int low = kHexValues.values[static_cast<unsigned char>(text[1])];
  if (low < 0) {
    return -1;
  }
  return (high << 4) | low;
}

}  // namespace srecord_internal

#endif  // SRECORD_HEX_DIGITS_H_
