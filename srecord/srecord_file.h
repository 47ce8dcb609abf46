// Motorola S-record files: one record per line of text.
//
//   S<type><count><address><data><checksum><line end>
//
// Every byte is two hexadecimal digits, most significant digit first. The
// writer produces uppercase digits; the reader accepts either case.
//
//   type      one digit, 0-9
//   count     one byte: the number of bytes that follow it on the line
//             (address bytes + data bytes + the checksum byte)
//   address   2, 3 or 4 bytes, most significant first, by record type
//   data      count - address bytes - 1 bytes
//   checksum  one's complement of the low 8 bits of the sum of the count,
//             address and data bytes
//
//   type  address bytes  role in this library
//   0     2              header (written first, address 0)
//   1     2              data
//   2     3              data
//   3     4              data
//   4     2              data (no standard meaning)
//   5     2              data (standard: record count)
//   6     3              termination (standard: record count)
//   7     4              termination: start address
//   8     3              termination: start address
//   9     2              termination: start address
//
// Files are text: every line written ends in CR LF. Reading accepts CR LF or
// a bare line feed, ignores whatever follows the checksum on a line, skips
// lines that do not begin with "S", and stops at the byte 1A.
//
// The library never throws and never prints except through Error().

#ifndef SRECORD_SRECORD_FILE_H_
#define SRECORD_SRECORD_FILE_H_

#include <cstdint>
#include <cstdio>

// The data and trailer record types for an image, from the highest address
// it occupies: the smallest address field that holds that address.
struct SRecordTypes {
  int32_t dataType;
  int32_t trailerType;
};

// 1 and 9 up to FFFF, 2 and 8 up to FFFFFF, 3 and 7 beyond.
SRecordTypes RecordTypesFor(uint32_t highestAddress);

// Address bytes carried by a record of `type`: 3 for types 2, 6 and 8,
// 4 for types 3 and 7, 2 for every other type.
constexpr int AddressBytes(int32_t type) {
  return type == 2 || type == 6 || type == 8 ? 3
         : type == 3 || type == 7            ? 4
                                             : 2;
}

// One S-record file being read or written, and the record at hand.
//
// Derive from it and override the virtual operations one by one: OnData()
// to receive what a file holds, NextData() to supply what a file gets,
// ReadLine() and WriteLine() to read or write somewhere else than a FILE,
// Error() to report failures another way.
//
// Results are int: non-zero for success, 0 for failure. Every failure is
// reported once through Error(), and the failing operation returns what
// Error() returned.
class SRecordFile {
 public:
  // The longest legal line, count FF, has 4 + 2 * 255 = 514 characters
  // before its line end; with the line feed and the NUL that is 516.
  static constexpr int LINE_BUFFER_SIZE = 520;

  // Allocates the line buffer and sets every field to zero (no header, no
  // trailers, data type 0). If the buffer cannot be had, lineBuffer stays
  // null and every file operation fails through Error() with
  // "Can not allocate line buffer".
  SRecordFile();
  // Releases the line buffer. Does not close `stream` nor free `header`.
  virtual ~SRecordFile();

  // The object owns its line buffer, which the record fields may point into.
  SRecordFile(const SRecordFile&) = delete;
  SRecordFile& operator=(const SRecordFile&) = delete;

  // Configuration for writing; the caller sets it before WriteFile().
  // Reading stores into header, headerLength and startAddress.

  // Data of the header record (type 0). Not owned. After ReadHeaderFile()
  // it points into lineBuffer: valid until this object handles its next
  // line, so give it to another object to write it.
  const uint8_t* header;
  int32_t headerLength;
  // Type of every data record written.
  int32_t dataType;
  // Types of the first and second trailer written after the data; 0: none.
  int32_t trailerType;
  int32_t trailerType2;
  // Written into the trailers; set by reading from every record of a type
  // above 5.
  uint32_t startAddress;

  // LINE_BUFFER_SIZE characters, owned: the text of the current line, and
  // after reading also its decoded data bytes.
  char* lineBuffer;
  // The file bound by the current file operation; not owned between them.
  FILE* stream;

  // The current record, set by the operations below.
  int32_t recordType;
  int32_t recordLength;
  uint32_t recordAddress;
  // Points at the caller's bytes (header, NextData()) or into lineBuffer
  // (a record just read). Never freed by the library.
  const uint8_t* recordData;
  // Running sum of the record's bytes while a line is encoded or decoded.
  uint32_t checksumSum;

  // Reports a failure. The default prints the message to standard output
  // with no line end and returns 0; returning non-zero makes the failing
  // operation report success and, where it can, carry on.
  virtual int Error(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;
  // Free for a derived class; nothing in the library calls it. Returns 1.
  virtual int UserHook();
  // Receives each data record read that has data. `data` points into
  // lineBuffer and is valid until this object handles its next line. The
  // result is not used. The default does nothing and returns 1.
  virtual int OnData(uint32_t address, const uint8_t* data, int32_t length);
  // Supplies the next data record to write: sets all three outputs and
  // returns non-zero, or returns 0 when there is no more. `*data` must stay
  // valid until the next call. The default has no data and returns 0.
  virtual int NextData(uint32_t* address, const uint8_t** data,
                       int32_t* length);
  // Reads one line from `stream` as fgets() does: at most size - 1
  // characters, the line feed kept, NUL-terminated. CR LF arrives as one
  // line feed; a lone CR is an ordinary character; the byte 1A ends the
  // input. Returns 1 for a line, 0 at the end of the input or on an error.
  virtual int ReadLine(char* buffer, int size);
  // Writes NUL-terminated text to `stream`, each line feed as CR LF.
  // Returns 1, or 0 if the write fails.
  virtual int WriteLine(const char* text);

  // Appends the two digits of the low 8 bits of `value` at `cursor`,
  // advances it by 2 and adds `value` to checksumSum.
  void PutHexByte(char*& cursor, uint32_t value);

  // Encodes the current record into lineBuffer, a line feed after the
  // checksum, and hands it to WriteLine(); returns its result. A record the
  // format cannot hold (a type outside 0-9, a negative length, a count over
  // 255) is refused: "Invalid record" through Error(), nothing written.
  int WriteRecord();
  // Writes the header, the records NextData() supplies and the trailers to
  // `stream`. Returns 1, or 0 as soon as one line fails.
  int WriteRecords();
  // Creates or truncates `path`, runs WriteRecords() and closes it.
  // Failures: "Can not open file %s", or "Can not write file %s" when a line
  // or the close fails (not after an "Invalid record" already reported).
  int WriteFile(const char* path);

  // The value of `digits` hexadecimal characters at `text`. Characters are
  // not validated: anything else contributes ch - 48, ch - 55 or ch - 87 by
  // whether it is below 'A', below 'a' or neither.
  static int32_t HexValue(const char* text, int digits);

  // Reads lines until one begins with "S", decodes it in place (recordData
  // = lineBuffer) and checks its checksum. Returns 1 for a good record, 0
  // at the end of the input. "Check sum error" and "Invalid record" (a bad
  // type digit, count or hex digit, or a line shorter than its count) go
  // through Error(): if it returns 0, so does ReadRecord(); otherwise a
  // checksum error counts as a good record and a malformed line is skipped.
  int ReadRecord();
  // Reads the records of `stream`, hands each data record with data to
  // OnData() and keeps the address of termination records in startAddress.
  // Stops at the end of the input, at the first data record after a
  // termination record (returning 1), or at an error that Error() answers
  // with 0 (returning 0).
  int ReadRecords();
  // Opens `path`, runs ReadRecords() and closes it. Failures:
  // "Can not open file %s", "Can not read file %s".
  int ReadFile(const char* path);
  // Reads the first record of `path` and, if it is a header, points header
  // and headerLength at its data (in lineBuffer). Returns 1 if a header was
  // taken, 0 if not; "Can not open file %s" through Error().
  int ReadHeaderFile(const char* path);

 private:
  int NoLineBuffer();
  bool OpenForReading(const char* path);
  int CloseAfterReading(const char* path, int result);

  // The stream on which ReadLine() met the byte 1A: its input has ended.
  FILE* endedStream_ = nullptr;
  // The last WriteRecord() or ReadRecord() reported a failure through
  // Error(), so the file operation around it does not report it again.
  bool recordReported_ = false;
};

// Writes a memory image in records of CHUNK_SIZE bytes.
class SRecordImageFile : public SRecordFile {
 public:
  static constexpr int32_t CHUNK_SIZE = 16;

  // The image's byte at offset A has address A: writing takes `count` bytes
  // from offset `firstAddress` on. The image stays the caller's and must
  // outlive the writing.
  SRecordImageFile(int32_t firstAddress, const uint8_t* imageBytes,
                   int32_t count);

  // Supplies the next chunk, once: after a WriteFile() nothing remains.
  int NextData(uint32_t* address, const uint8_t** data,
               int32_t* length) override;

  int32_t nextAddress;
  const uint8_t* image;
  int32_t remaining;
};

#endif  // SRECORD_SRECORD_FILE_H_
