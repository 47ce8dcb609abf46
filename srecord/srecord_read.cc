// Decoding records and reading files.

#include <cstdio>
#include <cstring>

#include "srecord/read_ahead.h"
#include "srecord/srecord_codec.h"
#include "srecord/srecord_object.h"
#include "srecord/stdio_unlocked.h"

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
        continue;
      }
      recordReported_ = true;
      return 0;
    }
    recordType = record.type;
    recordLength = record.length;
    recordAddress = record.address;
    recordData = reinterpret_cast<const uint8_t*>(lineBuffer);
    checksumSum = sum;
    if (record.status == SRecordStatus::GOOD) {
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
