// The wide encoders: a record's bytes gathered in one vector (its header,
// 16 data bytes and its checksum), its digits made by a table lookup of
// each nibble, and its text stored 32 characters at a time.

#include "src/fast/simd_encode.h"

#include <cstdlib>

#include "src/fast/simd_target.h"
#include "srecord/srecord_format.h"

namespace trellic {

namespace internal {

#if defined(TRELLIC_WIDE)
namespace {

// The digits of HEADER header bytes (the first in the low byte of
// `header`), the 16 bytes at `data` and `checksum(sum of all of them)`,
// stored at `out`; returns the end of the digits and sets *dataSum.
template <int HEADER, typename Checksum>
__attribute__((target("avx2"), always_inline)) inline char* EncodeFramed16(
    char* out, uint64_t header, uint32_t headerSum, const uint8_t* data,
    Checksum checksum, uint32_t* total) {
  static_assert(HEADER >= 1 && HEADER <= 5, "a header of 1 to 5 bytes");
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data));
  const __m128i sums = _mm_sad_epu8(bytes, _mm_setzero_si128());
  const uint32_t sum =
      headerSum + static_cast<uint32_t>(_mm_cvtsi128_si32(sums) +
                                        _mm_extract_epi16(sums, 4));
  const auto check = static_cast<uint8_t>(checksum(sum));
  *total = sum;
  // header, data[0 .. 15 - HEADER] | data[16 - HEADER .. 15], checksum
  const __m128i first =
      _mm_or_si128(_mm_slli_si128(bytes, HEADER),
                   _mm_cvtsi64_si128(static_cast<long long>(header)));
  const __m128i second =
      _mm_insert_epi8(_mm_srli_si128(bytes, 16 - HEADER), check, HEADER);
  const __m256i v = _mm256_set_m128i(second, first);
  const __m256i nibble = _mm256_set1_epi8(0x0F);
  const __m256i digits =
      _mm256_setr_epi8('0', '1', '2', '3', '4', '5', '6', '7', '8', '9', 'A',
                       'B', 'C', 'D', 'E', 'F', '0', '1', '2', '3', '4', '5',
                       '6', '7', '8', '9', 'A', 'B', 'C', 'D', 'E', 'F');
  const __m256i high = _mm256_shuffle_epi8(
      digits, _mm256_and_si256(_mm256_srli_epi16(v, 4), nibble));
  const __m256i low = _mm256_shuffle_epi8(digits, _mm256_and_si256(v, nibble));
  // Per 16 bytes of a lane: bytes 0-7 and 8-15, high digit first.
  const __m256i front = _mm256_unpacklo_epi8(high, low);
  const __m256i back = _mm256_unpackhi_epi8(high, low);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out),
                      _mm256_permute2x128_si256(front, back, 0x20));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32),
                      _mm256_permute2x128_si256(front, back, 0x31));
  return out + 2 * (HEADER + 17);
}

// The count and the address, the first in the low byte, and their sum as
// EncodeRecordText() takes it (the shifted address whole: only its low 8
// bits count).
template <int ADDRESS>
__attribute__((target("avx2"), always_inline)) inline char* SRecord16(
    char* out, int32_t type, uint32_t address, const uint8_t* data,
    uint32_t* sum) {
  constexpr uint32_t COUNT = 16 + ADDRESS + 1;
  uint64_t header = COUNT;
  uint32_t headerSum = COUNT;
  for (int i = 0; i < ADDRESS; ++i) {
    const uint32_t shifted = address >> (8 * (ADDRESS - 1 - i));
    header |= uint64_t{shifted & 0xFF} << (8 * (i + 1));
    headerSum += shifted;
  }
  out[0] = 'S';
  out[1] = static_cast<char>('0' + type);
  uint32_t total = 0;
  char* end = EncodeFramed16<ADDRESS + 1>(
      out + 2, header, headerSum, data, [](uint32_t s) { return ~s & 0xFF; },
      &total);
  *sum = total + (~total & 0xFF);
  return end;
}

}  // namespace

bool WideEncoders() {
  static const bool wide = __builtin_cpu_supports("avx2") != 0;
  return wide;
}

__attribute__((target("avx2"))) char* EncodeSRecord16Wide(char* out,
                                                          int32_t type,
                                                          uint32_t address,
                                                          const uint8_t* data,
                                                          uint32_t* sum) {
  switch (AddressBytes(type)) {
    case 2:
      return SRecord16<2>(out, type, address, data, sum);
    case 3:
      return SRecord16<3>(out, type, address, data, sum);
    default:
      return SRecord16<4>(out, type, address, data, sum);
  }
}

__attribute__((target("avx2"))) char* EncodeHexRecord16Wide(
    char* out, uint8_t type, uint32_t offset, const uint8_t* data) {
  const uint64_t header = 16u | (uint64_t{(offset >> 8) & 0xFF} << 8) |
                          (uint64_t{offset & 0xFF} << 16) |
                          (uint64_t{type} << 24);
  const uint32_t headerSum = 16 + (offset >> 8) + (offset & 0xFF) + type;
  uint32_t total = 0;
  return EncodeFramed16<4>(
      out, header, headerSum, data,
      [](uint32_t s) { return (0x100 - (s & 0xFF)) & 0xFF; }, &total);
}

#else

bool WideEncoders() { return false; }

char* EncodeSRecord16Wide(char*, int32_t, uint32_t, const uint8_t*, uint32_t*) {
  std::abort();  // REQUIRES: WideEncoders()
}

char* EncodeHexRecord16Wide(char*, uint8_t, uint32_t, const uint8_t*) {
  std::abort();  // REQUIRES: WideEncoders()
}

#endif

}  // namespace internal

}  // namespace trellic
