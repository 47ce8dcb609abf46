// The checksums: each algorithm against the check value of the public CRC
// catalogue (the value over the ASCII bytes "123456789"), the same value
// however the input is cut into pieces or runs, the sums against a plain
// loop and figures worked out by hand, the names, and the byte order.

#include "srecord/checksum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace trellic {

namespace srecord_test {
namespace {

const std::string CHECK_INPUT = "123456789";

const uint8_t* BytesOf(const std::string& text) {
  return reinterpret_cast<const uint8_t*>(text.data());
}

struct Algorithm {
  const char* name;
  ChecksumAlgorithm algorithm;
  int width;
  uint32_t check;  // over "123456789"
  uint32_t empty;  // over no bytes: the initial register XOR the final one
};

// CRC checks from the catalogue. Sums: the nine bytes are 31..39 hex, and
// 9 * 30 + (1 + ... + 9) = 0x1B0 + 0x2D = 0x1DD; 0x100 - 0xDD = 0x23.
const Algorithm ALGORITHMS[] = {
    {"crc32", ChecksumAlgorithm::CRC32, 4, 0xCBF43926, 0x00000000},
    {"crc32c", ChecksumAlgorithm::CRC32C, 4, 0xE3069283, 0x00000000},
    {"crc32-mpeg2", ChecksumAlgorithm::CRC32_MPEG2, 4, 0x0376E6E7, 0xFFFFFFFF},
    {"crc16-ccitt", ChecksumAlgorithm::CRC16_CCITT, 2, 0x29B1, 0xFFFF},
    {"crc16-xmodem", ChecksumAlgorithm::CRC16_XMODEM, 2, 0x31C3, 0x0000},
    {"crc16-modbus", ChecksumAlgorithm::CRC16_MODBUS, 2, 0x4B37, 0xFFFF},
    {"crc16-arc", ChecksumAlgorithm::CRC16_ARC, 2, 0xBB3D, 0x0000},
    {"sum8", ChecksumAlgorithm::SUM8, 1, 0xDD, 0x00},
    {"sum16", ChecksumAlgorithm::SUM16, 2, 0x01DD, 0x0000},
    {"sum32", ChecksumAlgorithm::SUM32, 4, 0x000001DD, 0x00000000},
    {"sum8-neg", ChecksumAlgorithm::SUM8_NEG, 1, 0x23, 0x00},
};

TEST(ChecksumTest, EachAlgorithmByNameGivesItsCheckValue) {
  std::vector<std::string> tableNames;
  for (const Algorithm& row : ALGORITHMS) {
    tableNames.push_back(row.name);
    ChecksumAlgorithm found = ChecksumAlgorithm::SUM8;
    ASSERT_TRUE(ChecksumAlgorithmByName(row.name, &found)) << row.name;
    EXPECT_EQ(found, row.algorithm) << row.name;
    EXPECT_STREQ(ChecksumName(row.algorithm), row.name);
    EXPECT_EQ(ChecksumWidth(row.algorithm), row.width) << row.name;

    ImageChecksum checksum(found);
    EXPECT_EQ(checksum.Width(), row.width) << row.name;
    EXPECT_EQ(checksum.Value(), row.empty) << row.name;
    checksum.Update(BytesOf(CHECK_INPUT), CHECK_INPUT.size());
    EXPECT_EQ(checksum.Value(), row.check) << row.name;
    // Value() does not end the computation, and Start() begins anew.
    EXPECT_EQ(checksum.Value(), row.check) << row.name;
    checksum.Start();
    EXPECT_EQ(checksum.Value(), row.empty) << row.name;
    checksum.Update(BytesOf(CHECK_INPUT), CHECK_INPUT.size());
    EXPECT_EQ(checksum.Value(), row.check) << row.name;
  }
  // The list offers every algorithm, each once, and only those checked
  // here.
  std::vector<std::string> listed;
  for (const char* const* name = ChecksumNames(); *name != nullptr; ++name) {
    listed.push_back(*name);
  }
  EXPECT_EQ(listed, tableNames);
}

TEST(ChecksumTest, UnknownNamesAreRefused) {
  const char* const unknown[] = {"",       "CRC32",     "crc-32", "crc32 ",
                                 "crc16",  "sum",       "sum8-",  "sum64",
                                 "crc32x", "crc16-ibm", nullptr};
  for (const char* name : unknown) {
    ChecksumAlgorithm found = ChecksumAlgorithm::CRC16_ARC;
    EXPECT_FALSE(ChecksumAlgorithmByName(name, &found))
        << (name ? name : "(null)");
    EXPECT_EQ(found, ChecksumAlgorithm::CRC16_ARC) << "left as it was";
  }
}

// Every cut of "123456789" into three pieces (empty ones too, and a null
// pointer of length 0, which zlib would take as "start over"), a copy
// carrying on from the first piece, and each byte in turn fed as a run of
// one among empty runs.
TEST(ChecksumTest, PiecesAndRunsGiveTheSameValue) {
  const size_t size = CHECK_INPUT.size();
  const uint8_t* input = BytesOf(CHECK_INPUT);
  for (const Algorithm& row : ALGORITHMS) {
    for (size_t first = 0; first <= size; ++first) {
      for (size_t second = first; second <= size; ++second) {
        ImageChecksum checksum(row.algorithm);
        checksum.Update(nullptr, 0);
        checksum.Update(input, first);
        ImageChecksum copy = checksum;
        checksum.Update(input + first, second - first);
        checksum.Update(nullptr, 0);
        checksum.Update(input + second, size - second);
        EXPECT_EQ(checksum.Value(), row.check)
            << row.name << " cut at " << first << " and " << second;
        copy.Update(input + first, size - first);
        EXPECT_EQ(copy.Value(), row.check) << row.name << " copy at " << first;
      }
    }
    for (size_t at = 0; at < size; ++at) {
      ImageChecksum checksum(row.algorithm);
      checksum.Update(input, at);
      checksum.UpdateRepeated(0x00, 0);
      checksum.UpdateRepeated(input[at], 1);
      checksum.UpdateRepeated(0xFF, 0);
      checksum.Update(input + at + 1, size - at - 1);
      EXPECT_EQ(checksum.Value(), row.check) << row.name << " run at " << at;
    }
  }
}

// Runs as long and longer than the block a CRC is fed from (4096), after
// other bytes, against the same bytes in a buffer.
TEST(ChecksumTest, RunMatchesTheSameBytesInABuffer) {
  const size_t lengths[] = {1, 4095, 4096, 4097, 3 * 4096 + 5, (1 << 20) + 3};
  for (const Algorithm& row : ALGORITHMS) {
    for (size_t length : lengths) {
      const std::vector<uint8_t> run(length, 0xA5);
      ImageChecksum buffered(row.algorithm);
      ImageChecksum repeated(row.algorithm);
      buffered.Update(BytesOf(CHECK_INPUT), CHECK_INPUT.size());
      repeated.Update(BytesOf(CHECK_INPUT), CHECK_INPUT.size());
      buffered.Update(run.data(), run.size());
      repeated.UpdateRepeated(0xA5, length);
      buffered.Update(BytesOf(CHECK_INPUT), CHECK_INPUT.size());
      repeated.Update(BytesOf(CHECK_INPUT), CHECK_INPUT.size());
      EXPECT_EQ(repeated.Value(), buffered.Value())
          << row.name << " run of " << length;
    }
  }
}

// The sums add eight bytes at a time in 16-bit lanes: bytes of FF fill the
// lanes fastest, and an odd start and length take the byte-wise path too.
TEST(ChecksumTest, SumsOfLargeInputs) {
  struct Case {
    const char* name;
    ChecksumAlgorithm algorithm;
    uint32_t expected;
  };
  // 0x100007 bytes of FF: 0xFF * 0x100007 = 0xFF00000 + 0x6F9 = 0xFF006F9;
  // 0x100 - 0xF9 = 0x07.
  const Case ones[] = {
      {"sum8", ChecksumAlgorithm::SUM8, 0xF9},
      {"sum16", ChecksumAlgorithm::SUM16, 0x06F9},
      {"sum32", ChecksumAlgorithm::SUM32, 0x0FF006F9},
      {"sum8-neg", ChecksumAlgorithm::SUM8_NEG, 0x07},
  };
  const std::vector<uint8_t> ffBytes(0x100007 + 1, 0xFF);
  for (const Case& row : ones) {
    ImageChecksum checksum(row.algorithm);
    checksum.Update(ffBytes.data() + 1, ffBytes.size() - 1);
    EXPECT_EQ(checksum.Value(), row.expected) << row.name << " of FF bytes";
  }

  // Pseudo-random bytes against a plain loop, at each alignment.
  const std::vector<uint8_t> random = RandomBytes((1 << 20) + 13, 7);
  for (size_t start = 0; start < 8; ++start) {
    uint32_t total = 0;
    for (size_t i = start; i < random.size(); ++i) total += random[i];
    ImageChecksum checksum(ChecksumAlgorithm::SUM32);
    checksum.Update(random.data() + start, random.size() - start);
    EXPECT_EQ(checksum.Value(), total) << "sum32 from " << start;
  }
}

// "123456789" gives crc32 CBF43926, crc16-ccitt 29B1, sum8 DD, sum32
// 000001DD: little-endian stores the least significant byte first.
TEST(ChecksumTest, ValueStoredInEitherByteOrder) {
  struct Case {
    const char* name;
    ChecksumAlgorithm algorithm;
    ChecksumByteOrder order;
    std::vector<uint8_t> expected;
  };
  const auto little = ChecksumByteOrder::LITTLE_ENDIAN_ORDER;
  const auto big = ChecksumByteOrder::BIG_ENDIAN_ORDER;
  const Case cases[] = {
      {"crc32 little",
       ChecksumAlgorithm::CRC32,
       little,
       {0x26, 0x39, 0xF4, 0xCB}},
      {"crc32 big", ChecksumAlgorithm::CRC32, big, {0xCB, 0xF4, 0x39, 0x26}},
      {"crc16-ccitt little",
       ChecksumAlgorithm::CRC16_CCITT,
       little,
       {0xB1, 0x29}},
      {"crc16-ccitt big", ChecksumAlgorithm::CRC16_CCITT, big, {0x29, 0xB1}},
      {"sum8 little", ChecksumAlgorithm::SUM8, little, {0xDD}},
      {"sum8 big", ChecksumAlgorithm::SUM8, big, {0xDD}},
      {"sum32 little",
       ChecksumAlgorithm::SUM32,
       little,
       {0xDD, 0x01, 0x00, 0x00}},
      {"sum32 big", ChecksumAlgorithm::SUM32, big, {0x00, 0x00, 0x01, 0xDD}},
  };
  for (const Case& row : cases) {
    ImageChecksum checksum(row.algorithm);
    checksum.Update(BytesOf(CHECK_INPUT), CHECK_INPUT.size());
    // Room for more than the value: the bytes past Width() stay as they
    // were.
    std::vector<uint8_t> image(6, 0xEE);
    checksum.StoreValue(row.order, image.data());
    std::vector<uint8_t> expected = row.expected;
    expected.resize(6, 0xEE);
    EXPECT_EQ(image, expected) << row.name;
  }
}

}  // namespace
}  // namespace srecord_test

}  // namespace trellic
