// Tektronix extended hex (Tekhex), as GNU objcopy reads and writes it:
// one record a line,
//
//   %<length><type><checksum><body>
//
//   length    2 hex digits: the characters after the %, line end aside
//   type      6 data, 3 symbols (sections), 8 termination
//   checksum  2 hex digits: the sum, modulo 256, of the values of every
//             character after the % but the checksum's own two, where
//             0-9 are 0 to 9, A-Z 10 to 35, $ 36, % 37, . 38, _ 39 and
//             a-z 40 to 65; no other character is in a record
//
// A number is a digit count (1 to F; 0 for 16) and as many hex digits. A
// data record's body is the address as a number and the bytes as digit
// pairs; a termination record's is the start address; a symbol record's
// is a section name (a count, 0 for 16, and as many characters) and
// items: 1 and two numbers declares the section from the first address up
// to the second (not included); 2 to 9, a name and a number, is a symbol.
//
//   %4B624512340000102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F
//   %1830E5.data1512340512540
//   %0781010
//
// objcopy's reader keeps only the bytes inside the sections declared, and
// gives zeros for a section's bytes that no data record holds; its writer
// sends 32-byte chunks, zeros after the data's end, and leaves out the
// chunks that are all zeros. It checks neither the length nor the
// checksum, and writes a termination address of 0.

#ifndef SRECORD_TEKHEX_H_
#define SRECORD_TEKHEX_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "srecord/findings.h"
#include "srecord/memory_image.h"
#include "srecord/srecord_format.h"

namespace trellic {

// The most data bytes a record the writer writes holds: the length is two
// hex digits, and 5 + 9 (an address of 8 digits) + 2 * 120 = 254.
constexpr int32_t TEKHEX_MAX_RECORD_BYTES = 120;

// The value of a record character in the checksum, or -1 for a character
// no record holds.
int32_t TekhexCharacterValue(char c);
// The checksum of a record: `text` from its % on, `length` characters at
// least 6; the two checksum digits are not counted, the % neither.
uint32_t TekhexChecksum(const char* text, size_t length);

// Reads a Tekhex file into a MemoryImage, as objcopy does: the data inside
// the sections declared, zeros where a section holds no data record, the
// termination record's address as the start address. Each problem with its
// line: a line that is neither blank nor a record (records begin at the
// line's start), a length that is not the characters' count, a character
// no record holds, a bad digit or checksum, a type not 3, 6 or 8, a
// malformed number, item or name, an odd count of data digits, an address
// past FFFFFFFF (a section may end at 100000000), a section ending before
// its start or declared again with other bounds, a byte that is not 0
// outside every section (zeros there are objcopy's padding, passed over),
// bytes put where another record put different ones, and a record after
// the termination record. A file without a termination record is a
// warning. Reading on after a problem, the damaged record is passed over.
class TekhexReader {
 public:
  TekhexReader();
  ~TekhexReader();
  // The image owns its pages: a reader is not copied.
  TekhexReader(const TekhexReader&) = delete;
  TekhexReader& operator=(const TekhexReader&) = delete;

  bool stopAtProblem = true;
  // The input's name in `image`; empty: "-".
  std::string inputName;

  // Reads `input` (the caller's, not closed) into `image`. Returns 1 if the
  // file has no problem, 0 if it has one. Reading again starts anew.
  int ReadImage(FILE* input);

  MemoryImage image;
  FindingList report;
  // Data records read, and the line of the termination record (0: none).
  uint64_t dataRecords = 0;
  int32_t endLine = 0;
  int32_t lineNumber = 0;

 private:
  struct State;
  int Read(FILE* input);
  void Line(State& state, const char* text, size_t length, bool cut);
  void Symbols(State& state, const char* text, size_t length);
  void Place(State& state);
  void Problem(State& state, FindingCode code,
               std::initializer_list<FindingArg> args = {}, int32_t line = -1);
};

// Writes the bytes of a ByteSource as a Tekhex file that objcopy reads to
// exactly those bytes: data records of `bytesPerLine` bytes cut from the
// start of each range, the address in as few digits as it takes and the
// digits uppercase; then a symbol record for each range declaring the
// section .secK (K from 1, in address order) over it; then the termination
// record with the start address (0 if there is none). Zeros are written as
// any other bytes. Lines end as `lineEnd` says.
class TekhexWriter {
 public:
  // The source stays the caller's and must outlive the writer.
  explicit TekhexWriter(ByteSource& source);

  // 1 to TEKHEX_MAX_RECORD_BYTES.
  int32_t bytesPerLine = 32;
  int32_t lineEnd = LINE_END_LF;
  bool hasStart = false;
  uint32_t start = 0;

  // As TiTxtWriter: `path` replaced only when complete, or an open
  // `output`. Returns 1, or 0 with the failure in `findings`.
  int WriteFile(const char* path);
  int WriteTo(FILE* output, const char* name);
  bool SourceFailed() const { return source_.Failed(); }

  FindingList findings;

 private:
  ByteSource& source_;
};

}  // namespace trellic

#endif  // SRECORD_TEKHEX_H_
