// The S-record writers of the record object's kind: sources whose
// NextData() supplies a memory image, or a raw binary stream, one record at
// a time. A program may derive from them and override any operation.

#ifndef SRECORD_SRECORD_SOURCES_H_
#define SRECORD_SRECORD_SOURCES_H_

#include <cstdint>
#include <cstdio>
#include <memory>

#include "srecord/srecord_object.h"

// Writes a memory image in records of CHUNK_SIZE bytes.
class SRecordImageFile : public SRecordFile {
 public:
  static constexpr int32_t CHUNK_SIZE = 16;

  // The image's byte at offset A has address A: writing takes `count` bytes
  // from offset `firstAddress` on. The image stays the caller's and must
  // outlive the writing.
  SRecordImageFile(int32_t firstAddress, const uint8_t* imageBytes,
                   int32_t count);

  // Supplies the next chunk, once: after a WriteFile() nothing remains.
  int NextData(uint32_t* address, const uint8_t** data,
               int32_t* length) override;

  int32_t nextAddress;
  const uint8_t* image;
  int32_t remaining;
};

// Writes a memory image placed at a load address, in records of a chosen
// size: the first of `count` bytes at `imageBytes` has address
// `loadAddress`. The image stays the caller's and must outlive the writing.
class SRecordLoadImageFile : public SRecordFile {
 public:
  // REQUIRES: 1 <= recordBytes <= MaxDataBytes(dataType) when written (a
  // longer record is refused as "Invalid record"), count >= 0.
  SRecordLoadImageFile(uint32_t loadAddress, const uint8_t* imageBytes,
                       int32_t count, int32_t recordBytes = 16);

  // Supplies the next record, once: after a WriteFile() nothing remains.
  int NextData(uint32_t* address, const uint8_t** data,
               int32_t* length) override;

  uint32_t nextAddress;
  // The next byte to supply.
  const uint8_t* next;
  int32_t remaining;
  int32_t recordBytes;
};

// Writes a raw binary input read from a stream, placed at a load address,
// in records of a chosen size, holding only a block of it at a time. The
// input must hold exactly `count` bytes from where it stands: if it ends
// early, fails, or has more, the writing fails (FailWriting()) with no
// message, readFailed is set, and WriteFile() leaves its output as it was.
// The stream stays the caller's.
class SRecordStreamImageFile : public SRecordFile {
 public:
  // Bytes read from the input at a time: few calls, and a block still in
  // the processor's cache when it is encoded.
  static constexpr int32_t INPUT_BLOCK_SIZE = 64 * 1024;

  // REQUIRES: as SRecordLoadImageFile; `input` open for reading.
  SRecordStreamImageFile(FILE* input, uint32_t loadAddress, int32_t count,
                         int32_t recordBytes = 16);
  ~SRecordStreamImageFile() override;

  int NextData(uint32_t* address, const uint8_t** data,
               int32_t* length) override;

  FILE* input;
  uint32_t nextAddress;
  int32_t remaining;
  int32_t recordBytes;
  // The input could not be read as a whole: it failed, ended early or held
  // more than `count` bytes.
  bool readFailed = false;

 private:
  int Fill();
  std::unique_ptr<uint8_t[]> block_;
  const uint8_t* at_ = nullptr;
  int32_t held_ = 0;
};

#endif  // SRECORD_SRECORD_SOURCES_H_
