// Telling the formats of image files apart by their content (the table of
// formats, srecord/formats.h, holds how each is recognised).

#ifndef SRECORD_IMAGE_FORMAT_H_
#define SRECORD_IMAGE_FORMAT_H_

#include <cstddef>
#include <cstdint>

namespace trellic {

enum class ImageFormat {
  EMPTY,     // no bytes, or only blank lines
  ELF,       // the ELF magic number, 7F "ELF"
  SREC,      // the first line that is not blank begins with "S" and a digit
  IHEX,      // the first line that is not blank begins with ":"
  TI_TXT,    // the first line that is not blank is "@" and a hexadecimal digit
  TEKHEX,    // the first line that is not blank is "%" and a hexadecimal digit
  C_SOURCE,  // C source: written only, never told from content
  // Verilog memory files: never told from their content (TI-TXT's is alike)
  VERILOG,
  // Written only: memory initialisation files (MIF) and coefficient files
  // (COE)
  MIF,
  COE,
  TEXT,    // text of another kind: no control bytes but line ends and tabs
  BINARY,  // anything else: raw bytes
};

// The format of a file that begins with the `length` bytes at `bytes` (its
// first line that is not blank must be among them for a text format to be
// told). Blank lines hold only spaces, tabs, CR and LF.
ImageFormat GuessImageFormat(const uint8_t* bytes, size_t length);

// "an ELF file", "S-records", "an Intel HEX file", "a TI-TXT file", "text",
// "binary data", "empty".
const char* ImageFormatName(ImageFormat format);

}  // namespace trellic

#endif  // SRECORD_IMAGE_FORMAT_H_
