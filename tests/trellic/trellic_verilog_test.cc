// trellic -O verilog and -I verilog as a user runs them: the real ELF
// fixtures against objcopy's Verilog memory files (-O verilog
// --verilog-data-width), read back by content; a small fixture with a gap,
// an address above 64 KiB and a short line; iverilog's $readmemh reading
// what trellic writes; and the refusals, with their messages.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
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
const std::string kIverilog = "/usr/bin/iverilog";
const std::string kVvp = "/usr/bin/vvp";
const std::string kSrecCat = "/usr/bin/srec_cat";

std::string Fixture(const std::string& name) { return kFixtures + "/" + name; }

using ByteMap = std::map<uint64_t, uint8_t>;

// The bytes of `value`, a word of `width` bytes, at `address` on.
void PutWord(ByteMap* bytes, uint64_t address, uint64_t value, int width,
             bool bigEndian) {
  for (int i = 0; i < width; ++i) {
    const int shift = 8 * (bigEndian ? width - 1 - i : i);
    (*bytes)[address + static_cast<uint64_t>(i)] =
        static_cast<uint8_t>(value >> shift);
  }
}

// A Verilog memory file of "@ADDR" and words (and "/* */" comments around
// tokens, as srec_cat writes its name), read here on its own: the byte at
// each address. A token that is neither fails the test.
ByteMap ParseMemoryFile(const std::string& text, int width, bool bigEndian) {
  ByteMap bytes;
  std::istringstream in(text);
  std::string token;
  uint64_t address = 0;
  while (in >> token) {
    if (token.compare(0, 2, "/*") == 0) {
      while (token.size() < 2 ||
             token.compare(token.size() - 2, 2, "*/") != 0) {
        if (!(in >> token)) {
          return bytes;
        }
      }
      continue;
    }
    const bool isAddress = token[0] == '@';
    const std::string digits = isAddress ? token.substr(1) : token;
    EXPECT_FALSE(digits.empty() || digits.size() > 16 ||
                 digits.find_first_not_of("0123456789abcdefABCDEF") !=
                     std::string::npos)
        << "not a word: " << token;
    const uint64_t value = std::stoull(digits.empty() ? "0" : digits, 0, 16);
    if (isAddress) {
      address = value * static_cast<uint64_t>(width);
      continue;
    }
    PutWord(&bytes, address, value, width, bigEndian);
    address += static_cast<uint64_t>(width);
  }
  return bytes;
}

std::string Describe(const ByteMap& bytes) {
  std::string text;
  uint64_t next = ~uint64_t{0};
  char digits[24];
  for (const auto& [address, byte] : bytes) {
    if (address != next) {
      std::snprintf(digits, sizeof digits, "%s%llX:", text.empty() ? "" : "\n",
                    static_cast<unsigned long long>(address));
      text += digits;
    }
    std::snprintf(digits, sizeof digits, " %02X", byte);
    text += digits;
    next = address + 1;
  }
  return text;
}

class TrellicVerilogTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }

  // Runs trellic, which must succeed and print nothing.
  void Trellic(const std::string& name, const std::vector<std::string>& args) {
    const Ran ran = RunWith(kTrellic, args);
    EXPECT_EQ(ran.status, 0) << name << ": " << ran.out << ran.err;
    EXPECT_EQ(ran.out + ran.err, "") << name;
  }

  // objcopy's Verilog memory file of `input`.
  std::string Objcopy(const std::string& input, int width,
                      const std::string& inputFormat = "") {
    const std::string path = Path("objcopy.v");
    std::vector<std::string> args;
    if (!inputFormat.empty()) {
      args = {"-I", inputFormat};
    }
    args.insert(args.end(),
                {"-O", "verilog",
                 "--verilog-data-width=" + std::to_string(width), input, path});
    RunPeer(kObjcopy, args);
    return ReadText(path);
  }

  TempDir dir_;
};

// The ELF fixtures whose ranges are whole words of the width, in the byte
// order objcopy gives a word of the ELF's own.
struct ElfCase {
  const char* fixture;
  int width;
  bool bigEndian;
};
const ElfCase kElfCases[] = {
    {"cortex_m4.elf", 1, false},  {"cortex_m4.elf", 2, false},
    {"cortex_m4.elf", 4, false},  {"riscv64.elf", 4, false},
    {"atmega328p.elf", 2, false}, {"m68k.elf", 1, true},
    {"m68k.elf", 2, true},
};

std::string CaseName(const ElfCase& c) {
  return std::string(c.fixture) +
         " --verilog-width=" + std::to_string(c.width) +
         (c.bigEndian ? " big" : " little");
}

std::vector<std::string> WordOptions(int width, bool bigEndian) {
  return {"--verilog-width=" + std::to_string(width),
          std::string("--verilog-endian=") + (bigEndian ? "big" : "little")};
}

TEST_F(TrellicVerilogTest, WritesTheBytesObjcopyWrites) {
  for (const ElfCase& c : kElfCases) {
    const std::string name = CaseName(c);
    const ByteMap expected = ParseMemoryFile(
        Objcopy(Fixture(c.fixture), c.width), c.width, c.bigEndian);
    ASSERT_FALSE(expected.empty()) << name;
    std::vector<std::string> args = {"-o", Path("out.v"), "-O", "verilog"};
    for (const std::string& option : WordOptions(c.width, c.bigEndian)) {
      args.push_back(option);
    }
    args.push_back(Fixture(c.fixture));
    Trellic(name, args);
    EXPECT_EQ(Describe(ParseMemoryFile(ReadText(Path("out.v")), c.width,
                                       c.bigEndian)),
              Describe(expected))
        << name;
  }
}

TEST_F(TrellicVerilogTest, ReadsWhatObjcopyWrites) {
  // Read at the width into S-records, whose bytes srec_cat writes a byte a
  // word (-VMem 8): the bytes of objcopy's file, as its words say.
  for (const ElfCase& c : kElfCases) {
    const std::string name = CaseName(c);
    const std::string text = Objcopy(Fixture(c.fixture), c.width);
    ASSERT_TRUE(WriteText(Path("objcopy.v"), text));
    std::vector<std::string> args = {"-o", Path("read.srec"), "-I", "verilog"};
    for (const std::string& option : WordOptions(c.width, c.bigEndian)) {
      args.push_back(option);
    }
    args.push_back(Path("objcopy.v"));
    Trellic(name, args);
    const std::string dump =
        RunPeer(kSrecCat, {Path("read.srec"), "-o", "-", "-VMem", "8"});
    EXPECT_EQ(Describe(ParseMemoryFile(dump, 1, false)),
              Describe(ParseMemoryFile(text, c.width, c.bigEndian)))
        << name;
  }
}

// A gap, an address above 64 KiB and a line shorter than the rest, as
// objcopy writes raw bytes (-I binary: each word's bytes in memory order,
// which is big-endian) and as trellic reads and writes them.
TEST_F(TrellicVerilogTest, ASmallImageWithAGap) {
  const std::vector<uint8_t> first = RandomBytes(36, 7);
  const std::vector<uint8_t> second = RandomBytes(8, 8);
  ASSERT_TRUE(WriteBytes(Path("first.bin"), first));
  ASSERT_TRUE(WriteBytes(Path("second.bin"), second));
  ByteMap expected;
  for (size_t i = 0; i < first.size(); ++i) {
    expected[0x1FFF0 + i] = first[i];
  }
  for (size_t i = 0; i < second.size(); ++i) {
    expected[0x20100 + i] = second[i];
  }
  // objcopy's words of raw bytes, for each part.
  ByteMap objcopy;
  const struct {
    const std::string path;
    uint64_t address;
  } parts[] = {{Path("first.bin"), 0x1FFF0}, {Path("second.bin"), 0x20100}};
  for (const auto& part : parts) {
    for (const auto& [address, byte] :
         ParseMemoryFile(Objcopy(part.path, 4, "binary"), 4, true)) {
      objcopy[part.address + address] = byte;
    }
  }
  ASSERT_EQ(Describe(objcopy), Describe(expected));
  Trellic("write",
          {"-o", Path("small.v"), "-O", "verilog", "--line-end=lf",
           "--verilog-width=4", "--verilog-endian=big",
           Path("first.bin") + "@0x1FFF0", Path("second.bin") + "@0x20100"});
  const std::string text = ReadText(Path("small.v"));
  EXPECT_EQ(Describe(ParseMemoryFile(text, 4, true)), Describe(expected));
  // 1FFF0 / 4 = 7FFC: 16 bytes, 16, the short line of 4; 20100 / 4 = 8040.
  const std::vector<std::string> lines = Lines(text);
  ASSERT_EQ(lines.size(), 6u) << text;
  EXPECT_EQ(lines[0], "@00007FFC");
  EXPECT_EQ(lines[3].size(), 8u) << lines[3];
  EXPECT_EQ(lines[4], "@00008040");
  // Read back, at the width and in the order it was written.
  Trellic("read", {"-o", Path("back.v"), "-O", "verilog", "-I", "verilog",
                   "--verilog-width=4", "--verilog-endian=big", "--line-end=lf",
                   Path("small.v")});
  EXPECT_EQ(ReadText(Path("back.v")), text);
}

bool HaveIverilog() {
  return access(kIverilog.c_str(), X_OK) == 0 &&
         access(kVvp.c_str(), X_OK) == 0;
}

TEST_F(TrellicVerilogTest, IverilogReadsWhatTrellicWrites) {
  if (!HaveIverilog()) {
    GTEST_SKIP() << kIverilog << " is not installed (Debian: iverilog)";
  }
  const struct {
    ElfCase elf;
    const char* first;  // the memory's word addresses, in hexadecimal
    const char* last;
  } cases[] = {
      // 08000000 / 4 = 02000000, 08010013 / 4 = 02004004.
      {{"cortex_m4.elf", 4, false}, "02000000", "02004004"},
      // 00007FFF / 2 = 3FFF.
      {{"m68k.elf", 2, true}, "0", "3FFF"},
      {{"atmega328p.elf", 1, false}, "0", "81000B"},
  };
  for (const auto& c : cases) {
    const std::string name = CaseName(c.elf);
    const int bits = 8 * c.elf.width;
    std::vector<std::string> args = {"-o", Path("out.v"), "-O", "verilog"};
    for (const std::string& option :
         WordOptions(c.elf.width, c.elf.bigEndian)) {
      args.push_back(option);
    }
    args.push_back(Fixture(c.elf.fixture));
    Trellic(name, args);
    // Every word that $readmemh set (not x), as "address value".
    const std::string bench =
        "module bench;\n"
        "  reg [" +
        std::to_string(bits - 1) + ":0] memory [32'h" + c.first + ":32'h" +
        c.last +
        "];\n"
        "  integer i;\n"
        "  initial begin\n"
        "    $readmemh(\"" +
        Path("out.v") +
        "\", memory);\n"
        "    for (i = 32'h" +
        c.first + "; i <= 32'h" + c.last +
        "; i = i + 1)\n"
        "      if (^memory[i] !== 1'bx) $display(\"@%h %h\", i, memory[i]);\n"
        "    $finish;\n"
        "  end\n"
        "endmodule\n";
    ASSERT_TRUE(WriteText(Path("bench.v"), bench));
    RunPeer(kIverilog, {"-o", Path("bench.vvp"), Path("bench.v")});
    const Ran ran = RunWith(kVvp, {"-n", Path("bench.vvp")});
    ASSERT_EQ(ran.status, 0) << name << ": " << ran.out << ran.err;
    // vvp closes with a line of its own for $finish.
    std::string dump;
    for (const std::string& line : Lines(ran.out)) {
      if (!line.empty() && line[0] == '@') {
        dump += line + "\n";
      }
    }
    const ByteMap expected =
        ParseMemoryFile(Objcopy(Fixture(c.elf.fixture), c.elf.width),
                        c.elf.width, c.elf.bigEndian);
    ASSERT_FALSE(expected.empty()) << name;
    EXPECT_EQ(Describe(ParseMemoryFile(dump, c.elf.width, c.elf.bigEndian)),
              Describe(expected))
        << name;
  }
}

TEST_F(TrellicVerilogTest, RefusedCommandLinesAndFiles) {
  const std::string m4 = Fixture("cortex_m4.elf");
  const std::string m68k = Fixture("m68k.elf");
  ASSERT_TRUE(WriteText(Path("bad.v"), "@0\n01 0G\n"));
  ASSERT_TRUE(WriteText(Path("open.v"), "01\n/* 02\n"));
  const struct {
    const char* name;
    std::vector<std::string> args;  // after -o OUTPUT
    std::string message;
  } cases[] = {
      {"a width of no word",
       {"-O", "verilog", "--verilog-width=3", m4},
       "--verilog-width \"3\": not 1, 2, 4 or 8"},
      {"an order of no kind",
       {"-O", "verilog", "--verilog-endian=middle", m4},
       "--verilog-endian \"middle\": not little or big"},
      {"a width for S-records",
       {"--verilog-width=2", m4},
       "--verilog-width applies to -O verilog, -O mif, -O coe and -I verilog "
       "only"},
      {"an order for Intel HEX",
       {"-O", "ihex", "--verilog-endian=big", m4},
       "--verilog-endian applies to -O verilog and -I verilog only"},
      // The m68k image's first range is 00000000-000000A9: AA bytes.
      {"part words",
       {"-O", "verilog", "--verilog-width=4", m68k},
       "-O verilog --verilog-width=4: the data 00000000-000000A9 is not whole "
       "4-byte words at addresses that are multiples of 4 (--align=4 makes "
       "it whole)"},
      // 08010000-08010013: 20 bytes, 2.5 words of 8.
      {"part words of 8 bytes",
       {"-O", "verilog", "--verilog-width=8", m4},
       "-O verilog --verilog-width=8: the data 08010000-08010013 is not whole "
       "8-byte words at addresses that are multiples of 8 (--align=8 makes "
       "it whole)"},
      {"a damaged input",
       {"-I", "verilog", Path("bad.v")},
       Path("bad.v") + ": line 2: not a hexadecimal digit at column 5"},
      {"a comment not closed",
       {"-O", "verilog", "-I", "verilog", Path("open.v")},
       Path("open.v") + ": line 2: a comment /* that is not closed"},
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
  // The other modes: a width with no input read as words.
  const Ran decode =
      RunWith(kTrellic, {"--decode", "--verilog-width=2", m4, out});
  EXPECT_EQ(decode.status, 1);
  EXPECT_EQ(
      decode.out + decode.err,
      "--verilog-width applies to -O verilog, -O mif, -O coe and -I verilog "
      "only\n");
  EXPECT_EQ(ReadText(out), "precious");
  // What the refusal says makes it whole: AA to AB filled with the fill
  // byte (FF: --fill would fill every gap).
  Trellic("--align",
          {"-o", out, "-O", "verilog", "--verilog-width=4",
           "--verilog-endian=big", "--align=4", "--line-end=lf", m68k});
  EXPECT_NE(ReadText(out).find(" 0200FFFF\n@00001FFC\n"), std::string::npos)
      << ReadText(out);
}

}  // namespace
}  // namespace srecord_test
}  // namespace trellic
