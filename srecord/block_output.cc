// Output in large blocks.

#include "srecord/block_output.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "srecord/stdio_unlocked.h"

namespace srecord_internal {

// Quitting does not drop work: Run() returns only when length_ is 0, so a block already handed
// over is written before the join ends. Without a started thread there is nothing to join.
BlockWriter::~BlockWriter() {
  if (!thread_.joinable()) {
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(mutex_);
    quit_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

bool BlockWriter::Start() {
  try {
    thread_ = std::thread([this] { Run(); });
  } catch (const std::system_error&) {
    return false;
  }
  return true;
}

void BlockWriter::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return length_ != 0 || quit_; });
    if (length_ == 0) {
      return;  // asked to quit, with nothing in hand
    }
    // The lock is released during the write, but length_ stays nonzero until it ends; that keeps
    // Hand() from replacing the block and Wait() from returning early.
    const char* at = block_;
    const size_t n = length_;
    const int64_t offset = offset_;
    lock.unlock();
    const bool written = WriteAll(fd_, at, n, offset);
    lock.lock();
    // A failure sticks: a later block that is written well does not clear it.
    failed_ = failed_ || !written;
    length_ = 0;
    changed_.notify_all();
  }
}

// Returns before the block is written, so the caller must leave its bytes alone until Wait()
// returns. A length of 0 would hand over nothing, since 0 means idle.
void BlockWriter::Hand(const char* block, size_t length, int64_t offset) {
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return length_ == 0; });
    block_ = block;
    length_ = length;
    offset_ = offset;
  }
  changed_.notify_all();
}

bool BlockWriter::Wait() {
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return length_ == 0; });
  return !failed_;
}

// A negative offset writes at the descriptor's own position; otherwise the offset advances with
// each short write. With 100 bytes left at offset 1000 and 40 taken, the next call writes 60 at
// 1040.
bool BlockWriter::WriteAll(int fd, const char* at, size_t left,
                           int64_t offset) {
  while (left > 0) {
    const ssize_t n = offset < 0
                          ? write(fd, at, left)
                          : pwrite(fd, at, left, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // A return of 0 counts as failure too, as retrying it could loop forever.
    if (n <= 0) {
      return false;
    }
    at += n;
    left -= static_cast<size_t>(n);
    if (offset >= 0) {
      offset += n;
    }
  }
  return true;
}

BlockOutput::BlockOutput(FILE* stream)
    : stream_(stream), block_(new (std::nothrow) char[SIZE]) {
  // What the stream holds goes first.
  if (std::fflush(stream_) != 0) {
    failed_ = true;
  }
  fd_ = fileno(stream_);
}

BlockOutput::~BlockOutput() = default;

void BlockOutput::Put(const void* bytes, size_t length) {
  const char* from = static_cast<const char*>(bytes);
  while (length > 0) {
    char* room = Room(1);
    size_t n = SIZE - used_;
    if (n > length) {
      n = length;
    }
    std::memcpy(room, from, n);
    used_ += n;
    from += n;
    length -= n;
  }
}

bool BlockOutput::WriteOut(const char* at, size_t left) {
  if (fd_ < 0) {
    return PutBytes(at, left, stream_);
  }
  return BlockWriter::WriteAll(fd_, at, left, -1);
}

// After a failure the bytes are dropped but used_ is still reset, so filling can go on; Flush()
// reports the error.
void BlockOutput::Pass() {
  if (failed_ || block_ == nullptr || used_ == 0) {
    used_ = 0;
    return;
  }
  if (writer_ == nullptr && !noWriter_ && fd_ >= 0 &&
      ++blocksWritten_ > BlockWriter::BLOCKS_BEFORE) {
    // From here on, one block is written while the next is filled. Without the
    // memory or the thread, each is written here.
    spare_.reset(new (std::nothrow) char[SIZE]);
    writer_.reset(spare_ != nullptr ? new (std::nothrow) BlockWriter(fd_)
                                    : nullptr);
    if (writer_ != nullptr && !writer_->Start()) {
      writer_.reset();
    }
    // Set after one attempt, so a failed start is not retried for each block.
    noWriter_ = writer_ == nullptr;
  }
  if (writer_ == nullptr) {
    failed_ = !WriteOut(block_.get(), used_);
    used_ = 0;
    return;
  }
  // Until this returns, the thread may still be reading spare_, so the swap must come after it.
  if (!writer_->Wait()) {
    failed_ = true;
    used_ = 0;
    return;
  }
  block_.swap(spare_);
  writer_->Hand(spare_.get(), used_, -1);
  used_ = 0;
}

// Waiting first puts the last, partly filled block after the one in flight.
bool BlockOutput::Flush() {
  if (writer_ != nullptr && !writer_->Wait()) {
    failed_ = true;
  }
  const size_t left = used_;
  used_ = 0;
  if (failed_ || block_ == nullptr) {
    return false;
  }
  failed_ = !WriteOut(block_.get(), left);
  return !failed_;
}

}  // namespace srecord_internal
