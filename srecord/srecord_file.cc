// The record object: construction and the default virtual operations.

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "srecord/read_ahead.h"
#include "srecord/srecord_object.h"
#include "srecord/stdio_unlocked.h"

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
    readAhead_->block.reset(
        new (std::nothrow) char[ReadAhead::BLOCK_SIZE +
                                srecord_internal::BlockPrefetch::PADDING]);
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
  // Where the line begins, if it lies whole in the block at hand: a line
  // begun in another block is never taken as decoded.
  const uint64_t block = ahead.blockNumber;
  const size_t start = ahead.at + (ahead.skipLineFeed && ahead.at < ahead.end &&
                                           ahead.block[ahead.at] == '\n'
                                       ? 1
                                       : 0);
  for (;;) {
    if (ahead.at == ahead.end) {
      if (ahead.drained) {
        ahead.ended = true;
        break;
      }
      ahead.at = 0;
      ahead.end = NextBlock(ahead);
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
        srecord_internal::CopyToLineEnd(from, from + span, buffer + length);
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
  ahead.lineWhole = ahead.decodedValid && ahead.blockNumber == block;
  ahead.lineStart = start;
  return 1;
}

size_t SRecordFile::NextBlock(ReadAhead& ahead) {
  ++ahead.blockNumber;
  ahead.decodedValid = false;
  if (ahead.prefetch == nullptr && ahead.mayPrefetch &&
      ++ahead.blocks > ReadAhead::BLOCKS_BEFORE_PREFETCH) {
    // Tried once: past the first blocks of a regular file, where the
    // process may run on two processors or more.
    ahead.mayPrefetch = false;
    struct stat info;
    const int fd = fileno(stream);
    const int64_t offset = ftello(stream);
    if (srecord_internal::ProcessorsAvailable() > 1 && fd >= 0 && offset >= 0 &&
        fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
      if (ahead.decoded == nullptr) {
        ahead.decoded.reset(new (std::nothrow) srecord_internal::DecodedBlock);
      }
      if (ahead.decoded != nullptr) {
        ahead.prefetch.reset(new (std::nothrow) srecord_internal::BlockPrefetch(
            stream, offset, srecord_internal::DecodeSRecordBlock));
        if (ahead.prefetch != nullptr && !ahead.prefetch->Start()) {
          ahead.prefetch.reset();
        }
      }
    }
  }
  if (ahead.prefetch != nullptr) {
    const int64_t from = ahead.prefetch->Position();
    bool failed = false;
    const size_t length =
        ahead.prefetch->Take(&ahead.block, &ahead.decoded, &failed);
    if (!failed) {
      ahead.decodedValid = true;
      return length;
    }
    // Read through the stream from where the block began, which then
    // fails as itself, and says so.
    ahead.prefetch.reset();
    fseeko(stream, static_cast<off_t>(from), SEEK_SET);
  }
  return srecord_internal::GetBytes(ahead.block.get(), ReadAhead::BLOCK_SIZE,
                                    stream);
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
    const char* end = srecord_internal::FindLineFeedOrEnd(text);
    if (*end == '\n' && !crlf) {
      ++end;
    }
    if (!srecord_internal::PutBytes(text, static_cast<size_t>(end - text),
                                    stream)) {
      return 0;
    }
    if (*end == '\0') {
      break;
    }
    if (crlf) {
      if (!srecord_internal::PutCrLf(stream)) {
        return 0;
      }
      ++end;
    }
    text = end;
  }
  return 1;
}
