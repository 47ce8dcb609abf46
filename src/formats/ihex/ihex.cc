// Intel HEX files into and out of a memory image.

#include "srecord/ihex.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "src/fast/simd_encode.h"
#include "src/fast/thread_policy.h"
#include "src/formats/srec/srecord_codec.h"
#include "src/formats/text/hex_digits.h"
#include "src/formats/text/line_scanner.h"
#include "src/formats/text/record_batch.h"
#include "src/formats/text/record_cutter.h"
#include "src/formats/text/run_pipe.h"
#include "src/formats/text/text_reading.h"
#include "src/io/block_output.h"

namespace trellic {

namespace {

constexpr uint32_t SEGMENT = 0x10000;

// The data records of `count` bytes that follow one after another, each
// on the line after the one before with the same line end, their offsets
// going on from `nextOffset` by `count`: up to `most` of them from `text`
// on, each with a byte of the `available` after its line end. Stores each
// one's data bytes after the one before's from `out` on (32 bytes of room
// from each one's place), and returns how many were taken.
size_t DecodeLikeHexRecords(const char* text, size_t available, uint8_t count,
                            bool lineFeed, uint32_t nextOffset, size_t most,
                            uint8_t* out) {
  const size_t pairs = size_t{count} + 5;
  if (internal::kWideDecoders && pairs <= internal::WIDE_LIKE_RECORD_PAIRS) {
    return internal::DecodeLikeHexRecordsWide(text, available, count, lineFeed,
                                              nextOffset, most, out);
  }
  const size_t length = 1 + 2 * pairs;
  const size_t step = length + (lineFeed ? 1 : 2);
  uint8_t bytes[IHEX_MAX_DATA_BYTES + 5 + internal::FAST_DECODE_SLACK];
  size_t taken = 0;
  for (uint64_t next = nextOffset; taken < most && step < available;
       ++taken, text += step, available -= step, next += count, out += count) {
    uint32_t sum = 0;
    if (text[0] != ':' ||
        (lineFeed ? text[length] != '\n'
                  : text[length] != '\r' || text[length + 1] != '\n') ||
        !internal::DecodeHexDigits(text + 1, pairs, bytes, &sum) ||
        (sum & 0xFF) != 0 || bytes[0] != count || bytes[3] != 0 ||
        ((uint64_t{bytes[1]} << 8) | bytes[2]) != next) {
      break;
    }
    std::memcpy(out, bytes + 4, count);
  }
  return taken;
}

// True if the `length` characters at `text` are a sound end-of-file
// record: count 00, any offset, type 01, its checksum.
bool IsEndRecord(const char* text, size_t length) {
  if (length != 11 || text[0] != ':') {
    return false;
  }
  uint32_t sum = 0;
  uint8_t bytes[5];
  for (size_t i = 0; i < 5; ++i) {
    const int high = internal::kHexValues
                         .values[static_cast<unsigned char>(text[1 + 2 * i])];
    const int low = internal::kHexValues
                        .values[static_cast<unsigned char>(text[2 + 2 * i])];
    if (high < 0 || low < 0) {
      return false;
    }
    bytes[i] = static_cast<uint8_t>((high << 4) | low);
    sum += bytes[i];
  }
  return bytes[0] == 0 && bytes[3] == 1 && (sum & 0xFF) == 0;
}

}  // namespace

// The fast decoder reads past a line's text into the room the scanner
// leaves after every line.
static_assert(internal::LineScanner::PADDING >= internal::FAST_DECODE_SLACK,
              "the line scanner leaves too little room after a line");

struct IntelHexReader::State {
  // The reading: its batch, its findings, its pipe when streamed.
  internal::TextReading* reading = nullptr;
  IntelHexReader* reader = nullptr;
  // Where the offsets of data records count from, and whether a segment
  // base (02) set it: a record's offsets then wrap inside its 64 KiB, and
  // one that runs past them is ambiguous. Under a linear base (04, or none
  // given) the bytes run on past the 64 KiB.
  uint32_t base = 0;
  bool segmentBase = false;
  bool afterEndReported = false;
  // Internals::Read(): where the bytes go (null: into the image).
  internal::RunPipe* pipe = nullptr;
  // The record's bytes: count, offset, type, data, checksum, and the room
  // the fast decoder stores into.
  uint8_t bytes[IHEX_MAX_DATA_BYTES + 5 + internal::FAST_DECODE_SLACK];

  // What the reading asks of the format.
  void Line(internal::TextReading&, const char* text, size_t length, bool cut) {
    reader->Record(*this, text, length, cut);
  }
  size_t TakeRun(internal::TextReading&, const char* text, size_t available) {
    return reader->TakeRun(*this, text, available);
  }
  void Finish(internal::TextReading&) {}
  bool Ended() const { return reader->endLine != 0; }
};

struct IntelHexReader::Internals {
  // Reads `input` into the image, or with `pipe`, holding no bytes, puts
  // the bytes of records that ascend into it; a record at or below a byte
  // before it stops the reading, with wentBack_ set.
  // A shortage of memory is a finding.
  static int Read(IntelHexReader& reader, FILE* input, internal::RunPipe* pipe);
};

IntelHexReader::IntelHexReader() = default;
IntelHexReader::~IntelHexReader() = default;

bool IntelHexReader::Extend(State& state, const char* text, size_t length,
                            int32_t line) {
  // The usual data record, on `line`, decoded in one pass: right after the
  // batch, on the next line, no longer than its records, and sound. Anything
  // else goes the careful way, which says what is wrong.
  if (state.reading->batch.Empty() || endLine != 0 || length < 11 ||
      (length & 1) == 0 || text[0] != ':') {
    return false;
  }
  const size_t n = (length - 1) / 2;
  uint32_t sum = 0;
  if (n > IHEX_MAX_DATA_BYTES + 5 ||
      !internal::DecodeHexRun(text + 1, n, state.bytes, &sum) ||
      (sum & 0xFF) != 0) {
    return false;
  }
  const uint32_t count = state.bytes[0];
  const uint32_t offset = (uint32_t{state.bytes[1]} << 8) | state.bytes[2];
  const uint64_t first = uint64_t{state.base} + offset;
  if (count + 5 != n || state.bytes[3] != 0 || count == 0 ||
      !state.reading->batch.Continues(first, line, count) ||
      offset + count > SEGMENT || first + count - 1 > 0xFFFFFFFFu) {
    return false;
  }
  ++dataRecords;
  state.reading->batch.Append(state.bytes + 4, count);
  return true;
}

size_t IntelHexReader::TakeRun(State& state, const char* text,
                               size_t available) {
  // What Record() does with each of the whole lines at `text` that Extend()
  // takes, with no call to the scanner a line; returns the bytes of the
  // lines taken. The first line Extend() does not take (or that might be
  // something else: a line end left to the next block) stops the run, and
  // the line-by-line way takes it.
  if (state.reading->Stopped() || state.reading->batch.Empty()) {
    return 0;
  }
  // ":", the count, the offset, the type, the data and the checksum of a
  // record as long as the batch's; then the line end, with a byte after it
  // still in the block.
  const size_t length = 1 + 2 * (5 + size_t{state.reading->batch.Stride()});
  size_t taken = 0;
  for (;;) {
    const char* at = text + taken;
    const size_t end = internal::WithLineEnd(at, length, available - taken);
    if (end == 0) {
      break;
    }
    if (!Extend(state, at, length, lineNumber + 1)) {
      break;
    }
    ++lineNumber;
    taken += end;
    // The lines like it that follow, a run at a time: as many as the batch
    // has room for, within the segment and within FFFFFFFF.
    const uint32_t n = state.reading->batch.Stride();
    const uint64_t next = state.reading->batch.NextAddress();
    uint64_t most = 0;
    if (next >= state.base && next - state.base + n <= SEGMENT) {
      most = std::min<uint64_t>({state.reading->batch.Room(),
                                 (SEGMENT - (next - state.base)) / n,
                                 ((uint64_t{1} << 32) - next) / n});
    }
    const auto count = static_cast<uint32_t>(DecodeLikeHexRecords(
        text + taken, available - taken, static_cast<uint8_t>(n),
        end == length + 1, static_cast<uint32_t>(next - state.base), most,
        state.reading->batch.End()));
    state.reading->batch.Took(count);
    dataRecords += count;
    lineNumber += static_cast<int32_t>(count);
    taken += size_t{count} * end;
  }
  return taken;
}

void IntelHexReader::Record(State& state, const char* text, size_t length,
                            bool cut) {
  if (!cut) {
    // Spaces and tabs at the end are blank. NUL bytes after the end-of-file
    // record, on its line or on lines after it, pad the file.
    size_t bare = length;
    bool nul = false;
    while (bare > 0 && (text[bare - 1] == ' ' || text[bare - 1] == '\t' ||
                        text[bare - 1] == '\0')) {
      --bare;
      nul = nul || text[bare] == '\0';
    }
    if (nul && (endLine != 0 || IsEndRecord(text, bare))) {
      length = bare;
    }
    while (length > 0 &&
           (text[length - 1] == ' ' || text[length - 1] == '\t')) {
      --length;
    }
    if (length == 0 || Extend(state, text, length, lineNumber)) {
      return;
    }
  }
  // Whatever this line is, the records before it are in the image first.
  state.reading->Flush();
  if (state.reading->Stopped()) {
    return;
  }
  if (cut) {
    // Longer than any record: its rest is never taken for one.
    state.reading->Problem(
        FindingCode::LINE_TOO_LONG,
        {static_cast<uint32_t>(internal::LineScanner::MAX_LINE)});
    return;
  }
  if (text[0] != ':') {
    state.reading->Problem(FindingCode::HEX_NOT_A_RECORD);
    return;
  }
  const size_t digits = length - 1;
  size_t held = 0;
  for (size_t i = 1; i < length && held < sizeof state.bytes; i += 2) {
    const int high =
        internal::kHexValues.values[static_cast<unsigned char>(text[i])];
    if (high < 0) {
      state.reading->Problem(FindingCode::HEX_BAD_DIGIT,
                             {static_cast<int32_t>(i + 1)});
      return;
    }
    if (i + 1 >= length) {
      break;  // an odd digit at the end: counted below
    }
    const int low =
        internal::kHexValues.values[static_cast<unsigned char>(text[i + 1])];
    if (low < 0) {
      state.reading->Problem(FindingCode::HEX_BAD_DIGIT,
                             {static_cast<int32_t>(i + 2)});
      return;
    }
    state.bytes[held++] = static_cast<uint8_t>((high << 4) | low);
  }
  if (digits < 10) {
    state.reading->Problem(FindingCode::HEX_SHORT);
    return;
  }
  const int32_t count = state.bytes[0];
  // Bytes the line holds besides count, offset, type and checksum.
  const auto lineData = static_cast<int32_t>(digits / 2) - 5;
  if (digits % 2 != 0) {
    state.reading->Problem(FindingCode::HEX_ODD_DIGITS,
                           {static_cast<int32_t>(digits)});
    return;
  }
  if (lineData != count) {
    state.reading->Problem(FindingCode::HEX_COUNT, {count, lineData});
    return;
  }
  uint32_t sum = 0;
  for (int32_t i = 0; i < count + 4; ++i) {
    sum += state.bytes[i];
  }
  const auto computed = static_cast<uint8_t>(0x100 - (sum & 0xFF));
  const uint8_t stated = state.bytes[count + 4];
  if (computed != stated) {
    state.reading->Problem(FindingCode::HEX_CHECKSUM, {stated, computed});
    return;
  }
  const uint32_t offset = (uint32_t{state.bytes[1]} << 8) | state.bytes[2];
  const uint8_t type = state.bytes[3];
  const uint8_t* data = state.bytes + 4;
  if (endLine != 0) {
    if (!state.afterEndReported) {
      state.afterEndReported = true;
      state.reading->Problem(FindingCode::HEX_AFTER_END, {endLine});
    }
    return;
  }
  // The length the record's type asks for; -1: any.
  const int32_t wanted = type == 0                ? -1
                         : type == 1              ? 0
                         : type == 2 || type == 4 ? 2
                                                  : 4;
  if (type > 5) {
    state.reading->Problem(FindingCode::HEX_TYPE, {uint32_t{type}});
    return;
  }
  if (wanted >= 0 && count != wanted) {
    state.reading->Problem(FindingCode::HEX_LENGTH,
                           {uint32_t{type}, count, wanted});
    return;
  }
  const auto word = [&](int at) {
    return (uint32_t{data[at]} << 8) | data[at + 1];
  };
  switch (type) {
    case 0: {
      ++dataRecords;
      if (count == 0) {
        return;
      }
      const uint64_t first = uint64_t{state.base} + offset;
      if (state.segmentBase &&
          offset + static_cast<uint32_t>(count) > SEGMENT) {
        state.reading->Problem(FindingCode::HEX_CROSSES_SEGMENT,
                               {static_cast<uint32_t>(first)});
        return;
      }
      if (first + static_cast<uint64_t>(count) - 1 > 0xFFFFFFFFu) {
        state.reading->Problem(FindingCode::PAST_END,
                               {static_cast<uint32_t>(first)});
        return;
      }
      if (state.pipe != nullptr && state.reading->holds &&
          first < state.reading->end) {
        // The bytes before were passed on: they can be neither compared
        // with this record's nor followed by it. Read into an image
        // instead.
        wentBack_ = true;
        state.reading->Stop();
        return;
      }
      // A new batch, put into the image by Flush().
      state.reading->batch.Start(static_cast<uint32_t>(first), lineNumber, data,
                                 static_cast<uint32_t>(count));
      return;
    }
    case 1:
      endLine = lineNumber;
      if (offset != 0) {
        // Once the start address of 8-bit loaders: taken if no start
        // record gives one (Read()).
        endAddress_ = offset;
        report.Add(FindingCode::HEX_END_ADDRESS, lineNumber, {offset});
      }
      return;
    case 2:
      state.base = word(0) << 4;
      state.segmentBase = true;
      return;
    case 3:
      Start((word(0) << 4) + word(2));
      return;
    case 4:
      state.base = word(0) << 16;
      state.segmentBase = false;
      return;
    default:
      Start((word(0) << 16) | word(2));
      return;
  }
}

void IntelHexReader::Start(uint32_t address) {
  if (!hasStart) {
    hasStart = true;
    startAddress = address;
    startLine = lineNumber;
  } else if (address != startAddress) {
    report.Add(FindingCode::OTHER_START, lineNumber,
               {address, startLine, startAddress});
    if (otherStartLine == 0) {
      otherStartLine = lineNumber;
      otherStartAddress = address;
    }
  }
}

int IntelHexReader::ReadImage(FILE* input) {
  return Internals::Read(*this, input, nullptr);
}

int IntelHexReader::Internals::Read(IntelHexReader& reader, FILE* input,
                                    internal::RunPipe* pipe) {
  // The library throws nothing: a shortage of memory is a finding.
  try {
    reader.hasStart = false;
    reader.startAddress = 0;
    reader.startLine = 0;
    reader.otherStartLine = 0;
    reader.otherStartAddress = 0;
    reader.endAddress_ = 0;
    reader.dataRecords = 0;
    reader.endLine = 0;
    reader.wentBack_ = false;
    // Its batch is 64 KiB: not on the stack.
    const std::unique_ptr<State> state(new State);
    state->pipe = pipe;
    return reader.Read(input, *state);
  } catch (const std::bad_alloc&) {
    reader.report.Add(FindingCode::MEMORY, reader.lineNumber);
    return 0;
  }
}

int IntelHexReader::Read(FILE* input, State& state) {
  internal::TextReading reading(image, report, lineNumber, stopAtProblem,
                                inputName, state.pipe);
  state.reading = &reading;
  state.reader = this;
  const int result = reading.Read(input, state);
  if (!hasStart && endAddress_ != 0) {
    hasStart = true;
    startAddress = endAddress_;
    startLine = endLine;
  }
  return result;
}

// The reading thread and what it hands over.
struct IntelHexFileSource::Reading : internal::PipedReading {};

IntelHexFileSource::IntelHexFileSource() = default;
IntelHexFileSource::~IntelHexFileSource() = default;

bool IntelHexFileSource::Start(FILE* input) {
  if (reading_ != nullptr || !internal::WorthReadingThread(input)) {
    return false;
  }
  std::unique_ptr<Reading> reading(new (std::nothrow) Reading);
  if (reading == nullptr ||
      !reading->Start([this, input](internal::RunPipe& pipe) {
        return IntelHexReader::Internals::Read(reader, input, &pipe);
      })) {
    return false;
  }
  reading_ = std::move(reading);
  return true;
}

bool IntelHexFileSource::NextRun(uint32_t* address, const uint8_t** data,
                                 uint32_t* length) {
  return reading_ != nullptr && reading_->Next(address, data, length);
}

bool IntelHexFileSource::Failed() const {
  if (reading_ == nullptr) {
    return true;
  }
  return reading_->Joined() && (reading_->Result() == 0 || reader.wentBack_);
}

bool IntelHexFileSource::WentBack() const {
  return reading_ != nullptr && reading_->Joined() && reader.wentBack_;
}

namespace {

// Guesses as GuessIntelHexEnd() does from the last `length` bytes of a
// file's text, `whole` if they are all of it; false if they do not say.
bool GuessFromText(const char* text, size_t length, bool whole,
                   IntelHexEnd* end) {
  size_t at = 0;
  if (!whole) {
    // The first line may be cut: passed over.
    while (at < length && text[at] != '\n' && text[at] != '\r') {
      ++at;
    }
  }
  uint32_t base = 0;
  bool baseKnown = whole;
  bool dataSeen = false;
  bool dataKnown = false;
  uint64_t highest = 0;
  bool hasStart = false;
  uint32_t start = 0;
  uint32_t endAddress = 0;
  uint8_t bytes[IHEX_MAX_DATA_BYTES + 5];
  bool textEnds = false;
  while (at < length && !textEnds) {
    size_t stop = at;
    while (stop < length && text[stop] != '\n' && text[stop] != '\r' &&
           text[stop] != 0x1A) {
      ++stop;
    }
    textEnds = stop < length && text[stop] == 0x1A;
    const char* line = text + at;
    size_t n = stop - at;
    at = stop + 1;
    while (n > 0 && (line[n - 1] == ' ' || line[n - 1] == '\t')) {
      --n;
    }
    if (n < 11 || (n & 1) == 0 || line[0] != ':' ||
        (n - 1) / 2 > sizeof bytes) {
      continue;
    }
    const size_t pairs = (n - 1) / 2;
    uint32_t sum = 0;
    bool digits = true;
    for (size_t i = 0; i < pairs && digits; ++i) {
      const int high = internal::kHexValues
                           .values[static_cast<unsigned char>(line[1 + 2 * i])];
      const int low = internal::kHexValues
                          .values[static_cast<unsigned char>(line[2 + 2 * i])];
      digits = high >= 0 && low >= 0;
      if (digits) {  // a bad digit is -1, which must not be shifted
        bytes[i] = static_cast<uint8_t>((high << 4) | low);
        sum += bytes[i];
      }
    }
    if (!digits || (sum & 0xFF) != 0 || size_t{bytes[0]} + 5 != pairs) {
      continue;
    }
    const uint32_t count = bytes[0];
    const uint32_t offset = (uint32_t{bytes[1]} << 8) | bytes[2];
    const auto word = [&](int index) {
      return (uint32_t{bytes[4 + index]} << 8) | bytes[5 + index];
    };
    switch (bytes[3]) {
      case 0:
        if (count > 0) {
          dataSeen = true;
          dataKnown = baseKnown;
          highest = uint64_t{base} + offset + count - 1;
        }
        break;
      case 1:
        textEnds = true;  // records after it are a problem of their own
        if (count == 0 && offset != 0) {
          endAddress = offset;
        }
        break;
      case 2:
      case 4:
        if (count == 2) {
          base = bytes[3] == 2 ? word(0) << 4 : word(0) << 16;
          baseKnown = true;
        }
        break;
      case 3:
      case 5:
        if (count == 4) {
          hasStart = true;
          start = bytes[3] == 3 ? (word(0) << 4) + word(2)
                                : (word(0) << 16) | word(2);
        }
        break;
      default:
        break;
    }
  }
  if (dataSeen ? !dataKnown || highest > 0xFFFFFFFFu : !whole) {
    return false;
  }
  end->known = true;
  end->hasData = dataSeen;
  end->highest = static_cast<uint32_t>(highest);
  // The end-of-file record's address is the start of a file with no start
  // record (one further back is not seen: the reading tells).
  end->hasStart = hasStart || endAddress != 0;
  end->start = hasStart ? start : endAddress;
  return true;
}

// Reads `length` bytes at `offset` of `fd`; false if they cannot be had.
bool ReadAt(int fd, char* out, size_t length, uint64_t offset) {
  while (length > 0) {
    const ssize_t n = pread(fd, out, length, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n <= 0) {
      return false;
    }
    out += n;
    length -= static_cast<size_t>(n);
    offset += static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace

bool GuessIntelHexEnd(int fd, int64_t from, IntelHexEnd* end) {
  *end = IntelHexEnd();
  struct stat info;
  if (fd < 0 || from < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) ||
      info.st_size < from) {
    return false;
  }
  const auto size = static_cast<uint64_t>(info.st_size - from);
  std::vector<char> text;
  for (uint64_t window = IHEX_END_FIRST_READ;; window *= 2) {
    const uint64_t take = std::min(window, size);
    try {
      text.resize(static_cast<size_t>(take));
    } catch (const std::bad_alloc&) {
      return false;
    }
    if (!ReadAt(fd, text.data(), text.size(),
                static_cast<uint64_t>(from) + size - take)) {
      return false;
    }
    if (GuessFromText(text.data(), text.size(), take == size, end) ||
        take == size || window >= IHEX_END_MOST_READ) {
      return true;
    }
  }
}

IntelHexWriter::IntelHexWriter(ByteSource& source) : source_(source) {}

namespace {

// Appends ":" and the record's bytes with their checksum and the line end;
// a record of 16 data bytes with the wide encoder if `wide`. Stores up to
// WIDE_ENCODE_SLACK characters past the line.
char* EncodeHexRecord(char* out, uint8_t type, uint32_t offset,
                      const uint8_t* data, uint32_t length, bool crlf,
                      bool wide) {
  using internal::EncodeHexByte;
  *out++ = ':';
  if (wide && length == 16) {
    out = internal::EncodeHexRecord16Wide(out, type, offset, data);
    if (crlf) {
      *out++ = '\r';
    }
    *out++ = '\n';
    return out;
  }
  EncodeHexByte(out, static_cast<uint8_t>(length));
  EncodeHexByte(out + 2, static_cast<uint8_t>(offset >> 8));
  EncodeHexByte(out + 4, static_cast<uint8_t>(offset));
  EncodeHexByte(out + 6, type);
  out += 8;
  uint32_t sum = length + (offset >> 8) + (offset & 0xFF) + type;
  sum += internal::EncodeHexBytes(out, data, static_cast<int32_t>(length));
  out += 2 * length;
  EncodeHexByte(out, static_cast<uint8_t>(0x100 - (sum & 0xFF)));
  out += 2;
  if (crlf) {
    *out++ = '\r';
  }
  *out++ = '\n';
  return out;
}

// False, with the finding, if `writer` writes segment addresses and has a
// start they do not reach.
bool StartReached(const IntelHexWriter& writer, FindingList* findings) {
  if (writer.segmentAddressing && writer.hasStart &&
      writer.startAddress >= IHEX_SEGMENT_LIMIT) {
    findings->Add(FindingCode::SEGMENT_START_TOO_HIGH, 0,
                  {writer.startAddress});
    return false;
  }
  return true;
}

// Writes the records of `source` as `writer` says; its start address is
// read after the source's last run.
internal::WriteOutcome WriteHex(ByteSource& source,
                                const IntelHexWriter& writer, FILE* output,
                                FindingList* findings) {
  const auto recordBytes = static_cast<uint32_t>(writer.recordBytes);
  const bool crlf = writer.lineEnd != LINE_END_LF;
  using internal::WriteOutcome;
  internal::BlockOutput out(output);
  if (!out.HasMemory()) {
    return WriteOutcome::NO_MEMORY;
  }
  // ":" + 2 * (5 + 255) digits + CR LF, and what the wide encoder stores
  // past a line.
  constexpr size_t ROOM =
      1 + 2 * (5 + IHEX_MAX_DATA_BYTES) + 2 + internal::WIDE_ENCODE_SLACK;
  const bool segments = writer.segmentAddressing;
  uint32_t upper = 0;
  const bool wide = internal::WideEncoders();
  const bool cut = internal::CutRecords(
      source, recordBytes, SEGMENT,
      [&](uint32_t address, const uint8_t* data, uint32_t length) {
        if (segments && address >= IHEX_SEGMENT_LIMIT) {
          findings->Add(FindingCode::SEGMENT_DATA_TOO_HIGH, 0, {address});
          return false;
        }
        if ((address >> 16) != upper) {
          upper = address >> 16;
          // 04: the upper 16 bits; 02: the paragraph of the 64 KiB's base.
          const uint32_t base = segments ? upper << 12 : upper;
          const uint8_t bytes[2] = {static_cast<uint8_t>(base >> 8),
                                    static_cast<uint8_t>(base)};
          out.Advance(EncodeHexRecord(out.Room(ROOM), segments ? 2 : 4, 0,
                                      bytes, 2, crlf, false));
        }
        out.Advance(EncodeHexRecord(out.Room(ROOM), 0, address & 0xFFFF, data,
                                    length, crlf, wide));
        return true;
      });
  if (!cut || source.Failed()) {
    return WriteOutcome::REPORTED;
  }
  if (writer.hasStart) {
    const uint32_t start = writer.startAddress;
    if (segments && !StartReached(writer, findings)) {
      return WriteOutcome::REPORTED;
    }
    // 05: the start as it is; 03: CS, then IP.
    const uint32_t high = segments ? (start >> 4) & 0xF000 : start >> 16;
    const uint32_t low = start & 0xFFFF;
    const uint8_t bytes[4] = {
        static_cast<uint8_t>(high >> 8), static_cast<uint8_t>(high),
        static_cast<uint8_t>(low >> 8), static_cast<uint8_t>(low)};
    out.Advance(EncodeHexRecord(out.Room(ROOM), segments ? 3 : 5, 0, bytes, 4,
                                crlf, false));
  }
  out.Advance(EncodeHexRecord(out.Room(ROOM), 1, 0, nullptr, 0, crlf, false));
  return out.Flush() ? WriteOutcome::WRITTEN : WriteOutcome::FAILED;
}

}  // namespace

int IntelHexWriter::WriteFile(const char* path) {
  if (recordBytes < 1 || recordBytes > IHEX_MAX_DATA_BYTES) {
    findings.Add(FindingCode::INVALID_RECORD, 0);
    return 0;
  }
  if (!StartReached(*this, &findings)) {
    return 0;
  }
  return internal::WriteReplacing(path, findings, [&](FILE* output) {
    return WriteHex(source_, *this, output, &findings);
  });
}

int IntelHexWriter::WriteTo(FILE* output, const char* name) {
  if (recordBytes < 1 || recordBytes > IHEX_MAX_DATA_BYTES) {
    findings.Add(FindingCode::INVALID_RECORD, 0);
    return 0;
  }
  if (!StartReached(*this, &findings)) {
    return 0;
  }
  return internal::WriteToStream(output, name, findings, [&](FILE* stream) {
    return WriteHex(source_, *this, stream, &findings);
  });
}

}  // namespace trellic
