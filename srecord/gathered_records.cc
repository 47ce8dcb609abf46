// Records gathered as they arrive, sorted by address at the end.

#include "srecord/gathered_records.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>

#include "srecord/thread_policy.h"

namespace srecord_internal {

namespace {

constexpr size_t MAX_BLOCKS = (uint64_t{1} << 32) / GatheredRecords::BLOCK_SIZE;

// A digit of a sort's pass: 11 bits at most, so that a pass's counts
// (and, for the first digit, the buckets written to at once) stay few.
constexpr int MOST_BITS = 11;

uint32_t DigitOf(uint64_t key, int shift, uint32_t mask) {
  return static_cast<uint32_t>(key >> shift) & mask;
}

// Sorts the n keys at `keys` by their address bits [low, low + bits), the
// least significant digit first, each pass stable, with `spare` (n keys)
// for room and `counts` (2^11 each) for the counting; returns where the
// result is, `keys` or `spare`.
uint64_t* SortByDigitsIn(uint64_t* keys, uint64_t* spare, size_t n, int low,
                         int bits, size_t* counts) {
  if (n < 2 || bits <= 0) {
    return keys;
  }
  const int passes = (bits + MOST_BITS - 1) / MOST_BITS;
  const int width = (bits + passes - 1) / passes;
  const uint32_t mask = (uint32_t{1} << width) - 1;
  uint64_t* from = keys;
  uint64_t* to = spare;
  for (int pass = 0; pass < passes; ++pass) {
    const int shift = 32 + low + pass * width;
    std::fill(counts, counts + mask + 1, size_t{0});
    for (size_t i = 0; i < n; ++i) {
      ++counts[DigitOf(from[i], shift, mask)];
    }
    if (counts[DigitOf(from[0], shift, mask)] == n) {
      continue;  // a digit all addresses share
    }
    size_t start = 0;
    for (uint32_t value = 0; value <= mask; ++value) {
      const size_t those = counts[value];
      counts[value] = start;
      start += those;
    }
    for (size_t i = 0; i < n; ++i) {
      to[counts[DigitOf(from[i], shift, mask)]++] = from[i];
    }
    std::swap(from, to);
  }
  return from;
}

// SortByDigitsIn(), the result at `keys`.
void SortByDigits(uint64_t* keys, uint64_t* spare, size_t n, int low, int bits,
                  size_t* counts) {
  const uint64_t* sorted = SortByDigitsIn(keys, spare, n, low, bits, counts);
  if (sorted != keys) {
    std::memcpy(keys, sorted, n * sizeof *keys);
  }
}

// Runs step(thread) for each of `threads` threads, the first on this one;
// on this one alone where no thread can be had.
void OnThreads(size_t threads, const std::function<void(size_t)>& step) {
  ThreadJoiner running;
  // Fewer threads: the rest of the shares are done here.
  for (size_t thread = 1; thread < threads && running.Start(step, thread);
       ++thread) {
  }
  step(0);
  for (size_t thread = running.Count() + 1; thread < threads; ++thread) {
    step(thread);
  }
}

// A large set of keys is shared among threads, as many as have `each`
// keys, up to a few: the passes over the keys are bound by the memory,
// which a few threads share (measured: 8 threads sort 4 Mi keys in about
// half the time that 4 take). A thread costs about what one pass over a
// few hundred thousand keys does, so a pass that does little with each
// key (a scan, the sweep, the reversing) takes threads only for many
// more keys than the sort's passes do.
// (The shares are the policy's SORT_SHARE and SCAN_SHARE.)
constexpr size_t SHARED_AFTER = 2 * SORT_SHARE;
constexpr int MOST_THREADS = MOST_SORTERS;
size_t ThreadsFor(size_t n, size_t each) {
  if (n < 2 * each) {
    return 1;  // without asking for the processors
  }
  const size_t most =
      static_cast<size_t>(std::min(ProcessorsAvailable(), MOST_SORTERS));
  return std::max<size_t>(1, std::min(most, n / each));
}

// The first key of share `thread` of n keys among `threads`.
size_t ShareOf(size_t n, size_t threads, size_t thread) {
  return n / threads * thread + std::min(thread, n % threads);
}

// Sorts the n keys at `keys` by their address bits [low, low + bits),
// stably, with `spare` (n keys) for room. A large set is dealt first into
// buckets by its top bits, on a few threads, each dealing its share of the
// keys in order; then each bucket, small enough for the cache, is sorted
// on its own by the bits below, the buckets shared out among the threads.
// False if memory ran out.
bool SortByAddress(uint64_t* keys, uint64_t* spare, size_t n, int low,
                   int bits) {
  if (n < SHARED_AFTER || bits <= MOST_BITS) {
    std::unique_ptr<size_t[]> counts(new (std::nothrow)
                                         size_t[size_t{1} << MOST_BITS]);
    if (counts == nullptr) {
      return false;
    }
    SortByDigits(keys, spare, n, low, bits, counts.get());
    return true;
  }
  const int topBits = std::min(MOST_BITS, bits - MOST_BITS);
  const int restBits = bits - topBits;
  const int topShift = 32 + low + restBits;
  const uint32_t topMask = (uint32_t{1} << topBits) - 1;
  const size_t buckets = size_t{1} << topBits;
  const size_t threads = ThreadsFor(n, SORT_SHARE);
  // Each thread's share of the keys, and how many of each bucket it holds,
  // then where its keys of each bucket go.
  std::unique_ptr<size_t[]> counts(new (std::nothrow)
                                       size_t[threads * buckets]());
  std::unique_ptr<size_t[]> bucketStart(new (std::nothrow) size_t[buckets + 1]);
  std::unique_ptr<size_t[]> scratch(new (std::nothrow)
                                        size_t[threads << MOST_BITS]);
  if (counts == nullptr || bucketStart == nullptr || scratch == nullptr) {
    return false;
  }
  const auto shareOf = [n, threads](size_t thread) {
    return ShareOf(n, threads, thread);
  };
  std::atomic<size_t> nextBucket{0};
  OnThreads(threads, [&](size_t thread) {
    size_t* count = counts.get() + thread * buckets;
    for (size_t i = shareOf(thread); i < shareOf(thread + 1); ++i) {
      ++count[DigitOf(keys[i], topShift, topMask)];
    }
  });
  // Bucket by bucket, the shares in order: the dealing is stable.
  size_t start = 0;
  for (size_t bucket = 0; bucket < buckets; ++bucket) {
    bucketStart[bucket] = start;
    for (size_t thread = 0; thread < threads; ++thread) {
      size_t& count = counts[thread * buckets + bucket];
      const size_t those = count;
      count = start;
      start += those;
    }
  }
  bucketStart[buckets] = n;
  OnThreads(threads, [&](size_t thread) {
    size_t* at = counts.get() + thread * buckets;
    for (size_t i = shareOf(thread); i < shareOf(thread + 1); ++i) {
      spare[at[DigitOf(keys[i], topShift, topMask)]++] = keys[i];
    }
  });
  // Each bucket sorted by the bits below, with its place in `keys` for
  // room, back into `keys`.
  OnThreads(threads, [&](size_t thread) {
    size_t* count = scratch.get() + (thread << MOST_BITS);
    for (size_t bucket = nextBucket++; bucket < buckets;
         bucket = nextBucket++) {
      const size_t first = bucketStart[bucket];
      const size_t those = bucketStart[bucket + 1] - first;
      const uint64_t* sorted = SortByDigitsIn(spare + first, keys + first,
                                              those, low, restBits, count);
      if (sorted != keys + first) {
        std::memcpy(keys + first, sorted, those * sizeof *keys);
      }
    }
  });
  return true;
}

// Makes the pages within [from, to) present, as if written, without
// changing what they hold; false where the system cannot.
bool MakePresent(uintptr_t from, uintptr_t to) {
#if defined(MADV_POPULATE_WRITE)
  static const auto page = static_cast<uintptr_t>(sysconf(_SC_PAGESIZE));
  from = (from + page - 1) & ~(page - 1);
  to &= ~(page - 1);
  return from >= to || madvise(reinterpret_cast<void*>(from), to - from,
                               MADV_POPULATE_WRITE) == 0;
#else
  (void)from;
  (void)to;
  return false;
#endif
}

}  // namespace

// A page of fresh memory costs a fault when it is first written. The keys,
// places and bytes of a large file in any order are a hundred MiB and more,
// and taking their faults one by one was a third of what the thread that
// adds the records spent. One or two threads take them ahead of it: they
// make the reserved room of the keys and places present just ahead
// of the records held, and keep a few blocks of bytes written once, ready
// for NewBlock().
struct GatheredRecords::Ahead {
  // Made present ahead of the records held; NoteAdded() is called once
  // this many more are held than at its last call.
  static constexpr size_t RECORDS_AHEAD = size_t{1} << 18;
  static constexpr size_t NOTE_EVERY = size_t{1} << 16;
  static constexpr size_t BLOCKS_READY = 4;
  // The most made present at a time, so that a stop is seen soon.
  static constexpr uintptr_t STEP = uintptr_t{2} << 20;

  // A vector's reserved room, and how much of it is present.
  struct Room {
    // The vector's room, each element `each` bytes, present up to what
    // it holds.
    template <typename Vector>
    void Of(const Vector& vector) {
      each = sizeof(typename Vector::value_type);
      start = reinterpret_cast<uintptr_t>(vector.data());
      end = start + vector.capacity() * each;
      done = start + vector.size() * each;
    }
    // Where the room of `records` elements ends, within the room.
    uintptr_t Wanted(size_t records) const {
      return std::min<uintptr_t>(end, start + records * each);
    }
    // Makes `most` bytes more present, up to `upTo`; false where the
    // system cannot.
    bool Make(uintptr_t upTo, uintptr_t most) {
      const uintptr_t to = std::min(upTo, done + most);
      const bool made = MakePresent(done, to);
      done = std::max(done, to);
      return made;
    }
    uintptr_t each = 0;
    uintptr_t start = 0;
    uintptr_t end = 0;
    uintptr_t done = 0;
  };

  // Makes blocks, rooms present, or both.
  void Run(bool makesBlocks, bool makesRooms);

  std::mutex mutex;
  std::condition_variable changed;
  bool stop = false;
  // The records whose keys and places are wanted present.
  size_t wanted = 0;
  std::vector<std::unique_ptr<uint8_t[]>> ready;
  // Set before the thread starts, then its own: the reserved room, how much
  // of it is present, and whether the system can make it so.
  bool blocks = false;
  bool present = true;
  Room keys;
  Room places;
  std::thread threads[2];
};

void GatheredRecords::Ahead::Run(bool makesBlocks, bool makesRooms) {
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    if (stop) {
      return;
    }
    const uintptr_t keysWanted = keys.Wanted(wanted);
    const uintptr_t placesWanted = places.Wanted(wanted);
    const bool rooms = makesRooms && present &&
                       (keys.done < keysWanted || places.done < placesWanted);
    const bool block = makesBlocks && blocks && ready.size() < BLOCKS_READY;
    if (!rooms && !block) {
      changed.wait(lock);
      continue;
    }
    lock.unlock();
    // Blocks first: they are taken a MiB at a time, where the rooms are
    // made present far ahead.
    if (rooms && !block) {
      present =
          keys.Make(keysWanted, STEP) && places.Make(placesWanted, STEP / 2);
    }
    std::unique_ptr<uint8_t[]> made;
    if (block) {
      made.reset(new (std::nothrow) uint8_t[BLOCK_SIZE]);
      if (made != nullptr) {
        std::memset(made.get(), 0, BLOCK_SIZE);
      }
    }
    lock.lock();
    if (block) {
      if (made == nullptr) {
        blocks = false;
      } else {
        ready.push_back(std::move(made));
      }
    }
  }
}

GatheredRecords::GatheredRecords(bool holdBytes) : holdBytes_(holdBytes) {}

GatheredRecords::~GatheredRecords() { StopAhead(); }

void GatheredRecords::NoteAdded(size_t records) {
  noteAt_ = records + Ahead::NOTE_EVERY;
  {
    const std::lock_guard<std::mutex> lock(ahead_->mutex);
    ahead_->wanted = records + Ahead::RECORDS_AHEAD;
  }
  ahead_->changed.notify_all();
}

void GatheredRecords::StopAhead() {
  if (ahead_ == nullptr) {
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(ahead_->mutex);
    ahead_->stop = true;
  }
  ahead_->changed.notify_all();
  for (std::thread& thread : ahead_->threads) {
    if (thread.joinable()) {
      thread.join();
    }
  }
  ahead_.reset();
  noteAt_ = SIZE_MAX;
}

std::unique_ptr<uint8_t[]> GatheredRecords::NewBlock() {
  if (ahead_ != nullptr) {
    std::unique_ptr<uint8_t[]> block;
    {
      const std::lock_guard<std::mutex> lock(ahead_->mutex);
      if (!ahead_->ready.empty()) {
        block = std::move(ahead_->ready.back());
        ahead_->ready.pop_back();
      }
    }
    ahead_->changed.notify_all();
    if (block != nullptr) {
      return block;
    }
  }
  return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[BLOCK_SIZE]);
}

void GatheredRecords::Expect(uint64_t textBytes) {
  // "S1", the count, a 16-bit address, one byte, the checksum, a line
  // feed.
  constexpr uint64_t SHORTEST_LINE = 13;
  const auto records = static_cast<size_t>(
      std::min<uint64_t>(textBytes / SHORTEST_LINE, MAX_RECORDS));
  try {
    keys_.reserve(records);
    if (holdBytes_) {
      places_.reserve(records);
    }
  } catch (const std::bad_alloc&) {
    // They grow as they go.
    return;
  }
  // Worth a thread for a large file, where another processor can run it.
  if (!WorthThreads(textBytes, GATHER_AHEAD_AFTER, 2) || ahead_ != nullptr) {
    return;
  }
  std::unique_ptr<Ahead> ahead(new (std::nothrow) Ahead);
  if (ahead == nullptr) {
    return;
  }
  ahead->blocks = holdBytes_;
  ahead->keys.Of(keys_);
  ahead->places.Of(places_);
  // Blocks and rooms each on a thread where the processors allow: one
  // thread takes about as long as the reading to make them all.
  try {
    if (holdBytes_ && ProcessorsAvailable() >= 3) {
      ahead->threads[0] = std::thread(&Ahead::Run, ahead.get(), true, false);
      ahead->threads[1] = std::thread(&Ahead::Run, ahead.get(), false, true);
    } else {
      ahead->threads[0] = std::thread(&Ahead::Run, ahead.get(), true, true);
    }
  } catch (const std::system_error&) {
    if (!ahead->threads[0].joinable()) {
      return;
    }
  }
  ahead_ = std::move(ahead);
  NoteAdded(keys_.size());
}

bool GatheredRecords::AddRuns(const BlockRun* run, size_t count,
                              const uint8_t* data) {
  if (count == 0) {
    return true;
  }
  if (keys_.size() >= noteAt_) {
    NoteAdded(keys_.size());
  }
  // A key for each record's length at most of each run, as AddPieces()
  // cuts them.
  size_t keys = 0;
  for (size_t i = 0; i < count; ++i) {
    keys +=
        (size_t{run[i].records} * run[i].length + MAX_RECORD - 1) / MAX_RECORD;
  }
  const BlockRun& last = run[count - 1];
  const size_t bytes =
      last.bytes + size_t{last.records} * last.length - run[0].bytes;
  const size_t number = keys_.size();
  if (number + keys > keys_.capacity() || number + keys > MAX_RECORDS ||
      (holdBytes_ && (used_ + bytes > BLOCK_SIZE ||
                      places_.size() + keys > places_.capacity()))) {
    // A run at a time, with a new block of bytes or more room as needed.
    for (size_t i = 0; i < count; ++i) {
      if (!Add(run[i].address, data + run[i].bytes - run[0].bytes,
               run[i].records * run[i].length)) {
        return false;
      }
    }
    return true;
  }
  size_t place = 0;
  if (holdBytes_) {
    place = (blocks_.size() - 1) * BLOCK_SIZE + used_;
    std::memcpy(blocks_.back().get() + used_, data, bytes);
    used_ += bytes;
  }
  // Within the room made: the keys and places written in place, not
  // appended one by one.
  keys_.resize(number + keys);
  uint64_t* key = keys_.data() + number;
  uint32_t* placed = nullptr;
  if (holdBytes_) {
    const size_t placesAt = places_.size();
    places_.resize(placesAt + keys);
    placed = places_.data() + placesAt;
  }
  const size_t first = place - run[0].bytes;
  if (keys == count) {
    // Each run within a record's length, a key each: the usual.
    for (size_t i = 0; i < count; ++i) {
      key[i] = uint64_t{run[i].address} << 32 |
               uint64_t{run[i].records * run[i].length} << 24 | (number + i);
    }
    for (size_t i = 0; holdBytes_ && i < count; ++i) {
      placed[i] = static_cast<uint32_t>(first + run[i].bytes);
    }
    return true;
  }
  uint64_t next = number;
  for (size_t i = 0; i < count; ++i) {
    const uint32_t length = run[i].records * run[i].length;
    const size_t from = first + run[i].bytes;
    for (uint32_t done = 0; done < length; done += MAX_RECORD) {
      const uint32_t n = std::min(length - done, MAX_RECORD);
      if (holdBytes_) {
        *placed++ = static_cast<uint32_t>(from + done);
      }
      *key++ =
          uint64_t{run[i].address + done} << 32 | uint64_t{n} << 24 | next++;
    }
  }
  return true;
}

bool GatheredRecords::AddPieces(uint32_t address, const uint8_t* data,
                                uint32_t length) {
  // A batch of records is kept as pieces of a record's length at most.
  for (uint32_t done = 0; done < length; done += MAX_RECORD) {
    if (!AddOne(address + done, data + done,
                std::min(length - done, MAX_RECORD))) {
      return false;
    }
  }
  return true;
}

bool GatheredRecords::AddOne(uint32_t address, const uint8_t* data,
                             uint32_t length) {
  if (keys_.size() == MAX_RECORDS) {
    return false;
  }
  if (keys_.size() >= noteAt_) {
    NoteAdded(keys_.size());
  }
  if (keys_.size() == keys_.capacity() ||
      (holdBytes_ && places_.size() == places_.capacity())) {
    StopAhead();  // the room moves as it grows
  }
  try {
    if (holdBytes_ && used_ + length > BLOCK_SIZE) {
      // A record's bytes never run over the end of a block.
      if (blocks_.size() == MAX_BLOCKS) {
        return false;
      }
      std::unique_ptr<uint8_t[]> block = NewBlock();
      if (block == nullptr) {
        return false;
      }
      blocks_.push_back(std::move(block));
      used_ = 0;
    }
    Append(address, data, length);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool GatheredRecords::Mark(uint32_t first, uint32_t last) {
  try {
    for (uint64_t at = first; at <= last; at += MAX_RECORD) {
      const uint64_t n = std::min<uint64_t>(last - at + 1, MAX_RECORD);
      if (keys_.size() == MAX_RECORDS) {
        return false;
      }
      if (keys_.size() == keys_.capacity()) {
        StopAhead();  // the room moves as it grows
      }
      keys_.push_back(at << 32 | n << 24 | keys_.size());
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

GatheredRecords::Sorted GatheredRecords::Sort(std::vector<ImageRange>* ranges) {
  StopAhead();
  ranges->clear();
  const size_t n = keys_.size();
  // Records that came in descending order are reversed, not sorted: on
  // the threads, a share each, once the first few are seen to descend.
  if (n < 2) {
    return Sweep(ranges);
  }
  const size_t threads = ThreadsFor(n, SCAN_SHARE);
  constexpr size_t FEW = 64;
  size_t descending = 1;
  while (descending < std::min(n, FEW) &&
         keys_[descending] < keys_[descending - 1]) {
    ++descending;
  }
  if (descending == std::min(n, FEW)) {
    bool descends[MOST_THREADS];
    OnThreads(threads, [&](size_t thread) {
      const size_t from = std::max<size_t>(ShareOf(n, threads, thread), 1);
      const size_t to = ShareOf(n, threads, thread + 1);
      size_t i = from;
      while (i < to && keys_[i] < keys_[i - 1]) {
        ++i;
      }
      descends[thread] = i >= to;
    });
    if (std::all_of(descends, descends + threads, [](bool d) { return d; })) {
      const size_t half = n / 2;
      OnThreads(threads, [&](size_t thread) {
        for (size_t i = ShareOf(half, threads, thread);
             i < ShareOf(half, threads, thread + 1); ++i) {
          std::swap(keys_[i], keys_[n - 1 - i]);
        }
      });
      return Sweep(ranges);
    }
  }
  // Only the address bits that differ between records order them: they
  // are sorted on in passes of up to 11 bits, the least significant first,
  // each pass stable, so that records at the same address stay in the
  // order they came.
  uint32_t shares[2 * MOST_THREADS];
  OnThreads(threads, [&](size_t thread) {
    uint32_t all = ~uint32_t{0};
    uint32_t any = 0;
    for (size_t i = ShareOf(n, threads, thread);
         i < ShareOf(n, threads, thread + 1); ++i) {
      all &= AddressOf(keys_[i]);
      any |= AddressOf(keys_[i]);
    }
    shares[2 * thread] = all;
    shares[2 * thread + 1] = any;
  });
  uint32_t all = ~uint32_t{0};
  uint32_t any = 0;
  for (size_t thread = 0; thread < threads; ++thread) {
    all &= shares[2 * thread];
    any |= shares[2 * thread + 1];
  }
  const uint32_t differ = all ^ any;
  if (differ == 0) {
    return Sweep(ranges);  // one address: in the order they came
  }
  const int low = __builtin_ctz(differ);
  const int bits = 32 - __builtin_clz(differ) - low;
  std::unique_ptr<uint64_t[]> spare(new (std::nothrow) uint64_t[n]);
  if (spare == nullptr ||
      !SortByAddress(keys_.data(), spare.get(), n, low, bits)) {
    return Sorted::NO_MEMORY;
  }
  spare.reset();
  return Sweep(ranges);
}

GatheredRecords::Sorted GatheredRecords::Sweep(
    std::vector<ImageRange>* ranges) const {
  // A share of the keys each thread, then the shares joined in order: the
  // first keys of a share may reach back under what the shares before it
  // hold (a record's length at most), and its first ranges may join the
  // last one before it.
  const size_t n = keys_.size();
  const size_t threads = ThreadsFor(n, SCAN_SHARE);
  std::vector<ImageRange> shareRanges[MOST_THREADS];
  Sorted sorted[MOST_THREADS];
  if (threads == 1) {
    return SweepShare(0, n, ranges);
  }
  OnThreads(threads, [&](size_t thread) {
    sorted[thread] =
        SweepShare(ShareOf(n, threads, thread), ShareOf(n, threads, thread + 1),
                   &shareRanges[thread]);
  });
  for (size_t thread = 0; thread < threads; ++thread) {
    if (sorted[thread] == Sorted::OVERLAP) {
      return Sorted::OVERLAP;
    }
  }
  for (size_t thread = 0; thread < threads; ++thread) {
    if (sorted[thread] != Sorted::SOUND) {
      return sorted[thread];
    }
  }
  uint64_t covered = 0;
  try {
    for (size_t thread = 0; thread < threads; ++thread) {
      const size_t to = ShareOf(n, threads, thread + 1);
      for (size_t i = ShareOf(n, threads, thread);
           thread > 0 && i < to && AddressOf(keys_[i]) < covered; ++i) {
        if (!SameWhereShared(i)) {
          return Sorted::OVERLAP;
        }
      }
      for (const ImageRange& range : shareRanges[thread]) {
        if (!ranges->empty() && range.first <= covered) {
          ranges->back().last = std::max(ranges->back().last, range.last);
        } else {
          ranges->push_back(range);
        }
        covered = uint64_t{ranges->back().last} + 1;
      }
    }
  } catch (const std::bad_alloc&) {
    return Sorted::NO_MEMORY;
  }
  return Sorted::SOUND;
}

GatheredRecords::Sorted GatheredRecords::SweepShare(
    size_t from, size_t to, std::vector<ImageRange>* ranges) const {
  // One pass in address order: the ranges, and any address twice.
  uint64_t covered = 0;
  try {
    for (size_t i = from; i < to; ++i) {
      const uint32_t address = AddressOf(keys_[i]);
      const uint64_t ends = uint64_t{address} + LengthOf(keys_[i]);
      if (i > from && address < covered && !SameWhereShared(i)) {
        return Sorted::OVERLAP;
      }
      if (i > from && address <= covered) {
        if (ends > covered) {
          ranges->back().last = static_cast<uint32_t>(ends - 1);
        }
      } else {
        ranges->push_back({address, static_cast<uint32_t>(ends - 1)});
      }
      covered = std::max(covered, ends);
    }
  } catch (const std::bad_alloc&) {
    return Sorted::NO_MEMORY;
  }
  return Sorted::SOUND;
}

bool GatheredRecords::SameWhereShared(size_t i) const {
  if (!holdBytes_) {
    return false;
  }
  // Every record before it in address order that reaches into it starts
  // less than a record's length before it.
  const uint32_t address = AddressOf(keys_[i]);
  const uint64_t end = uint64_t{address} + LengthOf(keys_[i]);
  const uint8_t* bytes = BytesOf(keys_[i]);
  for (size_t j = i; j-- > 0;) {
    const uint32_t from = AddressOf(keys_[j]);
    if (uint64_t{from} + MAX_RECORD < address) {
      break;
    }
    const uint8_t* other = BytesOf(keys_[j]);
    const uint64_t shared =
        std::min<uint64_t>(end, uint64_t{from} + LengthOf(keys_[j]));
    for (uint64_t a = address; a < shared; ++a) {
      if (bytes[a - address] != other[a - from]) {
        return false;
      }
    }
  }
  return true;
}

void GatheredRecords::Gather(uint64_t from, uint64_t to, uint8_t gap,
                             uint8_t* out) const {
  std::memset(out, gap, static_cast<size_t>(to - from));
  // The first record that may reach `from` starts a record's length
  // before it at most.
  const uint64_t reach = from > MAX_RECORD ? from - MAX_RECORD : 0;
  size_t i = static_cast<size_t>(
      std::lower_bound(keys_.begin(), keys_.end(), reach << 32) -
      keys_.begin());
  constexpr size_t AHEAD = 16;
  for (; i < keys_.size(); ++i) {
    if (i + 2 * AHEAD < keys_.size()) {
      __builtin_prefetch(&places_[keys_[i + 2 * AHEAD] & (MAX_RECORDS - 1)]);
    }
    if (i + AHEAD < keys_.size()) {
      __builtin_prefetch(BytesOf(keys_[i + AHEAD]));
    }
    const uint64_t key = keys_[i];
    const uint64_t address = AddressOf(key);
    if (address >= to) {
      break;
    }
    // Records over others hold the same bytes there (Sort() found): each
    // is copied whole, whichever comes last.
    const uint64_t low = std::max(address, from);
    const uint64_t high = std::min(address + LengthOf(key), to);
    if (low < high) {
      CopyShort(out + (low - from), BytesOf(key) + (low - address),
                static_cast<uint32_t>(high - low));
    }
  }
}

bool GatheredRecords::Emit(uint32_t first, uint8_t gap,
                           const Write& write) const {
  uint64_t end = first;
  for (const uint64_t key : keys_) {
    end = std::max<uint64_t>(end, uint64_t{AddressOf(key)} + LengthOf(key));
  }
  const uint64_t pieces = (end - first + EMIT_PIECE - 1) / EMIT_PIECE;
  const auto pieceAt = [first](uint64_t piece) {
    return first + piece * EMIT_PIECE;
  };
  const auto pieceEnd = [end, &pieceAt](uint64_t piece) {
    return std::min(pieceAt(piece + 1), end);
  };
  // A piece at a time, here, for a small image or a single processor.
  const unsigned threads =
      pieces < GATHER_THREADS_AFTER
          ? 0
          : static_cast<unsigned>(HelpersFor(MOST_GATHERERS, MOST_GATHERERS));
  const unsigned slots = threads == 0 ? 1 : 2 * threads;
  std::unique_ptr<uint8_t[]> room(new (std::nothrow)
                                      uint8_t[slots * EMIT_PIECE]);
  if (room == nullptr) {
    return false;
  }
  if (threads == 0) {
    for (uint64_t piece = 0; piece < pieces; ++piece) {
      Gather(pieceAt(piece), pieceEnd(piece), gap, room.get());
      if (!write(static_cast<uint32_t>(pieceAt(piece)), room.get(),
                 static_cast<size_t>(pieceEnd(piece) - pieceAt(piece)))) {
        return false;
      }
    }
    return true;
  }
  // The threads take the pieces in turn, piece k into slot k % slots
  // once piece k - slots is written; this one writes them in order.
  std::mutex mutex;
  std::condition_variable changed;
  std::atomic<uint64_t> next{0};
  std::atomic<uint64_t> written{0};
  std::atomic<bool> quit{false};
  std::unique_ptr<std::atomic<uint64_t>[]> filled(
      new (std::nothrow) std::atomic<uint64_t>[slots]);
  if (filled == nullptr) {
    return false;
  }
  for (unsigned slot = 0; slot < slots; ++slot) {
    filled[slot] = ~uint64_t{0};
  }
  const auto gatherPieces = [&] {
    for (;;) {
      const uint64_t piece = next++;
      if (piece >= pieces) {
        return;
      }
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return quit || written + slots > piece; });
        if (quit) {
          return;
        }
      }
      const unsigned slot = static_cast<unsigned>(piece % slots);
      Gather(pieceAt(piece), pieceEnd(piece), gap,
             room.get() + size_t{slot} * EMIT_PIECE);
      {
        const std::lock_guard<std::mutex> lock(mutex);
        filled[slot] = piece;
      }
      changed.notify_all();
    }
  };
  // As many as could be had; none, and this one gathers too. Stopped and
  // joined on every way out, a write() that throws included.
  ThreadJoiner running([&] {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      quit = true;
    }
    changed.notify_all();
  });
  for (unsigned i = 0; i < threads && running.Start(gatherPieces); ++i) {
  }
  bool sound = true;
  for (uint64_t piece = 0; piece < pieces && sound; ++piece) {
    const unsigned slot = static_cast<unsigned>(piece % slots);
    if (running.Empty()) {
      Gather(pieceAt(piece), pieceEnd(piece), gap,
             room.get() + size_t{slot} * EMIT_PIECE);
    } else {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] { return filled[slot] == piece; });
    }
    sound = write(static_cast<uint32_t>(pieceAt(piece)),
                  room.get() + size_t{slot} * EMIT_PIECE,
                  static_cast<size_t>(pieceEnd(piece) - pieceAt(piece)));
    {
      const std::lock_guard<std::mutex> lock(mutex);
      written = piece + 1;
      quit = !sound;
    }
    changed.notify_all();
  }
  running.JoinAll();
  return sound;
}

}  // namespace srecord_internal
