// Lines of a text input, a block at a time: what the readers of the text
// formats decode. Not installed.

#ifndef SRC_FORMATS_TEXT_LINE_SCANNER_H_
#define SRC_FORMATS_TEXT_LINE_SCANNER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "src/formats/text/block_prefetch.h"
#include "src/formats/text/decoded_block.h"

namespace trellic {

namespace internal {

// Splits a stream into lines as the format's text files have them: CR LF,
// a bare line feed or a bare CR end a line, and the byte 1A ends the text.
// A line inside a block is handed over where it lies; one that spans two
// blocks is gathered first. A line longer than MAX_LINE is cut there. If
// asked, a long regular file is read ahead, a few blocks at most, on
// other threads (where the threading policy finds them worth starting),
// by position in the file: the stream is not used meanwhile, and stands
// after the bytes delivered once the scanner is gone. A pipe is read as
// the lines need it. Given a decoder, each block read ahead is decoded
// too, on the thread that read it, while earlier ones are taken.
// PADDING bytes past every line handed over may be read (never used), as a
// decoder that reads whole chunks does.
//
// The line ends of a block are found 64 bytes at a time, as a bit mask, so
// that a line costs a few bit operations whatever its length.
class LineScanner {
 public:
  // Read from the stream at a time: few calls, and a block still in the
  // processor's cache while its lines are decoded.
  static constexpr size_t BLOCK_SIZE = BlockPrefetch::BLOCK_SIZE;
  // Longer than any record of the formats read: what is beyond is never
  // looked at.
  static constexpr size_t MAX_LINE = 1024;

  // With `readAhead`, a long regular file is read ahead (see above): for
  // a reading that holds little else, as the blocks cost memory. With a
  // `decoder` too, each block read ahead is decoded ahead.
  explicit LineScanner(FILE* stream, bool readAhead = false,
                       BlockDecoder decoder = nullptr);
  // Stops the threads that read ahead, if there are any.
  ~LineScanner();
  LineScanner(const LineScanner&) = delete;
  LineScanner& operator=(const LineScanner&) = delete;

  // True if the buffers could be had.
  bool Usable() const { return block_ != nullptr && carry_ != nullptr; }

  // The next line, without its line end: `*text` stays valid until the
  // next call. False at the end of the text: the end of the input, a read
  // error (Failed()) or the byte 1A (AtEndOfText()).
  bool Next(const char** text, size_t* length, bool* cut) {
    // The usual line: its end is in the block, and it is not the last.
    while (true) {
      if (mask_ == 0) {
        if (chunk_ + 64 >= end_ || ended_) {
          return NextSlowly(text, length, cut);
        }
        chunk_ += 64;
        mask_ = MaskAt(chunk_);
        continue;
      }
      const size_t stop = chunk_ + static_cast<size_t>(__builtin_ctzll(mask_));
      mask_ &= mask_ - 1;
      if (stop < at_) {
        continue;  // the line feed of a CR LF, taken with its CR
      }
      const char mark = block_[stop];
      if (mark == 0x1A || stop + 1 >= end_) {
        // The end of the text, or a CR whose line feed may come in the next
        // block: the careful way.
        mask_ |= uint64_t{1} << (stop - chunk_);
        return NextSlowly(text, length, cut);
      }
      const size_t taken = stop - at_;
      *text = block_.get() + at_;
      at_ = stop + 1;
      if (mark == '\r' && block_[at_] == '\n') {
        ++at_;
      }
      *length = taken < MAX_LINE ? taken : MAX_LINE;
      *cut = taken > MAX_LINE && !LeftOff((*text)[MAX_LINE - 1],
                                          *text + MAX_LINE, taken - MAX_LINE);
      return true;
    }
  }

  // True if the `n` bytes at `from`, past the MAX_LINE kept of a line whose
  // last kept byte is `last`, are left off as nothing, the line not cut:
  // spaces and tabs, as blanks at the end of a line, and a line of them
  // alone, are nothing; or NUL bytes and blanks after a NUL, the padding
  // of a file's end, which the reader judges by the NUL bytes kept.
  static bool LeftOff(char last, const char* from, size_t n) {
    bool nul = false;
    for (size_t i = 0; i < n; ++i) {
      if (from[i] == '\0') {
        nul = true;
      } else if (from[i] != ' ' && from[i] != '\t') {
        return false;
      }
    }
    return !nul || last == '\0';
  }

  // The bytes from the next line on, as far as the block holds them, for
  // a caller that takes whole lines itself (PADDING bytes past them may be
  // read); null if there are none. Skip(n) then takes the first n of them,
  // which must end where a line ends, its line end whole.
  const char* Rest(size_t* length) const {
    if (ended_ || skipLineFeed_ || at_ >= end_) {
      return nullptr;
    }
    *length = end_ - at_;
    return block_.get() + at_;
  }
  void Skip(size_t n) {
    at_ += n;
    chunk_ = at_ & ~size_t{63};
    mask_ = MaskAt(chunk_);
  }

  // The decoder's findings for the block Rest() is in, or null (a block
  // not read ahead, or no decoder); its offsets count from the block's
  // start, where Rest() stands at RestOffset(). Valid until Next().
  const DecodedBlock* Decoded() const {
    return decodedValid_ ? decoded_.get() : nullptr;
  }
  size_t RestOffset() const { return at_; }
  // Counts the blocks read: a block's number tells it from the one before
  // that had its buffers.
  uint64_t BlockNumber() const { return blockNumber_; }

  // The first bytes of the input, read ahead if need be (a block, or fewer
  // at its end): valid until Next() is called.
  const char* First(size_t* length);
  // Before the first line: reads past a UTF-8 byte order mark (EF BB BF)
  // at the start of the input, which an editor may have put there; true
  // if there was one.
  bool SkipByteOrderMark();

  bool Failed() const { return failed_; }
  // After Next(): the line it gave had no line end, as the text ended
  // right after it.
  bool TextEnded() const { return ended_; }
  // The text ended at a byte 1A, not at the end of the input.
  bool AtEndOfText() const { return endOfText_; }
  // After the byte 1A: reads the rest of the input and tells whether it
  // is padding, holding nothing but more bytes 1A (XMODEM and CP/M fill a
  // file's last 128 bytes so), NUL bytes, spaces, tabs and line ends.
  bool RestIsPadding();

 public:
  // Room after a block's bytes (and a gathered line's) that may be read.
  static constexpr size_t PADDING = BlockPrefetch::PADDING;

 private:
  bool Refill();
  bool NextSlowly(const char** text, size_t* length, bool* cut);
  // The bits of the line feeds, CRs and bytes 1A of the 64 bytes at
  // `offset`, those before at_ and past end_ left out.
  uint64_t MaskAt(size_t offset) const;

  FILE* stream_;
  std::unique_ptr<char[]> block_;
  std::unique_ptr<char[]> carry_;
  // The next byte to deliver, and one past the block's last.
  size_t at_ = 0;
  size_t end_ = 0;
  // The chunk of 64 bytes the mask is for, and its line ends not yet taken.
  size_t chunk_ = 0;
  uint64_t mask_ = 0;
  bool drained_ = false;
  bool failed_ = false;
  bool endOfText_ = false;
  bool ended_ = false;
  // The last line ended in a CR at the end of a block: a line feed that
  // comes first in the next one belongs to it.
  bool skipLineFeed_ = false;
  // A regular file to read ahead on other threads, until that is tried.
  bool readAhead_ = false;
  std::unique_ptr<BlockPrefetch> prefetch_;
  BlockDecoder decoder_ = nullptr;
  std::unique_ptr<DecodedBlock> decoded_;
  bool decodedValid_ = false;
  uint64_t blockNumber_ = 0;
};

// For a caller of LineScanner::Rest() that knows how long its line is: the
// bytes the line of `length` characters at `at` takes with its line end, if
// a line feed or CR LF ends it there with a byte after it among the `left`
// at `at` (the last one is left to the scanner); else 0.
inline size_t WithLineEnd(const char* at, size_t length, size_t left) {
  if (length + 1 >= left) {
    return 0;
  }
  if (at[length] == '\n') {
    return length + 1;
  }
  if (at[length] == '\r' && length + 2 < left && at[length + 1] == '\n') {
    return length + 2;
  }
  return 0;
}

}  // namespace internal

}  // namespace trellic

#endif  // SRC_FORMATS_TEXT_LINE_SCANNER_H_
