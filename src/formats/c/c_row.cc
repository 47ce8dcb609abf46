// C source in the table of formats: written only.

#include <cstdio>

#include "src/formats/rows.h"
#include "srecord/c_source.h"

namespace trellic {
namespace internal {

namespace {

// Sets up a CSourceWriter over the image's runs from the settings and leaves the writing to
// WriteWith, after checking that the image has its bytes.
bool Write(const MemoryImage& image, const WriteSettings& settings,
           const char* path, FILE* output, FindingList* findings) {
  if (!ImageHasItsBytes(image, findings)) {
    return false;
  }
  MemoryImage::Reader runs(image);
  CSourceWriter writer(runs);
  // With no name given, a path of "out/boot.c" names the arrays after "boot".
  writer.name = settings.cName.empty() ? CIdentifierOf(path) : settings.cName;
  writer.headerPath = settings.cHeader;
  writer.hasStart = settings.hasStart;
  writer.start = settings.start;
  return WriteWith(writer, path, output, findings);
}

}  // namespace

const FileFormat C_SOURCE_FORMAT = {
    ImageFormat::C_SOURCE,
    "c",
    "C source",
    "C source",
    nullptr,
    nullptr,
    Write,
    FORMAT_START | FORMAT_C_SOURCE,
    0,
};

}  // namespace internal
}  // namespace trellic
