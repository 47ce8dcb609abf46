// examples/read_firmware.cc [file.srec]: loads firmware.srec (or the file
// given) into a model of a 64 KiB flash at 08000000. Data outside the flash
// is not stored: it is reported, and the program fails.
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>

#include "srecord/srecord_file.h"

// Reads with the default ReadLine(), so its lines go a block at a time.
class Flash : public trellic::SRecordBlockReader {
 public:
  static constexpr uint32_t BASE = 0x08000000;
  static constexpr uint32_t SIZE = 64 * 1024;

  int OnData(uint32_t address, const uint8_t* data, int32_t length) override {
    // Below BASE the offset wraps round to a large value: one test for both.
    const uint32_t offset = address - BASE;
    const auto size = static_cast<uint32_t>(length);
    if (offset >= SIZE || size > SIZE - offset) {
      std::printf("outside the flash: %" PRIu32 " bytes at %08" PRIX32 "\n",
                  size, address);
      ++outside;
      return 1;
    }
    std::memcpy(memory + offset, data, size);
    loaded += size;
    return 1;
  }

  uint8_t memory[SIZE] = {};
  uint32_t loaded = 0;
  uint32_t outside = 0;
};

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "firmware.srec";
  static Flash flash;                   // 64 KiB: not on the stack
  if (!flash.ReadFile(path)) return 1;  // Error() has said why
  std::printf("loaded %" PRIu32 " bytes, start %08" PRIX32 "\n", flash.loaded,
              flash.startAddress);
  return flash.outside == 0 ? 0 : 1;
}
