// read_srecords file.srec
//
// Reads an S-record file with the library and prints how many data bytes
// it delivered, their sum, and the start address: the reading benchmark's
// workload, and a quick check of a file.

#include <cinttypes>
#include <cstdint>
#include <cstdio>

#include "srecord/srecord_file.h"

namespace {

class Summing : public SRecordFile {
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

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::puts("usage : read_srecords file");
    return 1;
  }
  Summing file;
  const int result = file.ReadFile(argv[1]);
  if (!result) {
    std::puts("");
  }
  std::printf("%" PRIu64 " bytes, sum %" PRIu64 ", start address %08" PRIX32
              "\n",
              file.bytes, file.sum, file.startAddress);
  return result ? 0 : 1;
}
