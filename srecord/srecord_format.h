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
//   4     2              reserved (read as data by SRecordFile; refused by
//                        the image reader)
//   5     2              record count: the address field holds the number
//   6     3                of data records before it
//   7     4              termination: start address
//   8     3              termination: start address
//   9     2              termination: start address
//
// This header holds the format's facts and one record's encoding and
// decoding, with no file and no object: the record object (srecord_object.h)
// and the image readers and writers are built on them.

#ifndef SRECORD_SRECORD_FORMAT_H_
#define SRECORD_SRECORD_FORMAT_H_

#include <cstddef>
#include <cstdint>

// The data and trailer record types for an image.
struct SRecordTypes {
  int32_t dataType;
  int32_t trailerType;
};

// The smallest address field that holds `highestAddress`: 1 and 9 up to
// FFFF, 2 and 8 up to FFFFFF, 3 and 7 beyond.
SRecordTypes RecordTypesFor(uint32_t highestAddress);
// The same for an image whose trailers also carry `startAddress`: the
// smallest field that holds both.
SRecordTypes RecordTypesFor(uint32_t highestAddress, uint32_t startAddress);

// Address bytes carried by a record of `type`: 3 for types 2, 6 and 8,
// 4 for types 3 and 7, 2 for every other type.
constexpr int AddressBytes(int32_t type) {
  return type == 2 || type == 6 || type == 8 ? 3
         : type == 3 || type == 7            ? 4
                                             : 2;
}

// The highest address a record of `type` can carry: FFFF, FFFFFF or
// FFFFFFFF by its address bytes.
constexpr uint32_t AddressLimit(int32_t type) {
  return AddressBytes(type) == 2   ? 0xFFFFu
         : AddressBytes(type) == 3 ? 0xFFFFFFu
                                   : 0xFFFFFFFFu;
}

// The most data bytes a record of `type` holds: the count is one byte, and
// it also counts the address bytes and the checksum. 252, 251 or 250.
constexpr int32_t MaxDataBytes(int32_t type) {
  return 0xFF - AddressBytes(type) - 1;
}

// The termination record that goes with data records of type 1, 2 or 3:
// 9, 8 or 7, the same address width.
constexpr int32_t TrailerTypeFor(int32_t dataType) { return 10 - dataType; }

// The count record type that holds `records`: 5 up to FFFF, 6 up to
// FFFFFF, 0 if no count record can.
constexpr int32_t CountTypeFor(uint32_t records) {
  return records <= 0xFFFFu ? 5 : records <= 0xFFFFFFu ? 6 : 0;
}

// How lines end when written.
enum : int32_t {
  LINE_END_CRLF = 0,  // CR LF, as text files of the format have it
  LINE_END_LF = 1,    // a bare line feed
};

// The longest record's text, "S" to checksum: count FF is 2 + 2 * 256.
constexpr int SRECORD_TEXT_MAX = 2 + 2 * 256;

// Writes the text of one record, "S" to the checksum, with no line end, at
// `out` (room for SRECORD_TEXT_MAX characters), and returns the number of
// characters written; 0, with nothing written, for a record the format
// cannot hold (a type outside 0-9, a length outside 0 to
// MaxDataBytes(type), data at a null pointer, or an address, or that of its
// last data byte, above AddressLimit(type)).
int EncodeSRecord(int32_t type, uint32_t address, const uint8_t* data,
                  int32_t length, char* out);

// What decoding one line found.
enum class SRecordStatus {
  GOOD,
  BAD_CHECKSUM,  // well formed, but the checksum does not match
  BAD_TYPE,      // the character after "S" is not a digit
  SHORT_COUNT,   // the count is too small for the type's address
  BAD_DIGIT,     // a position the count names holds no hexadecimal digit
  TOO_SHORT,     // the line ends before the count says (a bad digit there)
};

// One record decoded from its text.
struct SRecordLine {
  SRecordStatus status;
  int32_t type;
  uint32_t address;
  int32_t length;  // data bytes
  // The checksum the record carries, and the one its bytes give.
  uint8_t checksum;
  uint8_t computed;
  // Characters from "S" to the checksum, both included.
  int32_t textLength;
  // BAD_DIGIT and TOO_SHORT: the column (from 1) of the first character
  // that is not a hexadecimal digit.
  int32_t column;
};

// Decodes the record at `text` ("S" first; `length` characters, which need
// not end in a NUL) and stores its data bytes at `data` (room for 252
// bytes; it may be `text` itself: byte i is written only after the digits
// of byte i are read). Looks only at the characters the count names, and
// at none past `length`. REQUIRES: length >= 1 and text[0] == 'S'.
SRecordLine DecodeSRecord(const char* text, size_t length, uint8_t* data);

// Why a set of S-record writing settings is refused: the first fault found.
enum class SRecordFault {
  NONE,
  HEADER_TOO_LONG,     // more than MaxDataBytes(0) header bytes
  DATA_TYPE,           // not a type 0-9 (the command writes 1, 2 or 3)
  TRAILER_TYPE,        // not 0 (none) or a type 0-9
  COUNT_TYPE,          // not 0 (none), 5 or 6
  RECORD_BYTES,        // not 1 to MaxDataBytes(dataType)
  ADDRESS_TOO_HIGH,    // the highest data address above the data type's
  START_DOES_NOT_FIT,  // the start address above a trailer type's limit
  TOO_MANY_RECORDS,    // the count record cannot hold the data records
};

// What a writing is asked to do. The fields that are not known yet (the
// data, before the input is read) are left as they are by default, and
// pass.
struct SRecordSettings {
  int64_t headerLength = 0;
  int32_t dataType = 1;
  int32_t trailerType = 0;
  int32_t trailerType2 = 0;
  uint32_t startAddress = 0;
  int32_t countType = 0;
  int32_t recordBytes = 1;
  // The highest data address, if there is data.
  bool hasData = false;
  uint32_t highestAddress = 0;
  // The data records to be written (for the count record).
  uint64_t dataRecords = 0;
};

// The first fault of `settings`, or NONE: the one place where a writing's
// settings are judged, for the library and for the programs that use it.
SRecordFault CheckSRecordSettings(const SRecordSettings& settings);

#endif  // SRECORD_SRECORD_FORMAT_H_
