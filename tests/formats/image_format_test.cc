// Telling the formats apart by the first bytes of a file.

#include "srecord/image_format.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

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

}  // namespace
}  // namespace srecord_test

}  // namespace trellic
