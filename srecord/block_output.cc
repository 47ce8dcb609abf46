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

// The thread that writes full blocks, one at a time, in order.
struct BlockOutput::Writer {
  explicit Writer(BlockOutput& output) : owner(output) {}

  void Run() {
    std::unique_lock<std::mutex> lock(mutex);
    for (;;) {
      changed.wait(lock, [this] { return length != 0 || quit; });
      if (length == 0) {
        return;
      }
      const char* at = block;
      const size_t n = length;
      lock.unlock();
      const bool written = owner.WriteOut(at, n);
      lock.lock();
      failed = failed || !written;
      length = 0;
      changed.notify_all();
    }
  }

  BlockOutput& owner;
  std::mutex mutex;
  std::condition_variable changed;
  // The block being written, and its length; 0: none.
  const char* block = nullptr;
  size_t length = 0;
  bool failed = false;
  bool quit = false;
  std::thread thread;
};

BlockOutput::BlockOutput(FILE* stream)
    : stream_(stream), block_(new (std::nothrow) char[SIZE]) {
  // What the stream holds goes first.
  if (std::fflush(stream_) != 0) {
    failed_ = true;
  }
  fd_ = fileno(stream_);
}

BlockOutput::~BlockOutput() {
  if (writer_ == nullptr) {
    return;
  }
  {
    const std::lock_guard<std::mutex> lock(writer_->mutex);
    writer_->quit = true;
  }
  writer_->changed.notify_all();
  writer_->thread.join();
}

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
  while (left > 0) {
    const ssize_t n = write(fd_, at, left);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      return false;
    }
    at += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

void BlockOutput::Wait() {
  std::unique_lock<std::mutex> lock(writer_->mutex);
  writer_->changed.wait(lock, [this] { return writer_->length == 0; });
  failed_ = failed_ || writer_->failed;
}

void BlockOutput::Pass() {
  if (failed_ || block_ == nullptr || used_ == 0) {
    used_ = 0;
    return;
  }
  if (writer_ == nullptr && !noWriter_ && fd_ >= 0) {
    // The second block: from here on, one is written while the next is
    // filled. Without the memory or the thread, each is written here.
    spare_.reset(new (std::nothrow) char[SIZE]);
    writer_.reset(spare_ != nullptr ? new (std::nothrow) Writer(*this)
                                    : nullptr);
    if (writer_ != nullptr) {
      try {
        Writer* writer = writer_.get();
        writer_->thread = std::thread([writer] { writer->Run(); });
      } catch (const std::system_error&) {
        writer_.reset();
      }
    }
    noWriter_ = writer_ == nullptr;
  }
  if (writer_ == nullptr) {
    failed_ = !WriteOut(block_.get(), used_);
    used_ = 0;
    return;
  }
  Wait();
  if (failed_) {
    used_ = 0;
    return;
  }
  block_.swap(spare_);
  {
    const std::lock_guard<std::mutex> lock(writer_->mutex);
    writer_->block = spare_.get();
    writer_->length = used_;
  }
  writer_->changed.notify_all();
  used_ = 0;
}

bool BlockOutput::Flush() {
  if (writer_ != nullptr) {
    Wait();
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
