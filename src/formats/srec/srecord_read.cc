// Decoding records and reading files.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "src/fast/short_copy.h"
#include "src/formats/srec/read_ahead.h"
#include "src/formats/srec/srecord_codec.h"
#include "src/formats/text/decoded_block.h"
#include "src/formats/text/line_scanner.h"
#include "src/io/stdio_unlocked.h"
#include "srecord/srecord_object.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The sum of the bytes of a record's address (those a shorter address has
// not are 0).
inline uint32_t AddressSum(uint32_t address) {
  const uint32_t pairs =
      (address & 0x00FF00FFu) + ((address >> 8) & 0x00FF00FFu);
  return (pairs & 0xFFFFu) + (pairs >> 16);
}

// Sets the fields for a record ReadRecord() would have left in `line`
// (lineBuffer), and hands it on.
inline void Deliver(SRecordFile& file, const char* line, int32_t type,
                    uint32_t address, int32_t length, uint32_t sum) {
  ++file.lineNumber;
  file.recordType = type;
  file.recordLength = length;
  file.recordAddress = address;
  file.recordData = reinterpret_cast<const uint8_t*>(line);
  file.checksumSum = sum;
  file.OnData(address, file.recordData, length);
}

// Hands on the records of `run` (its bytes in `data`, its lines from `text`
// on) to file.OnData(), each as ReadRecord() would have left it: lineBuffer
// holding the line, its line feed and a NUL, with the record's data bytes
// decoded over the line's start; the fields set.
void DeliverRun(SRecordFile& file, const char* text,
                const trellic::internal::BlockRun& run, const uint8_t* data) {
  const int32_t type = run.type;
  const size_t step = run.step;
  const size_t length = run.length;
  // Every line of the run is the same record but for its address and data.
  const uint32_t count =
      static_cast<uint32_t>(AddressBytes(type) + 1) + run.length;
  const size_t textLength = 4 + 2 * size_t{count};
  const uint8_t* bytes = data + run.bytes;
  const uint8_t* const end = bytes + size_t{run.records} * length;
  uint32_t address = run.address;
#if defined(__SSE2__)
  if (length == 16) {
    // The usual record: its line (42 to 46 characters) past its 16 bytes
    // in two moves of 16, the second ending where the line does.
    const size_t last = textLength - 16;
    for (; bytes != end; bytes += 16, text += step, address += 16) {
      char* const line = file.lineBuffer;
      const __m128i v =
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(line + 16),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + 16)));
      _mm_storeu_si128(
          reinterpret_cast<__m128i*>(line + last),
          _mm_loadu_si128(reinterpret_cast<const __m128i*>(text + last)));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(line), v);
      line[textLength] = '\n';
      line[textLength + 1] = '\0';
      __m128i sums = _mm_sad_epu8(v, _mm_setzero_si128());
      sums = _mm_add_epi64(sums, _mm_srli_si128(sums, 8));
      Deliver(file, line, type, address, 16,
              count + AddressSum(address) +
                  static_cast<uint32_t>(_mm_cvtsi128_si32(sums)));
    }
    return;
  }
#endif
  for (; bytes != end; bytes += length, text += step,
                       address += static_cast<uint32_t>(length)) {
    char* const line = file.lineBuffer;
    trellic::internal::CopyShort(line + length, text + length,
                                 textLength - length);
    trellic::internal::CopyShort(line, bytes, length);
    line[textLength] = '\n';
    line[textLength + 1] = '\0';
    Deliver(file, line, type, address, static_cast<int32_t>(length),
            count + AddressSum(address) +
                trellic::internal::ByteSum(bytes, length));
  }
}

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
  trellic::internal::DecodeRecordText(lineBuffer, textLength,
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
  bool failedRead = false;
  return ReadAllRecords(false, &failedRead);
}

int SRecordFile::ReadAllRecords(bool ownStream, bool* failedRead) {
  // What ReadRecord() read ahead before stays, if it is of this stream,
  // and so does the count of its lines.
  StartReading();
  int result = 0;
  // The lines are the default ReadLine()'s (an SRecordBlockReader's), and
  // nothing of the stream is held yet: they can be taken a block at a time.
  if (!defaultLines_ || stream == nullptr || !readAhead_->HoldsNothing() ||
      midLine_ || !ReadInBlocks(ownStream, &result, failedRead)) {
    result = ReadLineByLine();
  }
  EndReading();
  return result;
}

int SRecordFile::ReadLineByLine() {
  bool ended = false;
  while (ReadRecord() && HandOn(*this, &ended)) {
  }
  // Stopped by a record after the termination record, or at the end:
  // recordReported_ tells of a record that failed.
  return recordReported_ ? 0 : 1;
}

bool SRecordFile::ReadInBlocks(bool ownStream, int* result, bool* failedRead) {
  using trellic::internal::BlockRun;
  using trellic::internal::DecodedBlock;
  // A file of our own is read ahead and decoded on other threads; another
  // stream is read through itself, so that its error indicator tells.
  trellic::internal::LineScanner scanner(stream, ownStream,
                                         trellic::internal::DecodeSRecordBlock);
  if (!scanner.Usable()) {
    return false;
  }
  // For blocks not decoded ahead: decoded here, from where the lines stand.
  std::unique_ptr<DecodedBlock> own;
  const DecodedBlock* decoded = nullptr;
  // The block the runs are for, the offset they count from, and the first
  // run not yet passed.
  uint64_t block = 0;
  size_t base = 0;
  size_t run = 0;
  bool ended = false;
  // Set only by the line that stops the reading, as ReadRecord() sets it.
  recordReported_ = false;
  for (;;) {
    size_t left = 0;
    const char* rest = ended ? nullptr : scanner.Rest(&left);
    if (rest != nullptr) {
      if (scanner.BlockNumber() != block) {
        block = scanner.BlockNumber();
        decoded = scanner.Decoded();
        base = 0;
        run = 0;
        if (decoded == nullptr) {
          if (own == nullptr) {
            own.reset(new (std::nothrow) DecodedBlock);
          }
          if (own != nullptr) {
            trellic::internal::DecodeSRecordBlock(rest, left, own.get());
            decoded = own.get();
            base = scanner.RestOffset();
          }
        }
      }
      if (decoded != nullptr) {
        const size_t at = scanner.RestOffset() - base;
        while (run < decoded->runs && decoded->run[run].start < at) {
          ++run;
        }
        if (run < decoded->runs && decoded->run[run].start == at) {
          const BlockRun& found = decoded->run[run++];
          DeliverRun(*this, rest, found, decoded->data);
          scanner.Skip(size_t{found.records} * found.step);
          continue;
        }
      }
    }
    // Any other line, as ReadLine() would have put it into lineBuffer: a
    // line longer than the buffer as its first piece, whose rest
    // ReadRecord() would pass over.
    const char* text = nullptr;
    size_t length = 0;
    bool cut = false;
    if (!scanner.Next(&text, &length, &cut)) {
      break;
    }
    constexpr size_t ROOM = LINE_BUFFER_SIZE - 1;
    bool withLineEnd = !scanner.TextEnded();
    if (length >= ROOM) {
      length = ROOM;
      withLineEnd = false;
    }
    std::memcpy(lineBuffer, text, length);
    if (withLineEnd) {
      lineBuffer[length++] = '\n';
    }
    lineBuffer[length] = '\0';
    int taken = 0;
    if (!TakeLine(length, &taken)) {
      continue;
    }
    if (taken == 0 || !HandOn(*this, &ended)) {
      break;
    }
  }
  midLine_ = false;
  *failedRead = scanner.Failed();
  *result = recordReported_ ? 0 : 1;
  return true;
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

int SRecordFile::CloseAfterReading(const char* path, int result,
                                   bool failedRead) {
  // A read error looks like the end of the input to the reading loop.
  const bool failed = failedRead || std::ferror(stream) != 0;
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
  bool failedRead = false;
  const int result = ReadAllRecords(true, &failedRead);
  return CloseAfterReading(path, result, failedRead);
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
