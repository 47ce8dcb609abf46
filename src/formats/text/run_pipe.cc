// Runs of bytes handed from one thread to another a block at a time.

#include "src/formats/text/run_pipe.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace trellic {

namespace internal {

// If this allocation fails, usable_ stays false: Put() then refuses at once and Close() hands
// nothing over.
RunPipe::RunPipe() { usable_ = Allocate(blocks_[0]); }

// Arrays a block already has are kept, so a block that comes round again costs no allocation. The
// nothrow new makes a failure a false return instead of an exception.
bool RunPipe::Allocate(Block& block) {
  if (block.bytes == nullptr) {
    block.bytes.reset(new (std::nothrow) uint8_t[BLOCK_BYTES]);
  }
  if (block.runs == nullptr) {
    block.runs.reset(new (std::nothrow) Run[BLOCK_RUNS]);
  }
  return block.bytes != nullptr && block.runs != nullptr;
}

bool RunPipe::Put(uint32_t address, const uint8_t* data, size_t length) {
  if (!usable_) {
    return false;
  }
  while (length > 0) {
    Block& block = blocks_[filling_];
    Run* last = block.count > 0 ? &block.runs[block.count - 1] : nullptr;
    // Summed in 64 bits, so a run ending at FFFFFFFF gives 100000000 and does not seem to go on at
    // address 0.
    const bool continues =
        last != nullptr && uint64_t{last->address} + last->length == address;
    // A full table of runs does not matter to bytes that lengthen the last run. After Hand() the
    // new block has no runs, so a run cut here begins again there: 180000 (hex) bytes put at 0
    // into an empty block become 100000 at 0 and 80000 at 100000.
    if (block.used == BLOCK_BYTES ||
        (!continues && block.count == BLOCK_RUNS)) {
      if (!Hand()) {
        return false;
      }
      continue;
    }
    const size_t take = std::min(length, BLOCK_BYTES - block.used);
    if (continues) {
      last->length += static_cast<uint32_t>(take);
    } else {
      block.runs[block.count++] = {address, static_cast<uint32_t>(block.used),
                                   static_cast<uint32_t>(take)};
    }
    std::memcpy(block.bytes.get() + block.used, data, take);
    block.used += take;
    // Past FFFFFFFF only when nothing is left to put.
    address += static_cast<uint32_t>(take);
    data += take;
    length -= take;
  }
  return true;
}

bool RunPipe::Hand() {
  std::unique_lock<std::mutex> lock(mutex_);
  // With handed_ at 3 and done_ at 0, the next block would be block 0, still to be taken, so the
  // wait lasts until done_ is 1.
  ++handed_;
  changed_.notify_all();
  // The blocks done_ to handed_ - 1 are the taking side's.
  changed_.wait(lock, [this] { return stopped_ || handed_ - done_ < BLOCKS; });
  if (stopped_) {
    return false;
  }
  filling_ = static_cast<size_t>(handed_ % BLOCKS);
  Block& next = blocks_[filling_];
  lock.unlock();
  // The blocks after the first are had when the bytes need them: a small
  // file needs one.
  if (!Allocate(next)) {
    outOfMemory_ = true;
    return false;
  }
  next.used = 0;
  next.count = 0;
  return true;
}

void RunPipe::Close() {
  std::lock_guard<std::mutex> lock(mutex_);
  if (usable_ && blocks_[filling_].count > 0) {
    ++handed_;
  }
  closed_ = true;
  changed_.notify_all();
}

bool RunPipe::Next(uint32_t* address, const uint8_t** data, uint32_t* length) {
  for (;;) {
    if (taking_) {
      // done_ changes only on this side.
      const Block& block = blocks_[done_ % BLOCKS];
      if (nextRun_ < block.count) {
        const Run& run = block.runs[nextRun_++];
        *address = run.address;
        *data = block.bytes.get() + run.offset;
        *length = run.length;
        return true;
      }
      // A block is given back on the call after its last run, which keeps that run's bytes valid
      // until then.
      std::lock_guard<std::mutex> lock(mutex_);
      ++done_;
      taking_ = false;
      changed_.notify_all();
    }
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock,
                  [this] { return done_ < handed_ || closed_ || stopped_; });
    // Closing alone does not end the runs, as blocks already handed over are still taken; stopping
    // ends them at once.
    if (stopped_ || done_ == handed_) {
      return false;
    }
    taking_ = true;
    nextRun_ = 0;
  }
}

void RunPipe::Stop() {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = true;
  changed_.notify_all();
}

PipedReading::PipedReading() = default;

PipedReading::~PipedReading() {
  if (!joined_) {
    thread_.JoinAll();  // stops the pipe first
  }
}

bool PipedReading::Start(std::function<int(RunPipe&)> read) {
  if (started_ || !pipe_.Usable()) {
    return false;
  }
  started_ = thread_.Start([this, read] {
    result_ = read(pipe_);
    // Without this, Next() would wait for ever once the last block was taken.
    pipe_.Close();
  });
  return started_;
}

bool PipedReading::Next(uint32_t* address, const uint8_t** data,
                        uint32_t* length) {
  if (!started_ || joined_) {
    return false;
  }
  if (pipe_.Next(address, data, length)) {
    return true;
  }
  // Joined before joined_ is set, so that Result() is final once Joined() is true.
  thread_.Join();
  joined_ = true;
  return false;
}

}  // namespace internal

}  // namespace trellic
