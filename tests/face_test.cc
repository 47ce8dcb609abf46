// The public headers name nothing outside namespace trellic but the record
// object's face: a program with types of the same names as the library's
// compiles with all of them, and the record object is still reached
// without a namespace.

#include <gtest/gtest.h>

// A program's own types, named as the library's are.
struct Finding {
  int mine;
};
struct FindingList {};
struct MemoryImage {};
struct ImageRange {};
class IntelHexReader {};
class ElfReader {};
enum class ImageFormat { MINE };
int ReadBinaryImage() { return 7; }

#include "srecord/binary_image.h"
#include "srecord/checksum.h"
#include "srecord/elf_reader.h"
#include "srecord/findings.h"
#include "srecord/ihex.h"
#include "srecord/image_format.h"
#include "srecord/image_operations.h"
#include "srecord/memory_image.h"
#include "srecord/srecord_file.h"
#include "srecord/srecord_image_writer.h"

namespace {

TEST(PublicFace, TheLibrarysNamesStayInItsNamespace) {
  const Finding mine{3};
  EXPECT_EQ(3, mine.mine);
  EXPECT_EQ(7, ReadBinaryImage());
  EXPECT_EQ(ImageFormat::MINE, ImageFormat::MINE);
  trellic::MemoryImage image;
  EXPECT_TRUE(image.Empty());
  // The record object and its sources keep their names, and what they
  // hold is the library's.
  SRecordImageReader reader;
  const trellic::FindingList& report = reader.report;
  EXPECT_TRUE(report.kept.empty());
  const uint8_t bytes[2] = {1, 2};
  SRecordImageFile file(0, bytes, 2);
  EXPECT_EQ(2, file.remaining);
}

}  // namespace
