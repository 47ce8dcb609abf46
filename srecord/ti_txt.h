// TI-TXT files, the text format of TI's MSP430 tools: runs of bytes, each
// under the address of its first, read into a memory image and written
// from one.
//
//   @F000
//   31 40 00 03 B2 40 80 5A 20 01 D2 D3 22 00 D2 E3
//   21 00 3F 40 E8 FD 1F 83 FE 23 F9 3F
//   @FFFE
//   00 F0
//   q
//
//   @ADDR   an address line: "@" and the address in hexadecimal, 1 to 8
//           digits (FFFFFFFF at most) in either case; the data lines after
//           it put their bytes from there on, the address going up by one
//           a byte, across lines and past 64 KiB alike
//   data    a data line: bytes as two hexadecimal digits each, in either
//           case, separated by spaces or tabs; 16 a line is usual, any
//           number is read
//   q       the end of the file ("q" or "Q"); what follows it may only be
//           blank lines or the padding of a file's end
//
// No line carries a checksum or a count: a damaged digit is seen only if it
// is not a digit, and a cut file only by its missing "q". Spaces and tabs
// at the start and end of a line are nothing, and a blank line is nothing.
// Lines end as in the other text formats (CR LF, LF or CR) and the byte 1A
// ends the text.

#ifndef SRECORD_TI_TXT_H_
#define SRECORD_TI_TXT_H_

#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "srecord/findings.h"
#include "srecord/memory_image.h"
#include "srecord/srecord_format.h"

namespace trellic {

// The most digits of an address: 8 hold every 32-bit address.
constexpr int32_t TI_TXT_MAX_ADDRESS_DIGITS = 8;
// The most bytes the writer puts on a line: the record cutter gathers at
// most 256 bytes of a line that spans two runs (767 characters, which the
// reader takes whole).
constexpr int32_t TI_TXT_MAX_LINE_BYTES = 256;

// The digits the writer gives an address: 4 below 0x10000 (the 16-bit
// address space of the classic MSP430), else as many as it needs but at
// least 6, as srec_cat writes them ("@010000").
int32_t TiTxtAddressDigits(uint32_t address);

// Reads a TI-TXT file into a MemoryImage, each problem with its line: a
// character that is not a hexadecimal digit, a byte not of two digits,
// data before the first address line, an address of no digits or more
// than 8, data that runs past FFFFFFFF, bytes put where earlier lines put
// different ones (the same bytes twice are accepted), text after "q"
// other than blank lines and padding, and a line that is neither blank,
// an address, data nor "q". A file without "q" is a warning: it reads,
// but may have been cut short. A line longer than the line scanner's
// MAX_LINE (1024 characters, 341 bytes) is a problem. Reading on after a
// problem: a damaged data line's bytes are not put, but the address moves
// past them (one a group of characters between blanks); data lines after
// a damaged address line, like those before the first one, are passed
// over up to the next address line, with one finding for them all.
class TiTxtReader {
 public:
  TiTxtReader();
  ~TiTxtReader();
  // The image owns its pages: a reader is not copied.
  TiTxtReader(const TiTxtReader&) = delete;
  TiTxtReader& operator=(const TiTxtReader&) = delete;

  // Stop at the first problem, or read on and report every finding.
  bool stopAtProblem = true;
  // The input's name in `image`, for the origins of its bytes; empty: "-".
  std::string inputName;

  // Reads `input` (the caller's, not closed) into `image`. Returns 1 if the
  // file has no problem, 0 if it has one. Reading again starts anew.
  int ReadImage(FILE* input);

  // Results.
  MemoryImage image;
  FindingList report;
  // Data bytes of the lines that were decoded and placed, put or in
  // conflict (the same address twice counts twice: 64 bits, as a file may
  // repeat its bytes).
  uint64_t dataBytes = 0;
  // Data lines decoded and placed, as dataBytes counts their bytes.
  uint64_t dataLines = 0;
  // The line of "q" (0: none), and the last line read.
  int32_t endLine = 0;
  int32_t lineNumber = 0;

 private:
  struct State;
  int Read(FILE* input);
  void Line(State& state, const char* text, size_t length, bool cut);
  void Data(State& state, const char* text, size_t length);
  void Address(State& state, const char* text, size_t at, size_t end);
};

// Writes the bytes of a ByteSource as a TI-TXT file: an address line at the
// start of each range (where a run does not begin right after the one
// before), data lines of `bytesPerLine` bytes cut from the start of each
// range (the last of a range shorter) as uppercase digit pairs with one
// space between them and none at the end, as srec_cat writes them; "q"
// at the end. Lines end as `lineEnd` says (CR LF by default).
class TiTxtWriter {
 public:
  // The source stays the caller's and must outlive the writer; it is read
  // once.
  explicit TiTxtWriter(ByteSource& source);

  // 1 to TI_TXT_MAX_LINE_BYTES.
  int32_t bytesPerLine = 16;
  int32_t lineEnd = LINE_END_CRLF;

  // Writes `path`, replaced only when complete as IntelHexWriter does, or
  // an open `output` (`name` for messages). Returns 1, or 0 with the
  // failure in `findings`: "Can not open file %s", "Can not write file %s",
  // "memory error", or a bytesPerLine out of range ("Invalid record"); a
  // source that fails (a read error) fails the writing with no finding of
  // its own (SourceFailed()).
  int WriteFile(const char* path);
  int WriteTo(FILE* output, const char* name);
  bool SourceFailed() const { return source_.Failed(); }

  FindingList findings;

 private:
  ByteSource& source_;
};

}  // namespace trellic

#endif  // SRECORD_TI_TXT_H_
