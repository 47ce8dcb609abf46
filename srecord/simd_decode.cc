// The wide decoder: 64 digits a step, each one's value from its low nibble
// (plus 9 for a letter), pairs joined into bytes by a multiply-add.

#include "srecord/simd_decode.h"

#include <cstdlib>

#include "srecord/simd_target.h"

namespace srecord_internal {

#if defined(TRELLIC_WIDE)
namespace {

// The values of 32 characters, and in *valid a bit for each that is a
// hexadecimal digit, in either case.
__attribute__((target("avx2"), always_inline)) inline __m256i DigitValues(
    __m256i c, uint32_t* valid) {
  const __m256i fromZero = _mm256_sub_epi8(c, _mm256_set1_epi8('0'));
  const __m256i digit = _mm256_cmpeq_epi8(
      _mm256_min_epu8(fromZero, _mm256_set1_epi8(9)), fromZero);
  const __m256i folded = _mm256_sub_epi8(
      _mm256_or_si256(c, _mm256_set1_epi8(0x20)), _mm256_set1_epi8('a'));
  const __m256i letter =
      _mm256_cmpeq_epi8(_mm256_min_epu8(folded, _mm256_set1_epi8(5)), folded);
  *valid = static_cast<uint32_t>(
      _mm256_movemask_epi8(_mm256_or_si256(digit, letter)));
  // 1 for a letter (bit 6), within each byte.
  const __m256i isLetter =
      _mm256_srli_epi16(_mm256_and_si256(c, _mm256_set1_epi8(0x40)), 6);
  return _mm256_add_epi8(
      _mm256_and_si256(c, _mm256_set1_epi8(0x0F)),
      _mm256_add_epi8(isLetter, _mm256_slli_epi16(isLetter, 3)));
}

// What tells the records of a run apart in each format: the characters
// before the digits, where the digits start, what the bytes add up to, and
// whether the first bytes (count, address or offset, type) are the ones
// the record at `next` has; kDataAt is where its data bytes start.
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
  bool Holds(uint64_t head, uint64_t next) const {
    // The address's bytes, most significant first, after the count.
    const uint64_t address =
        (__builtin_bswap64(head) >> (56 - 8 * kAddressBytes)) &
        ((uint64_t{1} << (8 * kAddressBytes)) - 1);
    return (head & 0xFF) == count && address == next;
  }
};

struct IntelHexKind {
  static constexpr size_t DIGITS_AT = 1;
  static constexpr int SUM = 0;
  static constexpr int kDataAt = 4;
  uint8_t count;
  bool Starts(const char* text) const { return text[0] == ':'; }
  // The count, the offset (high byte first) and the data type, 00; no
  // offset is past FFFF.
  bool Holds(uint64_t head, uint64_t next) const {
    return next <= 0xFFFF && (head & 0xFFFFFFFF) == (count | (next & 0xFF00) |
                                                     (next & 0xFF) << 16);
  }
};

// Records of `pairs` digit pairs (at most 32) of one kind, each `step`
// characters after the one before: see DecodeLikeRecords(). Each one's
// checks with the constants made once for the run.
template <typename Kind>
__attribute__((target("avx2"))) size_t LikeRecords(
    const char* text, size_t available, const Kind& kind, size_t pairs,
    bool lineFeed, uint32_t n, uint64_t next, size_t most, uint8_t* out) {
  const size_t length = Kind::DIGITS_AT + 2 * pairs;
  const size_t step = length + (lineFeed ? 1 : 2);
  const uint64_t want =
      pairs == 32 ? ~uint64_t{0} : (uint64_t{1} << (2 * pairs)) - 1;
  const __m256i weights = _mm256_set1_epi16(0x0110);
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
    const char* digits = text + Kind::DIGITS_AT;
    uint32_t first = 0;
    uint32_t second = 0;
    const __m256i high = _mm256_maddubs_epi16(
        DigitValues(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(digits)),
            &first),
        weights);
    const __m256i low = _mm256_maddubs_epi16(
        DigitValues(
            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(digits + 32)),
            &second),
        weights);
    const uint64_t valid = uint64_t{first} | (uint64_t{second} << 32);
    if ((valid & want) != want) {
      break;
    }
    // The record's bytes, nothing after.
    const __m256i bytes = _mm256_and_si256(
        _mm256_permute4x64_epi64(_mm256_packus_epi16(high, low), 0xD8), keep);
    const __m256i sums = _mm256_sad_epu8(bytes, zero);
    __m128i sum = _mm_add_epi64(_mm256_castsi256_si128(sums),
                                _mm256_extracti128_si256(sums, 1));
    sum = _mm_add_epi64(sum, _mm_unpackhi_epi64(sum, sum));
    const auto head =
        static_cast<uint64_t>(_mm_cvtsi128_si64(_mm256_castsi256_si128(bytes)));
    if ((_mm_cvtsi128_si32(sum) & 0xFF) != Kind::SUM ||
        !kind.Holds(head, next)) {
      break;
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
  // Each 16-bit lane holds a high digit, then a low one: high * 16 + low.
  const __m256i weights = _mm256_set1_epi16(0x0110);
  __m256i total = _mm256_setzero_si256();
  for (size_t i = 0; i < n; i += 32, text += 64, out += 32) {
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
    // packus works within each 128-bit half: put the quarters in order.
    __m256i bytes =
        _mm256_permute4x64_epi64(_mm256_packus_epi16(high, low), 0xD8);
    const uint64_t valid = uint64_t{first} | (uint64_t{second} << 32);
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
                             uint64_t next, size_t most, uint8_t* out) {
  const size_t pairs = size_t{count} + 1;
  const auto n = static_cast<uint32_t>(count - addressBytes - 1);
  switch (addressBytes) {
    case 2:
      return LikeRecords(text, available, SRecordKind<2>{typeDigit, count},
                         pairs, lineFeed, n, next, most, out);
    case 3:
      return LikeRecords(text, available, SRecordKind<3>{typeDigit, count},
                         pairs, lineFeed, n, next, most, out);
    default:
      return LikeRecords(text, available, SRecordKind<4>{typeDigit, count},
                         pairs, lineFeed, n, next, most, out);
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
                             uint64_t, size_t, uint8_t*) {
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

}  // namespace srecord_internal
