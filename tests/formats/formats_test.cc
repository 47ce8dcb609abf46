// The table of formats: its writers over an image that holds which
// addresses are held but not their bytes refuse it, saying so, before the
// output is touched, instead of writing gaps or failing as out of memory.

#include "srecord/formats.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "srecord/binary_image.h"
#include "srecord/memory_image.h"
#include "tests/test_support.h"

namespace trellic {

namespace srecord_test {
namespace {

const char NO_BYTES_TEXT[] =
    "the image holds which addresses are held, not their bytes";

TEST(FileFormatsTest, WritersRefuseAnImageWithoutItsBytes) {
  MemoryImage marks;
  marks.HoldBytes(false);
  ASSERT_EQ(marks.MarkHeld(0x10, 4, ImageOrigin()),
            MemoryImage::PutResult::STORED);
  WriteSettings settings;
  settings.first = 0x10;
  settings.size = 4;
  int written = 0;
  for (const FileFormat* format : FileFormats()) {
    if (!Writable(*format)) {
      continue;
    }
    ++written;
    TempDir dir;
    const std::string path = dir.Path("out");
    ASSERT_TRUE(WriteText(path, "earlier\n"));
    FindingList findings;
    EXPECT_FALSE(
        format->write(marks, settings, path.c_str(), nullptr, &findings))
        << format->name;
    ASSERT_EQ(findings.kept.size(), 1u) << format->name;
    EXPECT_EQ(findings.kept[0].code, FindingCode::CAN_NOT_WRITE)
        << format->name;
    EXPECT_EQ(findings.kept[0].text, NO_BYTES_TEXT) << format->name;
    EXPECT_EQ(ReadText(path), "earlier\n") << format->name;
    EXPECT_EQ(dir.Entries(), std::vector<std::string>{"out"}) << format->name;
  }
  EXPECT_GE(written, 4);  // srec, ihex, ti-txt, binary at least

  // An empty image without bytes has none to miss: written as any empty
  // image is.
  MemoryImage empty;
  empty.HoldBytes(false);
  TempDir dir;
  FindingList findings;
  EXPECT_TRUE(FindFileFormat("ihex")->write(
      empty, settings, dir.Path("empty.hex").c_str(), nullptr, &findings));
  EXPECT_EQ(ReadText(dir.Path("empty.hex")), ":00000001FF\r\n");
}

// The raw writer itself, which would otherwise write its fill where the
// addresses are held.
TEST(FileFormatsTest, TheRawWriterRefusesAnImageWithoutItsBytes) {
  MemoryImage marks;
  marks.HoldBytes(false);
  ASSERT_EQ(marks.MarkHeld(0, 2, ImageOrigin()),
            MemoryImage::PutResult::STORED);
  BinaryImageWriter writer(marks);
  writer.size = 2;
  TempDir dir;
  EXPECT_EQ(writer.WriteFile(dir.Path("out.bin").c_str()), 0);
  ASSERT_EQ(writer.findings.kept.size(), 1u);
  EXPECT_EQ(writer.findings.kept[0].text, NO_BYTES_TEXT);
  EXPECT_EQ(dir.Entries(), std::vector<std::string>{});
}

}  // namespace
}  // namespace srecord_test
}  // namespace trellic
