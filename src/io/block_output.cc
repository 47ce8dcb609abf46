// Output in large blocks.

#include "src/io/block_output.h"

#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>

#include "src/io/stdio_unlocked.h"

namespace trellic {

namespace internal {

// Gathers output into blocks and writes them in order, at first on the calling thread and later,
// if one can be started, on a second thread while the caller fills another block.
// BlockOutput::Pass hands its block to BlockWriter::Pass, which swaps it for the spare. The
// handover rests on length_, guarded by mutex_: nonzero means the thread has a block to write,
// zero that it has none. A failure on the thread shows up only in a later Pass or Wait.
// Destruction lets a block in hand be written before joining.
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

// Any failure sets alone_, so Pass keeps writing on the caller's thread and does not try again.
bool BlockWriter::Start() {
  if (ProcessorsAvailable() < WRITE_BEHIND_PROCESSORS) {
    alone_ = true;
    return false;
  }
  spare_.reset(new (std::nothrow) char[size_]);
  if (spare_ != nullptr) {
    try {
      thread_ = std::thread([this] { Run(); });
      return true;
    } catch (const std::system_error&) {
      spare_.reset();
    }
  }
  alone_ = true;
  return false;
}

void BlockWriter::Run() {
  std::unique_lock<std::mutex> lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return length_ != 0 || quit_; });
    if (length_ == 0) {
      return;  // asked to quit, with nothing in hand
    }
    const char* at = block_;
    const size_t n = length_;
    const int64_t offset = offset_;
    // The write runs unlocked; the buffer stays put because Pass won't swap until length_ is zero
    // again.
    lock.unlock();
    const bool written = WriteAll(fd_, at, n, offset);
    lock.lock();
    failed_ = failed_ || !written;
    length_ = 0;
    changed_.notify_all();
  }
}

bool BlockWriter::Pass(std::unique_ptr<char[]>* block, size_t length,
                       int64_t offset) {
  // Counting from zero with before_ at 3, blocks one to three are written here and the fourth
  // calls Start().
  if (!thread_.joinable() && (alone_ || ++passed_ <= before_ || !Start())) {
    // No thread: nothing else touches the state.
    failed_ = failed_ || !WriteAll(fd_, block->get(), length, offset);
    return !failed_;
  }
  {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [this] { return length_ == 0; });
    if (failed_) {
      return false;
    }
    block->swap(spare_);
    block_ = spare_.get();
    length_ = length;
    offset_ = offset;
  }
  changed_.notify_all();
  return true;
}

bool BlockWriter::Wait() {
  if (!thread_.joinable()) {
    return !failed_;
  }
  std::unique_lock<std::mutex> lock(mutex_);
  changed_.wait(lock, [this] { return length_ == 0; });
  return !failed_;
}

bool BlockWriter::WriteAll(int fd, const char* at, size_t left,
                           int64_t offset) {
  while (left > 0) {
    const ssize_t n = offset < 0
                          ? write(fd, at, left)
                          : pwrite(fd, at, left, static_cast<off_t>(offset));
    if (n < 0 && errno == EINTR) {
      continue;
    }
    // Zero counts as failure, since retrying without progress might never end.
    if (n <= 0) {
      return false;
    }
    // After a short write of 4 out of 10 bytes at offset 100, the next round writes 6 at 104.
    at += n;
    left -= static_cast<size_t>(n);
    if (offset >= 0) {
      offset += n;
    }
  }
  return true;
}

BlockOutput::BlockOutput(FILE* stream)
    : stream_(stream),
      fd_(fileno(stream)),
      block_(new (std::nothrow) char[SIZE]),
      writer_(fd_, SIZE, static_cast<unsigned>(ALONE / FIRST)) {
  // What the stream holds goes first.
  if (std::fflush(stream_) != 0) {
    failed_ = true;
  }
}

BlockOutput::~BlockOutput() = default;

void BlockOutput::Put(const void* bytes, size_t length) {
  const char* from = static_cast<const char*>(bytes);
  while (length > 0) {
    char* room = Room(1);
    size_t n = limit_ - used_;
    if (n > length) {
      n = length;
    }
    std::memcpy(room, from, n);
    used_ += n;
    from += n;
    length -= n;
  }
}

void BlockOutput::Pass() {
  // An empty block must not reach the writer, where length zero means no work.
  if (!failed_ && block_ != nullptr && used_ > 0) {
    failed_ = fd_ < 0 ? !PutBytes(block_.get(), used_, stream_)
                      : !writer_.Pass(&block_, used_, -1);
  }
  // Bytes dropped after a failure count too, and the block is emptied regardless, so callers can
  // keep putting.
  passed_ += used_;
  if (passed_ >= ALONE) {
    limit_ = SIZE;
  }
  used_ = 0;
}

// Waits even when nothing is buffered, to collect the result of the block still being written.
bool BlockOutput::Flush() {
  Pass();
  if (!writer_.Wait()) {
    failed_ = true;
  }
  return !failed_ && block_ != nullptr;
}

}  // namespace internal

}  // namespace trellic
