// trellic -o FILE.c -O c as a user runs it: the C source of the real ELF
// fixtures and of a small image with gaps, built with the C compiler
// together with the header and a main that prints each range, against the
// image objcopy and srec_cat make of the same inputs; the default name;
// and the refused command lines, which leave the outputs as they were.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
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
const std::string kCc = "/usr/bin/cc";

std::string Fixture(const std::string& name) { return kFixtures + "/" + name; }

// Prints each range as ADDRESS:BYTES in hexadecimal, then the start
// address if there is one; fails if the header's length of the first
// array is not its table's.
const char kMain[] =
    "#include <stdio.h>\n"
    "#include \"fw.h\"\n"
    "int main(void) {\n"
    "  uint32_t i, j;\n"
    "  if (fw_ranges > 0 && sizeof fw_range_0 != fw_lengths[0]) return 2;\n"
    "  for (i = 0; i < fw_ranges; ++i) {\n"
    "    printf(\"%08lX:\", (unsigned long)fw_addresses[i]);\n"
    "    for (j = 0; j < fw_lengths[i]; ++j) printf(\"%02X\", "
    "fw_data[i][j]);\n"
    "    printf(\"\\n\");\n"
    "  }\n"
    "  if (fw_has_start) printf(\"start %08lX\\n\", (unsigned "
    "long)fw_start);\n"
    "  return 0;\n"
    "}\n";

class TrellicCTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (access(kCc.c_str(), X_OK) != 0) {
      GTEST_SKIP() << "no C compiler at " << kCc;
    }
  }

  std::string Path(const std::string& name) const { return dir_.Path(name); }

  // Writes `inputs` as fw.c and fw.h, builds them with kMain and returns
  // what the program prints.
  std::string BuiltDump(const std::string& name,
                        const std::vector<std::string>& inputs) {
    std::vector<std::string> args = {
        "-o", Path("fw.c"),  "-O",
        "c",  "--c-name=fw", "--c-header=" + Path("fw.h")};
    args.insert(args.end(), inputs.begin(), inputs.end());
    const Ran ran = RunWith(kTrellic, args);
    EXPECT_EQ(ran.status, 0) << name << ": " << ran.err;
    EXPECT_EQ(ran.out + ran.err, "") << name;
    EXPECT_TRUE(WriteText(Path("main.c"), kMain));
    const Ran built =
        RunWith(kCc, {"-std=c99", "-Wall", "-Wextra", "-pedantic", "-Werror",
                      "-o", Path("dump"), Path("main.c"), Path("fw.c")});
    EXPECT_EQ(built.status, 0) << name << ": " << built.out << built.err;
    const Ran dumped = RunWith(Path("dump"), {});
    EXPECT_EQ(dumped.status, 0) << name << ": " << dumped.err;
    return dumped.out;
  }

  TempDir dir_;
};

// Each ELF fixture: the ranges objcopy takes from it (for those without a
// section table, the checked-in image srec_cat made of their segments),
// and its entry point as the start address.
TEST_F(TrellicCTest, ElfFixturesHoldWhatObjcopyTakes) {
  struct Case {
    const char* fixture;
    const char* segments;         // the reference; null: objcopy's, made now
    const char* start = nullptr;  // -e, if the fixture needs it
  } cases[] = {
      {"cortex_m4.elf", nullptr},
      {"atmega328p.elf", nullptr},
      {"m68k.elf", nullptr},
      {"riscv64.elf", nullptr},
      // Its entry point, FFFFFFFF80000000, needs 64 bits: -e gives the
      // start address objcopy writes.
      {"riscv64_high.elf", nullptr, "0x80000000"},
      {"cortex_m4_nosections.elf", "cortex_m4_nosections.segments.srec"},
      {"m68k_nosections.elf", "m68k_nosections.segments.srec"},
      {"riscv64_nosections.elf", "riscv64_nosections.segments.srec"},
  };
  for (const Case& c : cases) {
    std::string reference;
    if (c.segments != nullptr) {
      reference = Fixture(c.segments);
    } else {
      reference = Path("objcopy.srec");
      RunPeer(kObjcopy, {"-O", "srec", Fixture(c.fixture), reference});
    }
    const std::string expected = SRecordDump(reference);
    ASSERT_NE(expected.find(':'), std::string::npos) << c.fixture;
    std::vector<std::string> inputs = {Fixture(c.fixture)};
    if (c.start != nullptr) {
      inputs.insert(inputs.begin(), {"-e", c.start});
    }
    EXPECT_EQ(BuiltDump(c.fixture, inputs), expected) << c.fixture;
  }
}

// Ranges with gaps between them, one across 64 KiB and one above it, one of
// a single byte, as srec_cat places them; and the start address it writes.
TEST_F(TrellicCTest, AnImageWithGaps) {
  ASSERT_TRUE(WriteBytes(Path("a.bin"), RandomBytes(40, 21)));
  ASSERT_TRUE(WriteBytes(Path("b.bin"), RandomBytes(300, 22)));
  ASSERT_TRUE(WriteBytes(Path("c.bin"), RandomBytes(1, 23)));
  RunPeer(
      kSrecCat,
      {Path("a.bin"), "-binary", "-offset", "0xFFF0", Path("b.bin"), "-binary",
       "-offset", "0x12345", Path("c.bin"), "-binary", "-offset", "0xFFFFFFFF",
       "-execution-start-address", "0x12345", "-o", Path("gaps.srec")});
  const std::string expected = SRecordDump(Path("gaps.srec"));
  // Three ranges and the start, worked out from the offsets above.
  ASSERT_EQ(Lines(expected).size(), 4u) << expected;
  EXPECT_EQ(expected.substr(0, 9), "0000FFF0:");
  EXPECT_EQ(BuiltDump("gaps", {Path("gaps.srec")}), expected);
  // Raw bytes carry no start address: the flag is 0, and nothing printed.
  char byte[8];
  std::snprintf(byte, sizeof byte, "%02X", RandomBytes(1, 23)[0]);
  EXPECT_EQ(BuiltDump("raw", {Path("c.bin@0x10000")}),
            std::string("00010000:") + byte + "\n");
}

// Without --c-name, the output's file name made an identifier; to standard
// output, "image"; the header goes to its file either way.
TEST_F(TrellicCTest, TheDefaultName) {
  ASSERT_TRUE(WriteBytes(Path("a.bin"), {0x5A}));
  Ran ran = RunWith(kTrellic,
                    {"-o", Path("2nd-fw.c"), "-O", "c", Path("a.bin@0x20")});
  ASSERT_EQ(ran.status, 0) << ran.err;
  const std::string text = ReadText(Path("2nd-fw.c"));
  EXPECT_NE(text.find("const uint8_t _2nd_fw_range_0[] = {\n  0x5A,\n};\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("const uint32_t _2nd_fw_ranges = 1;\n"),
            std::string::npos);

  ran = RunWith(kTrellic, {"-o", "-", "-O", "c", "--c-header=" + Path("out.h"),
                           Path("a.bin@0x20")});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_NE(ran.out.find("#include \"out.h\"\n"), std::string::npos) << ran.out;
  EXPECT_NE(ran.out.find("const uint32_t image_addresses[] = {\n  0x00000020,"),
            std::string::npos)
      << ran.out;
  EXPECT_NE(
      ReadText(Path("out.h")).find("extern const uint8_t image_range_0[1];"),
      std::string::npos);
}

// Refusals: status 1, the message, and both outputs as they were.
TEST_F(TrellicCTest, RefusedCommandLines) {
  ASSERT_TRUE(WriteBytes(Path("a.bin"), {1, 2}));
  const std::string out = Path("out.c");
  const std::string header = Path("out.h");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"a name beginning with a digit",
       {"-O", "c", "--c-name=9fw"},
       "--c-name \"9fw\": not a C identifier"},
      {"a name with a dash",
       {"-O", "c", "--c-name=fw-1"},
       "--c-name \"fw-1\": not a C identifier"},
      {"an empty name",
       {"-O", "c", "--c-name="},
       "--c-name \"\": not a C identifier"},
      {"--c-name for S-records",
       {"--c-name=fw"},
       "--c-name applies to -O c only"},
      {"--c-header for Intel HEX",
       {"-O", "ihex", "--c-header=" + header},
       "--c-header applies to -O c only"},
      {"the header over the source",
       {"-O", "c", "--c-header=" + out},
       "--c-header \"" + out + "\": the output itself"},
      {"a header in no folder",
       {"-O", "c", "--c-header=" + Path("no/out.h")},
       "Can not open file " + Path("no/out.h")},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteText(out, "old source\n"));
    ASSERT_TRUE(WriteText(header, "old header\n"));
    std::vector<std::string> args = {"-o", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    args.push_back(Path("a.bin@0"));
    const Ran ran = RunWith(kTrellic, args);
    EXPECT_EQ(ran.status, 1) << c.name;
    EXPECT_EQ(ran.err, c.message + "\n") << c.name;
    EXPECT_EQ(ran.out, "") << c.name;
    EXPECT_EQ(ReadText(out), "old source\n") << c.name;
    EXPECT_EQ(ReadText(header), "old header\n") << c.name;
  }
}

}  // namespace
}  // namespace srecord_test
}  // namespace trellic
