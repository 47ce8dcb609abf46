// read_srecords [--lines] file.srec
//
// Reads an S-record file with the library and prints how many data bytes
// it delivered, their sum, and the start address: the reading benchmark's
// workload, and a quick check of a file. It reads as an SRecordBlockReader
// (the lines a block at a time); with --lines as a class derived from
// SRecordFile itself, whose lines come one by one through ReadLine().

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "srecord/srecord_file.h"

namespace {

template <class Base>
class Summing : public Base {
 public:
  int OnData(uint32_t /*address*/, const uint8_t* data,
             int32_t length) override {
    // A local: `data` may alias the fields, which would be stored per byte.
    uint64_t recordSum = 0;
    for (int32_t i = 0; i < length; ++i) {
      recordSum += data[i];
    }
    sum += recordSum;
    bytes += static_cast<uint64_t>(length);
    return 1;
  }
  uint64_t bytes = 0;
  uint64_t sum = 0;
};

template <class Base>
int Read(const char* path) {
  Summing<Base> file;
  const int result = file.ReadFile(path);
  if (!result) {
    std::puts("");
  }
  std::printf("%" PRIu64 " bytes, sum %" PRIu64 ", start address %08" PRIX32
              "\n",
              file.bytes, file.sum, file.startAddress);
  return result ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  const bool lines = argc == 3 && std::strcmp(argv[1], "--lines") == 0;
  if (argc != 2 && !lines) {
    std::puts("usage : read_srecords [--lines] file");
    return 1;
  }
  return lines ? Read<SRecordFile>(argv[2])
               : Read<trellic::SRecordBlockReader>(argv[1]);
}
