// trellic -O coe as a user runs it: the real ELF fixtures and a small
// fixture with a gap and an address above 64 KiB, read back by a COE reader
// of the test's own against objcopy's raw image of them; the refusals.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace trellic {
namespace srecord_test {
namespace {

const std::string kTrellic = TRELLIC_PATH;
const std::string kFixtures = FIXTURES_DIR;
const std::string kObjcopy = "/usr/bin/objcopy";

std::string Fixture(const std::string& name) { return kFixtures + "/" + name; }

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// A COE file read here on its own: its two keys, then the words, comma
// separated with any white space, ";" after the last; each word of 2 *
// `width` hexadecimal digits, most significant byte first. What is not
// fails the test.
std::vector<uint8_t> ReadCoe(const std::string& text, int width) {
  std::vector<uint8_t> bytes;
  const std::string radix = "memory_initialization_radix=16;";
  const std::string vector = "memory_initialization_vector=";
  size_t at = text.find_first_not_of(" \t\r\n");
  EXPECT_EQ(text.compare(at, radix.size(), radix), 0) << text.substr(0, 80);
  at = text.find_first_not_of(" \t\r\n", at + radix.size());
  EXPECT_EQ(text.compare(at, vector.size(), vector), 0) << text.substr(0, 80);
  at += vector.size();
  bool ended = false;
  while (at < text.size() && !ended) {
    at = text.find_first_not_of(" \t\r\n", at);
    const size_t end = text.find_first_of(",;", at);
    if (at == std::string::npos || end == std::string::npos) {
      ADD_FAILURE() << "no ; at the end";
      break;
    }
    std::string word = text.substr(at, end - at);
    word.erase(word.find_last_not_of(" \t\r\n") + 1);
    EXPECT_EQ(word.size(), static_cast<size_t>(2 * width)) << word;
    EXPECT_EQ(word.find_first_not_of("0123456789ABCDEF"), std::string::npos)
        << word;
    const uint64_t value = std::stoull(word, nullptr, 16);
    for (int b = width - 1; b >= 0; --b) {
      bytes.push_back(static_cast<uint8_t>(value >> (8 * b)));
    }
    ended = text[end] == ';';
    at = end + 1;
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(text.find_first_not_of(" \t\r\n", at), std::string::npos)
      << "text after the ;";
  return bytes;
}

class TrellicCoeTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }

  void Trellic(const std::string& name, const std::vector<std::string>& args) {
    const Ran ran = RunWith(kTrellic, args);
    EXPECT_EQ(ran.status, 0) << name << ": " << ran.out << ran.err;
    EXPECT_EQ(ran.out + ran.err, "") << name;
  }

  TempDir dir_;
};

TEST_F(TrellicCoeTest, ElfFixturesAsObjcopyImagesThem) {
  const struct {
    const char* fixture;
    const char* target;  // objcopy's BFD target for it
    const char* first;
    int width;
  } cases[] = {
      {"cortex_m4.elf", "elf32-little", "0x08000000", 1},
      {"cortex_m4.elf", "elf32-little", "0x08000000", 2},
      // 10014 bytes: 2002 words of 8 and a half, filled out with 0.
      {"cortex_m4.elf", "elf32-little", "0x08000000", 8},
      {"m68k.elf", "elf32-big", "0", 4},
  };
  for (const auto& c : cases) {
    const std::string name =
        std::string(c.fixture) + " --verilog-width=" + std::to_string(c.width);
    RunPeer(kObjcopy, {"-I", c.target, "-O", "binary", Fixture(c.fixture),
                       Path("objcopy.bin")});
    std::vector<uint8_t> expected = Bytes(ReadText(Path("objcopy.bin")));
    ASSERT_FALSE(expected.empty()) << name;
    expected.resize((expected.size() + c.width - 1) / c.width * c.width, 0);
    Trellic(name,
            {"-o", Path("out.coe"), "-O", "coe", "-a", c.first, "--fill=0",
             "--verilog-width=" + std::to_string(c.width), Fixture(c.fixture)});
    EXPECT_EQ(ReadCoe(ReadText(Path("out.coe")), c.width), expected) << name;
  }
}

// A gap, an address above 64 KiB, from address 0 (no -a): the words below
// the data are the fill byte too.
TEST_F(TrellicCoeTest, ASmallImageWithAGap) {
  const std::vector<uint8_t> first = RandomBytes(36, 7);
  const std::vector<uint8_t> second = RandomBytes(8, 8);
  ASSERT_TRUE(WriteBytes(Path("first.bin"), first));
  ASSERT_TRUE(WriteBytes(Path("second.bin"), second));
  std::vector<uint8_t> expected(0x20108, 0xA5);
  std::copy(first.begin(), first.end(), expected.begin() + 0x1FFF0);
  std::copy(second.begin(), second.end(), expected.begin() + 0x20100);
  Trellic("small",
          {"-o", Path("small.coe"), "-O", "coe", "--fill=0xA5",
           "--verilog-width=4", "--line-end=lf", Path("first.bin") + "@0x1FFF0",
           Path("second.bin") + "@0x20100"});
  const std::string text = ReadText(Path("small.coe"));
  EXPECT_EQ(ReadCoe(text, 4), expected);
  // 20108 / 4 = 8042 words, one a line, after the two keys.
  EXPECT_EQ(Lines(text).size(), 2u + 0x8042u);
}

TEST_F(TrellicCoeTest, RefusedCommandLines) {
  const std::string m4 = Fixture("cortex_m4.elf");
  const struct {
    const char* name;
    std::vector<std::string> args;  // after -o OUTPUT
    std::string message;
  } cases[] = {
      {"-a above the lowest address",
       {"-O", "coe", "-a", "0x08000001", m4},
       "data at 08000000 is below the first address 08000001"},
      {"a span over --max-size",
       {"-O", "coe", "-a", "0x08000000", "--max-size=0x10013", m4},
       "data from 08000000 to 08010013 spans more than 65555 bytes"},
      {"a byte order",
       {"-O", "coe", "--verilog-endian=little", m4},
       "--verilog-endian applies to -O verilog and -I verilog only"},
  };
  const std::string out = Path("out");
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteText(out, "precious"));
    std::vector<std::string> args = {"-o", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Ran ran = RunWith(kTrellic, args);
    EXPECT_EQ(ran.status, 1) << c.name;
    EXPECT_EQ(ran.err, c.message + "\n") << c.name;
    EXPECT_EQ(ran.out, "") << c.name;
    EXPECT_EQ(ReadText(out), "precious") << c.name;
  }
}

}  // namespace
}  // namespace srecord_test
}  // namespace trellic
