// The loadable bytes of an ELF file (the toolchain's output) read into a
// memory image at the addresses a flash programmer writes them to.

#ifndef SRECORD_ELF_READER_H_
#define SRECORD_ELF_READER_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "srecord/findings.h"
#include "srecord/memory_image.h"

namespace trellic {

// Reads an ELF file, 32- or 64-bit, of either byte order, through elfutils'
// libelf, as objcopy reads it. The data is the bytes of each allocated
// section that has contents in the file (SHF_ALLOC, not SHT_NOBITS), at
// its load address: the physical address of the first PT_LOAD segment that
// holds it (its file bytes inside the segment's, its addresses inside the
// segment's memory) plus the section's offset in that segment (so
// initialised data goes where the flash holds it, not where it runs), or
// its own address if no segment holds it so. The gaps between sections
// stay gaps. A file without a section table gives the file bytes of its
// PT_LOAD segments at their physical addresses. A file whose program
// headers all have physical address 0, with two or more PT_LOAD segments
// (a linker that writes none), loads at the virtual addresses instead.
// Memory without file bytes (.bss) is no data. The entry point is the
// start address if it fits 32 bits; one past FFFFFFFF (a 64-bit program
// run from high addresses) is no start address, with a warning.
//
// The file is outside input: a truncated or malformed file, a section or
// segment that runs past the end of the file, data that runs past
// FFFFFFFF, sections or segments that put different bytes at one address,
// and an object file not linked (ET_REL) are problems, each in `report`
// with the offset it is about, if any.
class ElfReader {
 public:
  ElfReader();
  ~ElfReader();
  ElfReader(const ElfReader&) = delete;
  ElfReader& operator=(const ElfReader&) = delete;

  // The input's name in `image`, for the origins of its bytes; empty: "-".
  std::string inputName;

  // Reads the ELF file open on `descriptor` (a regular file: its bytes
  // are read where they lie), or held in memory at `bytes` (which must
  // outlive the call). Returns 1 if the file is sound, 0 with the problem
  // in `report`. Reading again starts anew.
  int ReadDescriptor(int descriptor);
  int ReadMemory(const uint8_t* bytes, size_t size);

  // Results.
  MemoryImage image;
  FindingList report;
  // The entry point, if the file has one that fits 32 bits.
  bool hasStart = false;
  uint32_t startAddress = 0;
  // The entry point as the file gives it, of any width.
  uint64_t entryPoint = 0;
  // 32 or 64; true for big-endian.
  int elfClass = 0;
  bool bigEndian = false;

 private:
  struct Source;
  int ReadGuarded(Source& source);
  int Read(Source& source);
};

// The data of one ELF file as a writer takes it, read from the file run by
// run as it is written: an ELF file converted without its data held in
// memory. Open() checks the file as ElfReader does, and takes its pieces
// (the sections, or the segments, that ElfReader would put in an image) in
// address order. Pieces that share an address, with the same bytes or not,
// are left to ElfReader, which compares them.
class ElfFileSource : public ByteSource {
 public:
  ElfFileSource();
  ~ElfFileSource() override;
  ElfFileSource(const ElfFileSource&) = delete;
  ElfFileSource& operator=(const ElfFileSource&) = delete;

  // Checks the ELF file open on `descriptor` (a regular file, read at any
  // offset; it must stay open while runs are taken). Returns 1 if it is
  // sound and its pieces lie apart; 0 with the problem in `report`, or
  // with none and Overlapping() if pieces share an address.
  int Open(int descriptor);
  bool Overlapping() const { return overlapping_; }

  // The runs, from the file; false at the end or on a read error (then
  // Failed()).
  bool NextRun(uint32_t* address, const uint8_t** data,
               uint32_t* length) override;
  bool Failed() const override { return failed_; }

  // After Open(): the problem, if any; the ranges the data fills, in
  // order (adjacent pieces merged); the entry point, if it fits 32 bits,
  // and as the file gives it.
  FindingList report;
  std::vector<ImageRange> ranges;
  bool hasStart = false;
  uint32_t startAddress = 0;
  uint64_t entryPoint = 0;

 private:
  struct Piece {
    uint32_t address;
    uint64_t offset;
    uint64_t size;
  };
  int descriptor_ = -1;
  std::vector<Piece> pieces_;
  // The piece at hand, and how much of it was taken.
  size_t next_ = 0;
  uint64_t done_ = 0;
  std::unique_ptr<uint8_t[]> chunk_;
  bool overlapping_ = false;
  bool failed_ = false;
};

}  // namespace trellic

#endif  // SRECORD_ELF_READER_H_
