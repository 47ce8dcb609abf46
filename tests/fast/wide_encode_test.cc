// The wide encoders of records of 16 data bytes against the plain encoder
// and against the text built digit by digit with printf.

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "src/fast/simd_encode.h"
#include "src/formats/srec/srecord_codec.h"

namespace trellic {

namespace {

using internal::WIDE_ENCODE_SLACK;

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
  if (!internal::WideEncoders()) {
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
      const char* plainEnd = internal::EncodeRecordText(plain, type, address,
                                                        s.data, 16, &plainSum);
      const char* wideEnd =
          internal::EncodeSRecord16Wide(wide, type, address, s.data, &wideSum);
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
  if (!internal::WideEncoders()) {
    GTEST_SKIP() << "this processor has no AVX2";
  }
  ForSamples([&](const Sample& s) {
    const uint32_t offset = s.address & 0xFFFF;
    const auto type = static_cast<uint8_t>(s.address >> 31);  // 00 or 01
    char wide[64 + WIDE_ENCODE_SLACK] = {};
    const char* end =
        internal::EncodeHexRecord16Wide(wide, type, offset, s.data);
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
  if (!internal::WideDecoders()) {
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
    ASSERT_TRUE(internal::DecodeHexRun(text.data(), n, plain, &plainSum)) << n;
    ASSERT_TRUE(internal::DecodeHexRunWide(text.data(), n, wide, &wideSum))
        << n;
    EXPECT_EQ(std::memcmp(wide, plain, n), 0) << n;
    EXPECT_EQ(wideSum, plainSum) << n;
    for (const size_t bad : {size_t{0}, 2 * n / 3, 2 * n - 1}) {
      if (n == 0) {
        break;
      }
      // Every byte that is not a digit.
      for (int value = 0; value < 256; ++value) {
        const auto c = static_cast<char>(value);
        if (std::isxdigit(value) != 0) {
          continue;
        }
        std::string broken = text;
        broken[bad] = c;
        EXPECT_FALSE(
            internal::DecodeHexRunWide(broken.data(), n, wide, &wideSum))
            << n << " " << bad << " " << static_cast<int>(c);
      }
    }
  }
}

// Records like the first of a run, taken a run at a time, as the reader
// would take them one by one with the exact decoder: the same records
// taken, the same bytes, the same addresses (taken at whatever address). Every
// type, every length up to the widest step and a few longer, both line ends;
// each run with every character in turn made another (a bad digit, a digit of
// other value or case, a line end, a letter), cut short after each line end,
// stopped by `most`, or expecting another address.
TEST(WideDecodeTest, RunsOfRecordsAsTheExactDecoderTakesThem) {
  constexpr int kRecords = 6;
  uint32_t seed = 99;
  const auto random = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<uint8_t>(seed >> 16);
  };
  // Up to `most` records from `text` on, one at a time, with the decoder
  // that says what is wrong with a record; with `addresses`, at whatever
  // address, each one's stored there.
  const auto exact = [](const char* text, size_t available, int type,
                        uint8_t count, bool lineFeed, uint64_t next,
                        size_t most, uint8_t* out, uint32_t* addresses) {
    const int addressBytes = AddressBytes(type);
    const size_t length = 2 + 2 * (size_t{count} + 1);
    const size_t step = length + (lineFeed ? 1 : 2);
    const uint32_t n = count - static_cast<uint32_t>(addressBytes) - 1;
    size_t taken = 0;
    for (; taken < most && step < available; ++taken) {
      const char* at = text + taken * step;
      available -= step;
      SRecordLine line;
      uint32_t sum = 0;
      uint8_t data[256];
      const bool ends = lineFeed ? at[length] == '\n'
                                 : at[length] == '\r' && at[length + 1] == '\n';
      if (at[0] != 'S' || !ends) {
        break;
      }
      internal::DecodeRecordText(at, length, data, &line, &sum);
      if (line.status != SRecordStatus::GOOD || line.type != type ||
          line.length != static_cast<int32_t>(n) ||
          (addresses == nullptr && line.address != next + taken * n)) {
        break;
      }
      if (addresses != nullptr) {
        addresses[taken] = line.address;
      }
      std::memcpy(out + taken * n, data, n);
    }
    return taken;
  };
  for (const int type : {1, 2, 3}) {
    const int addressBytes = AddressBytes(type);
    std::vector<uint32_t> lengths;
    for (uint32_t n = 1; n <= 36; ++n) {
      lengths.push_back(n);
    }
    for (const uint32_t n : {64u, 128u, 254u - addressBytes}) {
      lengths.push_back(n);
    }
    for (const uint32_t n : lengths) {
      for (const bool lineFeed : {true, false}) {
        // Near the top of the type's addresses, so that a record past it
        // is no record that follows on.
        const uint64_t top = (uint64_t{1} << (8 * addressBytes)) - 1;
        const uint64_t first =
            n % 5 == 0 ? top + 1 - n * (kRecords - 2) : 0x1000 + random();
        std::string text;
        for (int k = 0; k < kRecords; ++k) {
          std::vector<uint8_t> data(n);
          for (auto& byte : data) {
            byte = random();
          }
          char record[600];
          uint32_t sum = 0;
          // Past the top, the address the field holds.
          char* end = internal::EncodeRecordText(
              record, type, static_cast<uint32_t>((first + k * n) & top),
              data.data(), static_cast<int32_t>(n), &sum);
          text.append(record, end);
          text += lineFeed ? "\n" : "\r\n";
        }
        text += "S9030000FC\n";
        const size_t slack = 64;
        const auto count = static_cast<uint8_t>(n + addressBytes + 1);
        const auto compare = [&](const std::string& input, size_t available,
                                 uint64_t next, size_t most) {
          const std::string padded = input + std::string(slack, 'G');
          // Each record after the one before, and each at whatever address.
          for (const bool anywhere : {false, true}) {
            std::vector<uint8_t> want(kRecords * n + 32);
            std::vector<uint8_t> got(kRecords * n + 32);
            std::vector<uint32_t> wantAt(kRecords);
            std::vector<uint32_t> gotAt(kRecords);
            const size_t expected =
                exact(padded.data(), available, type, count, lineFeed, next,
                      most, want.data(), anywhere ? wantAt.data() : nullptr);
            const size_t taken = internal::DecodeLikeRecords(
                padded.data(), available, static_cast<char>('0' + type),
                addressBytes, count, lineFeed, next, most, got.data(),
                anywhere ? gotAt.data() : nullptr);
            ASSERT_EQ(taken, expected)
                << "S" << type << " of " << n << " bytes, "
                << (lineFeed ? "LF" : "CR LF") << (anywhere ? ", anywhere" : "")
                << ", text:\n"
                << input.substr(0, available);
            EXPECT_EQ(std::memcmp(got.data(), want.data(), taken * n), 0);
            EXPECT_TRUE(std::equal(gotAt.begin(), gotAt.begin() + taken,
                                   wantAt.begin()));
            if (internal::WideDecoders() &&
                count < internal::WIDE_LIKE_RECORD_PAIRS) {
              EXPECT_EQ(
                  internal::DecodeLikeRecordsWide(
                      padded.data(), available, static_cast<char>('0' + type),
                      addressBytes, count, lineFeed, next, most, got.data(),
                      anywhere ? gotAt.data() : nullptr),
                  expected);
            }
          }
        };
        const size_t step = text.find('S', 1);
        compare(text, text.size(), first, SIZE_MAX);
        // The decoders read up to 64 bytes past the text.
        const std::string padded = text + std::string(slack, 'G');
        EXPECT_EQ(internal::DecodeLikeRecords(
                      padded.data(), text.size(), static_cast<char>('0' + type),
                      addressBytes, count, lineFeed, first, SIZE_MAX,
                      std::vector<uint8_t>(kRecords * n + 32).data()),
                  first + kRecords * n - 1 <= top ? size_t{kRecords}
                                                  : (top + 1 - first) / n)
            << "S" << type << " of " << n;
        for (size_t cut = 0; cut <= text.size(); cut += step) {
          compare(text, cut, first, SIZE_MAX);
          compare(text, cut + 1, first, SIZE_MAX);
        }
        compare(text, text.size(), first, 3);
        compare(text, text.size(), first + 1, SIZE_MAX);
        for (size_t at = 0; at < kRecords * step; ++at) {
          for (const char c : {'G', 'g', '0', '9', 'F', 'a', '\n', '\r', 'S',
                               '1', '\0', '\x80'}) {
            if (text[at] == c) {
              continue;
            }
            std::string broken = text;
            broken[at] = c;
            compare(broken, broken.size(), first, SIZE_MAX);
          }
        }
      }
    }
  }
}

}  // namespace trellic
