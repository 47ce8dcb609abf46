// Decoding records and reading files, through the default ReadLine() over
// small fixture files. Checksums are worked out by hand beside each line.

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "src/fast/thread_policy.h"
#include "src/formats/text/line_scanner.h"
#include "srecord/srecord_file.h"
#include "tests/test_support.h"

namespace trellic {

namespace srecord_test {
namespace {

// Untouched by a file without termination records.
constexpr uint32_t kNoStart = 0xDEADBEEF;

// 06 + 61 + 62 + 63 = 12C, complement of 2C is D3.
const std::string kAbc0 = "S1060000616263D3\n";
// 06 + 10 + 12C = 13C, complement of 3C is C3.
const std::string kAbc10 = "S1060010616263C3\n";
const Delivered kAt0 = {0, Bytes("abc")};
const Delivered kAt10 = {0x10, Bytes("abc")};

struct ReadCase {
  const char* name;
  std::string text;
  std::vector<Delivered> records;
  uint32_t start;
  std::vector<std::string> errors;
  int result;
  int answer;  // what Error() returns
};

class ReadFileTest : public ::testing::Test {
 protected:
  void Check(const ReadCase& c) {
    const std::string path = dir_.Path("in.srec");
    ASSERT_TRUE(WriteText(path, c.text)) << c.name;
    Collecting reader;
    reader.answer = c.answer;
    reader.startAddress = kNoStart;
    EXPECT_EQ(reader.ReadFile(path.c_str()), c.result) << c.name;
    EXPECT_EQ(reader.records, c.records) << c.name;
    EXPECT_EQ(reader.startAddress, c.start) << c.name;
    EXPECT_EQ(reader.errors, c.errors) << c.name;
    EXPECT_EQ(reader.stream, nullptr) << c.name;
  }
  TempDir dir_;
};

TEST_F(ReadFileTest, ReadsRecords) {
  const ReadCase cases[] = {
      {"three lines",
       "S0030000FC\n" + kAbc0 + "S9030000FC\n",
       {kAt0},
       0,
       {},
       1,
       0},
      {"lowercase digits", "S1060000616263d3\n", {kAt0}, kNoStart, {}, 1, 0},
      {"CR LF and bare line feeds",
       "S0030000FC\r\nS1060000616263D3\r\n" + kAbc10 + "S9030000FC",
       {kAt0, kAt10},
       0,
       {},
       1,
       0},
      {"lines that are not records",
       "\n# comment\ns1060000616263D3\n  S1060000616263D3\n" + kAbc10,
       {kAt10},
       kNoStart,
       {},
       1,
       0},
      {"text after the checksum",
       "S1060000616263D3 \r junk\n",
       {kAt0},
       kNoStart,
       {},
       1,
       0},
      // 3 and 4 address bytes, with 61 + 62 + 63 = 126: 07 + 01 + 126 = 12E
      // -> D1; 08 + 10 + 126 = 13E -> C1.
      {"types 2 and 3",
       "S207010000616263D1\nS30800001000616263C1\n",
       {{0x10000, Bytes("abc")}, {0x1000, Bytes("abc")}},
       kNoStart,
       {},
       1,
       0},
      // 05 + 08 = 0D -> F2; 04 + 12 + 34 + 56 = A0 -> 5F.
      {"type 7 and type 8 start addresses",
       "S70508000000F2\n",
       {},
       0x08000000,
       {},
       1,
       0},
      {"type 8 start address", "S8041234565F\n", {}, 0x123456, {}, 1, 0},
      {"byte 1A ends the input",
       "S0030000FC\r\n" + kAbc0 + "\x1A" + kAbc10,
       {kAt0},
       kNoStart,
       {},
       1,
       0},
      {"data after a termination record",
       "S9031234B6\n" + kAbc0,
       {},
       0x1234,
       {},
       1,
       0},
      // 03 + 12 + 34 = 49 -> B6.
      {"two termination records",
       kAbc0 + "S9031234B6\nS9030000FC\n" + kAbc10,
       {kAt0},
       0,
       {},
       1,
       0},
      // 04 + AB = AF -> 50.
      {"type 5 without and with data",
       "S5030000FC\nS5040000AB50\n",
       {{0, {0xAB}}},
       kNoStart,
       {},
       1,
       0},
      {"bad checksum ends the reading",
       kAbc0 + "S1060010616263C4\n" + kAbc0,
       {kAt0},
       kNoStart,
       {"Check sum error"},
       0,
       0},
      {"bad checksum answered with 1",
       kAbc0 + "S1060010616263C4\n" + kAbc0,
       {kAt0, kAt10, kAt0},
       kNoStart,
       {"Check sum error"},
       1,
       1},
      {"malformed line ends the reading",
       kAbc0 + "S10600X0616263D3\n" + kAbc10,
       {kAt0},
       kNoStart,
       {"Invalid record"},
       0,
       0},
      {"malformed line answered with 1",
       kAbc0 + "S10600X0616263D3\n" + kAbc10,
       {kAt0, kAt10},
       kNoStart,
       {"Invalid record"},
       1,
       1},
  };
  for (const auto& c : cases) {
    Check(c);
  }
}

TEST_F(ReadFileTest, RejectsMalformedLines) {
  // Fills the line buffer with digits that a short line must not reuse.
  const std::string longLine =
      "S1130000" + std::string(32, 'F') + "FC\n";  // 13 + 16 * FF -> FC
  const Delivered longRecord = {0, std::vector<uint8_t>(16, 0xFF)};
  struct Case {
    const char* name;
    std::string line;
  } cases[] = {
      {"short line after a long one", "S1130000FF\n"},
      {"line ends at the count", "S113\n"},
      {"no checksum", "S1060000616263\n"},
      {"bad count digit", "S1G60000616263D3\n"},
      {"bad address digit", "S10600X0616263D3\n"},
      {"bad data digit", "S1060000616Z63D3\n"},
      {"bad checksum digit", "S1060000616263DX\n"},
      {"lone CR inside", "S106000\r0616263D3\n"},
      {"count FF on a short line", "S1FF0000\n"},
      {"type not a digit", "SX060000616263D3\n"},
      {"letter S alone", "S\n"},
      {"count below the address bytes + 1, type 1", "S1020000FD\n"},
      {"count below the address bytes + 1, type 2", "S203000000FC\n"},
      {"count below the address bytes + 1, type 3", "S30400000000FB\n"},
      {"bad termination record", "S903123G\n"},
  };
  for (const auto& c : cases) {
    Check({c.name,
           longLine + c.line + kAbc10,
           {longRecord},
           kNoStart,
           {"Invalid record"},
           0,
           0});
    Check({c.name,
           longLine + c.line + kAbc10,
           {longRecord, kAt10},
           kNoStart,
           {"Invalid record"},
           1,
           1});
  }
}

TEST_F(ReadFileTest, ReadsTheLongestRecordWhole) {
  // Count FF: 252 data bytes of 01; FF + 252 = 1FB, complement of FB is 04.
  std::string data;
  for (int i = 0; i < 252; ++i) {
    data += "01";
  }
  Check({"count FF",
         "S1FF0000" + data + "04\r\n" + kAbc10,
         {{0, std::vector<uint8_t>(252, 1)}, kAt10},
         kNoStart,
         {},
         1,
         0});
  // A longer line comes in pieces; the pieces after the first are skipped.
  Check({"line longer than the buffer",
         "S1060000616263D3" + std::string(1200, ' ') + "\n" + kAbc10,
         {kAt0, kAt10},
         kNoStart,
         {},
         1,
         0});
}

TEST_F(ReadFileTest, ReportsFilesThatCannotBeRead) {
  const std::string missing = dir_.Path("missing.srec");
  Collecting reader;
  EXPECT_EQ(reader.ReadFile(missing.c_str()), 0);
  EXPECT_EQ(reader.ReadHeaderFile(missing.c_str()), 0);
  EXPECT_EQ(reader.errors,
            (std::vector<std::string>{"Can not open file " + missing,
                                      "Can not open file " + missing}));
  // A folder opens, and then fails to read: never an empty file.
  Collecting folder;
  EXPECT_EQ(folder.ReadFile(dir_.Path("").c_str()), 0);
  EXPECT_EQ(folder.errors,
            std::vector<std::string>{"Can not read file " + dir_.Path("")});
}

TEST(ReadLineTest, TranslatesLikeATextStream) {
  TempDir dir;
  const std::string path = dir.Path("lines");
  ASSERT_TRUE(WriteText(path,
                        "ab\r\nabc\r\nabcdef\rg\r\n\x1A"
                        "after\n"));
  SRecordFile file;
  file.stream = std::fopen(path.c_str(), "r");
  ASSERT_NE(file.stream, nullptr);
  char buffer[4];
  std::vector<std::string> pieces;
  while (file.ReadLine(buffer, sizeof buffer)) {
    pieces.push_back(buffer);
    ASSERT_LE(pieces.size(), 20u);
  }
  // At most 3 characters a call; a CR LF split by that limit still arrives
  // as one line feed; a lone CR ends a line too; nothing after 1A arrives,
  // ever.
  const std::vector<std::string> expected = {"ab\n", "abc", "\n", "abc",
                                             "def",  "\n",  "g\n"};
  EXPECT_EQ(pieces, expected);
  EXPECT_EQ(file.ReadLine(buffer, sizeof buffer), 0);
  std::fclose(file.stream);
}

// A NUL inside a line hides the rest from a C string, not from the text
// stream: a 1A after it still ends the input.
TEST_F(ReadFileTest, NulInsideALineDoesNotHideTheEndOfText) {
  Check({"1A after a NUL",
         kAbc0 + std::string("S1\0\x1A", 4) + "\n" + kAbc10,
         {kAt0},
         kNoStart,
         {"Invalid record"},
         0,
         0});
  Check({"NUL without 1A",
         kAbc0 + std::string("#\0x\r\n", 5) + kAbc10,
         {kAt0, kAt10},
         kNoStart,
         {},
         1,
         0});
}

// Type 6 is the 24-bit record count, as type 5 is the 16-bit one: srec_cat
// ends files of more than 65535 records with it and writes no termination
// record. Only types 7, 8 and 9 carry a start address and end the reading.
TEST_F(ReadFileTest, TypeSixIsACountNotATermination) {
  const ReadCase cases[] = {
      // 04 + 02 + 00 + 00 = 06 -> F9: a count of 20000 records.
      {"type 6 last, as srec_cat writes it",
       "S0030000FC\n" + kAbc0 + "S604020000F9\n",
       {kAt0},
       kNoStart,
       {},
       1,
       0},
      {"records after a type 6 are delivered",
       kAbc0 + "S604020000F9\n" + kAbc10 + "S9030000FC\n",
       {kAt0, kAt10},
       0,
       {},
       1,
       0},
      // 05 + 02 + AB = B2 -> 4D.
      {"type 6 with data is handed on",
       "S605020000AB4D\n" + kAbc10,
       {{0x20000, {0xAB}}, kAt10},
       kNoStart,
       {},
       1,
       0},
      // 04 + 01 = 05 -> FA.
      {"type 6 after a termination record stops",
       "S9031234B6\nS604000001FA\n" + kAbc0,
       {},
       0x1234,
       {},
       1,
       0},
      {"type 7 ends the reading",
       kAbc0 + "S70508000000F2\n" + kAbc10,
       {kAt0},
       0x08000000,
       {},
       1,
       0},
      {"type 8 ends the reading",
       kAbc0 + "S8041234565F\n" + kAbc10,
       {kAt0},
       0x123456,
       {},
       1,
       0},
      {"type 9 ends the reading",
       kAbc0 + "S9031234B6\n" + kAbc10,
       {kAt0},
       0x1234,
       {},
       1,
       0},
  };
  for (const auto& c : cases) {
    Check(c);
  }
}

// A file of 100 records of 16 bytes, as srec_cat writes it with each line
// end; every record arrives, each from its own line.
TEST_F(ReadFileTest, EveryLineEndEndsALine) {
  // 06 + 61 + 62 + 63 = 12C -> D3, as worked out above.
  ASSERT_EQ(RecordLine(1, 0, Bytes("abc")) + "\n", kAbc0);
  const auto image = RandomBytes(1600, 11);
  struct Case {
    const char* name;
    std::vector<std::string> ends;  // taken in turn
  } cases[] = {
      {"CR", {"\r"}},
      {"LF", {"\n"}},
      {"CR LF", {"\r\n"}},
      {"CR, LF and CR LF mixed", {"\r", "\r\n", "\n"}},
  };
  for (const auto& c : cases) {
    std::string text = "S0030000FC" + c.ends[0];
    for (size_t i = 0; i < 100; ++i) {
      text += RecordLine(1, static_cast<uint32_t>(16 * i),
                         std::vector<uint8_t>(image.begin() + 16 * i,
                                              image.begin() + 16 * (i + 1)));
      text += c.ends[(i + 1) % c.ends.size()];
    }
    text += "S9030000FC" + c.ends[0];
    const std::string path = dir_.Path("ends.srec");
    ASSERT_TRUE(WriteText(path, text)) << c.name;
    Collecting reader;
    EXPECT_EQ(reader.ReadFile(path.c_str()), 1) << c.name;
    EXPECT_TRUE(reader.errors.empty()) << c.name;
    ASSERT_EQ(reader.records.size(), 100u) << c.name;
    EXPECT_TRUE(Joined(reader.records, 0) == image) << c.name;
    EXPECT_EQ(reader.lines.front(), 2) << c.name;
    EXPECT_EQ(reader.lines.back(), 101) << c.name;
    EXPECT_EQ(reader.lineNumber, 102) << c.name;
  }
}

// The default ReadLine() reads ahead in blocks of a power of two up to
// 256 KiB (64 KiB today): a line end that begins at offset 262143, the last
// byte of such a block, is still one line end, and the line after it is
// whole.
TEST_F(ReadFileTest, LineEndAtTheEndOfAReadAheadBlock) {
  constexpr size_t kLastOfBlock = 256 * 1024 - 1;
  constexpr size_t kRecordText = 44;  // S214, 6 address, 32 data, 2 digits
  const auto image = RandomBytes(16 * 6300, 5);
  for (const std::string end : {"\r\n", "\r", "\n"}) {
    const size_t lineLength = kRecordText + end.size();
    // A comment line first, as long as it takes to put the line end of a
    // record at kLastOfBlock.
    const size_t before = kLastOfBlock - kRecordText;
    const size_t records = (before - end.size() - 1) / lineLength;
    const size_t comment = before - records * lineLength;
    std::string text = std::string(comment - end.size(), '#') + end;
    for (size_t i = 0; i < image.size() / 16; ++i) {
      text += RecordLine(2, static_cast<uint32_t>(16 * i),
                         std::vector<uint8_t>(image.begin() + 16 * i,
                                              image.begin() + 16 * (i + 1))) +
              end;
    }
    ASSERT_EQ(text.compare(kLastOfBlock, end.size(), end), 0);
    ASSERT_EQ(text[kLastOfBlock + end.size()], 'S');
    const std::string path = dir_.Path("block.srec");
    ASSERT_TRUE(WriteText(path, text));
    Collecting reader;
    EXPECT_EQ(reader.ReadFile(path.c_str()), 1);
    ASSERT_EQ(reader.records.size(), image.size() / 16) << end.size();
    EXPECT_TRUE(Joined(reader.records, 0) == image) << end.size();
    // Record i on line i + 2: no line is lost or split at the block's end.
    EXPECT_EQ(reader.lines[records], static_cast<int32_t>(records) + 2)
        << end.size();
    EXPECT_EQ(reader.lines[records + 1], static_cast<int32_t>(records) + 3)
        << end.size();
    EXPECT_EQ(reader.lineNumber, static_cast<int32_t>(image.size() / 16) + 1);
  }
}

// Line ends are found 64 bytes at a time: after a CR that ends the first
// 64 bytes, a line end that begins the next 64 is one of its own, unless it
// is the line feed of a CR LF.
TEST_F(ReadFileTest, LineEndsWhereSixtyFourBytesBegin) {
  const std::string spaces(46, ' ');  // after a record of 17: a CR at 63
  const ReadCase cases[] = {
      {"a bare CR",
       kAbc0 + spaces + "\r\r" + kAbc10,
       {kAt0, kAt10},
       kNoStart,
       {},
       1,
       0},
      {"the byte 1A",
       kAbc0 + spaces + "\r\x1A" + kAbc10,
       {kAt0},
       kNoStart,
       {},
       1,
       0},
      {"a line feed",
       kAbc0 + spaces + "\r\n" + kAbc10,
       {kAt0, kAt10},
       kNoStart,
       {},
       1,
       0},
  };
  for (const auto& c : cases) {
    ASSERT_EQ(c.text[63], '\r');
    Check(c);
  }
}

// Only the first LINE_BUFFER_SIZE - 1 characters of a line are looked at;
// what follows on the same line is skipped, however it looks.
TEST_F(ReadFileTest, RestOfAnOverLongLineIsNeverARecord) {
  const ReadCase cases[] = {
      {"comment of 519 characters, then a record on its line",
       std::string(519, '#') + kAbc0 + kAbc10,
       {kAt10},
       kNoStart,
       {},
       1,
       0},
      {"comment of 518 characters, then a record on its line",
       std::string(518, '#') + kAbc0 + kAbc10,
       {kAt10},
       kNoStart,
       {},
       1,
       0},
      {"comment of 1038 characters, then a record on its line",
       std::string(1038, '#') + kAbc0 + kAbc10,
       {kAt10},
       kNoStart,
       {},
       1,
       0},
      // 16 + 503 characters fill the buffer: the termination record after
      // them is not one.
      {"record, 503 spaces and a termination record on one line",
       "S1060000616263D3" + std::string(503, ' ') + "S9030000FC\n" + kAbc10,
       {kAt0, kAt10},
       kNoStart,
       {},
       1,
       0},
      {"a bad record in the rest of the line",
       "S1060000616263D3" + std::string(503, ' ') + "S1060010616263C4\n" +
           kAbc10,
       {kAt0, kAt10},
       kNoStart,
       {},
       1,
       0},
  };
  for (const auto& c : cases) {
    Check(c);
  }
}

// The end of the text at the byte 1A belongs to the stream that held it: a
// stream opened after it is closed (often at the same address) reads whole.
TEST_F(ReadFileTest, EndOfTextBelongsToItsStream) {
  const std::string first = dir_.Path("first.srec");
  const std::string second = dir_.Path("second.srec");
  ASSERT_TRUE(WriteText(first, kAbc0 + "\x1A" + kAbc10));
  ASSERT_TRUE(WriteText(second, kAbc10 + "#\n" + kAbc0));
  Collecting reader;
  reader.stream = std::fopen(first.c_str(), "r");
  ASSERT_NE(reader.stream, nullptr);
  EXPECT_EQ(reader.ReadRecords(), 1);
  EXPECT_EQ(reader.records, std::vector<Delivered>{kAt0});
  const FILE* closed = reader.stream;
  std::fclose(reader.stream);

  reader.records.clear();
  reader.lines.clear();
  reader.stream = std::fopen(second.c_str(), "r");
  ASSERT_NE(reader.stream, nullptr);
  const bool sameAddress = reader.stream == closed;
  EXPECT_EQ(reader.ReadRecords(), 1);
  EXPECT_EQ(reader.records, (std::vector<Delivered>{kAt10, kAt0}))
      << "same FILE address: " << sameAddress;
  EXPECT_EQ(reader.lines, (std::vector<int32_t>{1, 3}));
  std::fclose(reader.stream);
}

// What ReadRecord() read ahead from one stream is not taken for the next
// stream bound, even when that one gets the same FILE address.
TEST_F(ReadFileTest, ReadAheadBelongsToItsStream) {
  const std::string first = dir_.Path("first.srec");
  const std::string second = dir_.Path("second.srec");
  ASSERT_TRUE(WriteText(first, "S0030000FC\n" + kAbc0));
  ASSERT_TRUE(WriteText(second, kAbc10));
  Collecting reader;
  reader.stream = std::fopen(first.c_str(), "r");
  ASSERT_NE(reader.stream, nullptr);
  // Looks at the first record only, as a caller checking the header would.
  ASSERT_EQ(reader.ReadRecord(), 1);
  EXPECT_EQ(reader.recordType, 0);
  const FILE* closed = reader.stream;
  std::fclose(reader.stream);

  reader.stream = std::fopen(second.c_str(), "r");
  ASSERT_NE(reader.stream, nullptr);
  const bool sameAddress = reader.stream == closed;
  EXPECT_EQ(reader.ReadRecords(), 1);
  EXPECT_EQ(reader.records, std::vector<Delivered>{kAt10})
      << "same FILE address: " << sameAddress;
  std::fclose(reader.stream);
}

// The same stream, looked at first with ReadRecord(): what was read ahead
// for that look is still read by ReadRecords().
TEST_F(ReadFileTest, ReadAheadStaysWithTheSameStream) {
  const std::string path = dir_.Path("one.srec");
  ASSERT_TRUE(WriteText(path, "S0030000FC\n" + kAbc0 + kAbc10));
  Collecting reader;
  reader.stream = std::fopen(path.c_str(), "r");
  ASSERT_NE(reader.stream, nullptr);
  ASSERT_EQ(reader.ReadRecord(), 1);
  EXPECT_EQ(reader.recordType, 0);
  EXPECT_EQ(reader.ReadRecords(), 1);
  EXPECT_EQ(reader.records, (std::vector<Delivered>{kAt0, kAt10}));
  EXPECT_EQ(reader.lineNumber, 3);  // counted on from the header's line
  std::fclose(reader.stream);
}

// lineNumber counts lines from 1 whatever ends them; a line longer than the
// buffer is one line.
TEST_F(ReadFileTest, CountsLinesFromOne) {
  struct Case {
    const char* name;
    std::string text;
    std::vector<int32_t> lines;  // of the records delivered
    int32_t last;                // lineNumber after reading
  } cases[] = {
      {"empty file", "", {}, 0},
      {"LF", kAbc0 + "\n" + kAbc10, {1, 3}, 3},
      {"CR", "S1060000616263D3\r\rS1060010616263C3\r", {1, 3}, 3},
      {"CR LF", "S1060000616263D3\r\n\r\nS1060010616263C3\r\n", {1, 3}, 3},
      {"mixed", "#\r\nS1060000616263D3\r#\nS1060010616263C3\r\n", {2, 4}, 4},
      {"no line end at the end", kAbc0 + "S1060010616263C3", {1, 2}, 2},
      {"comment lines after the last record", kAbc0 + "#\n#\n", {1}, 3},
      {"long comment",
       std::string(1200, '#') + "\n" + kAbc0 + kAbc10,
       {2, 3},
       3},
      {"long record line",
       "S1060000616263D3" + std::string(1200, ' ') + "\r\n" + kAbc10,
       {1, 2},
       2},
      // The buffer fills just before the CR LF, which comes on its own.
      {"519 characters, then CR LF",
       std::string(519, '#') + "\r\n" + kAbc0,
       {2},
       2},
      {"518 characters, then CR LF",
       std::string(518, '#') + "\r\n" + kAbc0,
       {2},
       2},
      {"nothing after 1A counts", kAbc0 + "\x1A#\n#\n", {1}, 1},
  };
  for (const auto& c : cases) {
    const std::string path = dir_.Path("lines.srec");
    ASSERT_TRUE(WriteText(path, c.text)) << c.name;
    Collecting reader;
    EXPECT_EQ(reader.ReadFile(path.c_str()), 1) << c.name;
    EXPECT_EQ(reader.lines, c.lines) << c.name;
    EXPECT_EQ(reader.lineNumber, c.last) << c.name;
  }
}

TEST(HexValueTest, KeepsItsRuleForEveryCharacter) {
  EXPECT_EQ(SRecordFile::HexValue("1F", 2), 0x1F);
  EXPECT_EQ(SRecordFile::HexValue("abCD", 4), 0xABCD);
  EXPECT_EQ(SRecordFile::HexValue("012345", 6), 0x012345);
  // 'G' - 55 = 16 is ORed in, setting a bit of the digit above.
  EXPECT_EQ(SRecordFile::HexValue("0G", 2), 0x10);
  // ' ' - 48 = -16 sets every high bit.
  EXPECT_EQ(SRecordFile::HexValue(" ", 1), -16);
}

TEST_F(ReadFileTest, HeaderTakenByOneObjectIsWrittenByAnother) {
  const std::string path = dir_.Path("named.srec");
  // 06 + 48 + 44 + 52 = E4 -> 1B.
  ASSERT_TRUE(WriteText(path, "S00600004844521B\r\n" + kAbc0));
  Collecting reader;
  ASSERT_EQ(reader.ReadHeaderFile(path.c_str()), 1);
  ASSERT_EQ(reader.headerLength, 3);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(reader.header), 3),
            "HDR");

  Capturing<SRecordFile> writer;
  Configure(writer);
  writer.header = reader.header;
  writer.headerLength = reader.headerLength;
  EXPECT_EQ(writer.WriteRecords(), 1);
  EXPECT_EQ(writer.lines,
            (std::vector<std::string>{"S00600004844521B", "S9030000FC"}));

  struct Case {
    const char* name;
    std::string text;
    int result;
    int32_t length;
  } cases[] = {
      {"empty header", "S0030000FC\n", 1, 0},
      {"first record is data", kAbc0 + "S0030000FC\n", 0, -1},
      {"no record", "# nothing\n", 0, -1},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteText(path, c.text));
    Collecting other;
    other.headerLength = -1;
    EXPECT_EQ(other.ReadHeaderFile(path.c_str()), c.result) << c.name;
    EXPECT_EQ(other.headerLength, c.length) << c.name;
    EXPECT_TRUE(other.errors.empty()) << c.name;
  }
}

// The writer's own output, read back.
TEST_F(ReadFileTest, RoundTripsTheWritersOutput) {
  struct Case {
    int32_t dataType;
    int32_t trailerType;
    int32_t start;
    int32_t count;
  } cases[] = {
      {1, 9, 0, 0},         {1, 9, 0, 1},     {1, 9, 0, 16},
      {1, 9, 0, 17},        {1, 9, 0, 65536}, {2, 8, 0, 70000},
      {2, 8, 100, 0x10000}, {3, 7, 0, 4099},  {3, 7, 0x2000, 100},
  };
  for (const auto& c : cases) {
    const auto image = RandomBytes(static_cast<size_t>(c.start + c.count), 7);
    Reporting<SRecordImageFile> writer(c.start, image.data(), c.count);
    Configure(writer, c.dataType, c.trailerType);
    writer.startAddress = 0x1234;
    const std::string path = dir_.Path("round.srec");
    ASSERT_EQ(writer.WriteFile(path.c_str()), 1);

    Collecting reader;
    ASSERT_EQ(reader.ReadFile(path.c_str()), 1);
    EXPECT_TRUE(reader.errors.empty());
    EXPECT_EQ(reader.startAddress, 0x1234u);
    EXPECT_TRUE(Joined(reader.records, static_cast<uint32_t>(c.start)) ==
                std::vector<uint8_t>(image.begin() + c.start, image.end()))
        << "type " << c.dataType << " count " << c.count;
  }
}

// objcopy writes these from binary input; the library reads them back to
// the same bytes at the same addresses.
TEST_F(ReadFileTest, ReadsWhatObjcopyWrites) {
  struct Case {
    std::vector<std::string> options;
    uint32_t base;
  } cases[] = {
      {{}, 0},
      {{"--srec-len=255"}, 0},
      {{"--srec-forceS3"}, 0},
      {{"--change-addresses", "0x8000000"}, 0x8000000},
      {{"--change-addresses", "0xFFF000"}, 0xFFF000},
  };
  const auto image = RandomBytes(70000, 3);
  const std::string in = dir_.Path("in.bin");
  ASSERT_TRUE(WriteBytes(in, image));
  for (const auto& c : cases) {
    const std::string out = dir_.Path("out.srec");
    std::vector<std::string> args = {"-I", "binary", "-O", "srec"};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(in);
    args.push_back(out);
    ASSERT_EQ(RunProgram("/usr/bin/objcopy", args).status, 0);

    Collecting reader;
    EXPECT_EQ(reader.ReadFile(out.c_str()), 1);
    EXPECT_TRUE(reader.errors.empty());
    EXPECT_TRUE(Joined(reader.records, c.base) == image) << args[4];
  }
}

// Every call a reading makes, with what the object holds at each: the
// fields and the line buffer (its data bytes, and the rest of its line) at
// each OnData(), and the line of each Error(). Of SRecordFile or of
// SRecordBlockReader.
template <typename Base>
class LoggingAs : public Base {
 public:
  int Error(const char* format, ...) override {
    log += std::string("error ") + format + " on line " +
           std::to_string(this->lineNumber) + "\n";
    return answer;
  }
  int OnData(uint32_t address, const uint8_t* data, int32_t length) override {
    const SRecordFile& f = *this;
    char head[128];
    std::snprintf(head, sizeof head, "%d: S%d %08X %d sum %u%s ", f.lineNumber,
                  f.recordType, address, length, f.checksumSum,
                  data == reinterpret_cast<const uint8_t*>(f.lineBuffer) &&
                          data == f.recordData && address == f.recordAddress &&
                          length == f.recordLength
                      ? ""
                      : " (not in the fields)");
    log += head;
    for (int32_t i = 0; i < length; ++i) {
      log += "0123456789ABCDEF"[data[i] >> 4];
      log += "0123456789ABCDEF"[data[i] & 15];
    }
    log += " | " + std::string(f.lineBuffer + length) + "\n";
    return 1;
  }
  // What the reading ended with.
  std::string End(int result) const {
    const SRecordFile& f = *this;
    return "result " + std::to_string(result) + ", start " +
           Hex(f.startAddress) + ", line " + std::to_string(f.lineNumber) +
           ", skipped " + std::to_string(f.skippedLines) + " from " +
           std::to_string(f.firstSkippedLine);
  }

  std::string log;
  int answer = 0;
};

// Read with the default ReadLine(): a line at a time.
using Logging = LoggingAs<SRecordFile>;
// Read a block at a time.
using LoggingBlocks = LoggingAs<SRecordBlockReader>;

// Through a ReadLine() of its own that hands on the default's lines: read
// a line at a time, through it.
class LoggingLines : public Logging {
 public:
  int ReadLine(char* buffer, int size) override {
    return SRecordFile::ReadLine(buffer, size);
  }
};

// The first line where two logs part, for a message short enough to read.
std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) {
    ++at;
  }
  const size_t from = a.rfind('\n', at == 0 ? 0 : at - 1);
  const size_t start = from == std::string::npos ? 0 : from + 1;
  return "line by line: " + a.substr(start, a.find('\n', at) - start) +
         "\nthe other:    " + b.substr(start, b.find('\n', at) - start);
}

// `file` with `text` in place of the line that starts `line` lines in.
std::string ReplaceLine(std::string file, size_t line,
                        const std::string& text) {
  size_t at = 0;
  for (size_t i = 0; i < line; ++i) {
    at = file.find('\n', at) + 1;
  }
  const size_t end = file.find('\n', at);
  return file.replace(at, end - at, text);
}

// An SRecordBlockReader takes a file's records a block at a time, decoded
// ahead; whatever the file holds, it must see what a ReadLine() of its own
// sees, call by call, and so must an object of SRecordFile itself (the
// default ReadLine(), a line at a time): the same records with the same
// fields and line buffer, the same messages on the same lines, the same
// end. Each file has long runs of records (16 bytes, then other lengths and
// line ends) and one thing that breaks them, deep in; each is read short
// (on this thread) and long enough to be read ahead where the problems
// are, by ReadFile() and by ReadRecords() on a stream of the caller's.
TEST_F(ReadFileTest, EveryWayOfReadingAlike) {
  static const std::string kTermination = "S70500010000F9\n";
  const auto body = [](size_t records) {
    std::string text = "S00600004844521B\n";
    const auto data = RandomBytes(records * 16 + 4096, 17);
    uint32_t address = 0x10000;
    for (size_t r = 0; r < records; ++r, address += 16) {
      text += RecordLine(3, address,
                         {data.begin() + 16 * r, data.begin() + 16 * r + 16}) +
              "\n";
    }
    // Other lengths, types and line ends, a few hundred of each.
    const char* const ends[] = {"\r\n", "\n", "\r"};
    for (size_t r = 0; r < 900; ++r) {
      const size_t n = 1 + r % 40;
      const int32_t type = 1 + static_cast<int32_t>(r / 300);
      text += RecordLine(type, address & 0xFFFF,
                         {data.begin() + r, data.begin() + r + n}) +
              ends[(r / 7) % 3];
      address += static_cast<uint32_t>(n);
    }
    return text + RecordLine(5, 900, {}) + "\n" + kTermination;
  };
  struct Case {
    const char* name;
    // The file made of a body of `records` records of 16 bytes.
    std::string (*make)(const std::string& body, size_t records);
  };
  const Case cases[] = {
      {"sound", [](const std::string& b, size_t) { return b; }},
      {"a bad checksum in a run",
       [](const std::string& b, size_t n) {
         return ReplaceLine(b, n * 9 / 10,
                            RecordLine(3, 0x1234, std::vector<uint8_t>(16, 7))
                                .replace(44, 2, "00"));
       }},
      {"a bad digit in a run",
       [](const std::string& b, size_t n) {
         return ReplaceLine(b, n * 9 / 10,
                            RecordLine(3, 0x1234, std::vector<uint8_t>(16, 7))
                                .replace(13, 1, "G"));
       }},
      {"lowercase digits",
       [](const std::string& b, size_t n) {
         std::string record =
             RecordLine(3, 0xABCDEF,
                        {0xAB, 0xCD, 0xEF, 0xFA, 0xCE, 0xB0, 0x0C, 0xDE, 0xAD,
                         0xBE, 0xEF, 0xCA, 0xFE, 0xBA, 0xBE, 0xFF});
         for (char& ch : record) {
           ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
         }
         record[0] = 'S';
         return ReplaceLine(b, n * 9 / 10, record);
       }},
      {"a record short of its count",
       [](const std::string& b, size_t n) {
         const std::string record =
             RecordLine(3, 0x1234, std::vector<uint8_t>(16, 7));
         return ReplaceLine(b, n * 9 / 10, record.substr(0, record.size() - 6));
       }},
      {"blanks after a record, a comment, a blank line",
       [](const std::string& b, size_t n) {
         std::string f = ReplaceLine(
             b, n * 17 / 20,
             RecordLine(3, 0x5000, std::vector<uint8_t>(16, 1)) + " \t ");
         f = ReplaceLine(f, n * 9 / 10, "# a comment");
         return ReplaceLine(f, n * 9 / 10 + 5, "");
       }},
      {"a record with no data, a count record",
       [](const std::string& b, size_t n) {
         return ReplaceLine(ReplaceLine(b, n * 9 / 10, "S30500001234B4"),
                            n * 9 / 10 + 9, "S5030005F7");
       }},
      {"a termination record, then more records",
       [](const std::string& b, size_t n) {
         return ReplaceLine(b, n * 9 / 10, "S70500001234B4");
       }},
      {"a termination record, then a header, then records",
       [](const std::string& b, size_t n) {
         return ReplaceLine(ReplaceLine(b, n * 9 / 10, "S9030000FC"),
                            n * 9 / 10 + 1, "S0030000FC");
       }},
      {"a byte 1A",
       [](const std::string& b, size_t n) {
         return ReplaceLine(
             b, n * 9 / 10,
             RecordLine(3, 0x5000, std::vector<uint8_t>(16, 2)) + "\x1A");
       }},
      {"lines longer than the line buffer",
       [](const std::string& b, size_t n) {
         const std::string record =
             RecordLine(3, 0x6000, std::vector<uint8_t>(16, 3));
         std::string f = ReplaceLine(b, n * 17 / 20,
                                     record + std::string(600, ' ') + record);
         f = ReplaceLine(f, n * 9 / 10, std::string(518, '#'));
         return ReplaceLine(f, n * 9 / 10 + 3,
                            record + std::string(519 - record.size(), ' '));
       }},
      {"a NUL after a record and in a comment",
       [](const std::string& b, size_t n) {
         std::string nul(1, '\0');
         return ReplaceLine(
             ReplaceLine(b, n * 9 / 10,
                         RecordLine(3, 0x7000, std::vector<uint8_t>(16, 4)) +
                             nul + "S9030000FC"),
             n * 9 / 10 + 2, nul + "S9030000FC");
       }},
      {"a record with no line end at the end",
       [](const std::string& b, size_t) {
         return b.substr(0, b.size() - kTermination.size()) +
                RecordLine(1, 0x40, {1, 2, 3});
       }},
  };
  // 3000 records are read on this thread; the long file (72 blocks) is
  // read ahead, as the policy has it done here for any size, from before
  // the problems.
  constexpr size_t kLong = 72 * internal::LineScanner::BLOCK_SIZE * 10 / 9 / 46;
  for (const size_t records : {size_t{3000}, kLong}) {
    const internal::PolicyForTesting policy(
        internal::DECODE_AHEAD_PROCESSORS,
        records == kLong ? internal::PolicyForTesting::ANY_SIZE : 1);
    const std::string sound = body(records);
    for (const auto& c : cases) {
      const std::string text = c.make(sound, records);
      const std::string path = dir_.Path("in.srec");
      ASSERT_TRUE(WriteText(path, text));
      // The long file with a reading that goes on past problems only.
      for (const int answer : {0, 1}) {
        if (records == kLong && answer == 0) {
          continue;
        }
        const std::string what = std::string(c.name) + ", " +
                                 std::to_string(records) + " records, answer " +
                                 std::to_string(answer);
        LoggingLines lines;
        lines.answer = answer;
        const std::string expected = lines.End(lines.ReadFile(path.c_str()));
        ASSERT_GT(lines.log.size(), records * 40) << what;

        Logging plain;
        plain.answer = answer;
        EXPECT_EQ(plain.End(plain.ReadFile(path.c_str())), expected) << what;
        EXPECT_TRUE(plain.log == lines.log)
            << what << ", SRecordFile\n"
            << FirstDifference(lines.log, plain.log);

        LoggingBlocks blocks;
        blocks.answer = answer;
        EXPECT_EQ(blocks.End(blocks.ReadFile(path.c_str())), expected) << what;
        EXPECT_TRUE(blocks.log == lines.log)
            << what << "\n"
            << FirstDifference(lines.log, blocks.log);

        LoggingBlocks caller;
        caller.answer = answer;
        caller.stream = std::fopen(path.c_str(), "r");
        ASSERT_NE(caller.stream, nullptr);
        EXPECT_EQ(caller.End(caller.ReadRecords()), expected) << what;
        EXPECT_EQ(std::ferror(caller.stream), 0) << what;
        std::fclose(caller.stream);
        EXPECT_TRUE(caller.log == lines.log)
            << what << "\n"
            << FirstDifference(lines.log, caller.log);
      }
    }
  }
}

// A ReadLine() of a program's own is what the reading loop reads, even one
// that calls the default and changes its lines, and even where the record
// object is the second base of the program's class: here every record is
// moved up by 10000000, which breaks its checksum.
class Moving : public Reporting<SRecordFile> {
 public:
  int ReadLine(char* buffer, int size) override {
    const int result = SRecordFile::ReadLine(buffer, size);
    if (result && buffer[0] == 'S' && buffer[1] == '3') {
      buffer[4] = '1';
    }
    return result;
  }
  int OnData(uint32_t address, const uint8_t*, int32_t) override {
    addresses.push_back(address);
    return 1;
  }
  std::vector<uint32_t> addresses;
};

struct Named {
  virtual ~Named() = default;
  std::string name = "first base";
};

class MovingSecond : public Named, public Moving {};

class PlainSecond : public Named, public Collecting {};

TEST_F(ReadFileTest, ReadsTheLinesOfItsOwnReadLine) {
  for (const size_t records : {size_t{3000}, size_t{300000}}) {
    std::string text;
    for (size_t r = 0; r < records; ++r) {
      text += RecordLine(3, static_cast<uint32_t>(16 * r),
                         std::vector<uint8_t>(16, static_cast<uint8_t>(r))) +
              "\n";
    }
    const std::string path = dir_.Path("moved.srec");
    ASSERT_TRUE(WriteText(path, text));
    std::vector<uint32_t> moved;
    for (size_t r = 0; r < records; ++r) {
      moved.push_back(0x10000000u + static_cast<uint32_t>(16 * r));
    }
    const std::vector<std::string> errors(records, "Check sum error");
    Moving first;
    first.answer = 1;
    EXPECT_EQ(first.ReadFile(path.c_str()), 1);
    EXPECT_TRUE(first.addresses == moved) << records;
    EXPECT_TRUE(first.errors == errors) << records;
    MovingSecond second;
    second.answer = 1;
    EXPECT_EQ(second.ReadFile(path.c_str()), 1);
    EXPECT_TRUE(second.addresses == moved) << records;
    EXPECT_TRUE(second.errors == errors) << records;
    // Without a ReadLine() of its own, a second base reads the file as is.
    PlainSecond plain;
    EXPECT_EQ(plain.ReadFile(path.c_str()), 1);
    ASSERT_EQ(plain.records.size(), records);
    EXPECT_EQ(plain.records.back().address, 16 * (records - 1));
    EXPECT_TRUE(plain.errors.empty());
  }
}

}  // namespace
}  // namespace srecord_test

}  // namespace trellic
