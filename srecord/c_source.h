// An image written as C source: each range of consecutive addresses as an
// array of bytes, and tables of the ranges, for firmware that carries
// another image (a boot loader that flashes an application, a host program
// that downloads firmware). Written only.
//
// Under the name NAME (a C identifier), the .c file defines, in address
// order (K from 0):
//
//   const uint8_t NAME_range_K[]          the bytes of range K
//   const uint8_t *const NAME_data[]      NAME_range_0, NAME_range_1, ...
//   const uint32_t NAME_addresses[]       the address of each range's first
//   const uint32_t NAME_lengths[]         the bytes of each range
//   const uint32_t NAME_ranges            how many ranges there are
//   const uint32_t NAME_start             the start address, or 0
//   const int NAME_has_start              1 if the image carries one, else 0
//
// An image of no bytes has NAME_ranges 0 and one 0 in each table (C has no
// arrays of no elements). A range of more than RANGE_MAX_BYTES is cut into
// ranges of that many and the rest. The header, if one is written, declares
// them all `extern` (each NAME_range_K with its length) inside an include
// guard of NAME in capitals and "_H_"; the .c includes <stdint.h> and then
// the header by its file name. Bytes go 12 a line as 0xHH, lines end in LF.

#ifndef SRECORD_C_SOURCE_H_
#define SRECORD_C_SOURCE_H_

#include <cstdint>
#include <cstdio>
#include <string>

#include "srecord/findings.h"
#include "srecord/memory_image.h"

namespace trellic {

// The most bytes one array holds: 2 GiB, half the address space, the most
// a C object may have on a 32-bit host (and a length uint32_t holds).
constexpr uint32_t C_SOURCE_RANGE_MAX_BYTES = uint32_t{1} << 31;
// Bytes a line of an array.
constexpr int32_t C_SOURCE_LINE_BYTES = 12;

// True if `name` is a C identifier: letters, digits and underscores, not
// beginning with a digit, not empty.
bool IsCIdentifier(const std::string& name);

// The identifier made of a path's base name: without its folders and its
// last extension, each character that is not a letter, digit or underscore
// an underscore, an underscore before a leading digit ("out/2nd-fw.c":
// "_2nd_fw"); "image" for a name of no letters or digits ("-").
std::string CIdentifierOf(const std::string& path);

// Writes the bytes of a ByteSource as C source, and the header that
// declares them if `headerPath` is not empty.
class CSourceWriter {
 public:
  // The source stays the caller's and must outlive the writer; it is read
  // once.
  explicit CSourceWriter(ByteSource& source);

  // REQUIRES for writing: IsCIdentifier(name).
  std::string name;
  // The header's path; empty: none is written.
  std::string headerPath;
  bool hasStart = false;
  uint32_t start = 0;

  // Writes `path`, and the header, each replaced only when both are
  // complete (the header renamed first), or the .c to an open `output`
  // (`outputName` for messages) and then the header. Returns 1, or 0 with
  // the failure in `findings`: "Can not open file %s", "Can not write file
  // %s", "memory error", or a name that is not a C identifier; a source
  // that fails fails the writing with no finding of its own.
  int WriteFile(const char* path);
  int WriteTo(FILE* output, const char* outputName);
  bool SourceFailed() const { return source_.Failed(); }

  FindingList findings;

 private:
  ByteSource& source_;
};

}  // namespace trellic

#endif  // SRECORD_C_SOURCE_H_
