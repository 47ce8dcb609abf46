// examples/write_firmware.cc [file.srec]: writes a 1000-byte firmware image
// at the load address 08000000 into firmware.srec (or the file given).
#include <cstdint>
#include <cstdio>
#include <vector>

#include "srecord/srecord_file.h"

// Writes `size` bytes at a load address of the caller's choice.
class LoadFile : public SRecordFile {
 public:
  LoadFile(uint32_t load, const uint8_t* bytes, int32_t size)
      : load_(load), bytes_(bytes), size_(size) {}

  int NextData(uint32_t* address, const uint8_t** data,
               int32_t* length) override {
    if (done_ == size_) return 0;
    *length = size_ - done_ < 32 ? size_ - done_ : 32;
    *address = load_ + static_cast<uint32_t>(done_);
    *data = bytes_ + done_;
    done_ += *length;
    return 1;
  }

 private:
  uint32_t load_;
  const uint8_t* bytes_;
  int32_t size_;
  int32_t done_ = 0;
};

int main(int argc, char** argv) {
  const char* path = argc > 1 ? argv[1] : "firmware.srec";
  std::vector<uint8_t> firmware(1000);
  for (size_t i = 0; i < firmware.size(); ++i) {
    firmware[i] = static_cast<uint8_t>(i);  // 00 01 ... FF 00 01 ...
  }
  const auto firmwareSize = static_cast<int32_t>(firmware.size());

  LoadFile file(0x08000000, firmware.data(), firmwareSize);
  const SRecordTypes types =
      RecordTypesFor(0x08000000 + static_cast<uint32_t>(firmwareSize) - 1);
  file.dataType = types.dataType;        // 3
  file.trailerType = types.trailerType;  // 7
  file.startAddress = 0x08000000;
  if (!file.WriteFile(path)) return 1;  // Error() has said why
  std::printf("wrote %d bytes at 08000000 to %s\n", firmwareSize, path);
  return 0;
}
