// The record object: construction and the default virtual operations.

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "src/formats/srec/read_ahead.h"
#include "src/io/stdio_unlocked.h"
#include "srecord/srecord_object.h"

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
      checksumSum(0),
      countType(0),
      lineEnd(LINE_END_CRLF),
      errorStream(nullptr),
      lineNumber(0),
      readAhead_(new (std::nothrow) ReadAhead) {
  if (readAhead_ != nullptr) {
    readAhead_->block.reset(new (std::nothrow) char[ReadAhead::BLOCK_SIZE]);
  }
  // Both buffers or neither: every operation checks lineBuffer alone.
  if (readAhead_ == nullptr || readAhead_->block == nullptr) {
    delete[] lineBuffer;
    lineBuffer = nullptr;
  }
}

SRecordFile::~SRecordFile() { delete[] lineBuffer; }

int SRecordFile::NoLineBuffer() {
  return Error("Can not allocate line buffer");
}

int SRecordFile::Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vfprintf(errorStream != nullptr ? errorStream : stdout, format, args);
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
  if (stream == nullptr || size < 2 || readAhead_ == nullptr) {
    return 0;
  }
  ReadAhead& ahead = *readAhead_;
  if (ahead.stream != stream) {
    ahead.Reset(stream);
  }
  ahead.pieceLength = -1;
  if (ahead.ended) {
    return 0;
  }
  const size_t room = static_cast<size_t>(size) - 1;
  size_t length = 0;
  for (;;) {
    if (ahead.at == ahead.end) {
      if (ahead.drained) {
        ahead.ended = true;
        break;
      }
      ahead.at = 0;
      ahead.end = trellic::internal::GetBytes(ahead.block.get(),
                                              ReadAhead::BLOCK_SIZE, stream);
      // A short block is the end of the input or an error.
      ahead.drained = ahead.end < ReadAhead::BLOCK_SIZE;
      ahead.Remember();
      continue;
    }
    const char* from = ahead.block.get() + ahead.at;
    if (ahead.skipLineFeed) {
      ahead.skipLineFeed = false;
      if (*from == '\n') {
        ++ahead.at;
        continue;
      }
    }
    // The text up to the line end, the byte 1A, the end of the block or
    // the end of the room, whichever comes first.
    size_t span = ahead.end - ahead.at;
    if (span > room - length) {
      span = room - length;
    }
    const char* stop =
        trellic::internal::CopyToLineEnd(from, from + span, buffer + length);
    const auto taken = static_cast<size_t>(stop - from);
    length += taken;
    ahead.at += taken;
    if (stop == from + span) {
      if (length == room) {
        break;  // a piece of a longer line
      }
      continue;  // the block is used up
    }
    if (*stop == 0x1A) {
      // The end of the text: nothing from here on is delivered.
      ahead.ended = true;
      break;
    }
    ++ahead.at;
    buffer[length++] = '\n';
    if (*stop == '\r') {
      if (ahead.at < ahead.end) {
        if (ahead.block[ahead.at] == '\n') {
          ++ahead.at;
        }
      } else {
        ahead.skipLineFeed = true;
      }
    }
    break;
  }
  if (length == 0) {
    return 0;
  }
  buffer[length] = '\0';
  ahead.pieceLength = static_cast<int>(length);
  return 1;
}

void SRecordFile::DropReadAhead() {
  if (readAhead_ != nullptr) {
    readAhead_->Reset(nullptr);
  }
}

int SRecordFile::WriteLine(const char* text) {
  if (stream == nullptr) {
    return 0;
  }
  const bool crlf = lineEnd != LINE_END_LF;
  // One pass finds each line feed; a record line has one, at its end.
  while (*text != '\0') {
    const char* end = trellic::internal::FindLineFeedOrEnd(text);
    if (*end == '\n' && !crlf) {
      ++end;
    }
    if (!trellic::internal::PutBytes(text, static_cast<size_t>(end - text),
                                     stream)) {
      return 0;
    }
    if (*end == '\0') {
      break;
    }
    if (crlf) {
      if (!trellic::internal::PutCrLf(stream)) {
        return 0;
      }
      ++end;
    }
    text = end;
  }
  return 1;
}
