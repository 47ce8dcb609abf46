// TI-TXT files into and out of a memory image.

#include "srecord/ti_txt.h"

#include <memory>
#include <new>

#include "src/formats/text/hex_digits.h"
#include "src/formats/text/line_scanner.h"
#include "src/formats/text/record_batch.h"
#include "src/formats/text/record_cutter.h"
#include "src/io/block_output.h"

namespace trellic {

namespace {

// One past the last address: where the bytes of a line would start after
// data that ended at FFFFFFFF.
constexpr uint64_t ADDRESS_END = uint64_t{1} << 32;

// The most bytes a line the scanner hands over can hold: each byte but the
// last takes two digits and a separator.
constexpr size_t LINE_BYTES_MOST = (internal::LineScanner::MAX_LINE + 1) / 3;

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

int HexValue(char c) {
  return internal::kHexValues.values[static_cast<unsigned char>(c)];
}

}  // namespace

int32_t TiTxtAddressDigits(uint32_t address) {
  if (address < 0x10000) {
    return 4;
  }
  int32_t digits = 6;
  while (digits < TI_TXT_MAX_ADDRESS_DIGITS && (address >> (4 * digits)) != 0) {
    ++digits;
  }
  return digits;
}

struct TiTxtReader::State {
  int32_t origin = -1;
  // An address line came; where the next data byte goes (up to 2^32 + a
  // line's bytes, past FFFFFFFF after data that ran to it).
  bool hasAddress = false;
  uint64_t next = 0;
  // Data lines have no address, and that was reported (data before the
  // first address line, or a damaged address line): the lines after it
  // until the next address line are passed over, not reported again.
  bool unplacedReported = false;
  bool afterEndReported = false;
  // A data line's bytes, with the room RecordBatch::Append() copies from.
  uint8_t bytes[LINE_BYTES_MOST + 32];
  // The data lines not yet put into the image.
  internal::RecordBatch batch;
};

TiTxtReader::TiTxtReader() = default;
TiTxtReader::~TiTxtReader() = default;

void TiTxtReader::Problem(FindingCode code,
                          std::initializer_list<FindingArg> args) {
  report.Add(code, lineNumber, args);
  if (stopAtProblem) {
    stopped_ = true;
  }
}

void TiTxtReader::Flush(State& state) {
  ImageOrigin origin;
  origin.input = state.origin;
  // A conflict in a batch of lines is told by its own line's put.
  state.batch.Flush(
      [&](uint32_t address, const uint8_t* data, uint32_t length, int32_t line,
          uint32_t stride) {
        origin.line = line;
        switch (image.Put(address, data, length, origin, stride)) {
          case MemoryImage::PutResult::STORED:
            return true;
          case MemoryImage::PutResult::CONFLICT: {
            if (stride != 0) {
              return false;
            }
            const MemoryImage::Conflict& conflict = image.LastConflict();
            report.Add(FindingCode::OVERLAP, line,
                       {conflict.address, uint32_t{conflict.offered},
                        conflict.heldOrigin.line, uint32_t{conflict.held}});
            if (stopAtProblem) {
              stopped_ = true;
            }
            return true;
          }
          case MemoryImage::PutResult::PAST_END:  // refused before batching
          case MemoryImage::PutResult::HELD:      // the image holds bytes
          case MemoryImage::PutResult::NO_MEMORY:
          case MemoryImage::PutResult::NO_BYTES:     // not from Put()
          case MemoryImage::PutResult::HOLDS_BYTES:  // not from Put()
            break;
        }
        report.Add(FindingCode::MEMORY, line);
        stopped_ = true;
        return true;
      },
      stopped_);
}

void TiTxtReader::Address(State& state, const char* text, size_t at,
                          size_t end) {
  // text[at] is the "@"; columns count from 1 at text[0], the line's start.
  uint64_t address = 0;
  for (size_t i = at + 1; i < end; ++i) {
    const int digit = HexValue(text[i]);
    if (digit < 0) {
      Problem(FindingCode::TI_BAD_DIGIT, {static_cast<int32_t>(i + 1)});
      state.hasAddress = false;
      state.unplacedReported = true;
      return;
    }
    address = (address << 4) | static_cast<uint64_t>(digit);
  }
  // More than 8 digits may have shifted the value out: the count refuses
  // the line.
  const size_t digits = end - at - 1;
  if (digits == 0 || digits > TI_TXT_MAX_ADDRESS_DIGITS) {
    Problem(FindingCode::TI_ADDRESS_DIGITS, {static_cast<int32_t>(digits)});
    state.hasAddress = false;
    state.unplacedReported = true;
    return;
  }
  state.hasAddress = true;
  state.unplacedReported = false;
  state.next = address;
}

void TiTxtReader::Data(State& state, const char* text, size_t length) {
  // Columns count from 1 at text[0], the start of the line.
  uint32_t count = 0;
  // The first damaged byte's finding, and where the line's bytes are
  // counted on from it: reading on, the address still moves past them, so
  // that the lines after one damaged digit keep their places.
  FindingCode damage = FindingCode::TI_BAD_DIGIT;
  int32_t column = 0;
  int32_t digits = 0;
  size_t i = 0;
  while (i < length) {
    if (IsBlank(text[i])) {
      ++i;
      continue;
    }
    const size_t start = i;
    bool hex = true;
    for (; i < length && !IsBlank(text[i]); ++i) {
      if (hex && HexValue(text[i]) < 0) {
        hex = false;
        if (column == 0) {
          damage = FindingCode::TI_BAD_DIGIT;
          column = static_cast<int32_t>(i + 1);
        }
      }
    }
    if (hex && i - start != 2 && column == 0) {
      damage = FindingCode::TI_BYTE_DIGITS;
      column = static_cast<int32_t>(start + 1);
      digits = static_cast<int32_t>(i - start);
    }
    // At least three characters a byte but the last: LINE_BYTES_MOST.
    if (column == 0) {
      state.bytes[count] = static_cast<uint8_t>((HexValue(text[start]) << 4) |
                                                HexValue(text[start + 1]));
    }
    ++count;
  }
  if (column != 0) {
    Flush(state);
    if (damage == FindingCode::TI_BAD_DIGIT) {
      Problem(damage, {column});
    } else {
      Problem(damage, {column, digits});
    }
    state.next += count;
    return;
  }
  if (!state.hasAddress) {
    Flush(state);
    if (!state.unplacedReported) {
      state.unplacedReported = true;
      Problem(FindingCode::TI_NO_ADDRESS);
    }
    return;
  }
  const uint64_t first = state.next;
  if (first >= ADDRESS_END) {
    Flush(state);
    Problem(FindingCode::TI_PAST_END);
    return;
  }
  // The lines after one that runs past FFFFFFFF run past it too.
  state.next = first + count;
  if (state.next > ADDRESS_END) {
    Flush(state);
    Problem(FindingCode::PAST_END, {static_cast<uint32_t>(first)});
    return;
  }
  dataBytes += count;
  if (state.batch.Continues(first, lineNumber, count)) {
    state.batch.Append(state.bytes, count);
    return;
  }
  Flush(state);
  if (!stopped_) {
    state.batch.Start(static_cast<uint32_t>(first), lineNumber, state.bytes,
                      count);
  }
}

void TiTxtReader::Line(State& state, const char* text, size_t length,
                       bool cut) {
  if (cut) {
    // Longer than the scanner keeps: its rest would be lost.
    Flush(state);
    if (!stopped_) {
      Problem(FindingCode::LINE_TOO_LONG,
              {static_cast<uint32_t>(internal::LineScanner::MAX_LINE)});
    }
    return;
  }
  size_t begin = 0;
  while (begin < length && IsBlank(text[begin])) {
    ++begin;
  }
  // Spaces and tabs at the end are blank. NUL bytes on the "q" line and on
  // the lines after it pad the file.
  size_t end = length;
  size_t bare = length;
  bool nul = false;
  while (bare > begin && (IsBlank(text[bare - 1]) || text[bare - 1] == '\0')) {
    --bare;
    nul = nul || text[bare] == '\0';
  }
  if (nul &&
      (endLine != 0 || (bare == begin + 1 && (text[begin] | 0x20) == 'q'))) {
    end = bare;
  }
  while (end > begin && IsBlank(text[end - 1])) {
    --end;
  }
  if (end == begin) {
    return;
  }
  const char first = text[begin];
  const bool isEnd = end == begin + 1 && (first == 'q' || first == 'Q');
  if (endLine != 0) {
    Flush(state);
    if (!stopped_ && !state.afterEndReported) {
      state.afterEndReported = true;
      Problem(FindingCode::TI_AFTER_END, {endLine});
    }
    return;
  }
  if (HexValue(first) >= 0) {
    Data(state, text, end);
    return;
  }
  // Whatever this line is, the data before it is in the image first.
  Flush(state);
  if (stopped_) {
    return;
  }
  if (first == '@') {
    Address(state, text, begin, end);
    return;
  }
  if (isEnd) {
    endLine = lineNumber;
    return;
  }
  Problem(FindingCode::TI_NOT_A_LINE);
}

int TiTxtReader::ReadImage(FILE* input) {
  // The library throws nothing: a shortage of memory is a finding.
  try {
    return Read(input);
  } catch (const std::bad_alloc&) {
    report.Add(FindingCode::MEMORY, lineNumber);
    return 0;
  }
}

int TiTxtReader::Read(FILE* input) {
  image = MemoryImage();
  report.Clear();
  dataBytes = 0;
  endLine = 0;
  lineNumber = 0;
  stopped_ = false;
  // Its batch is 64 KiB: not on the stack.
  const std::unique_ptr<State> owned(new State);
  State& state = *owned;
  state.origin = image.AddInput(inputName.empty() ? "-" : inputName);
  internal::LineScanner lines(input);
  if (!lines.Usable() || state.origin < 0) {
    report.Add(FindingCode::MEMORY, 0);
    return 0;
  }
  const char* text = nullptr;
  size_t length = 0;
  bool cut = false;
  while (!stopped_ && lines.Next(&text, &length, &cut)) {
    ++lineNumber;
    Line(state, text, length, cut);
  }
  Flush(state);
  if (lines.Failed()) {
    report.Add(FindingCode::READ_ERROR, 0);
    stopped_ = true;
  }
  if (!stopped_ && lines.AtEndOfText() && !lines.RestIsPadding()) {
    Problem(FindingCode::AFTER_END_OF_TEXT);
  }
  if (!stopped_ && endLine == 0) {
    report.Add(FindingCode::NO_END_RECORD, 0);
  }
  return report.problems == 0 ? 1 : 0;
}

TiTxtWriter::TiTxtWriter(ByteSource& source) : source_(source) {}

namespace {

char* EndLine(char* out, bool crlf) {
  if (crlf) {
    *out++ = '\r';
  }
  *out++ = '\n';
  return out;
}

// Appends "@", the address in TiTxtAddressDigits() uppercase digits, and
// the line end.
char* EncodeAddressLine(char* out, uint32_t address, bool crlf) {
  static const char DIGITS[] = "0123456789ABCDEF";
  *out++ = '@';
  for (int32_t digit = TiTxtAddressDigits(address) - 1; digit >= 0; --digit) {
    *out++ = DIGITS[(address >> (4 * digit)) & 15];
  }
  return EndLine(out, crlf);
}

// Appends the bytes as digit pairs, one space between two, and the line
// end. REQUIRES: length > 0.
char* EncodeDataLine(char* out, const uint8_t* data, uint32_t length,
                     bool crlf) {
  internal::EncodeHexByte(out, data[0]);
  out += 2;
  for (uint32_t i = 1; i < length; ++i) {
    *out = ' ';
    internal::EncodeHexByte(out + 1, data[i]);
    out += 3;
  }
  return EndLine(out, crlf);
}

internal::WriteOutcome WriteTiTxt(ByteSource& source, const TiTxtWriter& writer,
                                  FILE* output) {
  using internal::WriteOutcome;
  const bool crlf = writer.lineEnd != LINE_END_LF;
  internal::BlockOutput out(output);
  if (!out.HasMemory()) {
    return WriteOutcome::NO_MEMORY;
  }
  // An address line and a full data line, each with CR LF.
  constexpr size_t ROOM =
      (1 + TI_TXT_MAX_ADDRESS_DIGITS + 2) + (3 * TI_TXT_MAX_LINE_BYTES - 1 + 2);
  // Where a line that needs no address line of its own starts; none before
  // the first.
  bool started = false;
  uint64_t next = 0;
  const bool cut = internal::CutRecords(
      source, static_cast<uint32_t>(writer.bytesPerLine), 0,
      [&](uint32_t address, const uint8_t* data, uint32_t length) {
        char* at = out.Room(ROOM);
        if (!started || address != next) {
          at = EncodeAddressLine(at, address, crlf);
          started = true;
        }
        out.Advance(EncodeDataLine(at, data, length, crlf));
        next = uint64_t{address} + length;
        return true;
      });
  if (!cut || source.Failed()) {
    return WriteOutcome::REPORTED;
  }
  char* at = out.Room(3);
  *at++ = 'q';
  out.Advance(EndLine(at, crlf));
  return out.Flush() ? WriteOutcome::WRITTEN : WriteOutcome::FAILED;
}

bool LineBytesValid(int32_t bytesPerLine) {
  return bytesPerLine >= 1 && bytesPerLine <= TI_TXT_MAX_LINE_BYTES;
}

}  // namespace

int TiTxtWriter::WriteFile(const char* path) {
  if (!LineBytesValid(bytesPerLine)) {
    findings.Add(FindingCode::INVALID_RECORD, 0);
    return 0;
  }
  return internal::WriteReplacing(path, findings, [&](FILE* output) {
    return WriteTiTxt(source_, *this, output);
  });
}

int TiTxtWriter::WriteTo(FILE* output, const char* name) {
  if (!LineBytesValid(bytesPerLine)) {
    findings.Add(FindingCode::INVALID_RECORD, 0);
    return 0;
  }
  return internal::WriteToStream(output, name, findings, [&](FILE* stream) {
    return WriteTiTxt(source_, *this, stream);
  });
}

}  // namespace trellic
