// trellic -O mif as a user runs it: the real ELF fixtures read back by a
// MIF reader of the test's own against objcopy's raw image of them, and
// srec_cat's MIF reader (-Memory_Initialization_File) on the files it
// reads; a small fixture with a gap and an address above 64 KiB; the
// refusals, with their messages.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace trellic {
namespace srecord_test {
namespace {

const std::string kTrellic = TRELLIC_PATH;
const std::string kFixtures = FIXTURES_DIR;
const std::string kObjcopy = "/usr/bin/objcopy";
const std::string kSrecCat = "/usr/bin/srec_cat";

std::string Fixture(const std::string& name) { return kFixtures + "/" + name; }

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// A MIF file read here on its own: the memory's bytes from word 0, each
// word's most significant byte first. Every word from 0 to DEPTH - 1 must
// be given once, in order, and the header must be as trellic writes it;
// what is not fails the test.
std::vector<uint8_t> ReadMif(const std::string& text, int width) {
  std::vector<uint8_t> bytes;
  std::istringstream in(text);
  std::string line;
  uint64_t depth = 0;
  const std::vector<std::string> header = {
      "WIDTH=" + std::to_string(8 * width) + ";",
      "DEPTH=", "ADDRESS_RADIX=HEX;", "DATA_RADIX=HEX;", "CONTENT BEGIN"};
  for (const std::string& expected : header) {
    std::getline(in, line);
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (expected == "DEPTH=") {
      EXPECT_EQ(line.compare(0, 6, "DEPTH="), 0) << line;
      depth = std::stoull(line.substr(6));
      continue;
    }
    EXPECT_EQ(line, expected);
  }
  uint64_t next = 0;
  bool ended = false;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line == "END;") {
      ended = true;
      break;
    }
    const size_t colon = line.find(" : ");
    EXPECT_NE(colon, std::string::npos) << line;
    EXPECT_EQ(line.back(), ';') << line;
    if (colon == std::string::npos) {
      break;
    }
    std::string address = line.substr(0, colon);
    uint64_t first = 0;
    uint64_t last = 0;
    if (address[0] == '[') {
      const size_t dots = address.find("..");
      first = std::stoull(address.substr(1, dots - 1), nullptr, 16);
      last = std::stoull(address.substr(dots + 2), nullptr, 16);
      EXPECT_LT(first, last) << line;
    } else {
      first = last = std::stoull(address, nullptr, 16);
    }
    EXPECT_EQ(first, next) << line;
    const std::string value = line.substr(colon + 3, line.size() - colon - 4);
    EXPECT_EQ(value.size(), static_cast<size_t>(2 * width)) << line;
    const uint64_t word = std::stoull(value, nullptr, 16);
    for (uint64_t i = first; i <= last; ++i) {
      for (int b = width - 1; b >= 0; --b) {
        bytes.push_back(static_cast<uint8_t>(word >> (8 * b)));
      }
    }
    next = last + 1;
  }
  EXPECT_TRUE(ended);
  EXPECT_EQ(next, depth);
  return bytes;
}

class TrellicMifTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }

  void Trellic(const std::string& name, const std::vector<std::string>& args) {
    const Ran ran = RunWith(kTrellic, args);
    EXPECT_EQ(ran.status, 0) << name << ": " << ran.out << ran.err;
    EXPECT_EQ(ran.out + ran.err, "") << name;
  }

  // objcopy's raw image of an ELF fixture (its lowest address to its
  // highest, gaps of 0), as its BFD target `target` reads it.
  std::vector<uint8_t> ObjcopyImage(const std::string& fixture,
                                    const std::string& target) {
    RunPeer(kObjcopy, {"-I", target, "-O", "binary", Fixture(fixture),
                       Path("objcopy.bin")});
    return Bytes(ReadText(Path("objcopy.bin")));
  }

  TempDir dir_;
};

// The fixtures, each from its lowest address (-a), gaps of 0 as objcopy's
// raw image has them; the memory's last word filled out with 0.
struct ElfCase {
  const char* fixture;
  const char* target;
  const char* first;
  int width;
};
const ElfCase kElfCases[] = {
    {"cortex_m4.elf", "elf32-little", "0x08000000", 1},
    {"cortex_m4.elf", "elf32-little", "0x08000000", 4},
    // 10014 bytes: 2002 words of 8 and a half.
    {"cortex_m4.elf", "elf32-little", "0x08000000", 8},
    {"m68k.elf", "elf32-big", "0", 2},
    {"riscv64.elf", "elf64-little", "0x20000000", 4},
};

TEST_F(TrellicMifTest, ElfFixturesAsObjcopyImagesThem) {
  for (const ElfCase& c : kElfCases) {
    const std::string name =
        std::string(c.fixture) + " --verilog-width=" + std::to_string(c.width);
    std::vector<uint8_t> expected = ObjcopyImage(c.fixture, c.target);
    ASSERT_FALSE(expected.empty()) << name;
    expected.resize((expected.size() + c.width - 1) / c.width * c.width, 0);
    Trellic(name,
            {"-o", Path("out.mif"), "-O", "mif", "-a", c.first, "--fill=0",
             "--verilog-width=" + std::to_string(c.width), Fixture(c.fixture)});
    EXPECT_EQ(ReadMif(ReadText(Path("out.mif")), c.width), expected) << name;
  }
}

// srec_cat reads MIF files of one byte a word with runs of at most 255
// words, and wider words where no run is written (it takes "[A..B]" as a
// byte address); it takes a word's least significant byte first.
TEST_F(TrellicMifTest, SrecCatReadsIt) {
  // riscv64: two ranges 4 bytes apart, from 20000000.
  Trellic("riscv64", {"-o", Path("rv.mif"), "-O", "mif", "-a", "0x20000000",
                      "--fill=0", Fixture("riscv64.elf")});
  RunPeer(kSrecCat, {Path("rv.mif"), "-Memory_Initialization_File", "-o",
                     Path("rv.bin"), "-binary"});
  EXPECT_EQ(Bytes(ReadText(Path("rv.bin"))),
            ObjcopyImage("riscv64.elf", "elf64-little"));

  // A gap of EC bytes, an address above 64 KiB, from 1FF00.
  const std::vector<uint8_t> first = RandomBytes(36, 7);
  const std::vector<uint8_t> second = RandomBytes(8, 8);
  ASSERT_TRUE(WriteBytes(Path("first.bin"), first));
  ASSERT_TRUE(WriteBytes(Path("second.bin"), second));
  std::vector<uint8_t> expected(0x20108 - 0x1FF00, 0xFF);
  std::copy(first.begin(), first.end(), expected.begin() + 0xF0);
  std::copy(second.begin(), second.end(), expected.begin() + 0x200);
  Trellic("small",
          {"-o", Path("small.mif"), "-O", "mif", "-a", "0x1FF00",
           Path("first.bin") + "@0x1FFF0", Path("second.bin") + "@0x20100"});
  RunPeer(kSrecCat, {Path("small.mif"), "-Memory_Initialization_File", "-o",
                     Path("small.bin"), "-binary"});
  EXPECT_EQ(Bytes(ReadText(Path("small.bin"))), expected);

  // Words of 2 and 4 bytes of which no two that follow each other are
  // alike: no run.
  const std::vector<uint8_t> words = RandomBytes(64, 9);
  ASSERT_TRUE(WriteBytes(Path("words.bin"), words));
  for (const int width : {2, 4}) {
    for (size_t i = width; i < words.size(); i += width) {
      ASSERT_FALSE(std::equal(words.begin() + i - width, words.begin() + i,
                              words.begin() + i));
    }
    Trellic("words", {"-o", Path("words.mif"), "-O", "mif",
                      "--verilog-width=" + std::to_string(width),
                      Path("words.bin") + "@0"});
    RunPeer(kSrecCat, {Path("words.mif"), "-Memory_Initialization_File", "-o",
                       Path("read.bin"), "-binary"});
    std::vector<uint8_t> reversed = words;
    for (size_t i = 0; i < reversed.size(); i += width) {
      std::reverse(reversed.begin() + i, reversed.begin() + i + width);
    }
    EXPECT_EQ(Bytes(ReadText(Path("read.bin"))), reversed) << width;
  }
}

TEST_F(TrellicMifTest, RefusedCommandLines) {
  const std::string m4 = Fixture("cortex_m4.elf");
  const struct {
    const char* name;
    std::vector<std::string> args;  // after -o OUTPUT
    std::string message;
  } cases[] = {
      {"-a above the lowest address",
       {"-O", "mif", "-a", "0x08000001", m4},
       "data at 08000000 is below the first address 08000001"},
      // 08010013 - 0 + 1 bytes from address 0.
      {"a span over --max-size",
       {"-O", "mif", "--max-size=0x10000", m4},
       "data from 00000000 to 08010013 spans more than 65536 bytes"},
      {"a byte order",
       {"-O", "mif", "--verilog-endian=big", m4},
       "--verilog-endian applies to -O verilog and -I verilog only"},
      {"a width of no word",
       {"-O", "mif", "--verilog-width=16", m4},
       "--verilog-width \"16\": not 1, 2, 4 or 8"},
      {"-I mif",
       {"-I", "mif", m4},
       "--input-format \"mif\": not elf, srec, "
       "ihex, ti-txt, tekhex, verilog or binary"},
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
