// Output in large blocks.

#include "srecord/block_output.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

#include "srecord/stdio_unlocked.h"

namespace srecord_internal {

namespace {

// The first step reserved, and the largest: twice what is reserved so far
// between them.
constexpr uint64_t FIRST_STEP = uint64_t{1} << 20;
constexpr uint64_t LARGEST_STEP = uint64_t{64} << 20;

}  // namespace

void FileReservation::Begin(int fd) {
  fd_ = fd;
#if defined(FALLOC_FL_KEEP_SIZE)
  struct stat info;
  if (fd_ >= 0 && fstat(fd_, &info) == 0 && S_ISREG(info.st_mode)) {
    on_ = true;
    start_ = static_cast<uint64_t>(info.st_size);
    reserved_ = start_;
  }
#endif
}

FileReservation::~FileReservation() {
  if (reserved_ == start_) {
    return;  // nothing was reserved
  }
  // Truncating a file to its own size drops what is allocated past it
  // and nothing else.
  struct stat info;
  if (fstat(fd_, &info) == 0 &&
      static_cast<uint64_t>(info.st_size) < reserved_) {
    int done;
    do {
      done = ftruncate(fd_, info.st_size);
    } while (done != 0 && errno == EINTR);
  }
}

void FileReservation::Grow(uint64_t end) {
#if defined(FALLOC_FL_KEEP_SIZE)
  const uint64_t step =
      std::min(std::max(reserved_ - start_, FIRST_STEP), LARGEST_STEP);
  const uint64_t to = std::max(end, reserved_ + step);
  if (fallocate(fd_, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(reserved_),
                static_cast<off_t>(to - reserved_)) == 0) {
    reserved_ = to;
    return;
  }
#else
  (void)end;
#endif
  on_ = false;
}

BlockOutput::BlockOutput(FILE* stream)
    : stream_(stream), block_(new (std::nothrow) char[SIZE]) {
  // What the stream holds goes first.
  if (std::fflush(stream_) != 0) {
    failed_ = true;
  }
  fd_ = fileno(stream_);
  if (fd_ >= 0) {
    const off_t at = lseek(fd_, 0, SEEK_CUR);
    if (at >= 0) {
      position_ = static_cast<uint64_t>(at);
      reservation_.Begin(fd_);
    }
  }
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

bool BlockOutput::Flush() {
  const char* at = block_.get();
  size_t left = used_;
  used_ = 0;
  if (failed_ || block_ == nullptr) {
    return false;
  }
  if (fd_ < 0) {
    failed_ = !PutBytes(at, left, stream_);
    return !failed_;
  }
  reservation_.Cover(position_ + left);
  while (left > 0) {
    const ssize_t n = write(fd_, at, left);
    if (n < 0) {
      if (errno == EINTR) {
        continue;
      }
      failed_ = true;
      return false;
    }
    at += n;
    left -= static_cast<size_t>(n);
    position_ += static_cast<uint64_t>(n);
  }
  return true;
}

}  // namespace srecord_internal
