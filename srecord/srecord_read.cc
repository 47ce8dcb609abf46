// Decoding records and reading files.

#include <cstdio>
#include <cstring>

#include "srecord/hex_digits.h"
#include "srecord/read_ahead.h"
#include "srecord/srecord_file.h"
#include "srecord/stdio_unlocked.h"

namespace {

enum class Decoded { kGood, kBadChecksum, kMalformed };

struct Record {
  int32_t type;
  int32_t length;
  uint32_t address;
  uint32_t sum;
};

// Decodes the record line at `line` in place: data byte i goes to position
// i, read from further on, so no digit is overwritten before it is read.
// Every position the count names must hold a hexadecimal digit; the NUL
// that ends the line does not, so nothing past the line is looked at.
Decoded DecodeRecord(char* line, Record* record) {
  using srecord_internal::DecodeHexByte;
  const unsigned typeDigit = static_cast<unsigned char>(line[1]) - '0';
  if (typeDigit > 9) {
    return Decoded::kMalformed;
  }
  const int32_t type = static_cast<int32_t>(typeDigit);
  const int count = DecodeHexByte(line + 2);
  const int addressBytes = AddressBytes(type);
  if (count < addressBytes + 1) {  // also a bad count digit (-1)
    return Decoded::kMalformed;
  }
  uint32_t sum = static_cast<uint32_t>(count);
  uint32_t address = 0;
  const char* digits = line + 4;
  for (int i = 0; i < addressBytes; ++i, digits += 2) {
    const int byte = DecodeHexByte(digits);
    if (byte < 0) {
      return Decoded::kMalformed;
    }
    address = (address << 8) | static_cast<uint32_t>(byte);
    sum += static_cast<uint32_t>(byte);
  }
  const int32_t length = count - addressBytes - 1;
  uint8_t* data = reinterpret_cast<uint8_t*>(line);
  int32_t i = 0;
#if defined(__SSE2__)
  // 16 bytes at a time while they are well formed; the bytes that are not
  // are left to the loop below, which finds the bad digit. The 32
  // characters read stay inside the buffer: the data digits end by
  // position 4 + 2 * 254.
  for (; i + 16 <= length; i += 16, digits += 32) {
    if (!srecord_internal::Decode16HexBytes(digits, data + i, &sum)) {
      break;
    }
  }
#endif
  for (; i < length; ++i, digits += 2) {
    const int byte = DecodeHexByte(digits);
    if (byte < 0) {
      return Decoded::kMalformed;
    }
    data[i] = static_cast<uint8_t>(byte);
    sum += static_cast<uint32_t>(byte);
  }
  const int checksum = DecodeHexByte(digits);
  if (checksum < 0) {
    return Decoded::kMalformed;
  }
  *record = {type, length, address, sum};
  return static_cast<uint32_t>(checksum) == (~sum & 0xFF)
             ? Decoded::kGood
             : Decoded::kBadChecksum;
}

}  // namespace

int32_t SRecordFile::HexValue(const char* text, int digits) {
  uint32_t value = 0;
  for (int i = 0; i < digits; ++i) {
    const int ch = static_cast<signed char>(text[i]);
    const int digit = ch < 'A' ? ch - 48 : ch < 'a' ? ch - 55 : ch - 87;
    value = (value << 4) | static_cast<uint32_t>(digit);
  }
  return static_cast<int32_t>(value);
}

int SRecordFile::ReadRecord() {
  recordReported_ = false;
  if (lineBuffer == nullptr) {
    NoLineBuffer();
    return 0;
  }
  for (;;) {
    readAhead_->pieceLength = -1;
    if (!ReadLine(lineBuffer, LINE_BUFFER_SIZE)) {
      return 0;
    }
    // The default ReadLine() knows the length even with a NUL in the line.
    const int known = readAhead_->pieceLength;
    const size_t length =
        known >= 0 ? static_cast<size_t>(known) : std::strlen(lineBuffer);
    const bool continuation = midLine_;
    midLine_ = length == LINE_BUFFER_SIZE - 1 && lineBuffer[length - 1] != '\n';
    if (continuation) {
      // The rest of a line longer than the buffer: never a record.
      continue;
    }
    ++lineNumber;
    if (lineBuffer[0] != 'S') {
      if (lineBuffer[std::strspn(lineBuffer, " \t\r\n")] != '\0') {
        // Not blank: text the format lets a reader skip, or a record that
        // something before its "S" hides.
        if (skippedLines == 0) {
          firstSkippedLine = lineNumber;
        }
        ++skippedLines;
      }
      continue;
    }
    Record record;
    const Decoded decoded = DecodeRecord(lineBuffer, &record);
    if (decoded == Decoded::kMalformed) {
      if (Error("Invalid record")) {
        continue;
      }
      recordReported_ = true;
      return 0;
    }
    recordType = record.type;
    recordLength = record.length;
    recordAddress = record.address;
    recordData = reinterpret_cast<const uint8_t*>(lineBuffer);
    checksumSum = record.sum;
    if (decoded == Decoded::kGood) {
      return 1;
    }
    const int answer = Error("Check sum error");
    recordReported_ = answer == 0;
    return answer;
  }
}

int SRecordFile::ReadRecords() {
  if (lineBuffer == nullptr) {
    return NoLineBuffer();
  }
  // What ReadRecord() read ahead before stays, if it is of this stream,
  // and so does the count of its lines.
  StartReading();
  bool ended = false;
  bool stopped = false;
  while (ReadRecord()) {
    if (recordType >= 7) {
      startAddress = recordAddress;
      ended = true;
      continue;
    }
    if (ended) {
      stopped = true;
      break;
    }
    if (recordType >= 1 && recordLength > 0) {
      OnData(recordAddress, recordData, recordLength);
    }
  }
  EndReading();
  return stopped || !recordReported_ ? 1 : 0;
}

void SRecordFile::StartReading() {
  if (!readAhead_->Holds(stream)) {
    DropReadAhead();
    lineNumber = 0;
    midLine_ = false;
    skippedLines = 0;
    firstSkippedLine = 0;
  }
}

void SRecordFile::EndReading() { DropReadAhead(); }

bool SRecordFile::OpenForReading(const char* path) {
  stream = std::fopen(path, "r");
  // Nothing read ahead belongs to a stream just opened.
  DropReadAhead();
  StartReading();
  return stream != nullptr;
}

int SRecordFile::CloseAfterReading(const char* path, int result) {
  // A read error looks like the end of the input to the reading loop.
  const bool failed = std::ferror(stream) != 0;
  std::fclose(stream);
  stream = nullptr;
  DropReadAhead();
  if (failed) {
    return Error("Can not read file %s", path);
  }
  return result;
}

int SRecordFile::ReadFile(const char* path) {
  if (lineBuffer == nullptr) {
    return NoLineBuffer();
  }
  if (!OpenForReading(path)) {
    return Error("Can not open file %s", path);
  }
  const int result = ReadRecords();
  return CloseAfterReading(path, result);
}

int SRecordFile::ReadHeaderFile(const char* path) {
  if (lineBuffer == nullptr) {
    return NoLineBuffer();
  }
  if (!OpenForReading(path)) {
    return Error("Can not open file %s", path);
  }
  int result = ReadRecord();
  if (result != 0) {
    if (recordType != 0) {
      result = 0;
    } else {
      header = recordData;
      headerLength = recordLength;
    }
  }
  return CloseAfterReading(path, result);
}
