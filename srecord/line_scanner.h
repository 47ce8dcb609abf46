// Lines of a text input, a block at a time: what the readers of the text
// formats decode. Not installed.

#ifndef SRECORD_LINE_SCANNER_H_
#define SRECORD_LINE_SCANNER_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

namespace srecord_internal {

// Splits a stream into lines as the format's text files have them: CR LF,
// a bare line feed or a bare CR end a line, and the byte 1A ends the text.
// A line inside a block is handed over where it lies; one that spans two
// blocks is gathered first. A line longer than MAX_LINE is cut there.
class LineScanner {
 public:
  // Read from the stream at a time: few calls, and a block still in the
  // processor's cache while its lines are decoded.
  static constexpr size_t BLOCK_SIZE = 64 * 1024;
  // Longer than any record of the formats read: what is beyond is never
  // looked at.
  static constexpr size_t MAX_LINE = 1024;

  explicit LineScanner(FILE* stream);
  LineScanner(const LineScanner&) = delete;
  LineScanner& operator=(const LineScanner&) = delete;

  // True if the buffers could be had.
  bool Usable() const { return block_ != nullptr && carry_ != nullptr; }

  // The next line, without its line end: `*text` stays valid until the
  // next call. False at the end of the text: the end of the input, a read
  // error (Failed()) or the byte 1A (AtEndOfText()).
  bool Next(const char** text, size_t* length, bool* cut);

  // The first bytes of the input, read ahead if need be (a block, or fewer
  // at its end): valid until Next() is called.
  const char* First(size_t* length);

  bool Failed() const { return failed_; }
  // The text ended at a byte 1A, not at the end of the input.
  bool AtEndOfText() const { return endOfText_; }
  // After the byte 1A: reads the rest of the input and tells whether it
  // holds anything but spaces, tabs and line ends.
  bool RestIsBlank();

 private:
  bool Refill();

  FILE* stream_;
  std::unique_ptr<char[]> block_;
  std::unique_ptr<char[]> carry_;
  size_t at_ = 0;
  size_t end_ = 0;
  bool drained_ = false;
  bool failed_ = false;
  bool endOfText_ = false;
  bool ended_ = false;
  // The last line ended in a CR at the end of a block: a line feed that
  // comes first in the next one belongs to it.
  bool skipLineFeed_ = false;
};

}  // namespace srecord_internal

#endif  // SRECORD_LINE_SCANNER_H_
