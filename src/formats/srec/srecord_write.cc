// Encoding records and writing files; the image sources.

#include <unistd.h>

#include <cassert>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <new>
#include <utility>

#include "src/fast/encode_pool.h"
#include "src/fast/simd_encode.h"
#include "src/fast/thread_policy.h"
#include "src/formats/srec/srecord_codec.h"
#include "src/formats/text/record_cutter.h"
#include "src/io/block_output.h"
#include "src/io/replacing_output.h"
#include "srecord/srecord_image_writer.h"
#include "srecord/srecord_sources.h"

// This file is of the record object's face, outside the namespace; what
// it takes of the library:
using trellic::ByteSource;
using trellic::MemoryImage;

void SRecordFile::PutHexByte(char*& cursor, uint32_t value) {
  // Only the low 8 bits of the sum are used, so adding the whole value gives
  // the checksum of the byte written.
  checksumSum += value;
  trellic::internal::EncodeHexByte(cursor, static_cast<uint8_t>(value));
  cursor += 2;
}

namespace {

using trellic::internal::AddressFits;
using trellic::internal::ValidType;

// Encodes the current record of `file` into its lineBuffer, a line feed
// after the checksum.
void EncodeLine(SRecordFile& file) {
  char* cursor = trellic::internal::EncodeRecordText(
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
  if (chooseTypes_ != nullptr) {
    chooseTypes_(*this);
  }
  SRecordSettings settings;
  settings.headerLength = headerLength;
  settings.dataType = dataType;
  settings.trailerType = trailerType;
  settings.trailerType2 = trailerType2;
  settings.startAddress = startAddress;
  settings.countType = countType;
  settings.recordBytes = blockSource_ != nullptr ? blockRecordBytes_ : 1;
  // The block writer writes data records only: 1, 2 or 3, never records
  // of another type with the data in them.
  const bool dataRecords =
      blockSource_ == nullptr || (dataType >= 1 && dataType <= 3);
  const bool valid = CheckSRecordSettings(settings) == SRecordFault::NONE &&
                     dataRecords && (headerLength == 0 || header != nullptr) &&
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

namespace {

// Runs given first, then the source's: the records the pool hands back to
// be cut one at a time.
class PrefixedSource : public ByteSource {
 public:
  explicit PrefixedSource(ByteSource& source) : source_(source) {}

  // Gives a run (if not empty) before the source's; two at most.
  void Give(uint32_t address, const uint8_t* data, uint32_t length) {
    if (length > 0 && count_ < 2) {
      runs_[count_++] = {address, data, length};
    }
  }
  bool NextRun(uint32_t* address, const uint8_t** data,
               uint32_t* length) override {
    if (next_ < count_) {
      const Run& run = runs_[next_++];
      *address = run.address;
      *data = run.data;
      *length = run.length;
      return true;
    }
    return source_.NextRun(address, data, length);
  }
  bool Failed() const override { return source_.Failed(); }

 private:
  struct Run {
    uint32_t address;
    const uint8_t* data;
    uint32_t length;
  };
  ByteSource& source_;
  Run runs_[2] = {};
  size_t count_ = 0;
  size_t next_ = 0;
};

// Writes the runs of `source` through the pool from where the cutting
// handed them over, with the record it had begun (`carried`), and adds
// the records written to *records. A run with bytes past `limit` (the
// highest address of the data type) goes back to emit(), with the record
// it continues and every run after it, one record at a time, so that the
// record past the limit is refused as the records before it are written.
// False if the writing failed or stopped.
template <typename Emit>
bool WritePooled(trellic::internal::EncodePool& pool, ByteSource& source,
                 uint32_t recordBytes, uint64_t limit,
                 const trellic::internal::CarriedRecord& carried, Emit& emit,
                 uint64_t* records) {
  uint32_t address = carried.address;
  const uint8_t* data = carried.bytes;
  uint32_t length = carried.length;
  bool more = length > 0 || source.NextRun(&address, &data, &length);
  while (more) {
    if (uint64_t{address} + length - 1 > limit) {
      uint8_t begun[256];
      const uint32_t n = pool.TakeTail(address, begun);
      if (!pool.Finish()) {
        return false;
      }
      *records += pool.Records();
      PrefixedSource rest(source);
      rest.Give(address - n, begun, n);
      rest.Give(address, data, length);
      return trellic::internal::CutRecords(rest, recordBytes, 0, emit);
    }
    if (!pool.AddRun(address, data, length)) {
      return false;
    }
    more = source.NextRun(&address, &data, &length);
  }
  if (!pool.Finish()) {
    return false;
  }
  *records += pool.Records();
  return true;
}

}  // namespace

int SRecordFile::WriteBlocks() {
  trellic::internal::BlockOutput out(stream);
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
  const bool wide = trellic::internal::WideEncoders();
  // The records of one line: the same characters from the pool's
  // threads as from this one.
  const auto encode = [type, wide](char* line, uint32_t address,
                                   const uint8_t* data, uint32_t length,
                                   uint32_t* sum) {
    return wide && length == 16 ? trellic::internal::EncodeSRecord16Wide(
                                      line, type, address, data, sum)
                                : trellic::internal::EncodeRecordText(
                                      line, type, address, data,
                                      static_cast<int32_t>(length), sum);
  };
  // The last line encoded here, still in the block when the loop ends.
  const char* lastLine = nullptr;
  size_t lastLength = 0;
  uint32_t lastSum = 0;
  const auto emit = [&](uint32_t address, const uint8_t* data,
                        uint32_t length) {
    const auto n = static_cast<int32_t>(length);
    recordType = type;
    recordAddress = address;
    recordData = data;
    recordLength = n;
    if (!AddressFits(type, address, n)) {
      // As WriteRecord() would: refused, and the writing fails, after the
      // records before it.
      out.Flush();
      WriteRecord();
      return false;
    }
    char* line = out.Room(LONGEST_LINE + trellic::internal::WIDE_ENCODE_SLACK);
    char* cursor = encode(line, address, data, length, &lastSum);
    lastLine = line;
    lastLength = static_cast<size_t>(cursor - line);
    if (crlf) {
      *cursor++ = '\r';
    }
    *cursor++ = '\n';
    out.Advance(cursor);
    ++recordsWritten_;
    return true;
  };
  // Past a few blocks of text, a few threads encode the records while this
  // one reads them; a small output is not worth the threads. Nor is an
  // image held in memory: its pages are the memory that counts there, and
  // the batches would add to them.
  const auto recordBytes = static_cast<uint32_t>(blockRecordBytes_);
  const bool held =
      dynamic_cast<const MemoryImage::Reader*>(blockSource_) != nullptr;
  // Asked only once the text is long enough: a small output never looks
  // at the processors.
  bool alone = held;
  std::unique_ptr<trellic::internal::EncodePool> pool;
  const auto takeOver = [&] {
    if (alone || pool != nullptr ||
        !trellic::internal::WorthThreads(
            recordsWritten_ * (2 * uint64_t{recordBytes} + 12),
            trellic::internal::ENCODE_POOL_AFTER + 1, 0)) {
      return true;
    }
    const unsigned threads =
        trellic::internal::EncodePool::ThreadsWorthStarting();
    if (threads == 0) {
      alone = true;
      return true;
    }
    pool.reset(new (std::nothrow) trellic::internal::EncodePool(
        out, recordBytes,
        [encode, crlf, recordBytes](
            char* to, const trellic::internal::EncodePool::Segment* segments,
            size_t count, const uint8_t* bytes) {
          uint32_t sum = 0;
          for (size_t i = 0; i < count; ++i) {
            const auto& segment = segments[i];
            for (uint32_t at = 0; at < segment.length; at += recordBytes) {
              const uint32_t take = segment.length - at < recordBytes
                                        ? segment.length - at
                                        : recordBytes;
              to = encode(to, segment.address + at, bytes + segment.offset + at,
                          take, &sum);
              if (crlf) {
                *to++ = '\r';
              }
              *to++ = '\n';
            }
          }
          return to;
        },
        threads));
    if (pool != nullptr && pool->Start()) {
      lastLine = nullptr;  // the pool's last record is the last now
      return false;
    }
    pool.reset();
    alone = true;  // this thread encodes on
    return true;
  };
  trellic::internal::CarriedRecord carried;
  const trellic::internal::CutEnd end = trellic::internal::CutRecordsUntil(
      *blockSource_, recordBytes, 0, emit, takeOver, &carried);
  if (end == trellic::internal::CutEnd::STOPPED) {
    return 0;
  }
  if (end == trellic::internal::CutEnd::HANDED_OVER) {
    uint64_t pooled = 0;
    const bool written =
        WritePooled(*pool, *blockSource_, recordBytes, AddressLimit(type),
                    carried, emit, &pooled);
    // Before the records emit() went on with, if it did.
    recordsWritten_ += static_cast<uint32_t>(pooled);
    if (!written) {
      return 0;
    }
  }
  if (blockSource_->Failed()) {
    writingFailed_ = true;
  }
  recordType = type;
  uint32_t address = 0;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  if (lastLine == nullptr && pool != nullptr &&
      pool->Last(&address, &data, &length)) {
    // Encoded on another thread: encoded again here.
    char* cursor = trellic::internal::EncodeRecordText(
        lineBuffer, type, address, data, static_cast<int32_t>(length),
        &lastSum);
    lastLine = lineBuffer;
    lastLength = static_cast<size_t>(cursor - lineBuffer);
  }
  if (lastLine != nullptr) {
    // lineBuffer holds the last data line, as the record loop leaves it;
    // its bytes were the source's, which may be gone.
    std::memmove(lineBuffer, lastLine, lastLength);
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
  trellic::internal::ReplacingOutput output;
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

namespace trellic {

SRecordImageWriter::SRecordImageWriter(ByteSource& source, int32_t recordBytes)
    : source_(source) {
  blockSource_ = &source_;
  blockRecordBytes_ = recordBytes;
}

SRecordImageWriter::SRecordImageWriter(const MemoryImage& image,
                                       int32_t recordBytes)
    : ownRuns_(std::in_place, image), image_(&image), source_(*ownRuns_) {
  blockSource_ = &source_;
  blockRecordBytes_ = recordBytes;
  chooseTypes_ = [](SRecordFile& self) {
    auto& writer = static_cast<SRecordImageWriter&>(self);
    if (writer.dataType != 0) {
      return;
    }
    const MemoryImage& held = *writer.image_;
    const SRecordTypes types =
        RecordTypesFor(held.Empty() ? 0 : held.Highest(), writer.startAddress);
    writer.dataType = types.dataType;
    if (writer.trailerType == 0) {
      writer.trailerType = types.trailerType;
    }
  };
}

}  // namespace trellic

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
