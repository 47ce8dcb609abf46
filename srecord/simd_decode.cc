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

#else

bool WideDecoders() { return false; }

bool DecodeHexRunWide(const char*, size_t, uint8_t*, uint32_t*) {
  std::abort();  // REQUIRES: WideDecoders()
}

#endif

}  // namespace srecord_internal
