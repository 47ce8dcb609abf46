// The block writer of any ByteSource: byte for byte what the record
// objects' own sources write for the same image, from a memory image, a
// binary stream and a source of short runs; records cut from the start of
// each range (lines worked out by hand, the checksum the one's complement
// of the low byte of count + address + data beside each); records the data
// type cannot hold refused; a failing source failing the writing.

#include "srecord/srecord_image_writer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "src/fast/thread_policy.h"
#include "srecord/binary_image.h"
#include "srecord/srecord_file.h"
#include "tests/test_support.h"

namespace trellic {

namespace srecord_test {
namespace {

const std::string HEADER = "trellic";

// The settings every writer of one comparison gets.
struct Settings {
  int32_t dataType;
  uint32_t start;
  int32_t countType;
  int32_t lineEnd;
};

void Apply(SRecordFile& file, const Settings& s) {
  file.header = reinterpret_cast<const uint8_t*>(HEADER.data());
  file.headerLength = static_cast<int32_t>(HEADER.size());
  file.dataType = s.dataType;
  file.trailerType = TrailerTypeFor(s.dataType);
  file.trailerType2 = 0;
  file.startAddress = s.start;
  file.countType = s.countType;
  file.lineEnd = s.lineEnd;
}

// Hands out the bytes of a buffer in runs of 1 to 7 bytes, one range.
class ShortRuns : public ByteSource {
 public:
  ShortRuns(uint32_t address, const std::vector<uint8_t>& bytes)
      : address_(address), bytes_(bytes) {}

  bool NextRun(uint32_t* address, const uint8_t** data,
               uint32_t* length) override {
    if (at_ >= bytes_.size()) {
      return false;
    }
    const size_t n = std::min<size_t>(1 + calls_++ % 7, bytes_.size() - at_);
    *address = address_ + static_cast<uint32_t>(at_);
    *data = bytes_.data() + at_;
    *length = static_cast<uint32_t>(n);
    at_ += n;
    return true;
  }

 private:
  uint32_t address_;
  const std::vector<uint8_t>& bytes_;
  size_t at_ = 0;
  size_t calls_ = 0;
};

// The writer over three sources of one image, and the record-by-record
// source of the library (its plain class through WriteFile(), and a class
// derived from it that collects the lines): all the same bytes.
TEST(SRecordImageWriterTest, WritesWhatTheRecordSourcesWrite) {
  TempDir dir;
  const std::string reference = dir.Path("reference.srec");
  const std::string written = dir.Path("written.srec");
  // Near the top of each type's field, so that every address byte is used.
  const uint32_t loads[] = {0, 0xEF00, 0xFFEF00, 0xFFFFEF00};
  for (const int32_t type : {1, 2, 3}) {
    for (const size_t size : {0, 1, 15, 16, 17, 4096 + 3}) {
      const std::vector<uint8_t> bytes =
          RandomBytes(size, static_cast<uint32_t>(size) + 100u * type);
      const uint32_t load = loads[type];
      for (const int32_t recordBytes : {1, 16, 250, 251, 252}) {
        if (recordBytes > MaxDataBytes(type)) {
          continue;
        }
        const auto records = static_cast<uint32_t>(
            (size + static_cast<size_t>(recordBytes) - 1) /
            static_cast<size_t>(recordBytes));
        for (const int32_t lineEnd : {LINE_END_CRLF, LINE_END_LF}) {
          const std::string name =
              "S" + std::to_string(type) + ", " + std::to_string(size) +
              " bytes in records of " + std::to_string(recordBytes) +
              (lineEnd == LINE_END_LF ? ", LF" : ", CR LF");
          const Settings settings = {type, load + 1, CountTypeFor(records),
                                     lineEnd};

          SRecordLoadImageFile plain(load, bytes.data(),
                                     static_cast<int32_t>(size), recordBytes);
          Apply(plain, settings);
          ASSERT_EQ(plain.WriteFile(reference.c_str()), 1) << name;
          const std::string expected = ReadText(reference);
          Capturing<SRecordLoadImageFile> derived(
              load, bytes.data(), static_cast<int32_t>(size), recordBytes);
          Apply(derived, settings);
          ASSERT_EQ(derived.WriteRecords(), 1) << name;
          ASSERT_EQ(derived.lines.size(), records + 3) << name;
          EXPECT_TRUE(JoinLines(derived.lines,
                                lineEnd == LINE_END_LF ? "\n" : "\r\n") ==
                      expected)
              << name;

          MemoryImage image;
          ASSERT_EQ(image.Put(load, bytes.data(), static_cast<uint32_t>(size),
                              ImageOrigin()),
                    MemoryImage::PutResult::STORED);
          MemoryImage::Reader runs(image);
          SRecordImageWriter fromImage(runs, recordBytes);
          Apply(fromImage, settings);
          EXPECT_EQ(fromImage.WriteFile(written.c_str()), 1) << name;
          EXPECT_TRUE(ReadText(written) == expected) << name << ", image";
          EXPECT_FALSE(fromImage.SourceFailed()) << name;
          // Afterwards the record fields tell the last record, as the
          // record loop leaves them.
          EXPECT_EQ(std::string(fromImage.lineBuffer),
                    std::string(plain.lineBuffer))
              << name;
          EXPECT_EQ(fromImage.recordType, plain.recordType) << name;
          EXPECT_EQ(fromImage.recordAddress, plain.recordAddress) << name;

          ASSERT_TRUE(WriteBytes(dir.Path("in.bin"), bytes));
          FILE* input = std::fopen(dir.Path("in.bin").c_str(), "rb");
          ASSERT_NE(input, nullptr);
          BinaryStreamSource stream(input, load, size);
          SRecordImageWriter fromStream(stream, recordBytes);
          Apply(fromStream, settings);
          EXPECT_EQ(fromStream.WriteFile(written.c_str()), 1) << name;
          std::fclose(input);
          EXPECT_TRUE(ReadText(written) == expected) << name << ", stream";
          EXPECT_FALSE(fromStream.SourceFailed()) << name;

          ShortRuns pieces(load, bytes);
          SRecordImageWriter fromPieces(pieces, recordBytes);
          Apply(fromPieces, settings);
          FILE* out = std::tmpfile();
          ASSERT_NE(out, nullptr);
          EXPECT_EQ(fromPieces.WriteTo(out, "out"), 1) << name;
          std::rewind(out);
          std::string text;
          for (int ch; (ch = std::fgetc(out)) != EOF;) {
            text += static_cast<char>(ch);
          }
          std::fclose(out);
          EXPECT_TRUE(text == expected) << name << ", short runs";
        }
      }
    }
  }
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  size_t at = 0;
  while (at < text.size()) {
    const size_t end = text.find("\r\n", at);
    if (end == std::string::npos) {
      lines.push_back("<no CR LF> " + text.substr(at));
      break;
    }
    lines.push_back(text.substr(at, end - at));
    at = end + 2;
  }
  return lines;
}

// Each range is cut from its own start; a range is a range however its
// bytes came (pages, a filled span between put bytes).
TEST(SRecordImageWriterTest, CutsEachRangeFromItsStart) {
  struct Block {
    uint32_t address;
    std::vector<uint8_t> bytes;
  };
  const struct {
    const char* name;
    std::vector<Block> blocks;
    bool fill;  // fill 13-1F with FF
    int32_t recordBytes;
    std::vector<std::string> lines;
  } cases[] = {
      // 05 + 10 + 01 + 02 = 18 -> E7; 04 + 12 + 03 = 19 -> E6; 05 + 20 +
      // AA + BB = 18A -> 75; the count, 3 records: 03 + 03 = 06 -> F9.
      {"two ranges in records of 2",
       {{0x10, {1, 2, 3}}, {0x20, {0xAA, 0xBB}}},
       false,
       2,
       {"S0030000FC", "S10500100102E7", "S104001203E6", "S1050020AABB75",
        "S5030003F9", "S9030000FC"}},
      // One range over two pages: 07 + 0F + FE + 01 + 02 + 03 + 04 = 11E
      // -> E1; one record: 03 + 01 = 04 -> FB.
      {"a range across a page boundary",
       {{0xFFE, {1, 2, 3, 4}}},
       false,
       16,
       {"S0030000FC", "S1070FFE01020304E1", "S5030001FB", "S9030000FC"}},
      // Filler joins the two into one range 10-21: 13 + 10 + 06 + 13 * FF
      // = D1C -> E3; then AA BB at 20 as above; 2 records: 03 + 02 = 05 ->
      // FA.
      {"a filled span between put bytes",
       {{0x10, {1, 2, 3}}, {0x20, {0xAA, 0xBB}}},
       true,
       16,
       {"S0030000FC", "S1130010010203" + std::string(26, 'F') + "E3",
        "S1050020AABB75", "S5030002FA", "S9030000FC"}},
  };
  for (const auto& c : cases) {
    MemoryImage image;
    for (const Block& block : c.blocks) {
      ASSERT_EQ(
          image.Put(block.address, block.bytes.data(),
                    static_cast<uint32_t>(block.bytes.size()), ImageOrigin()),
          MemoryImage::PutResult::STORED)
          << c.name;
    }
    if (c.fill) {
      ASSERT_TRUE(image.Fill(0x13, 0x1F, 0xFF)) << c.name;
    }
    MemoryImage::Reader runs(image);
    SRecordImageWriter writer(runs, c.recordBytes);
    Configure(writer, 1, 9);
    writer.countType = 5;
    TempDir dir;
    const std::string path = dir.Path("out.srec");
    ASSERT_EQ(writer.WriteFile(path.c_str()), 1) << c.name;
    EXPECT_EQ(LinesOf(ReadText(path)), c.lines) << c.name;
  }
}

// A record the data type's field cannot hold is refused as "Invalid
// record", once, through Error(); the file keeps what it held and no
// other file is left.
TEST(SRecordImageWriterTest, RefusesARecordPastItsField) {
  const struct {
    const char* name;
    uint32_t address;
    size_t size;
    int32_t dataType;
    int32_t recordBytes;
    bool stream;
  } cases[] = {
      {"at 10000 in S1", 0x10000, 3, 1, 16, false},
      {"from FFF0 to 1000F in S1", 0xFFF0, 0x20, 1, 16, false},
      {"the last byte at 10000 in S1", 0xFFFE, 3, 1, 16, false},
      {"a stream at FFFE in S1", 0xFFFE, 3, 1, 16, true},
      {"at 1000000 in S2", 0x1000000, 1, 2, 16, false},
      {"a stream from FFFFF0 in S2", 0xFFFFF0, 0x20, 2, 16, true},
      {"records of 251 bytes in S3", 0, 300, 3, 251, false},
      {"records of 253 bytes in S1, from a stream", 0, 300, 1, 253, true},
      {"records of no bytes", 0, 3, 1, 0, false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.Path("out.srec");
    ASSERT_TRUE(WriteText(path, "earlier\r\n"));
    const std::vector<uint8_t> bytes = RandomBytes(c.size, 9);
    ASSERT_TRUE(WriteBytes(dir.Path("in.bin"), bytes));
    FILE* input = std::fopen(dir.Path("in.bin").c_str(), "rb");
    ASSERT_NE(input, nullptr);
    MemoryImage image;
    ASSERT_EQ(image.Put(c.address, bytes.data(),
                        static_cast<uint32_t>(bytes.size()), ImageOrigin()),
              MemoryImage::PutResult::STORED);
    MemoryImage::Reader runs(image);
    BinaryStreamSource stream(input, c.address, c.size);
    SRecordImageWriter writer(c.stream ? static_cast<ByteSource&>(stream)
                                       : static_cast<ByteSource&>(runs),
                              c.recordBytes);
    Configure(writer, c.dataType, TrailerTypeFor(c.dataType));
    Messages messages;
    writer.errorStream = messages.Stream();
    EXPECT_EQ(writer.WriteFile(path.c_str()), 0) << c.name;
    std::fclose(input);
    EXPECT_EQ(messages.Text(), "Invalid record") << c.name;
    EXPECT_EQ(ReadText(path), "earlier\r\n") << c.name;
    std::vector<std::string> entries = dir.Entries();
    std::sort(entries.begin(), entries.end());
    EXPECT_EQ(entries, (std::vector<std::string>{"in.bin", "out.srec"}))
        << c.name;
  }
}

// Built on an image and left at its defaults (no header, data and trailer
// types 0, start 0), the writer takes the smallest address field that holds
// the image's highest address and the start; set types stay as set. Each
// checksum is the one's complement of the low byte of count + address +
// data.
TEST(SRecordImageWriterTest, ChoosesItsTypesFromTheImage) {
  const struct {
    const char* name;
    uint32_t address;
    std::vector<uint8_t> bytes;  // none: an empty image
    uint32_t start;
    int32_t dataType;
    int32_t trailerType;
    int32_t chosenData;
    int32_t chosenTrailer;
    std::vector<std::string> lines;
  } cases[] = {
      // The last byte at FFFF: S1. 05 + FF + FE + 01 + 02 = 205 -> FA.
      {"the last byte at FFFF",
       0xFFFE,
       {1, 2},
       0,
       0,
       0,
       1,
       9,
       {"S0030000FC", "S105FFFE0102FA", "S9030000FC"}},
      // One byte at 10000: S2. 05 + 01 + AB = B1 -> 4E; S8 04 -> FB.
      {"a byte at 10000",
       0x10000,
       {0xAB},
       0,
       0,
       0,
       2,
       8,
       {"S0030000FC", "S205010000AB4E", "S804000000FB"}},
      // The last byte at FFFFFF: still S2. 05 + FF * 3 + AB = 3AD -> 52.
      {"a byte at FFFFFF",
       0xFFFFFF,
       {0xAB},
       0,
       0,
       0,
       2,
       8,
       {"S0030000FC", "S205FFFFFFAB52", "S804000000FB"}},
      // One byte at 1000000: S3. 06 + 01 + CD = D4 -> 2B; S7 05 -> FA.
      {"a byte at 1000000",
       0x1000000,
       {0xCD},
       0,
       0,
       0,
       3,
       7,
       {"S0030000FC", "S30601000000CD2B", "S70500000000FA"}},
      // The data fits S1, the start 12345 does not: S2 for both. 05 + 10 +
      // 01 = 16 -> E9; 04 + 01 + 23 + 45 = 6D -> 92.
      {"a start past FFFF",
       0x10,
       {1},
       0x12345,
       0,
       0,
       2,
       8,
       {"S0030000FC", "S20500001001E9", "S80401234592"}},
      // Nothing held: the highest address is 0, S1 and S9.
      {"an empty image", 0, {}, 0, 0, 0, 1, 9, {"S0030000FC", "S9030000FC"}},
      // A data type set stays: S3 for a byte at 10. 06 + 10 + 01 = 17 ->
      // E8.
      {"S3 set",
       0x10,
       {1},
       0,
       3,
       7,
       3,
       7,
       {"S0030000FC", "S3060000001001E8", "S70500000000FA"}},
      // A trailer type set stays, the data type is chosen: S2 data with an
      // S9 start.
      {"S9 set",
       0x10000,
       {0xAB},
       0,
       0,
       9,
       2,
       9,
       {"S0030000FC", "S205010000AB4E", "S9030000FC"}},
  };
  for (const auto& c : cases) {
    for (const bool toStream : {false, true}) {
      const std::string name =
          std::string(c.name) + (toStream ? ", WriteTo()" : ", WriteFile()");
      MemoryImage image;
      if (!c.bytes.empty()) {
        ASSERT_EQ(
            image.Put(c.address, c.bytes.data(),
                      static_cast<uint32_t>(c.bytes.size()), ImageOrigin()),
            MemoryImage::PutResult::STORED)
            << name;
      }
      SRecordImageWriter writer(image);
      writer.startAddress = c.start;
      writer.dataType = c.dataType;
      writer.trailerType = c.trailerType;
      Messages messages;
      writer.errorStream = messages.Stream();
      TempDir dir;
      const std::string path = dir.Path("out.srec");
      if (toStream) {
        FILE* output = std::fopen(path.c_str(), "wb");
        ASSERT_NE(output, nullptr) << name;
        EXPECT_EQ(writer.WriteTo(output, "out"), 1) << name;
        std::fclose(output);
      } else {
        EXPECT_EQ(writer.WriteFile(path.c_str()), 1) << name;
      }
      EXPECT_EQ(messages.Text(), "") << name;
      EXPECT_EQ(ReadText(path), JoinLines(c.lines, "\r\n")) << name;
      EXPECT_EQ(writer.dataType, c.chosenData) << name;
      EXPECT_EQ(writer.trailerType, c.chosenTrailer) << name;
    }
  }
}

// Only data records 1 to 3 are written: a data type of 0 (which a writer
// built on a source does not choose: the source's highest address is not
// known before it is read) or another type is refused before the path is
// touched, and not written as records of that type with the data in them.
TEST(SRecordImageWriterTest, RefusesADataTypeThatIsNotData) {
  for (const int32_t dataType : {0, 5, 9}) {
    MemoryImage image;
    const uint8_t byte = 1;
    ASSERT_EQ(image.Put(0x10, &byte, 1, ImageOrigin()),
              MemoryImage::PutResult::STORED);
    MemoryImage::Reader runs(image);
    SRecordImageWriter writer(runs);
    writer.dataType = dataType;
    writer.trailerType = 9;
    Messages messages;
    writer.errorStream = messages.Stream();
    TempDir dir;
    EXPECT_EQ(writer.WriteFile(dir.Path("out.srec").c_str()), 0) << dataType;
    EXPECT_EQ(messages.Text(), "Invalid record") << dataType;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{}) << dataType;
  }
}

// Hands out ranges in runs whose lengths cycle through `lengths`.
struct Range {
  uint32_t address;
  std::vector<uint8_t> bytes;
};
class CyclingRuns : public ByteSource {
 public:
  CyclingRuns(const std::vector<Range>& ranges,
              const std::vector<uint32_t>& lengths)
      : ranges_(ranges), lengths_(lengths) {}

  bool NextRun(uint32_t* address, const uint8_t** data,
               uint32_t* length) override {
    while (range_ < ranges_.size() && at_ == ranges_[range_].bytes.size()) {
      ++range_;
      at_ = 0;
    }
    if (range_ == ranges_.size()) {
      return false;
    }
    const Range& range = ranges_[range_];
    const size_t n = std::min<size_t>(lengths_[calls_++ % lengths_.size()],
                                      range.bytes.size() - at_);
    *address = range.address + static_cast<uint32_t>(at_);
    *data = range.bytes.data() + at_;
    *length = static_cast<uint32_t>(n);
    at_ += n;
    return true;
  }

 private:
  const std::vector<Range>& ranges_;
  const std::vector<uint32_t>& lengths_;
  size_t range_ = 0;
  size_t at_ = 0;
  size_t calls_ = 0;
};

// The data lines of `ranges` in records of `recordBytes`, each range cut
// from its start, made apart from the writer (RecordLine()); up to the
// first record with a byte past `limit`.
std::vector<std::string> DataLines(const std::vector<Range>& ranges,
                                   int32_t type, size_t recordBytes,
                                   uint64_t limit = 0xFFFFFFFF) {
  std::vector<std::string> lines;
  for (const Range& range : ranges) {
    for (size_t at = 0; at < range.bytes.size(); at += recordBytes) {
      const size_t n = std::min(recordBytes, range.bytes.size() - at);
      if (range.address + at + n - 1 > limit) {
        return lines;
      }
      lines.push_back(
          RecordLine(type, range.address + static_cast<uint32_t>(at),
                     std::vector<uint8_t>(range.bytes.begin() + at,
                                          range.bytes.begin() + at + n)));
    }
  }
  return lines;
}

// Where two texts first differ, for a failure message.
std::string FirstDifference(const std::string& a, const std::string& b) {
  const auto at = std::mismatch(a.begin(), a.end(), b.begin(), b.end());
  const auto offset = static_cast<size_t>(at.first - a.begin());
  return "sizes " + std::to_string(a.size()) + " and " +
         std::to_string(b.size()) + ", first difference at " +
         std::to_string(offset) + ": \"" + a.substr(offset, 40) +
         "\" against \"" + b.substr(offset, 40) + "\"";
}

// 3 MiB, then 6000 ranges of 20 bytes 12 apart (more than a batch of the
// writer's threads holds), then 2 MiB.
std::vector<Range> SpreadRanges() {
  std::vector<Range> ranges;
  ranges.push_back({0x08000000, RandomBytes(3 << 20, 31)});
  for (uint32_t i = 0; i < 6000; ++i) {
    ranges.push_back({0x08400000 + 32 * i, RandomBytes(20, 100 + i)});
  }
  ranges.push_back({0x08600000, RandomBytes(2 << 20, 32)});
  return ranges;
}

// Past a few MiB of text, the records are encoded by a few threads (where
// the processors allow): the same lines in the same order as records cut
// one at a time, whatever runs the source gives, with the count record
// counting them all.
TEST(SRecordImageWriterTest, ALargeOutputAsItsRecordsOneByOne) {
  // The threads from 4 MiB of text on, as if the output were larger.
  const internal::PolicyForTesting policy(
      internal::ENCODE_POOL_PROCESSORS,
      internal::ENCODE_POOL_AFTER / (4 << 20));
  const std::vector<Range> spread = SpreadRanges();
  const std::vector<Range> bytewise = {{0x10000, RandomBytes(600 << 10, 33)}};
  const struct {
    const char* name;
    const std::vector<Range>* ranges;
    int32_t dataType;
    int32_t recordBytes;
    std::vector<uint32_t> runs;
    int32_t lineEnd;
  } cases[] = {
      {"16 bytes a record, runs that end inside records",
       &spread,
       3,
       16,
       {4093, 65536, 7, 300000},
       LINE_END_CRLF},
      {"250 bytes a record, line feeds", &spread, 3, 250, {65536}, LINE_END_LF},
      {"1 byte a record, in S2", &bytewise, 2, 1, {1000}, LINE_END_CRLF},
  };
  for (const auto& c : cases) {
    CyclingRuns runs(*c.ranges, c.runs);
    SRecordImageWriter writer(runs, c.recordBytes);
    Configure(writer, c.dataType, TrailerTypeFor(c.dataType));
    writer.countType = 6;
    writer.lineEnd = c.lineEnd;
    TempDir dir;
    const std::string path = dir.Path("out.srec");
    ASSERT_EQ(writer.WriteFile(path.c_str()), 1) << c.name;

    std::vector<std::string> lines =
        DataLines(*c.ranges, c.dataType, static_cast<size_t>(c.recordBytes));
    const auto records = static_cast<uint32_t>(lines.size());
    lines.insert(lines.begin(), "S0030000FC");
    lines.push_back(RecordLine(6, records, {}));
    const std::string trailer = RecordLine(TrailerTypeFor(c.dataType), 0, {});
    lines.push_back(trailer);
    const std::string expected =
        JoinLines(lines, c.lineEnd == LINE_END_LF ? "\n" : "\r\n");
    const std::string text = ReadText(path);
    EXPECT_TRUE(text == expected)
        << c.name << ": " << FirstDifference(text, expected);
    EXPECT_EQ(std::string(writer.lineBuffer), trailer + "\n") << c.name;
  }
}

// A record past its field in a large output: the records before it are
// written, it is refused as "Invalid record", and nothing after it is
// written; a write that fails fails the writing.
TEST(SRecordImageWriterTest, ALargeOutputThatCannotBeWhole) {
  const internal::PolicyForTesting policy(
      internal::ENCODE_POOL_PROCESSORS,
      internal::ENCODE_POOL_AFTER / (4 << 20));
  // 3.5 MiB at D00000: the record at 1000000 is past an S2 address.
  const std::vector<Range> crossing = {{0xD00000, RandomBytes(7 << 19, 34)}};
  const std::vector<Range> spread = SpreadRanges();
  const struct {
    const char* name;
    const std::vector<Range>* ranges;
    int32_t dataType;
    std::vector<uint32_t> runs;
    const char* output;  // null: a temporary file
    std::string message;
  } cases[] = {
      {"past S2, in a run that began before",
       &crossing,
       2,
       {4097},
       nullptr,
       "Invalid record"},
      {"past S2, at the start of a run",
       &crossing,
       2,
       {65536},
       nullptr,
       "Invalid record"},
      {"a full device",
       &spread,
       3,
       {65536},
       "/dev/full",
       "Can not write file /dev/full"},
  };
  for (const auto& c : cases) {
    CyclingRuns runs(*c.ranges, c.runs);
    SRecordImageWriter writer(runs, 16);
    Configure(writer, c.dataType, TrailerTypeFor(c.dataType));
    Messages messages;
    writer.errorStream = messages.Stream();
    FILE* out =
        c.output != nullptr ? std::fopen(c.output, "wb") : std::tmpfile();
    ASSERT_NE(out, nullptr) << c.name;
    EXPECT_EQ(writer.WriteTo(out, c.output != nullptr ? c.output : "-"), 0)
        << c.name;
    EXPECT_EQ(messages.Text(), c.message) << c.name;
    if (c.output == nullptr) {
      std::vector<std::string> lines =
          DataLines(*c.ranges, c.dataType, 16, 0xFFFFFF);
      lines.insert(lines.begin(), "S0030000FC");
      const std::string expected = JoinLines(lines, "\r\n");
      const std::string text = ReadStream(out);
      EXPECT_TRUE(text == expected)
          << c.name << ": " << FirstDifference(text, expected);
      EXPECT_EQ(writer.recordAddress, 0x1000000u) << c.name;
    }
    std::fclose(out);
  }
}

// Hands out one run, then fails.
class FailingSource : public ByteSource {
 public:
  bool NextRun(uint32_t* address, const uint8_t** data,
               uint32_t* length) override {
    if (calls_++ > 0) {
      failed_ = true;
      return false;
    }
    *address = 0x100;
    *data = bytes_;
    *length = sizeof bytes_;
    return true;
  }
  bool Failed() const override { return failed_; }

 private:
  uint8_t bytes_[40] = {};
  int calls_ = 0;
  bool failed_ = false;
};

// A source that fails fails the writing with no message of its own (the
// caller knows its source), and the file keeps what it held.
TEST(SRecordImageWriterTest, ASourceThatFailsFailsTheWriting) {
  TempDir dir;
  const std::string path = dir.Path("out.srec");
  const std::string in = dir.Path("in.bin");
  ASSERT_TRUE(WriteBytes(in, RandomBytes(100, 1)));
  const struct {
    const char* name;
    uint64_t count;  // the stream's; 0: the failing source
  } cases[] = {
      {"a file shorter than its count", 101},
      {"a file shorter than its count by a block",
       100 + BinaryStreamSource::BLOCK_SIZE},
      {"a file longer than its count", 99},
      {"a source that fails after a run", 0},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteText(path, "earlier\r\n"));
    FILE* input = std::fopen(in.c_str(), "rb");
    ASSERT_NE(input, nullptr);
    BinaryStreamSource stream(input, 0x1000, c.count);
    FailingSource failing;
    SRecordImageWriter writer(c.count != 0 ? static_cast<ByteSource&>(stream)
                                           : static_cast<ByteSource&>(failing),
                              16);
    Configure(writer, 3, 7);
    Messages messages;
    writer.errorStream = messages.Stream();
    EXPECT_EQ(writer.WriteFile(path.c_str()), 0) << c.name;
    std::fclose(input);
    EXPECT_TRUE(writer.SourceFailed()) << c.name;
    EXPECT_EQ(messages.Text(), "") << c.name;
    EXPECT_EQ(ReadText(path), "earlier\r\n") << c.name;
    EXPECT_EQ(dir.Entries().size(), 2u) << c.name;

    // The same to an open stream: a failure, with no message.
    FILE* again = std::fopen(in.c_str(), "rb");
    ASSERT_NE(again, nullptr);
    BinaryStreamSource stream2(again, 0x1000, c.count);
    FailingSource failing2;
    SRecordImageWriter writer2(c.count != 0
                                   ? static_cast<ByteSource&>(stream2)
                                   : static_cast<ByteSource&>(failing2),
                               16);
    Configure(writer2, 3, 7);
    Messages messages2;
    writer2.errorStream = messages2.Stream();
    FILE* out = std::tmpfile();
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(writer2.WriteTo(out, "out"), 0) << c.name;
    std::fclose(out);
    std::fclose(again);
    EXPECT_TRUE(writer2.SourceFailed()) << c.name;
    EXPECT_EQ(messages2.Text(), "") << c.name;
  }
}

}  // namespace
}  // namespace srecord_test

}  // namespace trellic
