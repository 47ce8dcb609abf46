// Intel HEX in the table of formats.

#include <cstdio>

#include "src/formats/rows.h"
#include "srecord/ihex.h"

namespace trellic {
namespace internal {

namespace {

// Adapts IntelHexReader and IntelHexWriter to the function pointers of one FileFormat row. Reading
// moves the reader's image and report into the ImageFile; writing refuses an image the format
// can't carry, then hands its runs to the writer. A line is recognised by its colon alone,
// whatever byte follows.
bool Recognise(const uint8_t* bytes, size_t length, size_t line) {
  return LineBegins(bytes, length, line, ":", nullptr);
}

bool Read(FILE* input, const ReadSettings& settings, ImageFile* file) {
  IntelHexReader reader;
  reader.inputName = settings.name;
  reader.stopAtProblem = settings.stopAtProblem;
  const int read = reader.ReadImage(input);
  file->format = ImageFormat::IHEX;
  // The start fields are set after this move, which replaces the image as a whole.
  file->image = std::move(reader.image);
  file->image.hasStart = reader.hasStart;
  file->image.start = reader.startAddress;
  file->report = std::move(reader.report);
  file->records = reader.dataRecords;
  // One bit is enough to say whether there was data: 12 data records give 1, none give 0.
  file->recordTypes = reader.dataRecords > 0 ? 1u : 0u;
  file->ended = reader.endLine != 0;
  file->startLine = reader.startLine;
  file->otherStartLine = reader.otherStartLine;
  file->otherStart = reader.otherStartAddress;
  return read != 0;
}

bool Write(const MemoryImage& image, const WriteSettings& settings,
           const char* path, FILE* output, FindingList* findings) {
  if (!ImageHasItsBytes(image, findings)) {
    return false;
  }
  if (settings.segmentAddressing) {
    // Refused before the output is touched, standard output too (the
    // writer would find the data only once it has written what is below).
    const MemoryImage::HeldRun above = image.FindRun(IHEX_SEGMENT_LIMIT);
    // A run starting at 2^32 or later counts as none found, so the cast below loses no bits.
    if (above.first < (uint64_t{1} << 32)) {
      findings->Add(FindingCode::SEGMENT_DATA_TOO_HIGH, 0,
                    {static_cast<uint32_t>(above.first)});
      return false;
    }
  }
  // Declared before the writer built on it, so it is destroyed after it.
  MemoryImage::Reader runs(image);
  IntelHexWriter writer(runs);
  writer.recordBytes = settings.recordBytes;
  writer.lineEnd = settings.lineEnd;
  writer.segmentAddressing = settings.segmentAddressing;
  writer.hasStart = settings.hasStart;
  writer.startAddress = settings.start;
  return WriteWith(writer, path, output, findings);
}

}  // namespace

const FileFormat IHEX_FORMAT = {
    ImageFormat::IHEX,
    "ihex",
    "an Intel HEX file",
    "Intel HEX",
    Recognise,
    Read,
    Write,
    FORMAT_RECORD_BYTES | FORMAT_LINE_END | FORMAT_START | FORMAT_SEGMENTS,
    IHEX_MAX_DATA_BYTES,
};

}  // namespace internal
}  // namespace trellic
