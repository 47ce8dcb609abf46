// MIF files through the table of formats: the lines worked out by hand for
// gaps, runs, part words at the end, a first address, and the refusals.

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

struct Piece {
  uint32_t address;
  std::vector<uint8_t> bytes;
};

// What the row `name` writes of the pieces, or "<failed: text>".
std::string WrittenAs(const char* name, const std::vector<Piece>& pieces,
                      int32_t wordBytes, uint32_t first, uint8_t fill,
                      int32_t lineEnd = LINE_END_LF) {
  MemoryImage image;
  for (const Piece& piece : pieces) {
    EXPECT_EQ(
        image.Put(piece.address, piece.bytes.data(),
                  static_cast<uint32_t>(piece.bytes.size()), ImageOrigin()),
        MemoryImage::PutResult::STORED);
  }
  WriteSettings settings;
  settings.wordBytes = wordBytes;
  settings.first = first;
  settings.fill = fill;
  settings.lineEnd = lineEnd;
  const FileFormat* row = FindFileFormat(name);
  EXPECT_NE(row, nullptr);
  FILE* stream = std::tmpfile();
  if (row == nullptr || stream == nullptr) {
    return "<no row or stream>";
  }
  FindingList findings;
  const bool written = row->write(image, settings, "out", stream, &findings);
  std::string text = ReadStream(stream);
  std::fclose(stream);
  if (!written) {
    return "<failed: " +
           (findings.kept.empty() ? "" : findings.kept.front().text) + ">";
  }
  return text;
}

const char HEADER_16[] =
    "WIDTH=16;\nDEPTH=9;\nADDRESS_RADIX=HEX;\nDATA_RADIX=HEX;\n"
    "CONTENT BEGIN\n";

TEST(MifWriterTest, LinesWorkedOutByHand) {
  const struct {
    const char* name;
    std::vector<Piece> pieces;
    int32_t wordBytes;
    uint32_t first;
    uint8_t fill;
    std::string expected;
  } cases[] = {
      // 12 bytes from 0 / 2 = 9 words; 08 to 0F a gap of four words.
      {"2-byte words, a gap, most significant byte first",
       {{0, {1, 2, 3, 4, 5, 6, 7, 8}}, {0x10, {9, 10}}},
       2,
       0,
       0xFF,
       std::string(HEADER_16) +
           "0 : 0102;\n1 : 0304;\n2 : 0506;\n3 : 0708;\n[4..7] : FFFF;\n"
           "8 : 090A;\nEND;\n"},
      // From 100: word 0 is 100-103, a gap; 108 alone makes word 2, filled
      // out. The highest address, 2, takes one digit.
      {"a first address, a part word at the end",
       {{0x104, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE}}},
       4,
       0x100,
       0x00,
       "WIDTH=32;\nDEPTH=3;\nADDRESS_RADIX=HEX;\nDATA_RADIX=HEX;\n"
       "CONTENT BEGIN\n0 : 00000000;\n1 : AABBCCDD;\n2 : EE000000;\nEND;\n"},
      // 10000 + 1 words: the highest address, 10000, takes five digits,
      // and so does every address.
      {"bytes above 64 KiB, a gap of one run",
       {{0, {0x11}}, {0x10000, {0x22}}},
       1,
       0,
       0xFF,
       "WIDTH=8;\nDEPTH=65537;\nADDRESS_RADIX=HEX;\nDATA_RADIX=HEX;\n"
       "CONTENT BEGIN\n00000 : 11;\n[00001..0FFFF] : FF;\n10000 : 22;\nEND;\n"},
      // Data of the fill's value and the gap before it are one run.
      {"data like the fill",
       {{2, {0xFF, 0xFF}}, {4, {0x01}}},
       1,
       0,
       0xFF,
       "WIDTH=8;\nDEPTH=5;\nADDRESS_RADIX=HEX;\nDATA_RADIX=HEX;\n"
       "CONTENT BEGIN\n[0..3] : FF;\n4 : 01;\nEND;\n"},
      {"8-byte words",
       {{8, {1, 2, 3, 4, 5, 6, 7, 8}}},
       8,
       8,
       0xFF,
       "WIDTH=64;\nDEPTH=1;\nADDRESS_RADIX=HEX;\nDATA_RADIX=HEX;\n"
       "CONTENT BEGIN\n0 : 0102030405060708;\nEND;\n"},
      {"nothing",
       {},
       1,
       0,
       0xFF,
       "WIDTH=8;\nDEPTH=0;\nADDRESS_RADIX=HEX;\nDATA_RADIX=HEX;\n"
       "CONTENT BEGIN\nEND;\n"},
      {"data below the first address",
       {{0x8, {1}}},
       1,
       0x10,
       0xFF,
       "<failed: data at 00000008 is below the first address 00000010>"},
      {"a width of no word",
       {{0, {1}}},
       3,
       0,
       0xFF,
       "<failed: Invalid record>"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(WrittenAs("mif", c.pieces, c.wordBytes, c.first, c.fill),
              c.expected)
        << c.name;
  }
  EXPECT_EQ(WrittenAs("mif", {{0, {1}}}, 1, 0, 0xFF, LINE_END_CRLF),
            "WIDTH=8;\r\nDEPTH=1;\r\nADDRESS_RADIX=HEX;\r\nDATA_RADIX=HEX;\r\n"
            "CONTENT BEGIN\r\n0 : 01;\r\nEND;\r\n");
}

// Words at the last address there is, FFFFFFFF: 8 bytes from FFFFFFF8 are
// two words of 4, the gap F8-FD filled.
TEST(MifWriterTest, TheLastAddress) {
  EXPECT_EQ(WrittenAs("mif", {{0xFFFFFFFE, {0xAB, 0xCD}}}, 4, 0xFFFFFFF8, 0x00),
            "WIDTH=32;\nDEPTH=2;\nADDRESS_RADIX=HEX;\nDATA_RADIX=HEX;\n"
            "CONTENT BEGIN\n0 : 00000000;\n1 : 0000ABCD;\nEND;\n");
  // 8-byte words from FFFFFFFC: FC to FE are a gap, FF holds 5A, and the
  // four bytes past the last address fill the word out.
  EXPECT_EQ(WrittenAs("mif", {{0xFFFFFFFF, {0x5A}}}, 8, 0xFFFFFFFC, 0x00),
            "WIDTH=64;\nDEPTH=1;\nADDRESS_RADIX=HEX;\nDATA_RADIX=HEX;\n"
            "CONTENT BEGIN\n0 : 0000005A00000000;\nEND;\n");
}

}  // namespace
}  // namespace srecord_test
}  // namespace trellic
