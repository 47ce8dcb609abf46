// Operations on memory images that do not belong to a reader or a writer.

#ifndef SRECORD_IMAGE_OPERATIONS_H_
#define SRECORD_IMAGE_OPERATIONS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "srecord/checksum.h"
#include "srecord/memory_image.h"

namespace trellic {

// A difference between two images.
struct ImageDifference {
  enum Kind {
    DIFFERENT,    // both hold the range, with a different byte at each address
    ONLY_FIRST,   // the first image holds the range, the second none of it
    ONLY_SECOND,  // the other way round
  };
  Kind kind;
  ImageRange range;
};

// What CompareImages() found.
struct ImageComparison {
  // The first differences, in address order: runs of consecutive addresses
  // of one kind.
  std::vector<ImageDifference> differences;
  // Differences not listed, and addresses that differ in all.
  uint64_t more = 0;
  uint64_t differentBytes = 0;
  uint64_t onlyFirstBytes = 0;
  uint64_t onlySecondBytes = 0;
  bool Same() const {
    return differentBytes == 0 && onlyFirstBytes == 0 && onlySecondBytes == 0;
  }
};

// Compares the bytes two images hold, address by address (filled spans are
// bytes like any other; start addresses are not compared). Lists at most
// `limit` differences and counts the rest. False if memory ran out (then
// the comparison is incomplete).
bool CompareImages(const MemoryImage& first, const MemoryImage& second,
                   size_t limit, ImageComparison* comparison);

// Shaping an image for the flash. The operations run in this order,
// whatever order they were asked in:
//
//   1. crop      keep only the bytes inside the ranges given
//   2. exclude   remove the bytes inside the ranges given
//   3. align     extend each range of data down and up to multiples of the
//                alignment, with the fill byte (flash pages, write units)
//   4. fill      fill the gaps between the lowest and the highest address,
//                or the gaps inside the ranges given (also beyond the data)
//   5. checksums each computed over its range and written at its address,
//                in the order given, so that a later one can cover an
//                earlier one's value
//
// Filling costs no memory for what it fills: a filled span is a value (see
// MemoryImage::Fill()) until it is written.

// A checksum written into the image.
struct ImageChecksumRequest {
  ChecksumAlgorithm algorithm = ChecksumAlgorithm::CRC32;
  // Where the value's ChecksumWidth() bytes go.
  uint32_t address = 0;
  // The bytes summed; by default from the lowest address of the image (as
  // it is when this checksum is computed) to address - 1.
  bool hasRange = false;
  ImageRange range{0, 0};
  ChecksumByteOrder order = ChecksumByteOrder::LITTLE_ENDIAN_ORDER;
};

struct ImageShape {
  std::vector<ImageRange> crop;  // empty: everything is kept
  std::vector<ImageRange> exclude;
  // A power of two from 2 to 65536; 0: none.
  uint32_t align = 0;
  // Fill the gaps from the lowest to the highest address; or, if
  // fillRanges is not empty, the gaps inside those ranges instead.
  bool fill = false;
  std::vector<ImageRange> fillRanges;
  // The byte of aligning and filling.
  uint8_t fillByte = 0xFF;
  std::vector<ImageChecksumRequest> checksums;
};

// Why shaping stopped.
struct ShapeFailure {
  enum Kind {
    NONE,
    NO_MEMORY,
    BAD_ALIGN,           // not a power of two from 2 to 65536
    CHECKSUM_PAST_END,   // the value would run past FFFFFFFF
    CHECKSUM_NO_RANGE,   // the default range is empty: nothing below it
    CHECKSUM_GAP,        // `address`: the first address without a byte
    CHECKSUM_IN_RANGE,   // the value would lie inside its own range
    CHECKSUM_OVER_DATA,  // `address`: data (not filler) the value hits
  };
  Kind kind = NONE;
  // The checksum it is about (an index into ImageShape::checksums).
  size_t checksum = 0;
  // The range it was computed over, and the address the failure names.
  ImageRange range{0, 0};
  uint32_t address = 0;
};

// Shapes `image` as `shape` says, in the order above. False, with the
// reason in `*failure`, at the first that cannot be done exactly; the image
// is then partly shaped. `values`, if not null, gets each checksum's value.
bool ShapeImage(MemoryImage& image, const ImageShape& shape,
                ShapeFailure* failure, std::vector<uint32_t>* values = nullptr);

// Step 3 alone: extends each range of data to multiples of `alignment`
// with `fill`. False if the alignment is not a power of two from 2 to
// 65536, or if memory ran out.
bool AlignImage(MemoryImage& image, uint32_t alignment, uint8_t fill);

// Step 5 for one checksum: computes it over its range (which must hold a
// byte at every address) and writes it at its address, over filler but not
// over data. False with the reason in `*failure` (its `checksum` left as
// it is).
bool WriteChecksum(MemoryImage& image, const ImageChecksumRequest& checksum,
                   ShapeFailure* failure, uint32_t* value = nullptr);

}  // namespace trellic

#endif  // SRECORD_IMAGE_OPERATIONS_H_
