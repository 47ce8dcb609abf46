// Encoding single records, the writing loop, the image sources (in memory,
// at a load address, from a stream), count records, line ends, block
// writing and writing files. Every expected line is worked out by hand; the
// checksum is the one's complement of the low byte of count + address bytes +
// data bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "srecord/srecord_file.h"
#include "tests/test_support.h"

namespace trellic {

namespace srecord_test {
namespace {

using Writer = Capturing<SRecordFile>;
using ImageWriter = Capturing<SRecordImageFile>;

struct EncodeCase {
  const char* name;
  int32_t type;
  uint32_t address;
  std::vector<uint8_t> data;
  std::string line;
};

TEST(WriteRecordTest, EncodesOneLine) {
  const EncodeCase cases[] = {
      // 03 + 00 + 00 = 03, complement FC.
      {"empty header", 0, 0, {}, "S0030000FC"},
      {"type 9 trailer", 9, 0, {}, "S9030000FC"},
      // 06 + 61 + 62 + 63 = 12C, low byte 2C, complement D3.
      {"abc", 1, 0, Bytes("abc"), "S1060000616263D3"},
      // 3-byte address: 05 + 01 + 23 + 45 + FF = 16D, complement 92.
      {"type 2", 2, 0x12345, {0xFF}, "S205012345FF92"},
      // 4-byte address: 06 + 12 + 34 + 56 + 78 + AB = 1C5, complement 3A.
      {"type 3", 3, 0x12345678, {0xAB}, "S30612345678AB3A"},
      // 04 + 12 + 34 + 56 = A0, complement 5F.
      {"type 8", 8, 0x123456, {}, "S8041234565F"},
      // 05 + 80 = 85, complement 7A.
      {"type 7", 7, 0x80000000, {}, "S705800000007A"},
      // The highest addresses each width holds, the last data byte
      // included. 05 + FF + FE + 01 + 02 = 205, complement of 05 is FA.
      {"type 1 up to FFFF", 1, 0xFFFE, {0x01, 0x02}, "S105FFFE0102FA"},
      // Count 05 (3 address bytes, 1 data byte, the checksum).
      // 05 + FF + FF + FF + 07 = 309, complement of 09 is F6.
      {"type 2 at FFFFFF", 2, 0xFFFFFF, {0x07}, "S205FFFFFF07F6"},
      // 05 + 4 * FF = 401, complement of 01 is FE.
      {"type 3 at FFFFFFFF", 3, 0xFFFFFFFF, {}, "S305FFFFFFFFFE"},
      // 13 + 16 * FF = 1003, complement of 03 is FC.
      {"16 bytes FF", 1, 0, std::vector<uint8_t>(16, 0xFF),
       "S1130000" + std::string(32, 'F') + "FC"},
      // The longest record: count FF, 252 data bytes; FF complements to 00.
      {"count FF", 1, 0, std::vector<uint8_t>(252, 0x00),
       "S1FF0000" + std::string(504, '0') + "00"},
  };
  for (const auto& c : cases) {
    Writer writer;
    writer.recordType = c.type;
    writer.recordAddress = c.address;
    writer.recordData = c.data.data();
    writer.recordLength = static_cast<int32_t>(c.data.size());
    EXPECT_EQ(writer.WriteRecord(), 1) << c.name;
    EXPECT_EQ(writer.lines, std::vector<std::string>{c.line}) << c.name;
    EXPECT_TRUE(writer.errors.empty()) << c.name;
  }
}

// Every byte value, in records long enough for the 16-byte path of the
// encoder and short enough for the byte-by-byte one.
TEST(WriteRecordTest, EncodesEveryByteValue) {
  std::vector<uint8_t> all(256);
  for (int v = 0; v < 256; ++v) {
    all[static_cast<size_t>(v)] = static_cast<uint8_t>(v);
  }
  for (const int32_t chunk : {250, 37, 16, 5, 1}) {
    for (int32_t start = 0; start < 256; start += chunk) {
      const int32_t length = std::min(chunk, 256 - start);
      Writer writer;
      writer.recordType = 1;
      writer.recordAddress = 0;
      writer.recordData = all.data() + start;
      writer.recordLength = length;
      ASSERT_EQ(writer.WriteRecord(), 1);
      ASSERT_EQ(writer.lines.size(), 1u);
      unsigned sum = static_cast<unsigned>(length + 3);
      std::string digits;
      for (int32_t i = 0; i < length; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", start + i);
        digits += pair;
        sum += static_cast<unsigned>(start + i);
      }
      char head[9];
      std::snprintf(head, sizeof head, "S1%02X0000", length + 3);
      char tail[3];
      std::snprintf(tail, sizeof tail, "%02X", ~sum & 0xFF);
      EXPECT_EQ(writer.lines[0], head + digits + tail)
          << "chunk " << chunk << " from " << start;
    }
  }
}

TEST(WriteRecordTest, PutHexByteWritesLowByteAndSumsWholeValue) {
  SRecordFile file;
  char text[3] = {};
  char* cursor = text;
  file.checksumSum = 1;
  file.PutHexByte(cursor, 0x1A5);
  EXPECT_EQ(std::string(text), "A5");
  EXPECT_EQ(cursor, text + 2);
  EXPECT_EQ(file.checksumSum, 0x1A6u);
}

TEST(WriteRecordTest, RefusesRecordsTheFormatCannotHold) {
  const std::vector<uint8_t> bytes(260, 0);
  struct Case {
    const char* name;
    int32_t type;
    int32_t length;
    uint32_t address = 0;
    bool nullData = false;
  } cases[] = {
      {"type 10", 10, 0},
      {"type -1", -1, 0},
      {"negative length", 1, -1},
      {"count 256 with 2 address bytes", 1, 253},
      {"count 256 with 3 address bytes", 2, 252},
      {"count 256 with 4 address bytes", 3, 251},
      // An address is never cut to its field: 12345 is not 2345.
      {"type 1 at 12345", 1, 2, 0x12345},
      {"type 1 at 10000", 1, 1, 0x10000},
      {"type 1, last byte past FFFF", 1, 2, 0xFFFF},
      {"type 2 at 1000000", 2, 1, 0x1000000},
      {"type 2, last byte past FFFFFF", 2, 16, 0xFFFFF8},
      {"type 3, last byte past FFFFFFFF", 3, 2, 0xFFFFFFFF},
      {"type 9 trailer at 12345678", 9, 0, 0x12345678},
      {"type 8 trailer at 1000000", 8, 0, 0x1000000},
      {"type 5 count of 10000", 5, 0, 0x10000},
      {"data at a null pointer", 1, 1, 0, true},
  };
  for (const auto& c : cases) {
    for (const int answer : {0, 1}) {
      Writer writer;
      writer.answer = answer;
      writer.recordType = c.type;
      writer.recordAddress = c.address;
      writer.recordData = c.nullData ? nullptr : bytes.data();
      writer.recordLength = c.length;
      EXPECT_EQ(writer.WriteRecord(), answer) << c.name;
      EXPECT_TRUE(writer.lines.empty()) << c.name;
      EXPECT_EQ(writer.errors, std::vector<std::string>{"Invalid record"})
          << c.name;
    }
  }
  // The largest counts are still accepted.
  for (const auto& [type, length] :
       std::vector<std::pair<int32_t, int32_t>>{{1, 252}, {2, 251}, {3, 250}}) {
    Writer writer;
    writer.recordType = type;
    writer.recordAddress = 0;
    writer.recordData = bytes.data();
    writer.recordLength = length;
    EXPECT_EQ(writer.WriteRecord(), 1) << "type " << type;
    ASSERT_EQ(writer.lines.size(), 1u);
    EXPECT_EQ(writer.lines[0].substr(0, 4), "S" + std::to_string(type) + "FF");
  }
}

TEST(WriteRecordsTest, WritesHeaderDataAndTrailer) {
  std::vector<uint8_t> image(20);
  for (size_t i = 0; i < image.size(); ++i) {
    image[i] = static_cast<uint8_t>(i);
  }
  ImageWriter writer(0, image.data(), 20);
  Configure(writer);
  EXPECT_EQ(writer.WriteRecords(), 1);
  const std::vector<std::string> expected = {
      "S0030000FC",
      // 13 + 0 + 1 + ... + F = 13 + 78 = 8B, complement 74.
      "S1130000000102030405060708090A0B0C0D0E0F74",
      // 07 + 00 + 10 + 10 + 11 + 12 + 13 = 5D, complement A2.
      "S107001010111213A2",
      "S9030000FC",
  };
  EXPECT_EQ(writer.lines, expected);
  EXPECT_EQ(writer.remaining, 0);
  // The image is supplied once.
  writer.lines.clear();
  EXPECT_EQ(writer.WriteRecords(), 1);
  EXPECT_EQ(writer.lines,
            (std::vector<std::string>{"S0030000FC", "S9030000FC"}));
}

TEST(WriteRecordsTest, HeaderAndTrailerSettings) {
  const std::vector<uint8_t> name = Bytes("HDR");
  Writer writer;
  Configure(writer);
  writer.header = name.data();
  writer.headerLength = 3;
  writer.trailerType = 9;
  writer.trailerType2 = 8;
  writer.startAddress = 0x1234;
  EXPECT_EQ(writer.WriteRecords(), 1);
  const std::vector<std::string> expected = {
      // 06 + 48 + 44 + 52 = E4, complement 1B.
      "S00600004844521B",
      // 03 + 12 + 34 = 49, complement B6.
      "S9031234B6",
      // 04 + 00 + 12 + 34 = 4A, complement B5.
      "S804001234B5",
  };
  EXPECT_EQ(writer.lines, expected);

  Writer bare;
  Configure(bare, 1, 0);
  EXPECT_EQ(bare.WriteRecords(), 1);
  EXPECT_EQ(bare.lines, std::vector<std::string>{"S0030000FC"});
}

TEST(WriteRecordsTest, BaseObjectHasNoData) {
  Writer writer;
  Configure(writer);
  EXPECT_EQ(writer.WriteRecords(), 1);
  EXPECT_EQ(writer.lines,
            (std::vector<std::string>{"S0030000FC", "S9030000FC"}));
}

TEST(WriteRecordsTest, StopsAtTheFirstLineThatFails) {
  const std::vector<uint8_t> image(40, 0x55);
  // Header, three data records, two trailers: six lines.
  for (int failAt = 1; failAt <= 6; ++failAt) {
    ImageWriter writer(0, image.data(), 40);
    Configure(writer);
    writer.trailerType2 = 8;
    writer.failAt = failAt;
    EXPECT_EQ(writer.WriteRecords(), 0) << "line " << failAt;
    EXPECT_EQ(writer.lines.size(), static_cast<size_t>(failAt - 1))
        << "line " << failAt;
    EXPECT_TRUE(writer.errors.empty()) << "line " << failAt;
  }
}

TEST(WriteRecordsTest, RefusesAHeaderTooLong) {
  const std::vector<uint8_t> name(253, 'x');
  Writer writer;
  Configure(writer);
  writer.header = name.data();
  writer.headerLength = 253;
  EXPECT_EQ(writer.WriteRecords(), 0);
  EXPECT_TRUE(writer.lines.empty());
  EXPECT_EQ(writer.errors, std::vector<std::string>{"Invalid record"});
}

struct Chunk {
  uint32_t address;
  int32_t offset;  // of the data in the image
  int32_t length;
  bool operator==(const Chunk& other) const {
    return address == other.address && offset == other.offset &&
           length == other.length;
  }
};

TEST(ImageFileTest, CutsTheImageIntoChunks) {
  struct Case {
    int32_t start;
    int32_t count;
    std::vector<Chunk> chunks;
  } cases[] = {
      {0, 0, {}},
      {0, 1, {{0, 0, 1}}},
      {0, 15, {{0, 0, 15}}},
      {0, 16, {{0, 0, 16}}},
      {0, 17, {{0, 0, 16}, {16, 16, 1}}},
      {0, 20, {{0, 0, 16}, {16, 16, 4}}},
      {8, 20, {{8, 8, 16}, {24, 24, 4}}},
  };
  const std::vector<uint8_t> image(64);
  for (const auto& c : cases) {
    SRecordImageFile file(c.start, image.data(), c.count);
    std::vector<Chunk> chunks;
    uint32_t address = 0;
    const uint8_t* data = nullptr;
    int32_t length = 0;
    while (file.NextData(&address, &data, &length)) {
      chunks.push_back(
          {address, static_cast<int32_t>(data - image.data()), length});
      ASSERT_LE(chunks.size(), 10u);
    }
    EXPECT_EQ(length, 0);
    EXPECT_EQ(chunks, c.chunks) << "start " << c.start << " count " << c.count;
  }
}

class WriteFileTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(WriteFileTest, EveryLineEndsInCrLf) {
  const std::vector<uint8_t> image = Bytes("abc");
  Reporting<SRecordImageFile> file(0, image.data(), 3);
  Configure(file);
  const std::string path = dir_.Path("abc.srec");
  EXPECT_EQ(file.WriteFile(path.c_str()), 1);
  EXPECT_EQ(ReadText(path), "S0030000FC\r\nS1060000616263D3\r\nS9030000FC\r\n");
  EXPECT_EQ(file.stream, nullptr);
}

TEST_F(WriteFileTest, DefaultWriteLineTurnsEveryLineFeedIntoCrLf) {
  const std::string path = dir_.Path("lines");
  SRecordFile file;
  file.stream = std::fopen(path.c_str(), "w");
  ASSERT_NE(file.stream, nullptr);
  EXPECT_EQ(file.WriteLine("a\nb\n"), 1);
  EXPECT_EQ(file.WriteLine("\n"), 1);
  EXPECT_EQ(file.WriteLine("no end"), 1);
  EXPECT_EQ(file.WriteLine(""), 1);
  std::fclose(file.stream);
  file.stream = nullptr;
  EXPECT_EQ(ReadText(path), "a\r\nb\r\n\r\nno end");
}

TEST_F(WriteFileTest, ReportsWhatCannotBeWritten) {
  const std::string missing = dir_.Path("missing/out.srec");
  struct Case {
    const char* name;
    std::string path;
    std::string error;
  } cases[] = {
      {"missing folder", missing, "Can not open file " + missing},
      {"full device", "/dev/full", "Can not write file /dev/full"},
  };
  const std::vector<uint8_t> image(100, 1);
  for (const auto& c : cases) {
    for (const int answer : {0, 1}) {
      Reporting<SRecordImageFile> file(0, image.data(), 100);
      Configure(file);
      file.answer = answer;
      EXPECT_EQ(file.WriteFile(c.path.c_str()), answer) << c.name;
      EXPECT_EQ(file.errors, std::vector<std::string>{c.error}) << c.name;
    }
  }
  EXPECT_FALSE(Exists(missing));
}

TEST_F(WriteFileTest, ReportsAFailedLineOnceAndAnInvalidRecordOnlyAsSuch) {
  const std::string path = dir_.Path("out.srec");
  Capturing<SRecordFile> failing;
  Configure(failing);
  failing.failAt = 2;
  EXPECT_EQ(failing.WriteFile(path.c_str()), 0);
  EXPECT_EQ(failing.errors,
            std::vector<std::string>{"Can not write file " + path});

  const std::vector<uint8_t> name(253, 'x');
  Reporting<SRecordFile> invalid;
  Configure(invalid);
  invalid.header = name.data();
  invalid.headerLength = 253;
  EXPECT_EQ(invalid.WriteFile(path.c_str()), 0);
  EXPECT_EQ(invalid.errors, std::vector<std::string>{"Invalid record"});
}

TEST_F(WriteFileTest, DefaultWriteLineWithBareLineFeeds) {
  const std::string path = dir_.Path("lines");
  SRecordFile file;
  file.lineEnd = LINE_END_LF;
  file.stream = std::fopen(path.c_str(), "w");
  ASSERT_NE(file.stream, nullptr);
  EXPECT_EQ(file.WriteLine("a\nb\n"), 1);
  EXPECT_EQ(file.WriteLine("\n"), 1);
  EXPECT_EQ(file.WriteLine("no end"), 1);
  std::fclose(file.stream);
  file.stream = nullptr;
  EXPECT_EQ(ReadText(path), "a\nb\n\nno end");
}

// Supplies the records of a list, with data from a buffer of zeros or at a
// null pointer, then no more.
class ListSource : public SRecordFile {
 public:
  struct Record {
    uint32_t address;
    int32_t length;
    bool nullData;
  };

  int NextData(uint32_t* address, const uint8_t** data,
               int32_t* length) override {
    if (next >= records.size()) {
      return 0;
    }
    const Record& record = records[next++];
    *address = record.address;
    *data = record.nullData ? nullptr : zeros;
    *length = record.length;
    return 1;
  }

  std::vector<Record> records;
  size_t next = 0;
  uint8_t zeros[256] = {};
};

// A record NextData() supplies that its type cannot hold fails the whole
// writing with "Invalid record": nothing is written for it, and the file
// keeps what it held.
TEST_F(WriteFileTest, ARecordPastItsFieldFailsTheWholeFile) {
  const struct {
    const char* name;
    int32_t type;
    std::vector<ListSource::Record> records;
    size_t linesBefore;  // the header and the records that fit
  } cases[] = {
      {"S1 at 10000 after one that fits",
       1,
       {{0xFFF0, 16, false}, {0x10000, 1, false}},
       2},
      {"S1 whose last byte is at 10000", 1, {{0xFFFF, 2, false}}, 1},
      {"S2 at 1000000", 2, {{0x1000000, 1, false}}, 1},
      {"S2 whose last byte is past FFFFFF", 2, {{0xFFFFF8, 16, false}}, 1},
      {"S3 whose last byte would wrap to 0", 3, {{0xFFFFFFFF, 2, false}}, 1},
      {"3 bytes at a null pointer", 1, {{0, 3, true}}, 1},
  };
  const std::string path = dir_.Path("out.srec");
  for (const auto& c : cases) {
    Capturing<ListSource> captured;
    Configure(captured, c.type, TrailerTypeFor(c.type));
    captured.records = c.records;
    EXPECT_EQ(captured.WriteRecords(), 0) << c.name;
    EXPECT_EQ(captured.lines.size(), c.linesBefore) << c.name;
    EXPECT_EQ(captured.errors, std::vector<std::string>{"Invalid record"})
        << c.name;

    ASSERT_TRUE(WriteText(path, "earlier\r\n"));
    Reporting<ListSource> file;
    Configure(file, c.type, TrailerTypeFor(c.type));
    file.records = c.records;
    EXPECT_EQ(file.WriteFile(path.c_str()), 0) << c.name;
    EXPECT_EQ(file.errors, std::vector<std::string>{"Invalid record"})
        << c.name;
    EXPECT_EQ(ReadText(path), "earlier\r\n") << c.name;
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"out.srec"}) << c.name;
  }
}

// An input file holding `bytes`, open for reading until the object goes.
class InputFile {
 public:
  InputFile(const TempDir& dir, const std::vector<uint8_t>& bytes) {
    static int files = 0;
    const std::string path = dir.Path("input" + std::to_string(files++));
    if (WriteBytes(path, bytes)) {
      stream_ = std::fopen(path.c_str(), "rb");
    }
    EXPECT_NE(stream_, nullptr) << path;
  }
  ~InputFile() {
    if (stream_ != nullptr) {
      std::fclose(stream_);
    }
  }
  InputFile(const InputFile&) = delete;
  InputFile& operator=(const InputFile&) = delete;

  FILE* Get() const { return stream_; }

 private:
  FILE* stream_ = nullptr;
};

// A writing by an object of the library's own class (a Reporting<> would
// make it a derived one): to `path`, its messages to `messages`, any input
// in `dir`.
using PlainWrite =
    std::function<int(const TempDir& dir, const char* path, FILE* messages)>;

// The library's own sources, written a block at a time, refuse the same
// records as the record-by-record path, and leave the file as it was.
TEST(BlockWritingTest, RefusesARecordPastItsField) {
  static const std::vector<uint8_t> bytes(0x10001, 0xA5);
  const struct {
    const char* name;
    PlainWrite write;
  } cases[] = {
      {"memory image of 10001 bytes in S1",
       [](const TempDir&, const char* path, FILE* messages) {
         SRecordImageFile file(0, bytes.data(), 0x10001);
         Configure(file, 1, 9);
         file.errorStream = messages;
         return file.WriteFile(path);
       }},
      {"image at FFFE, last byte at 10000, in S1",
       [](const TempDir&, const char* path, FILE* messages) {
         SRecordLoadImageFile file(0xFFFE, bytes.data(), 3);
         Configure(file, 1, 9);
         file.errorStream = messages;
         return file.WriteFile(path);
       }},
      {"image at FFFFFFFE that would wrap, in S3",
       [](const TempDir&, const char* path, FILE* messages) {
         SRecordLoadImageFile file(0xFFFFFFFE, bytes.data(), 3);
         Configure(file, 3, 7);
         file.errorStream = messages;
         return file.WriteFile(path);
       }},
      // The sources refuse an image past FFFFFFFF whatever the caller: in
      // records of 2 bytes the second would start at 0 and fit its field.
      {"streamed image at FFFFFFFE that would wrap, in S3",
       [](const TempDir& dir, const char* path, FILE* messages) {
         InputFile input(dir, std::vector<uint8_t>(3, 0xA5));
         SRecordStreamImageFile file(input.Get(), 0xFFFFFFFE, 3, 2);
         Configure(file, 3, 7);
         file.errorStream = messages;
         return file.WriteFile(path);
       }},
      {"image at FFFFFFFE that would wrap, record by record",
       [](const TempDir&, const char* path, FILE* messages) {
         CountingNextData<SRecordLoadImageFile> file(0xFFFFFFFE, bytes.data(),
                                                     3, 2);
         Configure(file, 3, 7);
         file.errorStream = messages;
         return file.WriteFile(path);
       }},
      {"streamed image at FFFE in S1",
       [](const TempDir& dir, const char* path, FILE* messages) {
         InputFile input(dir, std::vector<uint8_t>(3, 0xA5));
         SRecordStreamImageFile file(input.Get(), 0xFFFE, 3);
         Configure(file, 1, 9);
         file.errorStream = messages;
         return file.WriteFile(path);
       }},
      {"records of 253 bytes in S1",
       [](const TempDir&, const char* path, FILE* messages) {
         SRecordLoadImageFile file(0, bytes.data(), 253, 253);
         Configure(file, 1, 9);
         file.errorStream = messages;
         return file.WriteFile(path);
       }},
      {"streamed records of 251 bytes in S3",
       [](const TempDir& dir, const char* path, FILE* messages) {
         InputFile input(dir, std::vector<uint8_t>(251, 0xA5));
         SRecordStreamImageFile file(input.Get(), 0, 251, 251);
         Configure(file, 3, 7);
         file.errorStream = messages;
         return file.WriteFile(path);
       }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.Path("out.srec");
    ASSERT_TRUE(WriteText(path, "earlier\r\n"));
    Messages messages;
    EXPECT_EQ(c.write(dir, path.c_str(), messages.Stream()), 0) << c.name;
    EXPECT_EQ(messages.Text(), "Invalid record") << c.name;
    EXPECT_EQ(ReadText(path), "earlier\r\n") << c.name;
    for (const auto& entry : dir.Entries()) {
      EXPECT_NE(entry[0], '.') << c.name << ": " << entry << " left";
    }
  }
}

// A null image with bytes to write is refused as a null pointer from
// NextData() is, never read.
TEST(BlockWritingTest, RefusesANullImage) {
  const struct {
    const char* name;
    PlainWrite write;
  } cases[] = {
      {"memory image",
       [](const TempDir&, const char* path, FILE* messages) {
         SRecordImageFile file(0, nullptr, 3);
         Configure(file);
         file.errorStream = messages;
         return file.WriteFile(path);
       }},
      {"image at a load address",
       [](const TempDir&, const char* path, FILE* messages) {
         SRecordLoadImageFile file(0, nullptr, 3);
         Configure(file);
         file.errorStream = messages;
         return file.WriteFile(path);
       }},
      {"image at a load address, record by record",
       [](const TempDir&, const char* path, FILE* messages) {
         CountingNextData<SRecordLoadImageFile> file(0, nullptr, 3);
         Configure(file);
         file.errorStream = messages;
         return file.WriteFile(path);
       }},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.Path("out.srec");
    ASSERT_TRUE(WriteText(path, "earlier\r\n"));
    Messages messages;
    EXPECT_EQ(c.write(dir, path.c_str(), messages.Stream()), 0) << c.name;
    EXPECT_EQ(messages.Text(), "Invalid record") << c.name;
    EXPECT_EQ(ReadText(path), "earlier\r\n") << c.name;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.srec"}) << c.name;
  }
}

// A stream input that does not hold exactly `count` bytes fails the
// writing with no message (the caller reports it), sets readFailed, and the
// file keeps what it held.
TEST(StreamImageFileTest, AnInputOfAnotherSizeFailsTheWriting) {
  constexpr int32_t kBlock = SRecordStreamImageFile::INPUT_BLOCK_SIZE;
  const struct {
    const char* name;
    size_t bytes;  // in the input; a folder if SIZE_MAX
    int32_t count;
  } cases[] = {
      {"fewer bytes than count", 40, 41},
      {"more bytes than count", 41, 40},
      {"bytes where count is 0", 1, 0},
      {"fewer bytes than count, past a block", kBlock + 10, kBlock + 11},
      {"more bytes than count, a whole block", kBlock + 1, kBlock},
      {"an input that cannot be read", SIZE_MAX, 40},
  };
  for (const auto& c : cases) {
    for (const bool derived : {false, true}) {
      const std::string name =
          std::string(c.name) +
          (derived ? ", record by record" : ", block writing");
      TempDir dir;
      const std::string path = dir.Path("out.srec");
      ASSERT_TRUE(WriteText(path, "earlier\r\n"));
      FILE* input = nullptr;
      if (c.bytes == SIZE_MAX) {
        input = std::fopen(dir.Path("").c_str(), "rb");
      } else {
        ASSERT_TRUE(WriteBytes(dir.Path("in.bin"),
                               std::vector<uint8_t>(c.bytes, 0x11)));
        input = std::fopen(dir.Path("in.bin").c_str(), "rb");
      }
      ASSERT_NE(input, nullptr) << name;
      int result = 0;
      bool readFailed = false;
      std::string message;
      if (derived) {
        Reporting<SRecordStreamImageFile> file(input, 0x1000, c.count);
        Configure(file, 3, 7);
        result = file.WriteFile(path.c_str());
        readFailed = file.readFailed;
        for (const auto& error : file.errors) {
          message += error;
        }
      } else {
        Messages messages;
        SRecordStreamImageFile file(input, 0x1000, c.count);
        Configure(file, 3, 7);
        file.errorStream = messages.Stream();
        result = file.WriteFile(path.c_str());
        readFailed = file.readFailed;
        message = messages.Text();
      }
      std::fclose(input);
      EXPECT_EQ(result, 0) << name;
      EXPECT_TRUE(readFailed) << name;
      EXPECT_EQ(message, "") << name;
      EXPECT_EQ(ReadText(path), "earlier\r\n") << name;
      std::vector<std::string> entries = dir.Entries();
      std::sort(entries.begin(), entries.end());
      const std::vector<std::string> expected =
          c.bytes == SIZE_MAX ? std::vector<std::string>{"out.srec"}
                              : std::vector<std::string>{"in.bin", "out.srec"};
      EXPECT_EQ(entries, expected) << name;
    }
  }
}

struct SourceCase {
  const char* name;
  uint32_t load;
  std::vector<uint8_t> bytes;
  int32_t recordBytes;
  int32_t dataType;
  int32_t trailerType;
  uint32_t start;
  int32_t countType;
  std::vector<std::string> lines;
  std::string header = "";
};

void Apply(SRecordFile& file, const SourceCase& c) {
  Configure(file, c.dataType, c.trailerType);
  file.startAddress = c.start;
  file.countType = c.countType;
  if (!c.header.empty()) {
    file.header = reinterpret_cast<const uint8_t*>(c.header.data());
    file.headerLength = static_cast<int32_t>(c.header.size());
  }
}

// The memory and the stream source at a load address, each written a
// block at a time (the library's own class) and record by record (a
// derived class, through the default WriteLine() and through an override
// of it), with either line end. All give the same lines, worked out here
// by hand.
TEST(SourcesTest, WriteTheLinesWorkedOutByHand) {
  const std::vector<uint8_t> zeros253(253, 0);
  const SourceCase cases[] = {
      {"3 bytes at 08000000 in S3, start 08000100",
       0x08000000,
       {1, 2, 3},
       16,
       3,
       7,
       0x08000100,
       0,
       {"S0030000FC",
        // 08 + 08 + 00 + 00 + 00 + 01 + 02 + 03 = 16, complement E9.
        "S30808000000010203E9",
        // 05 + 08 + 00 + 01 + 00 = 0E, complement F1.
        "S70508000100F1"}},
      {"records of 1 byte",
       0,
       Bytes("abc"),
       1,
       1,
       9,
       0,
       0,
       {"S0030000FC",
        // 04 + 00 + 00 + 61 = 65, complement 9A.
        "S1040000619A",
        // 04 + 00 + 01 + 62 = 67, complement 98.
        "S10400016298",
        // 04 + 00 + 02 + 63 = 69, complement 96.
        "S10400026396", "S9030000FC"}},
      {"records of 5 bytes at 1000",
       0x1000,
       Bytes("abcdefg"),
       5,
       1,
       9,
       0x1000,
       0,
       {"S0030000FC",
        // 08 + 10 + 00 + (61 + 62 + 63 + 64 + 65 = 1EF) = 207, complement
        // of 07 is F8.
        "S10810006162636465F8",
        // 05 + 10 + 05 + 66 + 67 = E7, complement 18.
        "S1051005666718",
        // 03 + 10 + 00 = 13, complement EC.
        "S9031000EC"}},
      {"records of 252 bytes",
       0,
       zeros253,
       252,
       1,
       9,
       0,
       0,
       {"S0030000FC",
        // Count FF with 2 address bytes: 252 data bytes; FF complements
        // to 00.
        "S1FF0000" + std::string(504, '0') + "00",
        // 04 + 00 + FC + 00 = 100, complement of 00 is FF.
        "S10400FC00FF", "S9030000FC"}},
      {"an image ending at FFFFFFFF",
       0xFFFFFFFE,
       {0xAA, 0xBB},
       16,
       3,
       7,
       0xFFFFFFFE,
       0,
       {"S0030000FC",
        // 07 + FF + FF + FF + FE (3FB) + AA + BB = 567, complement of 67
        // is 98.
        "S307FFFFFFFEAABB98",
        // 05 + 3FB = 400, complement of 00 is FF.
        "S705FFFFFFFEFF"}},
      {"a record of 1 byte at FFFFFFFF",
       0xFFFFFFFE,
       {0xAA, 0xBB},
       1,
       3,
       7,
       0xFFFFFFFE,
       0,
       {"S0030000FC",
        // 06 + 3FB + AA = 4AB, complement of AB is 54.
        "S306FFFFFFFEAA54",
        // 06 + FF + FF + FF + FF (3FC) + BB = 4BD, complement of BD is 42.
        "S306FFFFFFFFBB42", "S705FFFFFFFEFF"}},
      {"an S5 count of 3 records",
       0,
       Bytes("abc"),
       1,
       1,
       9,
       0,
       5,
       {"S0030000FC", "S1040000619A", "S10400016298", "S10400026396",
        // 03 + 00 + 03 = 06, complement F9.
        "S5030003F9", "S9030000FC"}},
      {"an S6 count of 3 records",
       0,
       Bytes("abc"),
       1,
       1,
       9,
       0,
       6,
       {"S0030000FC", "S1040000619A", "S10400016298", "S10400026396",
        // 04 + 00 + 00 + 03 = 07, complement F8.
        "S604000003F8", "S9030000FC"}},
      {"an S5 count of no records",
       0,
       {},
       16,
       1,
       9,
       0,
       5,
       // 03 + 00 + 00 = 03, complement FC.
       {"S0030000FC", "S5030000FC", "S9030000FC"}},
      {"a header text",
       0,
       Bytes("abc"),
       16,
       1,
       9,
       0,
       0,
       {// 06 + 48 + 44 + 52 = E4, complement 1B.
        "S00600004844521B", "S1060000616263D3", "S9030000FC"},
       "HDR"},
  };
  for (const auto& c : cases) {
    const auto count = static_cast<int32_t>(c.bytes.size());
    for (const int32_t lineEnd : {LINE_END_CRLF, LINE_END_LF}) {
      const std::string end = lineEnd == LINE_END_LF ? "\n" : "\r\n";
      const std::string text = JoinLines(c.lines, end);
      TempDir dir;
      const std::string path = dir.Path("out.srec");
      // `captured` overrides WriteLine(), `derived` only NextData(),
      // `plain` nothing.
      auto check = [&](auto& captured, auto& derived, auto& plain,
                       const char* source) {
        const std::string name = std::string(c.name) + ", " + source +
                                 (lineEnd == LINE_END_LF ? ", LF" : ", CR LF");
        Apply(captured, c);
        Apply(derived, c);
        Apply(plain, c);
        captured.lineEnd = derived.lineEnd = plain.lineEnd = lineEnd;
        EXPECT_EQ(captured.WriteRecords(), 1) << name;
        EXPECT_EQ(captured.lines, c.lines) << name << ", WriteLine overridden";
        EXPECT_TRUE(captured.errors.empty()) << name;
        EXPECT_EQ(derived.WriteFile(path.c_str()), 1) << name;
        EXPECT_EQ(ReadText(path), text) << name << ", record by record";
        EXPECT_EQ(plain.WriteFile(path.c_str()), 1) << name;
        EXPECT_EQ(ReadText(path), text) << name << ", block writing";
      };
      {
        Capturing<SRecordLoadImageFile> captured(c.load, c.bytes.data(), count,
                                                 c.recordBytes);
        CountingNextData<SRecordLoadImageFile> derived(c.load, c.bytes.data(),
                                                       count, c.recordBytes);
        SRecordLoadImageFile plain(c.load, c.bytes.data(), count,
                                   c.recordBytes);
        check(captured, derived, plain, "memory");
      }
      {
        InputFile in1(dir, c.bytes);
        InputFile in2(dir, c.bytes);
        InputFile in3(dir, c.bytes);
        Capturing<SRecordStreamImageFile> captured(in1.Get(), c.load, count,
                                                   c.recordBytes);
        CountingNextData<SRecordStreamImageFile> derived(in2.Get(), c.load,
                                                         count, c.recordBytes);
        SRecordStreamImageFile plain(in3.Get(), c.load, count, c.recordBytes);
        check(captured, derived, plain, "stream");
      }
    }
  }
}

// The count record holds the number of data records written; 65536 does
// not fit S5 and is refused, before the trailer and with the file kept.
TEST(SourcesTest, ACountThatDoesNotFitItsTypeIsRefused) {
  const struct {
    const char* name;
    int32_t records;
    int32_t countType;
    std::string line;  // empty: refused
  } cases[] = {
      // 03 + FF + FF = 201, complement of 01 is FE.
      {"65535 records in S5", 65535, 5, "S503FFFFFE"},
      // 04 + 01 + 00 + 00 = 05, complement FA.
      {"65536 records in S6", 65536, 6, "S604010000FA"},
      {"65536 records in S5", 65536, 5, ""},
  };
  const std::vector<uint8_t> zeros(65536, 0);
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.Path("out.srec");
    ASSERT_TRUE(WriteText(path, "earlier\r\n"));
    const size_t records = static_cast<size_t>(c.records);

    Capturing<SRecordLoadImageFile> captured(0, zeros.data(), c.records, 1);
    Configure(captured);
    captured.countType = c.countType;
    const int written = captured.WriteRecords();
    SRecordLoadImageFile plain(0, zeros.data(), c.records, 1);
    Configure(plain);
    plain.countType = c.countType;
    Messages messages;
    plain.errorStream = messages.Stream();
    const int replaced = plain.WriteFile(path.c_str());

    if (c.line.empty()) {
      EXPECT_EQ(written, 0) << c.name;
      EXPECT_EQ(captured.errors, std::vector<std::string>{"Invalid record"})
          << c.name;
      // The header and the data records, nothing after them.
      EXPECT_EQ(captured.lines.size(), records + 1) << c.name;
      EXPECT_EQ(replaced, 0) << c.name;
      EXPECT_EQ(messages.Text(), "Invalid record") << c.name;
      EXPECT_EQ(ReadText(path), "earlier\r\n") << c.name;
      EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out.srec"}) << c.name;
      continue;
    }
    EXPECT_EQ(written, 1) << c.name;
    ASSERT_EQ(captured.lines.size(), records + 3) << c.name;
    EXPECT_EQ(captured.lines[records + 1], c.line) << c.name;
    EXPECT_EQ(captured.lines[records + 2], "S9030000FC") << c.name;
    EXPECT_EQ(replaced, 1) << c.name << ": " << messages.Text();
    EXPECT_TRUE(ReadText(path) == JoinLines(captured.lines, "\r\n")) << c.name;
  }
}

// With Error() answering 1 the writing carries on past a refused record;
// the count holds the records written, not those supplied.
TEST(WriteRecordsTest, ACountRecordCountsOnlyTheRecordsWritten) {
  Capturing<ListSource> writer;
  Configure(writer);
  writer.countType = 5;
  writer.answer = 1;
  writer.records = {{0x10, 1, false}, {0x12345, 1, false}, {0x20, 1, false}};
  EXPECT_EQ(writer.WriteRecords(), 1);
  const std::vector<std::string> expected = {
      "S0030000FC",
      // 04 + 00 + 10 + 00 = 14, complement EB.
      "S104001000EB",
      // 04 + 00 + 20 + 00 = 24, complement DB.
      "S104002000DB",
      // 03 + 00 + 02 = 05, complement FA.
      "S5030002FA",
      "S9030000FC",
  };
  EXPECT_EQ(writer.lines, expected);
  EXPECT_EQ(writer.errors, std::vector<std::string>{"Invalid record"});
}

// The library's own sources are written a block at a time, past NextData()
// and WriteLine(). A class derived from them gets every line, in order and
// with a plain line feed, and NextData() once per record and once more;
// the plain class writes those very lines, with either line end, and a
// reader finds the image, the count and the start address in them.
// Afterwards both describe the last record, the trailer.
TEST(BlockWritingTest, WritesTheLinesAnOverrideReceives) {
  const size_t sizes[] = {0, 1, 15, 16, 17, 4096 + 3};
  // Loads near the top of each field, so that every address byte is used.
  const uint32_t loads[] = {0, 0xEF00, 0xFFEF00, 0xFFFFEF00};
  TempDir dir;
  const std::string crlfPath = dir.Path("crlf.srec");
  const std::string lfPath = dir.Path("lf.srec");
  auto compare = [&](const std::string& name, auto& counted, auto& plain,
                     auto& plainLf, uint32_t load,
                     const std::vector<uint8_t>& image, int32_t recordBytes,
                     int32_t type) {
    const size_t records =
        (image.size() + static_cast<size_t>(recordBytes) - 1) /
        static_cast<size_t>(recordBytes);
    for (SRecordFile* file : {static_cast<SRecordFile*>(&counted),
                              static_cast<SRecordFile*>(&plain),
                              static_cast<SRecordFile*>(&plainLf)}) {
      Configure(*file, type, TrailerTypeFor(type));
      file->startAddress = load;
      file->countType = CountTypeFor(static_cast<uint32_t>(records));
    }
    plainLf.lineEnd = LINE_END_LF;
    ASSERT_EQ(counted.WriteRecords(), 1) << name;
    ASSERT_EQ(plain.WriteFile(crlfPath.c_str()), 1) << name;
    ASSERT_EQ(plainLf.WriteFile(lfPath.c_str()), 1) << name;

    // Header, data records, count, trailer.
    ASSERT_EQ(counted.lines.size(), records + 3) << name;
    EXPECT_EQ(counted.nextDataCalls, static_cast<int>(records) + 1) << name;
    for (const auto& line : counted.lines) {
      EXPECT_EQ(line.find_first_of("\r<"), std::string::npos)
          << name << ": " << line;
    }
    EXPECT_TRUE(ReadText(crlfPath) == JoinLines(counted.lines, "\r\n"))
        << name << ", CR LF";
    EXPECT_TRUE(ReadText(lfPath) == JoinLines(counted.lines, "\n"))
        << name << ", LF";

    SRecordImageReader reader;
    EXPECT_EQ(reader.ReadImageFile(crlfPath.c_str()), 1) << name;
    EXPECT_TRUE(reader.findings.empty()) << name;
    EXPECT_EQ(reader.dataRecords, records) << name;
    EXPECT_EQ(reader.countRecordValue, records) << name;
    EXPECT_TRUE(reader.countMatches) << name;
    EXPECT_EQ(reader.startAddress, load) << name;
    EXPECT_EQ(reader.DataBytes(), image.size()) << name;
    size_t wrong = 0;
    for (size_t i = 0; i < image.size(); ++i) {
      wrong += reader.ByteAt(load + static_cast<uint32_t>(i)) != image[i];
    }
    EXPECT_EQ(wrong, 0u) << name;

    const std::string trailer = counted.lines.back() + "\n";
    for (SRecordFile* file : {static_cast<SRecordFile*>(&counted),
                              static_cast<SRecordFile*>(&plain),
                              static_cast<SRecordFile*>(&plainLf)}) {
      EXPECT_EQ(file->recordType, TrailerTypeFor(type)) << name;
      EXPECT_EQ(file->recordAddress, load) << name;
      EXPECT_EQ(file->recordLength, 0) << name;
      EXPECT_EQ(std::string(file->lineBuffer), trailer) << name;
    }
  };
  for (const int32_t type : {1, 2, 3}) {
    for (const size_t size : sizes) {
      const std::string where =
          "S" + std::to_string(type) + ", " + std::to_string(size) + " bytes";
      // The memory image: the byte at offset A has address A, here from 3.
      const std::vector<uint8_t> buffer =
          RandomBytes(size + 3, static_cast<uint32_t>(size));
      const std::vector<uint8_t> image(buffer.begin() + 3, buffer.end());
      const auto count = static_cast<int32_t>(size);
      {
        Capturing<CountingNextData<SRecordImageFile>> counted(3, buffer.data(),
                                                              count);
        SRecordImageFile plain(3, buffer.data(), count);
        SRecordImageFile plainLf(3, buffer.data(), count);
        compare("memory image, " + where, counted, plain, plainLf, 3, image,
                SRecordImageFile::CHUNK_SIZE, type);
      }
      for (const int32_t recordBytes : {1, 16, MaxDataBytes(type)}) {
        const std::string name =
            where + " in records of " + std::to_string(recordBytes);
        const uint32_t load = loads[type];
        {
          Capturing<CountingNextData<SRecordLoadImageFile>> counted(
              load, image.data(), count, recordBytes);
          SRecordLoadImageFile plain(load, image.data(), count, recordBytes);
          SRecordLoadImageFile plainLf(load, image.data(), count, recordBytes);
          compare("load image, " + name, counted, plain, plainLf, load, image,
                  recordBytes, type);
        }
        {
          InputFile in1(dir, image);
          InputFile in2(dir, image);
          InputFile in3(dir, image);
          Capturing<CountingNextData<SRecordStreamImageFile>> counted(
              in1.Get(), load, count, recordBytes);
          SRecordStreamImageFile plain(in2.Get(), load, count, recordBytes);
          SRecordStreamImageFile plainLf(in3.Get(), load, count, recordBytes);
          compare("stream image, " + name, counted, plain, plainLf, load, image,
                  recordBytes, type);
        }
      }
    }
  }
  // Past the stream's block of input, whose size no record size here
  // divides but 16.
  const size_t size =
      2 * static_cast<size_t>(SRecordStreamImageFile::INPUT_BLOCK_SIZE) + 5;
  const std::vector<uint8_t> image = RandomBytes(size, 5);
  const auto count = static_cast<int32_t>(size);
  for (const int32_t recordBytes : {16, 250}) {
    const std::string name = "stream image of 2 blocks + 5 in records of " +
                             std::to_string(recordBytes);
    InputFile in1(dir, image);
    InputFile in2(dir, image);
    InputFile in3(dir, image);
    Capturing<CountingNextData<SRecordStreamImageFile>> counted(
        in1.Get(), 0x08000000, count, recordBytes);
    SRecordStreamImageFile plain(in2.Get(), 0x08000000, count, recordBytes);
    SRecordStreamImageFile plainLf(in3.Get(), 0x08000000, count, recordBytes);
    compare(name, counted, plain, plainLf, 0x08000000, image, recordBytes, 3);
  }
}

// With no trailer the last record is a data record; the line buffer holds
// its line after writing, whichever way the records were written.
TEST(WriteRecordsTest, LeavesTheLastDataLineInTheLineBuffer) {
  TempDir dir;
  const std::string path = dir.Path("out.srec");
  // 06 + 61 + 62 + 63 = 12C, complement of 2C is D3.
  const std::string last = "S1060000616263D3\n";
  const std::vector<uint8_t> abc = Bytes("abc");
  // `length`: what the record fields hold after: the last record's, or 0
  // where NextData() was asked once more and said so in its outputs.
  auto check = [&](SRecordFile& file, const char* name, int32_t length) {
    Configure(file, 1, 0);
    EXPECT_EQ(file.WriteFile(path.c_str()), 1) << name;
    EXPECT_EQ(ReadText(path), "S0030000FC\r\nS1060000616263D3\r\n") << name;
    EXPECT_EQ(std::string(file.lineBuffer), last) << name;
    EXPECT_EQ(file.recordType, 1) << name;
    EXPECT_EQ(file.recordLength, length) << name;
  };
  // Its NextData() stores a length of 0 when nothing remains.
  SRecordImageFile image(0, abc.data(), 3);
  check(image, "memory image", 0);
  SRecordLoadImageFile load(0, abc.data(), 3);
  check(load, "load image", 3);
  CountingNextData<SRecordLoadImageFile> derived(0, abc.data(), 3);
  check(derived, "load image, derived", 3);
  InputFile input(dir, abc);
  SRecordStreamImageFile stream(input.Get(), 0, 3);
  check(stream, "stream image", 3);
}

}  // namespace
}  // namespace srecord_test

}  // namespace trellic
