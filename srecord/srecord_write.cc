// Encoding records and writing files; the image sources.

#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

#include "srecord/block_output.h"
#include "srecord/record_cutter.h"
#include "srecord/replacing_output.h"
#include "srecord/simd_encode.h"
#include "srecord/srecord_codec.h"
#include "srecord/srecord_image_writer.h"
#include "srecord/srecord_sources.h"

void SRecordFile::PutHexByte(char*& cursor, uint32_t value) {
  // Only the low 8 bits of the sum are used, so adding the whole value gives
  // the checksum of the byte written.
  checksumSum += value;
  srecord_internal::EncodeHexByte(cursor, static_cast<uint8_t>(value));
  cursor += 2;
}

namespace {

using srecord_internal::AddressFits;
using srecord_internal::ValidType;

// Encodes the current record of `file` into its lineBuffer, a line feed
// after the checksum.
void EncodeLine(SRecordFile& file) {
  char* cursor = srecord_internal::EncodeRecordText(
      file.lineBuffer, file.recordType, file.recordAddress, file.recordData,
      file.recordLength, &file.checksumSum);
  *cursor++ = '\n';
  *cursor = '\0';
  assert(cursor < file.lineBuffer + SRecordFile::LINE_BUFFER_SIZE);
}

}  // namespace

int SRecordFile::WriteRecord() {
  recordReported_ = false;
  if (lineBuffer == nullptr) {
    return NoLineBuffer();
  }
  if (!ValidType(recordType) || recordLength < 0 ||
      recordLength > MaxDataBytes(recordType) ||
      (recordLength > 0 && recordData == nullptr) ||
      !AddressFits(recordType, recordAddress, recordLength)) {
    recordReported_ = true;
    return Error("Invalid record");
  }
  EncodeLine(*this);
  return WriteLine(lineBuffer);
}

int SRecordFile::CheckSettings() {
  SRecordSettings settings;
  settings.headerLength = headerLength;
  settings.dataType = dataType;
  settings.trailerType = trailerType;
  settings.trailerType2 = trailerType2;
  settings.startAddress = startAddress;
  settings.countType = countType;
  settings.recordBytes = blockSource_ != nullptr ? blockRecordBytes_ : 1;
  const bool valid = CheckSRecordSettings(settings) == SRecordFault::NONE &&
                     (headerLength == 0 || header != nullptr) &&
                     (imageFits_ == nullptr || imageFits_(*this));
  if (valid) {
    return 1;
  }
  recordReported_ = true;
  return Error("Invalid record");
}

void SRecordFile::FailWriting() { writingFailed_ = true; }

int SRecordFile::WriteRecords() {
  recordReported_ = false;
  if (lineBuffer == nullptr) {
    return NoLineBuffer();
  }
  if (!CheckSettings()) {
    return 0;
  }
  writingFailed_ = false;
  recordsWritten_ = 0;
  recordType = 0;
  recordData = header;
  recordLength = headerLength;
  recordAddress = 0;
  if (!WriteRecord()) {
    return 0;
  }
  if (blockSource_ != nullptr) {
    if (!WriteBlocks()) {
      return 0;
    }
  } else {
    recordType = dataType;
    while (NextData(&recordAddress, &recordData, &recordLength)) {
      if (!WriteRecord()) {
        return 0;
      }
      if (!recordReported_) {
        ++recordsWritten_;
      }
    }
  }
  if (writingFailed_) {
    return 0;
  }
  if (countType != 0 && !WriteCount()) {
    return 0;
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

int SRecordFile::WriteCount() {
  recordType = countType;
  recordAddress = recordsWritten_;
  recordLength = 0;
  // A count that does not fit is refused by WriteRecord() as any address.
  return WriteRecord();
}

int SRecordFile::WriteBlocks() {
  srecord_internal::BlockOutput out(stream);
  if (!out.HasMemory()) {
    recordReported_ = true;
    return Error("memory error");
  }
  if (!out.Usable()) {
    return 0;
  }
  // The longest line, count FF, with CR LF.
  constexpr size_t LONGEST_LINE = SRECORD_TEXT_MAX + 2;
  const int32_t type = dataType;
  const bool crlf = lineEnd != LINE_END_LF;
  const bool wide = srecord_internal::WideEncoders();
  // The last line encoded, still in the block when the loop ends.
  const char* lastLine = nullptr;
  size_t lastLength = 0;
  uint32_t lastSum = 0;
  const bool cut = srecord_internal::CutRecords(
      *blockSource_, static_cast<uint32_t>(blockRecordBytes_), 0,
      [&](uint32_t address, const uint8_t* data, uint32_t length) {
        const auto n = static_cast<int32_t>(length);
        recordType = type;
        recordAddress = address;
        recordData = data;
        recordLength = n;
        if (!AddressFits(type, address, n)) {
          // As WriteRecord() would: refused, and the writing fails.
          out.Flush();
          WriteRecord();
          return false;
        }
        char* line =
            out.Room(LONGEST_LINE + srecord_internal::WIDE_ENCODE_SLACK);
        char* cursor = wide && n == 16
                           ? srecord_internal::EncodeSRecord16Wide(
                                 line, type, address, data, &lastSum)
                           : srecord_internal::EncodeRecordText(
                                 line, type, address, data, n, &lastSum);
        lastLine = line;
        lastLength = static_cast<size_t>(cursor - line);
        if (crlf) {
          *cursor++ = '\r';
        }
        *cursor++ = '\n';
        out.Advance(cursor);
        ++recordsWritten_;
        return true;
      });
  if (!cut) {
    return 0;
  }
  if (blockSource_->Failed()) {
    writingFailed_ = true;
  }
  recordType = type;
  if (lastLine != nullptr) {
    // lineBuffer holds the last data line, as the record loop leaves it;
    // its bytes were the source's, which may be gone.
    std::memcpy(lineBuffer, lastLine, lastLength);
    lineBuffer[lastLength] = '\n';
    lineBuffer[lastLength + 1] = '\0';
    checksumSum = lastSum;
    recordData = nullptr;
  }
  return out.Flush() ? 1 : 0;
}

int SRecordFile::WriteFile(const char* path) {
  recordReported_ = false;
  if (lineBuffer == nullptr) {
    return NoLineBuffer();
  }
  // A setting the file cannot hold fails before the output is touched.
  if (!CheckSettings()) {
    return 0;
  }
  srecord_internal::ReplacingOutput output;
  stream = output.Open(path);
  if (stream == nullptr) {
    return Error("Can not open file %s", path);
  }
  const int written = WriteRecords();
  bool complete = false;
  if (written) {
    // A full disk often shows only here, when the last buffer is flushed.
    complete = output.Commit();
  } else {
    output.Abandon();
  }
  stream = nullptr;
  if (complete) {
    return written;
  }
  if (!written && (recordReported_ || writingFailed_)) {
    return 0;
  }
  return Error("Can not write file %s", path);
}

int SRecordFile::WriteTo(FILE* output, const char* name) {
  recordReported_ = false;
  if (lineBuffer == nullptr) {
    return NoLineBuffer();
  }
  if (!CheckSettings()) {
    return 0;
  }
  stream = output;
  const int written = WriteRecords();
  const bool flushed = std::fflush(output) == 0 && !std::ferror(output);
  stream = nullptr;
  if (written && flushed) {
    return written;
  }
  if (!written && (recordReported_ || writingFailed_)) {
    return 0;
  }
  return Error("Can not write file %s", name);
}

SRecordImageWriter::SRecordImageWriter(ByteSource& source, int32_t recordBytes)
    : source_(source) {
  blockSource_ = &source_;
  blockRecordBytes_ = recordBytes;
}

// The memory image, address = offset.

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

// The memory image at a load address.

SRecordLoadImageFile::SRecordLoadImageFile(uint32_t loadAddress,
                                           const uint8_t* imageBytes,
                                           int32_t count,
                                           int32_t recordBytesEach)
    : nextAddress(loadAddress),
      next(imageBytes),
      remaining(count),
      recordBytes(recordBytesEach) {
  assert(count >= 0);
  imageFits_ = [](const SRecordFile& self) {
    const auto& file = static_cast<const SRecordLoadImageFile&>(self);
    return file.remaining <= 0 ||
           uint64_t{file.nextAddress} + static_cast<uint64_t>(file.remaining) -
                   1 <=
               0xFFFFFFFFu;
  };
}

int SRecordLoadImageFile::NextData(uint32_t* address, const uint8_t** data,
                                   int32_t* length) {
  if (remaining <= 0) {
    return 0;
  }
  const int32_t n =
      remaining < recordBytes || recordBytes < 1 ? remaining : recordBytes;
  *address = nextAddress;
  *data = next;
  *length = n;
  nextAddress += static_cast<uint32_t>(n);
  if (next != nullptr) {
    next += n;
  }
  remaining -= n;
  return 1;
}

// A binary input read block by block.

SRecordStreamImageFile::SRecordStreamImageFile(FILE* inputStream,
                                               uint32_t loadAddress,
                                               int32_t count,
                                               int32_t recordBytesEach)
    : input(inputStream),
      nextAddress(loadAddress),
      remaining(count),
      recordBytes(recordBytesEach),
      block_(new (std::nothrow) uint8_t[INPUT_BLOCK_SIZE]) {
  assert(count >= 0);
  imageFits_ = [](const SRecordFile& self) {
    const auto& file = static_cast<const SRecordStreamImageFile&>(self);
    const uint64_t left = static_cast<uint64_t>(file.remaining) +
                          static_cast<uint64_t>(file.held_);
    return left == 0 || uint64_t{file.nextAddress} + left - 1 <= 0xFFFFFFFFu;
  };
}

SRecordStreamImageFile::~SRecordStreamImageFile() = default;

int SRecordStreamImageFile::Fill() {
  if (readFailed) {
    return 0;
  }
  if (remaining == 0) {
    // Exactly `count` bytes: anything more would be left out unseen.
    if (std::fgetc(input) != EOF || std::ferror(input)) {
      readFailed = true;
      FailWriting();
    }
    return 0;
  }
  // Whole records in a block, so that only the input's last is short.
  int32_t want = INPUT_BLOCK_SIZE;
  if (recordBytes > 0) {
    want -= INPUT_BLOCK_SIZE % recordBytes;
  }
  if (block_ == nullptr) {
    readFailed = true;
    FailWriting();
    return 0;
  }
  if (want > remaining) {
    want = remaining;
  }
  const size_t got =
      std::fread(block_.get(), 1, static_cast<size_t>(want), input);
  if (got != static_cast<size_t>(want)) {
    readFailed = true;
    FailWriting();
    return 0;
  }
  at_ = block_.get();
  held_ = want;
  remaining -= want;
  return 1;
}

int SRecordStreamImageFile::NextData(uint32_t* address, const uint8_t** data,
                                     int32_t* length) {
  if (held_ == 0 && !Fill()) {
    return 0;
  }
  const int32_t n =
      held_ < recordBytes || recordBytes < 1 ? held_ : recordBytes;
  *address = nextAddress;
  *data = at_;
  *length = n;
  nextAddress += static_cast<uint32_t>(n);
  at_ += n;
  held_ -= n;
  return 1;
}
