// Runs of bytes handed from the thread that reads them to the thread that
// writes them, a block at a time: how a file is written in one format while
// it is read in another. Not installed.

#ifndef SRC_FORMATS_TEXT_RUN_PIPE_H_
#define SRC_FORMATS_TEXT_RUN_PIPE_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "src/fast/thread_policy.h"

namespace trellic {

namespace internal {

// One side puts runs of bytes in ascending address order, the other takes
// them as a ByteSource gives them. The bytes are copied into one of a few
// blocks; a full block is handed over whole, so the two sides meet once a
// block, not once a record. The putting side waits while every block is
// full and not yet taken.
class RunPipe {
 public:
  // Bytes and runs a block holds: a block of records that leave gaps
  // between them is full at BLOCK_RUNS runs, so that its table of runs
  // stays small.
  static constexpr size_t BLOCK_BYTES = size_t{1} << 20;
  static constexpr size_t BLOCK_RUNS = size_t{1} << 14;
  // One being filled, one ready, one being taken.
  static constexpr size_t BLOCKS = 3;

  RunPipe();
  RunPipe(const RunPipe&) = delete;
  RunPipe& operator=(const RunPipe&) = delete;

  // False if the first block could not be had (memory).
  bool Usable() const { return usable_; }

  // The putting side. Adds `length` bytes at `address`, which lies above
  // every byte put before; a run that starts where the last one ended
  // continues it. False, with nothing more taken, once the taking side has
  // stopped.
  bool Put(uint32_t address, const uint8_t* data, size_t length);
  // No more runs: hands over what the block holds.
  void Close();
  // Whether Put() failed for want of memory for a block, not because the
  // taking side stopped.
  bool OutOfMemory() const { return outOfMemory_; }

  // The taking side. The next run, as ByteSource::NextRun() gives it: the
  // bytes stay valid until the next call. False when the putting side has
  // closed and every run was taken.
  bool Next(uint32_t* address, const uint8_t** data, uint32_t* length);
  // The taking side goes: Put() returns false from now on, and waits no
  // more.
  void Stop();

 private:
  struct Run {
    uint32_t address;
    uint32_t offset;
    uint32_t length;
  };
  struct Block {
    std::unique_ptr<uint8_t[]> bytes;
    std::unique_ptr<Run[]> runs;
    size_t used = 0;
    size_t count = 0;
  };

  // Hands the block being filled over and waits for the next one to be
  // free; false if the taking side has stopped or the block's memory
  // cannot be had.
  bool Hand();
  static bool Allocate(Block& block);

  bool usable_ = false;
  // The putting side's alone.
  bool outOfMemory_ = false;
  Block blocks_[BLOCKS];
  // The block being filled; the putting side's alone.
  size_t filling_ = 0;
  std::mutex mutex_;
  std::condition_variable changed_;
  // Blocks handed over, and blocks taken and done with: the block being
  // filled is handed_ % BLOCKS once free, the one being taken
  // done_ % BLOCKS.
  // These change under the lock; the taking side reads done_, which only
  // it changes, without it.
  std::atomic<uint64_t> handed_{0};
  std::atomic<uint64_t> done_{0};
  std::atomic<bool> closed_{false};
  std::atomic<bool> stopped_{false};
  // The taking side's place: whether it holds block done_ % BLOCKS, and
  // its next run there.
  bool taking_ = false;
  size_t nextRun_ = 0;
};

// A reading that puts its runs into a RunPipe on a second thread, and the
// taking side of it: what a text file written in another format as it is
// read (SRecordFileSource, IntelHexFileSource) is made of.
class PipedReading {
 public:
  PipedReading();
  // Stops the pipe, if the reading is under way, and joins its thread.
  ~PipedReading();
  PipedReading(const PipedReading&) = delete;
  PipedReading& operator=(const PipedReading&) = delete;

  // Starts read(pipe) on a second thread: it puts the runs, and returns
  // the reading's result; the pipe is closed when it returns. False if the
  // memory for the pipe or the thread cannot be had.
  bool Start(std::function<int(RunPipe&)> read);
  // The next run, as RunPipe::Next() gives it; false once every run was
  // taken (or the reading never started), the thread then joined.
  bool Next(uint32_t* address, const uint8_t** data, uint32_t* length);
  // Whether the thread has been joined, and then what read() returned.
  bool Joined() const { return joined_; }
  int Result() const { return result_; }

 private:
  RunPipe pipe_;
  bool started_ = false;
  bool joined_ = false;
  // Set by the thread; read once it is joined.
  int result_ = 0;
  // Declared last: gone first, the pipe stopped and the thread joined.
  ThreadJoiner thread_{[this] { pipe_.Stop(); }};
};

}  // namespace internal

}  // namespace trellic

#endif  // SRC_FORMATS_TEXT_RUN_PIPE_H_
