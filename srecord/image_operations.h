// Operations on memory images that do not belong to a reader or a writer.

#ifndef SRECORD_IMAGE_OPERATIONS_H_
#define SRECORD_IMAGE_OPERATIONS_H_

#include <cstddef>
#include <cstdint>
#include <vector>

#include "srecord/memory_image.h"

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

#endif  // SRECORD_IMAGE_OPERATIONS_H_
