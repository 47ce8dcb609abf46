// Records put in their place in a sparse image as they arrive, in any
// order, and given out by address once all are read: for a reader whose
// records go back. Not installed.

#ifndef SRC_IMAGE_GATHERED_RECORDS_H_
#define SRC_IMAGE_GATHERED_RECORDS_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "src/formats/text/decoded_block.h"
#include "srecord/memory_image.h"

namespace trellic {

namespace internal {

// The address space in pages of PAGE_SIZE bytes, each made when a record
// first puts a byte in it: a bit for each GRANULE of its addresses, or
// for each address once a record starts or ends within a granule, set
// where a record put a byte, and (if held) the bytes, each record's copied
// straight to its place. A record costs the copy and a few bits, and the
// memory is the pages the records touch (and a 32nd more, or an 8th where
// records are not granules whole), whatever the order; nothing is sorted
// and nothing copied again before the bytes go out. A record over others
// is compared with what they put as it comes: where it puts other bytes
// (or bytes are not held), the gathering is spoiled, and the reader reads
// the file again into an image, which names the records.
class GatheredRecords {
 public:
  // A page of the address space: 4 KiB, so that a record far from the
  // others costs little more than that. The pages are found through a
  // table of tables, each of TABLE_SIZE pages (4 MiB of addresses), made
  // where a record first lands. A record may run over a page's end into
  // the next.
  static constexpr int PAGE_BITS = 12;
  static constexpr size_t PAGE_SIZE = size_t{1} << PAGE_BITS;
  static constexpr int TABLE_BITS = 10;
  static constexpr size_t TABLE_SIZE = size_t{1} << TABLE_BITS;
  static constexpr size_t TABLES =
      (uint64_t{1} << 32) >> PAGE_BITS >> TABLE_BITS;
  // The bytes a bit stands for while every record of a page starts and
  // ends on a multiple of them, as records of 4, 8, 16 or 32 bytes from an
  // address so aligned do.
  static constexpr uint32_t GRANULE = 4;

  // With the bytes, or only which addresses are held.
  explicit GatheredRecords(bool holdBytes);
  ~GatheredRecords();
  GatheredRecords(const GatheredRecords&) = delete;
  GatheredRecords& operator=(const GatheredRecords&) = delete;

  bool HoldsBytes() const { return holdBytes_; }

  // Puts a record (or records that follow each other) of `length` bytes
  // at `address`, its bytes copied if HoldsBytes(). REQUIRES: address +
  // length - 1 <= FFFFFFFF. False if memory ran out, or the record put an
  // address held before (holding bytes: with other bytes): then the
  // gathering is spoiled, and Sort() says so.
  bool Add(uint32_t address, const uint8_t* data, uint32_t length);
  // Puts the records of `count` runs decoded from a block, as Add() of
  // each run would, their bytes (if held) end to end from `data` on (run
  // i's at data + run[i].bytes - run[0].bytes). REQUIRES: each run's end
  // within FFFFFFFF. False as Add().
  bool AddRuns(const BlockRun* run, size_t count, const uint8_t* data);
  // Puts [first, last] as held, with no bytes. REQUIRES: !HoldsBytes().
  // False as Add().
  bool Mark(uint32_t first, uint32_t last);

  enum class Sorted {
    SOUND,      // no address twice, or (holding bytes) only the same bytes
    OVERLAP,    // an address twice (holding bytes: with different bytes)
    NO_MEMORY,  // for the ranges
  };
  // Puts the ranges of consecutive addresses held, in order, into
  // `ranges`; or says why the records cannot be given out.
  Sorted Sort(std::vector<ImageRange>* ranges);

  // After Sort() gave SOUND, holding bytes: calls write(address, data, n)
  // with the bytes from `first` to the highest address held, in ascending
  // order, `gap` where no record put any, in pieces of EMIT_PIECE bytes at
  // most. Stops, false, where write() returns false or memory ran out.
  // REQUIRES: first <= the lowest address.
  static constexpr size_t EMIT_PIECE = size_t{1} << 20;
  using Write = std::function<bool(uint32_t, const uint8_t*, size_t)>;
  bool Emit(uint32_t first, uint8_t gap, const Write& write) const;

 private:
  // A page: a bit a granule, or (once `fine`) a bit an address, and
  // (holding bytes) the bytes.
  static constexpr size_t COARSE_WORDS = PAGE_SIZE / GRANULE / 64;
  static constexpr size_t FINE_WORDS = PAGE_SIZE / 64;
  struct Page {
    // Granule i held where bit i % 64 of word i / 64 is set.
    uint64_t coarse[COARSE_WORDS];
    // Address i of the page held where bit i % 64 of word i / 64 is set;
    // null while every record starts and ends on a granule.
    uint64_t* fine;
    // Holding bytes, its PAGE_SIZE bytes; else null.
    uint8_t* bytes;
    // Its first address >> PAGE_BITS.
    uint32_t number;
  };
  // The pages' heads are had HEADS_A_CHUNK at a time, so that they lie
  // together, in the cache, where the bytes of a large image do not fit;
  // their bytes SLAB_PAGES pages at a time.
  static constexpr size_t HEADS_A_CHUNK = 256;
  static constexpr size_t SLAB_PAGES = 64;
  // Past LARGE_AFTER pages, the bytes come a large slab (LARGE_PAGES
  // pages, 2 MiB) at a time, aligned, asked to be one page of the system's
  // own: a large image of records in any order then costs a page fault
  // and a TLB entry a slab, not one for every 4 KiB.
  static constexpr size_t LARGE_AFTER = 2048;
  static constexpr size_t LARGE_PAGES = 512;
  struct FreeSlab {
    void operator()(uint8_t* slab) const;
  };
  // Page `number`, made (nothing held) if it was not; null if memory ran
  // out.
  Page* PageAt(uint32_t number) {
    Page* page = Find(number);
    return page != nullptr ? page : MakePage(number);
  }
  // Page `number`, or null if it was not made.
  Page* Find(uint32_t number) const {
    Page** const table =
        tables_ != nullptr ? tables_[number >> TABLE_BITS] : nullptr;
    return table != nullptr ? table[number & (TABLE_SIZE - 1)] : nullptr;
  }
  Page* MakePage(uint32_t number);
  // Makes `page` hold a bit an address; false if memory ran out.
  static bool MakeFine(Page* page);
  // Puts `n` bytes at `offset` in `page`, the bytes from `data` (if held),
  // setting their bits in `bits` (a bit a UNIT of bytes: the page's fine
  // bits for 1, its coarse bits for GRANULE), and notes an overlap where
  // they were set. REQUIRES: offset + n <= PAGE_SIZE; offset and n
  // multiples of UNIT.
  template <uint32_t UNIT>
  void Put(Page* page, uint64_t* bits, uint32_t offset, const uint8_t* data,
           uint32_t n);
  // Add() and Mark(): from `address` on, `length` bytes (from `data` if
  // held), page by page.
  bool Place(uint64_t address, const uint8_t* data, uint64_t length);

  const bool holdBytes_;
  // TABLES tables, each of TABLE_SIZE pages, null where no record put a
  // byte; made with the first page.
  std::unique_ptr<Page**[]> tables_;
  // The pages made, in the order they were; after Sort(), by address.
  std::vector<Page*> made_;
  // Where they are, and how many of the last chunk and slab are used.
  std::vector<std::unique_ptr<Page[]>> heads_;
  std::vector<std::unique_ptr<uint8_t, FreeSlab>> slabs_;
  size_t slabPages_ = SLAB_PAGES;
  size_t headsUsed_ = HEADS_A_CHUNK;
  size_t slabUsed_ = SLAB_PAGES;
  // One past the highest address held.
  uint64_t end_ = 0;
  // An address was held twice, with other bytes or bytes not held.
  bool overlap_ = false;
};

}  // namespace internal

}  // namespace trellic

#endif  // SRC_IMAGE_GATHERED_RECORDS_H_
