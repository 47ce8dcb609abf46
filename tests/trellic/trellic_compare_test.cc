// trellic --compare as a user runs it: inputs of any kind that hold the
// same bytes, and the report of where two inputs differ. Checksums are
// worked out by hand beside each line.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace trellic {

namespace srecord_test {
namespace {

const std::string kTrellic = TRELLIC_PATH;
const std::string kFixtures = FIXTURES_DIR;

class TrellicCompareTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }
  TempDir dir_;
};

// The same image as an ELF file, the S-records and the Intel HEX the peers
// made of it, and as raw bytes placed at their address: the same, status 0.
TEST_F(TrellicCompareTest, TheSameImageInEveryForm) {
  const std::string elf = kFixtures + "/cortex_m4.elf";
  const std::vector<std::string> others = {
      kFixtures + "/cortex_m4.srec", kFixtures + "/cortex_m4.objcopy.hex",
      kFixtures + "/cortex_m4.srec_cat.hex"};
  for (const auto& other : others) {
    const Ran ran = RunWith(kTrellic, {"--compare", elf, other});
    EXPECT_EQ(ran.status, 0) << other << ":\n" << ran.out << ran.err;
    EXPECT_EQ(Lines(ran.out).back(), "same") << other;
  }
  // "abc" at 1000: 06 + 10 + 126 = 13C -> C3; S9 start 1000: 03 + 10 = 13
  // -> EC. A raw file carries no start address: a start on one side only
  // is reported, and is no difference; --ignore-start leaves it out.
  const std::string srec = Path("abc.srec");
  ASSERT_TRUE(WriteText(srec, "S1061000616263C3\r\nS9031000EC\r\n"));
  ASSERT_TRUE(WriteText(Path("abc.bin"), "abc"));
  const std::string sides = srec + ": 3 bytes in 1 range, start 00001000\n" +
                            Path("abc.bin") +
                            "@0x1000: 3 bytes in 1 range, start none\n";
  Ran ran = RunWith(kTrellic, {"--compare", srec, Path("abc.bin") + "@0x1000"});
  EXPECT_EQ(ran.status, 0) << ran.out;
  EXPECT_EQ(ran.out, sides + "start: " + srec + " 00001000, " +
                         Path("abc.bin") + "@0x1000 none\nsame\n");
  ran = RunWith(kTrellic, {"--compare", "--ignore-start", srec,
                           Path("abc.bin") + "@0x1000"});
  EXPECT_EQ(ran.status, 0) << ran.out;
  EXPECT_EQ(ran.out, sides + "same\n");
}

// The statuses, as cmp answers: 0 the same, 1 different, 2 trouble (the
// inputs could not be compared).
TEST_F(TrellicCompareTest, StatusesTellADifferenceFromTrouble) {
  // "abc" at 1000 with start 1000 (see above); the same with start 2000
  // (03 + 20 = 23 -> DC); "abd" at 1000 (06 + 10 + 127 = 13D -> C2).
  ASSERT_TRUE(
      WriteText(Path("abc.srec"), "S1061000616263C3\r\nS9031000EC\r\n"));
  ASSERT_TRUE(
      WriteText(Path("abc2000.srec"), "S1061000616263C3\r\nS9032000DC\r\n"));
  ASSERT_TRUE(
      WriteText(Path("abd.srec"), "S1061000616264C2\r\nS9031000EC\r\n"));
  ASSERT_TRUE(WriteText(Path("abc.bin"), "abc"));
  ASSERT_TRUE(WriteText(Path("bad.srec"), "S1061000616263C4\r\n"));
  // "abc" at 1000 (03 + 10 + 126 = 139 -> C7), start 1000 (04 + 05 + 10 =
  // 19 -> E7), then 2000 (04 + 05 + 20 = 29 -> D7).
  ASSERT_TRUE(WriteText(Path("two.hex"),
                        ":03100000616263C7\r\n:0400000500001000E7\r\n"
                        ":0400000500002000D7\r\n:00000001FF\r\n"));
  const std::string raw = Path("abc.bin") + "@0x1000";
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
  } cases[] = {
      {"the same", {Path("abc.srec"), Path("abc.srec")}, 0},
      {"a start on one side only", {Path("abc.srec"), raw}, 0},
      {"other bytes", {Path("abc.srec"), Path("abd.srec")}, 1},
      {"other start addresses", {Path("abc.srec"), Path("abc2000.srec")}, 1},
      {"other start addresses, ignored",
       {"--ignore-start", Path("abc.srec"), Path("abc2000.srec")},
       0},
      {"an input with two start addresses",
       {Path("abc.srec"), Path("two.hex")},
       2},
      {"an input with two start addresses, ignored",
       {"--ignore-start", Path("abc.srec"), Path("two.hex")},
       0},
      {"an input missing", {Path("abc.srec"), Path("missing.srec")}, 2},
      {"a damaged input", {Path("bad.srec"), Path("abc.srec")}, 2},
      {"one input", {Path("abc.srec")}, 2},
      {"an unknown option", {"--bogus", Path("abc.srec"), raw}, 2},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--compare"};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Ran ran = RunWith(kTrellic, args);
    EXPECT_EQ(ran.status, c.status) << c.name << ":\n" << ran.out << ran.err;
  }
}

// Where two inputs differ: a byte, a run of bytes with both sides shown,
// ranges held by one side only, the start addresses; status 1.
TEST_F(TrellicCompareTest, ReportsWhereTheyDiffer) {
  const std::string a = Path("a.srec");
  const std::string b = Path("b.srec");
  // a: "abcdef" at 0 (09 + 61..66 = 09 + 255 = 25E -> A1), "xyz" at 0100
  // (06 + 01 + 78 + 79 + 7A = 172 -> 8D), start 0 (S9: 03 -> FC).
  ASSERT_TRUE(WriteText(a,
                        "S1090000616263646566A1\r\n"
                        "S106010078797A8D\r\n"
                        "S9030000FC\r\n"));
  // b: "aBcDEf" at 0 (09 + 61 + 42 + 63 + 44 + 45 + 66 = 1FE -> 01), "Q" at
  // 0200 (04 + 02 + 51 = 57 -> A8), start 0100 (03 + 01 = 04 -> FB).
  ASSERT_TRUE(WriteText(b,
                        "S109000061426344456601\r\n"
                        "S104020051A8\r\n"
                        "S9030100FB\r\n"));
  const Ran ran = RunWith(kTrellic, {"--compare", a, b});
  EXPECT_EQ(ran.status, 1) << ran.err;
  EXPECT_EQ(ran.out, a + ": 9 bytes in 2 ranges, start 00000000\n" + b +
                         ": 7 bytes in 2 ranges, start 00000100\n"
                         "differ: 00000001-00000001 (1 byte)\n"
                         "  " +
                         a + ": 62\n  " + b +
                         ": 42\n"
                         "differ: 00000003-00000004 (2 bytes)\n"
                         "  " +
                         a + ": 64 65\n  " + b +
                         ": 44 45\n"
                         "only in " +
                         a +
                         ": 00000100-00000102 (3 bytes)\n"
                         "only in " +
                         b +
                         ": 00000200-00000200 (1 byte)\n"
                         "start: " +
                         a + " 00000000, " + b +
                         " 00000100\n"
                         "different\n");
  EXPECT_EQ(ran.err, "");
}

// Many differences: ten are listed, the rest counted; a long run shows its
// first 16 bytes on each side.
TEST_F(TrellicCompareTest, ListsTheFirstDifferences) {
  std::vector<uint8_t> first(4096, 0x00);
  std::vector<uint8_t> second = first;
  for (size_t i = 0; i < 12; ++i) {
    second[i * 100] = 0xFF;  // 12 single bytes apart
  }
  // A run of 100 bytes that all differ: 80 to FF, never 00.
  for (size_t i = 2000; i < 2100; ++i) {
    second[i] = static_cast<uint8_t>(0x80 | (i & 0x7F));
  }
  ASSERT_TRUE(WriteBytes(Path("one.bin"), first));
  ASSERT_TRUE(WriteBytes(Path("two.bin"), second));
  const Ran ran = RunWith(
      kTrellic, {"--compare", Path("one.bin") + "@0", Path("two.bin") + "@0"});
  EXPECT_EQ(ran.status, 1);
  const std::vector<std::string> lines = Lines(ran.out);
  ASSERT_EQ(lines.size(), 2u + 10 * 3 + 2) << ran.out;
  EXPECT_EQ(lines[2], "differ: 00000000-00000000 (1 byte)");
  EXPECT_EQ(lines[29], "differ: 00000384-00000384 (1 byte)");
  // 12 bytes and the run are 13 differences: 3 are not listed.
  EXPECT_EQ(lines[32], "and 3 more differences");
  EXPECT_EQ(lines[33], "different");
  // Eleven single bytes: one is not listed, and is counted as one.
  std::vector<uint8_t> eleven = first;
  for (size_t i = 0; i < 11; ++i) {
    eleven[i * 100] = 0xFF;
  }
  ASSERT_TRUE(WriteBytes(Path("eleven.bin"), eleven));
  const Ran one = RunWith(kTrellic, {"--compare", Path("one.bin") + "@0",
                                     Path("eleven.bin") + "@0"});
  EXPECT_EQ(one.status, 1);
  const std::vector<std::string> oneLines = Lines(one.out);
  ASSERT_EQ(oneLines.size(), 2u + 10 * 3 + 2) << one.out;
  EXPECT_EQ(oneLines[32], "and 1 more difference");

  // The run alone, at 0100 on.
  std::vector<uint8_t> third = first;
  std::copy(second.begin() + 2000, second.begin() + 2100, third.begin() + 2000);
  ASSERT_TRUE(WriteBytes(Path("three.bin"), third));
  const Ran run = RunWith(kTrellic, {"--compare", Path("one.bin") + "@0x100",
                                     Path("three.bin") + "@0x100"});
  EXPECT_NE(run.out.find("differ: 000008D0-00000933 (100 bytes)\n  " +
                         Path("one.bin") +
                         "@0x100: 00 00 00 00 00 00 00 00 00 00 00 00 00 00 "
                         "00 00 ...\n  " +
                         Path("three.bin") +
                         "@0x100: D0 D1 D2 D3 D4 D5 D6 D7 D8 D9 DA DB DC DD "
                         "DE DF ...\n"),
            std::string::npos)
      << run.out;
}

// riscv64_high.elf's entry point, FFFFFFFF80000000, is no start address:
// compared with its S-records (objcopy's, whose S7 holds 80000000) only
// with the start addresses left out, and then the same; else they cannot
// be compared (status 2).
TEST_F(TrellicCompareTest, AnEntryPointPast32Bits) {
  const std::string elf = kFixtures + "/riscv64_high.elf";
  const std::string srec = kFixtures + "/riscv64_high.srec";
  Ran ran = RunWith(kTrellic, {"--compare", elf, srec});
  EXPECT_EQ(ran.status, 2) << ran.err;
  EXPECT_EQ(ran.err, elf +
                         ": its entry point FFFFFFFF80000000 is past "
                         "FFFFFFFF: compare with --ignore-start\n");
  EXPECT_EQ(ran.out, "");
  ran = RunWith(kTrellic, {"--compare", "--ignore-start", srec, elf});
  EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
  // 80000000-80000014 and 80000018-8000001B.
  EXPECT_EQ(ran.out, srec + ": 25 bytes in 2 ranges, start 80000000\n" + elf +
                         ": 25 bytes in 2 ranges, start none\nsame\n");
}

// An input that cannot be read is named, status 2, and no report.
TEST_F(TrellicCompareTest, AnInputThatCannotBeRead) {
  const std::string good = kFixtures + "/cortex_m4.srec";
  ASSERT_TRUE(WriteText(Path("bad.srec"), "S1060000616263D4\r\n"));
  ASSERT_TRUE(WriteText(Path("raw.bin"), "abc"));
  const struct {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{"--compare", good, Path("missing")},
       Path("missing") + ": file not found\n"},
      {{"--compare", Path("bad.srec"), good},
       Path("bad.srec") +
           ": line 1: Check sum error: the record says D4, its bytes give "
           "D3\n"},
      {{"--compare", good, Path("raw.bin")},
       Path("raw.bin") +
           ": not an ELF, S-record, Intel HEX, TI-TXT or Tekhex file; a raw "
           "binary is "
           "given "
           "as " +
           Path("raw.bin") + "@ADDR\n"},
      {{"--compare", good},
       "usage : trellic --compare [--ignore-start] INPUT INPUT\n"},
      {{"--compare", "-", "-@0x100"},
       "- (standard input) is given more than once\n"},
  };
  for (const auto& c : cases) {
    const Ran ran = RunWith(kTrellic, c.args);
    EXPECT_EQ(ran.status, 2) << c.message;
    EXPECT_EQ(ran.err, c.message);
    EXPECT_EQ(ran.out, "") << c.message;
  }
}

}  // namespace
}  // namespace srecord_test

}  // namespace trellic
