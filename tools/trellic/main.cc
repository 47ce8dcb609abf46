// trellic input-file output-file
//
// Reads a raw binary image whole and writes it as an S-record file: a
// header record, data records of 16 bytes from address 0, and a trailer.
// The record types are the smallest whose address field holds the image's
// highest address.

#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <memory>
#include <new>

#include "srecord/srecord_file.h"

namespace {

// Prints `message` on a line of its own; returns the failing exit status.
int Fail(const char* message) {
  std::puts(message);
  return 1;
}

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    return Fail("usage : trellic input-file output-file");
  }
  const std::unique_ptr<FILE, FileCloser> input(std::fopen(argv[1], "rb"));
  if (input == nullptr) {
    return Fail("file not found");
  }
  // The length comes from the descriptor. Pipes, sockets and devices have
  // none to give, and must not pass for an empty image.
  struct stat info;
  if (fstat(fileno(input.get()), &info) != 0) {
    return Fail("memory error");
  }
  if (S_ISDIR(info.st_mode)) {
    return Fail("read error");
  }
  if (!S_ISREG(info.st_mode)) {
    return Fail("memory error");
  }
  // The library's lengths are signed 32-bit.
  if (info.st_size > INT32_MAX) {
    return Fail("file too large");
  }
  const auto length = static_cast<int32_t>(info.st_size);
  const auto size = static_cast<size_t>(length);
  // One byte at least: an empty image still needs a valid pointer.
  const std::unique_ptr<uint8_t[]> image(new (std::nothrow)
                                             uint8_t[size > 0 ? size : 1]);
  if (image == nullptr) {
    return Fail("memory error");
  }
  // The whole input is in memory before the output is created, so the same
  // path may be named twice.
  if (std::fread(image.get(), 1, size, input.get()) != size) {
    return Fail("read error");
  }

  static const uint8_t kEmptyHeader[1] = {0};
  const SRecordTypes types =
      RecordTypesFor(length > 0 ? static_cast<uint32_t>(length - 1) : 0);
  SRecordImageFile file(0, image.get(), length);
  file.header = kEmptyHeader;
  file.headerLength = 0;
  file.dataType = types.dataType;
  file.trailerType = types.trailerType;
  file.trailerType2 = 0;
  file.startAddress = 0;
  return file.WriteFile(argv[2]) ? 0 : 1;
}
