// Verilog memory files through the table of formats: the writer's lines
// worked out by hand for each width and byte order, the refusal of part
// words, and the reader against what $readmemh takes (white space of any
// kind, comments, "_" in numbers, short words) and against damaged files.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "srecord/formats.h"
#include "tests/test_support.h"

namespace trellic {
namespace srecord_test {
namespace {

const FileFormat& Verilog() {
  const FileFormat* row = FindFileFormat("verilog");
  EXPECT_NE(row, nullptr);
  return *row;
}

struct Piece {
  uint32_t address;
  std::vector<uint8_t> bytes;
};

MemoryImage ImageOf(const std::vector<Piece>& pieces) {
  MemoryImage image;
  for (const Piece& piece : pieces) {
    EXPECT_EQ(
        image.Put(piece.address, piece.bytes.data(),
                  static_cast<uint32_t>(piece.bytes.size()), ImageOrigin()),
        MemoryImage::PutResult::STORED);
  }
  return image;
}

std::vector<uint8_t> Counting(uint8_t first, size_t count) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < count; ++i) {
    bytes.push_back(static_cast<uint8_t>(first + i));
  }
  return bytes;
}

// What the row writes of `image`, or "<failed: text>".
std::string Written(const MemoryImage& image, int32_t wordBytes, bool bigEndian,
                    int32_t lineEnd = LINE_END_LF) {
  WriteSettings settings;
  settings.wordBytes = wordBytes;
  settings.bigEndian = bigEndian;
  settings.lineEnd = lineEnd;
  FILE* stream = std::tmpfile();
  if (stream == nullptr) {
    return "<no stream>";
  }
  FindingList findings;
  const bool written =
      Verilog().write(image, settings, "out.v", stream, &findings);
  std::string text = ReadStream(stream);
  std::fclose(stream);
  if (!written) {
    return "<failed: " +
           (findings.kept.empty() ? "" : findings.kept.front().text) + ">";
  }
  return text;
}

// The bytes held, "ADDR: XX XX ..." a range, "; " between.
std::string Held(const MemoryImage& image) {
  std::string text;
  char digits[16];
  for (const ImageRange& range : HeldRanges(image)) {
    std::snprintf(digits, sizeof digits, "%X:", range.first);
    text += (text.empty() ? "" : "; ") + std::string(digits);
    for (uint64_t a = range.first; a <= range.last; ++a) {
      std::snprintf(digits, sizeof digits, " %02X",
                    image.ByteAt(static_cast<uint32_t>(a)));
      text += digits;
    }
  }
  return text;
}

// Reads `text` through the row; the first finding as "line N: text", or
// the bytes held if there is none.
std::string ReadBack(const std::string& text, int32_t wordBytes, bool bigEndian,
                     bool stopAtProblem = true, ImageFile* file = nullptr) {
  ImageFile own;
  if (file == nullptr) {
    file = &own;
  }
  ReadSettings settings;
  settings.wordBytes = wordBytes;
  settings.bigEndian = bigEndian;
  settings.stopAtProblem = stopAtProblem;
  FILE* stream = std::tmpfile();
  if (stream == nullptr) {
    return "<no stream>";
  }
  std::fwrite(text.data(), 1, text.size(), stream);
  std::rewind(stream);
  const bool sound = Verilog().read(stream, settings, file);
  std::fclose(stream);
  if (!file->report.kept.empty()) {
    const Finding& first = file->report.kept.front();
    return "line " + std::to_string(first.line) + ": " + first.text;
  }
  return sound ? Held(file->image) : "<unsound, no finding>";
}

TEST(VerilogWriterTest, LinesWorkedOutByHand) {
  const struct {
    const char* name;
    std::vector<Piece> pieces;
    int32_t wordBytes;
    bool bigEndian;
    std::string expected;
  } cases[] = {
      // An address line where each range begins; 16 bytes a line, the
      // last of a range shorter; the address 8 digits, as objcopy writes.
      {"bytes above 64 KiB, a gap, a short line",
       {{0x10000, Counting(0, 20)}, {0x10020, {0xAA, 0xBB, 0xCC}}},
       1,
       false,
       "@00010000\n"
       "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F\n"
       "10 11 12 13\n"
       "@00010020\n"
       "AA BB CC\n"},
      // 100 / 4 = 40: word addresses. Little-endian: the byte at the
      // word's address is its least significant, written last.
      {"4-byte words, little-endian",
       {{0x100, Counting(0, 8)}},
       4,
       false,
       "@00000040\n03020100 07060504\n"},
      {"4-byte words, big-endian",
       {{0x100, Counting(0, 8)}},
       4,
       true,
       "@00000040\n00010203 04050607\n"},
      // 20002 / 2 = 10001; 18 bytes: 8 words on the first line, 1 after.
      {"2-byte words above 64 KiB, a line of one word after a full one",
       {{0x20002, Counting(0x10, 18)}},
       2,
       false,
       "@00010001\n"
       "1110 1312 1514 1716 1918 1B1A 1D1C 1F1E\n"
       "2120\n"},
      // 8 / 8 = 1; two ranges that touch are one: no second address.
      {"8-byte words, big-endian, two runs that touch",
       {{0x8, Counting(0, 8)}, {0x10, Counting(8, 8)}},
       8,
       true,
       "@00000001\n0001020304050607 08090A0B0C0D0E0F\n"},
      {"nothing", {}, 2, false, ""},
      // The highest word: FFFFFFFC / 4 = 3FFFFFFF.
      {"the last word there is",
       {{0xFFFFFFFC, {1, 2, 3, 4}}},
       4,
       false,
       "@3FFFFFFF\n04030201\n"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Written(ImageOf(c.pieces), c.wordBytes, c.bigEndian), c.expected)
        << c.name;
  }
  EXPECT_EQ(Written(ImageOf({{0, {1, 2}}}), 2, false, LINE_END_CRLF),
            "@00000000\r\n0201\r\n");
}

TEST(VerilogWriterTest, PartWordsAreRefused) {
  const struct {
    const char* name;
    std::vector<Piece> pieces;
    int32_t wordBytes;
    std::string expected;
  } cases[] = {
      {"a range that begins inside a word",
       {{0x101, {1, 2, 3}}},
       2,
       "the data 00000101-00000103 is not whole 2-byte words at addresses "
       "that are multiples of 2"},
      {"a range that ends inside a word, after a whole one",
       {{0x100, Counting(0, 8)}, {0x200, Counting(0, 6)}},
       4,
       "the data 00000200-00000205 is not whole 4-byte words at addresses "
       "that are multiples of 4"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Written(ImageOf(c.pieces), c.wordBytes, false),
              "<failed: " + c.expected + ">")
        << c.name;
  }
  // A width of no word.
  EXPECT_EQ(Written(ImageOf({{0, {1, 2, 3}}}), 3, false),
            "<failed: Invalid record>");
}

TEST(VerilogReaderTest, WhatReadmemhTakes) {
  const struct {
    const char* name;
    std::string text;
    int32_t wordBytes;
    bool bigEndian;
    std::string expected;
  } cases[] = {
      {"bytes before any address go from 0", "01 02\n03", 1, false,
       "0: 01 02 03"},
      // @10 in 2-byte words is byte 20; 12 is the word 0012.
      {"short words, little-endian", "@10 12 3456\n", 2, false,
       "20: 12 00 56 34"},
      {"short words, big-endian", "1234 56", 2, true, "0: 12 34 00 56"},
      {"comments, _ in numbers, any white space",
       "// a header\r\n@0_4 /* across\nlines */ AA_BB\t\f\vCC//x\n  DD\r", 2,
       true, "8: AA BB 00 CC 00 DD"},
      {"an address of leading zeros past 8 digits", "@000000001 AB", 4, false,
       "4: AB 00 00 00"},
      {"addresses out of order, the same byte twice", "@8 01 02\n@0 0A\n@9 02",
       1, false, "0: 0A; 8: 01 02"},
      {"the last word there is", "@1FFFFFFF 0102030405060708", 8, false,
       "FFFFFFF8: 08 07 06 05 04 03 02 01"},
      {"nothing but a comment", "/* */ // \n", 4, false, ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ReadBack(c.text, c.wordBytes, c.bigEndian), c.expected) << c.name;
  }
}

TEST(VerilogReaderTest, DamagedFiles) {
  const struct {
    const char* name;
    std::string text;
    int32_t wordBytes;
    std::string expected;
  } cases[] = {
      {"a bad digit", "@1\r\n01 0G\n", 1,
       "line 2: not a hexadecimal digit at column 5"},
      {"x bits", "01\n\n  1x", 2,
       "line 3: x or z at column 4: an image holds known bits only"},
      {"z bits", "z", 1,
       "line 1: x or z at column 1: an image holds known bits only"},
      {"a word too long", "12 345", 1,
       "line 1: a word of 3 digits at column 4: a 1-byte word takes at most "
       "2"},
      {"a word too long, 4 bytes", "123456789", 4,
       "line 1: a word of 9 digits at column 1: a 4-byte word takes at most "
       "8"},
      {"@ alone", "00\n@ 00", 1,
       "line 2: not an address at column 1: @ takes 1 to 8 hexadecimal "
       "digits"},
      {"an address of 9 digits", "@123456789", 1,
       "line 1: not an address at column 1: @ takes 1 to 8 hexadecimal "
       "digits"},
      {"an address with a bad digit", " @12G4", 1,
       "line 1: not an address at column 2: @ takes 1 to 8 hexadecimal "
       "digits"},
      // 40000000 * 4 = 100000000.
      {"an address past FFFFFFFF as bytes", "@40000000 00", 4,
       "line 1: address @40000000 at column 1 is past FFFFFFFF in 4-byte "
       "words"},
      {"words past FFFFFFFF", "@FFFFFFFF 01\n02", 1,
       "line 2: data after the byte at FFFFFFFF, with no address line "
       "between"},
      {"a comment not closed", "00\n/* 11\n22 */ 33\n/* 44\n", 1,
       "line 4: a comment /* that is not closed"},
      {"a different byte where one is", "@0 01 02\n@1 03", 1,
       "line 2: data at 00000001 is 03, but line 1 put 02 there"},
      {"text of another kind", "S1130000", 1,
       "line 1: not a hexadecimal digit at column 1"},
  };
  for (const auto& c : cases) {
    ImageFile file;
    EXPECT_EQ(ReadBack(c.text, c.wordBytes, false, true, &file), c.expected)
        << c.name;
    EXPECT_GT(file.report.problems, 0u) << c.name;
    EXPECT_EQ(file.format, ImageFormat::VERILOG) << c.name;
  }
}

TEST(VerilogReaderTest, ReadingOnKeepsTheWordsInTheirPlaces) {
  // The damaged word still takes its place: 11 goes to 1, 22 to 2.
  ImageFile file;
  ReadBack("0G 11\n22 x\n33", 1, false, false, &file);
  ASSERT_EQ(file.report.kept.size(), 2u);
  EXPECT_EQ(file.report.kept[0].line, 1);
  EXPECT_EQ(file.report.kept[1].line, 2);
  EXPECT_EQ(Held(file.image), "1: 11 22; 4: 33");
}

TEST(VerilogReaderTest, ReadsWhatTheWriterWrites) {
  // Each width and order: the lines are checked above, so this pairs them
  // with the reader over ranges of many lines.
  const MemoryImage image = ImageOf({{0x0FFF0, RandomBytes(0x40, 3)},
                                     {0x20000, RandomBytes(0x108, 4)},
                                     {0xFFFFFF00, RandomBytes(0x100, 5)}});
  for (const int32_t width : {1, 2, 4, 8}) {
    for (const bool big : {false, true}) {
      const std::string text = Written(image, width, big, LINE_END_CRLF);
      EXPECT_EQ(ReadBack(text, width, big), Held(image))
          << width << (big ? " big" : " little");
    }
  }
}

}  // namespace
}  // namespace srecord_test
}  // namespace trellic
