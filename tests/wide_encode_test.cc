// The wide encoders of records of 16 data bytes against the plain encoder
// and against the text built digit by digit with printf.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "srecord/simd_encode.h"
#include "srecord/srecord_codec.h"

namespace {

using srecord_internal::WIDE_ENCODE_SLACK;

// Digits of `bytes`, high nibble first, as printf writes them.
std::string Digits(const uint8_t* bytes, size_t n) {
  std::string text;
  char pair[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(pair, sizeof pair, "%02X", bytes[i]);
    text += pair;
  }
  return text;
}

struct Sample {
  uint32_t address;
  uint8_t data[16];
};

// Addresses and data that reach every digit in every position: all zero,
// all FF, and pseudo-random ones.
template <typename Check>
void ForSamples(Check check) {
  uint32_t state = 12345;
  const auto next = [&] {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state;
  };
  Sample sample{};
  check(sample);
  sample.address = 0xFFFFFFFFu;
  std::memset(sample.data, 0xFF, sizeof sample.data);
  check(sample);
  for (int i = 0; i < 2000; ++i) {
    sample.address = next();
    for (auto& byte : sample.data) {
      byte = static_cast<uint8_t>(next() >> 24);
    }
    check(sample);
  }
}

TEST(WideEncodeTest, SRecordsAsThePlainEncoderWritesThem) {
  if (!srecord_internal::WideEncoders()) {
    GTEST_SKIP() << "this processor has no AVX2";
  }
  for (const int32_t type : {1, 2, 3}) {
    ForSamples([&](const Sample& s) {
      const uint32_t address =
          s.address & static_cast<uint32_t>(AddressLimit(type) - 15);
      char plain[128] = {};
      char wide[128 + WIDE_ENCODE_SLACK] = {};
      uint32_t plainSum = 0;
      uint32_t wideSum = 0;
      const char* plainEnd = srecord_internal::EncodeRecordText(
          plain, type, address, s.data, 16, &plainSum);
      const char* wideEnd = srecord_internal::EncodeSRecord16Wide(
          wide, type, address, s.data, &wideSum);
      const std::string text(static_cast<const char*>(plain), plainEnd);
      ASSERT_EQ(std::string(static_cast<const char*>(wide), wideEnd), text)
          << "S" << type;
      ASSERT_EQ(wideSum, plainSum) << text;

      // The same text from printf, the checksum from the bytes' sum.
      const int addressBytes = AddressBytes(type);
      uint8_t bytes[22];
      bytes[0] = static_cast<uint8_t>(17 + addressBytes);
      for (int i = 0; i < addressBytes; ++i) {
        bytes[1 + i] =
            static_cast<uint8_t>(address >> (8 * (addressBytes - 1 - i)));
      }
      std::memcpy(bytes + 1 + addressBytes, s.data, 16);
      unsigned sum = 0;
      for (int i = 0; i < 17 + addressBytes; ++i) {
        sum += bytes[i];
      }
      bytes[17 + addressBytes] = static_cast<uint8_t>(~sum);
      ASSERT_EQ(text,
                "S" + std::to_string(type) +
                    Digits(bytes, static_cast<size_t>(18 + addressBytes)));
    });
  }
}

TEST(WideEncodeTest, IntelHexRecordsAsPrintfWritesThem) {
  if (!srecord_internal::WideEncoders()) {
    GTEST_SKIP() << "this processor has no AVX2";
  }
  ForSamples([&](const Sample& s) {
    const uint32_t offset = s.address & 0xFFFF;
    const auto type = static_cast<uint8_t>(s.address >> 31);  // 00 or 01
    char wide[64 + WIDE_ENCODE_SLACK] = {};
    const char* end =
        srecord_internal::EncodeHexRecord16Wide(wide, type, offset, s.data);
    uint8_t bytes[21] = {16, static_cast<uint8_t>(offset >> 8),
                         static_cast<uint8_t>(offset), type};
    std::memcpy(bytes + 4, s.data, 16);
    unsigned sum = 0;
    for (int i = 0; i < 20; ++i) {
      sum += bytes[i];
    }
    bytes[20] = static_cast<uint8_t>(0x100 - (sum & 0xFF));
    ASSERT_EQ(std::string(static_cast<const char*>(wide), end),
              Digits(bytes, 21));
  });
}

}  // namespace

// The wide decoder gives what the plain one gives, for every length a
// record may have: the bytes, their sum, and false for a character that is
// no digit wherever it stands (the first of a pair or the second, in a
// full step of 64 or in the last few), and nothing but digits looked at.
TEST(WideDecodeTest, DigitsAsThePlainDecoderDecodesThem) {
  if (!srecord_internal::WideDecoders()) {
    GTEST_SKIP() << "no AVX2 on this processor";
  }
  const char digits[] = "0123456789ABCDEFabcdef";
  uint32_t seed = 7;
  for (size_t n = 0; n <= 256; ++n) {
    // The digits, then what the decoder must not take for more of them.
    std::string text;
    for (size_t i = 0; i < 2 * n; ++i) {
      seed = seed * 1103515245u + 12345u;
      text += digits[(seed >> 16) % 22];
    }
    text += std::string(64, 'G');
    uint8_t wide[256 + 32];
    uint8_t plain[256 + 32];
    uint32_t wideSum = 0;
    uint32_t plainSum = 0;
    ASSERT_TRUE(
        srecord_internal::DecodeHexRun(text.data(), n, plain, &plainSum))
        << n;
    ASSERT_TRUE(
        srecord_internal::DecodeHexRunWide(text.data(), n, wide, &wideSum))
        << n;
    EXPECT_EQ(std::memcmp(wide, plain, n), 0) << n;
    EXPECT_EQ(wideSum, plainSum) << n;
    for (const size_t bad : {size_t{0}, 2 * n / 3, 2 * n - 1}) {
      if (n == 0) {
        break;
      }
      for (const char c : {'G', 'g', '/', ':', '@', '`', '\0', '\x80'}) {
        std::string broken = text;
        broken[bad] = c;
        EXPECT_FALSE(srecord_internal::DecodeHexRunWide(broken.data(), n, wide,
                                                        &wideSum))
            << n << " " << bad << " " << static_cast<int>(c);
      }
    }
  }
}
