// flash_image file.srec
//
// Writes a small firmware image at the load address 08000000 through its own
// NextData(), reads the file back through its own OnData() into a model of
// the flash, and checks that every byte landed where it belongs.

#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "srecord/srecord_file.h"

namespace {

constexpr uint32_t kLoadAddress = 0x08000000;
constexpr int32_t kRecordBytes = 32;

// Supplies `image` in records of kRecordBytes from kLoadAddress on.
class FirmwareWriter : public SRecordFile {
 public:
  explicit FirmwareWriter(const std::vector<uint8_t>& image) : image_(image) {}

  int NextData(uint32_t* address, const uint8_t** data,
               int32_t* length) override {
    const auto left = static_cast<int32_t>(image_.size()) - done_;
    if (left == 0) {
      return 0;
    }
    *length = left < kRecordBytes ? left : kRecordBytes;
    *address = kLoadAddress + static_cast<uint32_t>(done_);
    *data = image_.data() + done_;
    done_ += *length;
    return 1;
  }

 private:
  const std::vector<uint8_t>& image_;
  int32_t done_ = 0;
};

// Stores what a file holds into a flash of `size` bytes at kLoadAddress.
class FlashLoader : public SRecordFile {
 public:
  explicit FlashLoader(size_t size) : flash(size, 0xFF) {}

  int OnData(uint32_t address, const uint8_t* data, int32_t length) override {
    // Only what lies inside the flash is taken.
    const uint64_t offset = uint64_t{address} - kLoadAddress;
    if (address < kLoadAddress ||
        offset + static_cast<uint64_t>(length) > flash.size()) {
      outside = true;
      return 1;
    }
    for (int32_t i = 0; i < length; ++i) {
      flash[offset + static_cast<uint64_t>(i)] = data[i];
    }
    bytes += static_cast<size_t>(length);
    return 1;
  }

  std::vector<uint8_t> flash;
  size_t bytes = 0;
  bool outside = false;
};

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::puts("usage : flash_image file.srec");
    return 1;
  }
  std::vector<uint8_t> image(1000);
  for (size_t i = 0; i < image.size(); ++i) {
    image[i] = static_cast<uint8_t>(i * 7 + 3);
  }

  FirmwareWriter writer(image);
  static const uint8_t kName[] = {'f', 'l', 'a', 's', 'h'};
  const SRecordTypes types =
      RecordTypesFor(kLoadAddress + static_cast<uint32_t>(image.size()) - 1);
  writer.header = kName;
  writer.headerLength = sizeof kName;
  writer.dataType = types.dataType;
  writer.trailerType = types.trailerType;
  writer.trailerType2 = 0;
  writer.startAddress = kLoadAddress;
  if (!writer.WriteFile(argv[1])) {
    std::puts("");
    return 1;
  }

  FlashLoader loader(image.size());
  if (!loader.ReadFile(argv[1])) {
    std::puts("");
    return 1;
  }
  const bool same = loader.flash == image && !loader.outside;
  std::printf("wrote %zu bytes at %08" PRIX32
              ", read %zu back, start %08" PRIX32 ": %s\n",
              image.size(), kLoadAddress, loader.bytes, loader.startAddress,
              same ? "same" : "DIFFERENT");
  return same && loader.startAddress == kLoadAddress ? 0 : 1;
}
