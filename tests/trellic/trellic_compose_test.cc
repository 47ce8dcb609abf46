// trellic -o OUTPUT INPUT... as a user runs it: the real ELF, S-record and
// Intel HEX fixtures against what objcopy and srec_cat make of them, exact
// lines worked out by hand, merged and moved inputs, start addresses,
// refused command lines, and standard input.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/formats/elf/elf_layouts.h"
#include "tests/test_support.h"

namespace trellic {

namespace srecord_test {
namespace {

const std::string kTrellic = TRELLIC_PATH;
const std::string kFixtures = FIXTURES_DIR;
const std::string kObjcopy = "/usr/bin/objcopy";
const std::string kReadelf = "/usr/bin/readelf";
const std::string kSrecCat = "/usr/bin/srec_cat";
const std::string kSrecCmp = "/usr/bin/srec_cmp";

std::string Fixture(const std::string& name) { return kFixtures + "/" + name; }

std::string Hex2(uint32_t value) {
  char text[8];
  std::snprintf(text, sizeof text, "%02X", value);
  return text;
}

// The last line of a text, without its line end (LF or CR LF).
std::string LastLine(const std::string& text) {
  std::vector<std::string> lines = Lines(text);
  if (lines.empty()) {
    return "<no lines>";
  }
  std::string line = lines.back();
  if (!line.empty() && line.back() == '\r') {
    line.pop_back();
  }
  return line;
}

// The names in a folder, in order.
std::vector<std::string> Names(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

void PutLittle(std::vector<uint8_t>* bytes, uint32_t value, int size) {
  for (int i = 0; i < size; ++i) {
    bytes->push_back(static_cast<uint8_t>(value >> (8 * i)));
  }
}

// An ARM ELF32 executable, little-endian, without a section table: the
// 52-byte header, one PT_LOAD program header of 32 bytes, and `data` at
// file offset 0x54, loaded at `paddr` (run at `vaddr`).
std::vector<uint8_t> SegmentOnlyElf(uint32_t paddr, uint32_t vaddr,
                                    uint32_t entry,
                                    const std::vector<uint8_t>& data) {
  std::vector<uint8_t> elf = {
      0x7F, 'E', 'L', 'F', 1 /* 32-bit */, 1 /* little-endian */,
      1 /* version */};
  elf.resize(16, 0);
  PutLittle(&elf, 2, 2);     // e_type: ET_EXEC
  PutLittle(&elf, 0x28, 2);  // e_machine: EM_ARM
  PutLittle(&elf, 1, 4);     // e_version
  PutLittle(&elf, entry, 4);
  PutLittle(&elf, 0x34, 4);  // e_phoff: right after the header
  PutLittle(&elf, 0, 4);     // e_shoff: no section table
  PutLittle(&elf, 0, 4);     // e_flags
  PutLittle(&elf, 0x34, 2);  // e_ehsize
  PutLittle(&elf, 0x20, 2);  // e_phentsize
  PutLittle(&elf, 1, 2);     // e_phnum
  PutLittle(&elf, 0x28, 2);  // e_shentsize
  PutLittle(&elf, 0, 2);     // e_shnum
  PutLittle(&elf, 0, 2);     // e_shstrndx
  PutLittle(&elf, 1, 4);     // p_type: PT_LOAD
  PutLittle(&elf, 0x54, 4);  // p_offset
  PutLittle(&elf, vaddr, 4);
  PutLittle(&elf, paddr, 4);
  PutLittle(&elf, static_cast<uint32_t>(data.size()), 4);  // p_filesz
  PutLittle(&elf, static_cast<uint32_t>(data.size()), 4);  // p_memsz
  PutLittle(&elf, 5, 4);                                   // p_flags: R X
  PutLittle(&elf, 4, 4);                                   // p_align
  elf.insert(elf.end(), data.begin(), data.end());
  return elf;
}

class TrellicComposeTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }

  // srec_cmp: the same bytes at the same addresses, and the same start
  // address where both files carry one. Each side is a file followed by
  // srec_cmp's format option for it, if not S-records.
  void ExpectSameImage(const std::string& name, std::vector<std::string> a,
                       const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    a.push_back("-v");
    const Ran ran = RunWith(kSrecCmp, a);
    EXPECT_EQ(ran.status, 0) << name << ": srec_cmp " << a.front() << " "
                             << b.front() << ": " << ran.out << ran.err;
  }

  // Runs trellic, which must succeed and print nothing but, with the
  // output "-" or "/dev/stdout", the output itself; that is returned.
  std::string Compose(const std::string& name,
                      const std::vector<std::string>& args,
                      const Streams& streams = Streams()) {
    const Ran ran = RunWith(kTrellic, args, streams);
    EXPECT_EQ(ran.status, 0) << name << ": " << ran.out << ran.err;
    EXPECT_EQ(ran.err, "") << name;
    bool toStandardOutput = false;
    for (size_t i = 0; i + 1 < args.size(); ++i) {
      toStandardOutput = toStandardOutput ||
                         (args[i] == "-o" &&
                          (args[i + 1] == "-" || args[i + 1] == "/dev/stdout"));
    }
    if (!toStandardOutput) {
      EXPECT_EQ(ran.out, "") << name;
    }
    return ran.out;
  }

  // objcopy's S-records of an ELF fixture, made now.
  std::string ObjcopySRecords(const std::string& elf) {
    const std::string path = Path("objcopy.srec");
    RunPeer(kObjcopy, {"-O", "srec", elf, path});
    return path;
  }

  // An S-record file of three regions, written by srec_cat from random
  // bytes: 32 bytes at FFF0 (across the first 64 KiB boundary), 70000 at
  // 08000000 (across 08010000) and 256 at FFFFFF00 (up to the last address
  // there is); start address 08000101.
  std::string MultiRegion() {
    const std::string path = Path("multi.srec");
    if (Exists(path)) {
      return path;
    }
    EXPECT_TRUE(WriteBytes(Path("r1.bin"), RandomBytes(0x20, 11)));
    EXPECT_TRUE(WriteBytes(Path("r2.bin"), RandomBytes(70000, 12)));
    EXPECT_TRUE(WriteBytes(Path("r3.bin"), RandomBytes(0x100, 13)));
    RunPeer(kSrecCat, {Path("r1.bin"), "-binary", "-offset", "0xFFF0",
                       Path("r2.bin"), "-binary", "-offset", "0x08000000",
                       Path("r3.bin"), "-binary", "-offset", "0xFFFFFF00",
                       "-execution-start-address", "0x08000101", "-o", path});
    return path;
  }

  TempDir dir_;
};

// Each ELF fixture gives the image objcopy makes of it (for those without
// a section table, which objcopy refuses, the checked-in image srec_cat made
// of their segments), and its entry point whole as the start address.
TEST_F(TrellicComposeTest, ElfFixturesAsObjcopyWritesThem) {
  struct Case {
    const char* fixture;
    const char* segments;  // the reference image; null: objcopy's, made now
    uint32_t entry;        // as the fixtures' README lists it
    const char* termination;
  } cases[] = {
      // S3 data (08010013 needs 32 bits), so S7: 05 + 08 + 45 = 52,
      // complement AD.
      {"cortex_m4.elf", nullptr, 0x08000045, "S70508000045AD"},
      // S2 data (810000 needs 24 bits), so S8: complement of 04 is FB.
      {"atmega328p.elf", nullptr, 0, "S804000000FB"},
      // S1 data (all below 10000), so S9: 03 + 40 = 43, complement BC.
      {"m68k.elf", nullptr, 0x40, "S9030040BC"},
      // S7: 05 + 20 = 25, complement DA.
      {"riscv64.elf", nullptr, 0x20000000, "S70520000000DA"},
      {"cortex_m4_nosections.elf", "cortex_m4_nosections.segments.srec",
       0x08000045, "S70508000045AD"},
      {"m68k_nosections.elf", "m68k_nosections.segments.srec", 0x40,
       "S9030040BC"},
      // Also the 4 zero bytes between .text and .rodata that its first
      // segment holds.
      {"riscv64_nosections.elf", "riscv64_nosections.segments.srec", 0x20000000,
       "S70520000000DA"},
  };
  const std::string out = Path("out.srec");
  for (const auto& c : cases) {
    const std::string elf = Fixture(c.fixture);
    // readelf, not trellic, says where the entry point is.
    const std::string header = RunPeer(kReadelf, {"-h", elf});
    const size_t at = header.find("Entry point address:");
    ASSERT_NE(at, std::string::npos) << c.fixture << ": " << header;
    unsigned long long entry = ~0ull;
    ASSERT_EQ(
        std::sscanf(header.c_str() + at, "Entry point address: %llx", &entry),
        1)
        << c.fixture;
    EXPECT_EQ(entry, c.entry) << c.fixture;

    Compose(c.fixture, {"-o", out, elf});
    const std::string reference =
        c.segments != nullptr ? Fixture(c.segments) : ObjcopySRecords(elf);
    ExpectSameImage(c.fixture, {out}, {reference});
    EXPECT_EQ(LastLine(ReadText(out)), c.termination) << c.fixture;
  }
}

// Files laid out by hand (tests/elf_layouts.h): sections whose file bytes
// and addresses lie in different segments, or in none, and segments
// without physical addresses, each placed as objcopy places them.
TEST_F(TrellicComposeTest, ElfLayoutsAsObjcopyWritesThem) {
  const std::string elf = Path("layout.elf");
  const std::string out = Path("out.srec");
  for (const ElfLayoutCase& c : ElfLayoutCases()) {
    if (!c.objcopyReads) {
      continue;
    }
    ASSERT_TRUE(WriteBytes(elf, MakeElf32(c.layout)));
    Compose(c.name, {"-o", out, elf});
    ExpectSameImage(c.name, {out}, {ObjcopySRecords(elf)});
    // S9 start 1000: 03 + 10 = 13, complement EC.
    EXPECT_EQ(LastLine(ReadText(out)), "S9031000EC") << c.name;
  }
}

// riscv64_high.elf runs at FFFFFFFF80000000, its entry point, and loads at
// 80000000. Its data is objcopy's whenever no start address is taken from
// it: -e gives one, and a binary output has none.
TEST_F(TrellicComposeTest, AnEntryPointPast32Bits) {
  const std::string elf = Fixture("riscv64_high.elf");
  const std::string reference = ObjcopySRecords(elf);
  // objcopy writes the entry point's low 32 bits: S7 80000000.
  EXPECT_EQ(LastLine(ReadText(reference)), "S705800000007A");
  const std::string srec = Path("out.srec");
  Compose("-e, S-records", {"-e", "0x80000000", "-o", srec, elf});
  ExpectSameImage("-e, S-records", {srec}, {reference});
  EXPECT_EQ(LastLine(ReadText(srec)), "S705800000007A");
  const std::string hex = Path("out.hex");
  Compose("-e, Intel HEX", {"-e", "0x80000000", "-O", "ihex", "-o", hex, elf});
  ExpectSameImage("-e, Intel HEX", {hex, "-intel"}, {reference});
  // Merged with a raw binary at 100, an S3 record (the data reaches
  // 8000001B): 08 + 01 + 126 = 12F, complement D0.
  ASSERT_TRUE(WriteText(Path("abc.bin"), "abc"));
  Compose("-e, two inputs",
          {"-e", "0x80000000", "-o", srec, elf, Path("abc.bin") + "@0x100"});
  EXPECT_NE(ReadText(srec).find("\nS30800000100616263D0\r\n"),
            std::string::npos);
  const std::string merged = Path("merged.srec");
  RunPeer(kSrecCat, {reference, Path("abc.bin"), "-binary", "-offset", "0x100",
                     "-o", merged});
  ExpectSameImage("-e, two inputs", {srec}, {merged});

  // objcopy's binary: 80000000 to 8000001B, the gap at 80000015 filled
  // as trellic fills it, with FF. The host's objcopy knows no RISC-V: the
  // file is read as elf64-little.
  const std::string bin = Path("out.bin");
  Compose("a binary output", {"-O", "binary", "-o", bin, elf});
  const std::string peerBin = Path("objcopy.bin");
  RunPeer(kObjcopy, {"-I", "elf64-little", "-O", "binary", "--gap-fill", "0xFF",
                     elf, peerBin});
  EXPECT_EQ(ReadText(peerBin).size(), 0x1Cu);
  EXPECT_EQ(ReadText(bin), ReadText(peerBin));
}

// The Intel HEX files objcopy and srec_cat made of cortex_m4.elf read to the
// image of cortex_m4.srec, start address (their 05 record) included.
TEST_F(TrellicComposeTest, IntelHexFixturesReadAsTheirSRecords) {
  const std::string out = Path("out.srec");
  for (const char* fixture :
       {"cortex_m4.objcopy.hex", "cortex_m4.srec_cat.hex"}) {
    Compose(fixture, {"-o", out, Fixture(fixture)});
    ExpectSameImage(fixture, {out}, {Fixture("cortex_m4.srec")});
    // 05 + 08 + 45 = 52, complement AD.
    EXPECT_EQ(LastLine(ReadText(out)), "S70508000045AD") << fixture;
  }

  // A 03 record's start is CS * 16 + IP: 1234:0010 is 12350. Its checksum:
  // 04 + 03 + 12 + 34 + 10 = 5D, 100 - 5D = A3. The start needs 24 bits,
  // so S2 and S8: 07 + 126 = 12D, complement D2; 04 + 01 + 23 + 50 = 78,
  // complement 87.
  const std::string hex = Path("segment_start.hex");
  ASSERT_TRUE(
      WriteText(hex, ":03000000616263D7\n:0400000312340010A3\n:00000001FF\n"));
  Compose("a 03 record", {"-o", out, hex});
  EXPECT_EQ(ReadText(out),
            "S0030000FC\r\nS207000000616263D2\r\nS80401235087\r\n");
  ExpectSameImage("a 03 record", {out}, {hex, "-intel"});
}

// What two inputs both hold is taken once, and so is a start address they
// agree on.
TEST_F(TrellicComposeTest, TheSameBytesTwice) {
  // The vector table's first words, as the ELF holds them.
  ASSERT_TRUE(WriteBytes(Path("vectors.bin"), {0x00, 0x50, 0x00, 0x20, 0x45}));
  const std::string out = Path("out.srec");
  Compose(
      "the same image four times",
      {"-o", out, Fixture("cortex_m4.elf"), Fixture("cortex_m4.srec"),
       Path("vectors.bin") + "@0x08000000", Fixture("cortex_m4.objcopy.hex")});
  ExpectSameImage("the same image four times", {out},
                  {Fixture("cortex_m4.srec")});
  // 05 + 08 + 45 = 52, complement AD.
  EXPECT_EQ(LastLine(ReadText(out)), "S70508000045AD");
}

// Intel HEX records: the count, the 16-bit offset, the type, the data and a
// checksum that makes all the bytes add up to 0 (the two's complement of
// their sum's low byte). "abc" is 61 62 63, which add up to 126.
TEST_F(TrellicComposeTest, IntelHexExactLines) {
  ASSERT_TRUE(WriteText(Path("abc.bin"), "abc"));
  // "abc" at 0, start 0000, as a vendor would write it.
  ASSERT_TRUE(WriteText(Path("abc.srec"),
                        "S0030000FC\nS1060000616263D3\nS9030000FC\n"));
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string expected;
  } cases[] = {
      // Across a 64 KiB boundary: 04 record 0001 (02 + 04 + 01 = 07, F9),
      // "a" at FFFF (01 + FF + FF + 61 = 260, 100 - 60 = A0), 04 record
      // 0002 (08, F8), "bc" at 0 (02 + 62 + 63 = C7, 39). A raw binary
      // carries no start address, so no 05 record.
      {"a record split at 20000, no start address",
       {Path("abc.bin") + "@0x1FFFF"},
       ":020000040001F9\r\n:01FFFF0061A0\r\n:020000040002F8\r\n"
       ":02000000626339\r\n:00000001FF\r\n"},
      // 05 record 0001FFFF: 04 + 05 + 01 + FF + FF = 208, 100 - 08 = F8.
      {"a start address given",
       {"-e", "0x1FFFF", Path("abc.bin") + "@0x1FFFF"},
       ":020000040001F9\r\n:01FFFF0061A0\r\n:020000040002F8\r\n"
       ":02000000626339\r\n:040000050001FFFFF8\r\n:00000001FF\r\n"},
      // Below 64 KiB no 04 record: 02 + 10 + 61 + 62 = D5, 2B; 01 + 12 +
      // 63 = 76, 8A.
      {"two bytes a record, line feeds",
       {"-b", "2", "--line-end=lf", Path("abc.bin") + "@0x10"},
       ":0200100061622B\n:01001200638A\n:00000001FF\n"},
      // The input's start address 0 is one: 04 + 05 = 09, F7. 03 + 126 =
      // 129, 100 - 29 = D7.
      {"an input's start address 0",
       {Path("abc.srec")},
       ":03000000616263D7\r\n:0400000500000000F7\r\n:00000001FF\r\n"},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-O", "ihex", "-o", Path("out.hex")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Compose(c.name, args);
    EXPECT_EQ(ReadText(Path("out.hex")), c.expected) << c.name;
  }
}

// trellic's Intel HEX, read back by objcopy and by srec_cat, gives the
// image and start address it was made of, with records of the size asked
// for.
TEST_F(TrellicComposeTest, IntelHexOutputReadBackByPeers) {
  const std::string elf = Fixture("cortex_m4.elf");
  const std::string elfImage = Path("elf.srec");
  RunPeer(kObjcopy, {"-O", "srec", elf, elfImage});
  const std::string multi = MultiRegion();
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> options;
    std::string reference;  // the image the output must hold
    unsigned recordBytes;   // the longest data record
    bool crlf;
    const char* termination;  // the peers' S-records of the output end so
  } cases[] = {
      // 05 + 08 + 45 = 52, complement AD.
      {"cortex_m4.elf", elf, {}, elfImage, 16, true, "S70508000045AD"},
      {"cortex_m4.elf, 32 bytes a record, LF",
       elf,
       {"-b", "32", "--line-end=lf"},
       elfImage,
       32,
       false,
       "S70508000045AD"},
      // 05 + 08 + 01 + 01 = 0F, complement F0.
      {"three regions", multi, {}, multi, 16, true, "S70508000101F0"},
      {"three regions, 32 bytes a record",
       multi,
       {"-b", "32"},
       multi,
       32,
       true,
       "S70508000101F0"},
      {"three regions, 255 bytes a record",
       multi,
       {"--record-bytes=255"},
       multi,
       255,
       true,
       "S70508000101F0"},
  };
  const std::string hex = Path("out.hex");
  const std::string back = Path("back.srec");
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-O", "ihex", "-o", hex};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(c.input);
    Compose(c.name, args);
    const std::string text = ReadText(hex);

    RunPeer(kObjcopy, {"-I", "ihex", "-O", "srec", hex, back});
    ExpectSameImage(std::string(c.name) + ", objcopy", {back}, {c.reference});
    EXPECT_EQ(LastLine(ReadText(back)), c.termination) << c.name << ", objcopy";
    ExpectSameImage(std::string(c.name) + ", srec_cat", {hex, "-intel"},
                    {c.reference});
    const std::string viaSrecCat =
        RunPeer(kSrecCat, {hex, "-intel", "-o", "-"});
    EXPECT_EQ(LastLine(viaSrecCat), c.termination) << c.name << ", srec_cat";

    unsigned longest = 0;
    size_t crlfLines = 0;
    const std::vector<std::string> lines = Lines(text);
    for (const auto& line : lines) {
      crlfLines += !line.empty() && line.back() == '\r' ? 1 : 0;
      ASSERT_GE(line.size(), 11u) << c.name << ": " << line;
      if (line.substr(7, 2) == "00") {
        const unsigned count = std::stoul(line.substr(1, 2), nullptr, 16);
        longest = count > longest ? count : longest;
      }
    }
    EXPECT_EQ(longest, c.recordBytes) << c.name;
    EXPECT_EQ(crlfLines, c.crlf ? lines.size() : 0) << c.name;
  }
}

// A two-region image as raw bytes: as objcopy --gap-fill writes it, or
// srec_cat -fill over the range that -a starts.
TEST_F(TrellicComposeTest, BinaryOutputAsThePeersWriteIt) {
  const std::string srec = Fixture("cortex_m4.srec");
  const std::string elf = Fixture("cortex_m4.elf");
  const std::string expected = Path("expected.bin");
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> options;
    std::string peer;
    std::vector<std::string> peerArgs;  // write `expected`
    size_t size;  // 08010013 - 08000000 + 1 = 10014 from the lowest address
  } cases[] = {
      {"the defaults",
       srec,
       {},
       kObjcopy,
       {"-I", "srec", "-O", "binary", "--gap-fill", "0xff", srec, expected},
       0x10014},
      {"--fill 0",
       srec,
       {"--fill", "0"},
       kObjcopy,
       {"-I", "srec", "-O", "binary", "--gap-fill", "0x00", srec, expected},
       0x10014},
      {"the ELF itself",
       elf,
       {},
       kObjcopy,
       {"-I", "elf32-little", "-O", "binary", "--gap-fill", "0xff", elf,
        expected},
       0x10014},
      // 08010014 - 07FFFF00 = 10114 bytes, the first 100 of them fill.
      {"-a below the image, --fill 0x5A",
       srec,
       {"-a", "0x07FFFF00", "--fill=0x5A"},
       kSrecCat,
       {srec, "-fill", "0x5A", "0x07FFFF00", "0x08010014", "-offset",
        "-0x07FFFF00", "-o", expected, "-binary"},
       0x10114},
      {"-a at the lowest address, --max-size the span exactly",
       srec,
       {"-a", "0x08000000", "--max-size", "0x10014"},
       kObjcopy,
       {"-I", "srec", "-O", "binary", "--gap-fill", "0xff", srec, expected},
       0x10014},
  };
  const std::string out = Path("out.bin");
  for (const auto& c : cases) {
    std::vector<std::string> args = {"--output-format=binary", "-o", out};
    args.insert(args.end(), c.options.begin(), c.options.end());
    args.push_back(c.input);
    Compose(c.name, args);
    RunPeer(c.peer, c.peerArgs);
    const std::string written = ReadText(out);
    EXPECT_EQ(written.size(), c.size) << c.name;
    EXPECT_TRUE(written == ReadText(expected))
        << c.name << ": " << written.size() << " bytes, the peer's "
        << ReadText(expected).size();
  }
}

// A boot loader at 08000000 and an application at 08004000, as raw
// binaries and as S-records, give the image srec_cat makes of the two; the
// start address is one input's, or the one given, or else the lowest
// address.
TEST_F(TrellicComposeTest, BootLoaderAndApplication) {
  const std::string boot = Path("boot.bin");
  const std::string app = Path("app.bin");
  ASSERT_TRUE(WriteBytes(boot, RandomBytes(3000, 21)));
  // Across 08010000, a 64 KiB boundary.
  ASSERT_TRUE(WriteBytes(app, RandomBytes(70000, 22)));
  const std::string reference = Path("reference.srec");
  RunPeer(kSrecCat, {boot, "-binary", "-offset", "0x08000000", app, "-binary",
                     "-offset", "0x08004000", "-o", reference});
  // srec_cat writes no termination record without a start address.
  const std::string bootSrec = Path("boot.srec");
  const std::string appSrec = Path("app.srec");
  const std::string bootStarts = Path("boot_start.srec");
  RunPeer(kSrecCat, {boot, "-binary", "-offset", "0x08000000", "-o", bootSrec});
  RunPeer(kSrecCat, {app, "-binary", "-offset", "0x08004000",
                     "-execution-start-address", "0x08004101", "-o", appSrec});
  RunPeer(kSrecCat,
          {boot, "-binary", "-offset", "0x08000000", "-execution-start-address",
           "0x08000001", "-o", bootStarts});
  const std::string bootRaw = boot + "@0x08000000";
  const std::string appRaw = app + "@0x08004000";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    const char* termination;
  } cases[] = {
      // No input carries one: the lowest address, 05 + 08 = 0D, F2.
      {"raw binaries", {bootRaw, appRaw}, "S70508000000F2"},
      {"raw binaries, the application first",
       {appRaw, bootRaw},
       "S70508000000F2"},
      // The application's: 05 + 08 + 41 + 01 = 4F, complement B0.
      {"S-records, one with a start address",
       {bootSrec, appSrec},
       "S70508004101B0"},
      {"a raw boot loader and the application's S-records",
       {bootRaw, appSrec},
       "S70508004101B0"},
      // 05 + 08 + 11 = 1E, complement E1.
      {"-e over the application's",
       {"-e", "0x08000011", bootSrec, appSrec},
       "S70508000011E1"},
      {"-e over two that differ",
       {"--start=0x08000011", bootStarts, appSrec},
       "S70508000011E1"},
  };
  const std::string out = Path("out.srec");
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-o", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Compose(c.name, args);
    ExpectSameImage(c.name, {out}, {reference});
    EXPECT_EQ(LastLine(ReadText(out)), c.termination) << c.name;
  }

  // Intel HEX has a 05 record only for a start address there is.
  const std::string hex = Path("out.hex");
  Compose("ihex, raw binaries", {"-O", "ihex", "-o", hex, bootRaw, appRaw});
  ExpectSameImage("ihex, raw binaries", {hex, "-intel"}, {reference});
  EXPECT_EQ(ReadText(hex).find(":04000005"), std::string::npos);
  EXPECT_EQ(LastLine(ReadText(hex)), ":00000001FF");
  Compose("ihex, the application's S-records",
          {"-O", "ihex", "-o", hex, bootRaw, appSrec});
  ExpectSameImage("ihex, S-records", {hex, "-intel"}, {reference});
  // 04 + 05 + 08 + 41 + 01 = 53, 100 - 53 = AD.
  const std::vector<std::string> lines = Lines(ReadText(hex));
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[lines.size() - 2], ":0400000508004101AD\r");
}

// A raw binary output has no start address: inputs whose start addresses
// differ are not refused for it, as they are for S-records.
TEST_F(TrellicComposeTest, BinaryOutputTakesInputsWithOtherStarts) {
  // "abc" at 1000, start 1000 (06 + 10 + 126 = 13C -> C3; 03 + 10 -> EC);
  // "abc" at 2000, start 2000 (06 + 20 + 126 = 14C -> B3; 03 + 20 -> DC).
  const std::string low = Path("low.srec");
  const std::string high = Path("high.srec");
  ASSERT_TRUE(WriteText(low, "S1061000616263C3\r\nS9031000EC\r\n"));
  ASSERT_TRUE(WriteText(high, "S1062000616263B3\r\nS9032000DC\r\n"));
  const std::string bin = Path("out.bin");
  Compose("binary", {"-O", "binary", "--fill=0", "-o", bin, low, high});
  std::string expected(0x1003, '\0');
  expected.replace(0, 3, "abc");
  expected.replace(0x1000, 3, "abc");
  EXPECT_TRUE(ReadText(bin) == expected);
  const Ran ran = RunWith(kTrellic, {"-o", Path("out.srec"), low, high});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, low + " has start address 00001000 and " + high +
                         " has 00002000: give one with --start\n");
  EXPECT_EQ(ran.out, "");
  EXPECT_FALSE(Exists(Path("out.srec")));
}

// An Intel HEX file whose start records give two addresses: refused, with
// both lines and addresses, for an output that would carry the start,
// however the file is read (written as it is read to Intel HEX or to
// S-records, or read into an image with another input, or from standard
// input); taken with -e, which leaves both unused, and for a raw binary,
// which has no start. The same address twice is one start.
TEST_F(TrellicComposeTest, AnIntelHexFileWithTwoStartAddresses) {
  // "abc" at 0 (03 + 126 = 129 -> D7); start 1000 (04 + 05 + 10 = 19 ->
  // E7), then 2000 (04 + 05 + 20 = 29 -> D7).
  const std::string abc = ":03000000616263D7\r\n";
  const std::string start1000 = ":0400000500001000E7\r\n";
  const std::string start2000 = ":0400000500002000D7\r\n";
  const std::string end = ":00000001FF\r\n";
  const std::string two = Path("two.hex");
  ASSERT_TRUE(WriteText(two, abc + start1000 + start2000 + end));
  const std::string same = Path("same.hex");
  ASSERT_TRUE(WriteText(same, abc + start1000 + start1000 + end));
  ASSERT_TRUE(WriteText(Path("d.bin"), "d"));
  const std::string refusal =
      two +
      ": line 2 gives start address 00001000 and line 3 gives 00002000: "
      "give one with --start\n";
  const std::string hex = Path("out.hex");
  const std::string srec = Path("out.srec");
  const std::string bin = Path("out.bin");
  const struct {
    const char* name;
    std::vector<std::string> args;
    bool fromStandardInput;
    std::string refused;  // the message; empty: written
    std::string output;
    std::string lastLines;  // of the output, or its bytes
  } cases[] = {
      {"to Intel HEX as it is read",
       {"-O", "ihex", "-o", hex, two},
       false,
       refusal,
       hex,
       ""},
      {"to S-records as it is read",
       {"-o", srec, two},
       false,
       refusal,
       srec,
       ""},
      {"with another input",
       {"-o", srec, two, Path("d.bin") + "@0x10"},
       false,
       refusal,
       srec,
       ""},
      {"from standard input",
       {"-o", srec, "-"},
       true,
       "-: line 2 gives start address 00001000 and line 3 gives 00002000: "
       "give one with --start\n",
       srec,
       ""},
      // 04 + 05 + 44 = 4D -> B3; 03 + 44 = 47 -> B8.
      {"to Intel HEX with -e",
       {"-O", "ihex", "-e", "0x44", "-o", hex, two},
       false,
       "",
       hex,
       ":0400000500000044B3\r\n:00000001FF\r\n"},
      {"to S-records with -e",
       {"-e", "0x44", "-o", srec, two},
       false,
       "",
       srec,
       "S9030044B8\r\n"},
      {"from standard input with -e",
       {"-e", "0x44", "-o", srec, "-"},
       true,
       "",
       srec,
       "S9030044B8\r\n"},
      {"to a raw binary",
       {"-O", "binary", "-o", bin, two},
       false,
       "",
       bin,
       "abc"},
      // 03 + 10 = 13 -> EC.
      {"the same start twice",
       {"-o", srec, same},
       false,
       "",
       srec,
       "S9031000EC\r\n"},
  };
  for (const auto& c : cases) {
    std::remove(c.output.c_str());
    Streams streams;
    if (c.fromStandardInput) {
      streams.inputPath = two;
    }
    const Ran ran = RunWith(kTrellic, c.args, streams);
    EXPECT_EQ(ran.status, c.refused.empty() ? 0 : 1) << c.name;
    EXPECT_EQ(ran.err, c.refused) << c.name;
    EXPECT_EQ(ran.out, "") << c.name;
    if (!c.refused.empty()) {
      EXPECT_FALSE(Exists(c.output)) << c.name;
      continue;
    }
    const std::string written = ReadText(c.output);
    EXPECT_TRUE(written.size() >= c.lastLines.size() &&
                written.compare(written.size() - c.lastLines.size(),
                                c.lastLines.size(), c.lastLines) == 0)
        << c.name << ": " << written;
  }
}

// What the field writes and peers read, read as they read it: a record
// that runs on past 64 KiB under a linear base (objcopy and srec_cat put
// its bytes at 0001FFFE to 00020001), the start address of an end-of-file
// record, and padding after the end.
TEST_F(TrellicComposeTest, IntelHexAsTheFieldWritesIt) {
  // 02 + 04 + 01 = 07 -> F9; 04 + FF + FE + 01 + 02 + 03 + 04 = 20B -> F5.
  const std::string across = ":020000040001F9\n:04FFFE0001020304F5\n";
  // "abc" at 0 (03 + 126 = 129 -> D7).
  const std::string abc = ":03000000616263D7\n";
  const struct {
    const char* name;
    std::string text;
    std::vector<std::string> lines;  // the S-records written, S0 aside
  } cases[] = {
      // 08 + 01 + FF + FE + 0A = 212 -> ED; 04 + 01 + FF + FE = 202 -> FD.
      {"a record across 64 KiB",
       across + ":00000001FF\n",
       {"S20801FFFE01020304EF", "S80401FFFEFD"}},
      // 03 + 12 + 34 = 49 -> B6.
      {"an end-of-file record's address as the start",
       abc + ":00123401B9\n",
       {"S1060000616263D3", "S9031234B6"}},
      {"1A padding to 128 bytes",
       abc + ":00000001FF\n" + std::string(128 - 31, '\x1A'),
       {"S1060000616263D3", "S9030000FC"}},
      {"NUL padding after the end",
       abc + ":00000001FF\r\n" + std::string(200, '\0'),
       {"S1060000616263D3", "S9030000FC"}},
  };
  for (const auto& c : cases) {
    const std::string in = Path("in.hex");
    ASSERT_TRUE(WriteText(in, c.text));
    // Written as it is read, and read into an image (with -e, to the same
    // start).
    for (const bool image : {false, true}) {
      const std::string out = Path("out.srec");
      std::vector<std::string> args = {"-o", out, in};
      if (image) {
        args.push_back(Path("none.bin") + "@0");
        ASSERT_TRUE(WriteText(Path("none.bin"), ""));
      }
      Compose(c.name, args);
      std::vector<std::string> lines;
      for (std::string line : Lines(ReadText(out))) {
        if (!line.empty() && line.back() == '\r') {
          line.pop_back();
        }
        if (line.rfind("S0", 0) != 0) {
          lines.push_back(line);
        }
      }
      EXPECT_EQ(lines, c.lines) << c.name << (image ? ", an image" : "");
    }
  }
}

// An output that holds no data is written as asked, status 0, with a
// warning on standard error that names it.
TEST_F(TrellicComposeTest, AnOutputWithNoData) {
  ASSERT_TRUE(WriteText(Path("abc.bin"), "abc"));
  ASSERT_TRUE(WriteText(Path("empty.bin"), ""));
  ASSERT_TRUE(WriteText(Path("end.srec"), "S9030000FC\r\n"));
  ASSERT_TRUE(WriteText(Path("end.hex"), ":00000001FF\r\n"));
  const std::string raw = Path("abc.bin") + "@0";
  // S-records: the header and a termination record of start 0; Intel HEX:
  // the end-of-file record alone, after the start address an input carries
  // (04 + 05 = 09 -> F7); a raw binary: no byte.
  const std::string srec = "S0030000FC\r\nS9030000FC\r\n";
  const std::string hex = ":00000001FF\r\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    const char* output;
    std::string expected;
  } cases[] = {
      {"a crop that misses every byte",
       {"--crop=0x100-0x1FF", raw},
       "out.srec",
       srec},
      {"an exclude of everything",
       {"-O", "ihex", "--exclude=0-0xFFFFFFFF", raw},
       "out.hex",
       hex},
      {"an empty raw input", {Path("empty.bin") + "@0x100"}, "out.srec", srec},
      {"an empty raw input, to binary",
       {"-O", "binary", Path("empty.bin") + "@0"},
       "out.bin",
       ""},
      {"S-records of no data", {Path("end.srec")}, "out.srec", srec},
      {"S-records of no data, to Intel HEX",
       {"-O", "ihex", Path("end.srec")},
       "out.hex",
       ":0400000500000000F7\r\n" + hex},
      {"Intel HEX of no data, to S-records",
       {Path("end.hex")},
       "out.srec",
       srec},
  };
  for (const auto& c : cases) {
    const std::string out = Path(c.output);
    std::vector<std::string> args = {"-o", out};
    args.insert(args.end(), c.args.begin(), c.args.end());
    const Ran ran = RunWith(kTrellic, args);
    EXPECT_EQ(ran.status, 0) << c.name << ": " << ran.out << ran.err;
    EXPECT_EQ(ran.out, "") << c.name;
    EXPECT_EQ(ran.err, "warning: " + out + " holds no data\n") << c.name;
    EXPECT_TRUE(ReadText(out) == c.expected) << c.name << ": " << ReadText(out);
    std::remove(out.c_str());
  }
  // One byte is data: no warning.
  const Ran ran = RunWith(kTrellic, {"-o", Path("one.srec"), raw});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.err, "");
}

// FILE@ADDR moves an S-record, Intel HEX or ELF input so that its lowest
// address is ADDR: every byte keeps its distance from the others, and the
// start address moves with them.
TEST_F(TrellicComposeTest, MovedInputs) {
  // "abc" at 0, start 0: 06 + 126 = 12C, complement of 2C is D3.
  ASSERT_TRUE(WriteText(Path("vendor.srec"),
                        "S0030000FC\nS1060000616263D3\nS9030000FC\n"));
  // "abc" at 10 and "xy" at 100, start 14. 06 + 10 + 126 = 13C, C3;
  // 05 + 01 + 78 + 79 = F7, 08; 03 + 14 = 17, E8.
  ASSERT_TRUE(WriteText(Path("two.srec"),
                        "S1060010616263C3\nS1050100787908\nS9030014E8\n"));
  struct Case {
    const char* name;
    std::string input;
    std::string expected;
  } cases[] = {
      // 06 + 10 + 126 = 13C, complement C3; 03 + 10 = 13, EC.
      {"to 1000", Path("vendor.srec") + "@0x1000",
       "S0030000FC\r\nS1061000616263C3\r\nS9031000EC\r\n"},
      // Moved by 1FF0: 2000 (06 + 20 + 126 = 14C, B3), 20F0 (05 + 20 + F0 +
      // 78 + 79 = 206, F9), start 2004 (03 + 20 + 04 = 27, D8).
      {"two records and a start inside", Path("two.srec") + "@0x2000",
       "S0030000FC\r\nS1062000616263B3\r\nS10520F07879F9\r\n"
       "S9032004D8\r\n"},
      // Up to the last address: S3, 08 + FF + FF + FF + FD + 126 = 528,
      // complement of 28 is D7; start FFFFFFFD, 05 + 2FD + FD = 3FF, 00.
      {"to the very top", Path("vendor.srec") + "@0xFFFFFFFD",
       "S0030000FC\r\nS308FFFFFFFD616263D7\r\nS705FFFFFFFD00\r\n"},
  };
  for (const auto& c : cases) {
    Compose(c.name, {"-o", Path("out.srec"), c.input});
    EXPECT_EQ(ReadText(Path("out.srec")), c.expected) << c.name;
  }

  // Real files, against srec_cat -offset, which moves the start address
  // too.
  const std::string multi = MultiRegion();
  struct PeerCase {
    const char* name;
    std::string input;  // and @ADDR
    std::string image;  // what srec_cat moves
    const char* offset;
    const char* termination;
  } peerCases[] = {
      // Start 08000045 - 07F00000 = 00100045: S2 (110013 needs 24 bits), so
      // S8: 04 + 10 + 45 = 59, complement A6.
      {"cortex_m4.srec down to 00100000",
       Fixture("cortex_m4.srec") + "@0x00100000", Fixture("cortex_m4.srec"),
       "-0x07F00000", "S804100045A6"},
      {"cortex_m4.elf down to 00100000",
       Fixture("cortex_m4.elf") + "@0x00100000", Fixture("cortex_m4.srec"),
       "-0x07F00000", "S804100045A6"},
      {"cortex_m4.objcopy.hex down to 00100000",
       Fixture("cortex_m4.objcopy.hex") + "@0x00100000",
       Fixture("cortex_m4.srec"), "-0x07F00000", "S804100045A6"},
      // Start 40 + 20000 = 20040, S8: 04 + 02 + 40 = 46, complement B9.
      {"m68k.srec up to 00020000", Fixture("m68k.srec") + "@0x20000",
       Fixture("m68k.srec"), "0x20000", "S804020040B9"},
      // Start 08000101 - FFF0 = 07FF0111: 05 + 07 + FF + 01 + 11 = 11D,
      // complement of 1D is E2.
      {"three regions down to 0", multi + "@0", multi, "-0xFFF0",
       "S70507FF0111E2"},
  };
  const std::string moved = Path("moved.srec");
  for (const auto& c : peerCases) {
    Compose(c.name, {"-o", Path("out.srec"), c.input});
    RunPeer(kSrecCat, {c.image, "-offset", c.offset, "-o", moved});
    ExpectSameImage(c.name, {Path("out.srec")}, {moved});
    EXPECT_EQ(LastLine(ReadText(Path("out.srec"))), c.termination) << c.name;
  }
}

// Each refusal: status 1, its message on standard output (on standard error
// when the output is standard output, which then gets nothing), and an
// existing output file left as it was, with nothing new beside it.
TEST_F(TrellicComposeTest, RefusedCommandLines) {
  const std::string elf = Fixture("cortex_m4.elf");
  const std::string hex = Fixture("cortex_m4.objcopy.hex");
  // "abc" at 1010, start 1010: 06 + 10 + 10 + 126 = 14C, B3; 03 + 10 + 10 =
  // 23, DC.
  const std::string vendor = Path("vendor.srec");
  ASSERT_TRUE(WriteText(vendor, "S0030000FC\nS1061010616263B3\nS9031010DC\n"));
  // 20 bytes for 1000: offset 10 "a" as the vendor's, 11 "B" where it has
  // "b".
  std::string raw(0x20, '.');
  raw[0x10] = 'a';
  raw[0x11] = 'B';
  ASSERT_TRUE(WriteText(Path("raw.bin"), raw));
  const std::string rawAt = Path("raw.bin") + "@0x1000";
  // The vector table's first words as the ELF's, but for 46 where its
  // Reset_Handler address has 45 (.isr_vector is at file offset 94, so
  // that byte is at 98).
  ASSERT_TRUE(WriteBytes(Path("vectors.bin"), {0x00, 0x50, 0x00, 0x20, 0x46}));
  const std::string vectors = Path("vectors.bin") + "@0x08000000";
  // Past the 64 KiB a read takes at once: one byte at 10005 that differs.
  const std::vector<uint8_t> big = RandomBytes(70000, 31);
  ASSERT_TRUE(WriteBytes(Path("big.bin"), big));
  const uint8_t other = static_cast<uint8_t>(big[0x10005] ^ 0xFF);
  // Ended by S8 0: 04 + 0 = 04, complement FB.
  ASSERT_TRUE(WriteText(Path("one.srec"),
                        RecordLine(2, 0x10005, {other}) + "\nS804000000FB\n"));
  // "abc" at 10, start 14; and "abc" at 100, start 10.
  ASSERT_TRUE(
      WriteText(Path("start_after.srec"), "S1060010616263C3\nS9030014E8\n"));
  // 06 + 01 + 126 = 12D, D2; 03 + 10 = 13, EC.
  ASSERT_TRUE(
      WriteText(Path("start_before.srec"), "S1060100616263D2\nS9030010EC\n"));
  // The record's checksum is D3 (see above), not D4.
  ASSERT_TRUE(WriteText(Path("bad.srec"),
                        "S0030000FC\nS1060000616263D4\nS9030000FC\n"));
  // 03 + 126 = 129: its bytes give D7, the record says D8.
  ASSERT_TRUE(WriteText(Path("bad.hex"), ":03000000616263D8\n:00000001FF\n"));
  const std::string fixture = ReadText(elf);
  // Inside the ELF header of 52 bytes.
  ASSERT_TRUE(WriteText(Path("cut30.elf"), fixture.substr(0, 30)));
  // Past the program headers, inside segment 0 (file offset 94, 104 bytes).
  ASSERT_TRUE(WriteText(Path("cut300.elf"), fixture.substr(0, 300)));
  ASSERT_TRUE(WriteText(Path("abc.bin"), "abc"));
  ASSERT_TRUE(WriteText(Path("one.bin"), "a"));
  // Segment 2 of the copy without sections (.config, "CONF..." at file
  // offset 1A4) moved onto segment 0 (the vector table, 00 50 00 20 ...
  // at offset 94): its physical address, at 34 + 2 * 32 + 12, set to
  // 08000000, little-endian.
  std::string overlapping = ReadText(Fixture("cortex_m4_nosections.elf"));
  overlapping.replace(0x34 + 2 * 32 + 12, 4, std::string("\0\0\0\x08", 4));
  ASSERT_TRUE(WriteText(Path("overlap.elf"), overlapping));

  struct Case {
    const char* name;
    std::vector<std::string> args;  // with -o OUTPUT before them
    std::string message;            // its line, without the line feed
    bool prefix;                    // the message begins so
  } cases[] = {
      {"different bytes, an S-record file first",
       {vendor, rawAt},
       "data at 00001011 differs: " + vendor + " line 2 holds 62, " + rawAt +
           " offset 0x11 holds 42",
       false},
      {"different bytes, the raw binary first",
       {rawAt, vendor},
       "data at 00001011 differs: " + rawAt + " offset 0x11 holds 42, " +
           vendor + " line 2 holds 62",
       false},
      {"different bytes, an ELF file",
       {elf, vectors},
       "data at 08000004 differs: " + elf + " offset 0x98 holds 45, " +
           vectors + " offset 0x4 holds 46",
       false},
      // Line 1 is the 04 record.
      {"different bytes, an Intel HEX file",
       {hex, vectors},
       "data at 08000004 differs: " + hex + " line 2 holds 45, " + vectors +
           " offset 0x4 holds 46",
       false},
      {"different bytes past 64 KiB of a raw binary",
       {Path("big.bin") + "@0", Path("one.srec")},
       "data at 00010005 differs: " + Path("big.bin") + "@0 offset 0x10005 " +
           "holds " + Hex2(big[0x10005]) + ", " + Path("one.srec") +
           " line 1 holds " + Hex2(other),
       false},
      {"two start addresses",
       {elf, Fixture("riscv64.elf")},
       elf + " has start address 08000045 and " + Fixture("riscv64.elf") +
           " has 20000000: give one with --start",
       false},
      // 10 + FFFFFFEE = 100000000.
      {"a move past FFFFFFFF",
       {Path("start_after.srec") + "@0xFFFFFFFE"},
       Path("start_after.srec") +
           "@0xFFFFFFFE: its data moved from 00000010 to FFFFFFFE would end "
           "at 100000000, past FFFFFFFF",
       false},
      // The data ends at FFFFFFFF; the start, 4 past its first byte, at
      // 100000001.
      {"a move of the start address past FFFFFFFF",
       {Path("start_after.srec") + "@0xFFFFFFFD"},
       Path("start_after.srec") +
           "@0xFFFFFFFD: its start address 00000014, moved with its data from "
           "00000010 to FFFFFFFD, would leave 32 bits",
       false},
      {"a move of the start address below 0",
       {Path("start_before.srec") + "@0"},
       Path("start_before.srec") +
           "@0: its start address 00000010, moved with its data from "
           "00000100 to 00000000, would leave 32 bits",
       false},
      {"a raw binary placed past FFFFFFFF",
       {Path("abc.bin") + "@0xFFFFFFFE"},
       Path("abc.bin") +
           "@0xFFFFFFFE: placed at FFFFFFFE, its bytes run past address "
           "FFFFFFFF",
       false},
      {"a raw binary without @ADDR",
       {Path("abc.bin")},
       Path("abc.bin") +
           ": not an ELF, S-record, Intel HEX, TI-TXT or Tekhex file; a raw "
           "binary is "
           "given "
           "as " +
           Path("abc.bin") + "@ADDR",
       false},
      {"an address that is not a number",
       {Path("abc.bin") + "@0x1g"},
       Path("abc.bin") + "@0x1g \"0x1g\": not a number",
       false},
      {"an address over 32 bits",
       {Path("abc.bin") + "@0x100000000"},
       Path("abc.bin") + "@0x100000000 \"0x100000000\": over 32 bits",
       false},
      {"a missing input",
       {vendor, Path("missing.srec")},
       Path("missing.srec") + ": file not found",
       false},
      {"- twice",
       {"-", "-"},
       "- (standard input) is given more than once",
       false},
      {"- and -@ADDR",
       {"-@0x100", vendor, "-"},
       "- (standard input) is given more than once",
       false},
      {"--type for Intel HEX",
       {"-O", "ihex", "-t", "3", vendor},
       "--type applies to -O srec only",
       false},
      {"--header for binary",
       {"-O", "binary", "-H", "boot", vendor},
       "--header applies to -O srec only",
       false},
      {"--count for Intel HEX",
       {"--output-format=ihex", "-c", vendor},
       "--count applies to -O srec only",
       false},
      {"--record-bytes for binary",
       {"-O", "binary", "-b", "32", vendor},
       "--record-bytes applies to -O srec, -O ihex, -O ti-txt and -O tekhex "
       "only",
       false},
      {"--line-end for binary",
       {"-O", "binary", "--line-end=lf", vendor},
       "--line-end applies to -O srec, -O ihex, -O ti-txt, -O tekhex, -O "
       "verilog, -O mif and -O coe only",
       false},
      {"-a for S-records",
       {"-a", "0x1000", vendor},
       "--address applies to -O mif, -O coe and -O binary only",
       false},
      {"--max-size for Intel HEX",
       {"-O", "ihex", "--max-size=16", vendor},
       "--max-size applies to -O mif, -O coe and -O binary only",
       false},
      {"--max-size for S-records",
       {"--max-size=16", vendor},
       "--max-size applies to -O mif, -O coe and -O binary only",
       false},
      // Intel HEX records hold up to 255 bytes, S-records 252 at most.
      {"256 bytes an Intel HEX record",
       {"-O", "ihex", "-b", "256", vendor},
       "--record-bytes \"256\": not 1 to 255",
       false},
      {"an unknown output format",
       {"-O", "elf", vendor},
       "--output-format \"elf\": not srec, ihex, ti-txt, tekhex, verilog, mif, "
       "coe, c or binary",
       false},
      {"a checksum error in S-records",
       {vendor, Path("bad.srec")},
       Path("bad.srec") +
           ": line 2: Check sum error: the record says D4, its bytes give D3",
       false},
      {"a checksum error in Intel HEX",
       {Path("bad.hex")},
       Path("bad.hex") +
           ": line 1: Check sum error: the record says D8, its bytes give D7",
       false},
      // libelf's words follow.
      {"an ELF cut inside its header",
       {Path("cut30.elf")},
       Path("cut30.elf") + ": not a valid ELF file: ",
       true},
      {"an ELF cut inside a segment",
       {Path("cut300.elf")},
       Path("cut300.elf") +
           ": offset 0x94: segment 0 runs past the end of the file",
       false},
      {"an ELF whose segments put different bytes at one address",
       {Path("overlap.elf")},
       Path("overlap.elf") +
           ": offset 0x1A4: data at 08000000 from offset 420 is 43, but "
           "offset 148 put 00 there",
       false},
      // Its entry point would be the start address written: it does not
      // fit. Read as it is written, as an image, and merged with another.
      {"an ELF entry point past FFFFFFFF",
       {Fixture("riscv64_high.elf")},
       Fixture("riscv64_high.elf") +
           ": its entry point FFFFFFFF80000000 is past FFFFFFFF: give a start "
           "address with -e (--start)",
       false},
      {"an ELF entry point past FFFFFFFF, to Intel HEX",
       {"-O", "ihex", Fixture("riscv64_high.elf")},
       Fixture("riscv64_high.elf") +
           ": its entry point FFFFFFFF80000000 is past FFFFFFFF: give a start "
           "address with -e (--start)",
       false},
      {"an ELF entry point past FFFFFFFF, with another input",
       {Path("abc.bin") + "@0x100", Fixture("riscv64_high.elf")},
       Fixture("riscv64_high.elf") +
           ": its entry point FFFFFFFF80000000 is past FFFFFFFF: give a start "
           "address with -e (--start)",
       false},
      {"an object file",
       {Fixture("riscv64_main.o")},
       Fixture("riscv64_main.o") +
           ": an object file that has not been linked (ELF type REL): its "
           "sections have no load addresses",
       false},
      // 08010013 - 08000000 + 1 = 10014 = 65556 bytes.
      {"a span over --max-size",
       {"-O", "binary", "--max-size", "0x10013", hex},
       "data from 08000000 to 08010013 spans more than 65555 bytes "
       "(a larger --max-size writes it, or --crop keeps less)",
       false},
      // 10000000 - 0 + 1 bytes, over the 256 MiB of the default.
      {"a span over the default --max-size",
       {"-O", "binary", Path("one.bin") + "@0",
        Path("one.bin") + "@0x10000000"},
       "data from 00000000 to 10000000 spans more than 268435456 bytes "
       "(a larger --max-size writes it, or --crop keeps less)",
       false},
      {"-a above the lowest address",
       {"-O", "binary", "-a", "0x08000001", hex},
       "data at 08000000 is below the first address 08000001",
       false},
      // Known only once the image is: the output is not begun.
      {"-t 1 for data above FFFF",
       {"-t", "1", hex},
       "--type S1: highest data address 08010013 does not fit",
       false},
  };
  const std::string out = Path("out");
  const size_t entries = dir_.Entries().size() + 1;
  for (const auto& c : cases) {
    for (const std::string& output :
         {out, std::string("-"), std::string("/dev/stdout")}) {
      ASSERT_TRUE(WriteText(out, "precious"));
      std::vector<std::string> args = {"-o", output};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const Ran ran = RunWith(kTrellic, args);
      const std::string name = std::string(c.name) + ", -o " + output;
      EXPECT_EQ(ran.status, 1) << name;
      const std::string& said = ran.err;
      const std::string& quiet = ran.out;
      if (c.prefix) {
        EXPECT_EQ(said.substr(0, c.message.size()), c.message) << name;
        EXPECT_EQ(said.find('\n'), said.size() - 1) << name << ": " << said;
      } else {
        EXPECT_EQ(said, c.message + "\n") << name;
      }
      EXPECT_EQ(quiet, "") << name;
      EXPECT_EQ(ReadText(out), "precious") << name;
      EXPECT_EQ(dir_.Entries().size(), entries) << name << ": a stray file";
    }
  }
}

// An S-record file written as Intel HEX while it is read: records that
// ascend go out as they come; records that go back, even late, send the
// file to an image with the same output; a problem halfway leaves the
// output as it was, with no file beside it.
TEST_F(TrellicComposeTest, SRecordsToIntelHexAsTheyAreRead) {
  // 6 MiB in records of 32 bytes: more blocks than the output writes
  // before its second thread starts.
  constexpr size_t kRecords = 6 * 32768;
  constexpr size_t kBad = 150000;  // on line kBad + 2
  const std::vector<uint8_t> bytes = RandomBytes(kRecords * 32, 61);
  std::vector<std::string> records;
  for (size_t r = 0; r < kRecords; ++r) {
    const std::vector<uint8_t> data(bytes.begin() + 32 * r,
                                    bytes.begin() + 32 * r + 32);
    records.push_back(
        RecordLine(3, 0x08000000 + static_cast<uint32_t>(32 * r), data) + "\n");
  }
  const std::string header = "S0030000FC\n";
  const std::string end = "S70508000101F0\n";  // 05 + 08 + 01 + 01 -> F0
  const auto join = [&](const std::vector<std::string>& lines) {
    std::string text = header;
    for (const std::string& line : lines) {
      text += line;
    }
    return text + end;
  };
  std::vector<std::string> descending(records.rbegin(), records.rend());
  std::vector<std::string> again = records;
  again.push_back(records[kBad]);
  // The last checksum digit changed: the record says one thing, its bytes
  // give another.
  std::vector<std::string> damaged = records;
  std::string& bad = damaged[kBad];
  const std::string given = bad.substr(bad.size() - 3, 2);
  bad[bad.size() - 2] = bad[bad.size() - 2] == '0' ? '1' : '0';
  const std::string said = bad.substr(bad.size() - 3, 2);
  std::vector<std::string> damagedDescending(damaged.rbegin(), damaged.rend());

  const std::string folder = Path("out");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string out = folder + "/fw.hex";
  const std::string ascending = Path("ascending.srec");
  ASSERT_TRUE(WriteText(ascending, join(records)));
  Compose("ascending", {"-O", "ihex", "-o", out, ascending});
  ExpectSameImage("ascending", {out, "-intel"}, {ascending});
  const std::string expected = ReadText(out);
  // 04 + 05 + 08 + 01 + 01 = 13 -> ED.
  EXPECT_EQ(expected.substr(expected.size() - 34),
            ":0400000508000101ED\r\n:00000001FF\r\n");

  const auto badLine = [&](const std::string& name, size_t line) {
    return name + ": line " + std::to_string(line) +
           ": Check sum error: the record says " + said + ", its bytes give " +
           given;
  };
  const struct {
    const char* name;
    std::vector<std::string> records;
    std::string message;  // empty: written, as the ascending file
    size_t line;
  } cases[] = {
      {"descending", descending, "", 0},
      {"a record again at the end", again, "", 0},
      {"a checksum error halfway", damaged, "bad", kBad + 2},
      {"descending, a checksum error", damagedDescending, "bad",
       kRecords - kBad + 1},
  };
  for (const auto& c : cases) {
    const std::string input = Path(std::string(c.name) + ".srec");
    ASSERT_TRUE(WriteText(input, join(c.records)));
    ASSERT_TRUE(WriteText(out, "as it was"));
    const Ran ran = RunWith(kTrellic, {"-O", "ihex", "-o", out, input});
    if (c.message.empty()) {
      EXPECT_EQ(ran.status, 0) << c.name << ": " << ran.err;
      EXPECT_TRUE(ReadText(out) == expected) << c.name;
    } else {
      EXPECT_EQ(ran.status, 1) << c.name;
      EXPECT_EQ(ran.err, badLine(input, c.line) + "\n") << c.name;
      EXPECT_EQ(ran.out, "") << c.name;
      EXPECT_EQ(ReadText(out), "as it was") << c.name;
    }
    EXPECT_EQ(Names(folder), std::vector<std::string>{"fw.hex"})
        << c.name << ": a stray file";
  }
}

// An Intel HEX file written as S-records (or Intel HEX) while it is read:
// the same lines as the image held whole writes (to standard output, which
// is never written as the input is read); records that go back, even late,
// and a start record before the data that asks for wider records than the
// data, send the file to an image with the same output; a problem halfway,
// or a setting the whole file refuses, leaves the output as it was, with no
// file beside it, and says what it says when the image is held.
TEST_F(TrellicComposeTest, IntelHexToSRecordsAsTheyAreRead) {
  // 4 MiB in records of 32 bytes: more blocks than the reading hands over
  // before it waits, and more records than an S5 count holds.
  constexpr size_t kRecords = 4 * 32768;
  constexpr size_t kBad = 100000;
  constexpr uint32_t kBase = 0x08000000;
  const std::vector<uint8_t> bytes = RandomBytes(kRecords * 32, 71);
  struct Record {
    uint32_t address;
    std::string line;  // with its line end
  };
  std::vector<Record> records;
  for (size_t r = 0; r < kRecords; ++r) {
    const uint32_t address = kBase + static_cast<uint32_t>(32 * r);
    const std::vector<uint8_t> data(bytes.begin() + 32 * r,
                                    bytes.begin() + 32 * r + 32);
    records.push_back({address, HexLine(0, address & 0xFFFF, data) + "\r\n"});
  }
  // 04 + 05 + 08 + 01 + 01 = 13 -> ED: start 08000101.
  const std::string start = ":0400000508000101ED\r\n";
  const std::string end = ":00000001FF\r\n";
  // The records in the order given, each after an extended linear address
  // record where its upper 16 bits differ from the record's before; `first`
  // before them, `last` (a start record, or none) and the end after.
  // The line of record kBad in *badLine.
  const auto join = [&](const std::vector<Record>& lines,
                        const std::string& first, size_t* badLine,
                        const std::string& last) {
    std::string text = first;
    size_t line = first.empty() ? 0 : 1;
    uint32_t upper = 0;
    for (size_t i = 0; i < lines.size(); ++i) {
      const uint32_t address = lines[i].address;
      if (i == 0 || (address >> 16) != upper) {
        upper = address >> 16;
        text += HexLine(4, 0,
                        {static_cast<uint8_t>(upper >> 8),
                         static_cast<uint8_t>(upper)}) +
                "\r\n";
        ++line;
      }
      text += lines[i].line;
      ++line;
      if (badLine != nullptr && address == kBase + 32 * kBad) {
        *badLine = line;
      }
    }
    return text + last + end;
  };
  std::vector<Record> descending(records.rbegin(), records.rend());
  std::vector<Record> again = records;
  again.push_back(records[kBad]);
  // The last checksum digit changed: the record says one thing, its bytes
  // give another.
  std::vector<Record> damaged = records;
  std::string& bad = damaged[kBad].line;
  const std::string given = bad.substr(bad.size() - 4, 2);
  bad[bad.size() - 3] = bad[bad.size() - 3] == '0' ? '1' : '0';
  const std::string said = bad.substr(bad.size() - 4, 2);
  std::vector<Record> damagedDescending(damaged.rbegin(), damaged.rend());
  // The data moved to 00010000, where S2 records hold it, after a start
  // record that only S3 records hold: the end, read first, does not show
  // it.
  std::vector<Record> moved;
  for (size_t r = 0; r < kRecords; ++r) {
    const uint32_t address = 0x10000 + static_cast<uint32_t>(32 * r);
    const std::vector<uint8_t> data(bytes.begin() + 32 * r,
                                    bytes.begin() + 32 * r + 32);
    moved.push_back({address, HexLine(0, address & 0xFFFF, data) + "\r\n"});
  }

  const std::string folder = Path("out");
  ASSERT_TRUE(std::filesystem::create_directory(folder));
  const std::string out = folder + "/fw.srec";
  size_t badLine = 0;
  size_t badLineDescending = 0;
  const std::string damagedText = join(damaged, "", &badLine, start);
  const std::string damagedDescendingText =
      join(damagedDescending, "", &badLineDescending, start);
  const struct {
    const char* name;
    std::string text;
    // The damaged record's line; 0: written, as the image held whole
    // writes it.
    size_t badLine;
  } cases[] = {
      {"ascending", join(records, "", nullptr, start), 0},
      {"descending", join(descending, "", nullptr, start), 0},
      {"a record again at the end", join(again, "", nullptr, start), 0},
      // 04 + 05 + 08 = 11 -> EF: start 08000000.
      {"a wide start record first",
       join(moved, ":0400000508000000EF\r\n", nullptr, ""), 0},
      {"a checksum error halfway", damagedText, badLine},
      {"descending, a checksum error", damagedDescendingText,
       badLineDescending},
  };
  const std::vector<std::vector<std::string>> options = {
      {}, {"-c", "-H", "fw"}, {"-O", "ihex"}};
  for (const auto& c : cases) {
    const std::string input = Path(std::string(c.name) + ".hex");
    ASSERT_TRUE(WriteText(input, c.text));
    for (const std::vector<std::string>& option : options) {
      std::string name = c.name;
      for (const std::string& each : option) {
        name += " " + each;
      }
      std::vector<std::string> args = option;
      args.insert(args.end(), {"-o", out, input});
      ASSERT_TRUE(WriteText(out, "as it was"));
      const Ran ran = RunWith(kTrellic, args);
      if (c.badLine == 0) {
        std::vector<std::string> held = option;
        held.insert(held.end(), {"-o", "-", input});
        const std::string expected = Compose(name + ", held", held);
        EXPECT_EQ(ran.status, 0) << name << ": " << ran.err;
        EXPECT_TRUE(ReadText(out) == expected) << name;
        if (option.empty()) {
          ExpectSameImage(name, {out}, {input, "-intel"});
        }
      } else {
        EXPECT_EQ(ran.status, 1) << name;
        EXPECT_EQ(ran.err, input + ": line " + std::to_string(c.badLine) +
                               ": Check sum error: the record says " + said +
                               ", its bytes give " + given + "\n")
            << name;
        EXPECT_EQ(ran.out, "") << name;
        EXPECT_EQ(ReadText(out), "as it was") << name;
      }
      EXPECT_EQ(Names(folder), std::vector<std::string>{"fw.srec"})
          << name << ": a stray file";
    }
  }

  // The lines worked out by hand where the records' types and the count
  // come from the whole file: 262144 records of 16 bytes need an S6 count,
  // 040000 -> 04 + 04 + 00 + 00 = 08 -> F7; the start 08000101 an S7
  // record.
  const std::string ascending = Path("ascending.hex");
  Compose("counted", {"-c", "-o", out, ascending});
  std::string written = ReadText(out);
  EXPECT_EQ(written.substr(0, 14), "S0030000FC\r\nS3") << "counted";
  EXPECT_EQ(written.substr(written.size() - 30),
            "S604040000F7\r\nS70508000101F0\r\n")
      << "counted";
  // The wide start record first: S3 records (4 + 16 + 1 = 21 bytes each)
  // for data that S2 records hold; 05 + 08 = 0D -> F2.
  const std::string startFirst = Path("a wide start record first.hex");
  Compose("the start first", {"-o", out, startFirst});
  written = ReadText(out);
  EXPECT_EQ(written.substr(12, 12), "S31500010000") << "the start first";
  EXPECT_EQ(LastLine(written), "S70508000000F2") << "the start first";

  // What the settings refuse of the whole file, said as when the image is
  // held: the highest address, which the end shows, and the start address
  // at the beginning, which only the whole file shows.
  const struct {
    const char* name;
    std::string input;
    std::string message;
  } refused[] = {
      {"-t 2, the highest address", ascending,
       "--type S2: highest data address 083FFFFF does not fit"},
      {"-t 2, the start first", startFirst,
       "--type S2: start address 08000000 does not fit"},
  };
  for (const auto& c : refused) {
    ASSERT_TRUE(WriteText(out, "as it was"));
    const Ran ran = RunWith(kTrellic, {"-t", "2", "-o", out, c.input});
    EXPECT_EQ(ran.status, 1) << c.name;
    EXPECT_EQ(ran.err, c.message + "\n") << c.name;
    EXPECT_EQ(ran.out, "") << c.name;
    EXPECT_EQ(ReadText(out), "as it was") << c.name;
    EXPECT_EQ(Names(folder), std::vector<std::string>{"fw.srec"})
        << c.name << ": a stray file";
  }
}

// An output that cannot be written whole, on a disk that fills up, is left
// as it was, in each format, with nothing beside it.
TEST_F(TrellicComposeTest, AFullDiskLeavesTheOutputAsItWas) {
  const std::string folder = Path("disk");
  SmallDisk disk(folder, "256k");
  if (!disk.Mounted()) {
    GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.Reason()
                 << "): a full disk needs root with CAP_SYS_ADMIN";
  }
  // 200000 bytes: more than the disk holds beside the file already there,
  // in every format.
  ASSERT_TRUE(WriteBytes(Path("large.bin"), RandomBytes(200000, 51)));
  ASSERT_TRUE(WriteText(Path("abc.bin"), "abc"));
  const std::string out = folder + "/out";
  const std::string earlier = Text(RandomBytes(100000, 52));
  // The same as S-records and as Intel HEX, outside the small disk:
  // written while they are read.
  const std::string srec = Path("large.srec");
  Compose("large.srec", {"-o", srec, Path("large.bin") + "@0x1000"});
  const std::string hex = Path("large.hex");
  Compose("large.hex",
          {"-O", "ihex", "-o", hex, Path("large.bin") + "@0x1000"});
  const struct {
    const char* format;
    std::string input;
  } cases[] = {
      {"srec", Path("large.bin") + "@0x1000"},
      {"ihex", Path("large.bin") + "@0x1000"},
      {"binary", Path("large.bin") + "@0x1000"},
      {"ihex", srec},
      {"srec", hex},
      {"ihex", hex},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteText(out, earlier));
    const Ran ran = RunWith(kTrellic, {"-O", c.format, "-o", out, c.input});
    EXPECT_EQ(ran.status, 1) << c.format << ", " << c.input;
    EXPECT_EQ(ran.err.rfind("Can not write file " + out, 0), 0u)
        << c.format << ", " << c.input << ": " << ran.err;
    EXPECT_EQ(ran.out, "") << c.format << ", " << c.input;
    EXPECT_TRUE(ReadText(out) == earlier) << c.format << ", " << c.input;
    EXPECT_EQ(Names(folder), std::vector<std::string>{"out"})
        << c.format << ", " << c.input << ": a stray file";
  }
  // The disk itself works: 06 + 10 + 126 = 13C, complement C3.
  Compose("a small image", {"-o", out, Path("abc.bin") + "@0x10"});
  EXPECT_EQ(ReadText(out), "S0030000FC\r\nS1060010616263C3\r\nS9030010EC\r\n");
}

// Standard input, "-" (or "-@ADDR", raw or moved), through a pipe; the
// output on standard output.
TEST_F(TrellicComposeTest, StandardInput) {
  const std::string multi = MultiRegion();
  // An ELF of more than the 64 KiB looked at first, without a section
  // table: 05 + 08 + 11 = 1E, complement E1.
  const std::vector<uint8_t> large = RandomBytes(100000, 41);
  ASSERT_TRUE(WriteBytes(Path("large.bin"), large));
  const std::string largeImage = Path("large.srec");
  RunPeer(kSrecCat,
          {Path("large.bin"), "-binary", "-offset", "0x08000000",
           "-execution-start-address", "0x08000011", "-o", largeImage});
  const std::string boot = Path("boot.bin");
  const std::string app = Path("app.bin");
  ASSERT_TRUE(WriteBytes(boot, RandomBytes(3000, 42)));
  ASSERT_TRUE(WriteBytes(app, RandomBytes(70000, 43)));
  const std::string bootApp = Path("boot_app.srec");
  RunPeer(kSrecCat, {boot, "-binary", "-offset", "0x08000000", app, "-binary",
                     "-offset", "0x08004000", "-o", bootApp});
  const std::string movedElf = Path("moved.srec");
  RunPeer(kSrecCat, {Fixture("cortex_m4.srec"), "-offset", "-0x07F00000", "-o",
                     movedElf});
  const std::string cortex = Fixture("cortex_m4.srec");
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> operands;
    std::string reference;
    const char* termination;
  } cases[] = {
      // 05 + 08 + 45 = 52, complement AD.
      {"an ELF",
       ReadText(Fixture("cortex_m4.elf")),
       {"-"},
       cortex,
       "S70508000045AD"},
      // 05 + 20 = 25, complement DA.
      {"an ELF without a section table",
       ReadText(Fixture("riscv64_nosections.elf")),
       {"-"},
       Fixture("riscv64_nosections.segments.srec"),
       "S70520000000DA"},
      {"an ELF over 64 KiB",
       Text(SegmentOnlyElf(0x08000000, 0x20000000, 0x08000011, large)),
       {"-"},
       largeImage,
       "S70508000011E1"},
      // 08000045 - 07F00000 = 00100045: 04 + 10 + 45 = 59, A6.
      {"an ELF moved",
       ReadText(Fixture("cortex_m4.elf")),
       {"-@0x00100000"},
       movedElf,
       "S804100045A6"},
      {"S-records", ReadText(cortex), {"-"}, cortex, "S70508000045AD"},
      // 05 + 08 + 01 + 01 = 0F, complement F0.
      {"S-records over 64 KiB",
       ReadText(multi),
       {"-"},
       multi,
       "S70508000101F0"},
      {"Intel HEX",
       ReadText(Fixture("cortex_m4.srec_cat.hex")),
       {"-"},
       cortex,
       "S70508000045AD"},
      // No start address: the lowest, 05 + 08 = 0D, F2.
      {"a raw binary beside a file",
       ReadText(boot),
       {"-@0x08000000", app + "@0x08004000"},
       bootApp,
       "S70508000000F2"},
      {"a raw binary after a file",
       ReadText(app),
       {boot + "@0x08000000", "-@0x08004000"},
       bootApp,
       "S70508000000F2"},
  };
  const std::string out = Path("out.srec");
  // Standard input a pipe, which cannot go back to the bytes looked at
  // first, and a file, which can.
  const std::string inputFile = Path("stdin");
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteText(inputFile, c.input));
    for (const bool piped : {true, false}) {
      for (const std::string output : {"-", "/dev/stdout"}) {
        const std::string name = std::string(c.name) + ", -o " + output +
                                 (piped ? ", a pipe" : ", a file");
        Streams streams;
        if (piped) {
          streams.pipeInput = &c.input;
        } else {
          streams.inputPath = inputFile;
        }
        std::vector<std::string> args = {"-o", output};
        args.insert(args.end(), c.operands.begin(), c.operands.end());
        const std::string written = Compose(name, args, streams);
        ASSERT_TRUE(WriteText(out, written));
        ExpectSameImage(name, {out}, {c.reference});
        EXPECT_EQ(LastLine(written), c.termination) << name;
      }
    }
  }

  // Raw bytes on standard output.
  const std::string input = ReadText(Fixture("cortex_m4.elf"));
  Streams streams;
  streams.pipeInput = &input;
  const std::string written =
      Compose("-O binary -o -", {"-O", "binary", "-o", "-", "-"}, streams);
  const std::string expected = Path("expected.bin");
  RunPeer(kObjcopy, {"-I", "srec", "-O", "binary", "--gap-fill", "0xff", cortex,
                     expected});
  EXPECT_EQ(written.size(), 0x10014u);
  EXPECT_TRUE(written == ReadText(expected));
}

}  // namespace
}  // namespace srecord_test

}  // namespace trellic
