// Raw binary images.

#include "srecord/binary_image.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "src/formats/rows.h"
#include "src/io/block_output.h"

namespace trellic {

// Moves raw bytes between stdio streams and addressed memory, a block at a time. NextRun hands out
// exactly the promised count as runs in one reused block, ReadBinaryImage copies a stream into an
// image until its end or a limit, and WriteBinary fills output blocks from an image for both
// public writers. The read and write loops count addresses in 64 bits, so the end of the 32-bit
// space does not wrap to 0. The block here is allocated without throwing; a shortage leaves it
// null, and NextRun turns that into a failure.
BinaryStreamSource::BinaryStreamSource(FILE* input, uint32_t address,
                                       uint64_t count)
    : input_(input),
      next_(address),
      remaining_(count),
      block_(new (std::nothrow) uint8_t[BLOCK_SIZE]) {}

BinaryStreamSource::~BinaryStreamSource() = default;

bool BinaryStreamSource::NextRun(uint32_t* address, const uint8_t** data,
                                 uint32_t* length) {
  // A failure is final: later calls give no runs and leave the stream alone. The false is the same
  // as at the end, so only failed_ tells them apart.
  if (failed_) {
    return false;
  }
  if (remaining_ == 0) {
    // Exactly `count` bytes: anything more would be left out unseen.
    if (std::fgetc(input_) != EOF || std::ferror(input_)) {
      failed_ = true;
    }
    return false;
  }
  if (block_ == nullptr) {
    failed_ = true;
    return false;
  }
  const auto want =
      static_cast<uint32_t>(remaining_ < BLOCK_SIZE ? remaining_ : BLOCK_SIZE);
  // A short read fails whether the stream ended early or broke, and the bytes that did arrive are
  // not handed out.
  if (std::fread(block_.get(), 1, want, input_) != want) {
    failed_ = true;
    return false;
  }
  *address = static_cast<uint32_t>(next_);
  *data = block_.get();
  *length = want;
  next_ += want;
  remaining_ -= want;
  return true;
}

// Returns 1 when the input ends or `limit` bytes are taken, and whatever lies past the limit stays
// unread. On 0 the blocks stored before the problem are still in `image`.
int ReadBinaryImage(FILE* input, uint32_t address, const std::string& name,
                    MemoryImage* image, FindingList* findings, uint64_t limit) {
  std::unique_ptr<uint8_t[]> block(new (std::nothrow)
                                       uint8_t[BinaryStreamSource::BLOCK_SIZE]);
  ImageOrigin origin;
  origin.input = image->AddInput(name);
  origin.hasOffset = true;
  if (block == nullptr || origin.input < 0) {
    findings->Add(FindingCode::MEMORY, 0);
    return 0;
  }
  uint64_t at = address;
  for (uint64_t taken = 0; taken < limit;) {
    const auto want = static_cast<size_t>(
        std::min<uint64_t>(BinaryStreamSource::BLOCK_SIZE, limit - taken));
    const size_t got = std::fread(block.get(), 1, want, input);
    if (got > 0) {
      // This is the address of the block's last byte: 16 bytes at 0xFFFFFFF0 end at 0xFFFFFFFF and
      // fit, 17 do not. The check comes before Put(), so nothing of such a block is stored.
      if (at + got - 1 > 0xFFFFFFFFu) {
        Finding finding;
        finding.code = FindingCode::PAST_END;
        finding.hasOffset = true;
        finding.offset = origin.offset;
        findings->Add(finding, {static_cast<uint32_t>(at)});
        return 0;
      }
      switch (image->Put(static_cast<uint32_t>(at), block.get(),
                         static_cast<uint32_t>(got), origin)) {
        case MemoryImage::PutResult::STORED:
          break;
        case MemoryImage::PutResult::HELD:  // not in an image that holds bytes
        case MemoryImage::PutResult::NO_MEMORY:
        case MemoryImage::PutResult::NO_BYTES:     // not from Put()
        case MemoryImage::PutResult::HOLDS_BYTES:  // not from Put()
        case MemoryImage::PutResult::CONFLICT:     // not in a fresh image
        case MemoryImage::PutResult::PAST_END:
          findings->Add(FindingCode::MEMORY, 0);
          return 0;
      }
      at += got;
      origin.offset += got;
      taken += got;
    }
    // The bytes of a short read are stored by now; only then is it asked whether an error or the
    // end of the input cut it short.
    if (got < want) {
      if (std::ferror(input)) {
        findings->Add(FindingCode::READ_ERROR, 0);
        return 0;
      }
      return 1;
    }
  }
  return 1;
}

BinaryImageWriter::BinaryImageWriter(const MemoryImage& image)
    : image_(image) {}

namespace {

internal::WriteOutcome WriteBinary(const MemoryImage& image, uint32_t first,
                                   uint64_t size, uint8_t fill, FILE* output) {
  using internal::WriteOutcome;
  internal::BlockOutput out(output);
  if (!out.HasMemory()) {
    return WriteOutcome::NO_MEMORY;
  }
  uint64_t at = first;
  // One past the last address: 16 bytes from 0xFFFFFFF0 give 0x100000000, which needs the 64 bits.
  const uint64_t end = at + size;
  while (at < end) {
    // Room is asked for before Left() is read, as the loop moves on only if n is at least 1.
    char* room = out.Room(1);
    const auto n =
        static_cast<uint32_t>(std::min<uint64_t>(end - at, out.Left()));
    image.Copy(static_cast<uint32_t>(at), n, reinterpret_cast<uint8_t*>(room),
               fill);
    out.Advance(room + n);
    at += n;
  }
  return out.Flush() ? WriteOutcome::WRITTEN : WriteOutcome::FAILED;
}

}  // namespace

int BinaryImageWriter::WriteFile(const char* path) {
  // Checked before WriteReplacing is called, so an image without its bytes never gets as far as
  // the output file.
  if (!internal::ImageHasItsBytes(image_, &findings)) {
    return 0;
  }
  return internal::WriteReplacing(path, findings, [&](FILE* output) {
    return WriteBinary(image_, first, size, fill, output);
  });
}

int BinaryImageWriter::WriteTo(FILE* output, const char* name) {
  if (!internal::ImageHasItsBytes(image_, &findings)) {
    return 0;
  }
  return internal::WriteToStream(output, name, findings, [&](FILE* stream) {
    return WriteBinary(image_, first, size, fill, stream);
  });
}

}  // namespace trellic
