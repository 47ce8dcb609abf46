// Verilog memory files into and out of a memory image.

#include "src/formats/verilog/verilog.h"

#include <cassert>
#include <new>
#include <string>

#include "src/formats/rows.h"
#include "src/formats/text/hex_digits.h"
#include "src/formats/text/record_cutter.h"
#include "src/io/block_output.h"

namespace trellic {
namespace internal {

namespace {

// One past the last address.
constexpr uint64_t ADDRESS_END = uint64_t{1} << 32;
// The most digits of an address.
constexpr int32_t MAX_ADDRESS_DIGITS = 8;
// The bytes the writer puts on a line, as objcopy writes them.
constexpr uint32_t LINE_BYTES = 16;

int HexValue(char c) {
  return kHexValues.values[static_cast<unsigned char>(c)];
}

// White space as $readmemh takes it; CR and LF end lines apart.
bool IsSpace(char c) {
  return c == ' ' || c == '\t' || c == '\f' || c == '\v' || c == '\r' ||
         c == '\n';
}

class Parser {
 public:
  Parser(const char* text, size_t length, const ReadSettings& settings,
         ImageFile* file)
      : text_(text),
        length_(length),
        width_(settings.wordBytes),
        bigEndian_(settings.bigEndian),
        stopAtProblem_(settings.stopAtProblem),
        file_(file) {
    origin_.input =
        file->image.AddInput(settings.name.empty() ? "-" : settings.name);
  }

  bool Parse();

 private:
  void Problem(FindingCode code, std::initializer_list<FindingArg> args) {
    file_->report.Add(code, line_, args);
    if (stopAtProblem_) {
      stopped_ = true;
    }
  }
  int32_t Column(size_t at) const {
    return static_cast<int32_t>(at - lineStart_ + 1);
  }
  // The end of the word or address that begins at `at`: white space, a
  // comment or the end of the text.
  size_t TokenEnd(size_t at) const {
    while (at < length_ && !IsSpace(text_[at]) &&
           !(text_[at] == '/' && at + 1 < length_ &&
             (text_[at + 1] == '/' || text_[at + 1] == '*'))) {
      ++at;
    }
    return at;
  }
  void NewLine(size_t next) {
    Flush();
    ++line_;
    lineStart_ = next;
  }
  void Flush();
  void Address(size_t at, size_t end);
  void Word(size_t at, size_t end);

  const char* text_;
  size_t length_;
  int32_t width_;
  bool bigEndian_;
  bool stopAtProblem_;
  ImageFile* file_;
  ImageOrigin origin_;
  bool stopped_ = false;
  int32_t line_ = 1;
  size_t lineStart_ = 0;
  // The byte address of the next word; no address after a damaged one
  // (its words are passed over up to the next address).
  uint64_t next_ = 0;
  bool placed_ = true;
  // The bytes of the line's words that follow each other, from pendingAt_.
  std::vector<uint8_t> pending_;
  uint64_t pendingAt_ = 0;
};

void Parser::Flush() {
  if (pending_.empty()) {
    return;
  }
  origin_.line = line_;
  const auto length = static_cast<uint32_t>(pending_.size());
  switch (file_->image.Put(static_cast<uint32_t>(pendingAt_), pending_.data(),
                           length, origin_)) {
    case MemoryImage::PutResult::STORED:
      break;
    case MemoryImage::PutResult::CONFLICT: {
      const MemoryImage::Conflict& conflict = file_->image.LastConflict();
      Problem(FindingCode::OVERLAP,
              {conflict.address, uint32_t{conflict.offered},
               conflict.heldOrigin.line, uint32_t{conflict.held}});
      break;
    }
    case MemoryImage::PutResult::PAST_END:  // refused before
    case MemoryImage::PutResult::HELD:
    case MemoryImage::PutResult::NO_MEMORY:
    case MemoryImage::PutResult::NO_BYTES:     // not from Put()
    case MemoryImage::PutResult::HOLDS_BYTES:  // not from Put()
      file_->report.Add(FindingCode::MEMORY, line_);
      stopped_ = true;
      break;
  }
  pending_.clear();
}

void Parser::Address(size_t at, size_t end) {
  // text_[at] is the "@".
  Flush();
  uint64_t value = 0;
  int32_t digits = 0;
  bool sound = end > at + 1 && text_[at + 1] != '_';
  for (size_t i = at + 1; sound && i < end; ++i) {
    if (text_[i] == '_') {
      continue;
    }
    const int digit = HexValue(text_[i]);
    sound = digit >= 0;
    // Leading zeros do not count.
    if (digits > 0 || digit > 0) {
      ++digits;
    }
    value = (value << 4) | static_cast<uint64_t>(digit);
  }
  if (!sound || digits > MAX_ADDRESS_DIGITS) {
    placed_ = false;
    Problem(FindingCode::VERILOG_BAD_ADDRESS, {Column(at)});
    return;
  }
  if (value * static_cast<uint64_t>(width_) >= ADDRESS_END) {
    placed_ = false;
    Problem(FindingCode::VERILOG_ADDRESS_PAST_END,
            {static_cast<uint32_t>(value), Column(at), width_});
    return;
  }
  placed_ = true;
  next_ = value * static_cast<uint64_t>(width_);
}

void Parser::Word(size_t at, size_t end) {
  uint64_t value = 0;
  int32_t digits = 0;
  for (size_t i = at; i < end; ++i) {
    const char c = text_[i];
    if (c == '_' && i > at) {
      continue;
    }
    const int digit = HexValue(c);
    if (digit < 0) {
      const bool unknown =
          c == 'x' || c == 'X' || c == 'z' || c == 'Z' || c == '?';
      Problem(unknown ? FindingCode::VERILOG_UNKNOWN_BITS
                      : FindingCode::VERILOG_BAD_DIGIT,
              {Column(i)});
      next_ += static_cast<uint64_t>(width_);
      return;
    }
    ++digits;
    value = (value << 4) | static_cast<uint64_t>(digit);
  }
  if (digits > 2 * width_) {
    Problem(FindingCode::VERILOG_WORD_DIGITS,
            {digits, Column(at), width_, 2 * width_});
    next_ += static_cast<uint64_t>(width_);
    return;
  }
  if (!placed_) {
    return;  // after a damaged address, reported there
  }
  // Words are at multiples of the width, as 2^32 is: a word that does not
  // fit begins past FFFFFFFF.
  if (next_ >= ADDRESS_END) {
    Problem(FindingCode::TI_PAST_END, {});
    placed_ = false;
    return;
  }
  if (!pending_.empty() && pendingAt_ + pending_.size() != next_) {
    Flush();
  }
  if (pending_.empty()) {
    pendingAt_ = next_;
  }
  for (int32_t i = 0; i < width_; ++i) {
    const int32_t shift = 8 * (bigEndian_ ? width_ - 1 - i : i);
    pending_.push_back(static_cast<uint8_t>(value >> shift));
  }
  next_ += static_cast<uint64_t>(width_);
}

bool Parser::Parse() {
  if (!ValidWordBytes(width_)) {
    file_->report.Add(FindingCode::INVALID_RECORD, 0);
    return false;
  }
  size_t at = 0;
  while (at < length_ && !stopped_) {
    const char c = text_[at];
    if (c == '\n' ||
        (c == '\r' && (at + 1 == length_ || text_[at + 1] != '\n'))) {
      NewLine(++at);
      continue;
    }
    if (IsSpace(c)) {
      ++at;
      continue;
    }
    if (c == '/' && at + 1 < length_ && text_[at + 1] == '/') {
      while (at < length_ && text_[at] != '\n' && text_[at] != '\r') {
        ++at;
      }
      continue;
    }
    if (c == '/' && at + 1 < length_ && text_[at + 1] == '*') {
      const int32_t opened = line_;
      at += 2;
      while (at + 1 < length_ && !(text_[at] == '*' && text_[at + 1] == '/')) {
        if (text_[at] == '\n' || (text_[at] == '\r' && text_[at + 1] != '\n')) {
          NewLine(at + 1);
        }
        ++at;
      }
      if (at + 1 >= length_) {
        Flush();
        line_ = opened;
        Problem(FindingCode::VERILOG_OPEN_COMMENT, {});
        stopped_ = true;  // the rest is in the comment
        break;
      }
      at += 2;
      continue;
    }
    const size_t end = TokenEnd(at);
    if (c == '@') {
      Address(at, end);
    } else {
      Word(at, end);
    }
    at = end;
  }
  Flush();
  return file_->report.problems == 0;
}

}  // namespace

const ImageRange* FirstPartWordRange(const std::vector<ImageRange>& ranges,
                                     int32_t wordBytes) {
  const auto mask = static_cast<uint32_t>(wordBytes - 1);
  for (const ImageRange& range : ranges) {
    if ((range.first & mask) != 0 || ((range.last + 1) & mask) != 0) {
      return &range;
    }
  }
  return nullptr;
}

bool ParseVerilog(const char* text, size_t length, const ReadSettings& settings,
                  ImageFile* file) {
  file->format = ImageFormat::VERILOG;
  // The library throws nothing: a shortage of memory is a finding.
  try {
    Parser parser(text, length, settings, file);
    return parser.Parse();
  } catch (const std::bad_alloc&) {
    file->report.Add(FindingCode::MEMORY, 0);
    return false;
  }
}

bool ReadVerilog(FILE* input, const ReadSettings& settings, ImageFile* file) {
  std::vector<uint8_t> bytes;
  file->format = ImageFormat::VERILOG;
  if (!ReadAll(input, &bytes, &file->report)) {
    return false;
  }
  return ParseVerilog(reinterpret_cast<const char*>(bytes.data()), bytes.size(),
                      settings, file);
}

namespace {

char* EndLine(char* out, bool crlf) {
  if (crlf) {
    *out++ = '\r';
  }
  *out++ = '\n';
  return out;
}

WriteOutcome WriteWords(ByteSource& source, const WriteSettings& settings,
                        FILE* output) {
  const bool crlf = settings.lineEnd != LINE_END_LF;
  const auto width = static_cast<uint32_t>(settings.wordBytes);
  BlockOutput out(output);
  if (!out.HasMemory()) {
    return WriteOutcome::NO_MEMORY;
  }
  // An address line and a full line of words, each with CR LF.
  constexpr size_t ROOM = (1 + MAX_ADDRESS_DIGITS + 2) + (3 * LINE_BYTES + 2);
  bool started = false;
  uint64_t next = 0;
  const bool cut = CutRecords(
      source, LINE_BYTES, 0,
      [&](uint32_t address, const uint8_t* data, uint32_t length) {
        // Ranges of whole words, cut from their starts: whole words each.
        assert(address % width == 0 && length % width == 0);
        char* at = out.Room(ROOM);
        if (!started || address != next) {
          const uint32_t word = address / width;
          *at++ = '@';
          for (int32_t byte = 3; byte >= 0; --byte) {
            EncodeHexByte(at, static_cast<uint8_t>(word >> (8 * byte)));
            at += 2;
          }
          at = EndLine(at, crlf);
          started = true;
        }
        for (uint32_t first = 0; first < length; first += width) {
          if (first > 0) {
            *at++ = ' ';
          }
          for (uint32_t i = 0; i < width; ++i) {
            // Most significant digits first.
            const uint32_t byte =
                settings.bigEndian ? first + i : first + width - 1 - i;
            EncodeHexByte(at, data[byte]);
            at += 2;
          }
        }
        out.Advance(EndLine(at, crlf));
        next = uint64_t{address} + length;
        return true;
      });
  if (!cut || source.Failed()) {
    return WriteOutcome::REPORTED;
  }
  return out.Flush() ? WriteOutcome::WRITTEN : WriteOutcome::FAILED;
}

}  // namespace

bool WriteVerilog(const MemoryImage& image, const WriteSettings& settings,
                  const char* path, FILE* output, FindingList* findings) {
  if (!ImageHasItsBytes(image, findings)) {
    return false;
  }
  if (!ValidWordBytes(settings.wordBytes)) {
    findings->Add(FindingCode::INVALID_RECORD, 0);
    return false;
  }
  std::vector<ImageRange> ranges;
  if (!image.Ranges(&ranges)) {
    findings->Add(FindingCode::MEMORY, 0);
    return false;
  }
  if (const ImageRange* part = FirstPartWordRange(ranges, settings.wordBytes)) {
    findings->Add(
        FindingCode::NOT_WHOLE_WORDS, 0,
        {part->first, part->last, settings.wordBytes, settings.wordBytes});
    return false;
  }
  MemoryImage::Reader runs(image);
  const auto body = [&](FILE* stream) {
    return WriteWords(runs, settings, stream);
  };
  return WriteBody(path, output, findings, body);
}

}  // namespace internal
}  // namespace trellic
