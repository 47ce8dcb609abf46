// Decoding records and reading files.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "srecord/read_ahead.h"
#include "srecord/srecord_codec.h"
#include "srecord/srecord_object.h"

namespace {

// What the reading loop does with the record just read into `file`: a
// termination record sets the start address and ends the data (*ended);
// a record after it stops the reading (false), not handed on; a data
// record with bytes goes to OnData().
inline bool HandOn(SRecordFile& file, bool* ended) {
  if (file.recordType >= 7) {
    file.startAddress = file.recordAddress;
    *ended = true;
    return true;
  }
  if (*ended) {
    return false;
  }
  if (file.recordType >= 1 && file.recordLength > 0) {
    file.OnData(file.recordAddress, file.recordData, file.recordLength);
  }
  return true;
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
    int result = 0;
    if (TakeLine(length, &result)) {
      return result;
    }
  }
}

// Inline in ReadRecord(), whose every line passes here.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline bool
SRecordFile::TakeLine(size_t length, int* result) {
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
    return false;
  }
  // The line without its line feed; the decoder looks no further.
  size_t textLength = length;
  if (textLength > 0 && lineBuffer[textLength - 1] == '\n') {
    --textLength;
  }
  SRecordLine record;
  uint32_t sum = 0;
  srecord_internal::DecodeRecordText(lineBuffer, textLength,
                                     reinterpret_cast<uint8_t*>(lineBuffer),
                                     &record, &sum);
  if (record.status != SRecordStatus::GOOD &&
      record.status != SRecordStatus::BAD_CHECKSUM) {
    if (Error("Invalid record")) {
      return false;
    }
    recordReported_ = true;
    *result = 0;
    return true;
  }
  recordType = record.type;
  recordLength = record.length;
  recordAddress = record.address;
  recordData = reinterpret_cast<const uint8_t*>(lineBuffer);
  checksumSum = sum;
  if (record.status == SRecordStatus::GOOD) {
    *result = 1;
    return true;
  }
  const int answer = Error("Check sum error");
  recordReported_ = answer == 0;
  *result = answer;
  return true;
}

int SRecordFile::ReadRecords() {
  if (lineBuffer == nullptr) {
    return NoLineBuffer();
  }
  return ReadAllRecords();
}

int SRecordFile::ReadAllRecords() {
  // What ReadRecord() read ahead before stays, if it is of this stream,
  // and so does the count of its lines.
  StartReading();
  bool ended = false;
  while (ReadRecord() && HandOn(*this, &ended)) {
  }
  EndReading();
  // Stopped by a record after the termination record, or at the end:
  // recordReported_ tells of a record that failed.
  return recordReported_ ? 0 : 1;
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
  return CloseAfterReading(path, ReadAllRecords());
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
