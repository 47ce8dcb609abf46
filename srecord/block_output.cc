// Output in large blocks.

#include "srecord/block_output.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <new>

#include "srecord/stdio_unlocked.h"

namespace srecord_internal {

BlockOutput::BlockOutput(FILE* stream)
    : stream_(stream), block_(new (std::nothrow) char[SIZE]) {
  // What the stream holds goes first.
  if (std::fflush(stream_) != 0) {
    failed_ = true;
  }
  fd_ = fileno(stream_);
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
  }
  return true;
}

}  // namespace srecord_internal
