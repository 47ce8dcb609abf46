// trellic writing S-records with its options, as a user runs it: exact lines
// worked out by hand, refused command lines, the peers reading the output
// back at its addresses, and the standard streams.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace trellic {

namespace srecord_test {
namespace {

const std::string kTrellic = TRELLIC_PATH;
const std::string kUsage = "usage : trellic input-file output-file\n";

std::string Hex8(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "%08X", value);
  return text;
}

class TrellicWriteTest : public ::testing::Test {
 protected:
  std::string In() const { return dir_.Path("in.bin"); }
  std::string Out() const { return dir_.Path("out.srec"); }
  // The operands IN and OUT stand for In() and Out().
  std::vector<std::string> Args(std::vector<std::string> args) const {
    for (auto& arg : args) {
      arg = arg == "IN" ? In() : arg == "OUT" ? Out() : arg;
    }
    return args;
  }
  TempDir dir_;
};

// Every checksum is the one's complement of the low byte of the sum of the
// count, address and data bytes; "abc" is 61 62 63, which add up to 126.
TEST_F(TrellicWriteTest, ExactLines) {
  struct Case {
    const char* name;
    std::string input;
    std::vector<std::string> options;
    std::string output;
  } cases[] = {
      // S3: count 4 + 3 + 1 = 08; 08 + 08 + 126 = 136, complement of 36 is
      // C9. S7: 05 + 08 + 01 = 0E, complement F1.
      {"3 bytes at 08000000 in S3, start 08000100",
       "abc",
       {"-a", "0x08000000", "-e", "0x08000100", "-t", "3"},
       "S0030000FC\r\nS30808000000616263C9\r\nS70508000100F1\r\n"},
      // The start address alone needs 32 bits: 08 + 126 = 12E, complement
      // of 2E is D1.
      {"a start address that needs S3",
       "abc",
       {"--start=0x08000100"},
       "S0030000FC\r\nS30800000000616263D1\r\nS70508000100F1\r\n"},
      // S2 at 010000: count 07; 07 + 01 + 126 = 12E, complement of 2E is
      // D1. The load address is also the start: S8 04 + 01 = 05,
      // complement FA.
      {"forced S2 at 010000",
       "abc",
       {"--type=S2", "--address=0x10000"},
       "S0030000FC\r\nS207010000616263D1\r\nS804010000FA\r\n"},
      // S5 with one record: 03 + 00 + 01 = 04, complement FB.
      {"an S5 count",
       "abc",
       {"--count"},
       "S0030000FC\r\nS1060000616263D3\r\nS5030001FB\r\nS9030000FC\r\n"},
      {"line feeds only",
       "abc",
       {"--line-end=lf"},
       "S0030000FC\nS1060000616263D3\nS9030000FC\n"},
      // "boot" is 62 6F 6F 74 = 1B4; count 07; 1BB, complement of BB is 44.
      {"a header text",
       "abc",
       {"--header=boot"},
       "S0070000626F6F7444\r\nS1060000616263D3\r\nS9030000FC\r\n"},
      // 05 + 61 + 62 = C8, complement 37; then 04 + 02 + 63 = 69,
      // complement 96.
      {"two bytes a record",
       "abc",
       {"-b", "2"},
       "S0030000FC\r\nS1050000616237\r\nS10400026396\r\n"
       "S9030000FC\r\n"},
      // Header "hi": 05 + 68 + 69 = D6, complement 29. S3 07 + 08 + 61 + 62
      // = D2, complement 2D; S3 06 + 08 + 02 + 63 = 73, complement 8C.
      // S5 of 2: 03 + 02 = 05, complement FA.
      {"every writing option at once",
       "abc",
       {"-a", "0x08000000", "-e", "0x08000100", "-t3", "-b2", "-Hhi", "-c",
        "--line-end", "lf"},
       "S0050000686929\nS3070800000061622D\nS30608000002638C\nS5030002FA\n"
       "S70508000100F1\n"},
      // No data: the types still come from the load (and start) address.
      {"an empty image at 08000000",
       "",
       {"-a", "0x08000000", "-c"},
       "S0030000FC\r\nS5030000FC\r\nS70508000000F2\r\n"},
      // One byte at FFFFFFFF: 06 + FF * 4 + 5A = 06 + 3FC + 5A = 45C,
      // complement of 5C is A3. S7: 05 + 3FC = 401, complement FE.
      {"the last address there is",
       "Z",
       {"-a", "0xFFFFFFFF"},
       "S0030000FC\r\nS306FFFFFFFF5AA3\r\nS705FFFFFFFFFE\r\n"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteText(In(), c.input));
    std::vector<std::string> args = c.options;
    args.push_back(In());
    args.push_back(Out());
    const Ran ran = RunWith(kTrellic, args);
    EXPECT_EQ(ran.status, 0) << c.name << ": " << ran.out << ran.err;
    EXPECT_EQ(ran.out + ran.err, "") << c.name;
    EXPECT_EQ(ReadText(Out()), c.output) << c.name;
  }
}

// An S6 count, and record bytes past the 16 of the default.
TEST_F(TrellicWriteTest, ExactLinesOfLargerImages) {
  // 65536 zero bytes one a record: 65536 S1 records, too many for S5. The
  // last at FFFF: 04 + FF + FF = 202, complement of 02 is FD. S6 of
  // 010000: 04 + 01 = 05, complement FA.
  ASSERT_TRUE(WriteBytes(In(), std::vector<uint8_t>(0x10000)));
  Ran ran = RunWith(kTrellic, {"-b", "1", "-c", In(), Out()});
  ASSERT_EQ(ran.status, 0) << ran.out;
  std::string text = ReadText(Out());
  const std::string tail = "S104FFFF00FD\r\nS604010000FA\r\nS9030000FC\r\n";
  ASSERT_GE(text.size(), tail.size());
  EXPECT_EQ(text.substr(text.size() - tail.size()), tail);
  EXPECT_EQ(Lines(text).size(), 0x10000u + 3);

  // 252 zero bytes in one S1 record: count FF; FF + 0 = FF, complement 00.
  ASSERT_TRUE(WriteBytes(In(), std::vector<uint8_t>(252)));
  ran = RunWith(kTrellic, {"--record-bytes=252", In(), Out()});
  ASSERT_EQ(ran.status, 0) << ran.out;
  EXPECT_EQ(ReadText(Out()), "S0030000FC\r\nS1FF0000" + std::string(504, '0') +
                                 "00\r\nS9030000FC\r\n");
}

// Each refusal: status 1, its one line (with the usage line where the
// command line is malformed), on standard output, or on standard error when
// the records would go to standard output; and no output file created, nor
// an existing one touched.
TEST_F(TrellicWriteTest, RefusedCommandLines) {
  const std::string header253(253, 'h');
  // A file with a length but no blocks: 16 MiB, one byte a record.
  const std::string sparse = dir_.Path("sparse.bin");
  const int fd = open(sparse.c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 16777216), 0);
  close(fd);
  struct Case {
    const char* name;
    std::string input;  // content of in.bin
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {"unknown option",
       "abc",
       {"--bogus", "IN", "OUT"},
       "unknown option --bogus\n" + kUsage},
      {"missing value",
       "abc",
       {"IN", "OUT", "-a"},
       "option --address needs a value\n" + kUsage},
      {"value for a flag",
       "abc",
       {"--count=yes", "IN", "OUT"},
       "option --count takes no value\n" + kUsage},
      {"not a number",
       "abc",
       {"-a", "0x8g", "IN", "OUT"},
       "--address \"0x8g\": not a number\n"},
      {"octal-looking trailing text",
       "abc",
       {"-e", "0777x", "IN", "OUT"},
       "--start \"0777x\": not a number\n"},
      {"over 32 bits",
       "abc",
       {"-a", "0x100000000", "IN", "OUT"},
       "--address \"0x100000000\": over 32 bits\n"},
      {"type 4",
       "abc",
       {"-t", "4", "IN", "OUT"},
       "--type \"4\": not auto, 1, 2 or 3\n"},
      {"no bytes a record",
       "abc",
       {"-b", "0", "IN", "OUT"},
       "--record-bytes \"0\": not 1 to 252\n"},
      {"header of 253 bytes",
       "abc",
       {"-H", header253, "IN", "OUT"},
       "--header: 253 bytes, more than 252\n"},
      {"line end cr",
       "abc",
       {"--line-end=cr", "IN", "OUT"},
       "--line-end \"cr\": not crlf or lf\n"},
      {"fill is for decoding",
       "abc",
       {"--fill=0", "IN", "OUT"},
       "--fill applies to --decode and -o only\n"},
      {"start too wide for S1",
       "abc",
       {"-t1", "-e", "0x10000", "IN", "OUT"},
       "--type S1: start address 00010000 does not fit\n"},
      // The settings against the input's length.
      {"one byte past FFFFFFFF",
       std::string(17, 'x'),
       {"-a", "0xFFFFFFF0", "IN", "OUT"},
       "--address FFFFFFF0: 17 bytes run past address FFFFFFFF\n"},
      {"data too high for S1",
       "abc",
       {"-t", "1", "-a", "0xFFFE", "IN", "OUT"},
       "--type S1: highest data address 00010000 does not fit\n"},
      {"data too high for S2",
       "abc",
       {"-t", "2", "-a", "0xFFFFFE", "IN", "OUT"},
       "--type S2: highest data address 01000000 does not fit\n"},
      {"251 bytes a record for an S3 image",
       "abc",
       {"-a", "0x08000000", "-b", "251", "IN", "OUT"},
       "--record-bytes 251: S3 records hold at most 250 data bytes\n"},
      {"more records than S6 counts",
       "",
       {"-b", "1", "-c", sparse, "OUT"},
       "--count: 16777216 data records, more than S6 can count\n"},
      {"wrong operand count with options", "abc", {"-c", "IN"}, kUsage},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteText(In(), c.input));
    const std::vector<std::string> args = Args(c.args);
    std::remove(Out().c_str());
    Ran ran = RunWith(kTrellic, args);
    EXPECT_EQ(ran.status, 1) << c.name;
    EXPECT_EQ(ran.out, c.message) << c.name;
    EXPECT_EQ(ran.err, "") << c.name;
    EXPECT_FALSE(Exists(Out())) << c.name;

    ASSERT_TRUE(WriteText(Out(), "precious"));
    ran = RunWith(kTrellic, args);
    EXPECT_EQ(ran.status, 1) << c.name;
    EXPECT_EQ(ReadText(Out()), "precious") << c.name;
    EXPECT_EQ(ReadText(In()), c.input) << c.name;
    std::remove(Out().c_str());
    EXPECT_EQ(dir_.Entries().size(), 2u) << c.name << ": a stray file";

    // With the records bound for standard output, the same words go to
    // standard error, and nothing reaches the data stream.
    if (args.back() == Out() && c.message != kUsage) {
      std::vector<std::string> toStdout = args;
      toStdout.back() = "-";
      ran = RunWith(kTrellic, toStdout);
      EXPECT_EQ(ran.status, 1) << c.name << " to -";
      EXPECT_EQ(ran.out, "") << c.name << " to -";
      EXPECT_EQ(ran.err, c.message) << c.name << " to -";
    }
  }
}

struct PeerCase {
  uint32_t address;
  const char* type;  // --type
  int recordBytes;
  size_t size;
  int dataType;  // what the data lines must be
};

// objcopy, srec_cat, srec_info and objdump, which no one here wrote, read
// the very input bytes back at the very addresses, and the start address.
// A file that looks like another format is still written as raw bytes, as
// the two-operand form always did, with a warning that names its kind and
// the command that reads it; -I binary says the bytes are meant.
TEST_F(TrellicWriteTest, FileOfAnotherKindIsWrittenAsRawBytes) {
  struct Case {
    const char* name;
    const char* file;
    std::string content;
    const char* kind;
    const char* as;  // what the -o form reads it as
  } cases[] = {
      {"ELF", "fw.elf",
       std::string("\x7F"
                   "ELF",
                   4),
       "an ELF file", "ELF"},
      {"S-records", "fw.s19", "S9030000FC\n", "an S-record file", "S-records"},
      {"Intel HEX", "fw.hex", ":00000001FF\n", "an Intel HEX file",
       "Intel HEX"},
      {"TI-TXT", "fw.txt", "@1000\n01 02\nq\n", "a TI-TXT file", "TI-TXT"},
  };
  for (const auto& c : cases) {
    const std::string in = dir_.Path(c.file);
    ASSERT_TRUE(WriteText(in, c.content));
    Ran ran = RunWith(kTrellic, {in, Out()});
    EXPECT_EQ(ran.status, 0) << c.name;
    EXPECT_EQ(ran.out, "") << c.name;
    EXPECT_EQ(ran.err, in + " is " + c.kind +
                           "; its bytes are written as raw data (trellic -o " +
                           Out() + " " + in + " reads it as " + c.as + ")\n")
        << c.name;
    const std::string warned = ReadText(Out());
    ran = RunWith(kTrellic, {"-I", "binary", in, Out()});
    EXPECT_EQ(ran.status, 0) << c.name;
    EXPECT_EQ(ran.out + ran.err, "") << c.name;
    EXPECT_EQ(ReadText(Out()), warned) << c.name;
  }
  // The ELF file's four bytes are the data at 0: count 07 (address 2, data
  // 4, checksum 1); 07+7F+45+4C+46 = 15D, whose low byte's complement is
  // A2.
  ASSERT_EQ(RunWith(kTrellic, {dir_.Path("fw.elf"), Out()}).status, 0);
  EXPECT_NE(ReadText(Out()).find("S10700007F454C46A2\r\n"), std::string::npos);
  // Standard input is named as such; a pipe's first bytes tell its kind.
  const std::string elf(
      "\x7F"
      "ELF",
      4);
  Streams piped;
  piped.pipeInput = &elf;
  Ran ran = RunWith(kTrellic, {"-", Out()}, piped);
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.err.rfind("- (standard input) is an ELF file; ", 0), 0u)
      << ran.err;
  // Raw bytes of no kind: no warning.
  ASSERT_TRUE(WriteText(In(), "abc"));
  ran = RunWith(kTrellic, {In(), Out()});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out + ran.err, "");
  // Any other -I is refused before anything is opened.
  for (const char* format : {"srec", "elf", "ihex", "ti-txt"}) {
    ran = RunWith(kTrellic, {"-I", format, dir_.Path("missing"), Out()});
    EXPECT_EQ(ran.status, 1) << format;
    EXPECT_EQ(ran.out, "--input-format \"" + std::string(format) +
                           "\": trellic INPUT OUTPUT reads raw bytes (binary) "
                           "only; trellic -o OUTPUT INPUT reads " +
                           format + "\n")
        << format;
  }
}

TEST_F(TrellicWriteTest, PeersReadTheOutputBack) {
  const PeerCase cases[] = {
      {0, "auto", 16, 1000, 1},
      {0x10000, "auto", 16, 1000, 2},
      {0x08000000, "auto", 250, 5000, 3},
      // Ends exactly at FFFFFFFF.
      {0xFFFFFFFFu - 999, "auto", 7, 1000, 3},
      {0xFFF0, "1", 252, 16, 1},
      {0x1000, "2", 251, 2000, 2},
      {0, "3", 1, 300, 3},
      {0x08000000, "S3", 33, 70000, 3},
  };
  const std::string back = dir_.Path("back.bin");
  for (const auto& c : cases) {
    const std::string name = Hex8(c.address) + " type " + c.type + ", " +
                             std::to_string(c.recordBytes) + " a record";
    const std::vector<uint8_t> image = RandomBytes(c.size, c.address + c.size);
    ASSERT_TRUE(WriteBytes(In(), image));
    // A start address inside the image, so that it fits the type.
    const auto start = static_cast<uint32_t>(c.address + c.size / 2);
    const Ran ran =
        RunWith(kTrellic, {"-a", "0x" + Hex8(c.address), "-e",
                           std::to_string(start), "-t", c.type, "-b",
                           std::to_string(c.recordBytes), In(), Out()});
    ASSERT_EQ(ran.status, 0) << name << ": " << ran.out;

    // objcopy's binary begins at the lowest address.
    Ran peer = RunWith("/usr/bin/objcopy",
                       {"-I", "srec", "-O", "binary", Out(), back});
    ASSERT_EQ(peer.status, 0) << name << ": " << peer.err;
    EXPECT_TRUE(ReadText(back) == ReadText(In())) << name << ": objcopy";
    // srec_cat's begins at address 0: shift the image down to it.
    peer = RunWith(
        "/usr/bin/srec_cat",
        {Out(), "-offset", "-0x" + Hex8(c.address), "-o", "-", "-binary"});
    ASSERT_EQ(peer.status, 0) << name << ": " << peer.err;
    EXPECT_TRUE(peer.out == ReadText(In())) << name << ": srec_cat";
    // srec_info names the range and the start address; it prints as many
    // digits as the record type has.
    peer = RunWith("/usr/bin/srec_info", {Out()});
    ASSERT_EQ(peer.status, 0) << name << ": " << peer.err;
    EXPECT_NE(peer.out.find("Execution Start Address: " + Hex8(start)),
              std::string::npos)
        << name << ": " << peer.out;
    const size_t data = peer.out.find("Data:");
    unsigned first = 0;
    unsigned last = 0;
    ASSERT_NE(data, std::string::npos) << name << ": " << peer.out;
    ASSERT_EQ(
        std::sscanf(peer.out.c_str() + data, "Data: %x - %x", &first, &last), 2)
        << name << ": " << peer.out;
    EXPECT_EQ(first, c.address) << name;
    EXPECT_EQ(last, c.address + c.size - 1) << name;
    peer = RunWith("/usr/bin/objdump", {"-f", Out()});
    ASSERT_EQ(peer.status, 0) << name << ": " << peer.err;
    char startText[32];
    std::snprintf(startText, sizeof startText, "start address 0x%08x", start);
    EXPECT_NE(peer.out.find(startText), std::string::npos)
        << name << ": " << peer.out;

    // One record type, and records of the size asked for: the count byte
    // of every data line but the last is the address bytes, the data bytes
    // and the checksum.
    const std::vector<std::string> lines = Lines(ReadText(Out()));
    const int addressBytes = c.dataType + 1;
    char full[8];
    std::snprintf(full, sizeof full, "S%d%02X", c.dataType,
                  addressBytes + c.recordBytes + 1);
    ASSERT_EQ(lines.size(), 2 + (c.size + c.recordBytes - 1) / c.recordBytes)
        << name;
    for (size_t i = 1; i + 2 < lines.size(); ++i) {
      ASSERT_EQ(lines[i].substr(0, 4), full) << name << ", line " << i + 1;
    }
    EXPECT_EQ(lines.back().substr(0, 2), "S" + std::to_string(10 - c.dataType))
        << name;
  }
}

// "-" reads standard input whole (a pipe works) and writes standard output;
// "/dev/stdout" is the descriptor the command was given, so ">>" appends.
TEST_F(TrellicWriteTest, StandardInputAndOutput) {
  const std::string abc = "S0030000FC\r\nS1060000616263D3\r\nS9030000FC\r\n";
  Streams streams;
  const std::string pipeText = "abc";
  streams.pipeInput = &pipeText;
  Ran ran = RunWith(kTrellic, {"-", Out()}, streams);
  EXPECT_EQ(ran.status, 0) << ran.out;
  EXPECT_EQ(ReadText(Out()), abc);

  // More than a pipe holds at once.
  const std::vector<uint8_t> big = RandomBytes(300000, 7);
  const std::string bigText(big.begin(), big.end());
  streams.pipeInput = &bigText;
  ran = RunWith(kTrellic, {"-a", "0x08000000", "-", "-"}, streams);
  ASSERT_EQ(ran.status, 0) << ran.err;
  EXPECT_EQ(ran.err, "");
  ASSERT_TRUE(WriteText(Out(), ran.out));
  const std::string back = dir_.Path("back.bin");
  ASSERT_EQ(
      RunWith("/usr/bin/objcopy", {"-I", "srec", "-O", "binary", Out(), back})
          .status,
      0);
  EXPECT_TRUE(ReadText(back) == bigText);
  // At its address, even one that is no page's start, and refused where
  // it would run past FFFFFFFF, as the same bytes from a file are.
  ASSERT_TRUE(WriteText(In(), bigText));
  for (const char* address : {"0x08000001", "0xFFFFF000"}) {
    const Ran fromPipe = RunWith(kTrellic, {"-a", address, "-", "-"}, streams);
    const Ran fromFile = RunWith(kTrellic, {"-a", address, In(), "-"});
    EXPECT_EQ(fromPipe.status, fromFile.status) << address;
    EXPECT_TRUE(fromPipe.out == fromFile.out) << address;
    EXPECT_EQ(fromPipe.err, fromFile.err) << address;
  }

  // Records on standard output, and nothing else.
  ASSERT_TRUE(WriteText(In(), "abc"));
  for (const std::string output : {"-", "/dev/stdout"}) {
    ran = RunWith(kTrellic, {In(), output});
    EXPECT_EQ(ran.status, 0) << output;
    EXPECT_EQ(ran.out, abc) << output;
    EXPECT_EQ(ran.err, "") << output;

    // Appended to what the shell's ">>" opened.
    const std::string log = dir_.Path("log");
    ASSERT_TRUE(WriteText(log, "earlier\n"));
    Streams append;
    append.outputPath = log;
    ran = RunWith(kTrellic, {In(), output}, append);
    EXPECT_EQ(ran.status, 0) << output;
    EXPECT_EQ(ReadText(log), "earlier\n" + abc) << output;

    // The command's and the library's messages go to standard error.
    ran = RunWith(kTrellic, {dir_.Path("missing"), output});
    EXPECT_EQ(ran.status, 1) << output;
    EXPECT_EQ(ran.out, "") << output;
    EXPECT_EQ(ran.err, "file not found\n") << output;
    Streams full;
    full.outputPath = "/dev/full";
    ran = RunWith(kTrellic, {In(), output}, full);
    EXPECT_EQ(ran.status, 1) << output;
    EXPECT_EQ(ran.err, "Can not write file " + output) << output;
  }
  // Other names of the file standard output writes to: messages go to
  // standard error there too, so that none lands among the records (or in
  // a decoded image).
  const std::string log = dir_.Path("log");
  const std::string damaged = dir_.Path("damaged.srec");
  ASSERT_TRUE(WriteText(damaged, "S1060000616263D4\r\n"));
  for (const std::string& output :
       std::vector<std::string>{"/dev/fd/1", "/proc/self/fd/1", log}) {
    ASSERT_TRUE(WriteText(log, "earlier\n"));
    Streams append;
    append.outputPath = log;
    ran = RunWith(kTrellic, {dir_.Path("missing"), output}, append);
    EXPECT_EQ(ran.status, 1) << output;
    EXPECT_EQ(ran.err, "file not found\n") << output;
    ran = RunWith(kTrellic, {"--decode", damaged, output}, append);
    EXPECT_EQ(ran.status, 1) << output;
    EXPECT_EQ(ran.err,
              "line 1: Check sum error: the record says D4, its bytes give "
              "D3\n")
        << output;
    EXPECT_EQ(ReadText(log), "earlier\n") << output;
  }

  // A file really named "-", given with its folder.
  ran = RunWith(kTrellic, {In(), dir_.Path("-")});
  EXPECT_EQ(ran.status, 0);
  EXPECT_EQ(ran.out, "");
  EXPECT_EQ(ReadText(dir_.Path("-")), abc);
}

TEST_F(TrellicWriteTest, StandardInputOfALongRegularFile) {
  // 2 GiB without blocks, as standard input: a regular file, streamed as
  // when it is named, so taken (the writing begins, and fails at once on a
  // full device); placed where it runs past FFFFFFFF, refused.
  const int fd = open(In().c_str(), O_WRONLY | O_CREAT, 0600);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(ftruncate(fd, 2147483648LL), 0);
  close(fd);
  Streams streams;
  streams.inputPath = In();
  Ran ran = RunWith(kTrellic, {"-", "/dev/full"}, streams);
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.out, "Can not write file /dev/full");
  ran = RunWith(kTrellic, {"-a", "0x80000001", "-", Out()}, streams);
  EXPECT_EQ(ran.status, 1);
  EXPECT_EQ(ran.out,
            "--address 80000001: 2147483648 bytes run past address "
            "FFFFFFFF\n");
  EXPECT_FALSE(Exists(Out()));
}

// The keys ("Name", "State", ...) of a /proc/<pid>/status text.
std::vector<std::string> StatusKeys(const std::string& text) {
  std::vector<std::string> keys;
  for (const auto& line : Lines(text)) {
    keys.push_back(line.substr(0, line.find(':')));
  }
  return keys;
}

// A file that reports a length of 0 but has content converts whole.
TEST_F(TrellicWriteTest, FileWithoutASizeConvertsWhole) {
  const Ran ran = RunWith(kTrellic, {"/proc/self/status", Out()});
  ASSERT_EQ(ran.status, 0) << ran.out;
  const std::string back = dir_.Path("back.bin");
  ASSERT_EQ(
      RunWith("/usr/bin/objcopy", {"-I", "srec", "-O", "binary", Out(), back})
          .status,
      0);
  // trellic's own status: every field this process's status has, in order,
  // to the last line.
  const std::string text = ReadText(back);
  EXPECT_EQ(text.substr(0, 14), "Name:\ttrellic\n");
  EXPECT_EQ(StatusKeys(text), StatusKeys(ReadText("/proc/self/status")));
  EXPECT_EQ(text.back(), '\n');
}

// Closed standard descriptors: the input must not become standard output,
// and a closed stream is an error, not a quiet success.
TEST_F(TrellicWriteTest, ClosedStandardDescriptors) {
  const std::string abc = "S0030000FC\r\nS1060000616263D3\r\nS9030000FC\r\n";
  ASSERT_TRUE(WriteText(In(), "abc"));
  for (const std::string output : {"/dev/stdout", "-"}) {
    Streams closed;
    closed.closeOutput = true;
    const Ran ran = RunWith(kTrellic, {In(), output}, closed);
    EXPECT_EQ(ran.status, 1) << output;
    EXPECT_EQ(ran.err, "Can not write file " + output) << output;
    EXPECT_EQ(ReadText(In()), "abc") << output;
  }
  {
    // A path to descriptor 1 names whatever has that number: without care,
    // the input itself.
    Streams closed;
    closed.closeOutput = true;
    RunWith(kTrellic, {In(), "/dev/fd/1"}, closed);
    EXPECT_EQ(ReadText(In()), "abc");
  }
  {
    const std::string srec = dir_.Path("abc.srec");
    ASSERT_TRUE(WriteText(srec, abc));
    Streams closed;
    closed.closeOutput = true;
    const Ran ran =
        RunWith(kTrellic, {"--decode", srec, "/dev/stdout"}, closed);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.err, "Can not write file /dev/stdout\n");
    EXPECT_EQ(ReadText(srec), abc);
  }
  {
    // All three closed: a file output is still written.
    Streams closed;
    closed.closeInput = closed.closeOutput = closed.closeError = true;
    const Ran ran = RunWith(kTrellic, {In(), Out()}, closed);
    EXPECT_EQ(ran.status, 0);
    EXPECT_EQ(ReadText(Out()), abc);
    EXPECT_EQ(ReadText(In()), "abc");
  }
  {
    // A closed standard input is a read error, not an empty image.
    Streams closed;
    closed.closeInput = true;
    const Ran ran = RunWith(kTrellic, {"-", Out()}, closed);
    EXPECT_EQ(ran.status, 1);
    EXPECT_EQ(ran.out, "read error\n");
    std::remove(Out().c_str());
    EXPECT_FALSE(Exists(Out()));
  }
}

TEST_F(TrellicWriteTest, HelpAndVersion) {
  ASSERT_TRUE(WriteText(In(), "abc"));
  for (const std::string help : {"--help", "-h"}) {
    const Ran ran = RunWith(kTrellic, {help, In(), Out()});
    EXPECT_EQ(ran.status, 0) << help;
    EXPECT_EQ(ran.out.substr(0, 51),
              "usage : trellic [OPTION]... input-file output-file\n")
        << help;
    for (const char* option :
         {"-a, --address=ADDR", "-e, --start=ADDR", "-t, --type=TYPE",
          "-b, --record-bytes=N", "-H, --header=TEXT", "-c, --count",
          "--line-end=crlf|lf", "-d, --decode", "--check", "--fill=BYTE",
          "--max-size=N", "-h, --help", "-V, --version"}) {
      EXPECT_NE(ran.out.find(option), std::string::npos) << option;
    }
    EXPECT_EQ(ran.err, "");
    EXPECT_FALSE(Exists(Out())) << help;
  }
  for (const std::string version : {"--version", "-V"}) {
    const Ran ran = RunWith(kTrellic, {version});
    EXPECT_EQ(ran.status, 0) << version;
    EXPECT_EQ(ran.out, std::string("trellic ") + TRELLIC_VERSION + "\n")
        << version;
  }
}

}  // namespace
}  // namespace srecord_test

}  // namespace trellic
