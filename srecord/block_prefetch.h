// Blocks of a regular file read ahead, and decoded ahead, on other
// threads. Not installed.

#ifndef SRECORD_BLOCK_PREFETCH_H_
#define SRECORD_BLOCK_PREFETCH_H_

#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "srecord/decoded_block.h"
#include "srecord/spin_wait.h"

namespace srecord_internal {

// Reads up to `size` bytes at `offset` of the file; fewer only at its end
// or on an error (`*failed`).
inline size_t ReadAt(int fd, char* buffer, size_t size, int64_t offset,
                     bool* failed) {
  size_t done = 0;
  while (done < size) {
    const ssize_t n =
        pread(fd, buffer + done, size - done,
              static_cast<off_t>(offset) + static_cast<off_t>(done));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    if (n < 0) {
      *failed = true;
      break;
    }
    if (n == 0) {
      break;
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

// Blocks of a regular file read ahead on other threads: the kernel's copy
// of the next blocks overlaps the scanning of this one. Each thread reads
// a block of its own where it lies in the file and, with a decoder,
// decodes it, while the scanner takes blocks done before, in order.
class BlockPrefetch {
 public:
  // Blocks read and not yet taken, at most: enough for each thread to
  // have one while others wait to be taken.
  static constexpr size_t SLOTS = 4;
  static constexpr size_t DECODED_SLOTS = 16;
  // A fuzzing build starts a reader for each small input: two are enough
  // to show how blocks done out of order are taken.
#if defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
  static constexpr int MAX_DECODERS = 2;
#else
  static constexpr int MAX_DECODERS = 6;
#endif

  static constexpr size_t BLOCK_SIZE = 64 * 1024;
  // Room after a block's bytes, which a decoder may read.
  static constexpr size_t PADDING = 64;

  // Reads the stream's file from `offset` on, by position: the stream
  // itself is neither read nor moved (see Position()).
  BlockPrefetch(FILE* from, int64_t offset, BlockDecoder decoder)
      : fd(fileno(from)),
        start(offset),
        decode(decoder),
        slotCount(decoder != nullptr ? DECODED_SLOTS : SLOTS) {}
  BlockPrefetch(const BlockPrefetch&) = delete;
  BlockPrefetch& operator=(const BlockPrefetch&) = delete;
  ~BlockPrefetch() {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    room.notify_all();
    for (std::thread& thread : threads) {
      thread.join();
    }
  }

  // Has the blocks and starts the threads; false, and nothing read, if
  // either cannot be had.
  bool Start() {
    for (size_t i = 0; i < slotCount; ++i) {
      Slot& slot = slots[i];
      slot.bytes.reset(new (std::nothrow) char[BLOCK_SIZE + PADDING]());
      if (slot.bytes == nullptr) {
        return false;
      }
      if (decode != nullptr) {
        slot.decoded.reset(new (std::nothrow) DecodedBlock);
        if (slot.decoded == nullptr) {
          return false;
        }
      }
    }
    // Reading alone, one thread keeps ahead; decoding, the scanner has a
    // processor, and the threads share what is left.
    int count = 1;
    if (decode != nullptr) {
      count = ProcessorsAvailable() - 1;
      count = count < 1 ? 1 : count > MAX_DECODERS ? MAX_DECODERS : count;
    }
    try {
      threads.reserve(static_cast<size_t>(count));
      for (int i = 0; i < count; ++i) {
        threads.emplace_back([this] { Run(); });
      }
    } catch (const std::system_error&) {
    } catch (const std::bad_alloc&) {
    }
    return !threads.empty();
  }

  // Where the stream would stand had it been read up to the blocks taken.
  int64_t Position() const { return start + delivered; }
  bool Decodes() const { return decode != nullptr; }

  // The next block, in place of *block (BLOCK_SIZE + PADDING bytes, as
  // the prefetch's own), and its decoding in place of *decoded (if it
  // decodes): its length, and whether reading failed before it was whole.
  size_t Take(std::unique_ptr<char[]>* block,
              std::unique_ptr<DecodedBlock>* decoded, bool* failedRead) {
    Slot& slot = slots[taken % slotCount];
    {
      std::unique_lock<std::mutex> lock(mutex);
      SpinThenWait(lock, ready, [&slot] { return slot.done.load(); });
    }
    block->swap(slot.bytes);
    if (decode != nullptr) {
      decoded->swap(slot.decoded);
    }
    const size_t length = slot.length;
    *failedRead = slot.failed;
    delivered += static_cast<int64_t>(length);
    bool wake = false;
    {
      const std::lock_guard<std::mutex> lock(mutex);
      slot.done.store(false);
      ++taken;
      // The threads that wait for room are woken once half the slots are
      // free, not for each: a thread woken costs more than a block.
      wake = idle > 0 && 2 * (claimed - taken) <= slotCount;
    }
    if (wake) {
      room.notify_all();
    }
    return length;
  }

  void Run() {
    for (;;) {
      // The next block not yet claimed, once its slot is free. With every
      // slot full, nothing is urgent here: no spinning, which would take
      // a processor from the scanning.
      uint64_t block = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        ++idle;
        room.wait(lock, [this] {
          return stop || ended || claimed - taken < slotCount;
        });
        --idle;
        if (stop || ended) {
          return;
        }
        block = claimed++;
      }
      Slot& slot = slots[block % slotCount];
      slot.failed = false;
      slot.length = ReadAt(fd, slot.bytes.get(), BLOCK_SIZE,
                           start + static_cast<int64_t>(block * BLOCK_SIZE),
                           &slot.failed);
      if (decode != nullptr) {
        decode(slot.bytes.get(), slot.length, slot.decoded.get());
      }
      {
        // Under the lock, so that the scanner, about to sleep, sees it.
        const std::lock_guard<std::mutex> lock(mutex);
        slot.done.store(true);
        if (slot.length < BLOCK_SIZE) {
          ended = true;  // the end of the file, or an error: no block after
        }
      }
      ready.notify_one();
    }
  }

 private:
  struct Slot {
    std::unique_ptr<char[]> bytes;
    size_t length = 0;
    bool failed = false;
    std::unique_ptr<DecodedBlock> decoded;
    // Read (and decoded), and not yet taken.
    std::atomic<bool> done{false};
  };
  const int fd;
  const int64_t start;
  const BlockDecoder decode;
  const size_t slotCount;
  Slot slots[DECODED_SLOTS];
  std::mutex mutex;
  // The reading threads wait for a free slot, the scanner for the next
  // block.
  std::condition_variable room;
  std::condition_variable ready;
  // Under the lock: blocks a thread has taken on, and blocks taken by the
  // scanner.
  uint64_t claimed = 0;
  // Reading threads waiting for room.
  int idle = 0;
  uint64_t taken = 0;
  bool ended = false;
  bool stop = false;
  // The scanner's alone: the bytes of the blocks taken.
  int64_t delivered = 0;
  std::vector<std::thread> threads;
};

}  // namespace srecord_internal

#endif  // SRECORD_BLOCK_PREFETCH_H_
