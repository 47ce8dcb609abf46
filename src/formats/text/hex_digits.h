// Hexadecimal digit tables shared by the encoder and the decoder.

#ifndef SRC_FORMATS_TEXT_HEX_DIGITS_H_
#define SRC_FORMATS_TEXT_HEX_DIGITS_H_

#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trellic {

namespace internal {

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

#if defined(__SSE2__)
// The digits of 16 bytes: each nibble d becomes '0' + d, plus 7 more for
// d above 9 ('0' + 10 + 7 = 'A'); high nibble first. Returns their sum.
inline uint32_t Encode16HexBytes(char* out, const uint8_t* bytes) {
  const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
  const __m128i nibble = _mm_set1_epi8(0x0F);
  const auto digits = [](__m128i d) {
    const __m128i letter = _mm_cmpgt_epi8(d, _mm_set1_epi8(9));
    return _mm_add_epi8(_mm_add_epi8(d, _mm_set1_epi8('0')),
                        _mm_and_si128(letter, _mm_set1_epi8(7)));
  };
  const __m128i high = digits(_mm_and_si128(_mm_srli_epi16(v, 4), nibble));
  const __m128i low = digits(_mm_and_si128(v, nibble));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out),
                   _mm_unpacklo_epi8(high, low));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16),
                   _mm_unpackhi_epi8(high, low));
  const __m128i sums = _mm_sad_epu8(v, _mm_setzero_si128());
  return static_cast<uint32_t>(_mm_cvtsi128_si32(sums) +
                               _mm_extract_epi16(sums, 4));
}
#endif

// Writes the digits of `length` bytes at `out` (2 * length characters)
// and returns the sum of the bytes.
inline uint32_t EncodeHexBytes(char* out, const uint8_t* bytes,
                               int32_t length) {
  uint32_t sum = 0;
  int32_t i = 0;
#if defined(__SSE2__)
  for (; i + 16 <= length; i += 16, out += 32) {
    sum += Encode16HexBytes(out, bytes + i);
  }
#endif
  // A few bytes are loaded before their digits are stored: a store through
  // `out` could alias `bytes`, and would otherwise force a reload per byte.
  for (; i + 4 <= length; i += 4, out += 8) {
    const uint8_t b0 = bytes[i];
    const uint8_t b1 = bytes[i + 1];
    const uint8_t b2 = bytes[i + 2];
    const uint8_t b3 = bytes[i + 3];
    EncodeHexByte(out, b0);
    EncodeHexByte(out + 2, b1);
    EncodeHexByte(out + 4, b2);
    EncodeHexByte(out + 6, b3);
    sum += static_cast<uint32_t>(b0 + b1 + b2 + b3);
  }
  for (; i < length; ++i, out += 2) {
    EncodeHexByte(out, bytes[i]);
    sum += bytes[i];
  }
  return sum;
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

#if defined(__SSE2__)
// Bytes of 8 digit pairs: each 16-bit lane holds a high digit in its low
// byte and the low digit in its high byte (memory order).
inline __m128i HexPairsToBytes(__m128i first, __m128i second) {
  const auto bytes = [](__m128i v) {
    const __m128i high =
        _mm_slli_epi16(_mm_and_si128(v, _mm_set1_epi16(0xFF)), 4);
    return _mm_or_si128(high, _mm_srli_epi16(v, 8));
  };
  return _mm_packus_epi16(bytes(first), bytes(second));
}

// The bytes of the 32 hexadecimal characters at `text`, and in `*valid` a
// bit for each character that is a digit. A digit's value is its low
// nibble, plus 9 for a letter (bit 6 set), in either case.
inline __m128i Decode32HexChars(const char* text, uint32_t* valid) {
  const auto values = [](__m128i c, int* ok) {
    const __m128i digit = _mm_cmpeq_epi8(
        _mm_min_epu8(_mm_sub_epi8(c, _mm_set1_epi8('0')), _mm_set1_epi8(9)),
        _mm_sub_epi8(c, _mm_set1_epi8('0')));
    const __m128i folded =
        _mm_sub_epi8(_mm_or_si128(c, _mm_set1_epi8(0x20)), _mm_set1_epi8('a'));
    const __m128i letter =
        _mm_cmpeq_epi8(_mm_min_epu8(folded, _mm_set1_epi8(5)), folded);
    *ok = _mm_movemask_epi8(_mm_or_si128(digit, letter));
    const __m128i nine = _mm_srli_epi16(_mm_and_si128(c, _mm_set1_epi8(0x40)),
                                        6);  // 1 for a letter
    return _mm_add_epi8(_mm_and_si128(c, _mm_set1_epi8(0x0F)),
                        _mm_add_epi8(nine, _mm_slli_epi16(nine, 3)));
  };
  int first = 0;
  int second = 0;
  const __m128i high =
      values(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text)), &first);
  const __m128i low = values(
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16)), &second);
  *valid = static_cast<uint32_t>(first) | (static_cast<uint32_t>(second) << 16);
  return HexPairsToBytes(high, low);
}

// Decodes the 32 hexadecimal characters at `text` into 16 bytes at `out`
// and adds them to `*sum`; all 32 characters are read before `out` is
// written. Returns false, with nothing written, if any of them is not a
// hexadecimal digit (a NUL included).
inline bool Decode16HexBytes(const char* text, uint8_t* out, uint32_t* sum) {
  uint32_t valid = 0;
  const __m128i decoded = Decode32HexChars(text, &valid);
  if (valid != 0xFFFFFFFFu) {
    return false;
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), decoded);
  const __m128i sums = _mm_sad_epu8(decoded, _mm_setzero_si128());
  *sum += static_cast<uint32_t>(_mm_cvtsi128_si32(sums) +
                                _mm_extract_epi16(sums, 4));
  return true;
}
#endif

// Decodes the 2 * n hexadecimal characters at `text` into n bytes at
// `out` and returns true with their sum in *sum, or false if any of them
// is not a digit. The fast way for a whole record: it reads up to 31
// characters past the 2 * n and stores up to 15 bytes past the n, so both
// buffers must have that room (their contents there do not matter).
inline bool DecodeHexRun(const char* text, size_t n, uint8_t* out,
                         uint32_t* sum) {
#if defined(__SSE2__)
  __m128i total = _mm_setzero_si128();
  size_t i = 0;
  for (; i + 16 <= n; i += 16, text += 32, out += 16) {
    uint32_t valid = 0;
    const __m128i bytes = Decode32HexChars(text, &valid);
    if (valid != 0xFFFFFFFFu) {
      return false;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    total = _mm_add_epi64(total, _mm_sad_epu8(bytes, _mm_setzero_si128()));
  }
  if (i < n) {
    // The last few: only the digits and bytes of the run count.
    const size_t left = n - i;
    uint32_t valid = 0;
    __m128i bytes = Decode32HexChars(text, &valid);
    const uint32_t want = (uint32_t{1} << (2 * left)) - 1;
    if ((valid & want) != want) {
      return false;
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), bytes);
    alignas(16) static constexpr uint8_t KEEP[32] = {
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF,
        0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0,    0,    0,    0,    0,    0,
        0,    0,    0,    0,    0,    0,    0,    0,    0,    0};
    bytes = _mm_and_si128(
        bytes,
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(KEEP + 16 - left)));
    total = _mm_add_epi64(total, _mm_sad_epu8(bytes, _mm_setzero_si128()));
  }
  *sum = static_cast<uint32_t>(_mm_cvtsi128_si32(total) +
                               _mm_extract_epi16(total, 4));
  return true;
#else
  uint32_t total = 0;
  for (size_t i = 0; i < n; ++i) {
    const int byte = DecodeHexByte(text + 2 * i);
    if (byte < 0) {
      return false;
    }
    out[i] = static_cast<uint8_t>(byte);
    total += static_cast<uint32_t>(byte);
  }
  *sum = total;
  return true;
#endif
}

// The sum of `n` bytes at `bytes`.
inline uint32_t ByteSum(const uint8_t* bytes, size_t n) {
  uint32_t total = 0;
  size_t i = 0;
#if defined(__SSE2__)
  if (n >= 16) {
    __m128i sums = _mm_setzero_si128();
    for (; i + 16 <= n; i += 16) {
      const __m128i v =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + i));
      sums = _mm_add_epi64(sums, _mm_sad_epu8(v, _mm_setzero_si128()));
    }
    total = static_cast<uint32_t>(_mm_cvtsi128_si32(sums)) +
            static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
  }
#endif
  for (; i < n; ++i) {
    total += bytes[i];
  }
  return total;
}

}  // namespace internal

}  // namespace trellic

#endif  // SRC_FORMATS_TEXT_HEX_DIGITS_H_
