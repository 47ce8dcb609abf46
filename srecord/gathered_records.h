// Records kept in the order they arrive and sorted by address once all
// are read: for a reader whose records go back. Not installed.

#ifndef SRECORD_GATHERED_RECORDS_H_
#define SRECORD_GATHERED_RECORDS_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "srecord/decoded_block.h"
#include "srecord/memory_image.h"
#include "srecord/short_copy.h"

namespace srecord_internal {

// An allocator whose resize() leaves the new elements unwritten, for
// elements each written once just after.
template <typename T>
struct Unwritten : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = Unwritten<U>;
  };
  Unwritten() = default;
  template <typename U>
  explicit Unwritten(const Unwritten<U>& /*other*/) noexcept {}
  template <typename U>
  void construct(U* at) noexcept {
    ::new (static_cast<void*>(at)) U;
  }
  template <typename U, typename... Args>
  void construct(U* at, Args&&... args) {
    ::new (static_cast<void*>(at)) U(std::forward<Args>(args)...);
  }
};

// Each record's address, length and (if held) bytes, appended to blocks
// as it arrives: a record costs a copy, where a MemoryImage would look up
// a page at random, walk its bytes and add an origin run. At the end the
// records are sorted by address (a radix sort of one key each), and one
// pass in that order finds the ranges they hold and any overlap; the
// bytes then go out in ascending order. No lines are kept: where records
// overlap, the reader reads the file again into an image, which names
// them.
class GatheredRecords {
 public:
  // A record's bytes, the most: the S-record count byte allows 255 less
  // the address and checksum.
  static constexpr uint32_t MAX_RECORD = 255;
  // The records, the most: a record's number is 24 bits of its key.
  static constexpr uint32_t MAX_RECORDS = uint32_t{1} << 24;
  static constexpr size_t BLOCK_SIZE = size_t{1} << 20;

  // With the bytes, or only which addresses are held.
  explicit GatheredRecords(bool holdBytes);
  ~GatheredRecords();
  GatheredRecords(const GatheredRecords&) = delete;
  GatheredRecords& operator=(const GatheredRecords&) = delete;

  bool HoldsBytes() const { return holdBytes_; }

  // Makes room, where the memory can be had, for the records of
  // `textBytes` of S-record text at most (the shortest record's line takes
  // 13), so that the records' keys are not moved as they grow. Room not
  // filled is only reserved, never touched: for a large file, threads of
  // its own make the memory just ahead of the records present, so that its
  // page faults are not taken by the thread that adds them.
  void Expect(uint64_t textBytes);

  // Adds a record (or records that follow each other) of `length` bytes
  // at `address`, its bytes copied if HoldsBytes(). REQUIRES: address +
  // length - 1 <= FFFFFFFF. False if memory ran out, or MAX_RECORDS are
  // held.
  bool Add(uint32_t address, const uint8_t* data, uint32_t length) {
    // A record's worth, in the room made: here, without a call.
    const size_t number = keys_.size();
    if (number >= noteAt_) {
      NoteAdded(number);
    }
    if (length > MAX_RECORD || number == keys_.capacity() ||
        number == MAX_RECORDS ||
        (holdBytes_ && (used_ + length > BLOCK_SIZE ||
                        places_.size() == places_.capacity()))) {
      return AddPieces(address, data, length);
    }
    Append(address, data, length);
    return true;
  }
  // Adds the records of `count` runs decoded from a block, as Add() of
  // each run would, their bytes (if held) end to end from `data` on (run
  // i's at data + run[i].bytes - run[0].bytes): in one copy of the bytes
  // where the room made holds them all. REQUIRES: each run's end within
  // FFFFFFFF. False as Add().
  bool AddRuns(const BlockRun* run, size_t count, const uint8_t* data);
  // Adds [first, last] as held, with no bytes. REQUIRES: !HoldsBytes().
  bool Mark(uint32_t first, uint32_t last);

  enum class Sorted {
    SOUND,      // no address twice, or (holding bytes) only the same bytes
    OVERLAP,    // an address twice (holding bytes: with different bytes)
    NO_MEMORY,  // for the sorting
  };
  // Sorts the records by address, and puts the ranges of consecutive
  // addresses they hold, in order, into `ranges`.
  Sorted Sort(std::vector<ImageRange>* ranges);

  // After Sort() gave SOUND, holding bytes: calls write(address, data, n)
  // with the bytes from `first` to the highest address held, in ascending
  // order, `gap` where no record put any, in pieces of EMIT_PIECE bytes
  // but the last. A few threads gather the pieces at once, as picking each
  // record's bytes from where they came is the cost. Stops, false, where
  // write() returns false. REQUIRES: first <= the lowest address.
  static constexpr size_t EMIT_PIECE = size_t{1} << 20;
  using Write = std::function<bool(uint32_t, const uint8_t*, size_t)>;
  bool Emit(uint32_t first, uint8_t gap, const Write& write) const;

 private:
  // A key: the address (32 bits), the length (8) and the record's number
  // (24), so that sorting and finding the ranges read nothing else.
  static uint32_t AddressOf(uint64_t key) {
    return static_cast<uint32_t>(key >> 32);
  }
  static uint32_t LengthOf(uint64_t key) {
    return static_cast<uint32_t>(key >> 24) & 0xFF;
  }
  const uint8_t* BytesOf(uint64_t key) const {
    const uint32_t place = places_[key & (MAX_RECORDS - 1)];
    return blocks_[place / BLOCK_SIZE].get() + place % BLOCK_SIZE;
  }
  // Finds the ranges and overlaps of the keys, sorted.
  Sorted Sweep(std::vector<ImageRange>* ranges) const;
  // Sweep() of the keys from `from` to before `to` on their own, as if no
  // key came before them.
  Sorted SweepShare(size_t from, size_t to,
                    std::vector<ImageRange>* ranges) const;
  // The bytes from `from` to before `to`, `gap` where no record put any,
  // into `out`.
  void Gather(uint64_t from, uint64_t to, uint8_t gap, uint8_t* out) const;
  // The threads that make the memory ahead present, from Expect() until
  // Sort() or the end.
  struct Ahead;
  // Tells those threads that `records` are held, once a few thousand more
  // are; sets noteAt_ for the next time.
  void NoteAdded(size_t records);
  // Ends those threads.
  void StopAhead();
  // A new block of bytes: one those threads made present if they have one.
  std::unique_ptr<uint8_t[]> NewBlock();

  // Adds the record's key and (if held) bytes, after the last block's
  // bytes. REQUIRES: the record fits that block; below MAX_RECORDS.
  void Append(uint32_t address, const uint8_t* data, uint32_t length) {
    const size_t number = keys_.size();
    if (holdBytes_) {
      places_.push_back(
          static_cast<uint32_t>((blocks_.size() - 1) * BLOCK_SIZE + used_));
      CopyShort(blocks_.back().get() + used_, data, length);
      used_ += length;
    }
    keys_.push_back(uint64_t{address} << 32 | uint64_t{length} << 24 | number);
  }
  // Add(), a record's length at a time.
  bool AddPieces(uint32_t address, const uint8_t* data, uint32_t length);
  // Add() for at most MAX_RECORD bytes.
  bool AddOne(uint32_t address, const uint8_t* data, uint32_t length);
  // Whether the record of keys_[i] has the bytes of every record before
  // it, in address order, where they share addresses.
  bool SameWhereShared(size_t i) const;

  const bool holdBytes_;
  // In the order the records came; after Sort(), by address.
  std::vector<uint64_t, Unwritten<uint64_t>> keys_;
  // Holding bytes: where each record's are in the blocks (4 GiB at most).
  std::vector<uint32_t, Unwritten<uint32_t>> places_;
  std::vector<std::unique_ptr<uint8_t[]>> blocks_;
  size_t used_ = BLOCK_SIZE;
  std::unique_ptr<Ahead> ahead_;
  // The number of records at which NoteAdded() is next called.
  size_t noteAt_ = SIZE_MAX;
};

}  // namespace srecord_internal

#endif  // SRECORD_GATHERED_RECORDS_H_
