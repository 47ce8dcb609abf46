// trellic --decode and --check as a user runs them: files the peers wrote,
// round trips, damaged files, and the check report.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "tests/formats/ihex/damaged_ihex.h"
#include "tests/formats/srec/damaged_srecords.h"
#include "tests/formats/ti_txt/damaged_ti_txt.h"
#include "tests/test_support.h"

namespace trellic {

namespace srecord_test {
namespace {

const std::string kTrellic = TRELLIC_PATH;
const std::string kObjcopy = "/usr/bin/objcopy";
const std::string kSrecCat = "/usr/bin/srec_cat";

std::string Hex(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

// The findings of a --check report: its lines after "count:" and before
// "problems:".
std::vector<std::string> Findings(const std::string& report) {
  std::vector<std::string> findings;
  bool in = false;
  for (const auto& line : Lines(report)) {
    if (line.rfind("problems: ", 0) == 0) {
      break;
    }
    if (in) {
      findings.push_back(line);
    }
    in = in || line.rfind("count: ", 0) == 0;
  }
  return findings;
}

// The lines of standard error but its warnings ("warning: ..."), which
// come beside the errors there and which these cases do not foretell.
std::string WithoutWarnings(const std::string& said) {
  std::string kept;
  for (const auto& line : Lines(said)) {
    if (line.rfind("warning: ", 0) != 0) {
      kept += line + "\n";
    }
  }
  return kept;
}

struct CommandCase;

class TrellicDecodeTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }
  void ExpectCommandAnswers(const CommandCase& c);
  // Runs a peer and fails the test if it fails.
  void Peer(const std::string& program, const std::vector<std::string>& args) {
    const Ran ran = RunWith(program, args);
    ASSERT_EQ(ran.status, 0) << program << ": " << ran.out << ran.err;
  }
  TempDir dir_;
};

struct PeerFile {
  const char* name;
  // Writes "in.srec" from the bytes in "a.bin", "b.bin", "c.bin".
  std::function<void()> make;
  // The lowest data address and one past the highest, for srec_cat's
  // filling; 0, 0: objcopy alone is the oracle.
  uint32_t low;
  uint32_t end;
};

// Files written by objcopy and srec_cat decode to exactly what objcopy
// writes with --gap-fill 0xff, and srec_cat with -fill 0xFF.
TEST_F(TrellicDecodeTest, DecodesWhatThePeersWrite) {
  const std::string a = Path("a.bin");
  const std::string b = Path("b.bin");
  const std::string c = Path("c.bin");
  const std::string in = Path("in.srec");
  ASSERT_TRUE(WriteBytes(a, RandomBytes(70000, 1)));
  ASSERT_TRUE(WriteBytes(b, RandomBytes(300, 2)));
  ASSERT_TRUE(WriteBytes(c, RandomBytes(3, 3)));
  const std::string small = Path("small.bin");  // fits 16-bit addresses
  ASSERT_TRUE(WriteBytes(small, RandomBytes(60000, 4)));
  const std::string large = Path("large.bin");  // over 65535 records
  ASSERT_TRUE(WriteBytes(large, RandomBytes(2 << 20, 5)));
  const auto objcopy = [&](std::vector<std::string> options) {
    std::vector<std::string> args = {"-I", "binary", "-O", "srec"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(a);
    args.push_back(in);
    Peer(kObjcopy, args);
  };
  const auto srecCat = [&](std::vector<std::string> args) {
    args.push_back("-o");
    args.push_back(in);
    Peer(kSrecCat, args);
  };
  const PeerFile cases[] = {
      {"objcopy", [&] { objcopy({}); }, 0, 0},
      {"objcopy --srec-len=255", [&] { objcopy({"--srec-len=255"}); }, 0, 0},
      {"objcopy --srec-forceS3", [&] { objcopy({"--srec-forceS3"}); }, 0, 0},
      {"objcopy --change-addresses 0x08000000",
       [&] {
         objcopy({"--change-addresses", "0x08000000"});
       },
       0, 0},
      {"objcopy, sections with a gap between them",
       [&] {
         // An ELF object of two sections at 08000000 and 08000200.
         const std::string one = Path("one.o");
         const std::string two = Path("two.o");
         const std::string placed = Path("placed.o");
         Peer(kObjcopy,
              {"-I", "binary", "-O", "elf32-i386", "-B", "i386", b, one});
         Peer(kObjcopy, {"--add-section", ".two=" + c, "--set-section-flags",
                         ".two=alloc,load,contents,data", one, two});
         Peer(kObjcopy,
              {"--change-section-address", ".data=0x08000000",
               "--change-section-address", ".two=0x08000400", two, placed});
         Peer(kObjcopy, {"-O", "srec", placed, in});
       },
       0, 0},
      {"srec_cat, an S5 count",
       [&] {
         srecCat({b, "-binary"});
       },
       0, 300},
      {"srec_cat, an S6 count",
       [&] {
         srecCat({large, "-binary", "-output-block-size=16"});
       },
       0, 2 << 20},
      {"srec_cat, LF",
       [&] {
         srecCat({a, "-binary", "-line-termination=nl"});
       },
       0, 70000},
      {"srec_cat, CR",
       [&] {
         srecCat({a, "-binary", "-line-termination=cr"});
       },
       0, 0},  // srec_cat cannot read its own CR line ends

      {"srec_cat, CR LF",
       [&] {
         srecCat({a, "-binary", "-line-termination=crlf"});
       },
       0, 70000},
      {"srec_cat, three regions",
       [&] {
         srecCat({a, "-binary", "-offset", "0x1000", b, "-binary", "-offset",
                  "0x20000", c, "-binary", "-offset", "0x30000"});
       },
       0x1000, 0x30003},
      {"srec_cat, 252 bytes a record in S1",
       [&] {
         srecCat(
             {small, "-binary", "-address-length=2", "-output-block-size=252"});
       },
       0, 60000},
      {"srec_cat, 251 bytes a record in S2",
       [&] {
         srecCat({a, "-binary", "-offset", "0x100000", "-address-length=3",
                  "-output-block-size=251"});
       },
       0x100000, 0x100000 + 70000},
      {"srec_cat, 250 bytes a record in S3",
       [&] {
         srecCat({a, "-binary", "-offset", "0x08000000", "-address-length=4",
                  "-output-block-size=250"});
       },
       0x08000000, 0x08000000 + 70000},
  };
  const std::string expected = Path("expected.bin");
  const std::string out = Path("out.bin");
  for (const auto& row : cases) {
    row.make();
    if (HasFatalFailure()) {
      return;
    }
    Peer(kObjcopy,
         {"-I", "srec", "-O", "binary", "--gap-fill", "0xff", in, expected});
    const Ran ran = RunWith(kTrellic, {"--decode", in, out});
    EXPECT_EQ(ran.status, 0) << row.name << ": " << ran.out;
    EXPECT_EQ(ran.out, "") << row.name;
    const std::string decoded = ReadText(out);
    EXPECT_TRUE(decoded == ReadText(expected))
        << row.name << ": " << decoded.size() << " bytes, objcopy "
        << ReadText(expected).size();
    if (row.end != 0) {
      Peer(kSrecCat,
           {in, "-fill", "0xFF", Hex(row.low), Hex(row.end), "-offset",
            "-" + Hex(row.low), "-o", expected, "-binary"});
      EXPECT_TRUE(decoded == ReadText(expected)) << row.name << ": srec_cat";
    }
    // And --check finds nothing wrong.
    const Ran check = RunWith(kTrellic, {"--check", in});
    EXPECT_EQ(check.status, 0) << row.name << ": " << check.out;
  }
}

// trellic's own output, in each type and at a load address, decodes to the
// input; --address and --fill place it as a loader would.
TEST_F(TrellicDecodeTest, RoundTrip) {
  struct Case {
    const char* type;
    uint32_t address;
    int recordBytes;
    size_t size;
  } cases[] = {
      {"auto", 0, 16, 1000},       {"1", 0x100, 252, 5000},
      {"2", 0x10000, 251, 70000},  {"3", 0x08000000, 250, 100000},
      {"auto", 0x20000, 1, 300},   {"3", 0xFFFFFFFFu - 99, 7, 100},
      {"auto", 0x08000000, 16, 0},
  };
  const std::string bin = Path("in.bin");
  const std::string srec = Path("in.srec");
  const std::string out = Path("out.bin");
  for (const auto& c : cases) {
    const std::string name = std::string(c.type) + " at " + Hex(c.address);
    const std::vector<uint8_t> image = RandomBytes(c.size, c.address + 1);
    ASSERT_TRUE(WriteBytes(bin, image));
    ASSERT_EQ(RunWith(kTrellic, {"-t", c.type, "-a", Hex(c.address), "-b",
                                 std::to_string(c.recordBytes), bin, srec})
                  .status,
              0)
        << name;
    Ran ran = RunWith(kTrellic, {"-d", srec, out});
    EXPECT_EQ(ran.status, 0) << name << ": " << ran.out;
    EXPECT_TRUE(ReadText(out) == ReadText(bin)) << name;
    if (c.address < 16 || c.size == 0) {
      continue;
    }
    // 16 bytes below the load address: 16 fill bytes first.
    ran = RunWith(kTrellic, {"-d", "--address", Hex(c.address - 16),
                             "--fill=0x5A", srec, out});
    EXPECT_EQ(ran.status, 0) << name << ": " << ran.out;
    EXPECT_TRUE(ReadText(out) == std::string(16, 'Z') + ReadText(bin)) << name;
  }
}

// One damaged file of a format's table as the command reads it. The
// findings are written as the tables write them: "line 3, problem: TEXT",
// "line 0, warning: TEXT" for one about no line.
struct CommandCase {
  std::string name;
  std::string text;
  // Given to both modes (-I, --address), and to --decode alone
  // (--max-size, which bounds a raw image only).
  std::vector<std::string> options;
  std::vector<std::string> decodeOptions;
  // Stopping at the first problem, and what --check finds.
  std::vector<std::string> stopFindings;
  std::vector<std::string> checkFindings;
  // Whether -o reads the file as the modes do: no option of theirs.
  bool compose;
  // What -o says of a file it refuses where the modes read it (two start
  // addresses); empty: as its first problem says.
  std::string composeRefusal = "";
};

struct ParsedFinding {
  int line = -1;
  bool problem = false;
  std::string text;
};

// "line 3, problem: TEXT" as its parts; a failure of the test, and line
// -1, if it is not so written.
ParsedFinding Parse(const std::string& finding) {
  ParsedFinding parsed;
  const size_t comma = finding.find(", ");
  const size_t colon = finding.find(": ", comma);
  if (finding.rfind("line ", 0) != 0 || comma == std::string::npos ||
      colon == std::string::npos) {
    ADD_FAILURE() << "a finding not written \"line L, KIND: TEXT\": "
                  << finding;
    return parsed;
  }
  parsed.line = std::stoi(finding.substr(5, comma - 5));
  parsed.problem =
      finding.compare(comma + 2, colon - comma - 2, "problem") == 0;
  parsed.text = finding.substr(colon + 2);
  return parsed;
}

// A finding as a --check report prints it: "line 3: problem: TEXT", or
// "problem: TEXT" for one about no line.
std::string CheckLine(const std::string& finding) {
  const ParsedFinding parsed = Parse(finding);
  const std::string kind = parsed.problem ? "problem: " : "warning: ";
  return parsed.line > 0
             ? "line " + std::to_string(parsed.line) + ": " + kind + parsed.text
             : kind + parsed.text;
}

// Whether a finding is about the input as a whole: it holds no S-records.
bool AboutTheInput(const ParsedFinding& finding) {
  const std::string suffix = "not S-records";
  return finding.line == 0 &&
         (finding.text == "no S-records" ||
          (finding.text.size() > suffix.size() &&
           finding.text.compare(finding.text.size() - suffix.size(),
                                suffix.size(), suffix) == 0));
}

// The first problem among `findings`; line -1 if none.
ParsedFinding FirstProblem(const std::vector<std::string>& findings) {
  for (const std::string& finding : findings) {
    const ParsedFinding parsed = Parse(finding);
    if (parsed.problem) {
      return parsed;
    }
  }
  return ParsedFinding();
}

// Runs `c` through --decode (to a file, and to standard output), --check,
// and -o: --decode stops at the first problem with its line and writes
// nothing; --check reads on and reports each finding; -o names the input
// and the line of its first problem. Warnings stop none of them.
void TrellicDecodeTest::ExpectCommandAnswers(const CommandCase& c) {
  const std::string in = Path("in");
  const std::string out = Path("out.bin");
  ASSERT_TRUE(WriteText(in, c.text));
  std::vector<std::string> args = {"--decode"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.insert(args.end(), c.decodeOptions.begin(), c.decodeOptions.end());
  args.push_back(in);
  args.push_back(out);
  std::remove(out.c_str());
  // The message of the first problem: its line, else the input's name for
  // a file that holds no S-records at all, else the text alone.
  const ParsedFinding first = FirstProblem(c.stopFindings);
  std::string decodeMessage;
  if (first.line > 0) {
    decodeMessage = "line " + std::to_string(first.line) + ": " + first.text;
    // Over the span limit, the command names the option that writes more.
    if (first.text.find(" spans more than ") != std::string::npos) {
      decodeMessage += " (a larger --max-size writes it)";
    }
  } else if (first.line == 0) {
    decodeMessage = (AboutTheInput(first) ? in + ": " : "") + first.text;
  }
  if (!decodeMessage.empty()) {
    decodeMessage += "\n";
  }
  const int decodeStatus = decodeMessage.empty() ? 0 : 1;
  Ran ran = RunWith(kTrellic, args);
  EXPECT_EQ(ran.status, decodeStatus) << c.name;
  EXPECT_EQ(WithoutWarnings(ran.err), decodeMessage) << c.name;
  EXPECT_EQ(ran.out, "") << c.name;
  EXPECT_EQ(Exists(out), decodeStatus == 0) << c.name;
  if (decodeStatus != 0) {
    ASSERT_TRUE(WriteText(out, "precious"));
    ran = RunWith(kTrellic, args);
    EXPECT_EQ(ReadText(out), "precious") << c.name;
    // With the image bound for standard output, the message goes to
    // standard error and nothing to the data stream.
    args.back() = "-";
    ran = RunWith(kTrellic, args);
    EXPECT_EQ(ran.status, 1) << c.name;
    EXPECT_EQ(ran.out, "") << c.name;
    EXPECT_EQ(ran.err, decodeMessage) << c.name;
  }
  std::remove(out.c_str());

  args = {"--check"};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back(in);
  ran = RunWith(kTrellic, args);
  std::vector<std::string> expected;
  size_t problems = 0;
  for (const std::string& finding : c.checkFindings) {
    expected.push_back(CheckLine(finding));
    problems += Parse(finding).problem ? 1 : 0;
  }
  EXPECT_EQ(ran.status, problems > 0 ? 1 : 0) << c.name;
  const std::vector<std::string> findings = Findings(ran.out);
  EXPECT_EQ(findings, expected) << c.name << ":\n" << ran.out;
  // The closing counts agree with the findings.
  const std::vector<std::string> lines = Lines(ran.out);
  ASSERT_GE(lines.size(), 2u) << c.name;
  EXPECT_EQ(lines[lines.size() - 2], "problems: " + std::to_string(problems))
      << c.name;
  EXPECT_EQ(lines.back(),
            "warnings: " + std::to_string(expected.size() - problems))
      << c.name;
  EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"in"}) << c.name;

  if (!c.compose) {
    return;
  }
  // -o holds the data where it lies, as a check does, and stops at its
  // first problem: "INPUT: line L: TEXT".
  const std::string composed = Path("out.srec");
  args = {"-o", composed};
  args.insert(args.end(), c.options.begin(), c.options.end());
  args.push_back(in);
  const ParsedFinding firstFound = FirstProblem(c.checkFindings);
  std::string composeMessage;
  if (firstFound.line > 0) {
    composeMessage = in + ": line " + std::to_string(firstFound.line) + ": " +
                     firstFound.text + "\n";
  } else if (AboutTheInput(firstFound) &&
             std::find(c.options.begin(), c.options.end(), "-I") ==
                 c.options.end()) {
    // Content of no format, as -o guesses them, is refused as such: it
    // may be a raw image given without its address.
    composeMessage =
        in +
        ": not an ELF, S-record, Intel HEX, TI-TXT or Tekhex file; a raw "
        "binary is given as " +
        in + "@ADDR\n";
  } else if (firstFound.line == 0) {
    composeMessage = in + ": " + firstFound.text + "\n";
  }
  if (!c.composeRefusal.empty()) {
    composeMessage = in + ": " + c.composeRefusal + "\n";
  }
  ran = RunWith(kTrellic, args);
  EXPECT_EQ(ran.status, composeMessage.empty() ? 0 : 1) << c.name << ", -o";
  EXPECT_EQ(WithoutWarnings(ran.err), composeMessage) << c.name << ", -o";
  EXPECT_EQ(ran.out, "") << c.name << ", -o";
  EXPECT_EQ(Exists(composed), composeMessage.empty()) << c.name << ", -o";
  std::remove(composed.c_str());
}

// The table of damaged S-record files (tests/formats/srec/
// damaged_srecords.h), as the command reads them.
TEST_F(TrellicDecodeTest, DamagedSRecordFiles) {
  for (const DamagedSRecords& row : srecord_test::DamagedSRecordFiles()) {
    CommandCase c;
    c.name = row.name;
    c.text = row.text;
    if (*row.inputFormat != '\0') {
      c.options = {"-I", row.inputFormat};
    }
    if (row.base >= 0) {
      c.options.push_back("--address=" + Hex(static_cast<uint32_t>(row.base)));
    }
    if (row.maxSize != 0) {
      c.decodeOptions = {"--max-size=" + std::to_string(row.maxSize)};
    }
    c.stopFindings = row.stopFindings;
    c.checkFindings = row.checkFindings.value_or(row.allFindings);
    c.compose = row.base < 0 && row.maxSize == 0;
    ExpectCommandAnswers(c);
    if (HasFatalFailure()) {
      return;
    }
  }
}

// The table of damaged and odd Intel HEX files (tests/formats/ihex/
// damaged_ihex.h), as the command reads them: as -I ihex says, and, for a
// file whose first byte is ':', as its content tells.
TEST_F(TrellicDecodeTest, DamagedIntelHexFiles) {
  for (const DamagedIntelHex& row : srecord_test::DamagedIntelHexFiles()) {
    for (const bool told : {true, false}) {
      if (!told && row.text.rfind(":", 0) != 0) {
        continue;
      }
      CommandCase c;
      c.name = std::string(row.name) + (told ? ", -I ihex" : "");
      c.text = row.text;
      if (told) {
        c.options = {"-I", "ihex"};
      }
      c.stopFindings = row.findings;
      c.checkFindings = row.findings;
      c.compose = true;
      // Two start addresses that differ are the reader's to tell and the
      // caller's to refuse: -o, which writes one, asks for --start.
      int firstLine = 0;
      int otherLine = 0;
      unsigned first = 0;
      unsigned other = 0;
      if (std::sscanf(row.starts.c_str(), "line %d: %x, line %d: %x",
                      &firstLine, &first, &otherLine, &other) == 4) {
        char refusal[128];
        std::snprintf(refusal, sizeof refusal,
                      "line %d gives start address %08X and line %d gives "
                      "%08X: give one with --start",
                      firstLine, first, otherLine, other);
        c.composeRefusal = refusal;
      }
      ExpectCommandAnswers(c);
      if (HasFatalFailure()) {
        return;
      }
    }
  }
}

// The table of sound, odd and damaged TI-TXT files (tests/formats/ti_txt/
// damaged_ti_txt.h), as the command reads them: as -I ti-txt says, and,
// for a file that begins with an address line ('@' and a hexadecimal
// digit), as its content tells. "@" alone is told as no format.
// A byte order mark before the first record is read past in every mode
// that reads, with a warning: --decode and -o print it on standard error,
// and the data is as without it, also for a file long enough to be read
// ahead (4 MiB of S-records).
TEST_F(TrellicDecodeTest, ByteOrderMarkBeforeTheFirstRecord) {
  const std::string bom = "\xEF\xBB\xBF";
  const std::string warning =
      "a byte order mark (EF BB BF) before the first line, read past";
  std::string records;
  for (uint32_t r = 0; records.size() < (4u << 20); ++r) {
    records += RecordLine(2, 16 * r,
                          std::vector<uint8_t>(16, static_cast<uint8_t>(r))) +
               "\n";
  }
  // 04 + 00 + 00 + 00 = 04 -> FB.
  records += "S804000000FB\n";
  struct Case {
    const char* name;
    std::string text;
  } cases[] = {
      {"S-records", records},
      // 03 + 01 + 02 + 03 = 09 -> F7.
      {"Intel HEX", ":03000000010203F7\n:00000001FF\n"},
      {"TI-TXT", "@0100\n01 02 03\nq\n"},
  };
  for (const auto& c : cases) {
    const std::string plain = Path("plain");
    const std::string marked = Path("marked");
    ASSERT_TRUE(WriteText(plain, c.text));
    ASSERT_TRUE(WriteText(marked, bom + c.text));
    Ran ran = RunWith(kTrellic, {"--decode", plain, Path("plain.bin")});
    ASSERT_EQ(ran.status, 0) << c.name << ran.out;
    ran = RunWith(kTrellic, {"--decode", marked, Path("marked.bin")});
    EXPECT_EQ(ran.status, 0) << c.name;
    EXPECT_EQ(ran.out, "") << c.name;
    EXPECT_EQ(ran.err, "warning: " + marked + ": " + warning + "\n") << c.name;
    EXPECT_TRUE(ReadText(Path("plain.bin")) == ReadText(Path("marked.bin")))
        << c.name;
    ran = RunWith(kTrellic, {"-o", Path("out.hex"), "-O", "ihex", marked});
    EXPECT_EQ(ran.status, 0) << c.name;
    EXPECT_EQ(ran.err, "warning: " + marked + ": " + warning + "\n") << c.name;
    ran = RunWith(kTrellic, {"--check", marked});
    EXPECT_EQ(ran.status, 0) << c.name;
    EXPECT_NE(ran.out.find("\nline 1: warning: " + warning + "\n"),
              std::string::npos)
        << c.name << ran.out;
  }
}

TEST_F(TrellicDecodeTest, DamagedTiTxtFiles) {
  for (const DamagedTiTxt& row : srecord_test::DamagedTiTxtFiles()) {
    for (const bool told : {true, false}) {
      if (!told && (row.text.size() < 2 || row.text[0] != '@' ||
                    !std::isxdigit(static_cast<unsigned char>(row.text[1])))) {
        continue;
      }
      CommandCase c;
      c.name = std::string(row.name) + (told ? ", -I ti-txt" : "");
      c.text = row.text;
      if (told) {
        c.options = {"-I", "ti-txt"};
      }
      c.stopFindings = row.findings;
      c.checkFindings = row.findings;
      c.compose = true;
      ExpectCommandAnswers(c);
      if (HasFatalFailure()) {
        return;
      }
    }
  }
}

// A file whose content is another format than its name says is read as
// that format: a header of an ELF file too short to hold its tables.
TEST_F(TrellicDecodeTest, AFileOfAnotherFormat) {
  CommandCase c;
  c.name = "an ELF file";
  c.text = std::string(
      "\x7F"
      "ELF\x01\x01\x01\0\0\0\0\0\0\0\0\0",
      16);
  c.stopFindings = {
      "line 0, problem: not a valid ELF file: invalid ELF file "
      "data"};
  c.checkFindings = c.stopFindings;
  c.compose = false;
  ExpectCommandAnswers(c);
}

TEST_F(TrellicDecodeTest, CheckReport) {
  struct Case {
    const char* name;
    std::string text;
    int status;
    std::string report;
  } cases[] = {
      // "HDR"; "abc" at 0000 and "ab" at 0003 (05 + 03 + 61 + 62 = CB,
      // complement 34) merge into one range; FF at 0100; a count of 3
      // (03 + 03 = 06, complement F9); start 0100 (03 + 01 = 04,
      // complement FB).
      {"a sound file",
       "S00600004844521B\r\nS1060000616263D3\r\nS1050003616234\r\n"
       "S1040100FFFB\r\nS5030003F9\r\nS9030100FB\r\n",
       0,
       "header: \"HDR\"\n"
       "records: 3 S1\n"
       "range: 00000000-00000004 (5 bytes)\n"
       "range: 00000100-00000100 (1 byte)\n"
       "bytes: 6\n"
       "start: 00000100 (S9)\n"
       "count: S5 3 (matches)\n"
       "problems: 0\n"
       "warnings: 0\n"},
      // Header bytes 22 5C 01 41: 07 + 22 + 5C + 01 + 41 = C7, complement
      // 38. S1 "abc" and S2 "abc" at 010000, an S7 at 08000100 (05 + 08 +
      // 01 = 0E, complement F1), and a count that does not match.
      {"every part of the report",
       "S0070000225C014138\r\nS1060000616263D3\r\nS207010000616263D1\r\n"
       "S5030001FB\r\nS70508000100F1\r\n",
       1,
       "header: \"\\\"\\\\\\x01A\"\n"
       "records: 2 S1 S2\n"
       "range: 00000000-00000002 (3 bytes)\n"
       "range: 00010000-00010002 (3 bytes)\n"
       "bytes: 6\n"
       "start: 08000100 (S7)\n"
       "count: S5 1 (does not match)\n"
       "line 4: problem: count record says 1 data records, 2 came before "
       "it\n"
       "warning: data records of more than one type: S1 S2\n"
       "line 5: warning: termination record S7 does not match the S2 data "
       "records\n"
       "problems: 1\n"
       "warnings: 2\n"},
      // Nothing to decode is no image: an empty output could go to a flash.
      {"an empty file", "", 1,
       "header: none\n"
       "records: 0\n"
       "bytes: 0\n"
       "start: none\n"
       "count: none\n"
       "problem: no S-records\n"
       "problems: 1\n"
       "warnings: 0\n"},
  };
  const std::string in = Path("in.srec");
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteText(in, c.text));
    Ran ran = RunWith(kTrellic, {"--check", in});
    EXPECT_EQ(ran.status, c.status) << c.name;
    EXPECT_EQ(ran.out, c.report) << c.name;
    EXPECT_EQ(ran.err, "") << c.name;
    // The same from standard input.
    Streams streams;
    streams.pipeInput = &c.text;
    ran = RunWith(kTrellic, {"--check", "-"}, streams);
    EXPECT_EQ(ran.status, c.status) << c.name;
    EXPECT_EQ(ran.out, c.report) << c.name;
  }
}

TEST_F(TrellicDecodeTest, InputsAndOutputs) {
  const std::string in = Path("in.srec");
  const std::string out = Path("out.bin");
  // "abc" at 0100 and "Z" at 0105: two fill bytes between.
  // 06 + 01 + 126 = 12D, complement D2; 04 + 01 + 05 + 5A = 64,
  // complement 9B.
  const std::string text = "S1060100616263D2\nS10401055A9B\n";
  ASSERT_TRUE(WriteText(in, text));

  Streams streams;
  streams.pipeInput = &text;
  Ran ran = RunWith(kTrellic, {"-d", "-", "-"}, streams);
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, "abc\xFF\xFFZ");
  // No termination record: decoded, with a warning where the data is not.
  EXPECT_EQ(ran.err, "warning: -: no end record: the file may be cut short\n");

  ran = RunWith(kTrellic, {"-d", "--fill=0", in, "/dev/stdout"});
  EXPECT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.out, std::string("abc\0\0Z", 6));

  // Named twice: the file is replaced by its image.
  ran = RunWith(kTrellic, {"-d", in, in});
  EXPECT_EQ(ran.status, 0) << ran.out;
  EXPECT_EQ(ReadText(in), "abc\xFF\xFFZ");

  // A file without data decodes to an empty image.
  ASSERT_TRUE(WriteText(in, "S0030000FC\r\nS9030000FC\r\n"));
  for (const std::vector<std::string>& options :
       {std::vector<std::string>{}, {"--address=0x08000000"}}) {
    std::vector<std::string> args = {"-d"};
    args.insert(args.end(), options.begin(), options.end());
    args.push_back(in);
    args.push_back(out);
    ran = RunWith(kTrellic, args);
    EXPECT_EQ(ran.status, 0) << ran.out;
    EXPECT_EQ(ReadText(out), "");
  }

  // The input messages of writing, in both reading modes, each naming the
  // input as given and telling why it cannot be opened.
  const std::string folder = Path("folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  const std::string locked = Path("locked.srec");
  ASSERT_TRUE(WriteText(locked, text));
  ASSERT_TRUE(WriteText(in, text));
  ASSERT_EQ(chmod(locked.c_str(), 0), 0);
  std::remove(out.c_str());
  struct Unreadable {
    const char* name;
    std::string input;
    std::string message;
  } unreadable[] = {
      {"missing", Path("missing.srec"), "file not found"},
      {"empty path", "", "file not found"},
      {"folder", folder, "read error"},
      {"no read permission", locked, "permission denied"},
      // ENOTDIR: the system's words, with a small initial.
      {"through a file", in + "/x", "not a directory"},
  };
  for (const std::string mode : {"--decode", "--check"}) {
    for (const auto& c : unreadable) {
      std::vector<std::string> args = {mode, c.input};
      if (mode == "--decode") {
        args.push_back(out);
      }
      // Root reads any file: run it without the capabilities that allow
      // that (setpriv takes them out of the set an exec may have).
      if (geteuid() == 0) {
        args.insert(args.begin(),
                    {"--bounding-set", "-dac_override,-dac_read_search", "--",
                     kTrellic});
      }
      ran = RunWith(geteuid() == 0 ? "/usr/bin/setpriv" : kTrellic, args);
      EXPECT_EQ(ran.status, 1) << mode << ", " << c.name;
      EXPECT_EQ(ran.err, c.input + ": " + c.message + "\n")
          << mode << ", " << c.name;
      EXPECT_EQ(ran.out, "") << mode << ", " << c.name;
      EXPECT_FALSE(Exists(out)) << mode << ", " << c.name;
    }
  }

  // The output's failures, in the library's words.
  ASSERT_TRUE(WriteText(in, text));
  ran = RunWith(kTrellic, {"-d", in, Path("nodir/out.bin")});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "Can not open file " + Path("nodir/out.bin") + "\n");
  EXPECT_EQ(ran.out, "");
  ran = RunWith(kTrellic, {"-d", in, "/dev/full"});
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "Can not write file /dev/full\n");
  EXPECT_EQ(ran.out, "");

  // A report that cannot be written says so where it can be read.
  Streams full;
  full.outputPath = "/dev/full";
  ran = RunWith(kTrellic, {"--check", in}, full);
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.err, "Can not write the report to standard output\n");
}

// --map draws the address space, a line a range and a gap, each bar its
// share of the span and at least one character: 200 bytes at the top of a
// 4 GiB span still show. At 100 columns a bar has 100 - 38 - 10 = 52.
TEST_F(TrellicDecodeTest, MapOfTheAddressSpace) {
  const std::string in = Path("in.srec");
  // "abc" at 0 in S3 (08 + 126 = 12E -> D1); 200 bytes of 00 at FFFFFF38 in
  // one S3 record (count 4 + 200 + 1 = CD); start FFFFFF38 (05 + FF + FF +
  // FF + 38 = 33A -> C5).
  const std::string text =
      "S30800000000616263D1\r\n" +
      RecordLine(3, 0xFFFFFF38, std::vector<uint8_t>(200)) +
      "\r\nS705FFFFFF38C5\r\n";
  ASSERT_EQ(RecordLine(3, 0xFFFFFF38, std::vector<uint8_t>(200)).substr(0, 14),
            "S3CDFFFFFF3800");
  ASSERT_TRUE(WriteText(in, text));
  const Ran ran = RunWith("/usr/bin/env",
                          {"COLUMNS=100", kTrellic, "--check", "--map", in});
  EXPECT_EQ(ran.status, 0) << ran.out;
  const std::vector<std::string> lines = Lines(ran.out);
  ASSERT_GE(lines.size(), 3u);
  // The gap 00000003-FFFFFF37 is FFFFFF35 = 4294967093 bytes: 52 * that /
  // 2^32, rounded up, is 52.
  const std::vector<std::string> map(lines.end() - 3, lines.end());
  EXPECT_EQ(
      map, (std::vector<std::string>{
               "map: 00000000-00000002 data          3 #",
               "map: 00000003-FFFFFF37 gap  4294967093 " + std::string(52, '.'),
               "map: FFFFFF38-FFFFFFFF data        200 # <- start"}))
      << ran.out;
  // A small image: 256 bytes of gap in a span of 260 take 52 * 256 / 260,
  // rounded up, = 52 characters; "abc" 1, and "x" at 0103 1 (04 + 01 + 03
  // + 78 = 80 -> 7F).
  ASSERT_TRUE(WriteText(in,
                        "S1060000616263D3\r\n"
                        "S104010378"
                        "7F\r\n"
                        "S9030000FC\r\n"));
  const Ran small = RunWith("/usr/bin/env",
                            {"COLUMNS=100", kTrellic, "--check", "--map", in});
  EXPECT_EQ(small.status, 0) << small.out;
  const std::vector<std::string> smallLines = Lines(small.out);
  ASSERT_GE(smallLines.size(), 3u);
  EXPECT_EQ(
      std::vector<std::string>(smallLines.end() - 3, smallLines.end()),
      (std::vector<std::string>{
          "map: 00000000-00000002 data          3 # <- start",
          "map: 00000003-00000102 gap         256 " + std::string(52, '.'),
          "map: 00000103-00000103 data          1 #"}))
      << small.out;
}

// A file with a problem on every line is reported with the first thousand
// findings and the count of the rest, so that the report (and its memory)
// stays bounded; the closing counts count them all.
TEST_F(TrellicDecodeTest, AReportKeepsAThousandFindings) {
  const std::string in = Path("in.srec");
  std::string text = "S0030000FC\r\n";
  for (int i = 0; i < 1234; ++i) {
    text += "#\r\n";
  }
  ASSERT_TRUE(WriteText(in, text + "S9030000FC\r\n"));
  const Ran ran = RunWith(kTrellic, {"--check", in});
  EXPECT_EQ(ran.status, 1);
  const std::vector<std::string> findings = Findings(ran.out);
  ASSERT_EQ(findings.size(), 1001u);
  EXPECT_EQ(findings[0],
            "line 2: problem: not a record: a line must be blank or begin with "
            "S");
  EXPECT_EQ(findings[999],
            "line 1001: problem: not a record: a line must be blank or begin "
            "with S");
  EXPECT_EQ(findings[1000], "and 234 more");
  EXPECT_NE(ran.out.find("\nproblems: 1234\nwarnings: 0\n"), std::string::npos)
      << ran.out.substr(ran.out.size() - 200);
}

// Under a memory limit, where the bytes must be held, a check gives one
// finding, "memory error", and a report, and decoding one message, with
// status 1 and no output: never an abort from an exception, nor a finding
// for every record after the first that found no room. Where they need
// not be held (records that ascend, decoded to a file or checked), the
// same limit is room enough.
TEST_F(TrellicDecodeTest, AShortageOfMemoryIsOneFinding) {
#if defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the "
                  "limit allows";
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
  GTEST_SKIP() << "AddressSanitizer reserves more address space than the "
                  "limit allows";
#endif
#endif
  const std::string image = Path("image.bin");
  const std::string in = Path("in.srec");
  const std::string twice = Path("twice.srec");
  const std::string out = Path("out.bin");
  // 64 MiB of data, twice what the limit below leaves room for.
  ASSERT_TRUE(WriteBytes(image, RandomBytes(64 << 20, 9)));
  ASSERT_EQ(RunWith(kTrellic, {"-a", "0x10000000", image, in}).status, 0);
  // The same records again after them: the second time round, each byte
  // must be compared with the first.
  {
    std::string records = ReadText(in);
    const size_t end = records.rfind("S7");
    ASSERT_NE(end, std::string::npos);
    const std::string data = records.substr(0, end);
    ASSERT_TRUE(WriteText(twice, data + data + records.substr(end)));
  }
  ASSERT_TRUE(WriteText(out, "precious"));
  const auto limited = [&](const std::string& command) {
    return RunWith("/bin/sh", {"-c", "ulimit -v 40000 && exec " + kTrellic +
                                         " " + command});
  };
  Ran ran = limited("--check " + twice);
  EXPECT_EQ(ran.status, 1) << ran.err;
  const std::vector<std::string> findings = Findings(ran.out);
  ASSERT_EQ(findings.size(), 1u) << ran.out << "\nerr: " << ran.err;
  EXPECT_NE(findings[0].find("problem: memory error"), std::string::npos)
      << findings[0];
  EXPECT_NE(ran.out.find("\nproblems: 1\n"), std::string::npos) << ran.out;
  // To standard output the image is held: it is written after reading.
  ran = limited("--decode " + in + " - >" + out);
  EXPECT_EQ(ran.status, 1) << ran.err;
  EXPECT_NE(ran.err.find(": memory error\n"), std::string::npos) << ran.err;

  ASSERT_TRUE(WriteText(out, "precious"));
  ran = limited("--check " + in);
  EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
  ran = limited("--decode " + in + " " + out);
  EXPECT_EQ(ran.status, 0) << ran.out << ran.err;
  EXPECT_TRUE(ReadText(out) == ReadText(image));
}

// Every job gives the same bytes and report whatever threads it starts:
// none (TRELLIC_THREADS=1), those of the processors the test has, and
// those of eight processors, which start every kind of thread the
// command has for an input this large: reading and decoding ahead, the
// reading thread of a conversion, the encoding threads, the writing
// thread, and the threads that sort and gather records in any order.
TEST_F(TrellicDecodeTest, TheSameOutputWithAndWithoutThreads) {
  // 24 MiB of bytes are 72 MiB of S-records, past where the text is
  // decoded ahead; the shuffled file's 4 MiB are 262144 records, which
  // the sorting shares among threads.
  const std::string bin = Path("in.bin");
  const std::string srec = Path("in.srec");
  const std::string shuffled = Path("shuffled.srec");
  ASSERT_TRUE(WriteBytes(bin, RandomBytes(24 << 20, 30)));
  ASSERT_EQ(RunWith(kTrellic, {"-a", "0x08000000", bin, srec}).status, 0);
  const std::string hex = Path("in.hex");
  ASSERT_EQ(RunWith(kTrellic, {"-O", "ihex", "-o", hex, srec}).status, 0);
  {
    std::string text;
    const std::vector<uint8_t> bytes = RandomBytes(4 << 20, 31);
    constexpr size_t kRecords = (4 << 20) / 16;
    // Record k goes where 40503 k lands modulo kRecords: every record
    // once (40503 is odd), in no order.
    for (size_t k = 0; k < kRecords; ++k) {
      const size_t r = k * 40503 % kRecords;
      text += RecordLine(3, static_cast<uint32_t>(0x10000000 + 16 * r),
                         std::vector<uint8_t>(bytes.begin() + 16 * r,
                                              bytes.begin() + 16 * r + 16)) +
              "\n";
    }
    ASSERT_TRUE(WriteText(shuffled, text + "S70510000000EA\n"));
  }
  struct Job {
    const char* name;
    std::vector<std::string> args;
    const char* output;  // the file it writes, or null: standard output
  };
  const std::string out = Path("out");
  const Job jobs[] = {
      {"write S-records", {bin, out}, "out"},
      {"write S-records with a count", {"-c", "-b", "32", bin, out}, "out"},
      {"decode", {"--decode", "--max-size=0x10000000", srec, out}, "out"},
      {"check", {"--check", "--map", srec}, nullptr},
      {"S-records to Intel HEX", {"-O", "ihex", "-o", out, srec}, "out"},
      {"S-records to S-records", {"-o", out, srec}, "out"},
      {"S-records to raw", {"-O", "binary", "-o", out, srec}, "out"},
      {"decode in any order", {"--decode", shuffled, out}, "out"},
      {"check in any order", {"--check", shuffled}, nullptr},
      {"in any order to Intel HEX", {"-O", "ihex", "-o", out, shuffled}, "out"},
      {"Intel HEX to S-records", {"-o", out, hex}, "out"},
      {"Intel HEX to Intel HEX", {"-O", "ihex", "-o", out, hex}, "out"},
  };
  for (const Job& job : jobs) {
    std::string first;
    for (const char* threads : {"1", "", "8"}) {
      const std::string what =
          std::string(job.name) + ", TRELLIC_THREADS=" + threads;
      if (*threads != '\0') {
        setenv("TRELLIC_THREADS", threads, 1);
      } else {
        unsetenv("TRELLIC_THREADS");
      }
      const Ran ran = RunWith(kTrellic, job.args);
      unsetenv("TRELLIC_THREADS");
      EXPECT_EQ(ran.status, 0) << what << ": " << ran.err;
      const std::string result =
          job.output != nullptr ? ReadText(Path(job.output)) : ran.out;
      ASSERT_GT(result.size(), 100u) << what;
      if (first.empty()) {
        first = result;
      } else {
        EXPECT_TRUE(result == first) << what << ": differs from no threads";
      }
    }
  }
}

}  // namespace
}  // namespace srecord_test

}  // namespace trellic
