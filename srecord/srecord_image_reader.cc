// Gathering an S-record file into a memory image, with the checks a file
// must pass before it goes to flash.

#include "srecord/srecord_image_reader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "srecord/binary_image.h"
#include "srecord/image_format.h"
#include "srecord/line_scanner.h"
#include "srecord/srecord_codec.h"

// The state of one reading.
struct SRecordImageReader::Scan {
  // The number AddInput() gives this input in `image`, stored with each record's bytes so that a
  // conflict can name where they came from. Read() gives up on a negative one.
  int32_t origin = -1;
  // The decoded data bytes of the record at hand.
  uint8_t data[256];
  // Lines that began with "S": records, sound or not.
  uint32_t recordLines = 0;
  bool countEndsFile = false;
  // Set at the first data record after a termination record, so that many such records give one
  // finding instead of one each.
  bool afterEndReported = false;
};

SRecordImageReader::SRecordImageReader() = default;
SRecordImageReader::~SRecordImageReader() = default;

// Puts back what an earlier reading left, but not the settings, nor startAddress, which keeps its
// value until a termination record is read.
void SRecordImageReader::Reset() {
  image.Clear();
  image = MemoryImage();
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

// Adds a finding just as Warning() does; the difference is that it also ends the reading when
// stopAtProblem is set. `problems` is not touched here: it is copied from report.problems when an
// operation ends.
bool SRecordImageReader::Problem(FindingCode code, int32_t line,
                                 std::initializer_list<FindingArg> args) {
  report.Add(code, line, args);
  if (stopAtProblem) {
    stopped_ = true;
  }
  return false;
}

void SRecordImageReader::Warning(FindingCode code, int32_t line,
                                 std::initializer_list<FindingArg> args) {
  report.Add(code, line, args);
}

void SRecordImageReader::Store(Scan& scan, uint32_t address,
                               const uint8_t* data, int32_t length) {
  // A data record may carry an address and no bytes. It still counts as a data record, but leaves
  // the image and its span alone.
  if (length <= 0) {
    return;
  }
  const int32_t line = lineNumber;
  // Worked out in 64 bits, since 32 would wrap: 4 bytes at FFFFFFFE end at 100000001, which is
  // refused, where a wrapped sum would give 1 and pass.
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
  const bool first = image.Empty();
  // The span as it would be with this record added. A base address counts as its start even if no
  // data lies there, so the gap below the first data is part of the size.
  const uint32_t lowest = hasBaseAddress ? baseAddress
                          : first        ? address
                                         : std::min(address, image.Lowest());
  const uint32_t highest = first ? last : std::max(last, image.Highest());
  // Checked before Put(), so a record that makes the image too large leaves no bytes in it. With
  // base 8000, 16 bytes at 9000 end at 900F and span 1010 hex, 4112 bytes. The sum is 64 bits wide
  // because a full address space spans 2^32.
  if (uint64_t{highest} - lowest + 1 > maxSize) {
    Problem(FindingCode::SPAN, line, {lowest, highest, maxSize});
    return;
  }
  ImageOrigin origin;
  origin.input = scan.origin;
  origin.line = line;
  switch (image.Put(address, data, static_cast<uint32_t>(length), origin)) {
    case MemoryImage::PutResult::STORED:
      break;
    case MemoryImage::PutResult::CONFLICT: {
      const MemoryImage::Conflict& conflict = image.LastConflict();
      // The finding gives the first address that LastConflict() tells of, the byte offered, and
      // the line and byte of the record that holds it.
      Problem(FindingCode::OVERLAP, line,
              {conflict.address, uint32_t{conflict.offered},
               conflict.heldOrigin.line, uint32_t{conflict.held}});
      break;
    }
    case MemoryImage::PutResult::PAST_END:
      Problem(FindingCode::PAST_END, line, {address});
      break;
    case MemoryImage::PutResult::NO_MEMORY:
      // Every record after would say the same: one finding, and no more
      // reading.
      report.Add(FindingCode::MEMORY, line);
      // Set directly, not through Problem(), so the reading ends even when stopAtProblem is off.
      stopped_ = true;
      break;
  }
}

// Takes one line through checks that go from its text to its fields: each failed check returns, so
// only a sound record reaches the part that changes the counts and the image.
void SRecordImageReader::Record(Scan& scan, const char* text, size_t length,
                                bool cut) {
  const int32_t line = lineNumber;
  if (cut) {
    Problem(FindingCode::LINE_TOO_LONG, line,
            {static_cast<uint32_t>(srecord_internal::LineScanner::MAX_LINE)});
    return;
  }
  // Spaces and tabs at the end of a line are blank, and so is a line of
  // them alone.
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
  // Counted before decoding, so a file whose records are all broken is not also reported as one
  // without S-records.
  ++scan.recordLines;
  SRecordLine record;
  uint32_t sum = 0;
  srecord_internal::DecodeRecordText(text, length, scan.data, &record, &sum);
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
              {srecord_internal::DecodeHexByte(text + 2), record.type});
      return;
    case SRecordStatus::BAD_DIGIT:
      Problem(FindingCode::INVALID_DIGIT, line, {record.column});
      return;
    case SRecordStatus::TOO_SHORT:
      Problem(FindingCode::INVALID_SHORT, line,
              {srecord_internal::DecodeHexByte(text + 2)});
      return;
  }
  // Trailing blanks are already gone, so whatever is left past the checksum is real text. Columns
  // count from 1: if the record takes 10 characters, the finding points at column 11.
  if (static_cast<size_t>(record.textLength) < length) {
    // Two records run together, or a count that leaves a byte out.
    Problem(FindingCode::TEXT_AFTER_CHECKSUM, line, {record.textLength + 1});
    return;
  }
  if (record.type == 4) {
    Problem(FindingCode::RESERVED_TYPE, line);
    return;
  }
  const int32_t type = record.type;
  // Whether the last record is a count record.
  scan.countEndsFile = type == 5 || type == 6;
  if (type == 0) {
    // The first header is kept; later ones are passed over without a finding.
    if (!hasHeader) {
      hasHeader = true;
      headerBytes.assign(scan.data, scan.data + record.length);
    }
  } else if (type <= 3) {
    if (terminationType != 0 && !scan.afterEndReported) {
      scan.afterEndReported = true;
      Problem(FindingCode::AFTER_TERMINATION, line, {terminationLine});
    }
    // Counted even if Store() then refuses the bytes, since a count record counts records, not
    // stored data. A record with a bad checksum never gets here, so it can make a later count
    // record mismatch too.
    ++dataRecords;
    dataTypes |= uint32_t{1} << type;
    // The problem just above may have stopped the reading, and then this record's bytes must stay
    // out of the image.
    if (!stopped_) {
      Store(scan, record.address, scan.data, record.length);
    }
  } else if (type <= 6) {
    countRecordType = type;
    countRecordValue = record.address;
    countRecordLine = line;
    // The count stands in the address field and is compared with all data records so far, not
    // those since an earlier count record. After two data records and an S5 with 0002 it matches;
    // a further data record and a second S5 need 0003.
    countMatches = record.address == dataRecords;
    if (!countMatches) {
      Problem(FindingCode::COUNT_MISMATCH, line, {record.address, dataRecords});
    }
    if (record.length > 0) {
      Warning(FindingCode::COUNT_DATA, line, {record.length});
    }
  } else {
    // The last termination record wins: a later one replaces type, line and address together.
    terminationType = type;
    terminationLine = line;
    startAddress = record.address;
  }
}

int SRecordImageReader::ReadImageFile(const char* path) {
  stream = std::fopen(path, "r");
  if (stream == nullptr) {
    // Must come before Problem(), because it clears the report; it also keeps an earlier file's
    // image from passing for this one's.
    Reset();
    Problem(FindingCode::CAN_NOT_OPEN, 0, {path});
    problems = static_cast<int32_t>(report.problems);
    return 0;
  }
  path_ = path;
  // Running out of memory comes back from here as a result, not as an exception, so the file below
  // is closed in that case too.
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
  Scan scan;
  // The bound path goes before "-" but after a name the caller chose; messages about the file use
  // path_, not this name.
  const std::string name = !inputName.empty() ? inputName
                           : path_ != nullptr ? path_
                                              : "-";
  // Has to follow Reset(), which replaces the image and with it the inputs it knows.
  scan.origin = image.AddInput(name);
  if (stream == nullptr) {
    Problem(FindingCode::READ_ERROR, 0);
    problems = static_cast<int32_t>(report.problems);
    return 0;
  }
  srecord_internal::LineScanner lines(stream);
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
  if (format == ImageFormat::ELF || format == ImageFormat::IHEX ||
      format == ImageFormat::BINARY) {
    // Stops whatever stopAtProblem says: reading on would give a finding for nearly every line of
    // a file that is not S-records.
    report.Add(FindingCode::NOT_SRECORDS, 0, {ImageFormatName(format)});
    stopped_ = true;
  }
  const char* text = nullptr;
  size_t length = 0;
  bool cut = false;
  while (!stopped_ && lines.Next(&text, &length, &cut)) {
    // Raised before the line is taken, so lines count from 1, blank ones included, and the
    // findings of Record() and Store() carry the right line.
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
  // Text after the byte 1A is never read as records, so anything there but blanks is reported: it
  // could be data the image lacks.
  if (!stopped_ && lines.AtEndOfText() && !lines.RestIsBlank()) {
    Problem(FindingCode::AFTER_END_OF_TEXT, 0);
  }
  if (!stopped_ && scan.recordLines == 0 && format != ImageFormat::ELF &&
      format != ImageFormat::IHEX && format != ImageFormat::BINARY) {
    Problem(FindingCode::NO_SRECORDS, 0);
  }
  Finish(scan);
  problems = static_cast<int32_t>(report.problems);
  return problems == 0 ? 1 : 0;
}

void SRecordImageReader::Finish(Scan& scan) {
  // Done even after a stop, so that Empty() and `ranges` describe the data stored up to that
  // point.
  if (!image.Ranges(&ranges)) {
    ranges.clear();
    report.Add(FindingCode::MEMORY, 0);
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
        // Types are visited in ascending order, so the last one found has the widest address. S1
        // and S3 records make dataTypes 2 + 8 = 10, `types` "S1 S3" and `widest` 3.
        widest = type;
      }
    }
  }
  // The separating space is there only if two types or more were added.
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
      Warning(FindingCode::NO_TERMINATION, 0);
    }
  } else if (widest != 0 && terminationType != TrailerTypeFor(widest)) {
    Warning(FindingCode::TERMINATION_TYPE, terminationLine,
            {terminationType, widest});
  }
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
  // Gaps count here but not in DataBytes(). Data at 100-10F and 120-12F gives 48 bytes against 32
  // of data; with base address 0 the size becomes 304.
  return uint64_t{image.Highest()} - FirstAddress() + 1;
}

uint64_t SRecordImageReader::DataBytes() const { return image.Size(); }

uint8_t SRecordImageReader::ByteAt(uint32_t address) const {
  return image.ByteAt(address, fill);
}

// Writes what the image holds without looking at `problems`, so a caller that wants output from
// sound files alone tests the result of the reading first.
int SRecordImageReader::WriteBinaryFile(const char* path) {
  BinaryImageWriter writer(image);
  writer.first = FirstAddress();
  writer.size = ImageSize();
  writer.fill = fill;
  const int written = writer.WriteFile(path);
  // The writer keeps findings of its own; they are added to those of the reading, and `problems`
  // is then taken anew so that it covers both.
  for (const Finding& finding : writer.findings.kept) {
    report.Append(finding);
  }
  problems = static_cast<int32_t>(report.problems);
  return written;
}

// Works as WriteBinaryFile() does, with the same extent and fill, but into a stream the caller has
// opened; `name` is passed on to the writer.
int SRecordImageReader::WriteBinaryTo(FILE* output, const char* name) {
  BinaryImageWriter writer(image);
  writer.first = FirstAddress();
  writer.size = ImageSize();
  writer.fill = fill;
  const int written = writer.WriteTo(output, name);
  for (const Finding& finding : writer.findings.kept) {
    report.Append(finding);
  }
  problems = static_cast<int32_t>(report.problems);
  return written;
}
