// Records of 16 data bytes (the usual length) encoded with AVX2 where the
// processor has it, chosen at run time; everything else, and every other
// processor, takes the plain encoders of srecord_codec.h and ihex.cc, which
// write the same characters. Not installed.

#ifndef SRC_FAST_SIMD_ENCODE_H_
#define SRC_FAST_SIMD_ENCODE_H_

#include <cstdint>

namespace trellic {

namespace internal {

// Characters the encoders below may store past the end of the text they
// return: the room a caller leaves after a record's line.
constexpr int WIDE_ENCODE_SLACK = 32;

// True if the encoders below run on this processor (decided once).
bool WideEncoders();

// As EncodeRecordText() for a record of 16 data bytes of an S1, S2 or S3
// (or S5, S7 to S9 alike by their address size). REQUIRES: WideEncoders(),
// and WIDE_ENCODE_SLACK characters of room after the record's text.
char* EncodeSRecord16Wide(char* out, int32_t type, uint32_t address,
                          const uint8_t* data, uint32_t* sum);

// The text of an Intel HEX record of 16 data bytes from its count on
// (after the ":"), to its checksum. REQUIRES: as above.
char* EncodeHexRecord16Wide(char* out, uint8_t type, uint32_t offset,
                            const uint8_t* data);

}  // namespace internal

}  // namespace trellic

#endif  // SRC_FAST_SIMD_ENCODE_H_
