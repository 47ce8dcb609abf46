// COE files through the table of formats: the words worked out by hand
// (they are those of a MIF file of the same settings: see mif_test.cc).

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

TEST(CoeWriterTest, LinesWorkedOutByHand) {
  const std::string header =
      "memory_initialization_radix=16;\nmemory_initialization_vector=\n";
  // A gap, most significant byte first; a first address and a part word
  // at the end: each word written, a comma after all but the last.
  EXPECT_EQ(WrittenAs("coe", {{0, {1, 2, 3, 4, 5, 6, 7, 8}}, {0x10, {9, 10}}},
                      2, 0, 0xFF),
            header +
                "0102,\n0304,\n0506,\n0708,\nFFFF,\nFFFF,\nFFFF,\nFFFF,\n"
                "090A;\n");
  EXPECT_EQ(
      WrittenAs("coe", {{0x104, {0xAA, 0xBB, 0xCC, 0xDD, 0xEE}}}, 4, 0x100, 0),
      header + "00000000,\nAABBCCDD,\nEE000000;\n");
  EXPECT_EQ(WrittenAs("coe", {{0, {0x5A}}}, 1, 0, 0xFF, LINE_END_CRLF),
            "memory_initialization_radix=16;\r\n"
            "memory_initialization_vector=\r\n5A;\r\n");
  EXPECT_EQ(WrittenAs("coe", {}, 1, 0, 0xFF), header + ";\n");
  EXPECT_EQ(WrittenAs("coe", {{0x8, {1}}}, 1, 0x10, 0xFF),
            "<failed: data at 00000008 is below the first address 00000010>");
}

}  // namespace
}  // namespace srecord_test
}  // namespace trellic
