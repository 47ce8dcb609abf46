// The image reader: an S-record file gathered into memory with the checks a
// file must pass before it goes to flash, and the image written as raw
// bytes. Checksums are worked out by hand beside each line: the complement
// of the low byte of count + address bytes + data.

#include "srecord/srecord_image_reader.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "src/fast/thread_policy.h"
#include "src/formats/text/decoded_block.h"
#include "src/formats/text/line_scanner.h"
#include "src/io/block_output.h"
#include "srecord/binary_image.h"
#include "srecord/srecord_file.h"
#include "tests/formats/srec/damaged_srecords.h"
#include "tests/test_support.h"

namespace trellic {

namespace srecord_test {
namespace {

using Reader = SRecordImageReader;

// Untouched by a file without termination records.
constexpr uint32_t kNoStart = 0xDEADBEEF;

// "line 3, problem: Check sum error".
std::vector<std::string> Describe(const std::vector<Reader::Finding>& all) {
  std::vector<std::string> texts;
  for (const auto& finding : all) {
    texts.push_back("line " + std::to_string(finding.line) +
                    (finding.problem ? ", problem: " : ", warning: ") +
                    finding.text);
  }
  return texts;
}

// The same without the lines: "problem: Check sum error".
std::vector<std::string> Texts(const std::vector<Reader::Finding>& all) {
  std::vector<std::string> texts;
  for (const auto& finding : all) {
    texts.push_back((finding.problem ? "problem: " : "warning: ") +
                    finding.text);
  }
  return texts;
}

int32_t ProblemsIn(const std::vector<Reader::Finding>& all) {
  int32_t count = 0;
  for (const auto& finding : all) {
    count += finding.problem ? 1 : 0;
  }
  return count;
}

// Reads `text` from a stream the caller binds. REQUIRES: text not empty.
int ReadImageText(Reader& reader, const std::string& text) {
  FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  if (in == nullptr) {
    return -1;
  }
  reader.stream = in;
  const int result = reader.ReadImage();
  std::fclose(in);
  reader.stream = nullptr;
  return result;
}

// The image byte by byte through ByteAt(), FirstAddress() first.
std::string ImageByByte(const Reader& reader) {
  std::string bytes;
  for (uint64_t i = 0; i < reader.ImageSize(); ++i) {
    bytes += static_cast<char>(
        reader.ByteAt(static_cast<uint32_t>(reader.FirstAddress() + i)));
  }
  return bytes;
}

// The image as WriteBinaryTo() writes it.
std::string ImageWritten(Reader& reader) {
  FILE* out = std::tmpfile();
  if (out == nullptr) {
    return "<no temporary file>";
  }
  std::string bytes;
  if (reader.WriteBinaryTo(out, "temporary") == 1) {
    std::rewind(out);
    int c;
    while ((c = std::fgetc(out)) != EOF) {
      bytes += static_cast<char>(c);
    }
  } else {
    bytes = "<write failed>";
  }
  std::fclose(out);
  return bytes;
}

// The ranges in hexadecimal, "10-12" for 10 to 12.
std::vector<std::string> Ranges(const Reader& reader) {
  std::vector<std::string> texts;
  for (const auto& range : reader.ranges) {
    char text[24];
    std::snprintf(text, sizeof text, "%X-%X", range.first, range.last);
    texts.push_back(text);
  }
  return texts;
}

// Each damaged file read twice: stopping at the first problem (converting)
// and reading on to the end (checking). Data after the stop is not taken.
TEST(ImageReaderTest, DamagedFiles) {
  for (const DamagedSRecords& c : DamagedSRecordFiles()) {
    for (const bool stop : {true, false}) {
      const std::string name =
          std::string(c.name) + (stop ? ", stopping" : ", reading on");
      Reader reader;
      reader.stopAtProblem = stop;
      if (c.maxSize != 0) {
        reader.maxSize = c.maxSize;
      }
      if (c.base >= 0) {
        reader.hasBaseAddress = true;
        reader.baseAddress = static_cast<uint32_t>(c.base);
      }
      EXPECT_EQ(ReadImageText(reader, c.text), c.result) << name;
      EXPECT_EQ(Describe(reader.findings),
                stop ? c.stopFindings : c.allFindings)
          << name;
      EXPECT_EQ(reader.problems, ProblemsIn(reader.findings)) << name;
      EXPECT_EQ(reader.DataBytes(), stop ? c.stopBytes : c.allBytes) << name;
    }
  }
}

// A long file of 16-byte S3 records at 08000000, header on line 1:
// records are taken many at a time where they follow each other, and
// whatever breaks the run (deep inside it, or on the line that crosses the
// first 64 KiB block the reader takes) is told with its own line, and the
// records after it are taken again.
TEST(ImageReaderTest, LongRunsOfRecords) {
  constexpr uint32_t kBase = 0x08000000;
  constexpr size_t kRecords = 3000;
  const std::vector<uint8_t> bytes = RandomBytes(kRecords * 16, 7);
  // The text of record r (on line r + 2), and its checksum as two digits.
  const auto record = [&](size_t r) {
    return RecordLine(3, kBase + static_cast<uint32_t>(16 * r),
                      std::vector<uint8_t>(bytes.begin() + 16 * r,
                                           bytes.begin() + 16 * r + 16));
  };
  const auto file =
      [&](const std::function<void(std::vector<std::string>&)>& change,
          const std::string& end) {
        std::vector<std::string> lines = {"S0030000FC"};
        for (size_t r = 0; r < kRecords; ++r) {
          lines.push_back(record(r));
        }
        lines.push_back("S70508000000F2");  // 05 + 08 = 0D -> F2
        change(lines);
        std::string text;
        for (const std::string& line : lines) {
          text += line + end;
        }
        return text;
      };
  // The record whose line (46 bytes, LF) holds offset 65536.
  const size_t across = (65536 - 11) / 47;
  ASSERT_LT(11 + 47 * across, 65536u);
  ASSERT_GT(11 + 47 * (across + 1), 65536u);
  const auto badChecksum = [&](size_t r) {
    return [&, r](std::vector<std::string>& lines) {
      std::string& line = lines[r + 1];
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
  const std::string all(bytes.begin(), bytes.end());
  const std::string kOverlapLine = [&] {
    // Record 1400's address, its first byte changed.
    std::vector<uint8_t> other(bytes.begin() + 16 * 1400,
                               bytes.begin() + 16 * 1400 + 16);
    other[0] ^= 0x5A;
    return RecordLine(3, kBase + 16 * 1400, other);
  }();
  char overlap[96];
  std::snprintf(overlap, sizeof overlap,
                "line 1503, problem: data at %08X is %02X, but line 1402 put "
                "%02X there",
                kBase + 16 * 1400, bytes[16 * 1400] ^ 0x5A, bytes[16 * 1400]);
  struct Case {
    const char* name;
    std::string text;
    int result;
    std::vector<std::string> stopFindings;
    uint64_t stopBytes;
    std::vector<std::string> allFindings;
    uint64_t allBytes;
    // For a file read whole: its image is `bytes`.
    bool whole;
    // Reading on.
    uint32_t dataRecords;
  } cases[] = {
      {"sound, LF",
       file([](auto&) {}, "\n"),
       1,
       {},
       all.size(),
       {},
       all.size(),
       true,
       3000},
      {"sound, CR LF",
       file([](auto&) {}, "\r\n"),
       1,
       {},
       all.size(),
       {},
       all.size(),
       true,
       3000},
      {"sound, CR",
       file([](auto&) {}, "\r"),
       1,
       {},
       all.size(),
       {},
       all.size(),
       true,
       3000},
      {"a bad checksum deep in a run",
       file(badChecksum(1500), "\n"),
       0,
       {checksumFinding(1500, 1502)},
       1500 * 16,
       {checksumFinding(1500, 1502)},
       all.size() - 16,
       false,
       2999},
      {"a bad checksum on the line across the first block",
       file(badChecksum(across), "\n"),
       0,
       {checksumFinding(across, static_cast<int32_t>(across + 2))},
       across * 16,
       {checksumFinding(across, static_cast<int32_t>(across + 2))},
       all.size() - 16,
       false,
       2999},
      {"a bad checksum after a blank line",
       file(
           [&](auto& lines) {
             badChecksum(1600)(lines);
             lines.insert(lines.begin() + 1502, "");
           },
           "\n"),
       0,
       {checksumFinding(1600, 1603)},
       1600 * 16,
       {checksumFinding(1600, 1603)},
       all.size() - 16,
       false,
       2999},
      {"lowercase digits",
       file(
           [](auto& lines) {
             for (char& c : lines[1501]) {
               c = static_cast<char>(std::tolower(c));
             }
             lines[1501][0] = 'S';
           },
           "\n"),
       1,
       {},
       all.size(),
       {},
       all.size(),
       true,
       3000},
      {"trailing blanks",
       file([](auto& lines) { lines[1501] += " \t"; }, "\n"),
       1,
       {},
       all.size(),
       {},
       all.size(),
       true,
       3000},
      {"the same record twice",
       file(
           [](auto& lines) { lines.insert(lines.begin() + 1502, lines[1501]); },
           "\n"),
       1,
       {},
       all.size(),
       {},
       all.size(),
       true,
       3001},
      {"different bytes where a run put some",
       file(
           [&](auto& lines) {
             lines.insert(lines.begin() + 1502, kOverlapLine);
           },
           "\n"),
       0,
       {overlap},
       1501 * 16,
       {overlap},
       all.size(),
       false,
       3001},
      {"a termination record inside",
       file(
           [](auto& lines) {
             lines.insert(lines.begin() + 1502, "S70508000000F2");
           },
           "\n"),
       0,
       {"line 1504, problem: data record after the termination record on "
        "line 1503"},
       1501 * 16,
       {"line 1504, problem: data record after the termination record on "
        "line 1503"},
       all.size(),
       false,
       3000},
      {"the byte 1A inside",
       file([](auto& lines) { lines[1501] = "\x1A" + lines[1501]; }, "\n"),
       0,
       {"line 0, problem: text after the end-of-file byte 1A"},
       1500 * 16,
       // The termination record is past the end of the text.
       {"line 0, problem: text after the end-of-file byte 1A",
        "line 0, warning: no end record: the file may be cut short"},
       1500 * 16,
       false,
       1500},
  };
  for (const auto& c : cases) {
    for (const bool stop : {true, false}) {
      const std::string name =
          std::string(c.name) + (stop ? ", stopping" : ", reading on");
      Reader reader;
      reader.stopAtProblem = stop;
      EXPECT_EQ(ReadImageText(reader, c.text), c.result) << name;
      EXPECT_EQ(Describe(reader.findings),
                stop ? c.stopFindings : c.allFindings)
          << name;
      EXPECT_EQ(reader.DataBytes(), stop ? c.stopBytes : c.allBytes) << name;
      if (c.whole) {
        EXPECT_TRUE(ImageByByte(reader) == all) << name;
      }
      if (!stop) {
        EXPECT_EQ(reader.dataRecords, c.dataRecords) << name;
      }
    }
  }
}

// Decoding a file whose records ascend writes each block of the new file
// as the records arrive (the later blocks on a second thread): 10 MiB of
// 16-byte S3 records at 08000000, a record missing from the second MiB (a
// gap of fill), and at the end a record over the first MiB again, with its
// bytes (read back from the file) or with others (refused, the output left
// as it was).
TEST(ImageReaderTest, DecodesALongFileAsItsRecordsArrive) {
  constexpr uint32_t kBase = 0x08000000;
  constexpr size_t kRecords = 10 * 65536;
  static_assert(kRecords * 16 > (internal::BlockWriter::BLOCKS_BEFORE + 2) *
                                    (size_t{1} << 20),
                "past the blocks written before the thread");
  const internal::PolicyForTesting policy(internal::WRITE_BEHIND_PROCESSORS);
  constexpr size_t kMissing = 100000;  // at offset 186A00
  constexpr size_t kAgain = 1000;      // at offset 3E80
  const std::vector<uint8_t> bytes = RandomBytes(kRecords * 16, 17);
  const auto record = [&](size_t r, uint8_t change) {
    std::vector<uint8_t> data(bytes.begin() + 16 * r,
                              bytes.begin() + 16 * r + 16);
    data[5] ^= change;
    return RecordLine(3, kBase + static_cast<uint32_t>(16 * r), data) + "\n";
  };
  std::string records = "S0030000FC\n";
  for (size_t r = 0; r < kRecords; ++r) {
    if (r != kMissing) {
      records += record(r, 0);
    }
  }
  std::string expected(bytes.begin(), bytes.end());
  expected.replace(16 * kMissing, 16, std::string(16, '\xFF'));
  const std::string end = "S70508000000F2\n";  // 05 + 08 = 0D -> F2

  // Record r is on line r + 2 (r + 1 past the one missing), the one again
  // on line kRecords + 1.
  char overlap[96];
  std::snprintf(overlap, sizeof overlap,
                "line %zu, problem: data at %08X is %02X, but line %zu put "
                "%02X there",
                kRecords + 1, static_cast<unsigned>(kBase + 16 * kAgain + 5),
                bytes[16 * kAgain + 5] ^ 0x01, kAgain + 2,
                bytes[16 * kAgain + 5]);
  TempDir dir;
  const std::string out = dir.Path("out.bin");
  const struct {
    const char* name;
    std::string last;  // the record before the end
    int result;
    std::vector<std::string> findings;
  } cases[] = {
      {"sound", "", 1, {}},
      {"the same bytes again", record(kAgain, 0), 1, {}},
      {"other bytes again", record(kAgain, 0x01), 0, {overlap}},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteText(out, "as it was"));
    const std::string text = records + c.last + end;
    Reader reader;
    FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    ASSERT_NE(in, nullptr);
    reader.stream = in;
    EXPECT_EQ(reader.DecodeToFile(out.c_str()), c.result) << c.name;
    std::fclose(in);
    EXPECT_EQ(Describe(reader.findings), c.findings) << c.name;
    EXPECT_TRUE(ReadText(out) == (c.result == 1 ? expected : "as it was"))
        << c.name;
  }
}

// What an SRecordFileSource gives: its runs joined where one continues
// the last, and whether the runs ascended, each above the last.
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

// The records of a file as they are read: the bytes of the image, what the
// reader finds, and where the records go back, the stop that sends the
// file to an image.
TEST(FileSourceTest, GivesTheRecordsAsTheyAscend) {
  const struct {
    const char* name;
    std::string text;
    bool wentBack;
    bool failed;
    Joined ranges;  // the runs taken, joined
    std::vector<std::string> findings;
  } cases[] = {
      {"sound, a gap between",
       kHeader + kAbc0 + kAbc3 + kAbc10 + kEnd,
       false,
       false,
       {{0, "abcabc"}, {0x10, "abc"}},
       {}},
      {"the same bytes twice",
       kHeader + kAbc0 + kAbc0 + kEnd,
       true,
       true,
       {{0, "abc"}},
       {}},
      {"a record below the first",
       kHeader + kAbc3 + kAbc0 + kEnd,
       true,
       true,
       {{3, "abc"}},
       {}},
      {"a record into a gap before",
       kHeader + kAbc0 + kAbc10 + kAbc6 + kEnd,
       true,
       true,
       {{0, "abc"}, {0x10, "abc"}},
       {}},
      // The bad record's line stops the reading, after what came before.
      {"a bad checksum",
       kHeader + kAbc0 + "S1060003616263D1\n" + kAbc10 + kEnd,
       false,
       true,
       {{0, "abc"}},
       {"line 3, problem: Check sum error: the record says D1, its bytes "
        "give D0"}},
      // A problem before the record that goes back is the file's.
      {"a bad checksum, then back",
       kHeader + kAbc10 + "S1060020616263B4\n" + kAbc0 + kEnd,
       false,
       true,
       {{0x10, "abc"}},
       {"line 3, problem: Check sum error: the record says B4, its bytes "
        "give B3"}},
      {"warnings, as the image reader gives them",
       kAbc0 + kAbc10000 + kEnd8,
       false,
       false,
       {{0, "abc"}, {0x10000, "abc"}},
       {"line 0, warning: no header record",
        "line 0, warning: data records of more than one type: S1 S2"}},
  };
  for (const auto& c : cases) {
    FILE* in = fmemopen(const_cast<char*>(c.text.data()), c.text.size(), "r");
    ASSERT_NE(in, nullptr);
    Taken taken;
    SRecordFileSource source;
    source.reader.stream = in;
    ASSERT_TRUE(source.Start()) << c.name;
    taken = TakeAll(source);
    std::fclose(in);
    EXPECT_EQ(source.WentBack(), c.wentBack) << c.name;
    EXPECT_EQ(source.Failed(), c.failed) << c.name;
    EXPECT_TRUE(taken.ascending) << c.name;
    EXPECT_EQ(taken.ranges, c.ranges) << c.name;
    EXPECT_EQ(Describe(source.reader.findings), c.findings) << c.name;
    if (!c.failed) {
      // As the image reader reads the same file.
      Reader reader;
      ASSERT_EQ(ReadImageText(reader, c.text), 1) << c.name;
      EXPECT_EQ(Ranges(source.reader), Ranges(reader)) << c.name;
      EXPECT_EQ(source.reader.terminationType, reader.terminationType)
          << c.name;
      EXPECT_EQ(source.reader.startAddress, reader.startAddress) << c.name;
    }
  }
  SRecordFileSource unstarted;
  uint32_t address = 0;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  EXPECT_FALSE(unstarted.NextRun(&address, &data, &length));
  EXPECT_TRUE(unstarted.Failed());
}

// A file of many blocks: records with gaps between them (more runs than
// a block's table holds), then records that run on past several blocks,
// and a start address; given whole and in order, or stopped by the taker
// halfway with the reading waiting on a full pipe.
TEST(FileSourceTest, GivesALongFileThroughItsBlocks) {
  constexpr uint32_t kBase = 0x08000000;
  constexpr size_t kSpaced = 40000;   // 16 bytes every 32
  constexpr size_t kRun = 5 * 65536;  // 5 MiB on end
  const std::vector<uint8_t> bytes = RandomBytes((kSpaced + kRun) * 16, 23);
  std::string text = kHeader;
  Joined expected;
  for (size_t r = 0; r < kSpaced + kRun; ++r) {
    const uint32_t address =
        r < kSpaced
            ? kBase + static_cast<uint32_t>(32 * r)
            : kBase + static_cast<uint32_t>(32 * kSpaced + 16 * (r - kSpaced));
    const std::vector<uint8_t> data(bytes.begin() + 16 * r,
                                    bytes.begin() + 16 * r + 16);
    text += RecordLine(3, address, data) + "\n";
    const std::string chunk(data.begin(), data.end());
    if (r > kSpaced) {
      expected.back().second += chunk;
    } else {
      expected.emplace_back(address, chunk);
    }
  }
  text += "S70508000101F0\n";  // 05 + 08 + 01 + 01 = 0F -> F0

  FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  ASSERT_NE(in, nullptr);
  {
    SRecordFileSource source;
    source.reader.stream = in;
    ASSERT_TRUE(source.Start());
    const Taken taken = TakeAll(source);
    EXPECT_FALSE(source.Failed());
    EXPECT_TRUE(taken.ascending);
    EXPECT_TRUE(taken.ranges == expected)
        << taken.ranges.size() << " ranges, " << expected.size() << " expected";
    EXPECT_TRUE(source.reader.findings.empty());
    EXPECT_EQ(source.reader.terminationType, 7);
    EXPECT_EQ(source.reader.startAddress, 0x08000101u);
    EXPECT_EQ(source.reader.dataRecords, kSpaced + kRun);
  }
  std::rewind(in);
  {
    SRecordFileSource source;
    source.reader.stream = in;
    ASSERT_TRUE(source.Start());
    uint32_t address = 0;
    const uint8_t* data = nullptr;
    uint32_t length = 0;
    ASSERT_TRUE(source.NextRun(&address, &data, &length));
    EXPECT_EQ(address, kBase);
    // Gone here: the reading stops and its thread ends.
  }
  std::fclose(in);
}

// A long file checked or decoded from disk, whose blocks other threads
// read ahead (as the policy has them do here for any size), gives what the
// same bytes give from memory, read as the lines need them: records of
// many lengths with every kind of line end, so that lines and CR LF pairs
// cross the blocks; a damaged record near the end; text after a byte 1A.
TEST(ImageReaderTest, AFileReadAheadAsFromMemory) {
  constexpr size_t kRecords = 160000;  // about 7 MiB, 110 blocks
  const internal::PolicyForTesting policy(internal::DECODE_AHEAD_PROCESSORS,
                                          internal::PolicyForTesting::ANY_SIZE);
  const std::vector<uint8_t> bytes = RandomBytes(kRecords * 40, 51);
  const char* const ends[] = {"\r\n", "\n", "\r", "\r\n\r\n"};
  std::string sound = "S0030000FC\n";
  std::string expected;
  uint32_t address = 0x1000;
  for (size_t r = 0; r < kRecords; ++r) {
    const size_t n = 1 + r % 40;
    const std::vector<uint8_t> data(bytes.begin() + 40 * r,
                                    bytes.begin() + 40 * r + n);
    sound += RecordLine(3, address, data) + ends[r % 4];
    expected.append(data.begin(), data.end());
    address += static_cast<uint32_t>(n);
  }
  sound += "S70500001000EA\n";  // 05 + 10 = 15 -> EA
  std::string damaged = sound;
  // A digit of a record near the end changed: its checksum fails.
  damaged[damaged.size() - 1000] =
      damaged[damaged.size() - 1000] == '0' ? '1' : '0';
  const std::string afterEnd = sound + "\x1A" + "more text\n";
  TempDir dir;
  const std::string path = dir.Path("in.srec");
  const std::string out = dir.Path("out.bin");
  const struct {
    const char* name;
    const std::string* text;
    bool sound;
  } cases[] = {
      {"sound", &sound, true},
      {"a damaged record near the end", &damaged, false},
      {"text after a byte 1A", &afterEnd, false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteText(path, *c.text));
    for (const bool stop : {true, false}) {
      const std::string name =
          std::string(c.name) + (stop ? ", converting" : ", checking");
      Reader fromMemory;
      fromMemory.stopAtProblem = stop;
      const int memoryResult = ReadImageText(fromMemory, *c.text);
      Reader fromFile;
      fromFile.stopAtProblem = stop;
      fromFile.stream = std::fopen(path.c_str(), "rb");
      ASSERT_NE(fromFile.stream, nullptr) << name;
      const int fileResult = fromFile.ScanImage();
      std::fclose(fromFile.stream);
      fromFile.stream = nullptr;
      EXPECT_EQ(fileResult, memoryResult) << name;
      EXPECT_EQ(fileResult, c.sound ? 1 : 0) << name;
      EXPECT_EQ(Describe(fromFile.findings), Describe(fromMemory.findings))
          << name;
      EXPECT_EQ(Ranges(fromFile), Ranges(fromMemory)) << name;
      EXPECT_EQ(fromFile.dataRecords, fromMemory.dataRecords) << name;
      EXPECT_EQ(fromFile.lineNumber, fromMemory.lineNumber) << name;
    }
    // Decoded from the file: the bytes themselves.
    Reader decoder;
    decoder.stream = std::fopen(path.c_str(), "rb");
    ASSERT_NE(decoder.stream, nullptr) << c.name;
    ASSERT_TRUE(WriteText(out, "as it was"));
    EXPECT_EQ(decoder.DecodeToFile(out.c_str()), c.sound ? 1 : 0) << c.name;
    std::fclose(decoder.stream);
    decoder.stream = nullptr;
    EXPECT_TRUE(ReadText(out) == (c.sound ? expected : "as it was")) << c.name;
    if (c.sound) {
      EXPECT_EQ(decoder.dataRecords, kRecords) << c.name;
    }
  }
}

// A block decoded ahead: the runs of usual data records, each record's
// line and bytes where the run says they are, and nothing of the lines a
// reader must take the careful way.
TEST(DecodedBlockTest, FindsTheRunsOfUsualRecords) {
  const std::vector<uint8_t> a = {0x11, 0x22, 0x33, 0x44};
  const std::vector<uint8_t> b = {0x55, 0x66, 0x77, 0x88};
  const std::vector<uint8_t> c = {0x99, 0xAA, 0xBB, 0xCC};
  const std::vector<uint8_t> three = {0x01, 0x02, 0x03};
  const std::string s1a = RecordLine(1, 0x100, a);
  const std::string s1b = RecordLine(1, 0x104, b);
  const std::string s1c = RecordLine(1, 0x108, c);
  std::string damaged = s1b;
  damaged[damaged.size() - 1] = damaged.back() == '0' ? '1' : '0';
  struct Run {
    uint32_t start;  // the offset of the first record's line
    uint32_t records;
    uint32_t step;
    uint32_t address;
    uint32_t length;
    int32_t type;
    std::vector<uint8_t> bytes;  // of all its records
  };
  const std::vector<uint8_t> ab = {0x11, 0x22, 0x33, 0x44,
                                   0x55, 0x66, 0x77, 0x88};
  const std::vector<uint8_t> abc = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66,
                                    0x77, 0x88, 0x99, 0xAA, 0xBB, 0xCC};
  const std::vector<uint8_t> bc = {0x55, 0x66, 0x77, 0x88,
                                   0x99, 0xAA, 0xBB, 0xCC};
  // An S1 line of 4 bytes: "S1", 07, 0100, 4 bytes, the checksum: 18
  // characters.
  const uint32_t l = 18;
  const struct {
    const char* name;
    std::string text;
    std::vector<Run> runs;
  } cases[] = {
      {"a run after the first line",
       "S0030000FC\n" + s1a + "\n" + s1b + "\n" + s1c + "\nS9030000FC\n",
       {{11, 3, l + 1, 0x100, 4, 1, abc}}},
      {"the first line is left out, a record or not",
       s1a + "\n" + s1b + "\n" + s1c + "\n\n",
       {{l + 1, 2, l + 1, 0x104, 4, 1, bc}}},
      {"another line end starts another run",
       "\n" + s1a + "\n" + s1b + "\r\n" + s1c + "\r\n\n",
       {{1, 1, l + 1, 0x100, 4, 1, a}, {1 + l + 1, 2, l + 2, 0x104, 4, 1, bc}}},
      {"a bare CR, a blank line, trailing blanks: not taken",
       "\n" + s1a + "\r" + s1b + "\n\n" + s1c + " \n" + s1a + "\n\n",
       {{1 + l + 1, 1, l + 1, 0x104, 4, 1, b},
        {1 + 2 * (l + 1) + 1 + (l + 2), 1, l + 1, 0x100, 4, 1, a}}},
      {"a damaged record between two runs",
       "\n" + s1a + "\n" + damaged + "\n" + s1c + "\n\n",
       {{1, 1, l + 1, 0x100, 4, 1, a},
        {1 + 2 * (l + 1), 1, l + 1, 0x108, 4, 1, c}}},
      {"a gap, another length, another type",
       "\n" + s1a + "\n" + s1c + "\n" + RecordLine(1, 0x10C, three) + "\n" +
           RecordLine(2, 0x10F, a) + "\n\n",
       {{1, 1, l + 1, 0x100, 4, 1, a},
        {1 + (l + 1), 1, l + 1, 0x108, 4, 1, c},
        {1 + 2 * (l + 1), 1, l - 1, 0x10C, 3, 1, three},
        {1 + 2 * (l + 1) + l - 1, 1, l + 3, 0x10F, 4, 2, a}}},
      {"addresses that wrap do not follow on",
       "\n" + RecordLine(1, 0xFFFC, a) + "\n" + RecordLine(1, 0x0000, b) +
           "\n\n",
       {{1, 1, l + 1, 0xFFFC, 4, 1, a}, {1 + l + 1, 1, l + 1, 0, 4, 1, b}}},
      {"S3 records follow on; no data, or a count record, is no run",
       "\n" + RecordLine(3, 0x12345678, a) + "\n" +
           RecordLine(3, 0x1234567C, b) + "\nS1030000FC\n" +
           RecordLine(5, 2, {}) + "\n\n",
       {{1, 2, l + 5, 0x12345678, 4, 3, ab}}},
      {"the last line end needs a byte after it",
       "\n" + s1a + "\n" + s1b + "\n",
       {{1, 1, l + 1, 0x100, 4, 1, a}}},
      {"a line end that is a CR and may be a CR LF", "\n" + s1a + "\r", {}},
      {"nothing but a line", "S0030000FC", {}},
  };
  auto block = std::make_unique<internal::DecodedBlock>();
  for (const auto& c : cases) {
    // The block's bytes with the room past them a decoder may read.
    std::string text = c.text + std::string(64, 'x');
    internal::DecodeSRecordBlock(text.data(), c.text.size(), block.get());
    ASSERT_EQ(block->runs, c.runs.size()) << c.name;
    for (size_t i = 0; i < c.runs.size(); ++i) {
      const internal::BlockRun& got = block->run[i];
      const Run& want = c.runs[i];
      const std::string row =
          std::string(c.name) + ", run " + std::to_string(i);
      EXPECT_EQ(got.start, want.start) << row;
      EXPECT_EQ(got.records, want.records) << row;
      EXPECT_EQ(got.step, want.step) << row;
      EXPECT_EQ(got.address, want.address) << row;
      EXPECT_EQ(got.length, want.length) << row;
      EXPECT_EQ(got.type, want.type) << row;
      EXPECT_EQ(std::vector<uint8_t>(
                    block->data + got.bytes,
                    block->data + got.bytes + got.records * got.length),
                want.bytes)
          << row;
    }
  }
}

// A long file of the usual records, whose blocks other threads read and
// decode ahead, checked and decoded as the same bytes from memory are,
// read and decoded as the lines need them: with the records that must
// leave a run of them (another line end, type or length, a gap, a damaged
// record, a record given again) well past where reading ahead begins, and
// with the limits a run must stop at within a block (the span, FFFFFFFF).
// A file of `kRecords` records of 16 bytes, the irregular ones from line
// `kAhead` on, checked (ScanImage(), stopping and reading on) and decoded
// (DecodeToFile()) from the file, against the same text read from memory
// into an image (ReadImage()) and decoded from memory, which hold the
// bytes as they come: the same result, findings, ranges, record count,
// line count and output bytes.
void CheckAFileAgainstMemory(const size_t kRecords, const size_t kAhead) {
  const std::vector<uint8_t> bytes = RandomBytes(kRecords * 16, 77);
  struct Record {
    int32_t type = 3;
    uint32_t address = 0;
    size_t length = 16;
    const char* end = "\n";
    bool damaged = false;
    size_t from = 0;  // where its bytes are in `bytes`
    // Put elsewhere: the next record follows where this one was to be.
    bool moved = false;
  };
  // The order of the records in the file: ascending; descending; or in
  // runs of 7 that follow on, each pair of runs swapped, so that every
  // other run goes back (record r stays within 7 lines of line r).
  // LOWEST_FIRST: the same, after the first record, which is the lowest:
  // many go back, none below the first.
  enum class Order { ASCENDING, DESCENDING, RUNS_SWAPPED, LOWEST_FIRST };
  // The records of a file from `base` on, changed by `change`.
  const auto make = [&](uint32_t base,
                        const std::function<void(size_t, Record&)>& change,
                        Order order = Order::ASCENDING) {
    std::vector<Record> records(kRecords);
    uint32_t address = base;
    for (size_t r = 0; r < kRecords; ++r) {
      Record& record = records[r];
      record.address = address;
      record.from = 16 * r;
      change(r, record);
      address = (record.moved ? address : record.address) +
                static_cast<uint32_t>(record.length);
    }
    if (order == Order::DESCENDING) {
      std::reverse(records.begin(), records.end());
    } else if (order == Order::RUNS_SWAPPED || order == Order::LOWEST_FIRST) {
      for (size_t r = order == Order::LOWEST_FIRST ? 1 : 0; r + 14 <= kRecords;
           r += 14) {
        std::rotate(records.begin() + static_cast<std::ptrdiff_t>(r),
                    records.begin() + static_cast<std::ptrdiff_t>(r + 7),
                    records.begin() + static_cast<std::ptrdiff_t>(r + 14));
      }
    }
    std::string text = "S0030000FC\n";
    for (const Record& record : records) {
      const std::vector<uint8_t> data(
          bytes.begin() + static_cast<std::ptrdiff_t>(record.from),
          bytes.begin() +
              static_cast<std::ptrdiff_t>(record.from + record.length));
      std::string line = RecordLine(record.type, record.address, data);
      if (record.damaged) {
        line[10] = line[10] == '0' ? '1' : '0';
      }
      text += line + record.end;
    }
    return text + "S70500000000FA\n";
  };
  const auto none = [](size_t, Record&) {};
  // Record kAhead + 3 put at `address`, with the bytes of record `from`
  // (its own, or another's); the records after it where they were.
  const size_t kMoved = kAhead + 3;
  const auto moved = [kMoved](uint32_t address, size_t from) {
    return [kMoved, address, from](size_t r, Record& record) {
      if (r == kMoved) {
        record.address = address;
        record.from = 16 * from;
        record.moved = true;
      }
    };
  };
  const struct {
    const char* name;
    std::string text;
    uint64_t maxSize;
    bool hasBase = false;
    uint32_t base = 0;
  } cases[] = {
      {"sound", make(0x1000, none), 0},
      {"line ends of every kind",
       make(0x1000,
            [kAhead](size_t r, Record& record) {
              if (r >= kAhead && r < kAhead + 1000) {
                record.end = "\r\n";
              } else if (r == kAhead + 1500) {
                record.end = "\r";
              } else if (r == kAhead + 2000) {
                record.end = "\r\n\r\n";
              } else if (r == kAhead + 2500) {
                record.end = " \n";
              }
            }),
       0},
      {"another type, another length, a gap",
       make(0x1000,
            [kAhead](size_t r, Record& record) {
              if (r == kAhead || r == kAhead + 3000) {
                record.type = 2;
              } else if (r == kAhead + 1000) {
                record.length = 5;
              } else if (r == kAhead + 2000) {
                record.address += 0x40;
              }
            }),
       0},
      {"a damaged record",
       make(0x1000, [kAhead](size_t r,
                             Record& record) { record.damaged = r == kAhead; }),
       0},
      {"a record given again, the same",
       make(0x1000,
            [kAhead](size_t r, Record& record) {
              if (r == kAhead + 1) {
                record.address -= 16;
                record.from -= 16;
              }
            }),
       0},
      {"a record given again, another",
       make(0x1000,
            [kAhead](size_t r, Record& record) {
              if (r == kAhead + 1) {
                record.address -= 16;
              }
            }),
       0},
      {"the span reached within a run", make(0x1000, none),
       16 * (kAhead + 7) + 5},
      {"a record past FFFFFFFF",
       make(0xFFFFFFF8u - 16 * static_cast<uint32_t>(kAhead + 3), none), 0},
      // Records that go back, gathered as the blocks are decoded ahead.
      {"descending", make(0x1000, none, Order::DESCENDING), 0},
      {"runs going back", make(0x1000, none, Order::RUNS_SWAPPED), 0},
      {"descending, a gap after each record",
       make(
           0x1000, [](size_t, Record& record) { record.address += 16; },
           Order::DESCENDING),
       0},
      {"runs going back, a damaged record",
       make(
           0x1000,
           [kAhead](size_t r, Record& record) { record.damaged = r == kAhead; },
           Order::RUNS_SWAPPED),
       0},
      {"runs going back, another type, another length, other line ends",
       make(
           0x1000,
           [kAhead](size_t r, Record& record) {
             if (r == kAhead) {
               record.type = 2;
             } else if (r == kAhead + 1000) {
               record.length = 5;
             } else if (r >= kAhead + 2000 && r < kAhead + 2100) {
               record.end = "\r\n";
             } else if (r == kAhead + 2500) {
               record.end = " \n";
             }
           },
           Order::RUNS_SWAPPED),
       0},
      {"runs going back, a record given again, the same",
       make(0x1000, moved(0x1000 + 16 * 40, 40), Order::RUNS_SWAPPED), 0},
      {"runs going back, a record given again, another",
       make(0x1000, moved(0x1000 + 16 * 40 + 3, kMoved), Order::RUNS_SWAPPED),
       0},
      {"runs going back, a record below the base",
       make(0x1000, moved(0x800, kMoved), Order::RUNS_SWAPPED), 0, true,
       0x1000},
      {"runs going back after the lowest",
       make(0x1000, none, Order::LOWEST_FIRST), 0},
      {"runs going back after the lowest, a record given again, another",
       make(0x1000, moved(0x1000 + 16 * 40 + 3, kMoved), Order::LOWEST_FIRST),
       0},
      {"descending, the span reached", make(0x1000, none, Order::DESCENDING),
       16 * (kAhead + 7) + 5},
      {"runs going back, the span reached",
       make(0x1000, none, Order::RUNS_SWAPPED), 16 * (kAhead + 7) + 5},
      {"runs going back, a record past FFFFFFFF",
       make(0xFFFFFFF8u - 16 * static_cast<uint32_t>(kAhead + 3), none,
            Order::RUNS_SWAPPED),
       0},
  };
  // A case's limits on a reader.
  const auto configure = [](const auto& c, Reader& reader) {
    if (c.maxSize != 0) {
      reader.maxSize = c.maxSize;
    }
    reader.hasBaseAddress = c.hasBase;
    reader.baseAddress = c.base;
  };
  TempDir dir;
  const std::string path = dir.Path("in.srec");
  const std::string fromFileOut = dir.Path("file.bin");
  const std::string fromMemoryOut = dir.Path("memory.bin");
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteText(path, c.text));
    for (const bool stop : {true, false}) {
      const std::string name =
          std::string(c.name) + (stop ? ", converting" : ", checking");
      Reader fromMemory;
      Reader fromFile;
      for (Reader* reader : {&fromMemory, &fromFile}) {
        configure(c, *reader);
        reader->stopAtProblem = stop;
      }
      const int memoryResult = ReadImageText(fromMemory, c.text);
      fromFile.stream = std::fopen(path.c_str(), "rb");
      ASSERT_NE(fromFile.stream, nullptr) << name;
      const int fileResult = fromFile.ScanImage();
      std::fclose(fromFile.stream);
      fromFile.stream = nullptr;
      EXPECT_EQ(fileResult, memoryResult) << name;
      EXPECT_EQ(Describe(fromFile.findings), Describe(fromMemory.findings))
          << name;
      EXPECT_EQ(Ranges(fromFile), Ranges(fromMemory)) << name;
      EXPECT_EQ(fromFile.dataRecords, fromMemory.dataRecords) << name;
      EXPECT_EQ(fromFile.lineNumber, fromMemory.lineNumber) << name;
    }
    // Decoded from the file, written as it is read, and from memory,
    // written from the image; stopping at the first problem, and reading
    // on.
    for (const bool stop : {true, false}) {
      const std::string name =
          std::string(c.name) + (stop ? ", decoding" : ", decoding on");
      ASSERT_TRUE(WriteText(fromFileOut, "as it was"));
      ASSERT_TRUE(WriteText(fromMemoryOut, "as it was"));
      Reader fileDecoder;
      Reader memoryDecoder;
      configure(c, fileDecoder);
      configure(c, memoryDecoder);
      fileDecoder.stopAtProblem = stop;
      memoryDecoder.stopAtProblem = stop;
      fileDecoder.stream = std::fopen(path.c_str(), "rb");
      ASSERT_NE(fileDecoder.stream, nullptr) << name;
      const int fileResult = fileDecoder.DecodeToFile(fromFileOut.c_str());
      std::fclose(fileDecoder.stream);
      fileDecoder.stream = nullptr;
      std::string text = c.text;
      memoryDecoder.stream =
          fmemopen(const_cast<char*>(text.data()), text.size(), "r");
      ASSERT_NE(memoryDecoder.stream, nullptr) << name;
      const int memoryResult =
          memoryDecoder.DecodeToFile(fromMemoryOut.c_str());
      std::fclose(memoryDecoder.stream);
      memoryDecoder.stream = nullptr;
      EXPECT_EQ(fileResult, memoryResult) << name;
      EXPECT_EQ(Describe(fileDecoder.findings),
                Describe(memoryDecoder.findings))
          << name;
      EXPECT_TRUE(ReadText(fromFileOut) == ReadText(fromMemoryOut)) << name;
    }
  }
}

TEST(ImageReaderTest, AFileDecodedAheadAsFromMemory) {
  constexpr size_t kRecords = 160000;  // 45 characters each: about 7 MiB
  constexpr size_t kAhead = 110000;    // past 4.7 MiB
  const internal::PolicyForTesting policy(internal::DECODE_AHEAD_PROCESSORS,
                                          internal::PolicyForTesting::ANY_SIZE);
  CheckAFileAgainstMemory(kRecords, kAhead);
}

// A file too short to be read ahead: its lines, the records that go back
// among them, are taken as they come.
TEST(ImageReaderTest, AShortFileAsFromMemory) {
  constexpr size_t kRecords = 20000;  // about 900 KiB
  static_assert(kRecords * 46 < internal::DECODE_AHEAD_AFTER,
                "read as the lines need it");
  const internal::PolicyForTesting policy(internal::DECODE_AHEAD_PROCESSORS);
  CheckAFileAgainstMemory(kRecords, 9000);
}

// Records in any order, checked (ScanImage(), reading on) and decoded
// (DecodeToFile(), stopping at the first problem) from a file: the same
// findings, ranges and bytes as the records in ascending order give,
// worked out by hand from the records. Records over others with other
// bytes name both lines; the same bytes twice are no problem.
TEST(ImageReaderTest, RecordsInAnyOrder) {
  const std::string abcabcGapAbc = "abcabc" + Fill(10) + "abc";
  const struct {
    const char* name;
    std::string text;
    bool hasBase;
    uint32_t base;
    uint64_t maxSize;
    std::vector<std::string> findings;  // checked, reading on
    std::vector<std::string> ranges;    // checked
    int decoded;                        // 1: `bytes` written
    std::vector<std::string> decodeFindings;
    std::string bytes;
  } cases[] = {
      {"ascending",
       kHeader + kAbc0 + kAbc3 + kAbc10 + kEnd,
       false,
       0,
       Reader::DEFAULT_MAX_SIZE,
       {},
       {"0-5", "10-12"},
       1,
       {},
       abcabcGapAbc},
      {"descending",
       kHeader + kAbc10 + kAbc3 + kAbc0 + kEnd,
       false,
       0,
       Reader::DEFAULT_MAX_SIZE,
       {},
       {"0-5", "10-12"},
       1,
       {},
       abcabcGapAbc},
      {"shuffled",
       kHeader + kAbc3 + kAbc10 + kAbc0 + kEnd,
       false,
       0,
       Reader::DEFAULT_MAX_SIZE,
       {},
       {"0-5", "10-12"},
       1,
       {},
       abcabcGapAbc},
      {"the same bytes twice, after going back",
       kHeader + kAbc3 + kAbc0 + kAbc3 + kAbc10 + kEnd,
       false,
       0,
       Reader::DEFAULT_MAX_SIZE,
       {},
       {"0-5", "10-12"},
       1,
       {},
       abcabcGapAbc},
      // kBef1 puts "e" at 2, where kAbc0 (line 3) put "c".
      {"other bytes, after going back",
       kHeader + kAbc3 + kAbc0 + kBef1 + kAbc10 + kEnd,
       false,
       0,
       Reader::DEFAULT_MAX_SIZE,
       {"line 4, problem: data at 00000002 is 65, but line 3 put 63 there"},
       {"0-5", "10-12"},
       0,
       {"line 4, problem: data at 00000002 is 65, but line 3 put 63 there"},
       ""},
      // The checksum of line 3 is wrong (D1 for D0): a problem before the
      // overlap of line 5 is the one that stops the decoding.
      {"a bad record before other bytes",
       kHeader + kAbc3 + "S1060010616263C2\n" + kAbc0 + kBef1 + kEnd,
       false,
       0,
       Reader::DEFAULT_MAX_SIZE,
       {"line 3, problem: Check sum error: the record says C2, its bytes "
        "give C3",
        "line 5, problem: data at 00000002 is 65, but line 4 put 63 there"},
       {"0-5"},
       0,
       {"line 3, problem: Check sum error: the record says C2, its bytes "
        "give C3"},
       ""},
      // 0 to 12 spans 19 bytes; 6 to 12, with 0 refused, 13.
      {"a record that spans too far, going back",
       kHeader + kAbc10 + kAbc0 + kAbc6 + kEnd,
       false,
       0,
       16,
       {"line 3, problem: data from 00000000 to 00000012 spans more than 16 "
        "bytes"},
       {"6-8", "10-12"},
       0,
       {"line 3, problem: data from 00000000 to 00000012 spans more than 16 "
        "bytes"},
       ""},
      {"a record below the base address, going back",
       kHeader + kAbc10 + kAbc0 + kAbc6 + kEnd,
       true,
       4,
       Reader::DEFAULT_MAX_SIZE,
       {"line 3, problem: data at 00000000 is below the first address "
        "00000004"},
       {"6-8", "10-12"},
       0,
       {"line 3, problem: data at 00000000 is below the first address "
        "00000004"},
       ""},
      {"above the base address, going back",
       kHeader + kAbc10 + kAbc6 + kEnd,
       true,
       4,
       Reader::DEFAULT_MAX_SIZE,
       {},
       {"6-8", "10-12"},
       1,
       {},
       Fill(2) + "abc" + Fill(7) + "abc"},
  };
  TempDir dir;
  const std::string path = dir.Path("in.srec");
  const std::string out = dir.Path("out.bin");
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteText(path, c.text)) << c.name;
    const auto configure = [&](Reader& reader) {
      reader.hasBaseAddress = c.hasBase;
      reader.baseAddress = c.base;
      reader.maxSize = c.maxSize;
      reader.stream = std::fopen(path.c_str(), "rb");
      return reader.stream != nullptr;
    };
    Reader checker;
    checker.stopAtProblem = false;
    ASSERT_TRUE(configure(checker)) << c.name;
    EXPECT_EQ(checker.ScanImage(), c.findings.empty() ? 1 : 0) << c.name;
    std::fclose(checker.stream);
    EXPECT_EQ(Describe(checker.findings), c.findings) << c.name;
    EXPECT_EQ(Ranges(checker), c.ranges) << c.name;

    Reader decoder;
    ASSERT_TRUE(configure(decoder)) << c.name;
    ASSERT_TRUE(WriteText(out, "as it was")) << c.name;
    EXPECT_EQ(decoder.DecodeToFile(out.c_str()), c.decoded) << c.name;
    std::fclose(decoder.stream);
    EXPECT_EQ(Describe(decoder.findings), c.decodeFindings) << c.name;
    EXPECT_TRUE(ReadText(out) == (c.decoded == 1 ? c.bytes : "as it was"))
        << c.name;
  }
}

// Many records of 16 bytes, ascending, descending and shuffled, and
// ascending with one record at the end that goes back (below the first,
// or over the 500th with one byte changed): checked and decoded from a
// file, each gives the bytes the records hold (worked out from the bytes
// the records were made of), or the one finding with both lines.
TEST(ImageReaderTest, ManyRecordsInAnyOrder) {
  constexpr uint32_t kBase = 0x20000000;
  constexpr size_t kRecords = 3000;
  const std::vector<uint8_t> bytes = RandomBytes(kRecords * 16, 29);
  const auto record = [&](size_t r, uint8_t change) {
    std::vector<uint8_t> data(bytes.begin() + 16 * r,
                              bytes.begin() + 16 * r + 16);
    data[7] ^= change;
    return RecordLine(3, kBase + static_cast<uint32_t>(16 * r), data) + "\n";
  };
  std::vector<size_t> ascending(kRecords);
  for (size_t r = 0; r < kRecords; ++r) {
    ascending[r] = r;
  }
  const std::vector<size_t> descending(ascending.rbegin(), ascending.rend());
  // 1447 and 3000 share no factor: r * 1447 mod 3000 visits every record.
  std::vector<size_t> shuffled(kRecords);
  for (size_t r = 0; r < kRecords; ++r) {
    shuffled[r] = r * 1447 % kRecords;
  }
  const std::string end = "S70520000000DA\n";  // 05 + 20 = 25 -> DA
  const std::string whole(bytes.begin(), bytes.end());
  // Below the first: 16 bytes at kBase - 16, 0 to F.
  const std::vector<uint8_t> low = {0, 1, 2,  3,  4,  5,  6,  7,
                                    8, 9, 10, 11, 12, 13, 14, 15};
  const std::string lowLine = RecordLine(3, kBase - 16, low) + "\n";
  char overlap[96];
  // The record again on line kRecords + 2; record 500 first on line 502.
  std::snprintf(overlap, sizeof overlap,
                "line %zu, problem: data at %08X is %02X, but line %d put "
                "%02X there",
                kRecords + 2, static_cast<unsigned>(kBase + 16 * 500 + 7),
                bytes[16 * 500 + 7] ^ 0x40, 502, bytes[16 * 500 + 7]);
  const struct {
    const char* name;
    const std::vector<size_t>* order;
    std::string last;   // a record after the others
    std::string image;  // from the lowest address; empty: a problem
    std::vector<std::string> findings;
  } cases[] = {
      {"ascending", &ascending, "", whole, {}},
      {"descending", &descending, "", whole, {}},
      {"shuffled", &shuffled, "", whole, {}},
      {"ascending, then one below the first",
       &ascending,
       lowLine,
       std::string(low.begin(), low.end()) + whole,
       {}},
      {"ascending, then the same bytes again",
       &ascending,
       record(500, 0),
       whole,
       {}},
      {"ascending, then other bytes again",
       &ascending,
       record(500, 0x40),
       "",
       {overlap}},
      {"shuffled, then other bytes again",
       &shuffled,
       record(500, 0x40),
       "",
       {}},
  };
  TempDir dir;
  const std::string path = dir.Path("in.srec");
  const std::string out = dir.Path("out.bin");
  for (const auto& c : cases) {
    std::string text = kHeader;
    for (const size_t r : *c.order) {
      text += record(r, 0);
    }
    text += c.last + end;
    ASSERT_TRUE(WriteText(path, text)) << c.name;
    std::vector<std::string> findings = c.findings;
    if (c.order == &shuffled && !c.last.empty()) {
      // Record 500 came on line 2 + the place where r * 1447 is 500.
      size_t place = 0;
      while (shuffled[place] != 500) {
        ++place;
      }
      std::snprintf(overlap, sizeof overlap,
                    "line %zu, problem: data at %08X is %02X, but line %zu put "
                    "%02X there",
                    kRecords + 2, static_cast<unsigned>(kBase + 16 * 500 + 7),
                    bytes[16 * 500 + 7] ^ 0x40, place + 2, bytes[16 * 500 + 7]);
      findings = {overlap};
    }
    Reader checker;
    checker.stopAtProblem = false;
    checker.stream = std::fopen(path.c_str(), "rb");
    ASSERT_NE(checker.stream, nullptr) << c.name;
    EXPECT_EQ(checker.ScanImage(), c.image.empty() ? 0 : 1) << c.name;
    std::fclose(checker.stream);
    EXPECT_EQ(Describe(checker.findings), findings) << c.name;
    EXPECT_EQ(checker.DataBytes(),
              c.image.empty() ? kRecords * 16 : c.image.size())
        << c.name;
    EXPECT_EQ(checker.dataRecords, kRecords + (c.last.empty() ? 0 : 1))
        << c.name;

    Reader decoder;
    decoder.stream = std::fopen(path.c_str(), "rb");
    ASSERT_NE(decoder.stream, nullptr) << c.name;
    ASSERT_TRUE(WriteText(out, "as it was")) << c.name;
    EXPECT_EQ(decoder.DecodeToFile(out.c_str()), c.image.empty() ? 0 : 1)
        << c.name;
    std::fclose(decoder.stream);
    EXPECT_EQ(Describe(decoder.findings), findings) << c.name;
    EXPECT_TRUE(ReadText(out) == (c.image.empty() ? "as it was" : c.image))
        << c.name;
  }
}

TEST(ImageReaderTest, InputThatCannotBeRead) {
  TempDir dir;
  const std::string missing = dir.Path("missing.srec");
  Reader reader;
  EXPECT_EQ(reader.ReadImageFile(missing.c_str()), 0);
  EXPECT_EQ(Describe(reader.findings),
            std::vector<std::string>{"line 0, problem: Can not open file " +
                                     missing});
  // A folder opens, and then fails to read.
  const std::string folder = dir.Path("");
  EXPECT_EQ(reader.ReadImageFile(folder.c_str()), 0);
  EXPECT_EQ(
      Describe(reader.findings),
      std::vector<std::string>{"line 0, problem: Can not read file " + folder});
  EXPECT_EQ(reader.problems, 1);
  EXPECT_EQ(reader.stream, nullptr);
}

// Adjacent records merge into one range, whatever their order; a record
// that bridges two ranges joins them.
TEST(ImageReaderTest, MergesRanges) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<std::string> ranges;
    uint64_t dataBytes;
    std::string image;
  } cases[] = {
      {"one record", kAbc3, {"3-5"}, 3, "abc"},
      {"adjacent records", kAbc0 + kAbc3, {"0-5"}, 6, "abcabc"},
      {"adjacent records out of order", kAbc3 + kAbc0, {"0-5"}, 6, "abcabc"},
      {"a gap", kAbc0 + kAbc10, {"0-2", "10-12"}, 6, "abc" + Fill(13) + "abc"},
      {"a gap, out of order",
       kAbc10 + kAbc0,
       {"0-2", "10-12"},
       6,
       "abc" + Fill(13) + "abc"},
      {"a record bridging two ranges",
       kAbc0 + kAbc6 + kAbc3,
       {"0-8"},
       9,
       "abcabcabc"},
      // The record extends the range the record before it made.
      {"a record bridging two ranges, after the lower one",
       kAbc6 + kAbc0 + kAbc3,
       {"0-8"},
       9,
       "abcabcabc"},
      {"a record bridging two ranges, before the upper one",
       kAbc0 + kAbc6 + kAbc10 + kAbc3,
       {"0-8", "10-12"},
       12,
       "abcabcabc" + Fill(7) + "abc"},
      // "cabca" at 2: 08 + 02 + 63 + 61 + 62 + 63 + 61 = 1F4 -> 0B.
      {"overlapping two ranges with their own bytes",
       kAbc0 + kAbc6 + "S108000263616263610B\n",
       {"0-8"},
       9,
       "abcabcabc"},
      {"the same bytes twice", kAbc0 + kAbc0, {"0-2"}, 3, "abc"},
  };
  for (const auto& c : cases) {
    Reader reader;
    EXPECT_EQ(ReadImageText(reader, kHeader + c.text + kEnd), 1) << c.name;
    EXPECT_TRUE(reader.findings.empty()) << c.name;
    EXPECT_EQ(Ranges(reader), c.ranges) << c.name;
    EXPECT_EQ(reader.DataBytes(), c.dataBytes) << c.name;
    EXPECT_EQ(ImageByByte(reader), c.image) << c.name;
  }
}

// The image runs from FirstAddress() to the highest data address; gaps
// hold `fill`.
TEST(ImageReaderTest, PlacesTheImage) {
  // "abc" at 10 and at 20.
  const std::string twoRecords = kHeader + kAbc10 + kAbc20 + kEnd;
  struct Case {
    const char* name;
    std::string text;
    int64_t base;  // -1: none
    uint8_t fill;
    uint64_t maxSize;  // 0: the default
    uint32_t first;
    uint64_t size;
    std::string image;
  } cases[] = {
      {"lowest data address first", twoRecords, -1, 0xFF, 0, 0x10, 0x13,
       "abc" + Fill(13) + "abc"},
      {"fill 00", twoRecords, -1, 0x00, 0, 0x10, 0x13,
       "abc" + Fill(13, '\0') + "abc"},
      {"base address below the data", twoRecords, 0x08, 0xFF, 0, 0x08, 0x1B,
       Fill(8) + "abc" + Fill(13) + "abc"},
      {"base address at the data", twoRecords, 0x10, 0xFF, 0, 0x10, 0x13,
       "abc" + Fill(13) + "abc"},
      {"span exactly the limit", twoRecords, -1, 0xFF, 0x13, 0x10, 0x13,
       "abc" + Fill(13) + "abc"},
      {"span exactly the limit from the base address", twoRecords, 0x08, 0xA5,
       0x1B, 0x08, 0x1B, Fill(8, '\xA5') + "abc" + Fill(13, '\xA5') + "abc"},
      {"no data", kHeader + kEnd, -1, 0xFF, 0, 0, 0, ""},
      {"no data, base address", kHeader + kEnd, 0x100, 0xFF, 0, 0x100, 0, ""},
  };
  for (const auto& c : cases) {
    Reader reader;
    reader.fill = c.fill;
    if (c.base >= 0) {
      reader.hasBaseAddress = true;
      reader.baseAddress = static_cast<uint32_t>(c.base);
    }
    if (c.maxSize != 0) {
      reader.maxSize = c.maxSize;
    }
    EXPECT_EQ(ReadImageText(reader, c.text), 1) << c.name;
    EXPECT_TRUE(reader.findings.empty()) << c.name;
    EXPECT_EQ(reader.Empty(), c.image.empty()) << c.name;
    EXPECT_EQ(reader.FirstAddress(), c.first) << c.name;
    EXPECT_EQ(reader.ImageSize(), c.size) << c.name;
    EXPECT_EQ(ImageByByte(reader), c.image) << c.name;
    EXPECT_EQ(ImageWritten(reader), c.image) << c.name;
    // Outside the data and its pages.
    EXPECT_EQ(reader.ByteAt(0x12345678), c.fill) << c.name;
  }
}

// The whole address space: a record ending at FFFFFFFF, one at 0.
TEST(ImageReaderTest, ReachesTheLastAddress) {
  Reader reader;
  reader.maxSize = uint64_t{1} << 32;
  // 08 + FF + FF + FF + FD + 126 = 528 -> D7.
  EXPECT_EQ(ReadImageText(reader, kHeader + "S308FFFFFFFD616263D7\n" +
                                      "S30800000000616263D1\n" + kEnd7),
            1);
  EXPECT_TRUE(reader.findings.empty());
  EXPECT_EQ(Ranges(reader),
            (std::vector<std::string>{"0-2", "FFFFFFFD-FFFFFFFF"}));
  EXPECT_EQ(reader.FirstAddress(), 0u);
  EXPECT_EQ(reader.ImageSize(), uint64_t{1} << 32);
  EXPECT_EQ(reader.DataBytes(), 6u);
  EXPECT_EQ(reader.ByteAt(0xFFFFFFFF), 'c');
  EXPECT_EQ(reader.ByteAt(0xFFFFFFFC), 0xFF);
}

TEST(ImageReaderTest, ReportsWhatTheFileHolds) {
  // 06 + 48 + 44 + 52 = E4 -> 1B: "HDR". A second header is not taken.
  // 05 + 08 = 0D -> F2: start 08000000.
  Reader reader;
  reader.startAddress = kNoStart;
  EXPECT_EQ(ReadImageText(reader, "S00600004844521B\n" + kHeader +
                                      "S30800001000616263C1\n" + kAbc10000 +
                                      "S70508000000F2\n"),
            1);
  EXPECT_TRUE(reader.hasHeader);
  EXPECT_EQ(reader.headerBytes, Bytes("HDR"));
  EXPECT_EQ(reader.dataRecords, 2u);
  EXPECT_EQ(reader.dataTypes, (1u << 2) | (1u << 3));
  EXPECT_EQ(reader.startAddress, 0x08000000u);
  EXPECT_EQ(reader.terminationType, 7);
  EXPECT_EQ(reader.terminationLine, 5);
  EXPECT_EQ(Describe(reader.findings),
            std::vector<std::string>{
                "line 0, warning: data records of more than one type: S2 S3"});

  // An empty header is a header.
  EXPECT_EQ(ReadImageText(reader, kHeader + kAbc0 + kEnd), 1);
  EXPECT_TRUE(reader.hasHeader);
  EXPECT_TRUE(reader.headerBytes.empty());
  EXPECT_EQ(reader.startAddress, 0u);
  EXPECT_EQ(reader.terminationLine, 3);
}

// Count records, type 5 and type 6, checked against the data records before
// them; neither ends the reading.
TEST(ImageReaderTest, ChecksCountRecords) {
  struct Case {
    const char* name;
    std::string text;
    int32_t type;
    uint32_t value;
    int32_t line;
    uint32_t dataRecords;
  } cases[] = {
      // 03 + 02 = 05 -> FA.
      {"S5 after two records", kHeader + kAbc0 + kAbc10 + "S5030002FA\n" + kEnd,
       5, 2, 4, 2},
      // 04 + 01 = 05 -> FA; the record after it is read.
      {"S6 between records", kHeader + kAbc0 + "S604000001FA\n" + kAbc10 + kEnd,
       6, 1, 3, 2},
      // 03 -> FC.
      {"S5 of no records", kHeader + "S5030000FC\n" + kEnd, 5, 0, 2, 0},
      {"no count record", kHeader + kAbc0 + kEnd, 0, 0, 0, 1},
  };
  for (const auto& c : cases) {
    Reader reader;
    EXPECT_EQ(ReadImageText(reader, c.text), 1) << c.name;
    EXPECT_TRUE(reader.findings.empty()) << c.name;
    EXPECT_EQ(reader.countRecordType, c.type) << c.name;
    EXPECT_EQ(reader.countRecordValue, c.value) << c.name;
    EXPECT_EQ(reader.countRecordLine, c.line) << c.name;
    EXPECT_TRUE(reader.countMatches) << c.name;
    EXPECT_EQ(reader.dataRecords, c.dataRecords) << c.name;
    EXPECT_EQ(reader.DataBytes(), 3 * uint64_t{c.dataRecords}) << c.name;
  }
}

TEST(ImageReaderTest, ReadingAgainStartsAnew) {
  Reader reader;
  reader.stopAtProblem = false;
  EXPECT_EQ(
      ReadImageText(reader, kAbc0 + kBef1 + "S5030005F7\n" + kEnd + kAbc10), 0);
  EXPECT_EQ(reader.problems, 3);
  EXPECT_EQ(ReadImageText(reader, kHeader + kAbc20 + kEnd), 1);
  EXPECT_TRUE(reader.findings.empty());
  EXPECT_EQ(reader.problems, 0);
  EXPECT_EQ(Ranges(reader), std::vector<std::string>{"20-22"});
  EXPECT_EQ(reader.dataRecords, 1u);
  EXPECT_EQ(reader.countRecordType, 0);
  EXPECT_TRUE(reader.countMatches);
}

// A pipe gives its bytes as they come, with no size known ahead.
TEST(ImageReaderTest, ReadsFromAPipe) {
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const std::string text = "S0030000FC\rS1060000616263D3\rS9030000FC\r";
  ASSERT_EQ(write(ends[1], text.data(), text.size()),
            static_cast<ssize_t>(text.size()));
  close(ends[1]);
  Reader reader;
  reader.stream = fdopen(ends[0], "r");
  ASSERT_NE(reader.stream, nullptr);
  EXPECT_EQ(reader.ReadImage(), 1);
  std::fclose(reader.stream);
  reader.stream = nullptr;
  EXPECT_TRUE(reader.findings.empty());
  EXPECT_EQ(ImageWritten(reader), "abc");
}

TEST(ImageReaderTest, WritesTheImageAsRawBytes) {
  TempDir dir;
  const std::string path = dir.Path("image.bin");
  ASSERT_TRUE(WriteText(path, "an earlier image"));
  Reader reader;
  // "abc" at 10, 14 and 20.
  ASSERT_EQ(ReadImageText(reader, kHeader + kAbc10 + "S1060014616263BF\n" +
                                      kAbc20 + kEnd),
            1);
  EXPECT_EQ(reader.WriteBinaryFile(path.c_str()), 1);
  EXPECT_EQ(ReadText(path),
            "abc" + Fill(1) + "abc" + Fill(9) + "abc");  // 10 to 22
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"image.bin"});
  EXPECT_TRUE(reader.findings.empty());

  const std::string nowhere = dir.Path("missing/image.bin");
  EXPECT_EQ(reader.WriteBinaryFile(nowhere.c_str()), 0);
  EXPECT_EQ(reader.WriteBinaryFile("/dev/full"), 0);
  FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  EXPECT_EQ(reader.WriteBinaryTo(full, "the device"), 0);
  std::fclose(full);
  EXPECT_EQ(Describe(reader.findings),
            (std::vector<std::string>{
                "line 0, problem: Can not open file " + nowhere,
                "line 0, problem: Can not write file /dev/full",
                "line 0, problem: Can not write file the device"}));
}

// A write that fails midway leaves the earlier file as it was, and no new
// file behind: here the file size limit stops it after 4 KiB.
TEST(ImageReaderTest, ReplacesTheOutputOnlyWhenComplete) {
  TempDir dir;
  const std::string path = dir.Path("image.bin");
  ASSERT_TRUE(WriteText(path, "an earlier image"));
  Reader reader;
  // "abc" at 0 and at 2000: 06 + 20 + 00 + 126 = 14C -> B3.
  ASSERT_EQ(
      ReadImageText(reader, kHeader + kAbc0 + "S1062000616263B3\n" + kEnd), 1);
  ASSERT_EQ(reader.ImageSize(), 0x2003u);

  struct rlimit saved;
  ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
  struct rlimit limited = saved;
  limited.rlim_cur = 4096;
  const auto previous = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
  const int result = reader.WriteBinaryFile(path.c_str());
  setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, previous);

  EXPECT_EQ(result, 0);
  EXPECT_EQ(
      Describe(reader.findings),
      std::vector<std::string>{"line 0, problem: Can not write file " + path});
  EXPECT_EQ(ReadText(path), "an earlier image");
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{"image.bin"});
}

// srec_cat's files: S1 then S2 records, S5 or S6 counts, CR, LF or CR LF
// line ends, no termination record unless given a start address.
TEST(ImageReaderTest, DecodesWhatSrecCatWrites) {
  TempDir dir;
  const auto big = RandomBytes(2 << 20, 21);
  const auto first = RandomBytes(100000, 22);
  const auto second = RandomBytes(5000, 23);
  ASSERT_TRUE(WriteBytes(dir.Path("big.bin"), big));
  ASSERT_TRUE(WriteBytes(dir.Path("first.bin"), first));
  ASSERT_TRUE(WriteBytes(dir.Path("second.bin"), second));
  // "first" at 1000 and "second" at 30000, FF between.
  std::vector<uint8_t> regions(first);
  regions.resize(0x30000 - 0x1000, 0xFF);
  regions.insert(regions.end(), second.begin(), second.end());
  const std::string out = dir.Path("out.srec");
  const std::vector<std::string> twoRegions = {dir.Path("first.bin"),
                                               "-binary",
                                               "-offset",
                                               "0x1000",
                                               dir.Path("second.bin"),
                                               "-binary",
                                               "-offset",
                                               "0x30000",
                                               "-o",
                                               out,
                                               "-output-block-size=250"};
  const std::string mixed =
      "warning: data records of more than one type: S1 S2";
  // srec_cat ends a file without a termination record with its count
  // record, which matches: the file is whole, and the warning says so.
  const std::string counted = "<counted>";

  struct Case {
    const char* name;
    std::vector<std::string> args;
    const std::vector<uint8_t>* image;
    uint32_t firstAddress;
    int32_t countType;
    uint32_t dataRecords;  // 0: as srec_cat splits the regions
    uint32_t start;
    std::vector<std::string> findings;
  } cases[] = {
      // 2 MiB in 16-byte records: 20000 (hex) records, an S6 count.
      {"2 MiB, CR",
       {dir.Path("big.bin"), "-binary", "-o", out, "-output-block-size=16",
        "-line-termination=cr"},
       &big,
       0,
       6,
       0x20000,
       kNoStart,
       {mixed, counted}},
      {"two regions, CR LF",
       twoRegions,
       &regions,
       0x1000,
       5,
       0,
       kNoStart,
       {mixed, counted}},
      // srec_cat ends S2 records with an S9.
      {"two regions, LF, start address",
       twoRegions,
       &regions,
       0x1000,
       5,
       0,
       0x1000,
       {mixed,
        "warning: termination record S9 does not match the S2 data "
        "records"}},
  };
  cases[1].args.push_back("-line-termination=crlf");
  cases[2].args.push_back("-line-termination=nl");
  cases[2].args.push_back("-execution-start-address=0x1000");
  for (const auto& c : cases) {
    ASSERT_EQ(RunProgram("/usr/bin/srec_cat", c.args).status, 0) << c.name;
    Reader reader;
    reader.startAddress = kNoStart;
    EXPECT_EQ(reader.ReadImageFile(out.c_str()), 1) << c.name;
    // The count record follows the header and the data records.
    std::vector<std::string> findings = c.findings;
    for (auto& finding : findings) {
      if (finding == counted) {
        const uint32_t records = reader.countRecordValue;
        finding =
            "warning: no termination record, but the count record on "
            "line " +
            std::to_string(records + 2) + " matches the " +
            std::to_string(records) + " data records before it";
      }
    }
    EXPECT_EQ(Texts(reader.findings), findings) << c.name;
    EXPECT_EQ(reader.FirstAddress(), c.firstAddress) << c.name;
    EXPECT_TRUE(Bytes(ImageWritten(reader)) == *c.image) << c.name;
    EXPECT_EQ(reader.countRecordType, c.countType) << c.name;
    EXPECT_TRUE(reader.countMatches) << c.name;
    if (c.dataRecords != 0) {
      EXPECT_EQ(reader.dataRecords, c.dataRecords) << c.name;
    }
    EXPECT_EQ(reader.startAddress, c.start) << c.name;
  }
}

// A file checked with ScanImage() leaves an image of which addresses are
// held, not their bytes; WriteBinaryFile() writes it as it always has, as
// its gaps (`fill`), while BinaryImageWriter itself refuses such an image.
// 05 + 00 + 10 + AA + BB = 17A -> 85.
TEST(ImageReaderTest, AScannedImageIsWrittenAsItsGaps) {
  TempDir dir;
  const std::string path = dir.Path("in.srec");
  ASSERT_TRUE(WriteText(path, "S1050010AABB85\r\nS9030000FC\r\n"));
  Reader reader;
  reader.fill = 0x5A;
  reader.stream = std::fopen(path.c_str(), "rb");
  ASSERT_NE(reader.stream, nullptr);
  EXPECT_EQ(reader.ScanImage(), 1);
  std::fclose(reader.stream);
  reader.stream = nullptr;
  ASSERT_FALSE(reader.image.HoldsBytes());
  EXPECT_EQ(reader.FirstAddress(), 0x10u);
  EXPECT_EQ(reader.ImageSize(), 2u);

  const std::string out = dir.Path("out.bin");
  EXPECT_EQ(reader.WriteBinaryFile(out.c_str()), 1);
  EXPECT_EQ(ReadText(out), "ZZ");
  EXPECT_EQ(reader.problems, 0);

  BinaryImageWriter writer(reader.image);
  writer.first = 0x10;
  writer.size = 2;
  EXPECT_EQ(writer.WriteFile(dir.Path("raw.bin").c_str()), 0);
  EXPECT_EQ(writer.findings.problems, 1u);
}

}  // namespace
}  // namespace srecord_test

}  // namespace trellic
