// trellic -O tekhex and Tekhex inputs as a user runs them, against objcopy
// both ways: what trellic writes, objcopy's reader (objdump -s) takes to
// exactly the image of the real ELF fixtures and of a small image with
// gaps; what objcopy writes, trellic reads to the same image; and damaged
// files refused with their lines, the output left as it was.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace trellic {
namespace srecord_test {
namespace {

const std::string kTrellic = TRELLIC_PATH;
const std::string kFixtures = FIXTURES_DIR;
const std::string kObjcopy = "/usr/bin/objcopy";
const std::string kObjdump = "/usr/bin/objdump";
const std::string kSrecCat = "/usr/bin/srec_cat";

std::string Fixture(const std::string& name) { return kFixtures + "/" + name; }

// The dump without its start line.
std::string DataOf(const std::string& dump) {
  const size_t start = dump.find("start ");
  return start == std::string::npos ? dump : dump.substr(0, start);
}

// What objcopy's reader (BFD's, through objdump -s) takes from a Tekhex
// file: each section's bytes at its addresses. A line of objdump -s is
// " ADDR" and then 16 bytes in four groups of 8 digits, each with a space
// after it.
std::string ObjdumpDump(const std::string& path) {
  std::map<uint32_t, uint8_t> bytes;
  bool inSection = false;
  for (const std::string& line : Lines(RunPeer(kObjdump, {"-s", path}))) {
    if (line.rfind("Contents of section ", 0) == 0) {
      inSection = true;
      continue;
    }
    if (!inSection || line.size() < 2 || line[0] != ' ') {
      continue;
    }
    const size_t space = line.find(' ', 1);
    uint32_t address = static_cast<uint32_t>(
        std::stoul(line.substr(1, space - 1), nullptr, 16));
    std::string hex;
    for (const char c : line.substr(space + 1, 36)) {
      if (c != ' ') {
        hex += c;
      }
    }
    for (size_t i = 0; i + 1 < hex.size(); i += 2) {
      bytes[address++] =
          static_cast<uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16));
    }
  }
  return ByteDump(bytes);
}

class TrellicTekhexTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }

  void Trellic(const std::string& name, const std::vector<std::string>& args) {
    const Ran ran = RunWith(kTrellic, args);
    EXPECT_EQ(ran.status, 0) << name << ": " << ran.out << ran.err;
    EXPECT_EQ(ran.out + ran.err, "") << name;
  }

  // The reference of an ELF fixture: objcopy's S-records of it, or the
  // checked-in image srec_cat made of the segments of one objcopy refuses.
  std::string Reference(const std::string& fixture, const char* segments) {
    if (segments != nullptr) {
      return Fixture(segments);
    }
    const std::string path = Path("reference.srec");
    RunPeer(kObjcopy, {"-O", "srec", Fixture(fixture), path});
    return path;
  }

  // Random bytes at FFF0 (across 64 KiB), 12345 (above it) and, if `last`,
  // FFFFFFFF (the last address), 40, 301 and 1 of them: with 16 a record,
  // each range ends in a record shorter than the rest. Start address
  // 12345.
  std::string Gaps(bool last = true) {
    EXPECT_TRUE(WriteBytes(Path("a.bin"), RandomBytes(40, 31)));
    EXPECT_TRUE(WriteBytes(Path("b.bin"), RandomBytes(301, 32)));
    EXPECT_TRUE(WriteBytes(Path("c.bin"), RandomBytes(1, 33)));
    std::vector<std::string> args = {Path("a.bin"), "-binary",     "-offset",
                                     "0xFFF0",      Path("b.bin"), "-binary",
                                     "-offset",     "0x12345"};
    if (last) {
      args.insert(args.end(),
                  {Path("c.bin"), "-binary", "-offset", "0xFFFFFFFF"});
    }
    args.insert(args.end(), {"-execution-start-address", "0x12345", "-o",
                             Path("gaps.srec")});
    RunPeer(kSrecCat, args);
    return Path("gaps.srec");
  }

  TempDir dir_;
};

struct ElfCase {
  const char* fixture;
  const char* segments;
  const char* start;  // -e, if the entry point needs 64 bits
};

const ElfCase kElfCases[] = {
    {"cortex_m4.elf", nullptr, nullptr},
    {"atmega328p.elf", nullptr, nullptr},
    {"m68k.elf", nullptr, nullptr},
    {"riscv64.elf", nullptr, nullptr},
    {"riscv64_high.elf", nullptr, "0x80000000"},
    {"cortex_m4_nosections.elf", "cortex_m4_nosections.segments.srec", nullptr},
    {"m68k_nosections.elf", "m68k_nosections.segments.srec", nullptr},
    {"riscv64_nosections.elf", "riscv64_nosections.segments.srec", nullptr},
};

// What trellic writes, objcopy reads to exactly the image; the start
// address, which objcopy does not read, is in the termination record.
TEST_F(TrellicTekhexTest, ObjcopyReadsWhatTrellicWrites) {
  const std::string out = Path("out.tek");
  for (const ElfCase& c : kElfCases) {
    std::vector<std::string> args = {"-o", out, "-O", "tekhex"};
    if (c.start != nullptr) {
      args.insert(args.end(), {"-e", c.start});
    }
    args.push_back(Fixture(c.fixture));
    Trellic(c.fixture, args);
    const std::string expected =
        DataOf(SRecordDump(Reference(c.fixture, c.segments)));
    ASSERT_NE(expected, "") << c.fixture;
    EXPECT_EQ(ObjdumpDump(out), expected) << c.fixture;
  }
  // cortex_m4's entry point 08000045, 7 digits: 0+D + 8 + 7+8+0+0+0+0+4+5
  // = 2D; the line ends in CR LF.
  Trellic("cortex_m4", {"-o", out, "-O", "tekhex", Fixture("cortex_m4.elf")});
  EXPECT_EQ(Lines(ReadText(out)).back(), "%0D82D78000045\r");

  const std::string gaps = Gaps();
  for (const char* bytes : {"16", "120", "1"}) {
    Trellic(bytes, {"-o", out, "-O", "tekhex", "-b", bytes, gaps});
    EXPECT_EQ(ObjdumpDump(out), DataOf(SRecordDump(gaps))) << bytes;
  }
  // CR LF, as the command writes by default, and LF.
  EXPECT_NE(ReadText(out).find("\r\n"), std::string::npos);
  Trellic("lf", {"-o", out, "-O", "tekhex", "--line-end=lf", gaps});
  EXPECT_EQ(ReadText(out).find('\r'), std::string::npos);
  EXPECT_EQ(ObjdumpDump(out), DataOf(SRecordDump(gaps)));
}

// What objcopy writes, trellic reads to the same image: from S-records of
// the fixtures (objcopy's -O tekhex of an ELF places sections at their
// VMAs, -O srec at their LMAs) and from raw bytes, where objcopy pads its
// 32-byte chunks and leaves out those of zeros.
TEST_F(TrellicTekhexTest, TrellicReadsWhatObjcopyWrites) {
  const std::string tek = Path("objcopy.tek");
  const std::string out = Path("out.srec");
  std::vector<std::string> references;
  for (const ElfCase& c : kElfCases) {
    references.push_back(Reference(c.fixture, c.segments));
    const std::string reference = Path(std::string(c.fixture) + ".srec");
    ASSERT_TRUE(WriteText(reference, ReadText(references.back())));
    references.back() = reference;
  }
  // Not the byte at FFFFFFFF: objcopy ends its section at 0 (see
  // DamagedFilesAreRefused).
  references.push_back(Gaps(false));
  for (const std::string& reference : references) {
    RunPeer(kObjcopy, {"-I", "srec", "-O", "tekhex", reference, tek});
    Trellic(reference, {"-o", out, tek});
    EXPECT_EQ(DataOf(SRecordDump(out)), DataOf(SRecordDump(reference)))
        << reference;
    // objcopy writes 0 as the start address.
    EXPECT_EQ(Lines(ReadText(tek)).back(), "%0781010") << reference;
  }

  std::vector<uint8_t> bytes = RandomBytes(3, 41);
  bytes.resize(83, 0);  // 80 zeros: the chunk at 10020 is left out
  bytes.push_back(0x44);
  ASSERT_TRUE(WriteBytes(Path("k.bin"), bytes));
  RunPeer(kObjcopy, {"-I", "binary", "-O", "tekhex", "--strip-all",
                     "--change-addresses", "0x10005", Path("k.bin"), tek});
  ASSERT_EQ(Lines(ReadText(tek)).size(), 4u) << ReadText(tek);
  Trellic("raw", {"-o", Path("k.out"), "-O", "binary", tek});
  EXPECT_EQ(ReadText(Path("k.out")), ReadText(Path("k.bin")));
}

// Damaged files: status 1, the file and line named, the output as it was.
// objcopy keeps the symbol *ABS* it writes of raw bytes in a record that
// neither it nor trellic reads.
TEST_F(TrellicTekhexTest, DamagedFilesAreRefused) {
  const std::string out = Path("out.srec");
  ASSERT_TRUE(WriteBytes(Path("t.bin"), {1, 2, 3}));
  RunPeer(kObjcopy,
          {"-I", "binary", "-O", "tekhex", Path("t.bin"), Path("abs.tek")});
  const Ran objdump = RunWith(kObjdump, {"-s", Path("abs.tek")});
  EXPECT_NE(objdump.status, 0) << objdump.out;
  const std::vector<std::string> abs = Lines(ReadText(Path("abs.tek")));
  size_t absLine = 0;
  for (size_t i = 0; i < abs.size(); ++i) {
    absLine = abs[i].find("*ABS*") != std::string::npos ? i + 1 : absLine;
  }
  ASSERT_NE(absLine, 0u);

  // objcopy's section over a byte at FFFFFFFF ends at 0, not 100000000: it
  // reads the section empty and the byte lost.
  ASSERT_TRUE(WriteBytes(Path("c.bin"), {0xAB}));
  RunPeer(kSrecCat, {Path("c.bin"), "-binary", "-offset", "0xFFFFFFFF", "-o",
                     Path("last.srec")});
  RunPeer(kObjcopy,
          {"-I", "srec", "-O", "tekhex", Path("last.srec"), Path("last.tek")});
  EXPECT_EQ(ObjdumpDump(Path("last.tek")), "");

  ASSERT_TRUE(WriteText(
      Path("sum.tek"), "%1632C5.sec114FFF04FFF3\n%0E6484FFF00103\n%0781010\n"));
  ASSERT_TRUE(
      WriteText(Path("outside.tek"),
                "%1632C5.sec114FFF04FFF3\n%0E6504FFF80102\n%0781010\n"));
  struct Case {
    const char* name;
    std::string input;
    std::string message;
  } cases[] = {
      {"objcopy's *ABS* symbol", Path("abs.tek"),
       Path("abs.tek") + ": line " + std::to_string(absLine) +
           ": not a Tekhex character at column 8 (0-9, A-Z, a-z, $, %, . and "
           "_)"},
      // A byte changed from 02 to 03: the sum is 49 (objcopy does not
      // check it, and reads 03).
      {"a damaged byte", Path("sum.tek"),
       Path("sum.tek") +
           ": line 2: Check sum error: the record says 48, its characters "
           "give 49"},
      {"objcopy's section at the last address", Path("last.tek"),
       Path("last.tek") +
           ": line 2: section .sec1 ends at 0, before its start FFFFFFFF"},
      {"data outside its section", Path("outside.tek"),
       Path("outside.tek") +
           ": line 2: data at 0000FFF8 lies outside every section: it would "
           "not be read"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteText(out, "old\n"));
    const Ran ran = RunWith(kTrellic, {"-o", out, c.input});
    EXPECT_EQ(ran.status, 1) << c.name;
    EXPECT_EQ(ran.err, c.message + "\n") << c.name;
    EXPECT_EQ(ran.out, "") << c.name;
    EXPECT_EQ(ReadText(out), "old\n") << c.name;
  }
  ASSERT_TRUE(WriteText(out, "old\n"));
  const Ran ran = RunWith(
      kTrellic, {"-o", out, "-O", "tekhex", "-b", "121", Path("t.bin@0")});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "--record-bytes \"121\": not 1 to 120\n");
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(ReadText(out), "old\n");
}

}  // namespace
}  // namespace srecord_test
}  // namespace trellic
