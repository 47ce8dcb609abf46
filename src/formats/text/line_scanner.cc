// Lines of a text input, a block at a time.

#include "src/formats/text/line_scanner.h"

#include <sys/stat.h>

#include <cstring>
#include <new>

#include "src/fast/thread_policy.h"
#include "src/io/stdio_unlocked.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace trellic {

namespace internal {

LineScanner::LineScanner(FILE* stream, bool readAhead, BlockDecoder decoder)
    : stream_(stream),
      block_(new (std::nothrow) char[BLOCK_SIZE + PADDING]()),
      carry_(new (std::nothrow) char[MAX_LINE + PADDING]()) {
  struct stat info;
  const int fd = stream != nullptr ? fileno(stream) : -1;
  // Only a regular file long enough for the threads to shorten its
  // reading, from its first block.
  readAhead_ = readAhead && fd >= 0 && fstat(fd, &info) == 0 &&
               S_ISREG(info.st_mode) &&
               (decoder != nullptr
                    ? WorthThreads(static_cast<uint64_t>(info.st_size),
                                   DECODE_AHEAD_AFTER, DECODE_AHEAD_PROCESSORS)
                    : WorthThreads(static_cast<uint64_t>(info.st_size),
                                   READ_AHEAD_AFTER, READ_AHEAD_PROCESSORS));
  decoder_ = readAhead_ ? decoder : nullptr;
}

LineScanner::~LineScanner() {
  if (prefetch_ != nullptr) {
    // The stream stands after the bytes taken, as if they were read
    // through it.
    const int64_t position = prefetch_->Position();
    prefetch_.reset();
    fseeko(stream_, static_cast<off_t>(position), SEEK_SET);
  }
}

uint64_t LineScanner::MaskAt(size_t offset) const {
  const char* at = block_.get() + offset;
  uint64_t lf = 0;
  uint64_t cr = 0;
#if defined(__SSE2__)
  for (int i = 0; i < 4; ++i) {
    const __m128i v =
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + 16 * i));
    const __m128i lineFeed = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
    const __m128i other = _mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('\r')),
                                       _mm_cmpeq_epi8(v, _mm_set1_epi8(0x1A)));
    lf |= static_cast<uint64_t>(
              static_cast<uint32_t>(_mm_movemask_epi8(lineFeed)))
          << (16 * i);
    cr |= static_cast<uint64_t>(static_cast<uint32_t>(_mm_movemask_epi8(other)))
          << (16 * i);
  }
#else
  for (int i = 0; i < 64; ++i) {
    const char c = at[i];
    if (c == '\n') {
      lf |= uint64_t{1} << i;
    } else if (c == '\r' || c == 0x1A) {
      cr |= uint64_t{1} << i;
    }
  }
#endif
  // The line feed of a CR LF is taken with its CR: not a line end of its
  // own (a byte 1A before a line feed does not matter, as it ends all).
  uint64_t mask = cr | (lf & ~(cr << 1));
  if (offset > 0 && block_[offset - 1] == '\r' && at[0] == '\n') {
    mask &= ~uint64_t{1};
  }
  // Bytes past the block's end are the padding's, or an older block's.
  if (offset + 64 > end_) {
    const size_t valid = end_ > offset ? end_ - offset : 0;
    mask &= valid >= 64 ? ~uint64_t{0} : (uint64_t{1} << valid) - 1;
  }
  if (at_ > offset) {
    const size_t before = at_ - offset;
    mask &= before >= 64 ? 0 : ~((uint64_t{1} << before) - 1);
  }
  return mask;
}

bool LineScanner::Refill() {
  if (drained_) {
    return false;
  }
  at_ = 0;
  if (readAhead_) {
    readAhead_ = false;  // tried once
    if (decoder_ != nullptr) {
      decoded_.reset(new (std::nothrow) DecodedBlock);
    }
    // The file is read by position from where the stream stands: no
    // other thread may use the stream's buffer.
    const int64_t offset = ftello(stream_);
    if (offset >= 0) {
      prefetch_.reset(new (std::nothrow) BlockPrefetch(
          stream_, offset, decoded_ != nullptr ? decoder_ : nullptr));
    }
    if (prefetch_ != nullptr && !prefetch_->Start()) {
      prefetch_.reset();
    }
  }
  bool failedRead = false;
  ++blockNumber_;
  decodedValid_ = false;
  if (prefetch_ != nullptr) {
    bool decoded = false;
    end_ = prefetch_->Take(&block_, &decoded_, &failedRead, &decoded);
    decodedValid_ = decoded_ != nullptr && decoded;
  } else {
    end_ = GetBytes(block_.get(), BLOCK_SIZE, stream_);
    failedRead = end_ < BLOCK_SIZE && std::ferror(stream_) != 0;
  }
  // A short block is the end of the input or an error.
  if (end_ < BLOCK_SIZE) {
    drained_ = true;
    failed_ = failedRead;
  }
  chunk_ = 0;
  mask_ = end_ > 0 ? MaskAt(0) : 0;
  return end_ > 0;
}

const char* LineScanner::First(size_t* length) {
  if (at_ == 0 && end_ == 0 && !drained_ && Usable()) {
    Refill();
  }
  *length = end_;
  return block_.get();
}

bool LineScanner::SkipByteOrderMark() {
  size_t length = 0;
  const char* first = First(&length);
  if (at_ != 0 || length < 3 || std::memcmp(first, "\xEF\xBB\xBF", 3) != 0) {
    return false;
  }
  Skip(3);
  return true;
}

bool LineScanner::NextSlowly(const char** text, size_t* length, bool* cut) {
  if (ended_ || !Usable()) {
    return false;
  }
  size_t carried = 0;
  bool gathering = false;
  *cut = false;
  for (;;) {
    if (at_ >= end_ && !Refill()) {
      ended_ = true;
      mask_ = 0;
      if (gathering) {
        // The last line, with no line end.
        *text = carry_.get();
        *length = carried;
        return true;
      }
      return false;
    }
    if (skipLineFeed_) {
      skipLineFeed_ = false;
      if (block_[at_] == '\n') {
        ++at_;
        continue;
      }
    }
    // The next line end at or after at_, from the mask and the chunks
    // after it.
    size_t stop = end_;
    for (;;) {
      if (mask_ != 0) {
        const size_t found =
            chunk_ + static_cast<size_t>(__builtin_ctzll(mask_));
        mask_ &= mask_ - 1;
        if (found >= at_) {
          stop = found;
          break;
        }
        continue;
      }
      if (chunk_ + 64 >= end_) {
        break;
      }
      chunk_ += 64;
      mask_ = MaskAt(chunk_);
    }
    const char* from = block_.get() + at_;
    const size_t taken = stop - at_;
    if (stop == end_) {
      // The line goes on in the next block: gather what fits.
      const size_t room = MAX_LINE - carried;
      const size_t keep = taken < room ? taken : room;
      std::memcpy(carry_.get() + carried, from, keep);
      carried += keep;
      *cut = *cut || (keep < taken && !LeftOff(carry_[MAX_LINE - 1],
                                               from + keep, taken - keep));
      gathering = true;
      at_ = end_;
      continue;
    }
    const char mark = block_[stop];
    at_ = stop + 1;
    if (mark == 0x1A) {
      endOfText_ = true;
      ended_ = true;
      mask_ = 0;
      if (!gathering && taken == 0) {
        return false;
      }
    } else if (mark == '\r') {
      if (at_ < end_) {
        if (block_[at_] == '\n') {
          ++at_;
        }
      } else {
        skipLineFeed_ = true;
      }
    }
    if (!gathering) {
      *text = from;
      *length = taken < MAX_LINE ? taken : MAX_LINE;
      *cut = taken > MAX_LINE &&
             !LeftOff(from[MAX_LINE - 1], from + MAX_LINE, taken - MAX_LINE);
      return true;
    }
    const size_t room = MAX_LINE - carried;
    const size_t keep = taken < room ? taken : room;
    std::memcpy(carry_.get() + carried, from, keep);
    carried += keep;
    *cut = *cut || (keep < taken &&
                    !LeftOff(carry_[MAX_LINE - 1], from + keep, taken - keep));
    *text = carry_.get();
    *length = carried;
    return true;
  }
}

bool LineScanner::RestIsPadding() {
  bool padding = true;
  for (;;) {
    for (; at_ < end_; ++at_) {
      const char c = block_[at_];
      if (c != 0x1A && c != '\0' && c != ' ' && c != '\t' && c != '\r' &&
          c != '\n') {
        padding = false;
      }
    }
    if (!padding || !Refill()) {
      return padding;
    }
  }
}

}  // namespace internal

}  // namespace trellic
