// Verilog memory files, as $readmemh reads them: words in hexadecimal,
// separated by white space, each at the next word address.
//
//   @00000000
//   20005000 08000045 08000041 08000041
//   // a comment to the line's end, /* or one across lines */
//   @00000010
//   00000001
//
//   @ADDR  the next word's address, in words of the width (a byte address
//          is ADDR times the width): 1 to 8 hexadecimal digits
//   word   1 to twice the width hexadecimal digits, in either case, "_"
//          between them ignored; fewer digits are a smaller value. Its bytes
//          go in little-endian order (least significant at the word's
//          address) or big-endian, as the reading says
//
// Words before the first address go from address 0, as $readmemh puts them
// from the memory's first word. The file has no end record and no checksum.
// The writer puts an address line at the start of each range and 16 bytes
// to a line; it writes whole words at multiples of the width only.

#ifndef SRC_FORMATS_VERILOG_VERILOG_H_
#define SRC_FORMATS_VERILOG_VERILOG_H_

#include <cstdint>
#include <cstdio>
#include <vector>

#include "srecord/findings.h"
#include "srecord/formats.h"
#include "srecord/memory_image.h"

namespace trellic {
namespace internal {

// The bytes a word may have.
constexpr bool ValidWordBytes(int32_t bytes) {
  return bytes == 1 || bytes == 2 || bytes == 4 || bytes == 8;
}

// The first range of `ranges` that is not whole words of `wordBytes` at
// multiples of it, or null.
const ImageRange* FirstPartWordRange(const std::vector<ImageRange>& ranges,
                                     int32_t wordBytes);

// Reads the Verilog memory file `text` (`length` bytes) into `file`, with
// the words of `settings`. True if it has no problem.
bool ParseVerilog(const char* text, size_t length, const ReadSettings& settings,
                  ImageFile* file);

bool ReadVerilog(FILE* input, const ReadSettings& settings, ImageFile* file);

// Writes `image` as a Verilog memory file; false with NOT_WHOLE_WORDS for
// the first range that is not whole words, or the failure of the writing.
bool WriteVerilog(const MemoryImage& image, const WriteSettings& settings,
                  const char* path, FILE* output, FindingList* findings);

}  // namespace internal
}  // namespace trellic

#endif  // SRC_FORMATS_VERILOG_VERILOG_H_
