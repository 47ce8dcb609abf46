// Hexadecimal digits decoded with AVX2 where the processor has it, chosen
// at run time; every other processor takes the plain decoder of
// hex_digits.h, which gives the same bytes. Not installed.

#ifndef SRC_FAST_SIMD_DECODE_H_
#define SRC_FAST_SIMD_DECODE_H_

#include <cstddef>
#include <cstdint>

namespace trellic {

namespace internal {

// Characters the wide decoder may read past the 2 * n it decodes, and
// bytes it may store past the n.
constexpr size_t WIDE_DECODE_READ_SLACK = 63;
constexpr size_t WIDE_DECODE_STORE_SLACK = 31;

// True if the decoder below runs on this processor (decided once).
bool WideDecoders();

// As DecodeHexRun(): the bytes of the 2 * n digits at `text` into `out`,
// their sum into *sum; false if any character is not a digit. 32 bytes at
// a time. REQUIRES: WideDecoders(), and the room the slacks above say.
bool DecodeHexRunWide(const char* text, size_t n, uint8_t* out, uint32_t* sum);

// The longest record DecodeLikeRecordsWide() takes: its digit pairs (count,
// address, data and checksum) in one step of 64 characters.
constexpr size_t WIDE_LIKE_RECORD_PAIRS = 32;

// As DecodeLikeRecords() in srecord_codec.h, for records of at most
// WIDE_LIKE_RECORD_PAIRS pairs (`count` below it). REQUIRES: WideDecoders().
size_t DecodeLikeRecordsWide(const char* text, size_t available, char typeDigit,
                             int addressBytes, uint8_t count, bool lineFeed,
                             uint64_t next, size_t most, uint8_t* out,
                             uint32_t* addresses);

// The Intel HEX data records of `count` bytes that follow one another, as
// IntelHexReader takes them one by one, for counts below
// WIDE_LIKE_RECORD_PAIRS - 4: see DecodeLikeHexRecords() in ihex.cc.
// REQUIRES: WideDecoders().
size_t DecodeLikeHexRecordsWide(const char* text, size_t available,
                                uint8_t count, bool lineFeed,
                                uint32_t nextOffset, size_t most, uint8_t* out);

}  // namespace internal

}  // namespace trellic

#endif  // SRC_FAST_SIMD_DECODE_H_
