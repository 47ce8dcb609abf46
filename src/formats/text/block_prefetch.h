// Blocks of a regular file read ahead, and decoded ahead, on other
// threads. Not installed.

#ifndef SRC_FORMATS_TEXT_BLOCK_PREFETCH_H_
#define SRC_FORMATS_TEXT_BLOCK_PREFETCH_H_

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>

#include "src/fast/thread_policy.h"
#include "src/formats/text/decoded_block.h"

namespace trellic {

namespace internal {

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
  static constexpr int MAX_DECODERS = MOST_DECODERS;
#endif

  static constexpr size_t BLOCK_SIZE = 64 * 1024;
  // How often the scanner looks at the share of its processor it has had.
  static constexpr uint64_t SHARE_CHECK_BLOCKS = 32;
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
  ~BlockPrefetch() { threads.JoinAll(); }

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
    const int count =
        decode != nullptr ? HelpersFor(MAX_DECODERS, MAX_DECODERS) : 1;
    for (int i = 0; i < count; ++i) {
      if (!threads.Start([this] { Run(); })) {
        break;
      }
    }
    return !threads.Empty();
  }

  // Where the stream would stand had it been read up to the blocks taken.
  int64_t Position() const { return start + delivered; }
  bool Decodes() const { return decode != nullptr; }

  // The next block, in place of *block (BLOCK_SIZE + PADDING bytes, as
  // the prefetch's own), and its decoding in place of *decoded (if it
  // decodes; `*decodedBlock` says whether it does): its length, and
  // whether reading failed before it was whole. A block no thread has
  // finished is read here, into *block, and not decoded: the caller's own
  // way with its lines costs less than waiting for a thread that may not
  // be running (a loaded machine), and the thread's work is dropped.
  size_t Take(std::unique_ptr<char[]>* block,
              std::unique_ptr<DecodedBlock>* decoded, bool* failedRead,
              bool* decodedBlock) {
    const uint64_t number = taken;
    if (number % SHARE_CHECK_BLOCKS == 0 && !threads.Empty() && !stopped) {
      CheckShare(number);
    }
    Slot& slot = slots[number % slotCount];
    size_t length = 0;
    bool ready = false;
    bool wake = false;
    {
      std::unique_lock<std::mutex> lock(mutex);
      ready = slot.state == State::DONE && slot.number == number;
      if (!ready && claimed == number) {
        ++claimed;  // no thread takes it on now
      }
      if (ready) {
        block->swap(slot.bytes);
        if (decode != nullptr) {
          decoded->swap(slot.decoded);
        }
        length = slot.length;
        *failedRead = slot.failed;
        slot.state = State::FREE;
      }
      ++taken;
      // The threads that wait for room are woken once half the slots are
      // free, not for each: a thread woken costs more than a block.
      wake = idle > 0 && 2 * (claimed - taken) <= slotCount;
    }
    if (wake) {
      room.notify_all();
    }
    if (!ready) {
      *failedRead = false;
      length = ReadAt(fd, block->get(), BLOCK_SIZE, Offset(number), failedRead);
      if (length < BLOCK_SIZE) {
        const std::lock_guard<std::mutex> lock(mutex);
        ended = true;  // no block after it for the threads to read
      }
    }
    *decodedBlock = ready && decode != nullptr;
    delivered += static_cast<int64_t>(length);
    return length;
  }

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      // The next block not yet claimed, once its slot is free. With every
      // slot full, nothing is urgent here: no spinning, which would take
      // a processor from the scanning.
      ++idle;
      room.wait(lock, [this] {
        return stop || ended ||
               (claimed - taken < slotCount &&
                slots[claimed % slotCount].state == State::FREE);
      });
      --idle;
      if (stop || ended) {
        return;
      }
      const uint64_t number = claimed++;
      Slot& slot = slots[number % slotCount];
      slot.state = State::WORKING;
      slot.number = number;
      lock.unlock();
      slot.failed = false;
      slot.length = ReadAt(fd, slot.bytes.get(), BLOCK_SIZE, Offset(number),
                           &slot.failed);
      if (decode != nullptr) {
        decode(slot.bytes.get(), slot.length, slot.decoded.get());
      }
      lock.lock();
      if (slot.length < BLOCK_SIZE) {
        ended = true;  // the end of the file, or an error: no block after
      }
      // A block the scanner has read itself meanwhile is dropped, its slot
      // free for the thread that may wait for it.
      slot.state = number < taken ? State::FREE : State::DONE;
      if (slot.state == State::FREE) {
        room.notify_all();
      }
    }
  }

 private:
  enum class State { FREE, WORKING, DONE };
  struct Slot {
    std::unique_ptr<char[]> bytes;
    size_t length = 0;
    bool failed = false;
    std::unique_ptr<DecodedBlock> decoded;
    // Under the lock: free, being read (and decoded) by a thread, or read
    // and not yet taken; the block's number while it is not free.
    State state = State::FREE;
    uint64_t number = 0;
  };

  // The threads are stopped once this thread is seen to have had less
  // than a processor to itself, from the start: the machine is loaded,
  // and the threads take its processor from it (see HelpersPayOff()).
  void CheckShare(uint64_t number) {
    if (number == 0) {
      share.Start();
      return;
    }
    if (!share.Enough()) {
      // Not joined here: a thread that is not running would keep this one
      // waiting. Its block is dropped.
      stopped = true;
      threads.Stop();
    }
  }

  int64_t Offset(uint64_t number) const {
    return start + static_cast<int64_t>(number * BLOCK_SIZE);
  }

  const int fd;
  const int64_t start;
  const BlockDecoder decode;
  const size_t slotCount;
  Slot slots[DECODED_SLOTS];
  std::mutex mutex;
  // The reading threads wait for a free slot.
  std::condition_variable room;
  // Under the lock: blocks a thread has taken on (or the scanner has read
  // itself), and blocks taken by the scanner.
  uint64_t claimed = 0;
  // Reading threads waiting for room.
  int idle = 0;
  uint64_t taken = 0;
  bool ended = false;
  bool stop = false;
  // The scanner's alone: the bytes of the blocks taken, and what it has
  // had of its processor.
  int64_t delivered = 0;
  ProcessorShare share;
  bool stopped = false;
  // Declared last: gone first, its threads stopped and joined before
  // what they use.
  ThreadJoiner threads{[this] {
    {
      const std::lock_guard<std::mutex> lock(mutex);
      stop = true;
    }
    room.notify_all();
  }};
};

}  // namespace internal

}  // namespace trellic

#endif  // SRC_FORMATS_TEXT_BLOCK_PREFETCH_H_
