// The record file object: construction, the default virtual operations, and
// the choice of record types for an image.

#include "srecord/srecord_file.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "srecord/stdio_unlocked.h"

SRecordTypes RecordTypesFor(uint32_t highestAddress) {
  if (highestAddress <= 0xFFFF) {
    return {1, 9};
  }
  if (highestAddress <= 0xFFFFFF) {
    return {2, 8};
  }
  return {3, 7};
}

SRecordFile::SRecordFile()
    : header(nullptr),
      headerLength(0),
      dataType(0),
      trailerType(0),
      trailerType2(0),
      startAddress(0),
      lineBuffer(new (std::nothrow) char[LINE_BUFFER_SIZE]()),
      stream(nullptr),
      recordType(0),
      recordLength(0),
      recordAddress(0),
      recordData(nullptr),
      checksumSum(0) {}

SRecordFile::~SRecordFile() { delete[] lineBuffer; }

int SRecordFile::NoLineBuffer() {
  return Error("Can not allocate line buffer");
}

int SRecordFile::Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  return 0;
}

int SRecordFile::UserHook() { return 1; }

int SRecordFile::OnData(uint32_t /*address*/, const uint8_t* /*data*/,
                        int32_t /*length*/) {
  return 1;
}

int SRecordFile::NextData(uint32_t* /*address*/, const uint8_t** /*data*/,
                          int32_t* /*length*/) {
  return 0;
}

int SRecordFile::ReadLine(char* buffer, int size) {
  if (stream == nullptr || size < 2 || stream == endedStream_) {
    return 0;
  }
  const auto capacity = static_cast<size_t>(size);
  // fgets() does not say how much it read, and a NUL inside the line hides
  // the rest from strlen(). Past its terminator the filling stays, so the
  // terminator is the last NUL in the buffer.
  std::memset(buffer, 1, capacity);
  if (srecord_internal::GetLine(buffer, size, stream) == nullptr) {
    return 0;
  }
  size_t length = std::strlen(buffer);
  if (length < capacity - 1 && (length == 0 || buffer[length - 1] != '\n')) {
    // Neither full nor ended by a line feed: a NUL inside the line, or the
    // end of the input.
    length = static_cast<size_t>(srecord_internal::LastNul(buffer, capacity) -
                                 buffer);
  }
  if (char* end = static_cast<char*>(std::memchr(buffer, 0x1A, length))) {
    // End of the text: nothing from here on is delivered.
    endedStream_ = stream;
    *end = '\0';
    return end > buffer ? 1 : 0;
  }
  // A line feed can only end what fgets() read.
  if (length >= 2 && buffer[length - 2] == '\r' && buffer[length - 1] == '\n') {
    buffer[length - 2] = '\n';
    buffer[length - 1] = '\0';
  } else if (length == capacity - 1 && buffer[length - 1] == '\r') {
    // The buffer filled up between a CR and what follows it.
    const int next = srecord_internal::GetChar(stream);
    if (next == '\n') {
      buffer[length - 1] = '\n';
    } else if (next != EOF) {
      std::ungetc(next, stream);
    }
  }
  return 1;
}

int SRecordFile::WriteLine(const char* text) {
  if (stream == nullptr) {
    return 0;
  }
  // One pass finds each line feed; a record line has one, at its end.
  while (*text != '\0') {
    const char* end = srecord_internal::FindLineFeedOrEnd(text);
    if (!srecord_internal::PutBytes(text, static_cast<size_t>(end - text),
                                    stream)) {
      return 0;
    }
    if (*end == '\0') {
      break;
    }
    if (!srecord_internal::PutCrLf(stream)) {
      return 0;
    }
    text = end + 1;
  }
  return 1;
}
