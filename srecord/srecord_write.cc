// Encoding records and writing files; the memory image source.

#include <cassert>
#include <cstdio>
#include <initializer_list>

#include "srecord/hex_digits.h"
#include "srecord/srecord_file.h"
#include "srecord/stdio_unlocked.h"

namespace {

// The count is one byte.
constexpr int32_t kMaxCount = 0xFF;

}  // namespace

void SRecordFile::PutHexByte(char*& cursor, uint32_t value) {
  // Only the low 8 bits of the sum are used, so adding the whole value gives
  // the checksum of the byte written.
  checksumSum += value;
  srecord_internal::EncodeHexByte(cursor, static_cast<uint8_t>(value));
  cursor += 2;
}

int SRecordFile::WriteRecord() {
  recordReported_ = false;
  if (lineBuffer == nullptr) {
    return NoLineBuffer();
  }
  const int addressBytes = AddressBytes(recordType);
  if (recordType < 0 || recordType > 9 || recordLength < 0 ||
      recordLength > kMaxCount - addressBytes - 1) {
    recordReported_ = true;
    return Error("Invalid record");
  }
  checksumSum = 0;
  char* cursor = lineBuffer;
  *cursor++ = 'S';
  *cursor++ = static_cast<char>('0' + recordType);
  PutHexByte(cursor, static_cast<uint32_t>(recordLength + addressBytes + 1));
  for (int shift = 8 * (addressBytes - 1); shift >= 0; shift -= 8) {
    PutHexByte(cursor, recordAddress >> shift);
  }
  checksumSum +=
      srecord_internal::EncodeHexBytes(cursor, recordData, recordLength);
  cursor += 2 * recordLength;
  PutHexByte(cursor, ~checksumSum & 0xFF);
  *cursor++ = '\n';
  *cursor = '\0';
  assert(cursor < lineBuffer + LINE_BUFFER_SIZE);
  return WriteLine(lineBuffer);
}

int SRecordFile::WriteRecords() {
  if (lineBuffer == nullptr) {
    return NoLineBuffer();
  }
  recordType = 0;
  recordData = header;
  recordLength = headerLength;
  recordAddress = 0;
  if (!WriteRecord()) {
    return 0;
  }
  recordType = dataType;
  while (NextData(&recordAddress, &recordData, &recordLength)) {
    if (!WriteRecord()) {
      return 0;
    }
  }
  for (const int32_t type : {trailerType, trailerType2}) {
    if (type == 0) {
      continue;
    }
    recordType = type;
    recordAddress = startAddress;
    recordLength = 0;
    if (!WriteRecord()) {
      return 0;
    }
  }
  return 1;
}

int SRecordFile::WriteFile(const char* path) {
  if (lineBuffer == nullptr) {
    return NoLineBuffer();
  }
  stream = std::fopen(path, "w");
  if (stream == nullptr) {
    return Error("Can not open file %s", path);
  }
  // Freed only after the stream is closed, which flushes from it.
  const auto buffer = srecord_internal::UseLargeBuffer(stream);
  const int written = WriteRecords();
  // A full disk often shows only here, when the last buffer is flushed.
  const bool closed = std::fclose(stream) == 0;
  stream = nullptr;
  if (written && closed) {
    return written;
  }
  if (!written && recordReported_) {
    return 0;
  }
  return Error("Can not write file %s", path);
}

SRecordImageFile::SRecordImageFile(int32_t firstAddress,
                                   const uint8_t* imageBytes, int32_t count)
    : nextAddress(firstAddress), image(imageBytes), remaining(count) {
  assert(firstAddress >= 0 && count >= 0);
}

int SRecordImageFile::NextData(uint32_t* address, const uint8_t** data,
                               int32_t* length) {
  const int32_t n = remaining >= CHUNK_SIZE ? CHUNK_SIZE : remaining;
  *address = static_cast<uint32_t>(nextAddress);
  *data = image + nextAddress;
  *length = n;
  remaining -= n;
  nextAddress += n;
  return n != 0;
}
