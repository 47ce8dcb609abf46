// Intel HEX files: the reader against damaged and odd files, and against
// what objcopy and srec_cat write; the writer's lines worked out by hand,
// and what it writes read back by objcopy and by the reader. A record's
// checksum is the two's complement of the low byte of the sum of count,
// offset, type and data bytes, worked out beside each line.

#include "srecord/ihex.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "src/fast/thread_policy.h"
#include "srecord/binary_image.h"
#include "tests/formats/ihex/damaged_ihex.h"
#include "tests/test_support.h"

namespace trellic {

namespace srecord_test {
namespace {

const std::string OBJCOPY = "/usr/bin/objcopy";
const std::string SREC_CAT = "/usr/bin/srec_cat";

// "line 3, problem: Check sum error: ...".
std::vector<std::string> Describe(const FindingList& report) {
  std::vector<std::string> texts;
  for (const Finding& finding : report.kept) {
    texts.push_back("line " + std::to_string(finding.line) +
                    (finding.problem ? ", problem: " : ", warning: ") +
                    finding.text);
  }
  return texts;
}

// A stream holding `text` (any bytes, none at all too), or null.
FILE* OpenText(const std::string& text) {
  FILE* stream = std::tmpfile();
  if (stream != nullptr) {
    std::fwrite(text.data(), 1, text.size(), stream);
    std::rewind(stream);
  }
  return stream;
}

int ReadHexText(IntelHexReader& reader, const std::string& text) {
  FILE* stream = OpenText(text);
  if (stream == nullptr) {
    return -1;
  }
  const int result = reader.ReadImage(stream);
  std::fclose(stream);
  return result;
}

// The bytes the image holds from `first` on, `count` of them, gaps as 00.
std::vector<uint8_t> BytesAt(const MemoryImage& image, uint32_t first,
                             uint32_t count) {
  std::vector<uint8_t> bytes(count);
  image.Copy(first, count, bytes.data(), 0x00);
  return bytes;
}

// The bytes `image` holds, in order, as uppercase hexadecimal digits.
std::string HeldHex(const MemoryImage& image) {
  std::string text;
  for (const ImageRange& range : HeldRanges(image)) {
    for (uint8_t byte :
         BytesAt(image, range.first, range.last - range.first + 1)) {
      static const char DIGITS[] = "0123456789ABCDEF";
      text += DIGITS[byte >> 4];
      text += DIGITS[byte & 15];
    }
  }
  return text;
}

// Each file read twice, stopping at the first problem and reading on; a
// file with one problem gives the same either way.
TEST(IntelHexReaderTest, DamagedAndOddFiles) {
  for (const DamagedIntelHex& c : DamagedIntelHexFiles()) {
    for (const bool stop : {true, false}) {
      const std::string name =
          std::string(c.name) + (stop ? ", stopping" : ", reading on");
      IntelHexReader reader;
      reader.stopAtProblem = stop;
      bool problem = false;
      for (const std::string& finding : c.findings) {
        problem = problem || finding.find("problem") != std::string::npos;
      }
      EXPECT_EQ(ReadHexText(reader, c.text), problem ? 0 : 1) << name;
      EXPECT_EQ(Describe(reader.report), c.findings) << name;
      EXPECT_EQ(RangesOf(reader.image), c.ranges) << name;
      EXPECT_EQ(reader.hasStart ? Hex(reader.startAddress) : "none", c.start)
          << name;
      EXPECT_EQ(reader.report.problems, problem ? 1u : 0u) << name;
      EXPECT_EQ(reader.otherStartLine == 0
                    ? ""
                    : "line " + std::to_string(reader.startLine) + ": " +
                          Hex(reader.startAddress) + ", line " +
                          std::to_string(reader.otherStartLine) + ": " +
                          Hex(reader.otherStartAddress),
                c.starts)
          << name;
      if (!c.bytes.empty()) {
        EXPECT_EQ(HeldHex(reader.image), c.bytes) << name;
      }
    }
  }
}

// Lines whose length no count can match: an odd number of digits, and
// lines longer than any record, whose rest is never taken for a record.
TEST(IntelHexReaderTest, LinesOfNoRecordsLength) {
  const struct {
    const char* name;
    std::string text;
    FindingCode code;
  } cases[] = {
      {"an odd digit at the end", ":03000000010203F\n" + END,
       FindingCode::HEX_ODD_DIGITS},
      {"an odd digit in the data", ":0300000001020F7\n" + END,
       FindingCode::HEX_ODD_DIGITS},
      {"longer than any record", ":" + std::string(1500, '0') + "\n" + END,
       FindingCode::LINE_TOO_LONG},
      {"an end-of-file record behind a long line",
       ":" + std::string(1023, '0') + ":00000001FF\n" + END,
       FindingCode::LINE_TOO_LONG},
      // Blanks past 1024 characters are nothing, as blanks at a line's
      // end are; anything else there makes the line too long.
      {"1100 spaces and a digit", std::string(1100, ' ') + "0\n" + END,
       FindingCode::LINE_TOO_LONG},
  };
  for (const auto& c : cases) {
    IntelHexReader reader;
    reader.stopAtProblem = false;
    EXPECT_EQ(ReadHexText(reader, c.text), 0) << c.name;
    ASSERT_EQ(reader.report.kept.size(), 1u) << c.name;
    const Finding& finding = reader.report.kept[0];
    EXPECT_EQ(finding.code, c.code) << c.name;
    EXPECT_EQ(finding.line, 1) << c.name;
    EXPECT_EQ(reader.endLine, 2) << c.name;
  }
  // 15 digits: count, offset, type, two data bytes and a half, and a
  // checksum. The text says so, and does not contradict itself.
  IntelHexReader reader;
  ASSERT_EQ(ReadHexText(reader, cases[0].text), 0);
  ASSERT_EQ(reader.report.kept.size(), 1u);
  EXPECT_EQ(reader.report.kept[0].text,
            "Invalid record: 15 hexadecimal digits, an odd number");
}

// The bytes and the origins of a good file, and its counts.
TEST(IntelHexReaderTest, BytesLinesAndCounts) {
  IntelHexReader reader;
  reader.inputName = "app.hex";
  // 02 + 04 + 08 = 0E -> F2; 03 + 10 + 61 + 62 + 63 = 139 -> C7.
  const std::string text =
      ":020000040800F2\n:03001000616263C7\n:03001000616263C7\n" + END;
  ASSERT_EQ(ReadHexText(reader, text), 1);
  EXPECT_EQ(RangesOf(reader.image), "8000010-8000012");
  EXPECT_EQ(BytesAt(reader.image, 0x08000010, 3), Bytes("abc"));
  EXPECT_EQ(reader.dataRecords, 2u);
  EXPECT_EQ(reader.endLine, 4);
  EXPECT_EQ(reader.lineNumber, 4);
  ImageOrigin origin;
  ASSERT_TRUE(reader.image.OriginOf(0x08000012, &origin));
  EXPECT_EQ(reader.image.InputName(origin.input), "app.hex");
  EXPECT_EQ(origin.line, 2);  // the first record that put it
  EXPECT_FALSE(origin.hasOffset);

  // Reading again starts anew.
  ASSERT_EQ(ReadHexText(reader, DATA_0), 1);
  EXPECT_EQ(RangesOf(reader.image), "0-2");
  EXPECT_EQ(reader.dataRecords, 1u);
  EXPECT_EQ(reader.endLine, 0);
  EXPECT_EQ(reader.report.kept.size(), 1u);  // no end-of-file record
}

// Records that follow each other on lines that follow each other are put
// into the image together; each byte still has its own line, an overlap
// inside such a run names the record's line, and whatever breaks the run
// (a gap, another length, a bad line) comes in file order.
TEST(IntelHexReaderTest, RunsOfRecordsKeepTheirLines) {
  const auto data = [](uint8_t first) {
    return std::vector<uint8_t>{first, static_cast<uint8_t>(first + 1)};
  };
  // Line 1 puts AA at 10; lines 2 to 5 put two bytes each from 0C on, and
  // line 4's first byte (at 10) is 20, not AA; line 6 breaks the run with
  // a bad checksum, line 7 starts another.
  std::string bad = HexLine(0, 0x14, data(0x40));
  bad[bad.size() - 1] = bad[bad.size() - 1] == '0' ? '1' : '0';
  const std::string text =
      HexLine(0, 0x10, {0xAA}) + "\n" + HexLine(0, 0x0C, data(0x10)) + "\n" +
      HexLine(0, 0x0E, data(0x12)) + "\n" + HexLine(0, 0x10, data(0x20)) +
      "\n" + HexLine(0, 0x12, data(0x30)) + "\n" + bad + "\n" +
      HexLine(0, 0x16, data(0x50)) + "\n" + END;

  IntelHexReader stopping;
  EXPECT_EQ(ReadHexText(stopping, text), 0);
  EXPECT_EQ(Describe(stopping.report),
            (std::vector<std::string>{
                "line 4, problem: data at 00000010 is 20, but line 1 put AA "
                "there"}));
  EXPECT_EQ(RangesOf(stopping.image), "C-10");

  IntelHexReader reading;
  reading.stopAtProblem = false;
  EXPECT_EQ(ReadHexText(reading, text), 0);
  ASSERT_EQ(reading.report.kept.size(), 2u);
  EXPECT_EQ(Describe(reading.report)[0],
            "line 4, problem: data at 00000010 is 20, but line 1 put AA "
            "there");
  EXPECT_EQ(Describe(reading.report)[1].rfind("line 6, problem: Check sum", 0),
            0u)
      << Describe(reading.report)[1];
  // Lines 2, 3 and 5 are taken, line 4 is not, line 7 is.
  EXPECT_EQ(RangesOf(reading.image), "C-10 12-13 16-17");
  EXPECT_EQ(BytesAt(reading.image, 0x0C, 5),
            (std::vector<uint8_t>{0x10, 0x11, 0x12, 0x13, 0xAA}));
  for (const auto& [address, line] : std::vector<std::pair<uint32_t, int32_t>>{
           {0x0C, 2}, {0x0F, 3}, {0x10, 1}, {0x13, 5}, {0x16, 7}}) {
    ImageOrigin origin;
    ASSERT_TRUE(reading.image.OriginOf(address, &origin)) << Hex(address);
    EXPECT_EQ(origin.line, line) << Hex(address);
  }
  EXPECT_EQ(reading.dataRecords, 6u);  // not line 6

  // A line longer than any record ends a run too, after its overlap.
  IntelHexReader cutShort;
  cutShort.stopAtProblem = false;
  EXPECT_EQ(ReadHexText(cutShort, HexLine(0, 0x10, {0xAA}) + "\n" +
                                      HexLine(0, 0x0E, data(0x10)) + "\n" +
                                      HexLine(0, 0x10, data(0x20)) + "\n" +
                                      std::string(2000, '0') + "\n" + END),
            0);
  const std::vector<std::string> found = Describe(cutShort.report);
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0],
            "line 3, problem: data at 00000010 is 20, but line 1 put AA there");
  EXPECT_EQ(
      found[1].rfind("line 4, problem: Invalid record: the line is longer", 0),
      0u)
      << found[1];
}

// Runs of records taken at once as the line-by-line way takes them. The
// same text is read twice: with every line ending in a line feed, where
// the records that follow one another are taken a run at a time, and with
// the line ends alternating, where no two lines are alike and each goes
// alone. Records of every length a run takes at once and of a few more,
// behind an extended address; runs that reach the segment's end; each
// character of a run made another in turn (a bad digit, a digit of other
// value or case, a colon, a NUL): the same findings, lines, records and
// bytes.
TEST(IntelHexReaderTest, RunsTakenAtOnceAsLineByLine) {
  constexpr int kRecords = 6;
  const std::vector<uint8_t> random = RandomBytes(kRecords * 255, 5);
  for (const uint32_t n :
       {1u, 2u, 3u, 7u, 15u, 16u, 17u, 26u, 27u, 28u, 32u, 64u, 255u}) {
    // From offset 0100 on; or the fourth record ending at the segment's
    // end, or one past it (under a linear base, where it runs on; under a
    // segment base, where it is refused).
    for (const int place : {0, 1, 2, 3}) {
      const uint32_t first =
          place == 0 ? 0x100u
                     : 0x10000 - (kRecords - 2) * n + (place == 1 ? 0 : 1);
      std::vector<std::string> lines = {
          HexLine(place == 3 ? 2 : 4, 0, {0x12, 0x34})};
      for (int k = 0; k < kRecords; ++k) {
        lines.push_back(
            HexLine(0, (first + k * n) & 0xFFFF,
                    std::vector<uint8_t>(random.begin() + k * n,
                                         random.begin() + (k + 1) * n)));
      }
      lines.push_back(":00000001FF");
      const auto read = [&](const std::vector<std::string>& text,
                            bool alternate) {
        std::string joined;
        for (size_t i = 0; i < text.size(); ++i) {
          joined += text[i] + (alternate && i % 2 == 1 ? "\r\n" : "\n");
        }
        IntelHexReader reader;
        reader.stopAtProblem = false;
        // From memory: thousands of files.
        FILE* stream = fmemopen(joined.data(), joined.size(), "r");
        if (stream == nullptr) {
          return std::string("no stream");
        }
        const int result = reader.ReadImage(stream);
        std::fclose(stream);
        std::string seen = std::to_string(result) + " " +
                           std::to_string(reader.dataRecords) + " records, " +
                           std::to_string(reader.lineNumber) + " lines, " +
                           RangesOf(reader.image) + ":";
        for (const std::string& finding : Describe(reader.report)) {
          seen += "\n" + finding;
        }
        // Where the records go: from 0100 on, and the segment's end and
        // start.
        for (const uint32_t from :
             {0x12340000u, 0x12340100u, 0x12350000u - (kRecords - 2) * n}) {
          const std::vector<uint8_t> bytes =
              BytesAt(reader.image, from, kRecords * n);
          seen.append(bytes.begin(), bytes.end());
        }
        return seen;
      };
      const std::string whole = read(lines, false);
      EXPECT_EQ(whole, read(lines, true)) << n;
      EXPECT_EQ(whole.rfind(place == 3 && n > 1 ? "0 6 records, 8 lines"
                                                : "1 6 records, 8 lines",
                            0),
                0u)
          << n << " bytes from " << first << ": "
          << whole.substr(0, whole.find(':'));
      // A sound record in the run's place that is not the next one: of
      // another type, offset or length, or in small letters.
      for (int k = 1; k <= kRecords; ++k) {
        const uint32_t offset = (first + (k - 1) * n) & 0xFFFF;
        const std::vector<uint8_t> data(random.begin() + (k - 1) * n,
                                        random.begin() + k * n);
        std::string small = HexLine(0, offset, data);
        for (char& c : small) {
          c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        }
        for (const std::string& other :
             {HexLine(6, offset, data), HexLine(0, offset + 1, data),
              HexLine(0, offset,
                      std::vector<uint8_t>(data.begin(), data.end() - 1)),
              small}) {
          std::vector<std::string> changed = lines;
          changed[k] = other;
          ASSERT_EQ(read(changed, false), read(changed, true))
              << n << " bytes, line " << k + 1 << ": " << other;
        }
      }
      for (int k = 1; k <= kRecords; ++k) {
        // Every character of a short line; of a long one, those before
        // and after its data's first and last digits.
        const size_t size = lines[k].size();
        for (size_t at = 0; at < size;
             at = at == 16 && size > 80 ? size - 8 : at + 1) {
          for (const char c : {'G', '0', 'a', ':', '\0'}) {
            if (lines[k][at] == c) {
              continue;
            }
            std::vector<std::string> broken = lines;
            broken[k][at] = c;
            ASSERT_EQ(read(broken, false), read(broken, true))
                << n << " bytes, line " << k + 1 << " column " << at + 1
                << " made " << static_cast<int>(c);
          }
        }
      }
    }
  }
}

// A long file of 16-byte data records from 0, one a line from line 1:
// records are taken many at a time where they follow each other, and
// whatever breaks the run (deep inside it, or on the line that crosses the
// first 64 KiB block the reader takes) is told with its own line, and the
// records after it are taken again.
TEST(IntelHexReaderTest, LongRunsOfRecords) {
  constexpr size_t kRecords = 3000;
  const std::vector<uint8_t> bytes = RandomBytes(kRecords * 16, 11);
  const auto record = [&](size_t r) {
    return HexLine(0, static_cast<uint32_t>(16 * r),
                   std::vector<uint8_t>(bytes.begin() + 16 * r,
                                        bytes.begin() + 16 * r + 16));
  };
  const auto file =
      [&](const std::function<void(std::vector<std::string>&)>& change,
          const std::string& end) {
        std::vector<std::string> lines;
        for (size_t r = 0; r < kRecords; ++r) {
          lines.push_back(record(r));
        }
        lines.push_back(":00000001FF");
        change(lines);
        std::string text;
        for (const std::string& line : lines) {
          text += line + end;
        }
        return text;
      };
  // The record whose line (43 characters and LF) holds offset 65536.
  const size_t across = 65536 / 44;
  const auto badChecksum = [](size_t r) {
    return [r](std::vector<std::string>& lines) {
      std::string& line = lines[r];
      line[line.size() - 1] = line[line.size() - 1] == '0' ? '1' : '0';
    };
  };
  const auto checksumFinding = [&](size_t r, int32_t line) {
    const std::string good = record(r).substr(record(r).size() - 2);
    std::string bad = good;
    bad[1] = good[1] == '0' ? '1' : '0';
    return "line " + std::to_string(line) +
           ", problem: Check sum error: the record says " + bad +
           ", its bytes give " + good;
  };
  std::vector<uint8_t> other(bytes.begin() + 16 * 1400,
                             bytes.begin() + 16 * 1400 + 16);
  other[0] ^= 0x5A;
  char overlap[96];
  std::snprintf(overlap, sizeof overlap,
                "line 1502, problem: data at %08X is %02X, but line 1401 put "
                "%02X there",
                16 * 1400, other[0], bytes[16 * 1400]);
  struct Case {
    const char* name;
    std::string text;
    int result;
    std::vector<std::string> stopFindings;
    uint64_t stopBytes;
    std::vector<std::string> allFindings;
    uint64_t allBytes;
    // Reading on.
    uint32_t dataRecords;
  } cases[] = {
      {"sound, LF",
       file([](auto&) {}, "\n"),
       1,
       {},
       bytes.size(),
       {},
       bytes.size(),
       3000},
      {"sound, CR LF",
       file([](auto&) {}, "\r\n"),
       1,
       {},
       bytes.size(),
       {},
       bytes.size(),
       3000},
      {"sound, CR",
       file([](auto&) {}, "\r"),
       1,
       {},
       bytes.size(),
       {},
       bytes.size(),
       3000},
      {"a bad checksum deep in a run",
       file(badChecksum(1500), "\n"),
       0,
       {checksumFinding(1500, 1501)},
       1500 * 16,
       {checksumFinding(1500, 1501)},
       bytes.size() - 16,
       2999},
      {"a bad checksum on the line across the first block",
       file(badChecksum(across), "\n"),
       0,
       {checksumFinding(across, static_cast<int32_t>(across + 1))},
       across * 16,
       {checksumFinding(across, static_cast<int32_t>(across + 1))},
       bytes.size() - 16,
       2999},
      {"a bad checksum after a blank line",
       file(
           [&](auto& lines) {
             badChecksum(1600)(lines);
             lines.insert(lines.begin() + 1501, "");
           },
           "\n"),
       0,
       {checksumFinding(1600, 1602)},
       1600 * 16,
       {checksumFinding(1600, 1602)},
       bytes.size() - 16,
       2999},
      {"lowercase digits",
       file(
           [](auto& lines) {
             for (char& c : lines[1500]) {
               c = static_cast<char>(std::tolower(c));
             }
           },
           "\n"),
       1,
       {},
       bytes.size(),
       {},
       bytes.size(),
       3000},
      {"the same record twice",
       file(
           [](auto& lines) { lines.insert(lines.begin() + 1501, lines[1500]); },
           "\n"),
       1,
       {},
       bytes.size(),
       {},
       bytes.size(),
       3001},
      {"different bytes where a run put some",
       file(
           [&](auto& lines) {
             lines.insert(lines.begin() + 1501, HexLine(0, 16 * 1400, other));
           },
           "\n"),
       0,
       {overlap},
       1501 * 16,
       {overlap},
       bytes.size(),
       3001},
  };
  for (const auto& c : cases) {
    for (const bool stop : {true, false}) {
      const std::string name =
          std::string(c.name) + (stop ? ", stopping" : ", reading on");
      IntelHexReader reader;
      reader.stopAtProblem = stop;
      EXPECT_EQ(ReadHexText(reader, c.text), c.result) << name;
      EXPECT_EQ(Describe(reader.report), stop ? c.stopFindings : c.allFindings)
          << name;
      EXPECT_EQ(reader.image.Size(), stop ? c.stopBytes : c.allBytes) << name;
      if (c.result == 1) {
        EXPECT_TRUE(BytesAt(reader.image, 0,
                            static_cast<uint32_t>(bytes.size())) == bytes)
            << name;
      }
      if (!stop) {
        EXPECT_EQ(reader.dataRecords, c.dataRecords) << name;
      }
    }
  }
}

// Stopping at the first problem keeps what came before it; reading on
// reports every problem and keeps every sound record.
TEST(IntelHexReaderTest, StopsAtTheFirstProblemOrReadsOn) {
  const std::string text =
      DATA_0 +
      // 03 + 10 + 06 = 19 -> E7: says E8.
      ":03001000010203E8\n"
      // 03 + 20 + 06 = 29 -> D7.
      ":03002000010203D7\n"
      // 01 FF 03 at 0: 03 + 01 + FF + 03 = 106 -> FA; 1 held 02.
      ":0300000001FF03FA\n"
      // 03 + 30 + 06 = 39 -> C7.
      ":03003000010203C7\n" +
      END;
  IntelHexReader stopping;
  EXPECT_EQ(ReadHexText(stopping, text), 0);
  EXPECT_EQ(Describe(stopping.report),
            (std::vector<std::string>{
                "line 2, problem: Check sum error: the record says E8, its "
                "bytes give E7"}));
  EXPECT_EQ(RangesOf(stopping.image), "0-2");
  EXPECT_EQ(stopping.report.problems, 1u);

  IntelHexReader reading;
  reading.stopAtProblem = false;
  EXPECT_EQ(ReadHexText(reading, text), 0);
  EXPECT_EQ(Describe(reading.report),
            (std::vector<std::string>{
                "line 2, problem: Check sum error: the record says E8, its "
                "bytes give E7",
                "line 4, problem: data at 00000001 is FF, but line 1 put 02 "
                "there"}));
  EXPECT_EQ(RangesOf(reading.image), "0-2 20-22 30-32");
  EXPECT_EQ(BytesAt(reading.image, 0, 3), (std::vector<uint8_t>{1, 2, 3}));
  EXPECT_EQ(reading.report.problems, 2u);
  EXPECT_EQ(reading.endLine, 6);
}

// objcopy and srec_cat write files that read to exactly their input, at
// the addresses asked for, across many 64 KiB boundaries.
TEST(IntelHexReaderTest, ReadsWhatThePeersWrite) {
  TempDir dir;
  const std::vector<uint8_t> input = RandomBytes(200 * 1024, 11);
  const std::string bin = dir.Path("in.bin");
  ASSERT_TRUE(WriteBytes(bin, input));
  const struct {
    const char* name;
    std::string program;
    std::vector<std::string> args;
    std::string output;
    uint32_t address;
    std::string start;
  } cases[] = {
      // objcopy gives a binary input's start as its first address.
      {"objcopy",
       OBJCOPY,
       {"-I", "binary", "-O", "ihex", "--change-addresses", "0x0800F000", bin,
        dir.Path("objcopy.hex")},
       dir.Path("objcopy.hex"),
       0x0800F000,
       "800F000"},
      {"srec_cat",
       SREC_CAT,
       {bin, "-binary", "-offset", "0x08000000", "-o", dir.Path("srec_cat.hex"),
        "-intel"},
       dir.Path("srec_cat.hex"),
       0x08000000,
       "none"},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(RunProgram(c.program, c.args).status, 0) << c.name;
    FILE* stream = std::fopen(c.output.c_str(), "rb");
    ASSERT_NE(stream, nullptr) << c.name;
    IntelHexReader reader;
    reader.inputName = c.name;
    EXPECT_EQ(reader.ReadImage(stream), 1) << c.name;
    std::fclose(stream);
    EXPECT_EQ(Describe(reader.report), std::vector<std::string>{}) << c.name;
    EXPECT_EQ(RangesOf(reader.image),
              Hex(c.address) + "-" + Hex(c.address + input.size() - 1))
        << c.name;
    EXPECT_TRUE(BytesAt(reader.image, c.address,
                        static_cast<uint32_t>(input.size())) == input)
        << c.name;
    EXPECT_EQ(reader.hasStart ? Hex(reader.startAddress) : "none", c.start)
        << c.name;
  }
}

// The fixtures' Intel HEX files hold the Cortex-M4 image: two ranges, the
// start address and the bytes of .data and .config as readelf lists them.
TEST(IntelHexReaderTest, ReadsTheFixtures) {
  const std::vector<uint8_t> data = {0x0d, 0xf0, 0xfe, 0xca, 0x11, 0x22,
                                     0x44, 0x88, 0x5a, 0xc3, 0x00, 0x00};
  std::vector<uint8_t> config = {0x43, 0x4f, 0x4e, 0x46,
                                 0x02, 0x01, 0x05, 0xa5};
  for (const char c : std::string("trellic!")) {
    config.push_back(static_cast<uint8_t>(c));
  }
  config.insert(config.end(), 4, 0x00);
  for (const char* name : {"cortex_m4.objcopy.hex", "cortex_m4.srec_cat.hex"}) {
    const std::string path = std::string(TRELLIC_FIXTURES) + "/elf/" + name;
    FILE* stream = std::fopen(path.c_str(), "rb");
    ASSERT_NE(stream, nullptr) << path;
    IntelHexReader reader;
    EXPECT_EQ(reader.ReadImage(stream), 1) << name;
    std::fclose(stream);
    EXPECT_TRUE(reader.report.kept.empty()) << name;
    EXPECT_EQ(RangesOf(reader.image), "8000000-800010F 8010000-8010013")
        << name;
    EXPECT_EQ(reader.hasStart ? Hex(reader.startAddress) : "none", "8000045")
        << name;
    EXPECT_EQ(BytesAt(reader.image, 0x08000104, 12), data) << name;
    EXPECT_EQ(BytesAt(reader.image, 0x08010000, 20), config) << name;
    // The vector table: initial SP 20005000, reset 08000045, little-endian.
    EXPECT_EQ(
        BytesAt(reader.image, 0x08000000, 8),
        (std::vector<uint8_t>{0x00, 0x50, 0x00, 0x20, 0x45, 0x00, 0x00, 0x08}))
        << name;
  }
}

// The runs a ByteSource gives, joined where one continues the last, and
// whether they ascended, each above the last.
using Joined = std::vector<std::pair<uint32_t, std::string>>;
struct Taken {
  Joined ranges;
  bool ascending = true;
};

Taken TakeAll(ByteSource& source) {
  Taken taken;
  uint32_t address = 0;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  uint64_t end = 0;
  while (source.NextRun(&address, &data, &length)) {
    if (!taken.ranges.empty() && address < end) {
      taken.ascending = false;
    }
    const std::string bytes(reinterpret_cast<const char*>(data), length);
    if (!taken.ranges.empty() && address == end) {
      taken.ranges.back().second += bytes;
    } else {
      taken.ranges.emplace_back(address, bytes);
    }
    end = uint64_t{address} + length;
  }
  return taken;
}

// The bytes an image holds, a range at a time.
Joined HeldBytes(const MemoryImage& image) {
  Joined held;
  for (const ImageRange& range : HeldRanges(image)) {
    const std::vector<uint8_t> bytes =
        BytesAt(image, range.first, range.last - range.first + 1);
    held.emplace_back(range.first, std::string(bytes.begin(), bytes.end()));
  }
  return held;
}

// An Intel HEX file as it is read: the runs of records that ascend, with
// the findings and the start address that reading it into an image gives;
// the first record that goes back stops it, unless a problem came first.
TEST(IntelHexFileSourceTest, GivesTheRecordsAsTheyAscend) {
  // Small files take the thread, as long ones do.
  const internal::PolicyForTesting policy(0,
                                          internal::PolicyForTesting::ANY_SIZE);
  const std::string data3 = HexLine(0, 3, {4, 5}) + "\n";
  const std::string data6 = HexLine(0, 6, {7}) + "\n";
  const std::string data10 = HexLine(0, 0x10, {6}) + "\n";
  // 02 + 00 + 00 + 02 + 10 + 00 = 14 -> EC: a segment base of 10000.
  const std::string segment1000 = ":020000021000EC\n";
  // 02 + 04 + 00 + 02 = 08 -> F8: a linear base of 20000.
  const std::string linear2 = ":020000040002F8\n";
  const std::string linear0 = HexLine(4, 0, {0, 0}) + "\n";
  // 04 + 05 + 10 = 19 -> E7: start 00000010.
  const std::string start10 = ":0400000500000010E7\n";
  // 03 + 10 + 06 = 19 -> E7; says E8.
  const std::string badAt10 = ":03001000010203E8\n";
  const struct {
    const char* name;
    std::string text;
    bool wentBack;
    bool failed;
    Joined ranges;  // the runs taken, joined
    std::vector<std::string> findings;
  } cases[] = {
      {"sound, a gap between, the start at the end",
       DATA_0 + data3 + data10 + start10 + END,
       false,
       false,
       {{0, "\x01\x02\x03\x04\x05"}, {0x10, "\x06"}},
       {}},
      {"a segment base, then a linear one",
       segment1000 + DATA_0 + linear2 + DATA_0 + END,
       false,
       false,
       {{0x10000, "\x01\x02\x03"}, {0x20000, "\x01\x02\x03"}},
       {}},
      {"the same bytes twice",
       DATA_0 + DATA_0 + END,
       true,
       true,
       {{0, "\x01\x02\x03"}},
       {}},
      {"a record below the first",
       data3 + DATA_0 + END,
       true,
       true,
       {{3, "\x04\x05"}},
       {}},
      {"a record into a gap before",
       DATA_0 + data10 + data6 + END,
       true,
       true,
       {{0, "\x01\x02\x03"}, {0x10, "\x06"}},
       {}},
      {"a base that goes back",
       linear2 + DATA_0 + linear0 + data10 + END,
       true,
       true,
       {{0x20000, "\x01\x02\x03"}},
       {}},
      // The bad record's line stops the reading, after what came before.
      {"a bad checksum",
       DATA_0 + badAt10 + HexLine(0, 0x20, {1}) + "\n" + END,
       false,
       true,
       {{0, "\x01\x02\x03"}},
       {"line 2, problem: Check sum error: the record says E8, its bytes "
        "give E7"}},
      // A problem before the record that goes back is the file's.
      {"a bad checksum, then back",
       data10 + badAt10 + DATA_0 + END,
       false,
       true,
       {{0x10, "\x06"}},
       {"line 2, problem: Check sum error: the record says E8, its bytes "
        "give E7"}},
      // A warning, and no problem: as the image reader gives it.
      {"no end-of-file record",
       DATA_0 + data10,
       false,
       false,
       {{0, "\x01\x02\x03"}, {0x10, "\x06"}},
       {}},
      {"records after the end",
       DATA_0 + END + data10,
       false,
       true,
       {{0, "\x01\x02\x03"}},
       {}},
      // 02 + 04 + 00 + 01 = 07 -> F9; 04 + FF + FE + 01 + 02 + 03 + 04 =
      // 20B -> F5: on past the 64 KiB of a linear base, not of a segment.
      {"a record across 64 KiB above a linear base",
       ":020000040001F9\n:04FFFE0001020304F5\n" + END,
       false,
       false,
       {{0x1FFFE, "\x01\x02\x03\x04"}},
       {}},
      {"a record across 64 KiB above a segment base",
       segment1000 + DATA_0 + ":04FFFE0001020304F5\n" + END,
       false,
       true,
       {{0x10000, "\x01\x02\x03"}},
       {"line 3, problem: data at 0001FFFE runs past the end of its 64 KiB "
        "segment"}},
      // 04 + 05 + 20 = 29 -> D7: 00000020.
      {"two start addresses",
       DATA_0 + start10 + ":0400000500000020D7\n" + END,
       false,
       false,
       {{0, "\x01\x02\x03"}},
       {}},
      // 12 + 34 + 01 = 47 -> B9.
      {"an end-of-file record with an address",
       DATA_0 + ":00123401B9\n",
       false,
       false,
       {{0, "\x01\x02\x03"}},
       {"line 2, warning: end-of-file record with address 1234, the start "
        "address if no start record gives one"}},
      {"padding after the end",
       DATA_0 + END + std::string(5, '\0') + "\n\x1A\x1A" +
           std::string(5, '\0'),
       false,
       false,
       {{0, "\x01\x02\x03"}},
       {}},
  };
  for (const auto& c : cases) {
    FILE* in = OpenText(c.text);
    ASSERT_NE(in, nullptr);
    Taken taken;
    IntelHexFileSource source;
    ASSERT_TRUE(source.Start(in)) << c.name;
    taken = TakeAll(source);
    std::fclose(in);
    EXPECT_EQ(source.WentBack(), c.wentBack) << c.name;
    EXPECT_EQ(source.Failed(), c.failed) << c.name;
    EXPECT_TRUE(taken.ascending) << c.name;
    EXPECT_EQ(taken.ranges, c.ranges) << c.name;
    if (!c.findings.empty()) {
      EXPECT_EQ(Describe(source.reader.report), c.findings) << c.name;
    }
    if (c.wentBack) {
      continue;
    }
    // As the image reader reads the same file.
    IntelHexReader reader;
    EXPECT_EQ(ReadHexText(reader, c.text), c.failed ? 0 : 1) << c.name;
    EXPECT_EQ(Describe(source.reader.report), Describe(reader.report))
        << c.name;
    EXPECT_EQ(source.reader.hasStart, reader.hasStart) << c.name;
    EXPECT_EQ(source.reader.startAddress, reader.startAddress) << c.name;
    EXPECT_EQ(source.reader.startLine, reader.startLine) << c.name;
    EXPECT_EQ(source.reader.otherStartLine, reader.otherStartLine) << c.name;
    EXPECT_EQ(source.reader.otherStartAddress, reader.otherStartAddress)
        << c.name;
    if (!c.failed) {
      EXPECT_EQ(taken.ranges, HeldBytes(reader.image)) << c.name;
    }
  }
  IntelHexFileSource unstarted;
  uint32_t address = 0;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  EXPECT_FALSE(unstarted.NextRun(&address, &data, &length));
  EXPECT_TRUE(unstarted.Failed());
}

// A file of many blocks: records with gaps between them (more runs than a
// block's table holds), then records that run on past several blocks and
// many 64 KiB, and a start address; given whole and in order, or stopped
// by the taker halfway with the reading waiting on a full pipe.
TEST(IntelHexFileSourceTest, GivesALongFileThroughItsBlocks) {
  // Small files take the thread, as long ones do.
  const internal::PolicyForTesting policy(0,
                                          internal::PolicyForTesting::ANY_SIZE);
  constexpr uint32_t kBase = 0x08000000;
  constexpr size_t kSpaced = 40000;   // 16 bytes every 32
  constexpr size_t kRun = 5 * 65536;  // 5 MiB on end
  const std::vector<uint8_t> bytes = RandomBytes((kSpaced + kRun) * 16, 23);
  std::string text;
  Joined expected;
  uint32_t upper = 0;
  for (size_t r = 0; r < kSpaced + kRun; ++r) {
    const uint32_t address =
        r < kSpaced
            ? kBase + static_cast<uint32_t>(32 * r)
            : kBase + static_cast<uint32_t>(32 * kSpaced + 16 * (r - kSpaced));
    if (r == 0 || (address >> 16) != upper) {
      upper = address >> 16;
      text += HexLine(4, 0,
                      {static_cast<uint8_t>(upper >> 8),
                       static_cast<uint8_t>(upper)}) +
              "\r\n";
    }
    const std::vector<uint8_t> data(bytes.begin() + 16 * r,
                                    bytes.begin() + 16 * r + 16);
    text += HexLine(0, address & 0xFFFF, data) + "\r\n";
    const std::string chunk(data.begin(), data.end());
    if (r > kSpaced) {
      expected.back().second += chunk;
    } else {
      expected.emplace_back(address, chunk);
    }
  }
  // 04 + 05 + 08 + 01 + 01 = 13 -> ED.
  text += ":0400000508000101ED\r\n" + END;

  FILE* in = OpenText(text);
  ASSERT_NE(in, nullptr);
  {
    IntelHexFileSource source;
    ASSERT_TRUE(source.Start(in));
    const Taken taken = TakeAll(source);
    EXPECT_FALSE(source.Failed());
    EXPECT_TRUE(taken.ascending);
    EXPECT_TRUE(taken.ranges == expected)
        << taken.ranges.size() << " ranges, " << expected.size() << " expected";
    EXPECT_TRUE(source.reader.report.kept.empty());
    EXPECT_TRUE(source.reader.hasStart);
    EXPECT_EQ(source.reader.startAddress, 0x08000101u);
    EXPECT_EQ(source.reader.dataRecords, kSpaced + kRun);
  }
  std::rewind(in);
  {
    IntelHexFileSource source;
    ASSERT_TRUE(source.Start(in));
    uint32_t address = 0;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(source.NextRun(&address, &data, &length));
    EXPECT_EQ(address, kBase);
    // Gone here: the reading stops and its thread ends.
  }
  std::fclose(in);
}

// What the end of a file says, read from a descriptor without moving it:
// the last data record under the last address record before it, the last
// start record; further back where the first read holds no address record
// for the last data; unknown where even the most read holds no data.
TEST(IntelHexEndTest, GuessesTheHighestAddressAndTheStart) {
  // 1 byte a record, 65536 of them under one address record: about 850 KB,
  // more than the first read.
  std::string oneByteRecords = HexLine(4, 0, {0x12, 0x34}) + "\n";
  for (uint32_t offset = 0; offset < 0x10000; ++offset) {
    oneByteRecords += HexLine(0, offset, {static_cast<uint8_t>(offset)}) + "\n";
  }
  const std::string blankLines(IHEX_END_MOST_READ, '\n');
  const struct {
    const char* name;
    std::string text;
    int64_t from;
    IntelHexEnd expected;
  } cases[] = {
      {"data at 0, no address record",
       DATA_0 + END,
       0,
       {true, true, 2, false, 0}},
      {"the last address record's",
       DATA_0 + ":020000040002F8\n" + DATA_0 + END,
       0,
       {true, true, 0x20002, false, 0}},
      // 04 + 05 + 10 = 19 -> E7.
      {"a start at the end",
       DATA_0 + ":0400000500000010E7\n" + END,
       0,
       {true, true, 2, true, 0x10}},
      // 02 + 02 + 10 = 14 -> EC: base 10000; 04 + 03 + 12 + 34 + 02 = 4F ->
      // B1: 1234:0002, 12342.
      {"a segment base, a segment start, lowercase",
       ":020000021000ec\n" + DATA_0 + ":0400000312340002b1\n" + END,
       0,
       {true, true, 0x10002, true, 0x12342}},
      {"no data",
       ":0400000500000010E7\n" + END,
       0,
       {true, false, 0, true, 0x10}},
      // 12 + 34 + 01 = 47 -> B9: the start of a file with no start record.
      {"an end-of-file record with an address",
       DATA_0 + ":00123401B9\n",
       0,
       {true, true, 2, true, 0x1234}},
      {"an end-of-file record with an address, and a start record",
       DATA_0 + ":0400000500000010E7\n:00123401B9\n",
       0,
       {true, true, 2, true, 0x10}},
      // 04 + FF + FE + 01 + 02 + 03 + 04 = 20B -> F5: on past 64 KiB.
      {"a record across 64 KiB",
       ":04FFFE0001020304F5\n" + END,
       0,
       {true, true, 0x10001, false, 0}},
      {"nothing", "", 0, {true, false, 0, false, 0}},
      // Not sound records: passed over, the guess goes by the others.
      {"a last record damaged",
       DATA_0 + ":03001000010203E8\n" + ":0300100001" + "\n" + END,
       0,
       {true, true, 2, false, 0}},
      // A digit that is none, high or low, is no record to go by.
      {"a bad digit in the last data record",
       DATA_0 + ":0300100001G203E7\n" + ":030010000102G3E7\n" + END,
       0,
       {true, true, 2, false, 0}},
      {"text after 1A",
       DATA_0 + END + "\x1A" + HexLine(0, 0x40, {1}) + "\n",
       0,
       {true, true, 2, false, 0}},
      // The text begins at `from`: what comes before is not read.
      {"read from an offset",
       HexLine(4, 0, {0x80, 0}) + "\n" + DATA_0 + END,
       16,
       {true, true, 2, false, 0}},
      {"the address record further back",
       oneByteRecords + END,
       0,
       {true, true, 0x1234FFFF, false, 0}},
      {"no data in the most read",
       DATA_0 + END + blankLines,
       0,
       {false, false, 0, false, 0}},
  };
  for (const auto& c : cases) {
    FILE* file = OpenText(c.text);
    ASSERT_NE(file, nullptr);
    ASSERT_EQ(std::fseek(file, 3, SEEK_SET), 0);
    IntelHexEnd end;
    EXPECT_TRUE(GuessIntelHexEnd(fileno(file), c.from, &end)) << c.name;
    EXPECT_EQ(end.known, c.expected.known) << c.name;
    EXPECT_EQ(end.hasData, c.expected.hasData) << c.name;
    EXPECT_EQ(Hex(end.highest), Hex(c.expected.highest)) << c.name;
    EXPECT_EQ(end.hasStart, c.expected.hasStart) << c.name;
    EXPECT_EQ(Hex(end.start), Hex(c.expected.start)) << c.name;
    // Where the stream stood.
    EXPECT_EQ(lseek(fileno(file), 0, SEEK_CUR), 3) << c.name;
    std::fclose(file);
  }
  IntelHexEnd end;
  EXPECT_FALSE(GuessIntelHexEnd(-1, 0, &end));
  EXPECT_FALSE(end.known);
}

struct Block {
  uint32_t address;
  std::vector<uint8_t> bytes;
};

MemoryImage ImageOf(const std::vector<Block>& blocks) {
  MemoryImage image;
  for (const Block& block : blocks) {
    EXPECT_EQ(
        image.Put(block.address, block.bytes.data(),
                  static_cast<uint32_t>(block.bytes.size()), ImageOrigin()),
        MemoryImage::PutResult::STORED);
  }
  return image;
}

// What the writer writes to a stream, or "<failed>".
std::string Written(IntelHexWriter& writer) {
  FILE* stream = std::tmpfile();
  if (stream == nullptr) {
    return "<no temporary file>";
  }
  const int result = writer.WriteTo(stream, "out.hex");
  std::string text;
  std::rewind(stream);
  for (int c; (c = std::fgetc(stream)) != EOF;) {
    text += static_cast<char>(c);
  }
  std::fclose(stream);
  return result == 1 ? text : "<failed> " + text;
}

TEST(IntelHexWriterTest, WritesTheLinesWorkedOutByHand) {
  std::vector<uint8_t> bytes300(300);
  for (size_t i = 0; i < bytes300.size(); ++i) {
    bytes300[i] = static_cast<uint8_t>(i * 7);
  }
  const struct {
    const char* name;
    std::vector<Block> blocks;
    int32_t recordBytes;
    bool hasStart;
    uint32_t start;
    std::vector<std::string> lines;
  } cases[] = {
      {"an empty image", {}, 16, false, 0, {":00000001FF"}},
      {"three bytes at 0",
       {{0, {1, 2, 3}}},
       16,
       false,
       0,
       {":03000000010203F7", ":00000001FF"}},
      // A linear address first: the upper 16 bits are not 0.
      // 03 + 10 + 06 = 19 -> E7.
      {"three bytes at 08000010",
       {{0x08000010, {1, 2, 3}}},
       16,
       false,
       0,
       {":020000040800F2", ":03001000010203E7", ":00000001FF"}},
      // 02 + 04 + 01 = 07 -> F9; 01 + 01 + 11 = 13 -> ED; 01 + 02 + 22 =
      // 25 -> DB; 02 + 04 + 02 = 08 -> F8; 01 + AA = AB -> 55.
      {"a linear address only where the upper bits change",
       {{0x00010100, {0x11}}, {0x00010200, {0x22}}, {0x00020000, {0xAA}}},
       16,
       false,
       0,
       {":020000040001F9", ":0101000011ED", ":0102000022DB", ":020000040002F8",
        ":01000000AA55", ":00000001FF"}},
      {"none for the first 64 KiB",
       {{0x10, {1, 2, 3}}, {0x10000, {0xAA}}},
       16,
       false,
       0,
       {":03001000010203E7", ":020000040001F9", ":01000000AA55",
        ":00000001FF"}},
      // 01 + FF + FF + 11 = 210 -> F0; 02 + 22 + 33 = 57 -> A9.
      {"a record cut at a 64 KiB boundary",
       {{0xFFFF, {0x11, 0x22, 0x33}}},
       16,
       false,
       0,
       {":01FFFF0011F0", ":020000040001F9", ":020000002233A9", ":00000001FF"}},
      // 02 + 04 + FF + FF = 204 -> FC; 02 + FF + FE + 01 + 02 = 202 -> FE.
      {"the last two addresses",
       {{0xFFFFFFFE, {1, 2}}},
       16,
       false,
       0,
       {":02000004FFFFFC", ":02FFFE000102FE", ":00000001FF"}},
      // 04 + 05 + 12 + 34 + 56 + 78 = 11D -> E3.
      {"a start linear address",
       {{0, {1, 2, 3}}},
       16,
       true,
       0x12345678,
       {":03000000010203F7", ":0400000512345678E3", ":00000001FF"}},
      // 01 + 10 + 01 = 12 -> EE; 01 + 11 + 02 = 14 -> EC; 01 + 12 + 03 =
      // 16 -> EA.
      {"records of one byte",
       {{0x10, {1, 2, 3}}},
       1,
       false,
       0,
       {":0100100001EE", ":0100110002EC", ":0100120003EA", ":00000001FF"}},
      // Each range from its start: 04 + 10 + 01 + 02 + 03 + 04 = 1E -> E2;
      // 01 + 14 + 05 = 1A -> E6; 02 + 20 + AA + BB = 187 -> 79.
      {"two ranges cut from the start of each",
       {{0x10, {1, 2, 3, 4, 5}}, {0x20, {0xAA, 0xBB}}},
       4,
       false,
       0,
       {":0400100001020304E2", ":0100140005E6", ":02002000AABB79",
        ":00000001FF"}},
      {"records of 255 bytes",
       {{0, bytes300}},
       255,
       false,
       0,
       {HexLine(0, 0,
                std::vector<uint8_t>(bytes300.begin(), bytes300.begin() + 255)),
        HexLine(0, 0xFF,
                std::vector<uint8_t>(bytes300.begin() + 255, bytes300.end())),
        ":00000001FF"}},
  };
  for (const auto& c : cases) {
    for (const bool lf : {false, true}) {
      const std::string name = std::string(c.name) + (lf ? ", LF" : ", CR LF");
      const MemoryImage image = ImageOf(c.blocks);
      MemoryImage::Reader runs(image);
      IntelHexWriter writer(runs);
      writer.recordBytes = c.recordBytes;
      writer.hasStart = c.hasStart;
      writer.startAddress = c.start;
      if (lf) {
        writer.lineEnd = LINE_END_LF;
      }
      EXPECT_EQ(Written(writer), JoinLines(c.lines, lf ? "\n" : "\r\n"))
          << name;
      EXPECT_TRUE(writer.findings.kept.empty()) << name;
    }
  }
  // The first line of the 255-byte records, by hand: count FF.
  EXPECT_EQ(cases[10].lines[0].substr(0, 9), ":FF000000");
}

// Segment addresses: an 02 record where a linear writer puts its 04, its
// segment the 64 KiB's base / 16; the start as CS:IP in an 03 record.
TEST(IntelHexWriterTest, WritesSegmentAddressesWorkedOutByHand) {
  const struct {
    const char* name;
    std::vector<Block> blocks;
    bool hasStart;
    uint32_t start;
    std::vector<std::string> lines;
  } cases[] = {
      // No 02 for the first 64 KiB; 03 0000:0000: 04 + 03 = 07 -> F9.
      {"a start of 0 in the first 64 KiB",
       {{0, {1, 2, 3}}},
       true,
       0,
       {":03000000010203F7", ":0400000300000000F9", ":00000001FF"}},
      // The record at 1FFFE is cut at 20000, where segment 1000's window
      // ends: 02 + 02 + 10 = 14 -> EC; 02 + FF + FE + 11 + 22 = 232 -> CE;
      // segment 2000 for the rest: 02 + 02 + 20 = 24 -> DC; 02 + 33 + 44
      // = 79 -> 87.
      {"a record crossing a 64 KiB window",
       {{0x1FFFE, {0x11, 0x22, 0x33, 0x44}}},
       false,
       0,
       {":020000021000EC", ":02FFFE001122CE", ":020000022000DC",
        ":02000000334487", ":00000001FF"}},
      // 12345 is 1000:2345 (CS the 64 KiB's segment, IP the rest):
      // 04 + 03 + 10 + 23 + 45 = 7F -> 81.
      {"a start above 64 KiB",
       {{0x10, {0xAA}}},
       true,
       0x12345,
       {":01001000AA45", ":040000031000234581", ":00000001FF"}},
      // The last byte below 1 MiB and the 8086's reset vector: 02 + 02 +
      // F0 = F4 -> 0C; 01 + FF + FF + EA = 2E9 -> 17; F000:FFF0: 04 + 03 +
      // F0 + FF + F0 = 2E6 -> 1A.
      {"the last byte below 1 MiB, a start at FFFF0",
       {{0xFFFFF, {0xEA}}},
       true,
       0xFFFF0,
       {":02000002F0000C", ":01FFFF00EA17", ":04000003F000FFF01A",
        ":00000001FF"}},
      // One 02 a 64 KiB: 02 + 02 + 30 = 34 -> CC; 01 + 01 = 02 -> FE;
      // 02 + 02 + 40 = 44 -> BC; 01 + 02 = 03 -> FD.
      {"a segment for each 64 KiB",
       {{0x30000, {0x01}}, {0x40000, {0x02}}},
       false,
       0,
       {":020000023000CC", ":0100000001FE", ":020000024000BC", ":0100000002FD",
        ":00000001FF"}},
  };
  for (const auto& c : cases) {
    const MemoryImage image = ImageOf(c.blocks);
    MemoryImage::Reader runs(image);
    IntelHexWriter writer(runs);
    writer.segmentAddressing = true;
    writer.hasStart = c.hasStart;
    writer.startAddress = c.start;
    EXPECT_EQ(Written(writer), JoinLines(c.lines, "\r\n")) << c.name;
    EXPECT_TRUE(writer.findings.kept.empty()) << c.name;
  }
}

// Data or a start at or above 1 MiB fails the writing with the address,
// and the file keeps what it held.
TEST(IntelHexWriterTest, RefusesSegmentAddressesAtOrAbove1MiB) {
  TempDir dir;
  const std::string out = dir.Path("out.hex");
  const struct {
    const char* name;
    std::vector<Block> blocks;
    bool hasStart;
    uint32_t start;
    FindingCode code;
    const char* text;
  } cases[] = {
      {"data at 100000",
       {{0x100, {1}}, {0x100000, {1}}},
       false,
       0,
       FindingCode::SEGMENT_DATA_TOO_HIGH,
       "data at 00100000 is at or above 1 MiB (00100000), which segment "
       "addresses do not reach"},
      // Its bytes below 1 MiB are written; the one at 100000 is not.
      {"a range running past FFFFF",
       {{0xFFFFE, {1, 2, 3}}},
       false,
       0,
       FindingCode::SEGMENT_DATA_TOO_HIGH,
       "data at 00100000 is at or above 1 MiB (00100000), which segment "
       "addresses do not reach"},
      {"a start at 100000",
       {{0x100, {1}}},
       true,
       0x100000,
       FindingCode::SEGMENT_START_TOO_HIGH,
       "start address 00100000 is at or above 1 MiB (00100000), which a "
       "start segment address (CS:IP) does not reach"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteText(out, "earlier\r\n"));
    const MemoryImage image = ImageOf(c.blocks);
    MemoryImage::Reader runs(image);
    IntelHexWriter writer(runs);
    writer.segmentAddressing = true;
    writer.hasStart = c.hasStart;
    writer.startAddress = c.start;
    EXPECT_EQ(writer.WriteFile(out.c_str()), 0) << c.name;
    EXPECT_EQ(ReadText(out), "earlier\r\n") << c.name;
    ASSERT_EQ(writer.findings.kept.size(), 1u) << c.name;
    EXPECT_EQ(writer.findings.kept[0].code, c.code) << c.name;
    EXPECT_EQ(writer.findings.kept[0].text, c.text) << c.name;
  }
  // A start it does not reach is refused before anything is written.
  const MemoryImage image = ImageOf({{0x100, {1}}});
  MemoryImage::Reader runs(image);
  IntelHexWriter writer(runs);
  writer.segmentAddressing = true;
  writer.hasStart = true;
  writer.startAddress = 0x100000;
  EXPECT_EQ(Written(writer), "<failed> ");
}

TEST(IntelHexWriterTest, RefusesRecordsOfNoBytesOrMoreThan255) {
  const MemoryImage image = ImageOf({{0, {1, 2, 3}}});
  for (const int32_t recordBytes : {0, -1, 256}) {
    MemoryImage::Reader runs(image);
    IntelHexWriter writer(runs);
    writer.recordBytes = recordBytes;
    EXPECT_EQ(Written(writer), "<failed> ") << recordBytes;
    ASSERT_EQ(writer.findings.kept.size(), 1u) << recordBytes;
    EXPECT_EQ(writer.findings.kept[0].code, FindingCode::INVALID_RECORD);
  }
}

// A source that fails fails the writing with no finding of its own, and
// the file keeps what it held.
TEST(IntelHexWriterTest, ASourceThatFailsFailsTheWriting) {
  TempDir dir;
  const std::string in = dir.Path("in.bin");
  ASSERT_TRUE(WriteBytes(in, std::vector<uint8_t>(40, 0x11)));
  const std::string out = dir.Path("out.hex");
  ASSERT_TRUE(WriteText(out, "earlier\r\n"));
  for (const uint64_t count : {41u, 39u}) {
    FILE* input = std::fopen(in.c_str(), "rb");
    ASSERT_NE(input, nullptr);
    BinaryStreamSource source(input, 0x1000, count);
    IntelHexWriter writer(source);
    EXPECT_EQ(writer.WriteFile(out.c_str()), 0) << count;
    std::fclose(input);
    EXPECT_TRUE(writer.SourceFailed()) << count;
    EXPECT_TRUE(writer.findings.kept.empty()) << count;
    EXPECT_EQ(ReadText(out), "earlier\r\n") << count;
  }
}

// Written to a file and read back by objcopy (its bytes, gaps filled) and
// by the reader (ranges, bytes and start), from an image and from a
// stream.
TEST(IntelHexWriterTest, RoundTripsThroughObjcopyAndTheReader) {
  TempDir dir;
  const std::vector<uint8_t> big = RandomBytes(200 * 1024, 3);
  const std::vector<uint8_t> small = RandomBytes(100, 4);
  const uint32_t first = 0x0800F000;
  const uint32_t second = 0x08050000;
  const MemoryImage image = ImageOf({{first, big}, {second, small}});
  // What objcopy writes with the gap filled: first to the last byte.
  std::vector<uint8_t> expected(second + small.size() - first, 0xFF);
  std::copy(big.begin(), big.end(), expected.begin());
  std::copy(small.begin(), small.end(), expected.begin() + (second - first));
  const std::string hex = dir.Path("out.hex");
  const std::string bin = dir.Path("out.bin");
  for (const int32_t recordBytes : {16, 32, 7, 255}) {
    const std::string name = "records of " + std::to_string(recordBytes);
    MemoryImage::Reader runs(image);
    IntelHexWriter writer(runs);
    writer.recordBytes = recordBytes;
    writer.hasStart = true;
    writer.startAddress = 0x08000199;
    ASSERT_EQ(writer.WriteFile(hex.c_str()), 1) << name;
    ASSERT_EQ(RunProgram(OBJCOPY, {"-I", "ihex", "-O", "binary", "--gap-fill",
                                   "0xFF", hex, bin})
                  .status,
              0)
        << name;
    EXPECT_TRUE(Bytes(ReadText(bin)) == expected) << name;

    FILE* stream = std::fopen(hex.c_str(), "rb");
    ASSERT_NE(stream, nullptr);
    IntelHexReader reader;
    EXPECT_EQ(reader.ReadImage(stream), 1) << name;
    std::fclose(stream);
    EXPECT_TRUE(reader.report.kept.empty()) << name;
    EXPECT_EQ(RangesOf(reader.image), "800F000-8040FFF 8050000-8050063")
        << name;
    EXPECT_TRUE(
        BytesAt(reader.image, first, static_cast<uint32_t>(big.size())) == big)
        << name;
    EXPECT_TRUE(BytesAt(reader.image, second,
                        static_cast<uint32_t>(small.size())) == small)
        << name;
    EXPECT_TRUE(reader.hasStart) << name;
    EXPECT_EQ(Hex(reader.startAddress), "8000199") << name;
  }

  // From a stream: the bytes of a file placed at an address.
  const std::string in = dir.Path("in.bin");
  ASSERT_TRUE(WriteBytes(in, big));
  FILE* input = std::fopen(in.c_str(), "rb");
  ASSERT_NE(input, nullptr);
  BinaryStreamSource source(input, 0x2FFF0, big.size());
  IntelHexWriter writer(source);
  writer.lineEnd = LINE_END_LF;
  ASSERT_EQ(writer.WriteFile(hex.c_str()), 1);
  std::fclose(input);
  EXPECT_FALSE(writer.SourceFailed());
  ASSERT_EQ(
      RunProgram(OBJCOPY, {"-I", "ihex", "-O", "binary", hex, bin}).status, 0);
  EXPECT_TRUE(Bytes(ReadText(bin)) == big);
  EXPECT_EQ(ReadText(hex).find('\r'), std::string::npos);
}

}  // namespace
}  // namespace srecord_test

}  // namespace trellic
