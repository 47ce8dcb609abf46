// Lines of a text input, a block at a time.

#include "srecord/line_scanner.h"

#include <cstring>
#include <new>

#include "srecord/stdio_unlocked.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace srecord_internal {
namespace {

// The first line feed, CR or byte 1A in [text, end), or `end`.
const char* FindLineEnd(const char* text, const char* end) {
#if defined(__SSE2__)
  const __m128i lf = _mm_set1_epi8('\n');
  const __m128i cr = _mm_set1_epi8('\r');
  const __m128i sub = _mm_set1_epi8(0x1A);
  // Only whole groups of 16 bytes are loaded, so that nothing at or beyond `end` is read; the loop
  // below takes the rest.
  for (; end - text >= 16; text += 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text));
    const __m128i hit =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, lf), _mm_cmpeq_epi8(v, cr)),
                     _mm_cmpeq_epi8(v, sub));
    // Bit n of the mask stands for byte n, so the lowest bit set is the first hit: CR LF at bytes
    // 5 and 6 gives 0x60, and 5 trailing zeros.
    const int mask = _mm_movemask_epi8(hit);
    if (mask != 0) {
      return text + __builtin_ctz(static_cast<unsigned>(mask));
    }
  }
#endif
  for (; text < end; ++text) {
    const char c = *text;
    if (c == '\n' || c == '\r' || c == 0x1A) {
      return text;
    }
  }
  return end;
}

}  // namespace

LineScanner::LineScanner(FILE* stream)
    : stream_(stream),
      block_(new (std::nothrow) char[BLOCK_SIZE]),
      carry_(new (std::nothrow) char[MAX_LINE]) {}

// Overwrites the block, so it may be called only once all of it is consumed. A short block still
// counts as data; it is the call after it that returns false, without touching the stream again.
bool LineScanner::Refill() {
  if (drained_) {
    return false;
  }
  at_ = 0;
  end_ = GetBytes(block_.get(), BLOCK_SIZE, stream_);
  // A short block is the end of the input or an error.
  if (end_ < BLOCK_SIZE) {
    drained_ = true;
    failed_ = std::ferror(stream_) != 0;
  }
  return end_ > 0;
}

const char* LineScanner::First(size_t* length) {
  // Reads only if nothing was read yet, and leaves `at_` at 0, so that Next() still delivers these
  // bytes.
  if (at_ == 0 && end_ == 0 && !drained_ && Usable()) {
    Refill();
  }
  *length = end_;
  return block_.get();
}

bool LineScanner::Next(const char** text, size_t* length, bool* cut) {
  if (ended_ || !Usable()) {
    return false;
  }
  size_t carried = 0;
  bool gathering = false;
  *cut = false;
  for (;;) {
    if (at_ == end_ && !Refill()) {
      ended_ = true;
      // Reached after a read error too: the piece gathered so far is delivered as a line, and
      // Failed() tells the difference.
      if (gathering) {
        // The last line, with no line end.
        *text = carry_.get();
        *length = carried;
        return true;
      }
      return false;
    }
    const char* from = block_.get() + at_;
    if (skipLineFeed_) {
      skipLineFeed_ = false;
      if (*from == '\n') {
        ++at_;
        continue;
      }
    }
    const char* stop = FindLineEnd(from, block_.get() + end_);
    const auto taken = static_cast<size_t>(stop - from);
    if (stop == block_.get() + end_) {
      // The line goes on in the next block: gather what fits.
      const size_t room = MAX_LINE - carried;
      // What does not fit is dropped but still consumed, so the next line starts in the right
      // place.
      const size_t keep = taken < room ? taken : room;
      std::memcpy(carry_.get() + carried, from, keep);
      carried += keep;
      *cut = *cut || keep < taken;
      gathering = true;
      at_ = end_;
      continue;
    }
    at_ += taken;
    const char mark = *stop;
    // Text before the byte 1A on its line is still delivered, as the last line. `at_` is left just
    // after the byte, where RestIsBlank() goes on.
    if (mark == 0x1A) {
      endOfText_ = true;
      ended_ = true;
      ++at_;
      if (!gathering && taken == 0) {
        return false;
      }
    } else {
      ++at_;
      if (mark == '\r') {
        if (at_ < end_) {
          if (block_[at_] == '\n') {
            ++at_;
          }
        } else {
          // Looking at the next byte now would take a Refill(), which would overwrite the line
          // about to be handed over.
          skipLineFeed_ = true;
        }
      }
    }
    if (!gathering) {
      *text = from;
      *length = taken < MAX_LINE ? taken : MAX_LINE;
      *cut = taken > MAX_LINE;
      return true;
    }
    // The last piece of a gathered line: with 1000 bytes kept from the block before and 500 here,
    // 24 are added and the line is cut at 1024.
    const size_t room = MAX_LINE - carried;
    const size_t keep = taken < room ? taken : room;
    std::memcpy(carry_.get() + carried, from, keep);
    carried += keep;
    *cut = *cut || keep < taken;
    *text = carry_.get();
    *length = carried;
    return true;
  }
}

// Consumes what it looks at, and stops after the first block that holds something else, so the
// answer is good for one call.
bool LineScanner::RestIsBlank() {
  bool blank = true;
  for (;;) {
    for (; at_ < end_; ++at_) {
      const char c = block_[at_];
      if (c != ' ' && c != '\t' && c != '\r' && c != '\n') {
        blank = false;
      }
    }
    if (!blank || !Refill()) {
      return blank;
    }
  }
}

}  // namespace srecord_internal
