// Raw binary images: the bytes of a file, placed at an address, read into
// a memory image or straight from a stream, and an image written back as
// raw bytes with its gaps filled.

#ifndef SRECORD_BINARY_IMAGE_H_
#define SRECORD_BINARY_IMAGE_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "srecord/findings.h"
#include "srecord/memory_image.h"

namespace trellic {

// A raw binary input read from a stream a block at a time and placed at
// `address`: its byte at offset k (from where the stream stands) has
// address + k. It holds one block, never the whole input. The input must
// hold exactly `count` bytes: if it ends early, fails, or holds more, the
// source fails (Failed()). The stream stays the caller's.
class BinaryStreamSource : public ByteSource {
 public:
  // Read at a time: few calls, and a block still in the processor's cache
  // when it is encoded.
  static constexpr uint32_t BLOCK_SIZE = 64 * 1024;

  // REQUIRES: address + count - 1 <= FFFFFFFF.
  BinaryStreamSource(FILE* input, uint32_t address, uint64_t count);
  ~BinaryStreamSource() override;

  bool NextRun(uint32_t* address, const uint8_t** data,
               uint32_t* length) override;
  bool Failed() const override { return failed_; }

 private:
  FILE* input_;
  uint64_t next_;
  uint64_t remaining_;
  std::unique_ptr<uint8_t[]> block_;
  bool failed_ = false;
};

// Reads `input` from where it stands to its end, or `limit` bytes of it
// (the rest stays in the stream), into `image` at `address`, as input
// `name` (the origins of its bytes are their offsets). Returns 1, or 0
// with the finding in `findings`: "read error", "memory error", or data
// that runs past FFFFFFFF (then nothing is held past it).
int ReadBinaryImage(FILE* input, uint32_t address, const std::string& name,
                    MemoryImage* image, FindingList* findings,
                    uint64_t limit = uint64_t{1} << 32);

// Writes `size` bytes of an image from address `first` on as raw bytes,
// `fill` where the image holds none.
class BinaryImageWriter {
 public:
  // The image stays the caller's and must outlive the writer.
  explicit BinaryImageWriter(const MemoryImage& image);

  uint32_t first = 0;
  // REQUIRES: first + size <= 2^32.
  uint64_t size = 0;
  uint8_t fill = 0xFF;

  // Writes `path`, replaced only when complete as SRecordFile::WriteFile()
  // does, or an open `output` (`name` for messages). Returns 1, or 0 with
  // the failure in `findings`: "Can not open file %s", "Can not write file
  // %s", "memory error"; an image that holds addresses but not their bytes
  // (HoldBytes(false)) is refused before `path` is touched (a
  // CAN_NOT_WRITE finding saying so).
  int WriteFile(const char* path);
  int WriteTo(FILE* output, const char* name);

  FindingList findings;

 private:
  const MemoryImage& image_;
};

}  // namespace trellic

#endif  // SRECORD_BINARY_IMAGE_H_
