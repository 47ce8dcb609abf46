// Tekhex in the table of formats.

#include <cstdio>

#include "src/formats/rows.h"
#include "srecord/tekhex.h"

namespace trellic {
namespace internal {

namespace {

// "%" and a hexadecimal digit, the first of the length.
bool Recognise(const uint8_t* bytes, size_t length, size_t line) {
  // Looks at two characters only. Length, checksum and type are left to TekhexReader, so a
  // recognised file may still have findings.
  return LineBegins(bytes, length, line, "%", "0123456789ABCDEFabcdef");
}

bool Read(FILE* input, const ReadSettings& settings, ImageFile* file) {
  TekhexReader reader;
  reader.inputName = settings.name;
  reader.stopAtProblem = settings.stopAtProblem;
  const int read = reader.ReadImage(input);
  file->format = ImageFormat::TEKHEX;
  // Image and report are handed over even when the read failed, so the caller gets the findings.
  file->image = std::move(reader.image);
  file->report = std::move(reader.report);
  file->records = reader.dataRecords;
  // A bit for each type of data record, and 6 is the only one Tekhex has.
  file->recordTypes = reader.dataRecords > 0 ? 1u << 6 : 0u;
  file->ended = reader.endLine != 0;
  // The end record carries the start address, so both share a line; 0 if there was none.
  file->startLine = reader.endLine;
  return read != 0;
}

bool Write(const MemoryImage& image, const WriteSettings& settings,
           const char* path, FILE* output, FindingList* findings) {
  if (!ImageHasItsBytes(image, findings)) {
    return false;
  }
  MemoryImage::Reader runs(image);
  TekhexWriter writer(runs);
  writer.bytesPerLine = settings.recordBytes;
  writer.lineEnd = settings.lineEnd;
  writer.hasStart = settings.hasStart;
  writer.start = settings.start;
  return WriteWith(writer, path, output, findings);
}

}  // namespace

// The flags name the settings that Write passes on to TekhexWriter.
const FileFormat TEKHEX_FORMAT = {
    ImageFormat::TEKHEX,
    "tekhex",
    "a Tekhex file",
    "Tekhex",
    Recognise,
    Read,
    Write,
    FORMAT_RECORD_BYTES | FORMAT_LINE_END | FORMAT_START,
    TEKHEX_MAX_RECORD_BYTES,
};

}  // namespace internal
}  // namespace trellic
