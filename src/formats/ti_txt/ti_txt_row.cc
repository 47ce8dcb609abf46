// TI-TXT in the table of formats.

#include <cstdio>

#include "src/formats/rows.h"
#include "srecord/ti_txt.h"

namespace trellic {
namespace internal {

namespace {

// "@" and a hexadecimal digit: an address line.
bool Recognise(const uint8_t* bytes, size_t length, size_t line) {
  return LineBegins(bytes, length, line, "@", "0123456789ABCDEFabcdef");
}

bool Read(FILE* input, const ReadSettings& settings, ImageFile* file) {
  TiTxtReader reader;
  reader.inputName = settings.name;
  reader.stopAtProblem = settings.stopAtProblem;
  const int read = reader.ReadImage(input);
  file->format = ImageFormat::TI_TXT;
  file->image = std::move(reader.image);
  file->report = std::move(reader.report);
  file->ended = reader.endLine != 0;
  file->records = reader.dataLines;
  return read != 0;
}

bool Write(const MemoryImage& image, const WriteSettings& settings,
           const char* path, FILE* output, FindingList* findings) {
  if (!ImageHasItsBytes(image, findings)) {
    return false;
  }
  MemoryImage::Reader runs(image);
  TiTxtWriter writer(runs);
  writer.bytesPerLine = settings.recordBytes;
  writer.lineEnd = settings.lineEnd;
  return WriteWith(writer, path, output, findings);
}

}  // namespace

const FileFormat TI_TXT_FORMAT = {
    ImageFormat::TI_TXT,
    "ti-txt",
    "a TI-TXT file",
    "TI-TXT",
    Recognise,
    Read,
    Write,
    FORMAT_RECORD_BYTES | FORMAT_LINE_END,
    TI_TXT_MAX_LINE_BYTES,
};

}  // namespace internal
}  // namespace trellic
