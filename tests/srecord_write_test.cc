// Encoding single records, the writing loop, the image source and writing
// files. Every expected line is worked out by hand; the checksum is the
// one's complement of the low byte of count + address bytes + data bytes.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "srecord/srecord_file.h"
#include "test_support.h"

namespace srecord_test {
namespace {

using Writer = Capturing<SRecordFile>;
using ImageWriter = Capturing<SRecordImageFile>;

// One row of the encoding table: the values put into the writer's record fields and the whole line
// they must give. The line carries no line ending, because that is how the writer's captured lines
// are compared.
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
    // A fresh writer for each row keeps the captured lines of one row out of the next, so the
    // comparison also proves that exactly one line was written.
    Writer writer;
    writer.recordType = c.type;
    writer.recordAddress = c.address;
    // The writer gets a pointer into the row, which outlives it. An empty vector may hand out a
    // null pointer, so the rows without data also need null with length 0 to be accepted.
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
  // The byte at index v has the value v, so the loops below can work out the expected digits and
  // sum from the index alone.
  std::vector<uint8_t> all(256);
  for (int v = 0; v < 256; ++v) {
    all[static_cast<size_t>(v)] = static_cast<uint8_t>(v);
  }
  // Record lengths on both sides of 16 bytes. 250 gives a count of 253, which still fits the one
  // count byte.
  for (const int32_t chunk : {250, 37, 16, 5, 1}) {
    for (int32_t start = 0; start < 256; start += chunk) {
      // The last record takes what is left: with chunks of 250 the second one has 256 - 250 = 6
      // bytes.
      const int32_t length = std::min(chunk, 256 - start);
      Writer writer;
      writer.recordType = 1;
      writer.recordAddress = 0;
      writer.recordData = all.data() + start;
      writer.recordLength = length;
      ASSERT_EQ(writer.WriteRecord(), 1);
      ASSERT_EQ(writer.lines.size(), 1u);
      // The sum starts with the count byte: the data, two address bytes and the checksum. The
      // address is 0 and adds nothing.
      unsigned sum = static_cast<unsigned>(length + 3);
      std::string digits;
      for (int32_t i = 0; i < length; ++i) {
        char pair[3];
        std::snprintf(pair, sizeof pair, "%02X", start + i);
        digits += pair;
        sum += static_cast<unsigned>(start + i);
      }
      // Eight characters and the terminator: S1, two count digits and four address digits.
      char head[9];
      std::snprintf(head, sizeof head, "S1%02X0000", length + 3);
      char tail[3];
      // The mask keeps the low byte of the complement. For the single byte 00 the sum is 04, so
      // the tail is FB and the line S104000000FB.
      std::snprintf(tail, sizeof tail, "%02X", ~sum & 0xFF);
      EXPECT_EQ(writer.lines[0], head + digits + tail)
          << "chunk " << chunk << " from " << start;
    }
  }
}

// The digits come from the low byte while the sum takes the value uncut: 1A5 prints A5 and raises
// the sum from 1 to 1A6. The extra high bits do no harm, as the checksum uses only the low byte of
// the sum.
TEST(WriteRecordTest, PutHexByteWritesLowByteAndSumsWholeValue) {
  SRecordFile file;
  // The third character stays zero and ends the string, since two digits are all that is expected
  // to be written.
  char text[3] = {};
  char* cursor = text;
  file.checksumSum = 1;
  file.PutHexByte(cursor, 0x1A5);
  EXPECT_EQ(std::string(text), "A5");
  EXPECT_EQ(cursor, text + 2);
  EXPECT_EQ(file.checksumSum, 0x1A6u);
}

TEST(WriteRecordTest, RefusesRecordsTheFormatCannotHold) {
  // Longer than the longest length in the table, 253, so the buffer covers every length that is
  // tried.
  const std::vector<uint8_t> bytes(260, 0);
  // The defaults let a row leave out the address and the null flag when its type or length alone
  // makes the record invalid.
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
    // The error handler's answer must come back as the result of WriteRecord. Trying 0 and 1 tells
    // a passed-on answer from a fixed return value, and with either one no line may be written.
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
    // Each pair adds up to a count of 255: 252 + 2 + 1, 251 + 3 + 1 and 250 + 4 + 1. One byte more
    // is refused in the table above.
    Writer writer;
    writer.recordType = type;
    writer.recordAddress = 0;
    writer.recordData = bytes.data();
    writer.recordLength = length;
    EXPECT_EQ(writer.WriteRecord(), 1) << "type " << type;
    ASSERT_EQ(writer.lines.size(), 1u);
    // The first four characters are the S, the type digit and the two count digits.
    EXPECT_EQ(writer.lines[0].substr(0, 4), "S" + std::to_string(type) + "FF");
  }
}

TEST(WriteRecordsTest, WritesHeaderDataAndTrailer) {
  // Twenty bytes make one full record of 16 and a rest of 4, and the values 0 to 13 hex keep the
  // checksums easy to add up.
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
  // The second run finds no image bytes left, yet header and trailer are written again because
  // they do not depend on the image.
  EXPECT_EQ(writer.WriteRecords(), 1);
  EXPECT_EQ(writer.lines,
            (std::vector<std::string>{"S0030000FC", "S9030000FC"}));
}

// The start address goes into both trailers, cut to the address width of each type, while the
// header record keeps address 0. The second trailer follows the first.
TEST(WriteRecordsTest, HeaderAndTrailerSettings) {
  const std::vector<uint8_t> name = Bytes("HDR");
  Writer writer;
  Configure(writer);
  // The writer holds a pointer to these bytes, so the vector has to live until WriteRecords is
  // done.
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
  // Trailer type 0 means no trailer, and Configure sets the second one to 0 as well, so the header
  // is the whole output.
  Configure(bare, 1, 0);
  EXPECT_EQ(bare.WriteRecords(), 1);
  EXPECT_EQ(bare.lines, std::vector<std::string>{"S0030000FC"});
}

// The base class supplies no chunk of data, so the trailer follows the header directly.
TEST(WriteRecordsTest, BaseObjectHasNoData) {
  Writer writer;
  Configure(writer);
  EXPECT_EQ(writer.WriteRecords(), 1);
  EXPECT_EQ(writer.lines,
            (std::vector<std::string>{"S0030000FC", "S9030000FC"}));
}

// The failing line is not captured, so failAt - 1 lines remain. WriteRecords reports no error of
// its own for it; the message about the file comes from WriteFile, as a later test shows.
TEST(WriteRecordsTest, StopsAtTheFirstLineThatFails) {
  const std::vector<uint8_t> image(40, 0x55);
  // Header, three data records, two trailers: six lines.
  for (int failAt = 1; failAt <= 6; ++failAt) {
    // 40 bytes are cut into 16 + 16 + 8, which gives the three data records.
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

// 253 bytes + 2 address bytes + 1 checksum make a count of 256, one too many. The header comes
// first, so its refusal leaves no lines at all.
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

// A chunk as NextData hands it out, with the data pointer turned into an offset so that the table
// can state it as a number. The comparison operator lets whole vectors of chunks be compared.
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
  // The start is both the first address and the first offset in the image. Start 8 with count 20
  // gives 16 bytes at 8 and the remaining 4 at 24.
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
      // Stops the test if the source does not run dry; without this limit the loop could go on
      // forever.
      ASSERT_LE(chunks.size(), 10u);
    }
    // The call that ends the loop must also set the length to 0, not leave the length of the last
    // chunk behind.
    EXPECT_EQ(length, 0);
    EXPECT_EQ(chunks, c.chunks) << "start " << c.start << " count " << c.count;
  }
}

// Gives each test a new directory, which is removed again when the fixture is destroyed.
class WriteFileTest : public ::testing::Test {
 protected:
  TempDir dir_;
};

TEST_F(WriteFileTest, EveryLineEndsInCrLf) {
  const std::vector<uint8_t> image = Bytes("abc");
  // Reporting is used here and not Capturing, because the lines have to reach the file through the
  // real WriteLine.
  Reporting<SRecordImageFile> file(0, image.data(), 3);
  Configure(file);
  const std::string path = dir_.Path("abc.srec");
  EXPECT_EQ(file.WriteFile(path.c_str()), 1);
  EXPECT_EQ(ReadText(path), "S0030000FC\r\nS1060000616263D3\r\nS9030000FC\r\n");
  // WriteFile must not leave a pointer to the stream it has closed.
  EXPECT_EQ(file.stream, nullptr);
}

// Calls WriteLine directly on a stream opened by the test. An empty text counts as success and
// adds nothing, and text without a line feed gets no ending.
TEST_F(WriteFileTest, DefaultWriteLineTurnsEveryLineFeedIntoCrLf) {
  const std::string path = dir_.Path("lines");
  SRecordFile file;
  file.stream = std::fopen(path.c_str(), "w");
  ASSERT_NE(file.stream, nullptr);
  EXPECT_EQ(file.WriteLine("a\nb\n"), 1);
  EXPECT_EQ(file.WriteLine("\n"), 1);
  EXPECT_EQ(file.WriteLine("no end"), 1);
  EXPECT_EQ(file.WriteLine(""), 1);
  // Closing flushes the buffered text, so it has to come before the file is read back.
  std::fclose(file.stream);
  file.stream = nullptr;
  EXPECT_EQ(ReadText(path), "a\r\nb\r\n\r\nno end");
}

// The two rows fail at different steps. The missing folder makes the open fail, while /dev/full
// opens normally and refuses the written data. Such short output can wait in the stream's buffer,
// so the error may show up only when it is flushed.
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
  // The failed open must not have created the folder or the file.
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
  // Here the record itself is refused and reported, so WriteFile must return 0 without adding a
  // message that the file could not be written.
  Reporting<SRecordFile> invalid;
  Configure(invalid);
  invalid.header = name.data();
  invalid.headerLength = 253;
  EXPECT_EQ(invalid.WriteFile(path.c_str()), 0);
  EXPECT_EQ(invalid.errors, std::vector<std::string>{"Invalid record"});
}

}  // namespace
}  // namespace srecord_test
