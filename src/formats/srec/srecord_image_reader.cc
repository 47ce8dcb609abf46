// Gathering an S-record file into a memory image, with the checks a file
// must pass before it goes to flash.

#include "srecord/srecord_image_reader.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "src/fast/thread_policy.h"
#include "src/formats/srec/srecord_codec.h"
#include "src/formats/text/decoded_block.h"
#include "src/formats/text/line_scanner.h"
#include "src/formats/text/record_batch.h"
#include "src/formats/text/run_pipe.h"
#include "src/image/gathered_records.h"
#include "src/io/block_output.h"
#include "src/io/replacing_output.h"
#include "srecord/binary_image.h"
#include "srecord/image_format.h"

// This file is of the record object's face, outside the namespace; what
// it takes of the library:
using trellic::BinaryImageWriter;
using trellic::ByteSource;
using trellic::Finding;
using trellic::FindingArg;
using trellic::FindingCode;
using trellic::FindingList;
using trellic::GuessImageFormat;
using trellic::ImageFormat;
using trellic::ImageFormatName;
using trellic::ImageOrigin;
using trellic::ImageRange;
using trellic::MemoryImage;

namespace {

// Memory ran out at the end of a reading: one finding, unless the reading
// has just said so at its line.
void MemoryShort(FindingList& report) {
  if (report.omitted == 0 && !report.kept.empty() &&
      report.kept.back().code == FindingCode::MEMORY) {
    return;
  }
  report.Add(FindingCode::MEMORY, 0);
}

// Decoding: the records that may go back (below or onto the bytes before
// them) and still be written in place; past them the reading starts again,
// gathering the records. A few are a patch (a checksum written last, over
// a place left for it); many are a file in any order.
constexpr uint32_t DECODED_GOING_BACK = 1024;

// Whether a stream reads a regular file, and its size in *size.
bool ReadsAFile(FILE* stream, uint64_t* size) {
  struct stat info;
  if (stream == nullptr || fstat(fileno(stream), &info) != 0 ||
      !S_ISREG(info.st_mode) || info.st_size < 0) {
    return false;
  }
  *size = static_cast<uint64_t>(info.st_size);
  return true;
}

// Where a stream stands, if it is a file it can go back to; else -1.
int64_t RestartPoint(FILE* stream) {
  uint64_t size = 0;
  return ReadsAFile(stream, &size) ? ftello(stream) : -1;
}

// The highest address a record may end at, from `low` on within `span`
// bytes and within FFFFFFFF. REQUIRES: span >= 1.
uint64_t LastAddressFor(uint32_t low, uint64_t span) {
  return std::min<uint64_t>(
      0xFFFFFFFFu, uint64_t{low} + std::min<uint64_t>(span, 1ull << 33) - 1);
}

// True if the `length` characters at `text` are a sound termination
// record (S7, S8 or S9), nothing after its checksum.
bool IsTerminationRecord(const char* text, size_t length) {
  if (length < 4 || text[0] != 'S' || text[1] < '7' || text[1] > '9') {
    return false;
  }
  uint8_t data[256];
  const SRecordLine record = DecodeSRecord(text, length, data);
  return record.status == SRecordStatus::GOOD &&
         static_cast<size_t>(record.textLength) == length;
}

}  // namespace

// The state of one reading.
struct SRecordImageReader::Scan {
  int32_t origin = -1;
  // The decoded bytes of the record at hand, with the room a decoder of
  // whole chunks stores into.
  uint8_t data[256 + trellic::internal::FAST_DECODE_SLACK];
  // Lines that began with "S": records, sound or not.
  uint32_t recordLines = 0;
  bool countEndsFile = false;
  bool afterEndReported = false;
  // The lowest and highest address taken, batched or not.
  bool holds = false;
  uint32_t lowest = 0;
  uint32_t highest = 0;
  // One past the last record stored that did not go on a batch.
  uint64_t lastEnd = 0;
  // The records not yet put into the image.
  trellic::internal::RecordBatch batch;
  // Once records go back: what they put, in place of the image, which
  // gets the addresses held at the end. Checking, it is this reading's;
  // decoding (Mode::GATHER), the output's, which writes it.
  std::unique_ptr<trellic::internal::GatheredRecords> ownGathered;
  trellic::internal::GatheredRecords* gathered = nullptr;

  // Adds the usual record to the batch: right after it, on the next line,
  // as long, and its end within FFFFFFFF and within `span` bytes of `low`.
  // Every check of Store() would pass: it is above the lowest address and
  // the base. False, with nothing taken, for any other record.
  bool Extend(uint32_t address, int32_t line, const uint8_t* bytes, uint32_t n,
              uint32_t low, uint64_t span) {
    if (!batch.Continues(address, line, n)) {
      return false;
    }
    const uint64_t end = uint64_t{address} + n - 1;
    if (end > 0xFFFFFFFFu || end - low + 1 > span) {
      return false;
    }
    if (end > highest) {
      highest = static_cast<uint32_t>(end);
    }
    batch.Append(bytes, n);
    return true;
  }

  // Extend() for as many of `count` records of `n` bytes, end to end from
  // `address` on the lines from `line` on, as go on the batch; returns how
  // many did.
  uint32_t ExtendRecords(uint32_t address, int32_t line, const uint8_t* bytes,
                         uint32_t n, uint32_t count, uint32_t low,
                         uint64_t span) {
    if (!batch.Continues(address, line, n)) {
      return 0;
    }
    const uint32_t room = batch.Room();
    if (count > room) {
      count = room;
    }
    // Every record must end within FFFFFFFF and the span.
    const uint64_t limit = LastAddressFor(low, span);
    const uint64_t first = uint64_t{address} + n - 1;
    if (first > limit) {
      return 0;
    }
    const uint64_t fit = (limit - first) / n + 1;
    if (count > fit) {
      count = static_cast<uint32_t>(fit);
    }
    const uint64_t end = first + uint64_t{count - 1} * n;
    if (end > highest) {
      highest = static_cast<uint32_t>(end);
    }
    batch.AppendRecords(bytes, count);
    return count;
  }

  // Decoding: the records so far that went back.
  uint32_t wentBack = 0;

  // Gathering lines not decoded ahead: the records of one kind after the
  // line at hand, their bytes and addresses.
  static constexpr size_t OF_A_KIND = 64;
  uint8_t kindBytes[OF_A_KIND * 255 + 32];
  uint32_t kindAddresses[OF_A_KIND];

  // The decoding of the block at hand, if it has one, and where in the
  // block TakeRun() starts.
  const trellic::internal::DecodedBlock* decoded = nullptr;
  size_t offset = 0;
  // The block whose decoded runs `run` walks, and the first of them that
  // may hold a line not yet taken.
  uint64_t decodedBlock = 0;
  size_t run = 0;

  // The decoded run with a record on the line `taken` bytes past the
  // block's place at hand, and in *first which of its records that is;
  // null if none. The runs lie in block order, and so do the lines taken.
  const trellic::internal::BlockRun* DecodedRunAt(size_t taken,
                                                  uint32_t* first) {
    if (decoded == nullptr) {
      return nullptr;
    }
    const size_t from = offset + taken;
    while (run < decoded->runs &&
           decoded->run[run].start +
                   size_t{decoded->run[run].records} * decoded->run[run].step <=
               from) {
      ++run;
    }
    if (run == decoded->runs || decoded->run[run].start > from) {
      return nullptr;
    }
    const trellic::internal::BlockRun& found = decoded->run[run];
    // Most often the run's first line: no division.
    *first = 0;
    if (from != found.start) {
      if ((from - found.start) % found.step != 0) {
        return nullptr;
      }
      *first = static_cast<uint32_t>((from - found.start) / found.step);
    }
    return &found;
  }
};

// The new file of DecodeToFile(): the byte at address A goes to offset
// A - base, written a block at a time as records ascend. Once the file is
// larger than a few blocks, a second thread writes each full block while
// the next is filled. Or, for SRecordFileSource, the pipe the bytes go
// through, as they ascend.
struct SRecordImageReader::Output {
  static constexpr size_t SIZE = 1 << 20;

  explicit Output(int descriptor)
      : fd(descriptor),
        block(new (std::nothrow) char[SIZE]),
        writer(descriptor, SIZE) {}
  explicit Output(trellic::internal::RunPipe& runs)
      : fd(-1), writer(-1, SIZE), pipe(&runs) {}

  // Passes what the block holds on to be written; false if a write
  // failed, now or before.
  bool Pass() {
    const size_t length = used;
    used = 0;
    if (!failed && length > 0) {
      failed = !writer.Pass(&block, length,
                            static_cast<int64_t>(blockAddress - base));
    }
    return !failed;
  }

  // Writes what the block holds, and waits until all is written; false if
  // a write failed, now or before.
  bool Flush() {
    Pass();
    if (!writer.Wait()) {
      failed = true;
    }
    return !failed;
  }

  // The bytes at `address` on, to the file or the pipe.
  bool Write(uint32_t address, const uint8_t* data, size_t length) {
    if (pipe != nullptr) {
      failed = failed || !pipe->Put(address, data, length);
      return !failed;
    }
    if (used > 0 && (blockAddress + used != address || used + length > SIZE)) {
      Pass();
    }
    if (used == 0) {
      blockAddress = address;
    }
    std::memcpy(block.get() + used, data, length);
    used += length;
    return !failed;
  }

  // `length` bytes written at `address` on, read back.
  bool Read(uint32_t address, size_t length, uint8_t* out) {
    if (!Flush()) {
      return false;
    }
    uint64_t offset = address - base;
    while (length > 0) {
      const ssize_t n = pread(fd, out, length, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) {
        continue;
      }
      if (n < 0) {
        return false;
      }
      if (n == 0) {
        // Past what was written: no byte held there.
        std::memset(out, 0, length);
        return true;
      }
      out += n;
      length -= static_cast<size_t>(n);
      offset += static_cast<uint64_t>(n);
    }
    return true;
  }

  int fd;
  // The address of the file's first byte, once the first record has set
  // it.
  bool based = false;
  uint32_t base = 0;
  std::unique_ptr<char[]> block;
  // Declared after the block: it is gone, its thread done, first.
  trellic::internal::BlockWriter writer;
  uint64_t blockAddress = 0;
  size_t used = 0;
  bool failed = false;
  trellic::internal::RunPipe* pipe = nullptr;
  // Mode::GATHER: the records read, written once all are.
  std::unique_ptr<trellic::internal::GatheredRecords> gathered;
};

// HOLD is 0: the value of a value-initialised Mode. GATHER: as DECODE, for
// records in any order, gathered for the output to write once all are read.
enum class SRecordImageReader::Mode : int {
  HOLD = 0,
  SCAN,
  DECODE,
  STREAM,
  GATHER
};

struct SRecordImageReader::Internals {
  // Reads as ReadImage() does, holding no bytes, and puts the bytes of
  // records that ascend into `pipe`; a record at or below a byte before it
  // stops the reading, with again_ set.
  static int Stream(SRecordImageReader& reader,
                    trellic::internal::RunPipe& pipe);
};

SRecordImageReader::SRecordImageReader() = default;
SRecordImageReader::~SRecordImageReader() = default;

void SRecordImageReader::Reset() {
  image.Clear();
  image = MemoryImage();
  image.HoldBytes(mode_ == Mode::HOLD);
  again_ = false;
  report.Clear();
  problems = 0;
  hasHeader = false;
  headerBytes.clear();
  dataRecords = 0;
  dataTypes = 0;
  terminationType = 0;
  terminationLine = 0;
  countRecordType = 0;
  countRecordValue = 0;
  countRecordLine = 0;
  countMatches = true;
  ranges.clear();
  lineNumber = 0;
  stopped_ = false;
}

bool SRecordImageReader::Problem(FindingCode code, int32_t line,
                                 std::initializer_list<FindingArg> args) {
  // Findings come in file order: the records before this one first. If
  // they held the first problem, reading stops there.
  Flush();
  if (stopped_ && stopAtProblem) {
    return false;
  }
  report.Add(code, line, args);
  if (stopAtProblem) {
    stopped_ = true;
  }
  return false;
}

void SRecordImageReader::Warning(FindingCode code, int32_t line,
                                 std::initializer_list<FindingArg> args) {
  Flush();
  if (stopped_ && stopAtProblem) {
    return;
  }
  report.Add(code, line, args);
}

bool SRecordImageReader::Put(uint32_t address, const uint8_t* data,
                             uint32_t length, int32_t line, uint32_t stride) {
  if (scan_ != nullptr && scan_->gathered != nullptr) {
    if (!scan_->gathered->Add(address, data, length)) {
      // Memory short, or a record over others with other bytes: the
      // reading holding the bytes in an image says where.
      again_ = true;
      stopped_ = true;
    }
    return true;
  }
  ImageOrigin origin;
  origin.input = scan_->origin;
  origin.line = line;
  switch (image.Put(address, data, length, origin, stride)) {
    case MemoryImage::PutResult::STORED:
      if ((mode_ == Mode::DECODE || mode_ == Mode::STREAM) &&
          !output_->Write(address, data, length)) {
        WriteFailed();
      }
      return true;
    case MemoryImage::PutResult::CONFLICT: {
      if (stride != 0) {
        return false;  // a batch: its records are put one by one
      }
      const MemoryImage::Conflict& conflict = image.LastConflict();
      Problem(FindingCode::OVERLAP, line,
              {conflict.address, uint32_t{conflict.offered},
               conflict.heldOrigin.line, uint32_t{conflict.held}});
      return true;
    }
    case MemoryImage::PutResult::HELD:
      if (stride != 0) {
        return false;
      }
      if (mode_ == Mode::SCAN || mode_ == Mode::STREAM) {
        // The bytes held are needed, and not kept: read again, holding
        // them.
        again_ = true;
        stopped_ = true;
        return true;
      }
      return PutOverWritten(address, data, length, line);
    case MemoryImage::PutResult::PAST_END:
      Problem(FindingCode::PAST_END, line, {address});
      return true;
    case MemoryImage::PutResult::NO_MEMORY:
    case MemoryImage::PutResult::NO_BYTES:     // not from Put()
    case MemoryImage::PutResult::HOLDS_BYTES:  // not from Put()
      // Every record after would say the same: one finding, and no more
      // reading.
      report.Add(FindingCode::MEMORY, line);
      stopped_ = true;
      return true;
  }
  return true;
}

bool SRecordImageReader::PutOverWritten(uint32_t address, const uint8_t* data,
                                        uint32_t length, int32_t line) {
  // Decoding: the bytes an earlier record put are in the new file.
  uint8_t written[256];
  if (length > sizeof written || !output_->Read(address, length, written)) {
    WriteFailed();
    return true;
  }
  for (uint32_t i = 0; i < length; ++i) {
    const uint32_t at = address + i;
    if (image.Holds(at) && written[i] != data[i]) {
      ImageOrigin held;
      image.OriginOf(at, &held);
      Problem(FindingCode::OVERLAP, line,
              {at, uint32_t{data[i]}, held.line, uint32_t{written[i]}});
      return true;
    }
  }
  ImageOrigin origin;
  origin.input = scan_->origin;
  origin.line = line;
  if (image.MarkHeld(address, length, origin) !=
      MemoryImage::PutResult::STORED) {
    report.Add(FindingCode::MEMORY, line);
    stopped_ = true;
    return true;
  }
  if (!output_->Write(address, data, length)) {
    WriteFailed();
  }
  return true;
}

void SRecordImageReader::WriteFailed() {
  output_->failed = true;
  if (mode_ == Mode::STREAM) {
    if (output_->pipe->OutOfMemory()) {
      report.Add(FindingCode::MEMORY, lineNumber);
    }
    // Else the taking side has stopped, and says why.
    stopped_ = true;
    return;
  }
  if (!writeReported_) {
    writeReported_ = true;
    report.Add(FindingCode::CAN_NOT_WRITE, 0,
               {decodePath_ != nullptr ? decodePath_ : "-"});
  }
  stopped_ = true;
}

void SRecordImageReader::Flush() {
  if (scan_ == nullptr) {
    return;
  }
  // A conflict in a batch is told by its record's own put, with its line.
  scan_->batch.Flush(
      [this](uint32_t address, const uint8_t* data, uint32_t length,
             int32_t line, uint32_t stride) {
        return Put(address, data, length, line, stride);
      },
      stopped_);
}

void SRecordImageReader::Store(Scan& scan, uint32_t address,
                               const uint8_t* data, int32_t length) {
  if (length <= 0) {
    return;
  }
  const int32_t line = lineNumber;
  const auto n = static_cast<uint32_t>(length);
  if (scan.Extend(address, line, data, n,
                  hasBaseAddress ? baseAddress : scan.lowest, maxSize)) {
    return;
  }
  const uint64_t end = uint64_t{address} + static_cast<uint64_t>(length) - 1;
  if (end > 0xFFFFFFFFu) {
    Problem(FindingCode::PAST_END, line, {address});
    return;
  }
  const auto last = static_cast<uint32_t>(end);
  if (hasBaseAddress && address < baseAddress) {
    Problem(FindingCode::BELOW_BASE, line, {address, baseAddress});
    return;
  }
  const uint32_t lowest = hasBaseAddress ? baseAddress
                          : !scan.holds  ? address
                                         : std::min(address, scan.lowest);
  const uint32_t highest = !scan.holds ? last : std::max(last, scan.highest);
  if (uint64_t{highest} - lowest + 1 > maxSize) {
    Problem(FindingCode::SPAN, line, {lowest, highest, maxSize});
    return;
  }
  if (mode_ == Mode::STREAM && scan.holds && address <= scan.highest) {
    // The bytes before were passed on: they can be neither compared with
    // this record's nor followed by it. Read into an image instead.
    again_ = true;
    stopped_ = true;
    return;
  }
  if (mode_ == Mode::DECODE) {
    // The new file starts at the first address, known from the base
    // address or the first record; a record below it makes the reading
    // start again, gathering the records. So do many records that go back
    // (a file in any order): each would be written apart, and the image
    // would note where each came from.
    if (!output_->based) {
      output_->based = true;
      output_->base = hasBaseAddress ? baseAddress : address;
    } else if ((address < output_->base ||
                (scan.holds && address <= scan.highest &&
                 ++scan.wentBack > DECODED_GOING_BACK)) &&
               !GatherDecoded()) {
      again_ = true;
      stopped_ = true;
      return;
    }
  }
  if (mode_ == Mode::SCAN && scan.gathered == nullptr && scan.holds &&
      address <= scan.highest) {
    StartGathering();
  }
  const bool follows = scan.batch.Empty() ? address == scan.lastEnd
                                          : address == scan.batch.NextAddress();
  scan.lowest = scan.holds ? std::min(address, scan.lowest) : address;
  scan.highest = highest;
  scan.holds = true;
  scan.lastEnd = end + 1;
  Flush();
  if (stopped_) {
    return;  // the batch held the problem: nothing after it is taken
  }
  if (scan.gathered != nullptr && !follows) {
    // Records that go back are put one at a time: the next line is not
    // tried as the continuation of a batch.
    Put(address, data, n, line, 0);
    return;
  }
  scan.batch.Start(address, line, data, n);
}

void SRecordImageReader::Record(Scan& scan, const char* text, size_t length,
                                bool cut) {
  const int32_t line = lineNumber;
  if (cut) {
    Problem(FindingCode::LINE_TOO_LONG, line,
            {static_cast<uint32_t>(trellic::internal::LineScanner::MAX_LINE)});
    return;
  }
  // Spaces and tabs at the end of a line are blank, and so is a line of
  // them alone. NUL bytes after the termination record, on its line or on
  // lines after it, pad the file.
  size_t bare = length;
  bool nul = false;
  while (bare > 0 && (text[bare - 1] == ' ' || text[bare - 1] == '\t' ||
                      text[bare - 1] == '\0')) {
    --bare;
    nul = nul || text[bare] == '\0';
  }
  if (nul && (terminationType != 0 || IsTerminationRecord(text, bare))) {
    length = bare;
  }
  while (length > 0 && (text[length - 1] == ' ' || text[length - 1] == '\t')) {
    --length;
  }
  if (length == 0) {
    return;
  }
  if (text[0] != 'S') {
    // Not blank: a record that something before its "S" hides, or text
    // that has no place in the file.
    Problem(FindingCode::NOT_A_RECORD, line);
    return;
  }
  ++scan.recordLines;
  SRecordLine record;
  // The usual record in one pass; anything else the careful way, which
  // says what is wrong.
  const uint8_t* payload = scan.data;
  if (trellic::internal::DecodeRecordFast(text, length, scan.data, &record)) {
    payload = scan.data + 1 + AddressBytes(record.type);
  } else {
    uint32_t sum = 0;
    trellic::internal::DecodeRecordText(text, length, scan.data, &record, &sum);
    switch (record.status) {
      case SRecordStatus::GOOD:
        break;
      case SRecordStatus::BAD_CHECKSUM:
        // Its data is not taken.
        Problem(FindingCode::CHECKSUM, line,
                {uint32_t{record.checksum}, uint32_t{record.computed}});
        return;
      case SRecordStatus::BAD_TYPE:
        Problem(FindingCode::INVALID_TYPE, line);
        return;
      case SRecordStatus::SHORT_COUNT:
        Problem(FindingCode::INVALID_COUNT, line,
                {trellic::internal::DecodeHexByte(text + 2), record.type});
        return;
      case SRecordStatus::BAD_DIGIT:
        Problem(FindingCode::INVALID_DIGIT, line, {record.column});
        return;
      case SRecordStatus::TOO_SHORT:
        Problem(FindingCode::INVALID_SHORT, line,
                {trellic::internal::DecodeHexByte(text + 2)});
        return;
    }
    if (static_cast<size_t>(record.textLength) < length) {
      // Two records run together, or a count that leaves a byte out.
      Problem(FindingCode::TEXT_AFTER_CHECKSUM, line, {record.textLength + 1});
      return;
    }
  }
  if (record.type == 4) {
    Problem(FindingCode::RESERVED_TYPE, line);
    return;
  }
  const int32_t type = record.type;
  // Whether the last record is a count record.
  scan.countEndsFile = type == 5 || type == 6;
  if (type == 0) {
    if (!hasHeader) {
      hasHeader = true;
      headerBytes.assign(payload, payload + record.length);
    }
  } else if (type <= 3) {
    if (terminationType != 0 && !scan.afterEndReported) {
      scan.afterEndReported = true;
      Problem(FindingCode::AFTER_TERMINATION, line, {terminationLine});
    }
    ++dataRecords;
    dataTypes |= uint32_t{1} << type;
    if (!stopped_) {
      Store(scan, record.address, payload, record.length);
    }
  } else if (type <= 6) {
    countRecordType = type;
    countRecordValue = record.address;
    countRecordLine = line;
    countMatches = record.address == dataRecords;
    if (!countMatches) {
      Problem(FindingCode::COUNT_MISMATCH, line, {record.address, dataRecords});
    }
    if (record.length > 0) {
      Warning(FindingCode::COUNT_DATA, line, {record.length});
    }
  } else {
    if (terminationType != 0 && record.address != startAddress) {
      Warning(FindingCode::OTHER_START, line,
              {record.address, terminationLine, startAddress});
    }
    terminationType = type;
    terminationLine = line;
    startAddress = record.address;
  }
}

size_t SRecordImageReader::TakeRun(Scan& scan, const char* text,
                                   size_t available) {
  // What Record() and Store() do with the usual record, for each of the
  // whole lines at `text` that holds one continuing the batch, with no call
  // a line; returns the bytes of the lines taken. The first line that is
  // anything else (or might be: a line end left to the next block) stops
  // the run, and the line-by-line way takes it. Lines the block's
  // decoding (scan.decoded, if any; `text` is at scan.offset in its
  // block) has decoded already are taken a run of them at a time.
  if (stopped_ || terminationType != 0) {
    return 0;
  }
  if (scan.batch.Empty()) {
    return scan.gathered != nullptr ? TakeGathered(scan, text, available) : 0;
  }
  const uint32_t n = scan.batch.Stride();
  const uint32_t low = hasBaseAddress ? baseAddress : scan.lowest;
  int32_t line = lineNumber;
  size_t taken = 0;
  uint32_t records = 0;
  SRecordLine record;
  for (;;) {
    uint32_t first = 0;
    if (const trellic::internal::BlockRun* run =
            scan.DecodedRunAt(taken, &first)) {
      if (run->length != n) {
        break;  // the line-by-line way would not take it either
      }
      const uint32_t count = scan.ExtendRecords(
          run->address + first * n, line + 1,
          scan.decoded->data + run->bytes + size_t{first} * n, n,
          run->records - first, low, maxSize);
      if (count == 0) {
        break;
      }
      dataTypes |= uint32_t{1} << run->type;
      line += static_cast<int32_t>(count);
      records += count;
      taken += size_t{count} * run->step;
      if (count < run->records - first) {
        break;  // the batch is full, or the span reached
      }
      continue;
    }
    const char* at = text + taken;
    const size_t left = available - taken;
    if (left < 4 || at[0] != 'S') {
      break;
    }
    const unsigned type = static_cast<unsigned char>(at[1]) - '0';
    if (type < 1 || type > 3) {
      break;
    }
    // "S", the type, the count, the address, the data and the checksum;
    // then the line end, with a byte after it still in the block.
    const size_t length = 2 + 2 * (1 + (type + 1) + size_t{n} + 1);
    const size_t end = trellic::internal::WithLineEnd(at, length, left);
    if (end == 0 ||
        !trellic::internal::DecodeRecordFast(at, length, scan.data, &record) ||
        !scan.Extend(record.address, line + 1,
                     scan.data + 1 + AddressBytes(record.type), n, low,
                     maxSize)) {
      break;
    }
    dataTypes |= uint32_t{1} << type;
    ++line;
    ++records;
    taken += end;
    // The lines that follow it of the same type and line end, as long as
    // the batch has room and the span allows: what the checks above come
    // to for them, a few compares each.
    const uint64_t limit = LastAddressFor(low, maxSize);
    const uint64_t next = scan.batch.NextAddress();
    if (next + n - 1 > limit) {
      continue;  // the outer loop's checks say what stops here
    }
    const uint32_t most = static_cast<uint32_t>(std::min<uint64_t>(
        scan.batch.Room(), (limit - (next + n - 1)) / n + 1));
    const auto count =
        static_cast<uint32_t>(trellic::internal::DecodeLikeRecords(
            text + taken, available - taken, at[1], AddressBytes(record.type),
            scan.data[0], end == length + 1, next, most, scan.batch.End()));
    if (count == 0) {
      continue;
    }
    scan.batch.Took(count);
    const uint64_t last = next + uint64_t{count} * n - 1;
    if (last > scan.highest) {
      scan.highest = static_cast<uint32_t>(last);
    }
    line += static_cast<int32_t>(count);
    records += count;
    taken += size_t{count} * end;
  }
  if (records != 0) {
    lineNumber = line;
    scan.recordLines += records;
    dataRecords += records;
    scan.countEndsFile = false;
  }
  return taken;
}

size_t SRecordImageReader::TakeGathered(Scan& scan, const char* text,
                                        size_t available) {
  // Records being gathered, as they go back: what Record(), Store() and
  // Put() do with each run of records the block's decoding (scan.decoded,
  // if any; `text` is at scan.offset in its block) holds from the line at
  // hand on, or else with the line itself if it is the usual record and
  // with the lines of its kind after it, as long as no check of theirs
  // would find anything for the run or record; returns the bytes of the
  // lines taken. A run or record that would be found wrong, and every line
  // after it, is left to the line-by-line way. Where the records of a run
  // follow on from the one before, they are gathered on their own, not as
  // one batch with it: the same bytes.
  int32_t line = lineNumber;
  size_t taken = 0;
  uint32_t records = 0;
  // Records from `lowest` to `last` (of the types `types`, a bit each),
  // `count` of them on `lines` bytes of lines, the last ending before
  // `end`: the checks of Store() for them as a whole (each record passes
  // them if all do), and what taking them notes. False, nothing noted, if
  // a check would find anything.
  const auto note = [&](uint32_t lowest, uint64_t last, uint64_t end,
                        uint32_t types, uint32_t count, size_t lines) {
    if (last > 0xFFFFFFFFu || (hasBaseAddress && lowest < baseAddress)) {
      return false;
    }
    const uint32_t low = hasBaseAddress ? baseAddress
                         : !scan.holds  ? lowest
                                        : std::min(lowest, scan.lowest);
    const uint32_t highest =
        !scan.holds ? static_cast<uint32_t>(last)
                    : std::max(static_cast<uint32_t>(last), scan.highest);
    if (uint64_t{highest} - low + 1 > maxSize) {
      return false;
    }
    scan.lowest = scan.holds ? std::min(lowest, scan.lowest) : lowest;
    scan.highest = highest;
    scan.holds = true;
    scan.lastEnd = end;
    dataTypes |= types;
    line += static_cast<int32_t>(count);
    records += count;
    taken += lines;
    return true;
  };
  // Memory short, or a record over others with other bytes: the reading
  // holding the bytes in an image says where.
  const auto added = [this](bool ok) {
    if (!ok) {
      again_ = true;
      stopped_ = true;
    }
  };
  // `count` records of `n` bytes from `address` on, on lines `step` bytes
  // long.
  const auto take = [&](uint32_t address, const uint8_t* bytes, uint32_t n,
                        uint32_t count, int32_t type, size_t step) {
    const uint64_t end = uint64_t{address} + uint64_t{count} * n;
    if (!note(address, end - 1, end, uint32_t{1} << type, count,
              size_t{count} * step)) {
      return false;
    }
    added(scan.gathered->Add(address, bytes, count * n));
    return true;
  };
  // The runs from `from` on whose lines follow one another, at once. Where
  // a check would find anything for them, the runs up to `checked` are
  // taken one by one, the way that finds which.
  const trellic::internal::BlockRun* checked = nullptr;
  const auto takeRuns = [&](const trellic::internal::BlockRun* from) {
    const trellic::internal::DecodedBlock& block = *scan.decoded;
    const auto index = static_cast<size_t>(from - block.run);
    const trellic::internal::RunChain& chain = block.chain[index];
    const trellic::internal::BlockRun* const run = from + chain.runs;
    checked = run;
    const trellic::internal::BlockRun& tail = run[-1];
    if (!note(chain.lowest, chain.last,
              uint64_t{tail.address} + uint64_t{tail.records} * tail.length,
              chain.types, chain.records,
              tail.start + size_t{tail.records} * tail.step - from->start)) {
      return false;
    }
    added(scan.gathered->AddRuns(from, chain.runs, block.data + from->bytes));
    // Every run of the chain is taken: the next that may hold a line not
    // yet taken is the one after it.
    scan.run = index + chain.runs;
    return true;
  };
  SRecordLine record;
  while (!stopped_) {
    uint32_t first = 0;
    if (const trellic::internal::BlockRun* run =
            scan.DecodedRunAt(taken, &first)) {
      if (first == 0 && (checked == nullptr || run >= checked) &&
          takeRuns(run)) {
        continue;
      }
      const uint32_t n = run->length;
      if (n == 0 || !take(run->address + first * n,
                          scan.decoded->data + run->bytes + size_t{first} * n,
                          n, run->records - first, run->type, run->step)) {
        break;
      }
      continue;
    }
    // Nothing decoded here: the line, if it is the usual record.
    const char* at = text + taken;
    const size_t left = available - taken;
    if (left < 4 || at[0] != 'S' || at[1] < '1' || at[1] > '3') {
      break;
    }
    const int countByte = trellic::internal::DecodeHexByte(at + 2);
    if (countByte < 0) {
      break;
    }
    const size_t length = 4 + 2 * static_cast<size_t>(countByte);
    const size_t step = trellic::internal::WithLineEnd(at, length, left);
    if (step == 0 ||
        !trellic::internal::DecodeRecordFast(at, length, scan.data, &record)) {
      break;
    }
    const auto n = static_cast<uint32_t>(record.length);
    const int addressBytes = AddressBytes(record.type);
    if (n == 0 || !take(record.address, scan.data + 1 + addressBytes, n, 1,
                        record.type, step)) {
      break;
    }
    if (scan.decoded != nullptr) {
      continue;  // the lines after it may be decoded
    }
    // The lines of its kind after it, at whatever address, a few at a time.
    const size_t kind = trellic::internal::DecodeLikeRecords(
        text + taken, available - taken, at[1], addressBytes, scan.data[0],
        step == length + 1, 0, Scan::OF_A_KIND, scan.kindBytes,
        scan.kindAddresses);
    size_t k = 0;
    while (k < kind && !stopped_ &&
           take(scan.kindAddresses[k], scan.kindBytes + k * n, n, 1,
                record.type, step)) {
      ++k;
    }
    if (k < kind) {
      break;
    }
  }
  if (records != 0) {
    lineNumber = line;
    scan.recordLines += records;
    dataRecords += records;
    scan.countEndsFile = false;
  }
  return taken;
}

int SRecordImageReader::ReadImageFile(const char* path) {
  stream = std::fopen(path, "r");
  if (stream == nullptr) {
    Reset();
    Problem(FindingCode::CAN_NOT_OPEN, 0, {path});
    problems = static_cast<int32_t>(report.problems);
    return 0;
  }
  path_ = path;
  const int result = ReadImage();
  path_ = nullptr;
  std::fclose(stream);
  stream = nullptr;
  return result;
}

int SRecordImageReader::ReadImage() {
  // The library throws nothing: a shortage of memory is a finding.
  try {
    return Read();
  } catch (const std::bad_alloc&) {
    report.Add(FindingCode::MEMORY, lineNumber);
    stopped_ = true;
    problems = static_cast<int32_t>(report.problems);
    return 0;
  }
}

int SRecordImageReader::Read() {
  Reset();
  std::unique_ptr<Scan> owned(new (std::nothrow) Scan);
  if (owned == nullptr) {
    report.Add(FindingCode::MEMORY, 0);
    problems = static_cast<int32_t>(report.problems);
    return 0;
  }
  Scan& scan = *owned;
  scan_ = &scan;
  if (mode_ == Mode::GATHER) {
    scan.gathered = output_->gathered.get();
  }
  // The batch goes with the reading that made it, however it ends.
  struct Forget {
    Scan*& scan;
    ~Forget() { scan = nullptr; }
  } forget{scan_};
  const std::string name = !inputName.empty() ? inputName
                           : path_ != nullptr ? path_
                                              : "-";
  scan.origin = image.AddInput(name);
  if (stream == nullptr) {
    Problem(FindingCode::READ_ERROR, 0);
    problems = static_cast<int32_t>(report.problems);
    return 0;
  }
  // Read ahead where no image is held: an image's pages are the memory
  // that counts there, and filling them the time.
  trellic::internal::LineScanner lines(stream, mode_ != Mode::HOLD,
                                       trellic::internal::DecodeSRecordBlock);
  if (!lines.Usable() || scan.origin < 0) {
    Problem(FindingCode::NO_LINE_BUFFER, 0);
    problems = static_cast<int32_t>(report.problems);
    return 0;
  }
  // A file of another kind is told as such, before its lines are taken
  // for broken records.
  size_t firstLength = 0;
  const char* first = lines.First(&firstLength);
  const ImageFormat format =
      GuessImageFormat(reinterpret_cast<const uint8_t*>(first), firstLength);
  const bool foreign = format != ImageFormat::SREC &&
                       format != ImageFormat::TEXT &&
                       format != ImageFormat::EMPTY;
  if (foreign) {
    report.Add(FindingCode::NOT_SRECORDS, 0, {ImageFormatName(format)});
    stopped_ = true;
  } else if (lines.SkipByteOrderMark()) {
    Warning(FindingCode::BYTE_ORDER_MARK, 1);
  }
  const char* text = nullptr;
  size_t length = 0;
  bool cut = false;
  while (!stopped_) {
    size_t available = 0;
    if (const char* rest = lines.Rest(&available)) {
      scan.decoded = lines.Decoded();
      scan.offset = lines.RestOffset();
      if (scan.decoded != nullptr && scan.decodedBlock != lines.BlockNumber()) {
        scan.decodedBlock = lines.BlockNumber();
        scan.run = 0;
      }
      if (const size_t taken = TakeRun(scan, rest, available)) {
        lines.Skip(taken);
      }
    }
    if (!lines.Next(&text, &length, &cut)) {
      break;
    }
    ++lineNumber;
    Record(scan, text, length, cut);
  }
  // A read error looks like the end of the input to the reading loop.
  if (lines.Failed()) {
    if (path_ != nullptr) {
      Problem(FindingCode::CAN_NOT_READ, 0, {path_});
    } else {
      Problem(FindingCode::READ_ERROR, 0);
    }
  }
  if (!stopped_ && lines.AtEndOfText() && !lines.RestIsPadding()) {
    Problem(FindingCode::AFTER_END_OF_TEXT, 0);
  }
  if (!stopped_ && scan.recordLines == 0 && !foreign) {
    Problem(FindingCode::NO_SRECORDS, 0);
  }
  Finish(scan);
  problems = static_cast<int32_t>(report.problems);
  return problems == 0 ? 1 : 0;
}

bool SRecordImageReader::GatherDecoded() {
  // Decoding, a record below the first address, or too many that go back:
  // from here on the records are gathered, and the new file is written
  // anew once all are read. What it holds so far is read back from it and
  // gathered with them. False, nothing changed, where that cannot be done
  // (memory short, the file not read back): the reading starts again.
  Flush();
  if (stopped_ || output_->failed) {
    return false;
  }
  std::unique_ptr<trellic::internal::GatheredRecords> gathered(
      new (std::nothrow) trellic::internal::GatheredRecords(true));
  std::vector<Range> held;
  std::unique_ptr<uint8_t[]> bytes(new (std::nothrow) uint8_t[Output::SIZE]);
  if (gathered == nullptr || bytes == nullptr || !image.Ranges(&held)) {
    return false;
  }
  for (const Range& range : held) {
    for (uint64_t at = range.first; at <= range.last;) {
      const auto n = static_cast<size_t>(
          std::min<uint64_t>(uint64_t{range.last} - at + 1, Output::SIZE));
      if (!output_->Read(static_cast<uint32_t>(at), n, bytes.get()) ||
          !gathered->Add(static_cast<uint32_t>(at), bytes.get(),
                         static_cast<uint32_t>(n))) {
        return false;
      }
      at += n;
    }
  }
  output_->gathered = std::move(gathered);
  scan_->gathered = output_->gathered.get();
  mode_ = Mode::GATHER;
  return true;
}

void SRecordImageReader::StartGathering() {
  // The records go back: from here on each would cost the image an origin
  // run and a page looked up at random. What the image holds so far is
  // gathered with them.
  Flush();
  if (stopped_) {
    return;
  }
  std::unique_ptr<trellic::internal::GatheredRecords> gathered(
      new (std::nothrow) trellic::internal::GatheredRecords(false));
  std::vector<Range> held;
  if (gathered == nullptr || !image.Ranges(&held)) {
    return;  // the image goes on holding them, as it can
  }
  for (const Range& range : held) {
    if (!gathered->Mark(range.first, range.last)) {
      return;
    }
  }
  scan_->ownGathered = std::move(gathered);
  scan_->gathered = scan_->ownGathered.get();
}

bool SRecordImageReader::HandOverGathered(const Scan& scan) {
  // The records sorted: where two share an address (with other bytes, or
  // bytes not held), or memory is short, the reading holding the bytes in
  // an image says what is wrong, in its place in the file.
  std::vector<Range> held;
  switch (scan.gathered->Sort(&held)) {
    case trellic::internal::GatheredRecords::Sorted::SOUND:
      break;
    case trellic::internal::GatheredRecords::Sorted::OVERLAP:
    case trellic::internal::GatheredRecords::Sorted::NO_MEMORY:
      again_ = true;
      stopped_ = true;
      return true;
  }
  // The image gets the addresses held, with the input but not the lines
  // they came from: what a check and a decoding use of it.
  ImageOrigin origin;
  origin.input = scan.origin;
  for (const Range& range : held) {
    if (image.MarkHeld(range.first, range.last - range.first + 1, origin) !=
        MemoryImage::PutResult::STORED) {
      return false;
    }
  }
  return true;
}

void SRecordImageReader::Finish(Scan& scan) {
  Flush();
  if (scan.gathered != nullptr && !again_) {
    if (!HandOverGathered(scan)) {
      MemoryShort(report);
      stopped_ = true;
    }
  }
  if (again_ && mode_ == Mode::GATHER) {
    output_->gathered.reset();  // the reading holding the bytes needs room
  }
  scan.gathered = nullptr;
  if (!image.Ranges(&ranges)) {
    ranges.clear();
    MemoryShort(report);
    stopped_ = true;
  }
  if (stopped_ || scan.recordLines == 0) {
    // Stopped at a problem: the rest of the file is unknown; or no
    // S-records: nothing more to say about them.
    return;
  }
  if (!hasHeader) {
    Warning(FindingCode::NO_HEADER, 0);
  }
  std::string types;
  int widest = 0;
  for (int type = 1; type <= 4; ++type) {
    if (dataTypes & (uint32_t{1} << type)) {
      types += (types.empty() ? "S" : " S") + std::to_string(type);
      if (type <= 3) {
        widest = type;
      }
    }
  }
  if (types.find(' ') != std::string::npos) {
    Warning(FindingCode::MIXED_TYPES, 0, {types});
  }
  if (terminationType == 0) {
    // A count record that ends the file and matches says it is whole.
    if (countRecordType != 0 && countMatches &&
        countRecordValue == dataRecords && scan.countEndsFile) {
      Warning(FindingCode::NO_TERMINATION_COUNTED, countRecordLine,
              {countRecordLine, countRecordValue});
    } else {
      Warning(FindingCode::NO_END_RECORD, 0);
    }
  } else if (widest != 0 && terminationType != TrailerTypeFor(widest)) {
    Warning(FindingCode::TERMINATION_TYPE, terminationLine,
            {terminationType, widest});
  }
}

int SRecordImageReader::ReadAgainHolding(int64_t start) {
  mode_ = Mode::HOLD;
  if (fseeko(stream, static_cast<off_t>(start), SEEK_SET) != 0) {
    Reset();
    Problem(FindingCode::READ_ERROR, 0);
    problems = static_cast<int32_t>(report.problems);
    return 0;
  }
  std::clearerr(stream);
  return ReadImage();
}

int SRecordImageReader::ScanImage() {
  const int64_t start = RestartPoint(stream);
  if (start < 0) {
    return ReadImage();  // a pipe: the bytes may be needed, and it is read once
  }
  mode_ = Mode::SCAN;
  const int result = ReadImage();
  mode_ = Mode::HOLD;
  return again_ ? ReadAgainHolding(start) : result;
}

int SRecordImageReader::DecodeToFile(const char* path) {
  const int64_t start = RestartPoint(stream);
  // Only a new file that replaces the path can be written anywhere and
  // read back; an output in place (a FIFO, a device, a descriptor) is
  // written after reading, and opened only then, as before.
  struct stat info;
  const bool regular =
      stat(path, &info) == 0 ? S_ISREG(info.st_mode) : errno == ENOENT;
  if (start < 0 || !regular) {
    return ReadImage() ? WriteBinaryFile(path) : 0;
  }
  trellic::internal::ReplacingOutput replacing;
  FILE* file = replacing.Open(path);
  if (file == nullptr || !replacing.Replaces()) {
    // Whatever reading finds comes first, then the output's failure.
    replacing.Abandon();
    return ReadImage() ? WriteBinaryFile(path) : 0;
  }
  int decoded = Decode(file, path);
  if (!decoded && again_) {
    // A record below the first: read again, gathering the records in any
    // order; where they put bytes over others, or memory is short, the
    // reading below holds them in an image, and says what is wrong.
    decoded = DecodeGathered(file, path, start);
  }
  if (!decoded) {
    replacing.Abandon();
    if (again_) {
      // A record below the first: read again, holding the bytes.
      return ReadAgainHolding(start) ? WriteBinaryFile(path) : 0;
    }
    return 0;
  }
  if (!replacing.Commit()) {
    report.Add(FindingCode::CAN_NOT_WRITE, 0, {path});
    problems = static_cast<int32_t>(report.problems);
    return 0;
  }
  return 1;
}

int SRecordImageReader::Decode(FILE* file, const char* path) {
  output_.reset(new (std::nothrow) Output(fileno(file)));
  if (output_ == nullptr || output_->block == nullptr) {
    output_.reset();
    Reset();
    report.Add(FindingCode::MEMORY, 0);
    problems = static_cast<int32_t>(report.problems);
    return 0;
  }
  mode_ = Mode::DECODE;
  decodePath_ = path;
  writeReported_ = false;
  int result = ReadImage();
  mode_ = Mode::HOLD;
  if (again_) {
    output_.reset();
    decodePath_ = nullptr;
    return 0;  // the caller reads again, holding the bytes
  }
  if (output_->gathered != nullptr) {
    return WriteGathered(path, result);  // records went back: gathered
  }
  if (result && !image.Empty()) {
    // The gaps get the fill byte: from the first address (the base
    // address, or the lowest) to the highest, between the ranges held.
    // The block of fill bytes is made at the first gap, as large as it
    // needs (up to a block): most images have no gap at all.
    std::unique_ptr<uint8_t[]> fillBlock;
    size_t fillSize = 0;
    uint64_t at = FirstAddress();
    for (size_t i = 0; i <= ranges.size() && result; ++i) {
      const uint64_t end = i < ranges.size() ? ranges[i].first : at;
      if (at < end && fillBlock == nullptr) {
        fillSize =
            static_cast<size_t>(std::min<uint64_t>(end - at, Output::SIZE));
        fillBlock.reset(new (std::nothrow) uint8_t[fillSize]);
        if (fillBlock == nullptr) {
          report.Add(FindingCode::MEMORY, 0);
          result = 0;
          break;
        }
        std::memset(fillBlock.get(), fill, fillSize);
      }
      for (uint64_t gap = at; gap < end;) {
        const size_t n =
            static_cast<size_t>(std::min<uint64_t>(end - gap, fillSize));
        if (!output_->Write(static_cast<uint32_t>(gap), fillBlock.get(), n)) {
          break;
        }
        gap += n;
      }
      if (i < ranges.size()) {
        at = uint64_t{ranges[i].last} + 1;
      }
    }
    if (result && !output_->Flush()) {
      WriteFailed();
      result = 0;
    }
  } else if (result && !output_->Flush()) {
    WriteFailed();
    result = 0;
  }
  problems = static_cast<int32_t>(report.problems);
  output_.reset();
  decodePath_ = nullptr;
  return result && problems == 0 ? 1 : 0;
}

int SRecordImageReader::DecodeGathered(FILE* file, const char* path,
                                       int64_t start) {
  if (fseeko(stream, static_cast<off_t>(start), SEEK_SET) != 0) {
    return 0;  // again_: read as before, which says what is wrong
  }
  std::clearerr(stream);
  // The new file, written anew from its first address once all is read:
  // the bytes gathered and the fill between them. Memory short, the
  // reading holding the bytes in an image says so.
  output_.reset(new (std::nothrow) Output(fileno(file)));
  if (output_ == nullptr || output_->block == nullptr) {
    output_.reset();
    return 0;  // again_
  }
  output_->gathered.reset(new (std::nothrow)
                              trellic::internal::GatheredRecords(true));
  if (output_->gathered == nullptr) {
    output_.reset();
    return 0;
  }
  mode_ = Mode::GATHER;
  const int result = ReadImage();
  mode_ = Mode::HOLD;
  if (again_) {
    output_.reset();
    return 0;
  }
  return WriteGathered(path, result);
}

int SRecordImageReader::WriteGathered(const char* path, int result) {
  // The new file written anew from its first address: the bytes gathered
  // and the fill between them.
  if (!result) {
    output_.reset();
    decodePath_ = nullptr;
    return 0;
  }
  if (!image.Empty()) {
    decodePath_ = path;
    writeReported_ = false;
    output_->based = true;
    output_->base = FirstAddress();
    Output& out = *output_;
    if (!output_->gathered->Emit(
            out.base, fill,
            [&out](uint32_t address, const uint8_t* data, size_t n) {
              return out.Write(address, data, n);
            }) ||
        !output_->Flush()) {
      result = 0;
    }
    if (!result) {
      WriteFailed();
    }
  }
  output_.reset();
  decodePath_ = nullptr;
  problems = static_cast<int32_t>(report.problems);
  return result && problems == 0 ? 1 : 0;
}

int SRecordImageReader::Internals::Stream(SRecordImageReader& reader,
                                          trellic::internal::RunPipe& pipe) {
  reader.output_.reset(new (std::nothrow) Output(pipe));
  if (reader.output_ == nullptr) {
    reader.Reset();
    reader.report.Add(FindingCode::MEMORY, 0);
    reader.problems = static_cast<int32_t>(reader.report.problems);
    return 0;
  }
  reader.mode_ = Mode::STREAM;
  const int result = reader.ReadImage();
  reader.mode_ = Mode::HOLD;
  reader.output_.reset();
  return result;
}

uint32_t SRecordImageReader::FirstAddress() const {
  if (hasBaseAddress) {
    return baseAddress;
  }
  return image.Empty() ? 0 : image.Lowest();
}

uint64_t SRecordImageReader::ImageSize() const {
  if (image.Empty()) {
    return 0;
  }
  return uint64_t{image.Highest()} - FirstAddress() + 1;
}

uint64_t SRecordImageReader::DataBytes() const { return image.Size(); }

uint8_t SRecordImageReader::ByteAt(uint32_t address) const {
  return image.ByteAt(address, fill);
}

namespace {

// Writes the image as raw bytes from its first address, gaps filled, with
// write(writer); the writer's findings go to the reader's.
template <typename Write>
int WriteBinary(SRecordImageReader& reader, Write write) {
  // After ScanImage() the image may hold no bytes: written, as this class
  // always has, as its gaps, where BinaryImageWriter refuses such an image.
  const MemoryImage gaps;
  BinaryImageWriter writer(reader.image.HoldsBytes() ? reader.image : gaps);
  writer.first = reader.FirstAddress();
  writer.size = reader.ImageSize();
  writer.fill = reader.fill;
  const int written = write(writer);
  for (const Finding& finding : writer.findings.kept) {
    reader.report.Append(finding);
  }
  reader.problems = static_cast<int32_t>(reader.report.problems);
  return written;
}

}  // namespace

int SRecordImageReader::WriteBinaryFile(const char* path) {
  return WriteBinary(
      *this, [&](BinaryImageWriter& writer) { return writer.WriteFile(path); });
}

int SRecordImageReader::WriteBinaryTo(FILE* output, const char* name) {
  return WriteBinary(*this, [&](BinaryImageWriter& writer) {
    return writer.WriteTo(output, name);
  });
}

// The reading thread and what it hands over.
struct SRecordFileSource::Reading : trellic::internal::PipedReading {};

SRecordFileSource::SRecordFileSource() = default;
SRecordFileSource::~SRecordFileSource() = default;

bool SRecordFileSource::Start() {
  if (reading_ != nullptr ||
      !trellic::internal::WorthReadingThread(reader.stream)) {
    return false;
  }
  std::unique_ptr<Reading> reading(new (std::nothrow) Reading);
  if (reading == nullptr ||
      !reading->Start([this](trellic::internal::RunPipe& pipe) {
        return SRecordImageReader::Internals::Stream(reader, pipe);
      })) {
    return false;
  }
  reading_ = std::move(reading);
  return true;
}

bool SRecordFileSource::NextRun(uint32_t* address, const uint8_t** data,
                                uint32_t* length) {
  return reading_ != nullptr && reading_->Next(address, data, length);
}

bool SRecordFileSource::Failed() const {
  if (reading_ == nullptr) {
    return true;
  }
  return reading_->Joined() && (reading_->Result() == 0 || reader.again_);
}

bool SRecordFileSource::WentBack() const {
  return reading_ != nullptr && reading_->Joined() && reader.again_;
}
