// ELF in the table of formats: read, not written.

#include <sys/stat.h>

#include <cstdio>
#include <vector>

#include "src/formats/rows.h"
#include "srecord/elf_reader.h"

namespace trellic {
namespace internal {

namespace {

bool Recognise(const uint8_t* bytes, size_t length, size_t) {
  return length >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' &&
         bytes[2] == 'L' && bytes[3] == 'F';
}

// A regular file is read where its bytes lie; a pipe is read whole first.
bool Read(FILE* input, const ReadSettings& settings, ImageFile* file) {
  ElfReader reader;
  reader.inputName = settings.name;
  file->format = ImageFormat::ELF;
  struct stat info;
  int read = 0;
  if (fstat(fileno(input), &info) == 0 && S_ISREG(info.st_mode) &&
      ftello(input) == 0) {
    read = reader.ReadDescriptor(fileno(input));
  } else {
    std::vector<uint8_t> bytes;
    if (!ReadAll(input, &bytes, &file->report)) {
      return false;
    }
    read = reader.ReadMemory(bytes.data(), bytes.size());
  }
  file->image = std::move(reader.image);
  file->image.hasStart = reader.hasStart;
  file->image.start = reader.startAddress;
  file->report = std::move(reader.report);
  file->entryPoint = reader.entryPoint;
  return read != 0;
}

}  // namespace

const FileFormat ELF_FORMAT = {
    ImageFormat::ELF, "elf", "an ELF file", "ELF", Recognise, Read, nullptr,
    FORMAT_START,     0,
};

}  // namespace internal
}  // namespace trellic
