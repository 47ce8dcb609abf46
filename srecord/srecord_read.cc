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
    uint32_t sum = 0;
    // A line the default ReadLine() took from a block decoded ahead, and
    // that is in the buffer as it was in the block.
    if (known >= 0 && readAhead_->lineWhole &&
        TakeDecodedRecord(textLength, &sum)) {
      checksumSum = sum;
      return 1;
    }
    SRecordLine record;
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

bool SRecordFile::TakeDecodedRecord(size_t textLength, uint32_t* sum) {
  ReadAhead& ahead = *readAhead_;
  if (!ahead.decodedValid || !ahead.lineWhole) {
    return false;
  }
  const srecord_internal::DecodedBlock& decoded = *ahead.decoded;
  if (ahead.runBlock != ahead.blockNumber) {
    ahead.runBlock = ahead.blockNumber;
    ahead.run = 0;
    ahead.nextStart = SIZE_MAX;
  }
  // The run that holds the line, if one does: the runs lie in block
  // order, and so do the lines delivered.
  const size_t at = ahead.lineStart;
  while (ahead.run < decoded.runs &&
         decoded.run[ahead.run].start + size_t{decoded.run[ahead.run].records} *
                                            decoded.run[ahead.run].step <=
             at) {
    ++ahead.run;
  }
  if (ahead.run == decoded.runs) {
    return false;
  }
  const srecord_internal::BlockRun& run = decoded.run[ahead.run];
  // Most lines are the one after the last taken, in the same run.
  size_t record = ahead.nextRecord;
  if (ahead.nextStart != at || ahead.nextRun != ahead.run) {
    if (at < run.start || (at - run.start) % run.step != 0) {
      return false;
    }
    record = (at - run.start) / run.step;
  }
  // "S", the type, the count, the address, the data and the checksum,
  // as they stand in the block.
  const int addressBytes = AddressBytes(run.type);
  const size_t length =
      2 + 2 * (1 + static_cast<size_t>(addressBytes) + run.length + 1);
  if (textLength != length ||
      std::memcmp(lineBuffer, ahead.block.get() + at, length) != 0) {
    return false;
  }
  const uint32_t address =
      run.address + static_cast<uint32_t>(record) * run.length;
  const uint8_t* data = decoded.data + run.bytes + record * run.length;
  std::memcpy(lineBuffer, data, run.length);
  ahead.nextStart = record + 1 < run.records ? at + run.step : SIZE_MAX;
  ahead.nextRecord = record + 1;
  ahead.nextRun = ahead.run;
  recordType = run.type;
  recordLength = static_cast<int32_t>(run.length);
  recordAddress = address;
  recordData = reinterpret_cast<const uint8_t*>(lineBuffer);
  // As the decoding sums them: the count, the address and the data.
  *sum = decoded.sums[run.first + record];
  return true;
}

int SRecordFile::ReadRecords() {
  if (lineBuffer == nullptr) {
    return NoLineBuffer();
  }
  // What ReadRecord() read ahead before stays, if it is of this stream,
  // and so does the count of its lines.
  StartReading();
  // A long regular file may be read ahead on other threads, until the
  // reading ends.
  readAhead_->mayPrefetch = true;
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

void SRecordFile::EndReading() {
  if (readAhead_ == nullptr) {
    return;
  }
  ReadAhead& ahead = *readAhead_;
  ahead.mayPrefetch = false;
  if (ahead.prefetch != nullptr && ahead.stream == stream) {
    // The stream stands after the blocks taken, as if read through it.
    const int64_t position = ahead.prefetch->Position();
    ahead.prefetch.reset();
    fseeko(stream, static_cast<off_t>(position), SEEK_SET);
  }
  DropReadAhead();
}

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
