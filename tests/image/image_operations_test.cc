// Shaping a memory image (ShapeImage, AlignImage, WriteChecksum) and
// comparing two (CompareImages), against the contracts in
// image_operations.h. The fixtures are small images made with Put() and
// Fill(); what an image holds afterwards is written out by hand as its
// segments, "00000100-00000103 data 61626364" for put bytes and
// "00000104-0000010F fill FF" for a filled span, so that data and filler
// are told apart.

#include "srecord/image_operations.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "tests/test_support.h"

namespace trellic {

namespace srecord_test {
namespace {

constexpr uint64_t END = uint64_t{1} << 32;

using Puts = std::vector<std::pair<uint32_t, std::string>>;

void PutAll(MemoryImage& image, const Puts& puts) {
  for (const auto& put : puts) {
    ASSERT_EQ(
        image.Put(put.first,
                  reinterpret_cast<const uint8_t*>(put.second.data()),
                  static_cast<uint32_t>(put.second.size()), ImageOrigin()),
        MemoryImage::PutResult::STORED)
        << std::hex << put.first;
  }
}

void PutBytes(MemoryImage& image, uint32_t address,
              const std::vector<uint8_t>& bytes) {
  ASSERT_EQ(image.Put(address, bytes.data(),
                      static_cast<uint32_t>(bytes.size()), ImageOrigin()),
            MemoryImage::PutResult::STORED)
      << std::hex << address;
}

// What the image holds, in address order: each run of put bytes with its
// bytes, each filled span with its value (runs of one kind that follow each
// other joined, wherever the image keeps its page edges).
std::vector<std::string> Segments(const MemoryImage& image) {
  struct Segment {
    uint64_t first;
    uint64_t end;
    bool isFill;
    uint8_t value;
    std::string bytes;
  };
  std::vector<Segment> found;
  for (uint64_t at = 0; at < END;) {
    const MemoryImage::HeldRun run = image.FindRun(at);
    if (run.first >= END) {
      break;
    }
    std::string bytes;
    if (!run.isFill) {
      for (uint64_t i = 0; i < run.end - run.first; ++i) {
        char hex[4];
        std::snprintf(hex, sizeof hex, "%02X", run.bytes[i]);
        bytes += hex;
      }
    }
    if (!found.empty() && found.back().end == run.first &&
        found.back().isFill == run.isFill &&
        (!run.isFill || found.back().value == run.fillValue)) {
      found.back().end = run.end;
      found.back().bytes += bytes;
    } else {
      found.push_back({run.first, run.end, run.isFill, run.fillValue, bytes});
    }
    at = run.end;
  }
  std::vector<std::string> segments;
  for (const Segment& segment : found) {
    char head[64];
    std::snprintf(head, sizeof head, "%08X-%08X %s",
                  static_cast<uint32_t>(segment.first),
                  static_cast<uint32_t>(segment.end - 1),
                  segment.isFill ? "fill" : "data");
    std::string text = head;
    if (segment.isFill) {
      char value[4];
      std::snprintf(value, sizeof value, "%02X", segment.value);
      text += std::string(" ") + value;
    } else {
      text += " " + segment.bytes;
    }
    segments.push_back(text);
  }
  return segments;
}

std::string Text(const std::vector<ImageRange>& ranges) {
  std::string text;
  for (const ImageRange& range : ranges) {
    char piece[32];
    std::snprintf(piece, sizeof piece, "%s%08X-%08X", text.empty() ? "" : " ",
                  range.first, range.last);
    text += piece;
  }
  return text;
}

ImageChecksumRequest Checksum(ChecksumAlgorithm algorithm, uint32_t address) {
  ImageChecksumRequest checksum;
  checksum.algorithm = algorithm;
  checksum.address = address;
  return checksum;
}

ImageChecksumRequest Checksum(
    ChecksumAlgorithm algorithm, uint32_t address, ImageRange range,
    ChecksumByteOrder order = ChecksumByteOrder::LITTLE_ENDIAN_ORDER) {
  ImageChecksumRequest checksum = Checksum(algorithm, address);
  checksum.hasRange = true;
  checksum.range = range;
  checksum.order = order;
  return checksum;
}

// The operations run in their one order whatever the shape asks for; each
// row is made so that another order would give another image (or a
// refusal). Sums worked out by hand: "a".."h" are 61..68.
TEST(ShapeImageTest, RunsTheOperationsInTheirOrder) {
  struct Case {
    const char* name;
    Puts puts;
    void (*shape)(ImageShape&);
    std::vector<std::string> expected;
    std::vector<uint32_t> values;
  } cases[] = {
      // Aligning after the crop: the edges become filler, the cropped data
      // does not come back.
      {"crop, then align",
       {{0x100, "ABCDEFGHIJKLMNOP"}},
       [](ImageShape& s) {
         s.crop = {{0x104, 0x10B}};
         s.align = 16;
       },
       {"00000100-00000103 fill FF", "00000104-0000010B data 45464748494A4B4C",
        "0000010C-0000010F fill FF"},
       {}},
      {"exclude, then align: the hole is filler",
       {{0x100, "abcdefgh"}},
       [](ImageShape& s) {
         s.exclude = {{0x102, 0x103}};
         s.align = 8;
         s.fillByte = 0x00;
       },
       {"00000100-00000101 data 6162", "00000102-00000103 fill 00",
        "00000104-00000107 data 65666768"},
       {}},
      // Several ranges kept, in any order and overlapping.
      {"crop to several ranges, then fill between what is left",
       {{0x100, "ab"}, {0x200, "cd"}, {0x300, "ef"}, {0x400, "gh"}},
       [](ImageShape& s) {
         s.crop = {{0x300, 0x300}, {0x100, 0x1FF}, {0x180, 0x2FF}};
         s.fill = true;
         s.fillByte = 0x00;
       },
       {"00000100-00000101 data 6162", "00000102-000001FF fill 00",
        "00000200-00000201 data 6364", "00000202-000002FF fill 00",
        "00000300-00000300 data 65"},
       {}},
      {"exclude, then fill up to the highest byte left",
       {{0x100, "ab"}, {0x200, "cd"}, {0x300, "ef"}},
       [](ImageShape& s) {
         s.exclude = {{0x300, 0x3FF}, {0x201, 0x201}};
         s.fill = true;
         s.fillByte = 0x00;
       },
       {"00000100-00000101 data 6162", "00000102-000001FF fill 00",
        "00000200-00000200 data 63"},
       {}},
      // Only gaps are filled: data that holds the fill byte stays data.
      {"fill: data untouched",
       {{0x100, std::string("\xFF\x00", 2)}, {0x108, "\xFF"}},
       [](ImageShape& s) {
         s.fill = true;
         s.fillByte = 0xFF;
       },
       {"00000100-00000101 data FF00", "00000102-00000107 fill FF",
        "00000108-00000108 data FF"},
       {}},
      // The ranges instead of lowest to highest: beyond the data on both
      // sides, and the gap outside them left as it is.
      {"fill ranges instead of between",
       {{0x100, "ab"}, {0x200, "cd"}},
       [](ImageShape& s) {
         s.fill = true;
         s.fillRanges = {{0xF0, 0x103}, {0x1FE, 0x20F}};
         s.fillByte = 0xA5;
       },
       {"000000F0-000000FF fill A5", "00000100-00000101 data 6162",
        "00000102-00000103 fill A5", "000001FE-000001FF fill A5",
        "00000200-00000201 data 6364", "00000202-0000020F fill A5"},
       {}},
      // 61 + 62 + 63 + 64 = 18A.
      {"crop, then a checksum over the data cropped away",
       {{0x100, "abcdefgh"}},
       [](ImageShape& s) {
         s.crop = {{0x100, 0x103}};
         s.checksums = {Checksum(ChecksumAlgorithm::SUM8, 0x104)};
       },
       {"00000100-00000104 data 616263648A"},
       {0x8A}},
      {"exclude, then a checksum over the data excluded, big-endian",
       {{0x100, "abcdefgh"}},
       [](ImageShape& s) {
         s.exclude = {{0x104, 0x107}};
         s.checksums = {Checksum(ChecksumAlgorithm::SUM16, 0x104,
                                 {0x100, 0x103},
                                 ChecksumByteOrder::BIG_ENDIAN_ORDER)};
       },
       {"00000100-00000105 data 61626364018A"},
       {0x018A}},
      // The range holds filler, and the value goes over filler: 61 + 62 +
      // 6 * 01 = C9.
      {"fill, then a checksum over the filled gap",
       {{0x100, "ab"}, {0x110, "cd"}},
       [](ImageShape& s) {
         s.fill = true;
         s.fillByte = 0x01;
         s.checksums = {
             Checksum(ChecksumAlgorithm::SUM8, 0x108, {0x100, 0x107})};
       },
       {"00000100-00000101 data 6162", "00000102-00000107 fill 01",
        "00000108-00000108 data C9", "00000109-0000010F fill 01",
        "00000110-00000111 data 6364"},
       {0xC9}},
      // 61 + 62 + 63 = 126; the value over the aligned filler.
      {"align, then a checksum over its filler",
       {{0x100, "abc"}},
       [](ImageShape& s) {
         s.align = 4;
         s.checksums = {Checksum(ChecksumAlgorithm::SUM8, 0x103)};
       },
       {"00000100-00000103 data 61626326"},
       {0x26}},
      // Left to right: the second covers the first's value. 18A -> 8A;
      // 18A + 8A = 214 -> 14.
      {"checksums left to right",
       {{0x100, "abcd"}},
       [](ImageShape& s) {
         s.checksums = {Checksum(ChecksumAlgorithm::SUM8, 0x104),
                        Checksum(ChecksumAlgorithm::SUM8, 0x105)};
       },
       {"00000100-00000105 data 616263648A14"},
       {0x8A, 0x14}},
  };
  for (const auto& c : cases) {
    MemoryImage image;
    PutAll(image, c.puts);
    ImageShape shape;
    c.shape(shape);
    ShapeFailure failure;
    std::vector<uint32_t> values;
    EXPECT_TRUE(ShapeImage(image, shape, &failure, &values)) << c.name;
    EXPECT_EQ(failure.kind, ShapeFailure::NONE) << c.name;
    EXPECT_EQ(Segments(image), c.expected) << c.name;
    EXPECT_EQ(values, c.values) << c.name;
  }

  // Nothing to fill in an empty image; an empty shape changes nothing.
  MemoryImage empty;
  ImageShape fill;
  fill.fill = true;
  ShapeFailure failure;
  EXPECT_TRUE(ShapeImage(empty, fill, &failure));
  EXPECT_TRUE(empty.Empty());
  MemoryImage image;
  PutAll(image, {{0x10, "ab"}, {0x20, "c"}});
  EXPECT_TRUE(ShapeImage(image, ImageShape(), &failure));
  EXPECT_EQ(Segments(image),
            (std::vector<std::string>{"00000010-00000011 data 6162",
                                      "00000020-00000020 data 63"}));
  // A span filled before keeps its value: only gaps are filled.
  ASSERT_TRUE(image.Fill(0x18, 0x19, 0x55));
  ImageShape zeros;
  zeros.fill = true;
  zeros.fillByte = 0x00;
  EXPECT_TRUE(ShapeImage(image, zeros, &failure));
  EXPECT_EQ(Segments(image),
            (std::vector<std::string>{
                "00000010-00000011 data 6162", "00000012-00000017 fill 00",
                "00000018-00000019 fill 55", "0000001A-0000001F fill 00",
                "00000020-00000020 data 63"}));
}

// Each range is extended down and up to multiples of the alignment, with
// filler; the data stays data. At both ends of the address space, and
// ranges that meet once aligned.
TEST(AlignImageTest, EdgesAndMerging) {
  struct Case {
    const char* name;
    Puts puts;
    uint32_t alignment;
    uint8_t fill;
    std::vector<std::string> expected;
    const char* ranges;
  } cases[] = {
      {"at 0",
       {{0, "ab"}},
       16,
       0xFF,
       {"00000000-00000001 data 6162", "00000002-0000000F fill FF"},
       "00000000-0000000F"},
      {"at FFFFFFFF, the largest alignment",
       {{0xFFFFFFFE, "ab"}},
       65536,
       0x00,
       {"FFFF0000-FFFFFFFD fill 00", "FFFFFFFE-FFFFFFFF data 6162"},
       "FFFF0000-FFFFFFFF"},
      {"the last byte, by 2",
       {{0xFFFFFFFF, "z"}},
       2,
       0x00,
       {"FFFFFFFE-FFFFFFFE fill 00", "FFFFFFFF-FFFFFFFF data 7A"},
       "FFFFFFFE-FFFFFFFF"},
      {"aligned already",
       {{0x10, "0123456789ABCDEF"}},
       16,
       0xFF,
       {"00000010-0000001F data 30313233343536373839414243444546"},
       "00000010-0000001F"},
      // 03 and 0C share a block of 16; 10 begins the next, which then
      // follows it.
      {"ranges that meet once aligned",
       {{0x03, "a"}, {0x0C, "b"}, {0x10, "c"}},
       16,
       0xFF,
       {"00000000-00000002 fill FF", "00000003-00000003 data 61",
        "00000004-0000000B fill FF", "0000000C-0000000C data 62",
        "0000000D-0000000F fill FF", "00000010-00000010 data 63",
        "00000011-0000001F fill FF"},
       "00000000-0000001F"},
      // Across the 4 KiB pages the image keeps.
      {"64 KiB blocks over many pages",
       {{0x1FFFF, "x"}, {0x30000, "y"}},
       65536,
       0xFF,
       {"00010000-0001FFFE fill FF", "0001FFFF-0001FFFF data 78",
        "00030000-00030000 data 79", "00030001-0003FFFF fill FF"},
       "00010000-0001FFFF 00030000-0003FFFF"},
  };
  for (const auto& c : cases) {
    MemoryImage image;
    PutAll(image, c.puts);
    EXPECT_TRUE(AlignImage(image, c.alignment, c.fill)) << c.name;
    EXPECT_EQ(Segments(image), c.expected) << c.name;
    std::vector<ImageRange> ranges;
    ASSERT_TRUE(image.Ranges(&ranges)) << c.name;
    EXPECT_EQ(Text(ranges), c.ranges) << c.name;
  }

  // Not a power of two from 2 to 65536: refused, and nothing filled.
  for (const uint32_t alignment :
       {0u, 1u, 3u, 6u, 65535u, 65537u, 131072u, 0x80000000u}) {
    MemoryImage image;
    PutAll(image, {{0x101, "a"}});
    EXPECT_FALSE(AlignImage(image, alignment, 0xFF)) << alignment;
    EXPECT_EQ(Segments(image),
              std::vector<std::string>{"00000101-00000101 data 61"})
        << alignment;
  }
}

// Each reason shaping stops, with the checksum it is about, the range and
// the address it names, and the values of the checksums written before.
TEST(ShapeImageTest, EachFailureWithItsFields) {
  constexpr bool NO_RANGE_FIELD = false;
  struct Case {
    const char* name;
    Puts puts;
    void (*shape)(ImageShape&);
    ShapeFailure::Kind kind;
    size_t checksum;
    bool hasRange;  // the failure names a range
    ImageRange range;
    uint32_t address;
    std::vector<uint32_t> values;
  } cases[] = {
      {"an alignment of 3",
       {{0x100, "ab"}},
       [](ImageShape& s) { s.align = 3; },
       ShapeFailure::BAD_ALIGN,
       0,
       NO_RANGE_FIELD,
       {0, 0},
       0,
       {}},
      {"an alignment of 131072",
       {{0x100, "ab"}},
       [](ImageShape& s) { s.align = 131072; },
       ShapeFailure::BAD_ALIGN,
       0,
       NO_RANGE_FIELD,
       {0, 0},
       0,
       {}},
      // The command refuses these while parsing; the library on its own.
      {"a value past FFFFFFFF",
       {{0x100, "ab"}},
       [](ImageShape& s) {
         s.checksums = {
             Checksum(ChecksumAlgorithm::SUM16, 0xFFFFFFFF, {0x100, 0x101})};
       },
       ShapeFailure::CHECKSUM_PAST_END,
       0,
       NO_RANGE_FIELD,
       {0, 0},
       0xFFFFFFFF,
       {}},
      {"nothing below the address",
       {{0x100, "ab"}},
       [](ImageShape& s) {
         s.checksums = {Checksum(ChecksumAlgorithm::CRC32, 0x100)};
       },
       ShapeFailure::CHECKSUM_NO_RANGE,
       0,
       NO_RANGE_FIELD,
       {0, 0},
       0x100,
       {}},
      {"nothing left after the crop",
       {{0x100, "ab"}},
       [](ImageShape& s) {
         s.crop = {{0x200, 0x2FF}};
         s.checksums = {Checksum(ChecksumAlgorithm::CRC32, 0x300)};
       },
       ShapeFailure::CHECKSUM_NO_RANGE,
       0,
       NO_RANGE_FIELD,
       {0, 0},
       0x300,
       {}},
      // The default range, 100 to 10F: the first address without a byte.
      {"a gap in the default range",
       {{0x100, "ab"}, {0x104, "cd"}},
       [](ImageShape& s) {
         s.checksums = {Checksum(ChecksumAlgorithm::CRC16_CCITT, 0x110)};
       },
       ShapeFailure::CHECKSUM_GAP,
       0,
       true,
       {0x100, 0x10F},
       0x102,
       {}},
      {"a range that begins in a gap",
       {{0x100, "ab"}},
       [](ImageShape& s) {
         s.checksums = {
             Checksum(ChecksumAlgorithm::SUM8, 0x200, {0xF0, 0x101})};
       },
       ShapeFailure::CHECKSUM_GAP,
       0,
       true,
       {0xF0, 0x101},
       0xF0,
       {}},
      // The filler of the alignment ends at 103.
      {"a gap past the aligned filler",
       {{0x100, "ab"}},
       [](ImageShape& s) {
         s.align = 4;
         s.checksums = {
             Checksum(ChecksumAlgorithm::SUM8, 0x200, {0x100, 0x1FF})};
       },
       ShapeFailure::CHECKSUM_GAP,
       0,
       true,
       {0x100, 0x1FF},
       0x104,
       {}},
      // F5 to F8 reaches into F8 to 107 by its last byte, filler: no other
      // reason to refuse it.
      {"a value that reaches into its range",
       {{0x100, "abcdefgh"}},
       [](ImageShape& s) {
         s.fillRanges = {{0xF0, 0x107}};
         s.checksums = {
             Checksum(ChecksumAlgorithm::CRC32, 0xF5, {0xF8, 0x107})};
       },
       ShapeFailure::CHECKSUM_IN_RANGE,
       0,
       true,
       {0xF8, 0x107},
       0xF5,
       {}},
      // 10F is filler of the alignment.
      {"a value at the end of its range",
       {{0x100, "abcdefgh"}},
       [](ImageShape& s) {
         s.align = 16;
         s.checksums = {
             Checksum(ChecksumAlgorithm::SUM8, 0x10F, {0x100, 0x10F})};
       },
       ShapeFailure::CHECKSUM_IN_RANGE,
       0,
       true,
       {0x100, 0x10F},
       0x10F,
       {}},
      // 1FE and 1FF are a gap; 200 is the first byte of data it hits.
      {"a value over data",
       {{0x100, "ab"}, {0x200, "cd"}},
       [](ImageShape& s) {
         s.checksums = {
             Checksum(ChecksumAlgorithm::CRC32, 0x1FE, {0x100, 0x101})};
       },
       ShapeFailure::CHECKSUM_OVER_DATA,
       0,
       true,
       {0x100, 0x101},
       0x200,
       {}},
      // The first value is data once written: the second may not go over
      // it. 61 + 62 + 2 * FF = 2C1 -> C1.
      {"a value over an earlier one's",
       {{0x100, "ab"}, {0x110, "cd"}},
       [](ImageShape& s) {
         s.fill = true;
         s.checksums = {
             Checksum(ChecksumAlgorithm::SUM8, 0x104, {0x100, 0x103}),
             Checksum(ChecksumAlgorithm::CRC16_XMODEM, 0x103, {0x100, 0x101})};
       },
       ShapeFailure::CHECKSUM_OVER_DATA,
       1,
       true,
       {0x100, 0x101},
       0x104,
       {0xC1}},
      // The second's default range, 100 to 10F, has the gap between the
      // ranges the fill left.
      {"the second checksum, after one that succeeded",
       {{0x100, "ab"}, {0x108, "cd"}},
       [](ImageShape& s) {
         s.fillRanges = {{0x100, 0x103}};
         s.fillByte = 0x00;
         s.checksums = {Checksum(ChecksumAlgorithm::SUM8, 0x104),
                        Checksum(ChecksumAlgorithm::SUM8, 0x110)};
       },
       ShapeFailure::CHECKSUM_GAP,
       1,
       true,
       {0x100, 0x10F},
       0x105,
       {0xC3}},
  };
  for (const auto& c : cases) {
    MemoryImage image;
    PutAll(image, c.puts);
    ImageShape shape;
    c.shape(shape);
    ShapeFailure failure;
    std::vector<uint32_t> values;
    EXPECT_FALSE(ShapeImage(image, shape, &failure, &values)) << c.name;
    EXPECT_EQ(failure.kind, c.kind) << c.name;
    EXPECT_EQ(failure.checksum, c.checksum) << c.name;
    if (c.hasRange) {
      EXPECT_EQ(failure.range.first, c.range.first) << c.name;
      EXPECT_EQ(failure.range.last, c.range.last) << c.name;
    }
    EXPECT_EQ(failure.address, c.address) << c.name;
    EXPECT_EQ(values, c.values) << c.name;
  }
}

// A CRC of the catalogue computed bit by bit from its parameters (width,
// polynomial, initial register, reflection, final XOR), the plain way and
// nothing like the library's.
uint32_t BitwiseCrc(const std::vector<uint8_t>& data, int width, uint32_t poly,
                    uint32_t init, bool reflected, uint32_t xorOut) {
  const uint64_t mask = (uint64_t{1} << width) - 1;
  const uint64_t top = uint64_t{1} << (width - 1);
  uint64_t reg = init;
  for (uint8_t byte : data) {
    uint8_t in = byte;
    if (reflected) {
      uint8_t mirrored = 0;
      for (int bit = 0; bit < 8; ++bit) {
        mirrored =
            static_cast<uint8_t>(mirrored | (((in >> bit) & 1) << (7 - bit)));
      }
      in = mirrored;
    }
    reg ^= uint64_t{in} << (width - 8);
    for (int bit = 0; bit < 8; ++bit) {
      reg = (reg & top) != 0 ? ((reg << 1) ^ poly) & mask : (reg << 1) & mask;
    }
  }
  if (reflected) {
    uint64_t mirrored = 0;
    for (int bit = 0; bit < width; ++bit) {
      mirrored |= ((reg >> bit) & 1) << (width - 1 - bit);
    }
    reg = mirrored;
  }
  return static_cast<uint32_t>(reg ^ xorOut);
}

// One checksum over a range of put bytes across page edges and a long
// filled span, against the bit-by-bit CRC and a plain sum over the same
// bytes laid out in a vector; the value's bytes in either order, and
// `value`.
TEST(WriteChecksumTest, ValueOverDataAndFillerInEitherOrder) {
  // 0FF0..2377 random (across 1000 and 2000), 2378..5FFF filled with A5,
  // 6000..60FF random.
  const std::vector<uint8_t> first = RandomBytes(0x1388, 61);
  const std::vector<uint8_t> second = RandomBytes(0x100, 62);
  std::vector<uint8_t> laidOut = first;
  laidOut.resize(0x6000 - 0x0FF0, 0xA5);
  laidOut.insert(laidOut.end(), second.begin(), second.end());
  const ImageRange range = {0x0FF0, 0x60FF};

  uint32_t sum16 = 0;
  uint32_t sum8 = 0;
  for (uint8_t byte : laidOut) {
    sum16 = (sum16 + byte) & 0xFFFF;
    sum8 = (sum8 + byte) & 0xFF;
  }
  struct Case {
    ChecksumAlgorithm algorithm;
    int width;
    uint32_t expected;
  } cases[] = {
      {ChecksumAlgorithm::CRC32, 4,
       BitwiseCrc(laidOut, 32, 0x04C11DB7, 0xFFFFFFFF, true, 0xFFFFFFFF)},
      {ChecksumAlgorithm::CRC32C, 4,
       BitwiseCrc(laidOut, 32, 0x1EDC6F41, 0xFFFFFFFF, true, 0xFFFFFFFF)},
      {ChecksumAlgorithm::CRC32_MPEG2, 4,
       BitwiseCrc(laidOut, 32, 0x04C11DB7, 0xFFFFFFFF, false, 0)},
      {ChecksumAlgorithm::CRC16_CCITT, 2,
       BitwiseCrc(laidOut, 16, 0x1021, 0xFFFF, false, 0)},
      {ChecksumAlgorithm::CRC16_XMODEM, 2,
       BitwiseCrc(laidOut, 16, 0x1021, 0, false, 0)},
      {ChecksumAlgorithm::CRC16_MODBUS, 2,
       BitwiseCrc(laidOut, 16, 0x8005, 0xFFFF, true, 0)},
      {ChecksumAlgorithm::CRC16_ARC, 2,
       BitwiseCrc(laidOut, 16, 0x8005, 0, true, 0)},
      {ChecksumAlgorithm::SUM16, 2, sum16},
      {ChecksumAlgorithm::SUM8_NEG, 1, (0x100 - sum8) & 0xFF},
  };
  for (const auto& c : cases) {
    for (const ChecksumByteOrder order :
         {ChecksumByteOrder::LITTLE_ENDIAN_ORDER,
          ChecksumByteOrder::BIG_ENDIAN_ORDER}) {
      const std::string name =
          std::string(ChecksumName(c.algorithm)) +
          (order == ChecksumByteOrder::BIG_ENDIAN_ORDER ? ", big-endian"
                                                        : ", little-endian");
      MemoryImage image;
      PutBytes(image, 0x0FF0, first);
      PutBytes(image, 0x6000, second);
      ASSERT_TRUE(image.Fill(0x0FF0, 0x60FF, 0xA5));
      ShapeFailure failure;
      failure.checksum = 7;
      uint32_t value = 0;
      EXPECT_TRUE(WriteChecksum(
          image, Checksum(c.algorithm, 0x7000, range, order), &failure, &value))
          << name;
      EXPECT_EQ(value, c.expected) << name;
      std::string expected;
      for (int i = 0; i < c.width; ++i) {
        const int shift = order == ChecksumByteOrder::BIG_ENDIAN_ORDER
                              ? 8 * (c.width - 1 - i)
                              : 8 * i;
        expected += static_cast<char>((c.expected >> shift) & 0xFF);
      }
      for (int i = 0; i < c.width; ++i) {
        EXPECT_EQ(image.ByteAt(0x7000 + static_cast<uint32_t>(i)),
                  static_cast<uint8_t>(expected[static_cast<size_t>(i)]))
            << name << ", byte " << i;
        EXPECT_FALSE(image.IsFiller(0x7000 + static_cast<uint32_t>(i))) << name;
      }
      EXPECT_FALSE(image.Holds(0x7000 + static_cast<uint32_t>(c.width)))
          << name;
      EXPECT_EQ(failure.checksum, 7u) << name;
    }
  }

  // A failure leaves the index as it is too, and writes nothing.
  MemoryImage image;
  PutAll(image, {{0x100, "ab"}});
  ShapeFailure failure;
  failure.checksum = 7;
  uint32_t value = 12345;
  EXPECT_FALSE(WriteChecksum(
      image, Checksum(ChecksumAlgorithm::CRC32, 0x200, {0x100, 0x102}),
      &failure, &value));
  EXPECT_EQ(failure.kind, ShapeFailure::CHECKSUM_GAP);
  EXPECT_EQ(failure.address, 0x102u);
  EXPECT_EQ(failure.checksum, 7u);
  EXPECT_EQ(value, 12345u);
  EXPECT_EQ(Segments(image),
            std::vector<std::string>{"00000100-00000101 data 6162"});
}

// The checksum at the top of the address space, over a fill up to it.
TEST(WriteChecksumTest, AtTheLastAddresses) {
  MemoryImage image;
  PutAll(image, {{0xFFFFFF00, "a"}});
  ImageShape shape;
  shape.fillRanges = {{0xFFFFFF00, 0xFFFFFFFF}};
  shape.fillByte = 0x00;
  shape.checksums = {Checksum(ChecksumAlgorithm::SUM32, 0xFFFFFFFC,
                              {0xFFFFFF00, 0xFFFFFFFB},
                              ChecksumByteOrder::BIG_ENDIAN_ORDER)};
  ShapeFailure failure;
  std::vector<uint32_t> values;
  ASSERT_TRUE(ShapeImage(image, shape, &failure, &values));
  // Only "a" counts: 61.
  EXPECT_EQ(values, std::vector<uint32_t>{0x61});
  EXPECT_EQ(Segments(image),
            (std::vector<std::string>{"FFFFFF00-FFFFFF00 data 61",
                                      "FFFFFF01-FFFFFFFB fill 00",
                                      "FFFFFFFC-FFFFFFFF data 00000061"}));
}

std::string Text(const ImageComparison& comparison) {
  std::string text;
  for (const ImageDifference& difference : comparison.differences) {
    const char* kind =
        difference.kind == ImageDifference::DIFFERENT    ? "different"
        : difference.kind == ImageDifference::ONLY_FIRST ? "first"
                                                         : "second";
    char piece[48];
    std::snprintf(piece, sizeof piece, "%s%s %08X-%08X",
                  text.empty() ? "" : ", ", kind, difference.range.first,
                  difference.range.last);
    text += piece;
  }
  return text;
}

// The differences of each kind, in address order: runs of one kind joined,
// also across the blocks the comparison reads at a time, and parted by
// a byte that is the same; filler compared as bytes; the start address
// left out.
TEST(CompareImagesTest, DifferencesOfEachKind) {
  struct Case {
    const char* name;
    void (*first)(MemoryImage&);
    void (*second)(MemoryImage&);
    std::string expected;
    uint64_t differentBytes;
    uint64_t onlyFirstBytes;
    uint64_t onlySecondBytes;
  } cases[] = {
      {"the same bytes, one side filled, other starts",
       [](MemoryImage& image) {
         PutAll(image, {{0x10, "abc"}});
         ASSERT_TRUE(image.Fill(0x13, 0x1F, 0xFF));
         image.hasStart = true;
         image.start = 0x10;
       },
       [](MemoryImage& image) {
         PutAll(image, {{0x10, "abc" + std::string(13, '\xFF')}});
       },
       "", 0, 0, 0},
      // 100..103 only in the first; 104 "e" and 106 "g" the same; 105 and
      // 107 differ; 108..10B only in the second.
      {"each kind, parted by a byte that is the same",
       [](MemoryImage& image) {
         PutAll(image, {{0x100, "abcdefgh"}});
       },
       [](MemoryImage& image) {
         PutAll(image, {{0x104, "eXgZijkl"}});
       },
       "first 00000100-00000103, different 00000105-00000105, "
       "different 00000107-00000107, second 00000108-0000010B",
       2, 4, 4},
      // Put bytes and filler on one side, one range on the other.
      {"a run over data and filler",
       [](MemoryImage& image) {
         PutAll(image, {{0, "ab"}});
         ASSERT_TRUE(image.Fill(2, 3, 0x00));
       },
       [](MemoryImage& image) {
         PutAll(image, {{0, "WXYZ"}});
       },
       "different 00000000-00000003", 4, 0, 0},
      {"a run across 64 KiB",
       [](MemoryImage& image) {
         PutBytes(image, 0, std::vector<uint8_t>(0x20000, 0));
       },
       [](MemoryImage& image) {
         std::vector<uint8_t> bytes(0x20000, 0);
         for (uint32_t at = 0xFFF0; at <= 0x1000F; ++at) {
           bytes[at] = 0x11;
         }
         PutBytes(image, 0, bytes);
       },
       "different 0000FFF0-0001000F", 32, 0, 0},
      {"the last addresses",
       [](MemoryImage& image) {
         PutAll(image, {{0xFFFFFFFD, "xyz"}});
       },
       [](MemoryImage& image) {
         PutAll(image, {{0xFFFFFFFC, "wxyZ"}});
       },
       "second FFFFFFFC-FFFFFFFC, different FFFFFFFF-FFFFFFFF", 1, 0, 1},
      // 2^32 bytes, counted whole.
      {"the whole address space on one side",
       [](MemoryImage& image) { ASSERT_TRUE(image.Fill(0, 0xFFFFFFFF, 0)); },
       [](MemoryImage&) {}, "first 00000000-FFFFFFFF", 0, END, 0},
  };
  for (const auto& c : cases) {
    MemoryImage first;
    MemoryImage second;
    c.first(first);
    c.second(second);
    ImageComparison comparison;
    ASSERT_TRUE(CompareImages(first, second, 10, &comparison)) << c.name;
    EXPECT_EQ(Text(comparison), c.expected) << c.name;
    EXPECT_EQ(comparison.differentBytes, c.differentBytes) << c.name;
    EXPECT_EQ(comparison.onlyFirstBytes, c.onlyFirstBytes) << c.name;
    EXPECT_EQ(comparison.onlySecondBytes, c.onlySecondBytes) << c.name;
    EXPECT_EQ(comparison.more, 0u) << c.name;
    EXPECT_EQ(comparison.Same(), c.expected.empty()) << c.name;
  }
}

// At most `limit` differences listed, the rest counted in `more`; the byte
// counts take every address, listed or not.
TEST(CompareImagesTest, TheLimitAndMore) {
  // Differences at 101, 103, 105 and 107, and 200 only in the second: five.
  MemoryImage first;
  MemoryImage second;
  PutAll(first, {{0x100, "abcdefgh"}});
  PutAll(second, {{0x100, "aBcDeFgH"}, {0x200, "z"}});
  const std::string all =
      "different 00000101-00000101, different 00000103-00000103, "
      "different 00000105-00000105, different 00000107-00000107, "
      "second 00000200-00000200";
  struct Case {
    size_t limit;
    std::string listed;
    uint64_t more;
  } cases[] = {
      {0, "", 5},
      {2, "different 00000101-00000101, different 00000103-00000103", 3},
      {4, all.substr(0, all.rfind(", ")), 1},
      {5, all, 0},
      {10, all, 0},
  };
  for (const auto& c : cases) {
    ImageComparison comparison;
    ASSERT_TRUE(CompareImages(first, second, c.limit, &comparison)) << c.limit;
    EXPECT_EQ(Text(comparison), c.listed) << "limit " << c.limit;
    EXPECT_EQ(comparison.more, c.more) << "limit " << c.limit;
    EXPECT_EQ(comparison.differentBytes, 4u) << "limit " << c.limit;
    EXPECT_EQ(comparison.onlySecondBytes, 1u) << "limit " << c.limit;
    EXPECT_FALSE(comparison.Same()) << "limit " << c.limit;
  }

  // A run not listed is one difference more, also across 64 KiB, as a
  // listed one is one difference: here two runs, 10 and FFF0..1000F.
  MemoryImage a;
  MemoryImage b;
  std::vector<uint8_t> bytes(0x20000, 0);
  PutBytes(a, 0, bytes);
  bytes[0x10] = 0x11;
  for (uint32_t at = 0xFFF0; at <= 0x1000F; ++at) {
    bytes[at] = 0x11;
  }
  PutBytes(b, 0, bytes);
  for (const size_t limit : {size_t{0}, size_t{1}}) {
    ImageComparison comparison;
    ASSERT_TRUE(CompareImages(a, b, limit, &comparison));
    EXPECT_EQ(comparison.differences.size() + comparison.more, 2u)
        << "limit " << limit << ": listed " << Text(comparison);
    EXPECT_EQ(comparison.differentBytes, 33u) << "limit " << limit;
  }
}

}  // namespace
}  // namespace srecord_test

}  // namespace trellic
