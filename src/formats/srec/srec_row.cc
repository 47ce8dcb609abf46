// S-records in the table of formats.

#include <cstdio>
#include <cstdlib>
#include <string>

#include "src/formats/rows.h"
#include "srecord/srecord_image_reader.h"
#include "srecord/srecord_image_writer.h"

namespace trellic {
namespace internal {

namespace {

// Adapts SRecordImageReader and SRecordImageWriter to the function pointers of one FileFormat row.
// Reading moves the reader's results into the ImageFile, and writing settles the record types
// before any output. The writer reports failures as printed text, so they are caught in a memory
// stream and turned into findings.
bool Recognise(const uint8_t* bytes, size_t length, size_t line) {
  return LineBegins(bytes, length, line, "S", "0123456789");
}

bool Read(FILE* input, const ReadSettings& settings, ImageFile* file) {
  SRecordImageReader reader;
  reader.inputName = settings.name;
  reader.stopAtProblem = settings.stopAtProblem;
  // Held sparsely: no span to limit here; a raw output has its own.
  reader.maxSize = uint64_t{1} << 32;
  reader.stream = input;
  const int read = reader.ReadImage();
  file->format = ImageFormat::SREC;
  file->image = std::move(reader.image);
  // A termination type of 0 means that no termination record was read, so the same test decides
  // both whether there is a start address and whether the file ended.
  file->image.hasStart = reader.terminationType != 0;
  file->image.start = reader.startAddress;
  file->report = std::move(reader.report);
  file->records = reader.dataRecords;
  file->recordTypes = reader.dataTypes;
  file->ended = reader.terminationType != 0;
  file->startLine = reader.terminationLine;
  return read != 0;
}

// The messages of a writer that reports through Error(), gathered in
// memory instead of printed.
class GatheredText {
 public:
  GatheredText() : stream_(open_memstream(&text_, &size_)) {}
  // The stream is closed before its buffer is freed, because fclose() still flushes into that
  // buffer. The buffer belongs to the caller of open_memstream(), hence the free().
  ~GatheredText() {
    if (stream_ != nullptr) {
      std::fclose(stream_);
    }
    std::free(text_);
  }
  // A copy would close the same stream and free the same buffer twice.
  GatheredText(const GatheredText&) = delete;
  GatheredText& operator=(const GatheredText&) = delete;

  FILE* Stream() const { return stream_; }
  std::string Text() {
    if (stream_ == nullptr) {
      return std::string();
    }
    // open_memstream() brings the text pointer and size up to date only on a flush or close.
    std::fflush(stream_);
    return std::string(text_, size_);
  }

 private:
  char* text_ = nullptr;
  size_t size_ = 0;
  // Must stay the last member: members are initialised in order, and the initialisers of the two
  // above would otherwise overwrite what open_memstream() stored in them.
  FILE* stream_ = nullptr;
};

bool Write(const MemoryImage& image, const WriteSettings& settings,
           const char* path, FILE* output, FindingList* findings) {
  if (!ImageHasItsBytes(image, findings)) {
    return false;
  }
  SRecordImageWriter writer(image, settings.recordBytes);
  writer.header = settings.header.data();
  writer.headerLength = static_cast<int32_t>(settings.header.size());
  // A data type of 0: the writer chooses both types from the image.
  writer.dataType = settings.dataType;
  writer.trailerType =
      settings.dataType == 0 ? 0 : TrailerTypeFor(settings.dataType);
  writer.startAddress = settings.hasStart ? settings.start : 0;
  writer.lineEnd = settings.lineEnd;
  // The count record's type has to be known before writing, so the data records are counted from
  // the ranges first.
  if (settings.count) {
    std::vector<ImageRange> ranges;
    if (!image.Ranges(&ranges)) {
      findings->Add(FindingCode::MEMORY, 0);
      return false;
    }
    const auto bytes = static_cast<uint64_t>(settings.recordBytes);
    uint64_t records = 0;
    for (const ImageRange& range : ranges) {
      // Rounds up, with the last address inclusive: addresses 0 to 99 at 32 bytes a record give
      // (99 + 32) / 32 = 4 records. Each range is rounded on its own, as a record doesn't span a
      // gap.
      records += (uint64_t{range.last} - range.first + bytes) / bytes;
    }
    // Capped before the cast, which would turn 2^32 records into 0.
    writer.countType = CountTypeFor(
        records > 0xFFFFFFFF ? 0xFFFFFFFF : static_cast<uint32_t>(records));
    if (writer.countType == 0) {
      Finding finding;
      finding.code = FindingCode::CAN_NOT_WRITE;
      finding.text = "more data records than a count record holds";
      findings->Append(finding);
      return false;
    }
  }
  GatheredText errors;
  writer.errorStream = errors.Stream();
  if (WriteTo(writer, path, output)) {
    return true;
  }
  // Asked before the gathered text is used, so a failing source is reported as a memory error
  // whatever the writer printed.
  if (writer.SourceFailed()) {
    findings->Add(FindingCode::MEMORY, 0);
    return false;
  }
  const std::string text = errors.Text();
  Finding finding;
  finding.code = FindingCode::CAN_NOT_WRITE;
  finding.text = text.empty() ? "memory error" : text;
  findings->Append(finding);
  return false;
}

}  // namespace

// A const object is local to its file by default; the extern declaration in rows.h is what lets
// the table refer to this one.
const FileFormat SREC_FORMAT = {
    ImageFormat::SREC,
    "srec",
    "S-records",
    "S-record",
    Recognise,
    Read,
    Write,
    FORMAT_RECORD_BYTES | FORMAT_LINE_END | FORMAT_START | FORMAT_SRECORDS,
    MaxDataBytes(1),
};

}  // namespace internal
}  // namespace trellic
