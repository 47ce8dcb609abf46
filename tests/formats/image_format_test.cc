// Telling the formats apart by the first bytes of a file, and reading a
// file of each through the table.

#include "srecord/image_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "srecord/formats.h"
#include "tests/test_support.h"

namespace trellic {

namespace srecord_test {
namespace {

TEST(GuessImageFormatTest, ByTheFirstBytes) {
  const struct {
    const char* name;
    std::string bytes;
    ImageFormat format;
  } cases[] = {
      {"no bytes", "", ImageFormat::EMPTY},
      {"blank lines only", " \t\r\n\n", ImageFormat::EMPTY},
      {"the ELF magic number",
       "\x7F"
       "ELF\x01\x01",
       ImageFormat::ELF},
      {"the magic number alone",
       "\x7F"
       "ELF",
       ImageFormat::ELF},
      {"three bytes of it",
       "\x7F"
       "EL",
       ImageFormat::BINARY},
      {"an S-record", "S0030000FC\r\n", ImageFormat::SREC},
      {"an S-record behind a tab", "\r\n \n\tS9030000FC", ImageFormat::TEXT},
      {"an S-record after a blank line", "\n\nS1", ImageFormat::SREC},
      {"S and no digit", "S", ImageFormat::TEXT},
      {"S and a letter", "SX030000FC", ImageFormat::TEXT},
      {"a lowercase s", "s1030000FC", ImageFormat::TEXT},
      {"an Intel HEX record", ":00000001FF", ImageFormat::IHEX},
      {"one after a blank line of spaces", "  \r\n:00000001FF",
       ImageFormat::IHEX},
      {"a colon behind an indent", "  :00000001FF", ImageFormat::TEXT},
      // Control bytes but tab, line ends, form feed and 1A make it binary;
      // DEL too.
      {"a DEL", "notes\x7F", ImageFormat::BINARY},
      {"text with a form feed and the end-of-file byte", "notes\f\x1A",
       ImageFormat::TEXT},
      {"raw bytes", std::string("\x00\x01\x02", 3), ImageFormat::BINARY},
      {"a text of another kind", "hello", ImageFormat::TEXT},
      {"a TI-TXT address line", "@0100\r\n01 02\r\nq\r\n", ImageFormat::TI_TXT},
      {"one after a blank line", "\r\n@f000\n", ImageFormat::TI_TXT},
      {"@ and a letter past F", "@G000", ImageFormat::TEXT},
      {"@ alone", "@", ImageFormat::TEXT},
      {"a TI-TXT address behind a space", " @0100", ImageFormat::TEXT},
      // A UTF-8 byte order mark at the start is read past; anywhere else
      // it is text before the record.
      {"an S-record after a byte order mark", "\xEF\xBB\xBFS0030000FC",
       ImageFormat::SREC},
      {"an Intel HEX record after one", "\xEF\xBB\xBF:00000001FF",
       ImageFormat::IHEX},
      {"a TI-TXT address after one and a blank line", "\xEF\xBB\xBF\r\n@0100",
       ImageFormat::TI_TXT},
      {"a byte order mark alone", "\xEF\xBB\xBF", ImageFormat::TEXT},
      {"one on the second line", "\n\xEF\xBB\xBFS0030000FC", ImageFormat::TEXT},
      {"two of them", "\xEF\xBB\xBF\xEF\xBB\xBFS0030000FC", ImageFormat::TEXT},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(GuessImageFormat(reinterpret_cast<const uint8_t*>(c.bytes.data()),
                               c.bytes.size()),
              c.format)
        << c.name;
  }
  EXPECT_STREQ(ImageFormatName(ImageFormat::ELF), "an ELF file");
  EXPECT_STREQ(ImageFormatName(ImageFormat::SREC), "S-records");
  EXPECT_STREQ(ImageFormatName(ImageFormat::IHEX), "an Intel HEX file");
  EXPECT_STREQ(ImageFormatName(ImageFormat::BINARY), "binary data");
  EXPECT_STREQ(ImageFormatName(ImageFormat::TEXT), "text");
  EXPECT_STREQ(ImageFormatName(ImageFormat::EMPTY), "empty");
}

// ReadImageFile() tells each format from a small sample of it, and reads
// the same three bytes at 0100 from each; raw bytes only where they are
// named, and a file of no known kind is refused.
TEST(ReadImageFileTest, PicksEachFormat) {
  TempDir dir;
  ElfLayout elf;
  elf.entry = 0x100;
  elf.segments = {{0x100, 0x100, 0x100, 3, 3}};
  elf.sections = {{".text", 0x100, 0x100, {1, 2, 3}}};
  const struct {
    const char* name;
    std::vector<uint8_t> bytes;
    ImageFormat format;
    bool named;  // read only with the format given
  } cases[] = {
      {"elf", MakeElf32(elf), ImageFormat::ELF, false},
      // 06+01+00+01+02+03 = 0D: checksum F2.
      {"srec", Bytes("S1060100010203F2\nS9030000FC\n"), ImageFormat::SREC,
       false},
      // 03+01+00+00+01+02+03 = 0A: checksum F6.
      {"ihex", Bytes(":03010000010203F6\n:00000001FF\n"), ImageFormat::IHEX,
       false},
      {"ti-txt", Bytes("@0100\n01 02 03\nq\n"), ImageFormat::TI_TXT, false},
      // Data (6) of 3 bytes at 100, the section (3) that holds them, and
      // the termination (8).
      {"tekhex", Bytes("%0F61F3100010203\n%143D05.sec1131003103\n%0781010\n"),
       ImageFormat::TEKHEX, false},
      // A comment first: not TI-TXT's "@" line, which would claim it.
      {"verilog", Bytes("// memory\n@100\n01 02 03\n"), ImageFormat::VERILOG,
       true},
      {"binary", {1, 2, 3}, ImageFormat::BINARY, true},
  };
  // A sample of every format that is read.
  size_t readable = 0;
  for (const FileFormat* row : FileFormats()) {
    readable += Readable(*row) ? 1 : 0;
  }
  ASSERT_EQ(readable, sizeof cases / sizeof cases[0]);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const FileFormat* row = FindFileFormat(c.name);
    ASSERT_NE(row, nullptr) << c.name;
    EXPECT_EQ(row->id, c.format) << c.name;
    EXPECT_EQ(Recognised(*row), !c.named) << c.name;
    const std::string path = dir.Path(std::string("sample.") + c.name);
    ASSERT_TRUE(WriteBytes(path, c.bytes));
    ReadSettings settings;
    settings.address = 0x100;  // raw bytes only
    for (const FileFormat* given :
         {static_cast<const FileFormat*>(nullptr), row}) {
      ImageFile file;
      const bool read = ReadImageFile(path.c_str(), given, settings, &file);
      if (given == nullptr && c.named) {
        EXPECT_FALSE(read) << c.name;
        ASSERT_FALSE(file.report.kept.empty()) << c.name;
        EXPECT_EQ(file.report.kept.front().code, FindingCode::UNKNOWN_FORMAT)
            << c.name;
        continue;
      }
      ASSERT_TRUE(read) << c.name << (given ? " given" : " told");
      EXPECT_EQ(file.format, c.format) << c.name;
      EXPECT_EQ(RangesOf(file.image), "100-102") << c.name;
      EXPECT_EQ(file.image.ByteAt(0x102), 3) << c.name;
    }
  }
}

}  // namespace
}  // namespace srecord_test

}  // namespace trellic
