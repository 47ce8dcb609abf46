// Every format through the command as a user runs it: --check against
// srec_info on files objcopy and srec_cat wrote, files cut short, TI-TXT
// against srec_cat both ways, -I, the table's names where a user reads
// them, and no thread for an input of a few MiB.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "srecord/formats.h"
#include "tests/test_support.h"

namespace trellic {

namespace srecord_test {
namespace {

const std::string kTrellic = TRELLIC_PATH;
const std::string kFixtures = FIXTURES_DIR;
const std::string kSource = SOURCE_DIR;
const std::string kObjcopy = "/usr/bin/objcopy";
const std::string kSrecCat = "/usr/bin/srec_cat";
const std::string kSrecCmp = "/usr/bin/srec_cmp";
const std::string kSrecInfo = "/usr/bin/srec_info";
const std::string kStrace = "/usr/bin/strace";

const char kCutShort[] = "no end record: the file may be cut short";

// What a report says of the data: its ranges, its bytes and its start.
struct Summary {
  std::vector<std::string> ranges;  // "00001000-000010FF"
  uint64_t bytes = 0;
  bool hasStart = false;
  uint32_t start = 0;
};

std::ostream& operator<<(std::ostream& out, const Summary& summary) {
  for (const auto& range : summary.ranges) {
    out << range << " ";
  }
  out << summary.bytes << " bytes, start ";
  if (summary.hasStart) {
    out << std::hex << summary.start << std::dec;
  } else {
    out << "none";
  }
  return out;
}

std::string Range(uint64_t first, uint64_t last) {
  char text[32];
  std::snprintf(text, sizeof text, "%08llX-%08llX",
                static_cast<unsigned long long>(first),
                static_cast<unsigned long long>(last));
  return text;
}

// trellic --check's report: "range: 00001000-000010FF (256 bytes)",
// "bytes: 256", "start: 00001000 (...)" or "start: none".
Summary FromCheck(const std::string& report) {
  Summary summary;
  for (const auto& line : Lines(report)) {
    unsigned long long first = 0;
    unsigned long long last = 0;
    unsigned long long bytes = 0;
    unsigned start = 0;
    if (std::sscanf(line.c_str(), "range: %llx-%llx", &first, &last) == 2) {
      summary.ranges.push_back(Range(first, last));
    } else if (std::sscanf(line.c_str(), "bytes: %llu", &bytes) == 1) {
      summary.bytes = bytes;
    } else if (std::sscanf(line.c_str(), "start: %x", &start) == 1) {
      summary.hasStart = true;
      summary.start = start;
    }
  }
  return summary;
}

// srec_info's: "Data:   0100 - 022B" and the ranges after it on lines of
// their own, "Execution Start Address: 00012340".
Summary FromSrecInfo(const std::string& report) {
  Summary summary;
  bool data = false;
  for (const auto& line : Lines(report)) {
    unsigned long long first = 0;
    unsigned long long last = 0;
    unsigned start = 0;
    std::string rest = line;
    if (rest.rfind("Data:", 0) == 0) {
      data = true;
      rest = rest.substr(5);
    } else if (!data || rest.empty() || rest[0] != ' ') {
      data = false;
    }
    if (data && std::sscanf(rest.c_str(), " %llx - %llx", &first, &last) == 2) {
      summary.ranges.push_back(Range(first, last));
      summary.bytes += last - first + 1;
    } else if (std::sscanf(line.c_str(), "Execution Start Address: %x",
                           &start) == 1) {
      summary.hasStart = true;
      summary.start = start;
    }
  }
  return summary;
}

bool operator==(const Summary& a, const Summary& b) {
  return a.ranges == b.ranges && a.bytes == b.bytes &&
         a.hasStart == b.hasStart && (!a.hasStart || a.start == b.start);
}

// `text` without the lines that `drop` says to drop.
std::string Without(const std::string& text,
                    const std::function<bool(const std::string&)>& drop) {
  std::string kept;
  for (const auto& line : Lines(text)) {
    if (!drop(line)) {
      kept += line + "\n";
    }
  }
  return kept;
}

// The data records of a text file, counted by its format's rule: S1, S2
// and S3 lines; Intel HEX lines of type 00; TI-TXT lines that are neither
// an address ("@") nor the end ("q") nor blank.
uint64_t DataRecords(const std::string& text) {
  uint64_t records = 0;
  for (const auto& line : Lines(text)) {
    if (line.empty() || line == "\r") {
      continue;
    }
    if (text[0] == 'S') {
      records += line[0] == 'S' && line[1] >= '1' && line[1] <= '3' ? 1 : 0;
    } else if (text[0] == ':') {
      records += line.compare(7, 2, "00") == 0 ? 1 : 0;
    } else {
      records += line[0] != '@' && line[0] != 'q' ? 1 : 0;
    }
  }
  return records;
}

class TrellicFormatsTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }
  // srec_cmp: the same bytes at the same addresses. `aFormat`, `bFormat`:
  // srec_cat's option for each file's format ("" for S-records).
  void SameContent(const std::string& what, const std::string& a,
                   const std::string& aFormat, const std::string& b,
                   const std::string& bFormat) {
    std::vector<std::string> args = {a};
    if (!aFormat.empty()) {
      args.push_back(aFormat);
    }
    args.push_back(b);
    if (!bFormat.empty()) {
      args.push_back(bFormat);
    }
    const Ran ran = RunWith(kSrecCmp, args);
    EXPECT_EQ(ran.status, 0) << what << ": " << ran.out << ran.err;
  }
  TempDir dir_;
};

// --check of a file of each format and producer says what srec_info says
// of it: the ranges, their bytes and the start address. srec_info does not
// read ELF: it is asked about objcopy's S-records of the ELF file, which
// hold the bytes and the entry point of its loaded sections.
TEST_F(TrellicFormatsTest, CheckAgreesWithSrecInfo) {
  ASSERT_TRUE(WriteBytes(Path("a.bin"), RandomBytes(300, 1)));
  ASSERT_TRUE(WriteBytes(Path("b.bin"), RandomBytes(70000, 2)));
  ASSERT_TRUE(WriteBytes(Path("c.bin"), RandomBytes(1, 3)));
  const std::string in = Path("in");
  const std::string a = Path("a.bin");
  const std::string b = Path("b.bin");
  const std::string c = Path("c.bin");
  // srec_cat's inputs: three pieces, one past 64 KiB and one past 16 MiB,
  // and a start address.
  const std::vector<std::string> pieces = {a,
                                           "-binary",
                                           "-offset",
                                           "0x100",
                                           b,
                                           "-binary",
                                           "-offset",
                                           "0x1F000",
                                           c,
                                           "-binary",
                                           "-offset",
                                           "0x1234567",
                                           "-execution-start-address",
                                           "0x1F010"};
  const auto cat = [&](const std::string& format) {
    std::vector<std::string> args = pieces;
    args.insert(args.end(), {"-o", in, format});
    RunPeer(kSrecCat, args);
  };
  const struct {
    const char* name;
    std::function<void()> make;  // writes `in`
    // srec_info's arguments for `in`; `elf`: asked about objcopy's
    // S-records of it, or about `oracle` if it is not empty.
    std::vector<std::string> info;
    bool elf;
    std::string oracle;
    // False: srec_info and --check differ in the start, for the reason
    // given in the row.
    bool compareStart;
  } cases[] = {
      {"objcopy -I binary -O ihex, moved past 64 KiB",
       [&] {
         RunPeer(kObjcopy, {"-I", "binary", "-O", "ihex", "--change-addresses",
                            "0x12340", b, in});
       },
       {"-Intel"},
       false,
       "",
       true},
      {"objcopy -I binary -O srec",
       [&] {
         RunPeer(kObjcopy, {"-I", "binary", "-O", "srec", a, in});
       },
       {},
       false,
       "",
       true},
      {"objcopy -I binary -O srec, S3 records",
       [&] {
         RunPeer(kObjcopy, {"-I", "binary", "-O", "srec", "--srec-forceS3",
                            "--change-addresses", "0x08000000", b, in});
       },
       {},
       false,
       "",
       true},
      {"srec_cat -Intel", [&] { cat("-Intel"); }, {"-Intel"}, false, "", true},
      {"srec_cat -Texas_Instruments_TeXT (carries no start)",
       [&] { cat("-Texas_Instruments_TeXT"); },
       {"-Texas_Instruments_TeXT"},
       false,
       "",
       true},
      {"srec_cat -Motorola", [&] { cat("-Motorola"); }, {}, false, "", true},
      {"ELF cortex_m4.elf",
       [&] {
         RunPeer("/bin/cp", {kFixtures + "/cortex_m4.elf", in});
       },
       {},
       true,
       "",
       true},
      {"ELF atmega328p.elf",
       [&] {
         RunPeer("/bin/cp", {kFixtures + "/atmega328p.elf", in});
       },
       {},
       true,
       "",
       true},
      {"ELF m68k.elf",
       [&] {
         RunPeer("/bin/cp", {kFixtures + "/m68k.elf", in});
       },
       {},
       true,
       "",
       true},
      {"ELF riscv64.elf",
       [&] {
         RunPeer("/bin/cp", {kFixtures + "/riscv64.elf", in});
       },
       {},
       true,
       "",
       true},
      {"ELF m68k_nosections.elf (segments only)",
       [&] {
         RunPeer("/bin/cp", {kFixtures + "/m68k_nosections.elf", in});
       },
       {},
       true,
       kFixtures + "/m68k_nosections.segments.srec",
       true},
      // Its entry point FFFFFFFF80000000 is past 32 bits: objcopy cuts it to
      // 80000000, --check has no start and a warning.
      {"ELF riscv64_high.elf (entry point past 32 bits)",
       [&] {
         RunPeer("/bin/cp", {kFixtures + "/riscv64_high.elf", in});
       },
       {},
       true,
       "",
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.make();
    std::string asked = in;
    if (!c.oracle.empty()) {
      asked = c.oracle;
    } else if (c.elf) {
      asked = Path("objcopy.srec");
      RunPeer(kObjcopy, {"-O", "srec", in, asked});
    }
    std::vector<std::string> info = {asked};
    info.insert(info.end(), c.info.begin(), c.info.end());
    Summary expected = FromSrecInfo(RunPeer(kSrecInfo, info));
    ASSERT_FALSE(expected.ranges.empty()) << c.name;
    const Ran ran = RunWith(kTrellic, {"--check", in});
    EXPECT_EQ(ran.status, 0) << c.name << "\n" << ran.out << ran.err;
    EXPECT_NE(ran.out.find("problems: 0\n"), std::string::npos)
        << c.name << "\n"
        << ran.out;
    Summary got = FromCheck(ran.out);
    if (!c.elf) {
      const std::string records =
          "records: " + std::to_string(DataRecords(ReadText(in)));
      // S-records: "records: 19 S1", the types after the count.
      bool found = false;
      for (const auto& line : Lines(ran.out)) {
        found = found || line == records || line.rfind(records + " S", 0) == 0;
      }
      EXPECT_TRUE(found) << c.name << ": " << records << "\n" << ran.out;
    }
    if (!c.compareStart) {
      EXPECT_FALSE(got.hasStart) << c.name << "\n" << ran.out;
      EXPECT_NE(ran.out.find("is past FFFFFFFF: no start address"),
                std::string::npos)
          << c.name << "\n"
          << ran.out;
      expected.hasStart = false;
    }
    EXPECT_EQ(got, expected) << c.name << "\n" << ran.out;
    // --decode reads it too: raw bytes from its lowest address to its
    // highest.
    const Ran decoded = RunWith(
        kTrellic, {"--decode", "--max-size=0x2000000", in, Path("out.bin")});
    EXPECT_EQ(decoded.status, 0) << c.name << ": " << decoded.err;
  }
}

// A text file without its end record reads whole, with a warning: on the
// report of --check, and on standard error when decoded and converted,
// each with status 0 and the output written.
TEST_F(TrellicFormatsTest, ACutFileWarns) {
  const std::string bin = Path("a.bin");
  const std::vector<uint8_t> bytes = RandomBytes(1000, 7);
  ASSERT_TRUE(WriteBytes(bin, bytes));
  const std::string srec = Path("whole.srec");
  const std::string hex = Path("whole.hex");
  const std::string txt = Path("whole.txt");
  RunPeer(kObjcopy, {"-I", "binary", "-O", "srec", bin, srec});
  RunPeer(kObjcopy, {"-I", "binary", "-O", "ihex", bin, hex});
  RunPeer(kSrecCat, {bin, "-binary", "-o", txt, "-Texas_Instruments_TeXT"});
  const struct {
    const char* name;
    std::string whole;
    // The end record's line.
    std::function<bool(const std::string&)> end;
  } cases[] = {
      {"S-records without S9", srec,
       [](const std::string& line) {
         return line.rfind("S9", 0) == 0 || line.rfind("S8", 0) == 0 ||
                line.rfind("S7", 0) == 0;
       }},
      {"Intel HEX without type 01", hex,
       [](const std::string& line) { return line.rfind(":00000001", 0) == 0; }},
      {"TI-TXT without q", txt,
       [](const std::string& line) {
         return line == "q" || line == "q\r" || line == "Q";
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string text = ReadText(c.whole);
    const std::string cutText = Without(text, c.end);
    ASSERT_LT(cutText.size(), text.size()) << c.name;
    const std::string cut = Path("cut");
    ASSERT_TRUE(WriteText(cut, cutText));

    // The whole file has no warning.
    const Ran whole = RunWith(kTrellic, {"--check", c.whole});
    EXPECT_EQ(whole.status, 0) << c.name << "\n" << whole.out;
    EXPECT_EQ(whole.out.find(kCutShort), std::string::npos) << c.name;

    const Ran check = RunWith(kTrellic, {"--check", cut});
    EXPECT_EQ(check.status, 0) << c.name << "\n" << check.out << check.err;
    EXPECT_NE(check.out.find(std::string("warning: ") + kCutShort + "\n"),
              std::string::npos)
        << c.name << "\n"
        << check.out;
    EXPECT_NE(check.out.find("problems: 0\nwarnings: 1\n"), std::string::npos)
        << c.name << "\n"
        << check.out;
    EXPECT_EQ(FromCheck(check.out).bytes, bytes.size()) << c.name;

    const std::string warning = "warning: " + cut + ": " + kCutShort + "\n";
    const std::string decoded = Path("decoded.bin");
    const Ran decode = RunWith(kTrellic, {"--decode", cut, decoded});
    EXPECT_EQ(decode.status, 0) << c.name << ": " << decode.err;
    EXPECT_EQ(decode.err, warning) << c.name;
    EXPECT_EQ(ReadText(decoded), ReadText(bin)) << c.name;
    // To standard output too.
    const Ran piped = RunWith(kTrellic, {"--decode", cut, "-"});
    EXPECT_EQ(piped.status, 0) << c.name << ": " << piped.err;
    EXPECT_EQ(piped.err, warning) << c.name;
    EXPECT_EQ(piped.out, ReadText(bin)) << c.name;

    for (const char* format : {"srec", "ihex", "ti-txt", "binary"}) {
      const std::string out = Path(std::string("out.") + format);
      const Ran converted = RunWith(kTrellic, {"-O", format, "-o", out, cut});
      EXPECT_EQ(converted.status, 0)
          << c.name << " -O " << format << ": " << converted.err;
      EXPECT_EQ(converted.err, warning) << c.name << " -O " << format;
      // Raw bytes are the image itself; the rest decode to it.
      if (std::string(format) != "binary") {
        const Ran back = RunWith(kTrellic, {"--decode", out, decoded});
        EXPECT_EQ(back.status, 0) << c.name << " -O " << format << back.out;
      } else {
        RunPeer("/bin/cp", {out, decoded});
      }
      EXPECT_EQ(ReadText(decoded), ReadText(bin)) << c.name << " -O " << format;
    }
  }
}

// TI-TXT with srec_cat both ways, by content: a gap, an address past
// 64 KiB, lines of 7 bytes, and a file without q.
TEST_F(TrellicFormatsTest, TiTxtAgainstSrecCat) {
  ASSERT_TRUE(WriteBytes(Path("a.bin"), RandomBytes(1000, 11)));
  ASSERT_TRUE(WriteBytes(Path("b.bin"), RandomBytes(333, 12)));
  ASSERT_TRUE(WriteBytes(Path("c.bin"), RandomBytes(5, 13)));
  const std::string peer = Path("peer.txt");
  RunPeer(kSrecCat,
          {Path("a.bin"), "-binary", "-offset", "0x3FF", Path("b.bin"),
           "-binary", "-offset", "0xFFF0", Path("c.bin"), "-binary", "-offset",
           "0x2345678", "-o", peer, "-Texas_Instruments_TeXT"});
  // srec_cat's TI-TXT read by trellic, written as S-records and Intel HEX.
  for (const char* format : {"srec", "ihex"}) {
    const std::string out = Path(std::string("from_ti.") + format);
    const Ran ran = RunWith(kTrellic, {"-O", format, "-o", out, peer});
    ASSERT_EQ(ran.status, 0) << format << ": " << ran.err;
    EXPECT_EQ(ran.err, "") << format;
    SameContent(std::string("srec_cat's TI-TXT to ") + format, peer,
                "-Texas_Instruments_TeXT", out,
                std::string(format) == "ihex" ? "-Intel" : "");
  }
  // trellic's TI-TXT, of 7 bytes a line and of the default 16, read by
  // srec_cat.
  const std::string srec = Path("peer.srec");
  RunPeer(kSrecCat, {peer, "-Texas_Instruments_TeXT", "-o", srec});
  for (const char* bytes : {"7", "16"}) {
    SCOPED_TRACE(bytes);
    const std::string out = Path("out.txt");
    std::vector<std::string> args = {"-O", "ti-txt", "-o", out, srec};
    if (std::string(bytes) != "16") {
      args.insert(args.begin(), {"-b", bytes});
    }
    const Ran ran = RunWith(kTrellic, args);
    ASSERT_EQ(ran.status, 0) << ran.err;
    SameContent(std::string("-O ti-txt -b ") + bytes, out,
                "-Texas_Instruments_TeXT", srec, "");
    // No data line holds more than the bytes asked, and only the last
    // before an address line or q holds fewer.
    const std::vector<std::string> lines = Lines(ReadText(out));
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "q\r");
    const size_t most = static_cast<size_t>(std::stoi(bytes));
    for (size_t i = 0; i + 1 < lines.size(); ++i) {
      if (lines[i][0] == '@') {
        continue;
      }
      const size_t count = (lines[i].size() - 1 + 1) / 3;  // "XX " and "\r"
      EXPECT_LE(count, most) << "line " << i + 1 << ": " << lines[i];
      if (lines[i + 1][0] != '@' && lines[i + 1][0] != 'q') {
        EXPECT_EQ(count, most) << "line " << i + 1 << ": " << lines[i];
      }
    }
  }
  // srec_cat's file without q: the same bytes, and a warning.
  const std::string cut = Path("cut.txt");
  ASSERT_TRUE(WriteText(cut, Without(ReadText(peer), [](const std::string& l) {
                          return l == "q";
                        })));
  const std::string out = Path("from_cut.srec");
  const Ran ran = RunWith(kTrellic, {"-o", out, cut});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.err, "warning: " + cut + ": " + kCutShort + "\n");
  SameContent("TI-TXT without q", out, "", srec, "");
}

// -O ti-txt of a tiny image with one gap, the lines worked out by hand.
TEST_F(TrellicFormatsTest, TiTxtWrittenByHand) {
  const std::string in = Path("tiny.srec");
  // 01 02 03 at 0000, AA at 0010; start 0 (S9), which TI-TXT cannot carry.
  ASSERT_TRUE(WriteText(in,
                        "S1060000010203F3\n"
                        "S1040010AA41\n"
                        "S9030000FC\n"));
  const std::string out = Path("tiny.txt");
  const Ran ran = RunWith(kTrellic, {"-O", "ti-txt", "-o", out, in});
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ReadText(out),
            "@0000\r\n"     // the first range's address, four digits
            "01 02 03\r\n"  // its three bytes, a space between
            "@0010\r\n"     // the gap 0003-000F: a new address line
            "AA\r\n"        // the one byte there
            "q\r\n");       // the end; no start address in TI-TXT
  EXPECT_EQ(ran.err, "");
  // --line-end=lf, 2 bytes a line: the first range in two lines.
  const Ran lf = RunWith(
      kTrellic, {"-O", "ti-txt", "-b", "2", "--line-end=lf", "-o", out, in});
  ASSERT_EQ(lf.status, 0) << lf.err;
  EXPECT_EQ(ReadText(out),
            "@0000\n"
            "01 02\n"  // two bytes, as -b says
            "03\n"     // the rest of the range
            "@0010\n"
            "AA\n"
            "q\n");
}

// -I names the format of the inputs after it: a raw file beginning with
// ":" or "S1" composes as raw bytes; Intel HEX in a file named .bin reads
// as Intel HEX; raw bytes need an address; -I needs an input after it.
TEST_F(TrellicFormatsTest, InputFormat) {
  const struct {
    const char* name;
    std::string bytes;
  } raws[] = {
      {"a colon", ":0000000\x01\xFF raw, not Intel HEX"},
      {"S1", "S1030000FC\x02\x03 raw, not S-records"},
  };
  for (const auto& r : raws) {
    SCOPED_TRACE(r.name);
    const std::string raw = Path("raw.bin");
    ASSERT_TRUE(WriteText(raw, r.bytes));
    const std::string out = Path("out.srec");
    const Ran ran =
        RunWith(kTrellic, {"-o", out, "-I", "binary", raw + "@0x1000"});
    ASSERT_EQ(ran.status, 0) << r.name << ": " << ran.err;
    // srec_cat's reading of the same bytes at 0x1000.
    const std::string expected = Path("expected.srec");
    RunPeer(kSrecCat, {raw, "-binary", "-offset", "0x1000", "-o", expected});
    SameContent(r.name, out, "", expected, "");
    const Summary summary = FromCheck(RunWith(kTrellic, {"--check", out}).out);
    EXPECT_EQ(summary.ranges, std::vector<std::string>{Range(
                                  0x1000, 0x1000 + r.bytes.size() - 1)})
        << r.name;

    // Without -I it is read as the text it seems to be, and refused.
    const Ran text = RunWith(kTrellic, {"-o", out, raw + "@0x1000"});
    EXPECT_EQ(text.status, 1) << r.name;
    // Messages go to standard error, the output being a file all the same.
    EXPECT_EQ(text.err.rfind(raw + "@0x1000: line 1: ", 0), 0u)
        << r.name << ": " << text.err;
    EXPECT_EQ(text.out, "") << r.name;

    // --check -I binary: its bytes, raw.
    const Ran check = RunWith(kTrellic, {"--check", "-I", "binary", raw});
    EXPECT_EQ(check.status, 0) << check.out << check.err;
    EXPECT_NE(check.out.find("records: none (binary data)\n"),
              std::string::npos)
        << check.out;
    EXPECT_EQ(FromCheck(check.out).ranges,
              std::vector<std::string>{Range(0, r.bytes.size() - 1)})
        << check.out;
    EXPECT_EQ(FromCheck(check.out).bytes, r.bytes.size());
  }

  // Intel HEX in a file named .bin, with -I ihex and without it.
  const std::string data = Path("data.bin");
  ASSERT_TRUE(WriteBytes(data, RandomBytes(100, 21)));
  const std::string hexBin = Path("firmware.bin");
  RunPeer(kObjcopy, {"-I", "binary", "-O", "ihex", "--change-addresses",
                     "0x20000", data, hexBin});
  for (const std::vector<std::string>& given :
       {std::vector<std::string>{"-I", "ihex", hexBin},
        std::vector<std::string>{hexBin}}) {
    const std::string out = Path("hex.srec");
    std::vector<std::string> args = {"-o", out};
    args.insert(args.end(), given.begin(), given.end());
    const Ran ran = RunWith(kTrellic, args);
    ASSERT_EQ(ran.status, 0) << given.size() << ": " << ran.err;
    SameContent("Intel HEX named .bin", out, "", hexBin, "-Intel");
  }

  // Refusals, each with its message and nothing written.
  const std::string out = Path("refused.srec");
  const struct {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  } refusals[] = {
      {"-I binary without an address",
       {"-o", out, "-I", "binary", data},
       data + ": raw bytes need an address: give " + data + "@ADDR\n"},
      {"-I after the last input",
       {"-o", out, data + "@0", "-I", "ihex"},
       "-I applies to the inputs after it, and none follows\n"},
      {"-I of no format", {"-o", out, "-I", "hex", data + "@0"}, ""},
  };
  for (const auto& r : refusals) {
    const Ran ran = RunWith(kTrellic, r.args);
    EXPECT_EQ(ran.status, 1) << r.name;
    if (!r.message.empty()) {
      EXPECT_EQ(ran.err, r.message) << r.name;
    } else {
      EXPECT_NE(ran.err.find("hex"), std::string::npos) << r.name << ran.err;
    }
    EXPECT_EQ(ran.out, "") << r.name;
    EXPECT_FALSE(Exists(out)) << r.name;
  }
}

// Every name of the table where a user finds the formats: --help's
// "FORMAT is one of:" line, the completion's words for -I (every format)
// and -O (those written), and the manual page's FORMATS section if it has
// one.
TEST_F(TrellicFormatsTest, EveryFormatIsNamed) {
  const Ran help = RunWith(kTrellic, {"--help"});
  ASSERT_EQ(help.status, 0);
  std::string formatsLine;
  for (const auto& line : Lines(help.out)) {
    if (line.find("FORMAT is one of: ") != std::string::npos) {
      formatsLine = line;
    }
  }
  ASSERT_FALSE(formatsLine.empty()) << help.out;
  const std::string completion =
      ReadText(kSource + "/tools/trellic/trellic.bash-completion");
  // The words of the completion's case for `option`.
  const auto words = [&](const std::string& option) {
    const size_t at = completion.find(option + ")");
    const size_t open = completion.find("-W '", at);
    const size_t close = completion.find('\'', open + 4);
    std::vector<std::string> list;
    if (at == std::string::npos || open == std::string::npos ||
        close == std::string::npos) {
      return list;
    }
    std::istringstream in(completion.substr(open + 4, close - open - 4));
    for (std::string word; in >> word;) {
      list.push_back(word);
    }
    return list;
  };
  const std::vector<std::string> inputs = words("-I | --input-format");
  const std::vector<std::string> outputs = words("-O | --output-format");
  std::vector<std::string> readable;
  std::vector<std::string> writable;
  for (const FileFormat* row : FileFormats()) {
    const std::string name = row->name;
    EXPECT_NE(formatsLine.find(" " + name), std::string::npos)
        << name << ": " << formatsLine;
    if (Readable(*row)) {
      readable.push_back(name);
    }
    if (Writable(*row)) {
      writable.push_back(name);
    }
  }
  EXPECT_EQ(inputs, readable);
  EXPECT_EQ(outputs, writable);
  // The manual page's FORMATS section names each.
  const std::string page = ReadText(kSource + "/man/trellic.1");
  const size_t formats = page.find("\n.SH FORMATS\n");
  ASSERT_NE(formats, std::string::npos) << "no FORMATS section";
  {
    const size_t end = page.find("\n.SH ", formats + 1);
    const std::string section = page.substr(formats, end - formats);
    for (const FileFormat* row : FileFormats()) {
      // As roff writes it: a hyphen is "\-".
      std::string written;
      for (const char* c = row->name; *c != '\0'; ++c) {
        written += *c == '-' ? std::string("\\-") : std::string(1, *c);
      }
      EXPECT_NE(section.find(".B " + written + "\n"), std::string::npos)
          << row->name;
    }
  }
  // -O refuses a format that is read only; -I takes every one.
  for (const FileFormat* row : FileFormats()) {
    if (!Writable(*row)) {
      const Ran ran = RunWith(
          kTrellic, {"-O", row->name, "-o", Path("out"), Path("none@0")});
      EXPECT_EQ(ran.status, 1) << row->name;
    }
  }
}

// -b takes up to the most a record of the output format holds: 252 for
// S-records (S1), 255 for Intel HEX (its count is a byte), 256 for TI-TXT;
// one more is refused with the format's figure.
TEST_F(TrellicFormatsTest, RecordBytesUpToTheFormatsMost) {
  const std::string bin = Path("data.bin");
  const std::vector<uint8_t> bytes = RandomBytes(600, 41);
  ASSERT_TRUE(WriteBytes(bin, bytes));
  const struct {
    const char* format;
    int most;
    const char* peerFormat;  // srec_cmp's option
    // The characters of a full data line, line end aside.
    size_t line;
  } cases[] = {
      {"srec", 252, "", 2 + 2 + 4 + 2 * 252 + 2},    // S1, count, address
      {"ihex", 255, "-Intel", 1 + 8 + 2 * 255 + 2},  // :, count, offset, type
      {"ti-txt", 256, "-Texas_Instruments_TeXT", 3 * 256 - 1},
  };
  for (const auto& c : cases) {
    const std::string out = Path(std::string("out.") + c.format);
    const std::string most = std::to_string(c.most);
    const Ran ran = RunWith(
        kTrellic, {"-O", c.format, "-b", most, "-o", out, bin + "@0x100"});
    ASSERT_EQ(ran.status, 0) << c.format << " -b " << most << ": " << ran.out;
    const std::vector<std::string> lines = Lines(ReadText(out));
    ASSERT_GT(lines.size(), 2u) << c.format;
    // The first data line: after S0 or the address line; Intel HEX has none
    // for 0100.
    const std::string& full = lines[std::string(c.format) == "ihex" ? 0 : 1];
    EXPECT_EQ(full.size(), c.line + 1) << c.format << ": " << full;  // "\r"
    const std::string raw = Path("expected.srec");
    RunPeer(kSrecCat, {bin, "-binary", "-offset", "0x100", "-o", raw});
    SameContent(std::string(c.format) + " -b " + most, out, c.peerFormat, raw,
                "");

    const std::string over = std::to_string(c.most + 1);
    const std::string refused = Path("refused");
    const Ran past = RunWith(
        kTrellic, {"-O", c.format, "-b", over, "-o", refused, bin + "@0"});
    EXPECT_EQ(past.status, 1) << c.format << " -b " << over;
    EXPECT_EQ(past.err,
              "--record-bytes \"" + over + "\": not 1 to " + most + "\n")
        << c.format;
    EXPECT_EQ(past.out, "") << c.format;
    EXPECT_FALSE(Exists(refused)) << c.format;
  }
}

// The files of a few MiB of every text format are read, decoded and
// converted on the caller's thread alone: strace sees no thread started.
// That it would see one is shown by an S-record file past the size from
// which converting it reads it on a second thread.
TEST_F(TrellicFormatsTest, NoThreadForAFewMiB) {
  if (!Exists(kStrace)) {
    GTEST_SKIP() << "no strace";
  }
  const std::string bin = Path("data.bin");
  ASSERT_TRUE(WriteBytes(bin, RandomBytes(1 << 20, 31)));
  const std::string srec = Path("data.srec");
  const std::string hex = Path("data.hex");
  const std::string txt = Path("data.txt");
  RunPeer(kObjcopy, {"-I", "binary", "-O", "srec", bin, srec});
  RunPeer(kObjcopy, {"-I", "binary", "-O", "ihex", bin, hex});
  RunPeer(kSrecCat, {bin, "-binary", "-o", txt, "-Texas_Instruments_TeXT"});
  const std::string log = Path("strace.log");
  // The threads the command started: clone calls that make one.
  const auto threads = [&](const std::vector<std::string>& args,
                           std::string* err) {
    // LeakSanitizer cannot run under ptrace: off in a sanitizer build.
    std::vector<std::string> traced = {"-f",    "-qq",
                                       "-e",    "trace=clone,clone3",
                                       "-E",    "ASAN_OPTIONS=detect_leaks=0",
                                       "-o",    log,
                                       kTrellic};
    traced.insert(traced.end(), args.begin(), args.end());
    const Ran ran = RunWith(kStrace, traced);
    *err = ran.err;
    if (ran.status != 0) {
      return -1;
    }
    int count = 0;
    for (const auto& line : Lines(ReadText(log))) {
      count += line.find("CLONE_THREAD") != std::string::npos ? 1 : 0;
    }
    return count;
  };
  std::string err;
  {
    // The control: 3 MiB of data, 9 MiB of S-records.
    const std::string big = Path("big.bin");
    ASSERT_TRUE(WriteBytes(big, RandomBytes(3 << 20, 32)));
    const std::string bigSrec = Path("big.srec");
    RunPeer(kObjcopy, {"-I", "binary", "-O", "srec", big, bigSrec});
    const Ran probe = RunWith(kStrace, {"-qq", "-o", log, "/bin/true"});
    if (probe.status != 0) {
      GTEST_SKIP() << "strace cannot trace here: " << probe.err;
    }
    EXPECT_GT(threads({"-O", "ihex", "-o", Path("big.hex"), bigSrec}, &err), 0)
        << err << ReadText(log);
  }
  for (const std::string& in : {srec, hex, txt}) {
    const std::vector<std::vector<std::string>> runs = {
        {"--check", in},
        {"--check", "--map", in},
        {"--decode", in, Path("out.bin")},
        {"-o", Path("out.srec"), in},
        {"-O", "ihex", "-o", Path("out.hex"), in},
        {"-O", "ti-txt", "-o", Path("out.txt"), in},
        {"-O", "binary", "-o", Path("out.raw"), in},
    };
    for (const auto& args : runs) {
      std::string line;
      for (const auto& arg : args) {
        line += arg + " ";
      }
      EXPECT_EQ(threads(args, &err), 0) << line << err << ReadText(log);
    }
  }
}

}  // namespace
}  // namespace srecord_test

}  // namespace trellic
