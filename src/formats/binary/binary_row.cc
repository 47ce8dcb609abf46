// Raw bytes in the table of formats: never told from content, read only
// where the format is given, at the address given.

#include <cstdio>

#include "src/formats/rows.h"
#include "srecord/binary_image.h"

namespace trellic {
namespace internal {

namespace {

bool Read(FILE* input, const ReadSettings& settings, ImageFile* file) {
  file->format = ImageFormat::BINARY;
  return ReadBinaryImage(input, settings.address, settings.name, &file->image,
                         &file->report) != 0;
}

bool Write(const MemoryImage& image, const WriteSettings& settings,
           const char* path, FILE* output, FindingList* findings) {
  BinaryImageWriter writer(image);
  writer.first = settings.first;
  writer.size = settings.size;
  writer.fill = settings.fill;
  return WriteWith(writer, path, output, findings);
}

}  // namespace

const FileFormat BINARY_FORMAT = {
    ImageFormat::BINARY,
    "binary",
    "binary data",
    "raw binary",
    nullptr,
    Read,
    Write,
    FORMAT_FILLED,
    0,
};

}  // namespace internal
}  // namespace trellic
