// Feeds arbitrary bytes to the reading loop twice: through a ReadLine()
// that cuts the input into lines, and as a stream through the default
// ReadLine(). Every record delivered must lie in the line it came from.
//
// Then to the image reader, stopping at the first problem and reading on:
// its ranges are sorted, disjoint and not adjacent, and add up to
// DataBytes(); `problems` counts the findings marked as problems, at most
// one when it stops; and a file without a problem gives an image that holds,
// at every address a plain reader delivered data for, the byte delivered
// last there, and nothing else.
//
// Then to the Intel HEX reader, the same two ways: the same checks of its
// image and report, every byte held from a line of the file, and what it
// holds when it stops is within what it holds when it reads on, byte for
// byte. The TI-TXT reader likewise, and every byte it holds lies on a
// line it read. And to the ELF reader, from memory: the same checks, and every
// byte held is the byte of the file at the offset it came from; and from
// a descriptor, whole and to ElfFileSource, whose runs must be the bytes
// of that reading.
//
// And to the reading loop of an object without a ReadLine() of its own,
// which takes the input a block at a time: from memory and from a regular
// file, it must make the same calls, with the same fields, line buffer and
// messages on the same lines, as the line-by-line way.
//
// The image reader again from a regular file, checking and decoding as
// the command does, against the reading from memory. And, as a block of a
// file read ahead, to the block decoder: every record
// of every run it finds must be a line the reader's own fast path takes,
// with the type, address and bytes the run gives it.

#include <stdlib.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "src/formats/srec/srecord_codec.h"
#include "src/formats/text/decoded_block.h"
#include "src/formats/text/line_scanner.h"
#include "srecord/elf_reader.h"
#include "srecord/ihex.h"
#include "srecord/srecord_file.h"
#include "srecord/srecord_image_reader.h"
#include "srecord/ti_txt.h"

namespace trellic {
namespace {

// The ranges an image holds; a listing that fails (memory) is a finding.
std::vector<ImageRange> HeldRanges(const MemoryImage& image) {
  std::vector<ImageRange> ranges;
  if (!image.Ranges(&ranges)) {
    std::abort();
  }
  return ranges;
}

// Decoded data sits at the start of the line buffer, and each byte took two
// digits of a line that also held "S", the type, the count, at least two
// address bytes and the checksum: 10 characters more.
bool InsideLine(const SRecordFile& file, const uint8_t* data, int32_t length,
                size_t lineLength) {
  return data == reinterpret_cast<const uint8_t*>(file.lineBuffer) &&
         length > 0 && length <= 252 &&
         2 * static_cast<size_t>(length) + 10 <= lineLength;
}

class FuzzReader : public SRecordFile {
 public:
  FuzzReader(const uint8_t* data, size_t size, bool fromStream, int answer)
      : next_(data),
        end_(data + size),
        fromStream_(fromStream),
        answer_(answer) {}

  int Error(const char*, ...) override { return answer_; }

  int ReadLine(char* buffer, int size) override {
    if (fromStream_) {
      const int result = SRecordFile::ReadLine(buffer, size);
      lineLength_ = result ? std::strlen(buffer) : 0;
      return result;
    }
    if (next_ == end_) {
      return 0;
    }
    int n = 0;
    while (n < size - 1 && next_ < end_) {
      const char c = static_cast<char>(*next_++);
      buffer[n++] = c;
      if (c == '\n') {
        break;
      }
    }
    buffer[n] = '\0';
    lineLength_ = std::strlen(buffer);
    return 1;
  }

  int OnData(uint32_t, const uint8_t* data, int32_t length) override {
    if (!InsideLine(*this, data, length, lineLength_)) {
      std::abort();
    }
    checksum_ += data[length - 1];
    return 1;
  }

 private:
  const uint8_t* next_;
  const uint8_t* end_;
  bool fromStream_;
  int answer_;
  size_t lineLength_ = 0;
  unsigned checksum_ = 0;
};

// What the data records delivered leave at each address.
class LastBytes : public SRecordFile {
 public:
  int Error(const char*, ...) override { return 0; }

  int OnData(uint32_t address, const uint8_t* data, int32_t length) override {
    if (recordType >= 1 && recordType <= 4) {  // data records only
      for (int32_t i = 0; i < length; ++i) {
        bytes[address + static_cast<uint32_t>(i)] = data[i];
      }
    }
    return 1;
  }

  std::map<uint32_t, uint8_t> bytes;
};

FILE* OpenBytes(const uint8_t* data, size_t size) {
  return fmemopen(const_cast<uint8_t*>(data), size, "r");
}

void Check(bool holds) {
  if (!holds) {
    std::abort();
  }
}

// The same file read as it is taken, on a second thread: the runs ascend
// and hold the image's bytes; unless a record went back, the same findings
// and result as `image`'s reading.
void CheckFileSource(const uint8_t* data, size_t size,
                     const SRecordImageReader& image, int result) {
  FILE* stream = OpenBytes(data, size);
  if (stream == nullptr) {
    return;
  }
  SRecordFileSource source;
  source.reader.stopAtProblem = image.stopAtProblem;
  source.reader.maxSize = image.maxSize;
  source.reader.stream = stream;
  if (!source.Start()) {
    std::fclose(stream);
    return;
  }
  uint32_t address = 0;
  const uint8_t* bytes = nullptr;
  uint32_t length = 0;
  uint64_t end = 0;
  uint64_t taken = 0;
  bool first = true;
  while (source.NextRun(&address, &bytes, &length)) {
    Check(length > 0 && (first || address >= end));
    first = false;
    for (uint32_t i = 0; i < length; ++i) {
      Check(result == 0 || image.ByteAt(address + i) == bytes[i]);
    }
    end = uint64_t{address} + length;
    taken += length;
  }
  std::fclose(stream);
  if (source.WentBack()) {
    Check(source.Failed());
    return;
  }
  Check(source.Failed() == (result == 0));
  Check(source.reader.findings.size() == image.findings.size());
  for (size_t i = 0; i < image.findings.size(); ++i) {
    Check(source.reader.findings[i].code == image.findings[i].code);
    Check(source.reader.findings[i].line == image.findings[i].line);
    Check(source.reader.findings[i].text == image.findings[i].text);
  }
  Check(result == 0 || taken == image.DataBytes());
  Check(source.reader.terminationType == image.terminationType);
}

// The same findings, in the same order, with the same lines.
void CheckSameFindings(const SRecordImageReader& a,
                       const SRecordImageReader& b) {
  Check(a.findings.size() == b.findings.size());
  for (size_t i = 0; i < a.findings.size() && i < b.findings.size(); ++i) {
    Check(a.findings[i].code == b.findings[i].code);
    Check(a.findings[i].line == b.findings[i].line);
    Check(a.findings[i].text == b.findings[i].text);
  }
}

// The bytes of the file at `path`, or "<none>".
std::string FileBytes(const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return "<none>";
  }
  std::string bytes;
  char block[4096];
  size_t n;
  while ((n = std::fread(block, 1, sizeof block, file)) > 0) {
    bytes.append(block, n);
  }
  std::fclose(file);
  return bytes;
}

// From a regular file, which can be read again, checking and decoding
// take their own ways (records that go back are gathered and sorted; a
// decoding writes as the records ascend), and must give what reading from
// memory gives: the result, the findings with their lines, the ranges, and
// the bytes of the decoded file.
// A folder of this process's, gone when it ends (its name in an array,
// which outlives every exit handler); empty if it cannot be made.
const std::string& Folder() {
  static char name[] = "/tmp/read_fuzz.XXXXXX";
  static const std::string folder = [] {
    if (mkdtemp(name) == nullptr) {
      return std::string();
    }
    std::atexit([] {
      for (const char* file : {"/in.srec", "/file.bin", "/memory.bin", ""}) {
        std::remove((std::string(name) + file).c_str());
      }
    });
    return std::string(name);
  }();
  return folder;
}

// The input as the regular file Folder()/in.srec; false if it cannot be.
bool WriteInput(const uint8_t* data, size_t size) {
  if (Folder().empty()) {
    return false;
  }
  FILE* file = std::fopen((Folder() + "/in.srec").c_str(), "wb");
  if (file == nullptr) {
    return false;
  }
  const bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

void CheckFromFile(const uint8_t* data, size_t size,
                   const SRecordImageReader& image, int result) {
  if (!WriteInput(data, size)) {
    return;
  }
  const std::string& folder = Folder();
  const std::string input = folder + "/in.srec";
  SRecordImageReader scanned;
  scanned.stopAtProblem = image.stopAtProblem;
  scanned.maxSize = image.maxSize;
  scanned.stream = std::fopen(input.c_str(), "rb");
  if (scanned.stream == nullptr) {
    return;
  }
  Check(scanned.ScanImage() == result);
  std::fclose(scanned.stream);
  scanned.stream = nullptr;
  CheckSameFindings(scanned, image);
  Check(scanned.ranges.size() == image.ranges.size());
  for (size_t i = 0; i < scanned.ranges.size() && i < image.ranges.size();
       ++i) {
    Check(scanned.ranges[i].first == image.ranges[i].first &&
          scanned.ranges[i].last == image.ranges[i].last);
  }
  Check(scanned.dataRecords == image.dataRecords);
  Check(scanned.lineNumber == image.lineNumber);
  if (!image.stopAtProblem) {
    return;  // decoding stops at the first problem
  }
  // Decoded from the file and from memory, into outputs that were there.
  const std::string fromFile = folder + "/file.bin";
  const std::string fromMemory = folder + "/memory.bin";
  for (const std::string& path : {fromFile, fromMemory}) {
    FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr || std::fputs("as it was", out) < 0) {
      std::abort();
    }
    std::fclose(out);
  }
  SRecordImageReader fileDecoder;
  fileDecoder.maxSize = image.maxSize;
  fileDecoder.stream = std::fopen(input.c_str(), "rb");
  SRecordImageReader memoryDecoder;
  memoryDecoder.maxSize = image.maxSize;
  memoryDecoder.stream = OpenBytes(data, size);
  if (fileDecoder.stream == nullptr || memoryDecoder.stream == nullptr) {
    std::abort();
  }
  const int fileResult = fileDecoder.DecodeToFile(fromFile.c_str());
  const int memoryResult = memoryDecoder.DecodeToFile(fromMemory.c_str());
  std::fclose(fileDecoder.stream);
  std::fclose(memoryDecoder.stream);
  fileDecoder.stream = nullptr;
  memoryDecoder.stream = nullptr;
  Check(fileResult == memoryResult);
  CheckSameFindings(fileDecoder, memoryDecoder);
  Check(FileBytes(fromFile) == FileBytes(fromMemory));
}

void CheckImage(const uint8_t* data, size_t size, bool stopAtProblem) {
  FILE* stream = OpenBytes(data, size);
  if (stream == nullptr) {
    return;
  }
  SRecordImageReader image;
  image.stopAtProblem = stopAtProblem;
  image.maxSize = 1 << 20;
  image.stream = stream;
  const int result = image.ReadImage();
  std::fclose(stream);

  // The list keeps the first MAX_KEPT findings and counts the others.
  uint64_t problems = image.report.omittedProblems;
  for (const auto& finding : image.findings) {
    problems += finding.problem ? 1 : 0;
  }
  Check(problems == static_cast<uint64_t>(image.problems));
  Check(image.findings.size() <= FindingList::MAX_KEPT);
  Check(result == (problems == 0 ? 1 : 0));
  Check(!stopAtProblem || problems <= 1);
  uint64_t bytes = 0;
  for (size_t i = 0; i < image.ranges.size(); ++i) {
    const auto& range = image.ranges[i];
    Check(range.first <= range.last);
    // Sorted, apart, with a gap between.
    Check(i == 0 || uint64_t{image.ranges[i - 1].last} + 1 < range.first);
    bytes += uint64_t{range.last} - range.first + 1;
  }
  Check(bytes == image.DataBytes());
  Check(image.ImageSize() <= image.maxSize);
  if (stopAtProblem) {
    CheckFileSource(data, size, image, result);  // as the command reads it
  }
  CheckFromFile(data, size, image, result);
  if (problems != 0) {
    return;
  }

  stream = OpenBytes(data, size);
  if (stream == nullptr) {
    return;
  }
  LastBytes plain;
  plain.stream = stream;
  plain.ReadRecords();
  std::fclose(stream);
  Check(plain.bytes.size() == image.DataBytes());
  size_t range = 0;
  for (const auto& [address, byte] : plain.bytes) {
    while (range < image.ranges.size() && image.ranges[range].last < address) {
      ++range;
    }
    Check(range < image.ranges.size() && image.ranges[range].first <= address);
    Check(image.ByteAt(address) == byte);
  }
}

// What holds for the image and report of any reader: ranges sorted, apart
// and adding up to Size(); every problem counted, kept or not; the result
// 1 exactly when there is none; at most one problem if it stops at one.
void CheckReport(const MemoryImage& image, const FindingList& report,
                 int result, bool stops) {
  uint64_t bytes = 0;
  const std::vector<ImageRange> ranges = HeldRanges(image);
  for (size_t i = 0; i < ranges.size(); ++i) {
    Check(ranges[i].first <= ranges[i].last);
    Check(i == 0 || uint64_t{ranges[i - 1].last} + 1 < ranges[i].first);
    bytes += uint64_t{ranges[i].last} - ranges[i].first + 1;
  }
  Check(bytes == image.Size());
  Check(image.Empty() == ranges.empty());
  Check(ranges.empty() || (image.Lowest() == ranges.front().first &&
                           image.Highest() == ranges.back().last));
  uint64_t problems = report.omittedProblems;
  for (const Finding& finding : report.kept) {
    problems += finding.problem ? 1 : 0;
  }
  Check(problems == report.problems);
  Check(report.kept.size() <= FindingList::MAX_KEPT);
  Check(result == (report.problems == 0 ? 1 : 0));
  Check(!stops || report.problems <= 1);
}

// Calls `each(address)` for every address held, up to `limit` of them.
template <typename Each>
void ForEachHeld(const MemoryImage& image, uint64_t limit, Each each) {
  uint64_t seen = 0;
  for (const ImageRange& range : HeldRanges(image)) {
    for (uint64_t a = range.first; a <= range.last && seen < limit;
         ++a, ++seen) {
      each(static_cast<uint32_t>(a));
    }
  }
}

void CheckDecodedBlock(const uint8_t* data, size_t size) {
  using trellic::internal::BlockRun;
  using trellic::internal::DecodedBlock;
  const size_t length =
      std::min(size, trellic::internal::LineScanner::BLOCK_SIZE);
  // The block's bytes and the padding a decoder may read.
  std::vector<char> text(length + trellic::internal::LineScanner::PADDING, 'x');
  std::memcpy(text.data(), data, length);
  static DecodedBlock block;
  trellic::internal::DecodeSRecordBlock(text.data(), length, &block);
  if (block.runs > DecodedBlock::MAX_RUNS) {
    std::abort();
  }
  size_t after = 1;  // the first line is never taken
  size_t bytes = 0;
  for (size_t i = 0; i < block.runs; ++i) {
    const BlockRun& run = block.run[i];
    if (run.start < after || run.records == 0 || run.length == 0 ||
        run.type < 1 || run.type > 3 || run.bytes != bytes) {
      std::abort();
    }
    for (uint32_t k = 0; k < run.records; ++k) {
      const size_t at = run.start + size_t{k} * run.step;
      const char* line = text.data() + at;
      const int count = trellic::internal::DecodeHexByte(line + 2);
      if (at + run.step >= length || (line[-1] != '\n' && line[-1] != '\r') ||
          count < 0) {
        std::abort();
      }
      const size_t textLength = 2 + 2 * (static_cast<size_t>(count) + 1);
      uint8_t decoded[256 + trellic::internal::FAST_DECODE_SLACK];
      SRecordLine record;
      if (trellic::internal::WithLineEnd(line, textLength, length - at) !=
              run.step ||
          !trellic::internal::DecodeRecordFast(line, textLength, decoded,
                                               &record) ||
          record.type != run.type ||
          uint64_t{record.address} !=
              uint64_t{run.address} + uint64_t{k} * run.length ||
          record.length != static_cast<int32_t>(run.length) ||
          std::memcmp(decoded + 1 + AddressBytes(record.type),
                      block.data + run.bytes + size_t{k} * run.length,
                      run.length) != 0) {
        std::abort();
      }
    }
    after = run.start + size_t{run.records} * run.step;
    bytes += size_t{run.records} * run.length;
  }
  if (bytes > DecodedBlock::MAX_BYTES) {
    std::abort();
  }
}

void CheckIntelHex(const uint8_t* data, size_t size) {
  IntelHexReader stopping;
  IntelHexReader reading;
  reading.stopAtProblem = false;
  for (IntelHexReader* reader : {&stopping, &reading}) {
    FILE* stream = OpenBytes(data, size);
    if (stream == nullptr) {
      return;
    }
    const int result = reader->ReadImage(stream);
    std::fclose(stream);
    CheckReport(reader->image, reader->report, result, reader->stopAtProblem);
    // A byte can only come from a line of the file.
    ForEachHeld(reader->image, 1 << 16, [&](uint32_t address) {
      ImageOrigin origin;
      Check(reader->image.OriginOf(address, &origin));
      Check(origin.line >= 1 && origin.line <= reader->lineNumber);
      Check(!origin.hasOffset);
    });
  }
  // Stopping reads a beginning of what reading on reads.
  Check(stopping.image.Size() <= reading.image.Size());
  ForEachHeld(stopping.image, 1 << 16, [&](uint32_t address) {
    Check(reading.image.Holds(address));
    Check(reading.image.ByteAt(address) == stopping.image.ByteAt(address));
  });
}

void CheckTiTxt(const uint8_t* data, size_t size) {
  TiTxtReader stopping;
  TiTxtReader reading;
  reading.stopAtProblem = false;
  for (TiTxtReader* reader : {&stopping, &reading}) {
    FILE* stream = OpenBytes(data, size);
    if (stream == nullptr) {
      return;
    }
    const int result = reader->ReadImage(stream);
    std::fclose(stream);
    CheckReport(reader->image, reader->report, result, reader->stopAtProblem);
    Check(reader->image.Size() <= reader->dataBytes);
    Check(reader->dataLines <= static_cast<uint64_t>(reader->lineNumber));
    Check(reader->endLine <= reader->lineNumber);
    ForEachHeld(reader->image, 1 << 16, [&](uint32_t address) {
      ImageOrigin origin;
      Check(reader->image.OriginOf(address, &origin));
      Check(origin.line >= 1 && origin.line <= reader->lineNumber);
      Check(!origin.hasOffset);
    });
  }
  // Stopping reads a beginning of what reading on reads.
  Check(stopping.image.Size() <= reading.image.Size());
  ForEachHeld(stopping.image, 1 << 16, [&](uint32_t address) {
    Check(reading.image.Holds(address));
    Check(reading.image.ByteAt(address) == stopping.image.ByteAt(address));
  });
}

void CheckElf(const uint8_t* data, size_t size) {
  ElfReader reader;
  const int result = reader.ReadMemory(data, size);
  CheckReport(reader.image, reader.report, result, true);
  Check(result == 0 || reader.elfClass == 32 || reader.elfClass == 64);
  // Every byte is the file's byte at its offset.
  ForEachHeld(reader.image, 1 << 16, [&](uint32_t address) {
    ImageOrigin origin;
    Check(reader.image.OriginOf(address, &origin));
    Check(origin.hasOffset && origin.offset < size);
    Check(data[origin.offset] == reader.image.ByteAt(address));
  });
  if (size < 4 || std::memcmp(data,
                              "\x7f"
                              "ELF",
                              4) != 0) {
    return;
  }
  // The same file from a descriptor, read whole and as runs taken one at
  // a time: the runs are refused where the reading is (pieces that share
  // an address aside, which only the image compares), and are its bytes
  // where it reads.
  const int fd = memfd_create("elf", 0);
  if (fd < 0) {
    return;
  }
  if (write(fd, data, size) == static_cast<ssize_t>(size)) {
    ElfReader file;
    const int read = file.ReadDescriptor(fd);
    CheckReport(file.image, file.report, read, true);
    ElfFileSource source;
    const int opened = source.Open(fd);
    Check(opened == 0 || read == 1);
    Check(opened == 1 || source.Overlapping() || read == 0);
    Check(opened == 1 || source.Overlapping() || source.report.problems > 0);
    uint32_t address = 0;
    const uint8_t* bytes = nullptr;
    uint32_t length = 0;
    uint64_t taken = 0;
    while (source.NextRun(&address, &bytes, &length)) {
      Check(opened == 1);
      for (uint32_t i = 0; i < length; ++i) {
        Check(file.image.Holds(address + i) &&
              file.image.ByteAt(address + i) == bytes[i]);
      }
      taken += length;
    }
    Check(!source.Failed());
    Check(opened == 0 || taken == file.image.Size());
  }
  close(fd);
}

}  // namespace

// Every call of a reading loop, with the fields and the line buffer at each
// OnData() (its data bytes and the rest of its line) and the line of each
// Error(): what the two ways of reading must agree on.
template <typename Base>
class LoggingAs : public Base {
 public:
  explicit LoggingAs(int answer) : answer_(answer) {}
  int Error(const char* format, ...) override {
    log += std::string(format) + " @" + std::to_string(this->lineNumber) + "\n";
    return answer_;
  }
  int OnData(uint32_t address, const uint8_t* data, int32_t length) override {
    const SRecordFile& f = *this;
    Check(data == reinterpret_cast<const uint8_t*>(f.lineBuffer) &&
          data == f.recordData && address == f.recordAddress &&
          length == f.recordLength && length > 0);
    log += std::to_string(f.lineNumber) + " " + std::to_string(f.recordType) +
           " " + std::to_string(address) + " " + std::to_string(f.checksumSum) +
           " ";
    log.append(reinterpret_cast<const char*>(data),
               static_cast<size_t>(length));
    log += "|" + std::string(f.lineBuffer + length) + "\n";
    return 1;
  }
  std::string End(int result) const {
    const SRecordFile& f = *this;
    return std::to_string(result) + " " + std::to_string(f.startAddress) + " " +
           std::to_string(f.lineNumber) + " " + std::to_string(f.skippedLines) +
           " " + std::to_string(f.firstSkippedLine);
  }
  std::string log;

 private:
  int answer_;
};

using Logging = LoggingAs<SRecordFile>;
using LoggingBlocks = LoggingAs<SRecordBlockReader>;

// Reads through a ReadLine() of its own: a line at a time.
class LoggingLines : public Logging {
 public:
  using Logging::Logging;
  int ReadLine(char* buffer, int size) override {
    return SRecordFile::ReadLine(buffer, size);
  }
};

// The reading loop of an SRecordBlockReader takes the input a block at a
// time, from memory on this thread and from a regular file on other
// threads: each must make the calls the line-by-line way makes.
void CheckBlocksAsLines(const uint8_t* data, size_t size, int answer) {
  FILE* stream = OpenBytes(data, size);
  if (stream == nullptr) {
    return;
  }
  LoggingLines lines(answer);
  lines.stream = stream;
  const std::string end = lines.End(lines.ReadRecords());
  std::fclose(stream);
  stream = OpenBytes(data, size);
  if (stream == nullptr) {
    return;
  }
  LoggingBlocks memory(answer);
  memory.stream = stream;
  Check(memory.End(memory.ReadRecords()) == end);
  std::fclose(stream);
  Check(memory.log == lines.log);
  if (!WriteInput(data, size)) {
    return;
  }
  LoggingBlocks file(answer);
  Check(file.End(file.ReadFile((Folder() + "/in.srec").c_str())) == end);
  Check(file.log == lines.log);
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const int answer : {0, 1}) {
    FuzzReader lines(data, size, false, answer);
    lines.ReadRecords();

    if (size == 0) {
      continue;
    }
    FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (stream == nullptr) {
      continue;
    }
    FuzzReader streamed(data, size, true, answer);
    streamed.stream = stream;
    streamed.ReadRecords();
    std::fclose(stream);
    CheckBlocksAsLines(data, size, answer);
  }
  if (size != 0) {
    CheckImage(data, size, true);
    CheckImage(data, size, false);
    CheckIntelHex(data, size);
    CheckTiTxt(data, size);
    CheckDecodedBlock(data, size);
  }
  // ReadMemory() needs bytes to point at, even none.
  static const uint8_t NONE = 0;
  CheckElf(size == 0 ? &NONE : data, size);
  return 0;
}

}  // namespace trellic
