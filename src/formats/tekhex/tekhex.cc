// Tekhex files into and out of a memory image (srecord/tekhex.h).

#include "srecord/tekhex.h"

#include <algorithm>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "src/formats/text/hex_digits.h"
#include "src/formats/text/line_scanner.h"
#include "src/formats/text/record_cutter.h"
#include "src/formats/text/text_reading.h"
#include "src/io/block_output.h"

namespace trellic {

namespace {

// One past the highest 32-bit address, held in 64 bits so that a bound such as 0x100000000 can be
// compared without wrapping to 0. A byte's address must be below it, while the end of a section or
// of a record's data may equal it.
constexpr uint64_t ADDRESS_END = uint64_t{1} << 32;
// %, the length, the type and the checksum.
constexpr size_t HEAD = 6;
// The most characters after the %: two hex digits of length.
constexpr size_t MOST_AFTER_PERCENT = 255;

// Below 0 for a character that is no hex digit, which the callers test. The cast keeps a char
// above 127 from indexing the table with a negative number.
int HexValue(char c) {
  return internal::kHexValues.values[static_cast<unsigned char>(c)];
}

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// Findings count columns from 1, offsets in the text from 0.
int32_t Column(size_t at) { return static_cast<int32_t>(at + 1); }

// A count digit: 1 to F, and 0 for 16.
int CountOf(char c) {
  // The caller must have checked that c is a hex digit: a negative value would pass through here
  // and become a huge size_t.
  const int digit = HexValue(c);
  return digit == 0 ? 16 : digit;
}

// Reads a number at text[*at]: a count and as many hex digits. False if
// the digits are not all there.
bool ReadNumber(const char* text, size_t length, size_t* at, uint64_t* value) {
  // This test comes first so that the subtraction below cannot go under zero. On every failure *at
  // and *value are left as they were, so the caller can still report the column.
  if (*at >= length || HexValue(text[*at]) < 0) {
    return false;
  }
  const size_t digits = static_cast<size_t>(CountOf(text[*at]));
  if (length - *at - 1 < digits) {
    return false;
  }
  // At most 16 digits of 4 bits each, so the shifts lose nothing. With "3100", the count 3 takes
  // the digits 1, 0, 0 and gives 0x100; *at moves on by 4.
  uint64_t number = 0;
  for (size_t i = *at + 1; i <= *at + digits; ++i) {
    const int digit = HexValue(text[i]);
    if (digit < 0) {
      return false;
    }
    number = (number << 4) | static_cast<uint64_t>(digit);
  }
  *at += 1 + digits;
  *value = number;
  return true;
}

// Reads a name at text[*at]: a count and as many characters.
bool ReadName(const char* text, size_t length, size_t* at, std::string* name) {
  if (*at >= length || HexValue(text[*at]) < 0) {
    return false;
  }
  const size_t characters = static_cast<size_t>(CountOf(text[*at]));
  if (length - *at - 1 < characters) {
    return false;
  }
  // The characters are taken as they are; Line has already checked that each is one Tekhex allows.
  name->assign(text + *at + 1, characters);
  *at += 1 + characters;
  return true;
}

}  // namespace

// The value a character adds to the checksum, 0 to 65, or -1 for one that Tekhex does not allow.
// Upper and lower case differ: 'A' is 10 and 'a' is 40, so changing the case of a digit changes
// the sum.
int32_t TekhexCharacterValue(char c) {
  if (c >= '0' && c <= '9') {
    return c - '0';
  }
  if (c >= 'A' && c <= 'Z') {
    return c - 'A' + 10;
  }
  if (c >= 'a' && c <= 'z') {
    return c - 'a' + 40;
  }
  switch (c) {
    case '$':
      return 36;
    case '%':
      return 37;
    case '.':
      return 38;
    case '_':
      return 39;
    default:
      return -1;
  }
}

// Sums the character values of the record from after the % to its end, modulo 256. In
// "%0D61A31000102" the values are 0+13, 6, then 3+1+0+0+0+1+0+2, which make 26, or 1A, the two
// digits at offsets 4 and 5.
uint32_t TekhexChecksum(const char* text, size_t length) {
  uint32_t sum = 0;
  for (size_t i = 1; i < length; ++i) {
    // The checksum's own two digits do not count, so EncodeRecord can compute the sum before it
    // has written them.
    if (i == 4 || i == 5) {
      continue;
    }
    const int32_t value = TekhexCharacterValue(text[i]);
    // Characters that are not allowed count as 0 here, so Line must reject them before it trusts a
    // matching sum.
    sum += value > 0 ? static_cast<uint32_t>(value) : 0;
  }
  return sum & 0xFF;
}

// What one reading gathers before the image is filled. Line checks each record and adds to
// records, bytes and sections; Finish then has Place put the bytes into the image. The two steps
// are apart because section records may follow the data they cover, as they do in the files
// WriteTekhex makes.
struct TekhexReader::State {
  // The reading: its line count, findings and end checks.
  internal::TextReading* reading = nullptr;
  TekhexReader* reader = nullptr;
  int32_t origin = -1;
  struct Data {
    uint32_t address;
    uint32_t length;
    // An offset into State::bytes, not a pointer, since that vector moves its contents as it
    // grows.
    size_t at;  // in bytes
    int32_t line;
  };
  std::vector<Data> records;
  std::vector<uint8_t> bytes;
  struct Section {
    std::string name;
    uint64_t low;
    uint64_t high;  // one past the last
    int32_t line;
  };
  std::vector<Section> sections;
  bool afterEndReported = false;

  // What the reading asks of the format: the records are placed once all
  // are read, by the sections they declare.
  void Line(internal::TextReading&, const char* text, size_t length, bool cut) {
    reader->Line(*this, text, length, cut);
  }
  size_t TakeRun(internal::TextReading&, const char*, size_t) { return 0; }
  void Finish(internal::TextReading&) { reader->Place(*this); }
  // endLine stays 0 until a type 8 record has passed all its checks.
  bool Ended() const { return reader->endLine != 0; }
};

TekhexReader::TekhexReader() = default;
TekhexReader::~TekhexReader() = default;

// Adds a finding, at the current line if `line` is negative. Place passes a record's own line, as
// lineNumber has moved on by then. Stop only asks the reading to end: the caller still has to
// return or skip the bad part itself.
void TekhexReader::Problem(State& state, FindingCode code,
                           std::initializer_list<FindingArg> args,
                           int32_t line) {
  report.Add(code, line < 0 ? lineNumber : line, args);
  if (stopAtProblem) {
    state.reading->Stop();
  }
}

// Takes a type 3 record: a section's name, then items until the record ends. Item 1 gives the
// section's bounds, items 2 to 9 a symbol. A bad item ends the record, but sections added from
// items before it stay.
void TekhexReader::Symbols(State& state, const char* text, size_t length) {
  size_t at = HEAD;
  std::string section;
  if (!ReadName(text, length, &at, &section)) {
    Problem(state, FindingCode::TEK_ITEM, {Column(at)});
    return;
  }
  while (at < length) {
    const char item = text[at];
    const size_t itemAt = at;
    ++at;
    if (item == '1') {
      uint64_t low = 0;
      uint64_t high = 0;
      size_t lowAt = at;
      if (!ReadNumber(text, length, &at, &low)) {
        Problem(state, FindingCode::TEK_NUMBER, {Column(lowAt)});
        return;
      }
      const size_t highAt = at;
      if (!ReadNumber(text, length, &at, &high)) {
        Problem(state, FindingCode::TEK_NUMBER, {Column(highAt)});
        return;
      }
      // The upper bound may be 0x100000000 itself, as it is one past the last byte; the lower may
      // not.
      if (low >= ADDRESS_END || high > ADDRESS_END) {
        Problem(state, FindingCode::TEK_ADDRESS,
                {Column(low >= ADDRESS_END ? lowAt : highAt)});
        return;
      }
      // Equal bounds pass: an empty section is kept, and Place leaves it out.
      if (high < low) {
        Problem(state, FindingCode::TEK_SECTION_BOUNDS, {section, high, low});
        return;
      }
      // A section may be declared again with the same bounds, and is then kept once. Other bounds
      // for the same name are a finding that gives the line of the first declaration.
      bool known = false;
      for (const State::Section& other : state.sections) {
        if (other.name != section) {
          continue;
        }
        known = true;
        if (other.low != low || other.high != high) {
          Problem(state, FindingCode::TEK_SECTION_AGAIN,
                  {section, low, high, other.line});
          return;
        }
      }
      if (!known) {
        state.sections.push_back({section, low, high, lineNumber});
      }
    } else if (item >= '2' && item <= '9') {
      // Symbols are read only to check their form and to find where the next item begins; name and
      // value are dropped.
      std::string symbol;
      uint64_t value = 0;
      if (!ReadName(text, length, &at, &symbol) ||
          !ReadNumber(text, length, &at, &value)) {
        Problem(state, FindingCode::TEK_ITEM, {Column(itemAt)});
        return;
      }
    } else {
      Problem(state, FindingCode::TEK_ITEM, {Column(itemAt)});
      return;
    }
  }
}

// Checks one line from the outside in: form, declared length, characters, checksum, then the
// type's own fields. Each check relies on those before it, and a line that fails one adds nothing
// from its later fields.
void TekhexReader::Line(State& state, const char* text, size_t length,
                        bool cut) {
  if (cut) {
    Problem(state, FindingCode::LINE_TOO_LONG,
            {static_cast<int32_t>(internal::LineScanner::MAX_LINE)});
    return;
  }
  while (length > 0 && IsBlank(text[length - 1])) {
    --length;
  }
  if (length == 0) {
    return;
  }
  if (text[0] != '%') {
    Problem(state, FindingCode::TEK_NOT_A_RECORD);
    return;
  }
  if (endLine != 0 && !state.afterEndReported) {
    state.afterEndReported = true;
    Problem(state, FindingCode::TEK_AFTER_END, {endLine});
    return;
  }
  // From here on the offsets 1 to 5 can be read without looking at the length.
  if (length < HEAD) {
    Problem(state, FindingCode::TEK_SHORT, {static_cast<int32_t>(length)});
    return;
  }
  // Offset 3 is left out: it holds the type, which need not be a hex digit.
  for (const size_t at : {size_t{1}, size_t{2}, size_t{4}, size_t{5}}) {
    if (HexValue(text[at]) < 0) {
      Problem(state, FindingCode::INVALID_DIGIT, {Column(at)});
      return;
    }
  }
  // The length counts what follows the %, so a record with an empty body declares 05 and
  // "%0D61A31000102" declares 0D, or 13. Trailing blanks were taken off above and do not count.
  const uint32_t declared =
      static_cast<uint32_t>(HexValue(text[1]) * 16 + HexValue(text[2]));
  if (declared != length - 1) {
    Problem(state, FindingCode::TEK_LENGTH,
            {declared, static_cast<int32_t>(length - 1)});
    return;
  }
  for (size_t at = 1; at < length; ++at) {
    if (TekhexCharacterValue(text[at]) < 0) {
      Problem(state, FindingCode::TEK_CHARACTER, {Column(at)});
      return;
    }
  }
  const uint32_t checksum =
      static_cast<uint32_t>(HexValue(text[4]) * 16 + HexValue(text[5]));
  const uint32_t sum = TekhexChecksum(text, length);
  if (checksum != sum) {
    Problem(state, FindingCode::TEK_CHECKSUM, {checksum, sum});
    return;
  }
  const char type = text[3];
  if (type == '3') {
    Symbols(state, text, length);
    return;
  }
  if (type != '6' && type != '8') {
    Problem(state, FindingCode::TEK_TYPE, {std::string(1, type)});
    return;
  }
  size_t at = HEAD;
  uint64_t address = 0;
  if (!ReadNumber(text, length, &at, &address)) {
    Problem(state, FindingCode::TEK_NUMBER, {Column(HEAD)});
    return;
  }
  if (address >= ADDRESS_END) {
    Problem(state, FindingCode::TEK_ADDRESS, {Column(HEAD)});
    return;
  }
  // The end record holds the start address and nothing after it. Its line number in endLine is
  // also what marks the end as seen.
  if (type == '8') {
    if (at != length) {
      Problem(state, FindingCode::TEK_EXTRA, {Column(at)});
      return;
    }
    endLine = lineNumber;
    image.hasStart = true;
    image.start = static_cast<uint32_t>(address);
    return;
  }
  const size_t digits = length - at;
  if (digits % 2 != 0) {
    Problem(state, FindingCode::TEK_ODD_DIGITS, {static_cast<int32_t>(digits)});
    return;
  }
  for (size_t i = at; i < length; ++i) {
    if (HexValue(text[i]) < 0) {
      Problem(state, FindingCode::INVALID_DIGIT, {Column(i)});
      return;
    }
  }
  // Two digits make a byte. The sum below is done in 64 bits, so data that ends exactly at
  // 0x100000000 is accepted and one byte more is not.
  const uint32_t count = static_cast<uint32_t>(digits / 2);
  if (address + count > ADDRESS_END) {
    Problem(state, FindingCode::PAST_END, {static_cast<uint32_t>(address)});
    return;
  }
  // A record with an address and no data counts as a data record, but leaves nothing for Place.
  ++dataRecords;
  if (count == 0) {
    return;
  }
  state.records.push_back(
      {static_cast<uint32_t>(address), count, state.bytes.size(), lineNumber});
  for (size_t i = at; i < length; i += 2) {
    state.bytes.push_back(
        static_cast<uint8_t>(HexValue(text[i]) * 16 + HexValue(text[i + 1])));
  }
}

// The data records' bytes inside the sections into the image; zeros for
// the sections' bytes no record holds.
void TekhexReader::Place(State& state) {
  // The sections' union, in order.
  std::vector<std::pair<uint64_t, uint64_t>> spans;
  // Empty sections are dropped here, so every span holds at least one byte and the loop below
  // always moves forward.
  for (const State::Section& section : state.sections) {
    if (section.low < section.high) {
      spans.emplace_back(section.low, section.high);
    }
  }
  std::sort(spans.begin(), spans.end());
  std::vector<std::pair<uint64_t, uint64_t>> merged;
  for (const auto& span : spans) {
    // Spans that touch are joined as well as those that overlap: [0,10), [10,20) and [30,40)
    // become [0,20) and [30,40). The spans left are apart and their ends ascend, which the binary
    // search below needs.
    if (!merged.empty() && span.first <= merged.back().second) {
      merged.back().second = std::max(merged.back().second, span.second);
    } else {
      merged.push_back(span);
    }
  }
  ImageOrigin origin;
  origin.input = state.origin;
  for (const State::Data& record : state.records) {
    if (state.reading->Stopped()) {
      return;
    }
    const uint64_t end = uint64_t{record.address} + record.length;
    // The first span that ends after the record's first byte.
    auto span = std::upper_bound(
        merged.begin(), merged.end(), uint64_t{record.address},
        [](uint64_t x, const std::pair<uint64_t, uint64_t>& s) {
          return x < s.second;
        });
    // Cuts the record at span borders. With a section [0x10,0x20), a record over [0x18,0x28) has
    // its first 8 bytes stored and the other 8 only checked for zeros.
    for (uint64_t x = record.address; x < end;) {
      const uint8_t* data = state.bytes.data() + record.at +
                            static_cast<size_t>(x - record.address);
      if (span != merged.end() && span->first <= x) {
        const uint64_t to = std::min(end, span->second);
        origin.line = record.line;
        const MemoryImage::PutResult put =
            image.Put(static_cast<uint32_t>(x), data,
                      static_cast<uint32_t>(to - x), origin);
        // A conflict does not end the placing unless stopAtProblem is set; any other failure to
        // store does.
        if (put == MemoryImage::PutResult::CONFLICT) {
          const MemoryImage::Conflict& conflict = image.LastConflict();
          Problem(state, FindingCode::OVERLAP,
                  {conflict.address, uint32_t{conflict.offered},
                   conflict.heldOrigin.line, uint32_t{conflict.held}},
                  record.line);
        } else if (put != MemoryImage::PutResult::STORED) {
          report.Add(FindingCode::MEMORY, record.line);
          state.reading->Stop();
          return;
        }
        x = to;
        ++span;
        continue;
      }
      // Outside every section: objcopy's padding if zeros.
      const uint64_t to =
          span != merged.end() ? std::min(end, span->first) : end;
      for (uint64_t y = x; y < to; ++y) {
        if (data[y - x] != 0) {
          Problem(state, FindingCode::TEK_OUTSIDE, {static_cast<uint32_t>(y)},
                  record.line);
          // One finding for each stretch outside the sections, at its first byte that is not zero.
          break;
        }
      }
      x = to;
    }
  }
  // The zeros as a filled span, not stored bytes: a section of 4 GiB that
  // no record holds data for takes no memory.
  for (const State::Section& section : state.sections) {
    // Fill takes the last address, not the end, so a section up to 0x100000000 passes 0xFFFFFFFF.
    // The test for an empty section comes first, as high - 1 would otherwise lie below low.
    if (section.low < section.high &&
        !image.Fill(static_cast<uint32_t>(section.low),
                    static_cast<uint32_t>(section.high - 1), 0)) {
      report.Add(FindingCode::MEMORY, section.line);
      state.reading->Stop();
      return;
    }
  }
}

// Clears the counters, then reads. The vectors and strings of the reading throw when memory runs
// out; that becomes a finding at the line reached, and 0 is returned.
int TekhexReader::ReadImage(FILE* input) {
  dataRecords = 0;
  endLine = 0;
  lineNumber = 0;
  try {
    return Read(input);
  } catch (const std::bad_alloc&) {
    report.Add(FindingCode::MEMORY, lineNumber);
    return 0;
  }
}

int TekhexReader::Read(FILE* input) {
  // Owned by a pointer so that it is freed when an allocation throws. It points to the local
  // `reading` below, so it must not be used after this call.
  const std::unique_ptr<State> owned(new State);
  State& state = *owned;
  internal::TextReading reading(image, report, lineNumber, stopAtProblem,
                                inputName);
  state.reading = &reading;
  state.reader = this;
  state.origin = reading.origin;
  return reading.Read(input, state);
}

TekhexWriter::TekhexWriter(ByteSource& source) : source_(source) {}

namespace {

const char DIGITS[] = "0123456789ABCDEF";

// Appends a number: its count of digits (0 for 16) and the digits.
void PutNumber(std::string* body, uint64_t value) {
  // At least one digit, so 0 is written as "10". The limit of 16 is tested before the shift, which
  // would be undefined at 64 bits; masking with 15 turns a count of 16 into '0'.
  int digits = 1;
  while (digits < 16 && (value >> (4 * digits)) != 0) {
    ++digits;
  }
  body->push_back(DIGITS[digits & 15]);
  for (int digit = digits - 1; digit >= 0; --digit) {
    body->push_back(DIGITS[(value >> (4 * digit)) & 15]);
  }
}

// Writes one record of `type` around `body` at `out`; returns its end.
// REQUIRES: body.size() <= MOST_AFTER_PERCENT - 5.
char* EncodeRecord(char* out, char type, const char* body, size_t length,
                   bool crlf) {
  // The checksum needs the start of the record, while `out` moves on.
  char* const begin = out;
  // Two digits of length, one type and two of checksum come before the body. A body of 8
  // characters gives 13, written 0D.
  const size_t after = length + 5;
  *out++ = '%';
  *out++ = DIGITS[after >> 4];
  *out++ = DIGITS[after & 15];
  *out++ = type;
  out += 2;  // the checksum, once the rest is there
  std::copy(body, body + length, out);
  out += length;
  // Taken before the line end is added, which is not part of the record.
  const uint32_t sum = TekhexChecksum(begin, static_cast<size_t>(out - begin));
  begin[4] = DIGITS[sum >> 4];
  begin[5] = DIGITS[sum & 15];
  if (crlf) {
    *out++ = '\r';
  }
  *out++ = '\n';
  return out;
}

// Writes the data records first and notes the address ranges they cover, then one section record
// for each range, and last the end record. The sections are needed: Place reports data outside
// them unless it is zero.
internal::WriteOutcome WriteTekhex(ByteSource& source,
                                   const TekhexWriter& writer, FILE* output) {
  using internal::WriteOutcome;
  const bool crlf = writer.lineEnd != LINE_END_LF;
  internal::BlockOutput out(output);
  if (!out.HasMemory()) {
    return WriteOutcome::NO_MEMORY;
  }
  // The longest line: the %, 255 characters and a CR LF.
  constexpr size_t ROOM = 1 + MOST_AFTER_PERCENT + 2;
  struct Range {
    uint32_t first;
    uint64_t end;
  };
  std::vector<Range> ranges;
  std::string body;
  try {
    body.reserve(MOST_AFTER_PERCENT);
    const bool cut = internal::CutRecords(
        source, static_cast<uint32_t>(writer.bytesPerLine), 0,
        [&](uint32_t address, const uint8_t* data, uint32_t length) {
          // A record that begins where the last one ended extends its range. Records of 16 bytes
          // at 0x100 and 0x110 make one range up to 0x120; one at 0x200 starts another. `end` has
          // 64 bits so that a range may reach 0x100000000.
          if (ranges.empty() || address != ranges.back().end) {
            ranges.push_back({address, address});
          }
          ranges.back().end = uint64_t{address} + length;
          body.clear();
          PutNumber(&body, address);
          for (uint32_t i = 0; i < length; ++i) {
            body.push_back(DIGITS[data[i] >> 4]);
            body.push_back(DIGITS[data[i] & 15]);
          }
          out.Advance(EncodeRecord(out.Room(ROOM), '6', body.data(),
                                   body.size(), crlf));
          return true;
        });
    // Leaves before the section and end records, so a source that failed does not give a file that
    // looks complete.
    if (!cut || source.Failed()) {
      return WriteOutcome::REPORTED;
    }
    for (size_t k = 0; k < ranges.size(); ++k) {
      const std::string name = ".sec" + std::to_string(k + 1);
      // The name's length must fit one hex digit other than 0. ".sec1" gives '5', and a range from
      // 0x100 to 0x120 makes the body "5.sec1131003120".
      body.assign(1, DIGITS[name.size()]);
      body += name;
      body += '1';
      PutNumber(&body, ranges[k].first);
      PutNumber(&body, ranges[k].end);
      out.Advance(
          EncodeRecord(out.Room(ROOM), '3', body.data(), body.size(), crlf));
    }
    body.clear();
    // The end record is written even without a start address, then with 0, as "%0781010".
    PutNumber(&body, writer.hasStart ? writer.start : 0);
    out.Advance(
        EncodeRecord(out.Room(ROOM), '8', body.data(), body.size(), crlf));
  } catch (const std::bad_alloc&) {
    return WriteOutcome::NO_MEMORY;
  }
  return out.Flush() ? WriteOutcome::WRITTEN : WriteOutcome::FAILED;
}

// The address takes at most 9 characters of the 250 EncodeRecord allows for a body, which leaves
// room for 120 bytes of two digits. The upper limit must not go beyond that.
bool RecordBytesValid(int32_t bytesPerLine) {
  return bytesPerLine >= 1 && bytesPerLine <= TEKHEX_MAX_RECORD_BYTES;
}

}  // namespace

int TekhexWriter::WriteFile(const char* path) {
  // Checked before WriteReplacing is called, so a bad record size leaves the file at `path` alone.
  if (!RecordBytesValid(bytesPerLine)) {
    findings.Add(FindingCode::INVALID_RECORD, 0);
    return 0;
  }
  return internal::WriteReplacing(path, findings, [&](FILE* output) {
    return WriteTekhex(source_, *this, output);
  });
}

int TekhexWriter::WriteTo(FILE* output, const char* name) {
  if (!RecordBytesValid(bytesPerLine)) {
    findings.Add(FindingCode::INVALID_RECORD, 0);
    return 0;
  }
  return internal::WriteToStream(output, name, findings, [&](FILE* stream) {
    return WriteTekhex(source_, *this, stream);
  });
}

}  // namespace trellic
