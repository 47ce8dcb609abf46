// Gathering an S-record file into a memory image, with the checks a file
// must pass before it goes to flash.

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <map>
#include <memory>
#include <new>
#include <string>

#include "srecord/replacing_output.h"
#include "srecord/srecord_file.h"
#include "srecord/stdio_unlocked.h"

namespace {

#if defined(__GNUC__)
__attribute__((format(printf, 1, 0)))
#endif
std::string
Format(const char* format, va_list args) {
  char text[512];
  std::vsnprintf(text, sizeof text, format, args);
  return text;
}

}  // namespace

// The image in pages that exist only where data was put, and the ranges of
// addresses that hold data, adjacent ones merged.
struct SRecordImageReader::Pages {
  // Small pages: a file with records far apart costs a page per record.
  static constexpr uint32_t PAGE_BITS = 12;
  static constexpr uint32_t PAGE_SIZE = uint32_t{1} << PAGE_BITS;

  explicit Pages(uint8_t fillByte) : fill(fillByte) {}

  // The page holding `address`, made (filled) if `make`; null if absent
  // and not made, or if memory ran out.
  uint8_t* Page(uint32_t address, bool make) {
    const uint32_t key = address >> PAGE_BITS;
    if (lastPage != nullptr && key == lastKey) {
      return lastPage;
    }
    auto found = pages.find(key);
    if (found == pages.end()) {
      if (!make) {
        return nullptr;
      }
      std::unique_ptr<uint8_t[]> page(new (std::nothrow) uint8_t[PAGE_SIZE]);
      if (page == nullptr) {
        return nullptr;
      }
      std::memset(page.get(), fill, PAGE_SIZE);
      found = pages.emplace(key, std::move(page)).first;
    }
    lastKey = key;
    lastPage = found->second.get();
    return lastPage;
  }

  // Copies `length` bytes to `address` on. False if memory ran out.
  bool Put(uint32_t address, const uint8_t* data, uint32_t length) {
    const uint32_t within = address & (PAGE_SIZE - 1);
    if (lastPage != nullptr && (address >> PAGE_BITS) == lastKey &&
        within + length <= PAGE_SIZE) {
      std::memcpy(lastPage + within, data, length);  // the usual record
      return true;
    }
    while (length > 0) {
      uint8_t* page = Page(address, true);
      if (page == nullptr) {
        return false;
      }
      const uint32_t offset = address & (PAGE_SIZE - 1);
      uint32_t n = PAGE_SIZE - offset;
      if (n > length) {
        n = length;
      }
      std::memcpy(page + offset, data, n);
      address += n;
      data += n;
      length -= n;
    }
    return true;
  }

  // The first address in [first, last] whose stored byte differs from
  // `data` (which starts at `start`), or false if none does.
  bool Differs(uint32_t first, uint32_t last, uint32_t start,
               const uint8_t* data, uint32_t* at) {
    for (uint64_t a = first; a <= last; ++a) {
      const auto address = static_cast<uint32_t>(a);
      const uint8_t* page = Page(address, false);
      const uint8_t stored =
          page != nullptr ? page[address & (PAGE_SIZE - 1)] : fill;
      if (stored != data[address - start]) {
        *at = address;
        return true;
      }
    }
    return false;
  }

  uint8_t fill;
  std::map<uint32_t, std::unique_ptr<uint8_t[]>> pages;
  uint32_t lastKey = 0;
  uint8_t* lastPage = nullptr;
  // first address -> last address, both included.
  std::map<uint32_t, uint32_t> ranges;
  // The range the last record extended: records usually follow each other.
  std::map<uint32_t, uint32_t>::iterator hint = ranges.end();
  uint32_t lowest = 0;
  uint32_t highest = 0;
  // For the usual record, which starts where the hint range ends: the
  // address it starts at (none before the first record), and the highest
  // last address that keeps it short of the next range and within the size
  // limit.
  uint64_t expected = ~uint64_t{0};
  uint64_t quickLast = 0;
};

SRecordImageReader::SRecordImageReader() = default;
SRecordImageReader::~SRecordImageReader() = default;

void SRecordImageReader::Reset() {
  pages_.reset(new (std::nothrow) Pages(fill));
  findings.clear();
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
  badLine_ = 0;
  stopped_ = false;
  afterEndReported_ = false;
}

int SRecordImageReader::Error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  const int32_t line = reading_ ? lineNumber : 0;
  findings.push_back({line, true, Format(format, args)});
  va_end(args);
  ++problems;
  badLine_ = line;
  if (!reading_ || stopAtProblem) {
    stopped_ = true;
    return 0;
  }
  return 1;
}

int SRecordImageReader::Problem(int32_t line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  findings.push_back({line, true, Format(format, args)});
  va_end(args);
  ++problems;
  if (stopAtProblem) {
    stopped_ = true;
  }
  return 0;
}

void SRecordImageReader::Warning(int32_t line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  findings.push_back({line, false, Format(format, args)});
  va_end(args);
}

int SRecordImageReader::OnData(uint32_t address, const uint8_t* data,
                               int32_t length) {
  return Store(address, data, length);
}

int SRecordImageReader::Store(uint32_t address, const uint8_t* data,
                              int32_t length) {
  if (length <= 0) {
    return 1;
  }
  Pages& image = *pages_;
  const uint64_t end = uint64_t{address} + static_cast<uint64_t>(length) - 1;
  if (address == image.expected && end <= image.quickLast) {
    // Right after the range the last record extended, short of the next
    // one and within maxSize: every check below would pass.
    if (!image.Put(address, data, static_cast<uint32_t>(length))) {
      return Problem(lineNumber, "memory error");
    }
    image.hint->second = static_cast<uint32_t>(end);
    image.expected = end + 1;
    if (end > image.highest) {
      image.highest = static_cast<uint32_t>(end);
    }
    return 1;
  }
  if (end > 0xFFFFFFFFu) {
    return Problem(lineNumber, "data at %08" PRIX32 " runs past FFFFFFFF",
                   address);
  }
  const auto last = static_cast<uint32_t>(end);
  if (hasBaseAddress && address < baseAddress) {
    return Problem(lineNumber,
                   "data at %08" PRIX32
                   " is below the first address %08" PRIX32,
                   address, baseAddress);
  }
  const bool first = image.ranges.empty();
  const uint32_t lowest =
      hasBaseAddress ? baseAddress
      : first        ? address
                     : (address < image.lowest ? address : image.lowest);
  const uint32_t highest = first || last > image.highest ? last : image.highest;
  if (uint64_t{highest} - lowest + 1 > maxSize) {
    return Problem(lineNumber,
                   "data from %08" PRIX32 " to %08" PRIX32
                   " spans more than %" PRIu64 " bytes",
                   lowest, highest, maxSize);
  }
  auto& spans = image.ranges;
  auto& hint = image.hint;
  // Every range that overlaps or touches [address, last].
  auto it = spans.upper_bound(address);
  if (it != spans.begin()) {
    auto before = std::prev(it);
    if (before->second >= address ||
        (before->second != 0xFFFFFFFFu && before->second + 1 == address)) {
      it = before;
    }
  }
  uint32_t mergedFirst = address;
  uint32_t mergedLast = last;
  auto from = it;
  for (; it != spans.end() && (last == 0xFFFFFFFFu || it->first <= last + 1);
       ++it) {
    const uint32_t overlapFirst = it->first > address ? it->first : address;
    const uint32_t overlapLast = it->second < last ? it->second : last;
    uint32_t differs = 0;
    if (overlapFirst <= overlapLast &&
        image.Differs(overlapFirst, overlapLast, address, data, &differs)) {
      return Problem(lineNumber,
                     "data at %08" PRIX32
                     " differs from what an earlier record put there",
                     differs);
    }
    if (it->first < mergedFirst) {
      mergedFirst = it->first;
    }
    if (it->second > mergedLast) {
      mergedLast = it->second;
    }
  }
  if (!image.Put(address, data, static_cast<uint32_t>(length))) {
    return Problem(lineNumber, "memory error");
  }
  spans.erase(from, it);
  hint = spans.emplace(mergedFirst, mergedLast).first;
  // Where the next range begins; 2^32 if there is none.
  const auto after = std::next(hint);
  const uint64_t nextFirst =
      after == spans.end() ? uint64_t{1} << 32 : uint64_t{after->first};
  image.lowest = first || address < image.lowest ? address : image.lowest;
  image.highest = highest;
  // The next record may take the quick way if it follows this range, ends
  // before the next range begins, and keeps the span within maxSize.
  image.expected = uint64_t{image.hint->second} + 1;
  const uint64_t spanLast = uint64_t{lowest} + maxSize - 1;
  image.quickLast = nextFirst - 2;
  if (maxSize == 0 || spanLast < image.quickLast) {
    image.quickLast = maxSize == 0 ? 0 : spanLast;
  }
  if (image.quickLast > 0xFFFFFFFFu) {
    image.quickLast = 0xFFFFFFFFu;
  }
  return 1;
}

int SRecordImageReader::ReadImageFile(const char* path) {
  stream = std::fopen(path, "r");
  if (stream == nullptr) {
    Reset();
    Problem(0, "Can not open file %s", path);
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
  Reset();
  if (lineBuffer == nullptr || pages_ == nullptr) {
    Problem(0, "Can not allocate line buffer");
    return 0;
  }
  if (stream == nullptr) {
    Problem(0, "read error");
    return 0;
  }
  StartReading();
  reading_ = true;
  while (!stopped_ && ReadRecord()) {
    if (badLine_ == lineNumber && badLine_ != 0) {
      continue;  // a checksum error, reported: its data is not taken
    }
    const int32_t line = lineNumber;
    if (recordType == 0) {
      if (!hasHeader) {
        hasHeader = true;
        headerBytes.assign(recordData, recordData + recordLength);
      }
    } else if (recordType <= 4) {
      if (terminationType != 0 && !afterEndReported_) {
        afterEndReported_ = true;
        Problem(line, "data record after the termination record on line %d",
                static_cast<int>(terminationLine));
      }
      ++dataRecords;
      dataTypes |= uint32_t{1} << recordType;
      if (!stopped_) {
        Store(recordAddress, recordData, recordLength);
      }
    } else if (recordType <= 6) {
      countRecordType = recordType;
      countRecordValue = recordAddress;
      countRecordLine = line;
      countMatches = recordAddress == dataRecords;
      if (!countMatches) {
        Problem(line,
                "count record says %" PRIu32 " data records, %" PRIu32
                " came before it",
                recordAddress, dataRecords);
      }
      if (recordLength > 0) {
        Warning(line, "count record carries %d data bytes, not taken",
                static_cast<int>(recordLength));
      }
    } else {
      terminationType = recordType;
      terminationLine = line;
      startAddress = recordAddress;
    }
  }
  reading_ = false;
  EndReading();
  // A read error looks like the end of the input to the reading loop.
  if (std::ferror(stream)) {
    if (path_ != nullptr) {
      Problem(0, "Can not read file %s", path_);
    } else {
      Problem(0, "read error");
    }
  }
  Finish();
  return problems == 0 ? 1 : 0;
}

void SRecordImageReader::Finish() {
  ranges.clear();
  for (const auto& [first, last] : pages_->ranges) {
    ranges.push_back({first, last});
  }
  if (stopped_) {
    return;  // stopped at a problem: the rest of the file is unknown
  }
  if (!hasHeader) {
    Warning(0, "no header record");
  }
  if (skippedLines > 0) {
    Warning(firstSkippedLine, "%d lines that do not begin with S skipped",
            static_cast<int>(skippedLines));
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
    Warning(0, "data records of more than one type: %s", types.c_str());
  }
  if (terminationType == 0) {
    Warning(0, "no termination record: the file may have been cut short");
  } else if (widest != 0 && terminationType != TrailerTypeFor(widest)) {
    Warning(terminationLine,
            "termination record S%d does not match the S%d data records",
            static_cast<int>(terminationType), widest);
  }
}

uint32_t SRecordImageReader::FirstAddress() const {
  if (hasBaseAddress) {
    return baseAddress;
  }
  return pages_ == nullptr || pages_->ranges.empty() ? 0 : pages_->lowest;
}

uint64_t SRecordImageReader::ImageSize() const {
  if (pages_ == nullptr || pages_->ranges.empty()) {
    return 0;
  }
  return uint64_t{pages_->highest} - FirstAddress() + 1;
}

uint64_t SRecordImageReader::DataBytes() const {
  uint64_t bytes = 0;
  if (pages_ != nullptr) {
    for (const auto& [first, last] : pages_->ranges) {
      bytes += uint64_t{last} - first + 1;
    }
  }
  return bytes;
}

uint8_t SRecordImageReader::ByteAt(uint32_t address) const {
  if (pages_ == nullptr) {
    return fill;
  }
  const auto found = pages_->pages.find(address >> Pages::PAGE_BITS);
  return found == pages_->pages.end()
             ? fill
             : found->second[address & (Pages::PAGE_SIZE - 1)];
}

int SRecordImageReader::WriteImage(FILE* output) {
  constexpr size_t kBlock = 1 << 20;
  std::unique_ptr<uint8_t[]> block(new (std::nothrow) uint8_t[kBlock]);
  if (block == nullptr) {
    return 0;
  }
  uint64_t address = FirstAddress();
  const uint64_t end = address + ImageSize();
  while (address < end) {
    size_t used = 0;
    while (used < kBlock && address < end) {
      const auto at = static_cast<uint32_t>(address);
      const uint32_t offset = at & (Pages::PAGE_SIZE - 1);
      uint64_t n = Pages::PAGE_SIZE - offset;
      if (n > kBlock - used) {
        n = kBlock - used;
      }
      if (n > end - address) {
        n = end - address;
      }
      const auto found = pages_->pages.find(at >> Pages::PAGE_BITS);
      if (found == pages_->pages.end()) {
        std::memset(block.get() + used, fill, n);
      } else {
        std::memcpy(block.get() + used, found->second.get() + offset, n);
      }
      used += n;
      address += n;
    }
    if (!srecord_internal::PutBytes(reinterpret_cast<const char*>(block.get()),
                                    used, output)) {
      return 0;
    }
  }
  return 1;
}

int SRecordImageReader::WriteBinaryFile(const char* path) {
  srecord_internal::ReplacingOutput output;
  FILE* file = output.Open(path);
  if (file == nullptr) {
    return Error("Can not open file %s", path);
  }
  if (WriteImage(file) && output.Commit()) {
    return 1;
  }
  output.Abandon();
  return Error("Can not write file %s", path);
}

int SRecordImageReader::WriteBinaryTo(FILE* output, const char* name) {
  if (WriteImage(output) && std::fflush(output) == 0 && !std::ferror(output)) {
    return 1;
  }
  return Error("Can not write file %s", name);
}
