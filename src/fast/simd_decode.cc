// The wide decoder: 64 digits a step, each one told and valued by table
// lookups of its nibbles, pairs joined into bytes by a multiply-add.

#include "src/fast/simd_decode.h"

#include <cstdlib>

#include "src/fast/simd_target.h"

namespace trellic {

namespace internal {

#if defined(TRELLIC_WIDE)
namespace {

// The values of 32 characters, and in *valid a bit for each that is a
// hexadecimal digit, in either case. By each character's nibbles: the high
// one tells what it may be (3 a digit, 4 or 6 a letter, anything else
// nothing), the low one what it may be of those (0 to 9 a digit, 1 to 6 a
// letter), and a character is a digit if the two agree on one. Its value
// is its low nibble, plus 9 for a letter.
__attribute__((target("avx2"), always_inline)) inline __m256i DigitValues(
    __m256i c, uint32_t* valid) {
  // 1: a digit 0 to 9; 2: a letter A to F or a to f.
  const __m256i byHigh =
      _mm256_setr_epi8(0, 0, 0, 1, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                       1, 2, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i byLow =
      _mm256_setr_epi8(1, 3, 3, 3, 3, 3, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0, 1, 3, 3,
                       3, 3, 3, 3, 1, 1, 1, 0, 0, 0, 0, 0, 0);
  const __m256i letterAdds =
      _mm256_setr_epi8(0, 0, 0, 0, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                       0, 9, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0, 0);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i high = _mm256_and_si256(_mm256_srli_epi16(c, 4), nibble);
  const __m256i low = _mm256_and_si256(c, nibble);
  const __m256i agreed = _mm256_and_si256(_mm256_shuffle_epi8(byHigh, high),
                                          _mm256_shuffle_epi8(byLow, low));
  *valid = ~static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_cmpeq_epi8(agreed, _mm256_setzero_si256())));
  return _mm256_add_epi8(low, _mm256_shuffle_epi8(letterAdds, high));
}

// The bytes of the 64 digits at `text`, and in *valid a bit for each
// digit that is one. packus works within each 128-bit half: the quarters
// are put back in order.
__attribute__((target("avx2"), always_inline)) inline __m256i Decode64Digits(
    const char* text, uint64_t* valid) {
  // Each 16-bit lane holds a high digit, then a low one: high * 16 + low.
  const __m256i weights = _mm256_set1_epi16(0x0110);
  uint32_t first = 0;
  uint32_t second = 0;
  const __m256i high = _mm256_maddubs_epi16(
      DigitValues(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(text)),
                  &first),
      weights);
  const __m256i low = _mm256_maddubs_epi16(
      DigitValues(
          _mm256_loadu_si256(reinterpret_cast<const __m256i*>(text + 32)),
          &second),
      weights);
  *valid = uint64_t{first} | (uint64_t{second} << 32);
  return _mm256_permute4x64_epi64(_mm256_packus_epi16(high, low), 0xD8);
}

// What tells the records of a run apart in each format: the characters
// before the digits, where the digits start, what the bytes add up to,
// whether the first bytes (count and type) are the run's, and the address
// or offset they give; kDataAt is where the data bytes start.
template <int kAddressBytes>
struct SRecordKind {
  static constexpr size_t DIGITS_AT = 2;
  static constexpr int SUM = 0xFF;
  static constexpr int kDataAt = 1 + kAddressBytes;
  char typeDigit;
  uint8_t count;
  bool Starts(const char* text) const {
    return text[0] == 'S' && text[1] == typeDigit;
  }
  bool Heads(uint64_t head) const { return (head & 0xFF) == count; }
  // The address's bytes, most significant first, after the count.
  static uint64_t AddressOf(uint64_t head) {
    return (__builtin_bswap64(head) >> (56 - 8 * kAddressBytes)) &
           ((uint64_t{1} << (8 * kAddressBytes)) - 1);
  }
};

struct IntelHexKind {
  static constexpr size_t DIGITS_AT = 1;
  static constexpr int SUM = 0;
  static constexpr int kDataAt = 4;
  uint8_t count;
  bool Starts(const char* text) const { return text[0] == ':'; }
  // The count, then the offset (high byte first), then the data type, 00.
  bool Heads(uint64_t head) const { return (head & 0xFF0000FF) == count; }
  static uint64_t AddressOf(uint64_t head) {
    return (head & 0xFF00) | (head >> 16 & 0xFF);
  }
};

// Records of `pairs` digit pairs (at most 32) of one kind, each `step`
// characters after the one before: see DecodeLikeRecords(). Each one's
// checks with the constants made once for the run. With `addresses`, each
// record's address is stored there, whatever it is; else each must be at
// `next`, the one before's end.
template <typename Kind>
__attribute__((target("avx2"))) size_t LikeRecords(
    const char* text, size_t available, const Kind& kind, size_t pairs,
    bool lineFeed, uint32_t n, uint64_t next, size_t most, uint8_t* out,
    uint32_t* addresses = nullptr) {
  const size_t length = Kind::DIGITS_AT + 2 * pairs;
  const size_t step = length + (lineFeed ? 1 : 2);
  const uint64_t want =
      pairs == 32 ? ~uint64_t{0} : (uint64_t{1} << (2 * pairs)) - 1;
  const __m256i index = _mm256_setr_epi8(
      0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
      21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
  const __m256i keep =
      _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(pairs)), index);
  const __m256i zero = _mm256_setzero_si256();
  size_t taken = 0;
  // A line is taken only with a byte of the text after its line end.
  for (; taken < most && step < available;
       ++taken, text += step, available -= step, next += n, out += n) {
    if (!kind.Starts(text) ||
        (lineFeed ? text[length] != '\n'
                  : text[length] != '\r' || text[length + 1] != '\n')) {
      break;
    }
    uint64_t valid = 0;
    const __m256i decoded = Decode64Digits(text + Kind::DIGITS_AT, &valid);
    if ((valid & want) != want) {
      break;
    }
    // The record's bytes, nothing after.
    const __m256i bytes = _mm256_and_si256(decoded, keep);
    const __m256i sums = _mm256_sad_epu8(bytes, zero);
    __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(sums),
                                _mm256_extracti128_si256(sums, 1));
    sum = _mm_add_epi64(sum, _mm_unpackhi_epi64(sum, sum));
    const auto head =
        static_cast<uint64_t>(_mm_cvtsi128_si64(_mm256_castsi256_si128(bytes)));
    const uint64_t address = Kind::AddressOf(head);
    if ((_mm_cvtsi128_si32(sum) & 0xFF) != Kind::SUM || !kind.Heads(head) ||
        (addresses == nullptr && address != next)) {
      break;
    }
    if (addresses != nullptr) {
      addresses[taken] = static_cast<uint32_t>(address);
    }
    // The data bytes moved to the front: the upper half brought down
    // beside the lower one, and both shifted past the bytes before the
    // data.
    const __m256i upper = _mm256_permute2x128_si256(bytes, bytes, 0x81);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                        _mm256_alignr_epi8(upper, bytes, Kind::kDataAt));
  }
  return taken;
}

}  // namespace

bool WideDecoders() {
  static const bool wide = __builtin_cpu_supports("avx2") != 0;
  return wide;
}

__attribute__((target("avx2"))) bool DecodeHexRunWide(const char* text,
                                                      size_t n, uint8_t* out,
                                                      uint32_t* sum) {
  __m256i total = _mm256_setzero_si256();
  for (size_t i = 0; i < n; i += 32, text += 64, out += 32) {
    uint64_t valid = 0;
    __m256i bytes = Decode64Digits(text, &valid);
    const size_t left = n - i;
    if (left >= 32) {
      if (valid != ~uint64_t{0}) {
        return false;
      }
    } else {
      // The last few: only the digits and bytes of the run count.
      const uint64_t want = (uint64_t{1} << (2 * left)) - 1;
      if ((valid & want) != want) {
        return false;
      }
      const __m256i index = _mm256_setr_epi8(
          0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
          20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
      bytes = _mm256_and_si256(
          bytes,
          _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(left)), index));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), bytes);
    total =
        _mm256_add_epi64(total, _mm256_sad_epu8(bytes, _mm256_setzero_si256()));
  }
  const __m128i halves = _mm_add_epi64(_mm256_castsi256_si128(total),
                                       _mm256_extracti128_si256(total, 1));
  *sum = static_cast<uint32_t>(_mm_cvtsi128_si64(halves) +
                               _mm_extract_epi64(halves, 1));
  return true;
}

size_t DecodeLikeRecordsWide(const char* text, size_t available, char typeDigit,
                             int addressBytes, uint8_t count, bool lineFeed,
                             uint64_t next, size_t most, uint8_t* out,
                             uint32_t* addresses) {
  const size_t pairs = size_t{count} + 1;
  const auto n = static_cast<uint32_t>(count - addressBytes - 1);
  switch (addressBytes) {
    case 2:
      return LikeRecords(text, available, SRecordKind<2>{typeDigit, count},
                         pairs, lineFeed, n, next, most, out, addresses);
    case 3:
      return LikeRecords(text, available, SRecordKind<3>{typeDigit, count},
                         pairs, lineFeed, n, next, most, out, addresses);
    default:
      return LikeRecords(text, available, SRecordKind<4>{typeDigit, count},
                         pairs, lineFeed, n, next, most, out, addresses);
  }
}

size_t DecodeLikeHexRecordsWide(const char* text, size_t available,
                                uint8_t count, bool lineFeed,
                                uint32_t nextOffset, size_t most,
                                uint8_t* out) {
  return LikeRecords(text, available, IntelHexKind{count}, size_t{count} + 5,
                     lineFeed, count, nextOffset, most, out);
}

#else

bool WideDecoders() { return false; }

size_t DecodeLikeRecordsWide(const char*, size_t, char, int, uint8_t, bool,
                             uint64_t, size_t, uint8_t*, uint32_t*) {
  std::abort();  // REQUIRES: WideDecoders()
}

size_t DecodeLikeHexRecordsWide(const char*, size_t, uint8_t, bool, uint32_t,
                                size_t, uint8_t*) {
  std::abort();  // REQUIRES: WideDecoders()
}

bool DecodeHexRunWide(const char*, size_t, uint8_t*, uint32_t*) {
  std::abort();  // REQUIRES: WideDecoders()
}

#endif

}  // namespace internal

}  // namespace trellic
