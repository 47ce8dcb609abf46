// Records encoded into text by a few threads at once, the text written in
// the order of the records: how a large output is written faster than one
// processor encodes it. Not installed.

#ifndef SRC_FAST_ENCODE_POOL_H_
#define SRC_FAST_ENCODE_POOL_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "src/io/block_output.h"

namespace trellic {

namespace internal {

// The caller adds the runs of bytes in order, on its own thread; a run
// that starts where the last one ended continues its range. The ranges
// are kept as segments of whole records, cut by the encoding thread from
// each segment's start as the records of CutRecords() are cut from each
// range's. The segments are gathered into batches of about one output
// block's worth of text; each batch is encoded by one of the pool's
// threads, and the encoded blocks go to the output in the order of their
// records. Where the output has a descriptor, the thread that encoded a
// block writes it, in its turn: the text is still in that processor's
// cache, and a write from another processor's cache took up to half as
// long again. Else the caller puts each block into the output.
class EncodePool {
 public:
  // Records one after the other, at `offset` in the batch's bytes: each
  // `recordBytes` long but the last, which may be shorter.
  struct Segment {
    uint32_t address;
    uint32_t offset;
    uint32_t length;
  };
  // Encodes `count` segments, their data in `bytes`, into `text`, each cut
  // into records of `recordBytes`, and returns where the text ends. It may
  // store WIDE_ENCODE_SLACK characters past each line. Called on the
  // pool's threads, for a batch at a time.
  using Encoder = std::function<char*(char* text, const Segment* segments,
                                      size_t count, const uint8_t* bytes)>;

  // The most characters a record's line takes beside its data's two a
  // byte: "S3", count, address, checksum, CR LF.
  static constexpr size_t LINE_OVERHEAD = 16;
  // Segments a batch holds at most.
  static constexpr size_t BATCH_SEGMENTS = 4096;
  // The text of a batch, the most: a block of 1 MiB, which its thread
  // writes in one call.
  static constexpr size_t BATCH_TEXT = size_t{1} << 20;

  // The threads worth starting: 0 if the processors this process may run
  // on are too few for them to gain anything.
  static unsigned ThreadsWorthStarting();

  // Encodes records of `recordBytes` (1 to 256) with `encode` on
  // `threads` threads (at least 1) into `out`, which must outlive the
  // pool.
  EncodePool(BlockOutput& out, uint32_t recordBytes, Encoder encode,
             unsigned threads);
  // Stops the threads; what was not finished is dropped.
  ~EncodePool();
  EncodePool(const EncodePool&) = delete;
  EncodePool& operator=(const EncodePool&) = delete;

  // Writes what the output holds and starts the threads. False, with
  // nothing started, if they or the memory of the batches cannot be had.
  bool Start();
  // Adds a run of bytes, copied. False if the output failed.
  bool AddRun(uint32_t address, const uint8_t* data, uint32_t length);
  // If the last run ended at `address` inside a record, takes that
  // record's bytes back out (into `bytes`, 255 at most) and returns how
  // many; else 0.
  uint32_t TakeTail(uint32_t address, uint8_t* bytes);
  // Encodes what was added and passes every block on, in order; false if
  // the output failed.
  bool Finish();
  // After Finish(): the records encoded, and the last of them, its data
  // held by the pool until it is gone (false if none).
  uint64_t Records() const { return records_; }
  bool Last(uint32_t* address, const uint8_t** data, uint32_t* length) const;

 private:
  // A batch's text is ENCODED, to be passed on by the caller, or WRITTEN
  // by its thread.
  enum class State { FREE, READY, ENCODED, WRITTEN };
  struct Batch {
    std::unique_ptr<char[]> text;
    std::unique_ptr<uint8_t[]> bytes;
    std::unique_ptr<Segment[]> segments;
    size_t count = 0;
    size_t used = 0;     // data bytes
    size_t encoded = 0;  // characters of text
    // Changed under the lock, and read without it too.
    std::atomic<State> state{State::FREE};
  };

  // Counts the records of the batch being filled and notes its last.
  void Count();
  // Hands the batch being filled to the threads and takes the next one,
  // passing that one's text on first if it holds some; false if the
  // output failed.
  bool Submit();
  // Waits for the oldest batch not passed on to be encoded, and passes
  // its text on (or for it to be written); false if the output failed.
  bool Drain();
  void Run();
  // On a pool thread, with the lock held: waits for the turn of batch
  // `number`, its text encoded, and writes it, without the lock. False if
  // asked to quit first.
  bool WriteInTurn(std::unique_lock<std::mutex>& lock, uint64_t number,
                   const Batch& batch);

  BlockOutput& out_;
  const uint32_t recordBytes_;
  // The data bytes a batch holds, so that their text, every segment's
  // last record short, and the slack after the last line fit one block.
  const size_t capacity_;
  const Encoder encode_;
  const unsigned threads_;
  std::unique_ptr<Batch[]> batches_;
  size_t batchCount_ = 0;
  std::vector<std::thread> running_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Batches handed to the threads, taken by one of them, and passed on
  // to the output, in order: batch n is batches_[n % batches_.size()].
  // submitted_, claimed_ and quit_ change under the lock, and are read
  // without it too.
  std::atomic<uint64_t> submitted_{0};
  std::atomic<uint64_t> claimed_{0};
  // The threads write the text themselves. Set by Start().
  bool writesDirectly_ = false;
  // Batches written by the threads, in order, and whether one of those
  // writes failed (after which none is written). Changed under the lock;
  // written_ is read without it too.
  std::atomic<uint64_t> written_{0};
  bool writeFailed_ = false;
  uint64_t drained_ = 0;  // the caller's
  std::atomic<bool> quit_{false};
  // The caller's: the batch being filled (number submitted_), the records
  // of those handed over, and the last of them.
  Batch* filling_ = nullptr;
  uint64_t records_ = 0;
  bool hasLast_ = false;
  uint32_t lastAddress_ = 0;
  uint32_t lastLength_ = 0;
  const uint8_t* lastData_ = nullptr;
  bool failed_ = false;
};

}  // namespace internal

}  // namespace trellic

#endif  // SRC_FAST_ENCODE_POOL_H_
