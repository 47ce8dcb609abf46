// Encoding records and writing files; the image sources.

#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>

#include "srecord/hex_digits.h"
#include "srecord/replacing_output.h"
#include "srecord/srecord_file.h"
#include "srecord/stdio_unlocked.h"

namespace {

// True if a record of `type` at `address` with `length` data bytes has
// every address it covers within its address field.
bool AddressFits(int32_t type, uint32_t address, int32_t length) {
  const uint64_t last =
      uint64_t{address} + static_cast<uint64_t>(length > 0 ? length - 1 : 0);
  return last <= AddressLimit(type);
}

bool ValidType(int32_t type) { return type >= 0 && type <= 9; }

// Encoded records gathered into blocks for the output's descriptor.
class BlockOutput {
 public:
  // Room for this many bytes of lines; a line is at most 517 characters.
  static constexpr size_t SIZE = 1 << 20;
  static constexpr size_t LONGEST_LINE = 4 + 2 * 255 + 2;

  explicit BlockOutput(FILE* stream)
      : stream_(stream), block_(new (std::nothrow) char[SIZE]) {
    // What the stream holds goes first.
    if (std::fflush(stream_) != 0) {
      failed_ = true;
    }
    fd_ = fileno(stream_);
  }

  bool Usable() const { return block_ != nullptr && !failed_; }
  // Room for one more line.
  char* Cursor() {
    if (SIZE - used_ < LONGEST_LINE) {
      Flush();
    }
    return block_.get() + used_;
  }
  void Advance(char* to) { used_ = static_cast<size_t>(to - block_.get()); }

  // Writes what the block holds; false if a write failed, now or before.
  bool Flush() {
    const char* at = block_.get();
    size_t left = used_;
    used_ = 0;
    if (failed_) {
      return false;
    }
    if (fd_ < 0) {
      // A stream without a descriptor (in memory, a cookie): its own way.
      failed_ = !srecord_internal::PutBytes(at, left, stream_);
      return !failed_;
    }
    while (left > 0) {
      const ssize_t n = write(fd_, at, left);
      if (n < 0) {
        if (errno == EINTR) {
          continue;
        }
        failed_ = true;
        return false;
      }
      at += n;
      left -= static_cast<size_t>(n);
    }
    return true;
  }

 private:
  FILE* stream_;
  std::unique_ptr<char[]> block_;
  int fd_ = -1;
  size_t used_ = 0;
  bool failed_ = false;
};

}  // namespace

void SRecordFile::PutHexByte(char*& cursor, uint32_t value) {
  // Only the low 8 bits of the sum are used, so adding the whole value gives
  // the checksum of the byte written.
  checksumSum += value;
  srecord_internal::EncodeHexByte(cursor, static_cast<uint8_t>(value));
  cursor += 2;
}

namespace {

// Writes the text of one record, from "S" to its checksum, at `out` and
// returns the end; `*sum` gets the sum of what was written, as PutHexByte()
// keeps it. REQUIRES: a record the format holds, and room for it.
// Inlined into both callers: out of line, a call per record costs the block
// path a fifth more instructions.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline char*
EncodeRecord(char* out, int32_t type, uint32_t address, const uint8_t* data,
             int32_t length, uint32_t* sum) {
  const int addressBytes = AddressBytes(type);
  const auto count = static_cast<uint32_t>(length + addressBytes + 1);
  uint32_t total = count;
  out[0] = 'S';
  out[1] = static_cast<char>('0' + type);
  srecord_internal::EncodeHexByte(out + 2, static_cast<uint8_t>(count));
  out += 4;
  for (int shift = 8 * (addressBytes - 1); shift >= 0; shift -= 8) {
    // Only the low 8 bits of the sum count, so the whole shifted value may
    // be added, as PutHexByte() does.
    srecord_internal::EncodeHexByte(out,
                                    static_cast<uint8_t>(address >> shift));
    total += address >> shift;
    out += 2;
  }
  if (length > 0) {
    total += srecord_internal::EncodeHexBytes(out, data, length);
    out += 2 * length;
  }
  const auto checksum = static_cast<uint8_t>(~total);
  srecord_internal::EncodeHexByte(out, checksum);
  *sum = total + checksum;
  return out + 2;
}

// Encodes the current record of `file` into its lineBuffer, a line feed
// after the checksum.
void EncodeLine(SRecordFile& file) {
  char* cursor =
      EncodeRecord(file.lineBuffer, file.recordType, file.recordAddress,
                   file.recordData, file.recordLength, &file.checksumSum);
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
  bool valid = headerLength >= 0 && headerLength <= MaxDataBytes(0) &&
               (headerLength == 0 || header != nullptr) &&
               ValidType(dataType) &&
               (countType == 0 || countType == 5 || countType == 6);
  for (const int32_t type : {trailerType, trailerType2}) {
    valid = valid && ValidType(type) &&
            (type == 0 || startAddress <= AddressLimit(type));
  }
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
  // Only an object that is exactly one of the library's own sources
  // overrides nothing, so only then may its records skip NextData() and
  // WriteLine().
  if (bulk_.next != nullptr && typeid(*this) == *bulk_.type) {
    if (!WriteBulk()) {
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

int SRecordFile::WriteBulk() {
  BlockOutput out(stream);
  if (!out.Usable()) {
    return 0;
  }
  const int32_t type = dataType;
  const int32_t recordBytes = bulk_.recordBytes;
  const bool crlf = lineEnd != LINE_END_LF;
  uint32_t address = 0;
  const uint8_t* data = nullptr;
  int32_t length = 0;
  while (bulk_.next(this, &address, &data, &length)) {
    if (recordBytes < 1 || recordBytes > MaxDataBytes(type) ||
        (length > 0 && data == nullptr) ||
        !AddressFits(type, address, length)) {
      // Some record of the run cannot be written: the record-by-record
      // path finds and reports it.
      while (length > 0) {
        recordType = type;
        recordAddress = address;
        recordData = data;
        recordLength =
            length < recordBytes || recordBytes < 1 ? length : recordBytes;
        if (!out.Flush() || !WriteRecord()) {
          return 0;
        }
        if (!recordReported_) {
          ++recordsWritten_;
        }
        address += static_cast<uint32_t>(recordLength);
        if (data != nullptr) {
          data += recordLength;
        }
        length -= recordLength;
      }
      // Those lines went through the stream; the blocks come after them.
      if (std::fflush(stream) != 0) {
        return 0;
      }
      continue;
    }
    while (length > 0) {
      const int32_t n = length < recordBytes ? length : recordBytes;
      uint32_t sum = 0;
      char* cursor = EncodeRecord(out.Cursor(), type, address, data, n, &sum);
      if (crlf) {
        *cursor++ = '\r';
      }
      *cursor++ = '\n';
      out.Advance(cursor);
      ++recordsWritten_;
      recordAddress = address;
      recordData = data;
      recordLength = n;
      address += static_cast<uint32_t>(n);
      data += n;
      length -= n;
    }
  }
  recordType = type;
  if (recordsWritten_ > 0) {
    // The record fields describe the last data record; so does lineBuffer.
    EncodeLine(*this);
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

// The memory image, address = offset.

SRecordImageFile::SRecordImageFile(int32_t firstAddress,
                                   const uint8_t* imageBytes, int32_t count)
    : nextAddress(firstAddress), image(imageBytes), remaining(count) {
  assert(firstAddress >= 0 && count >= 0);
  bulk_.type = &typeid(SRecordImageFile);
  bulk_.recordBytes = CHUNK_SIZE;
  bulk_.next = [](SRecordFile* self, uint32_t* address, const uint8_t** data,
                  int32_t* length) {
    auto* file = static_cast<SRecordImageFile*>(self);
    if (file->remaining <= 0) {
      return 0;
    }
    *address = static_cast<uint32_t>(file->nextAddress);
    *data = file->image + file->nextAddress;
    *length = file->remaining;
    file->nextAddress += file->remaining;
    file->remaining = 0;
    return 1;
  };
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
  bulk_.type = &typeid(SRecordLoadImageFile);
  bulk_.recordBytes = recordBytes;
  bulk_.next = [](SRecordFile* self, uint32_t* address, const uint8_t** data,
                  int32_t* length) {
    auto* file = static_cast<SRecordLoadImageFile*>(self);
    if (file->remaining <= 0) {
      return 0;
    }
    *address = file->nextAddress;
    *data = file->next;
    *length = file->remaining;
    file->nextAddress += static_cast<uint32_t>(file->remaining);
    // A null image is refused when written; it cannot be advanced.
    if (file->next != nullptr) {
      file->next += file->remaining;
    }
    file->remaining = 0;
    return 1;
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
  bulk_.type = &typeid(SRecordStreamImageFile);
  bulk_.recordBytes = recordBytes;
  bulk_.next = [](SRecordFile* self, uint32_t* address, const uint8_t** data,
                  int32_t* length) {
    auto* file = static_cast<SRecordStreamImageFile*>(self);
    if (file->held_ == 0 && !file->Fill()) {
      return 0;
    }
    *address = file->nextAddress;
    *data = file->at_;
    *length = file->held_;
    file->nextAddress += static_cast<uint32_t>(file->held_);
    file->held_ = 0;
    return 1;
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
