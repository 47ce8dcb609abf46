// TI-TXT files: the writer's lines worked out by hand, the reader against
// sound, odd and damaged files, and both against srec_cat, which reads and
// writes the format (-Texas_Instruments_TeXT). A TI-TXT file has no
// checksum: what each line holds is read off it directly.

#include "srecord/ti_txt.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "srecord/ihex.h"
#include "tests/formats/ti_txt/damaged_ti_txt.h"
#include "tests/test_support.h"

namespace trellic {
namespace srecord_test {
namespace {

using namespace std::string_literals;

const std::string SREC_CAT = "/usr/bin/srec_cat";

bool HaveSrecCat() { return access(SREC_CAT.c_str(), X_OK) == 0; }

// "line 3, problem: not hexadecimal at column 4".
std::vector<std::string> Describe(const FindingList& report) {
  std::vector<std::string> texts;
  for (const Finding& finding : report.kept) {
    texts.push_back("line " + std::to_string(finding.line) +
                    (finding.problem ? ", problem: " : ", warning: ") +
                    finding.text);
  }
  return texts;
}

// Reads `text` (any bytes); -1 if no stream could be had.
int ReadTiTxt(TiTxtReader& reader, const std::string& text) {
  FILE* stream = std::tmpfile();
  if (stream == nullptr) {
    return -1;
  }
  std::fwrite(text.data(), 1, text.size(), stream);
  std::rewind(stream);
  const int result = reader.ReadImage(stream);
  std::fclose(stream);
  return result;
}

// The bytes `image` holds, in order, as uppercase digits, a space between
// two ranges.
std::string HeldHex(const MemoryImage& image) {
  static const char DIGITS[] = "0123456789ABCDEF";
  std::string text;
  for (const ImageRange& range : HeldRanges(image)) {
    if (!text.empty()) {
      text += ' ';
    }
    for (uint64_t a = range.first; a <= range.last; ++a) {
      const uint8_t byte = image.ByteAt(static_cast<uint32_t>(a));
      text += DIGITS[byte >> 4];
      text += DIGITS[byte & 15];
    }
  }
  return text;
}

// An image of runs, each put on its own (origins: none).
struct Piece {
  uint32_t address;
  std::vector<uint8_t> bytes;
};
void PutRuns(MemoryImage& image, const std::vector<Piece>& runs) {
  for (const Piece& run : runs) {
    ASSERT_EQ(image.Put(run.address, run.bytes.data(),
                        static_cast<uint32_t>(run.bytes.size()), ImageOrigin()),
              MemoryImage::PutResult::STORED);
  }
}

// What the writer writes of `image`; "<failed>" and the findings if it
// fails.
std::string Written(const MemoryImage& image, int32_t bytesPerLine,
                    int32_t lineEnd) {
  MemoryImage::Reader source(image);
  TiTxtWriter writer(source);
  writer.bytesPerLine = bytesPerLine;
  writer.lineEnd = lineEnd;
  FILE* stream = std::tmpfile();
  if (stream == nullptr) {
    return "<no stream>";
  }
  const int result = writer.WriteTo(stream, "out");
  std::string text = ReadStream(stream);
  std::fclose(stream);
  if (result != 1) {
    text = "<failed>";
    for (const std::string& line : Describe(writer.findings)) {
      text += " " + line;
    }
  }
  return text;
}

std::vector<uint8_t> Counting(uint32_t count, uint8_t from) {
  std::vector<uint8_t> bytes(count);
  for (uint32_t i = 0; i < count; ++i) {
    bytes[i] = static_cast<uint8_t>(from + i);
  }
  return bytes;
}

TEST(TiTxtWriterTest, AddressDigits) {
  const struct {
    uint32_t address;
    int32_t digits;
  } cases[] = {
      {0x0, 4},        {0xFFFF, 4},     // the 16-bit space: 4
      {0x10000, 6},    {0xFFFFFF, 6},   // above it at least 6, as srec_cat
      {0x1000000, 7},  {0xFFFFFFF, 7},  // then as many as the value needs
      {0x10000000, 8}, {0xFFFFFFFF, 8},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TiTxtAddressDigits(c.address), c.digits) << Hex(c.address);
  }
}

// Every expected line worked out from the format, with its reason.
TEST(TiTxtWriterTest, LinesWorkedOutByHand) {
  const struct {
    const char* name;
    std::vector<Piece> runs;
    int32_t bytesPerLine;
    std::vector<std::string> lines;
  } cases[] = {
      // Nothing held: only the end line.
      {"an empty image", {}, 16, {"q"}},
      {"three bytes",
       {{0x0100, {0x01, 0x02, 0x03}}},
       16,
       {"@0100",     // below 0x10000: 4 digits
        "01 02 03",  // one space between two bytes, none at the end
        "q"}},
      {"a full line and one more byte",
       {{0xF000, Counting(17, 0xA0)}},
       16,
       {"@F000", "A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF",
        "B0",  // the 17th byte: the address goes on, no address line
        "q"}},
      {"a gap starts a new address line",
       {{0x0000, {0x11, 0x22}}, {0x0010, {0x33}}},
       16,
       {"@0000", "11 22", "@0010", "33", "q"}},
      {"runs put apart but adjacent are one range",
       {{0x0200, {0x01, 0x02}}, {0x0202, {0x03}}},
       16,
       {"@0200", "01 02 03", "q"}},
      {"the last 16-bit address", {{0xFFFF, {0x5A}}}, 16, {"@FFFF", "5A", "q"}},
      {"the first address past 64 KiB",
       {{0x10000, {0x5A}}},
       16,
       {"@010000", "5A", "q"}},  // 6 digits, a leading zero
      {"a run across 64 KiB needs no new address line",
       {{0xFFFE, {0x01, 0x02, 0x03, 0x04}}},
       16,
       {"@FFFE", "01 02 03 04", "q"}},
      {"an address of 7 digits",
       {{0x08000000, {0xC3}}},
       16,
       {"@8000000", "C3", "q"}},
      {"the last address",
       {{0xFFFFFFFF, {0xEE}}},
       16,
       {"@FFFFFFFF", "EE", "q"}},
      // Lines of 7 counted from the start of the range at 0x0103, not from
      // multiples of 7 or 16.
      {"seven a line, from an odd address",
       {{0x0103, Counting(10, 0x00)}},
       7,
       {"@0103", "00 01 02 03 04 05 06", "07 08 09", "q"}},
      {"one a line", {{0x0001, {0xAB, 0xCD}}}, 1, {"@0001", "AB", "CD", "q"}},
  };
  for (const auto& c : cases) {
    MemoryImage image;
    PutRuns(image, c.runs);
    EXPECT_EQ(Written(image, c.bytesPerLine, LINE_END_LF),
              JoinLines(c.lines, "\n"))
        << c.name;
  }
}

TEST(TiTxtWriterTest, LineEndsAndLimits) {
  MemoryImage image;
  PutRuns(image, {{0x0100, {0x01, 0x02}}});
  // CR LF unless asked otherwise, the "q" line's too.
  MemoryImage::Reader source(image);
  TiTxtWriter writer(source);
  FILE* stream = std::tmpfile();
  ASSERT_NE(stream, nullptr);
  EXPECT_EQ(writer.WriteTo(stream, "out"), 1);
  EXPECT_EQ(ReadStream(stream), "@0100\r\n01 02\r\nq\r\n");
  std::fclose(stream);

  // 256 bytes a line is the most: 256 pairs and 255 spaces.
  MemoryImage wide;
  PutRuns(wide, {{0x0000, std::vector<uint8_t>(300, 0x77)}});
  std::string full;
  for (int i = 0; i < 256; ++i) {
    full += i == 0 ? "77" : " 77";
  }
  std::string rest = "77";  // the 44 bytes left: 300 - 256
  for (int i = 1; i < 44; ++i) {
    rest += " 77";
  }
  EXPECT_EQ(Written(wide, 256, LINE_END_LF),
            "@0000\n" + full + "\n" + rest + "\nq\n");
  for (const int32_t bad : {0, -1, 257}) {
    EXPECT_EQ(Written(wide, bad, LINE_END_LF),
              "<failed> line 0, problem: Invalid record")
        << bad;
  }
}

// WriteFile() puts the file in place whole, or leaves the path as it was.
TEST(TiTxtWriterTest, WritesAFile) {
  TempDir dir;
  MemoryImage image;
  PutRuns(image, {{0x4400, {0x31, 0x40}}});
  MemoryImage::Reader source(image);
  TiTxtWriter writer(source);
  writer.lineEnd = LINE_END_LF;
  const std::string path = dir.Path("out.txt");
  EXPECT_EQ(writer.WriteFile(path.c_str()), 1);
  EXPECT_EQ(ReadText(path), "@4400\n31 40\nq\n");

  MemoryImage::Reader again(image);
  TiTxtWriter failing(again);
  const std::string missing = dir.Path("no/such/folder.txt");
  EXPECT_EQ(failing.WriteFile(missing.c_str()), 0);
  EXPECT_EQ(Describe(failing.findings),
            std::vector<std::string>{"line 0, problem: Can not open file " +
                                     missing});
}

// Whether one of `findings` is a problem.
bool HasProblem(const std::vector<std::string>& findings) {
  for (const std::string& finding : findings) {
    if (finding.find(", problem: ") != std::string::npos) {
      return true;
    }
  }
  return false;
}

// Files that read: what they hold, and the warnings.
TEST(TiTxtReaderTest, SoundAndOddFiles) {
  for (const DamagedTiTxt& c : DamagedTiTxtFiles()) {
    if (HasProblem(c.findings)) {
      continue;
    }
    TiTxtReader reader;
    EXPECT_EQ(ReadTiTxt(reader, c.text), 1) << c.name;
    EXPECT_EQ(Describe(reader.report), c.findings) << c.name;
    EXPECT_EQ(RangesOf(reader.image), c.ranges) << c.name;
    EXPECT_EQ(HeldHex(reader.image), c.bytes) << c.name;
    EXPECT_EQ(reader.endLine, c.endLine) << c.name;
  }
}

// Each file read twice, stopping at the first problem and reading on: a
// file with one problem gives the same either way, and what lies outside
// the damaged line is kept when reading on.
TEST(TiTxtReaderTest, DamagedFiles) {
  for (const DamagedTiTxt& c : DamagedTiTxtFiles()) {
    if (!HasProblem(c.findings)) {
      continue;
    }
    for (const bool stop : {true, false}) {
      TiTxtReader reader;
      reader.stopAtProblem = stop;
      EXPECT_EQ(ReadTiTxt(reader, c.text), 0) << c.name;
      EXPECT_EQ(Describe(reader.report), c.findings)
          << c.name << (stop ? ", stopping" : ", reading on");
      if (!stop) {
        EXPECT_EQ(RangesOf(reader.image), c.ranges) << c.name;
      }
    }
  }
}

TEST(TiTxtReaderTest, StopsAtTheFirstProblemOrReadsOn) {
  const std::string text =
      "@0000\n"
      "00 01\n"
      "0G\n"  // line 3: a bad digit
      "@0010\n"
      "10 11\n"
      "@0000\n"
      "EE\n"  // line 7: 00 was at 0
      "@0020\n"
      "20\n";  // no q
  TiTxtReader stopping;
  EXPECT_EQ(ReadTiTxt(stopping, text), 0);
  EXPECT_EQ(
      Describe(stopping.report),
      std::vector<std::string>{"line 3, problem: not hexadecimal at column 2"});
  EXPECT_EQ(RangesOf(stopping.image), "0-1");
  EXPECT_EQ(stopping.lineNumber, 3);

  TiTxtReader reading;
  reading.stopAtProblem = false;
  EXPECT_EQ(ReadTiTxt(reading, text), 0);
  EXPECT_EQ(Describe(reading.report),
            (std::vector<std::string>{
                "line 3, problem: not hexadecimal at column 2",
                "line 7, problem: data at 00000000 is EE, but line 2 put 00 "
                "there",
                NO_END}));
  EXPECT_EQ(RangesOf(reading.image), "0-1 10-11 20-20");
  EXPECT_EQ(HeldHex(reading.image), "0001 1011 20");
  EXPECT_EQ(reading.report.problems, 2u);
  // Lines 2, 5, 7 (placed, in conflict) and 9; the damaged one not.
  EXPECT_EQ(reading.dataBytes, 6u);
}

TEST(TiTxtReaderTest, ReadingAgainStartsAnew) {
  TiTxtReader reader;
  reader.inputName = "first.txt";
  EXPECT_EQ(ReadTiTxt(reader, "@0100\n41\n0G\n"), 0);
  EXPECT_EQ(ReadTiTxt(reader, "@0200\n42 43\nq\n"), 1);
  EXPECT_EQ(Describe(reader.report), std::vector<std::string>{});
  EXPECT_EQ(RangesOf(reader.image), "200-201");
  EXPECT_EQ(reader.dataBytes, 2u);
  EXPECT_EQ(reader.endLine, 3);
  EXPECT_EQ(reader.lineNumber, 3);
  // The bytes' origin: the input named, and their line.
  ImageOrigin origin;
  ASSERT_TRUE(reader.image.OriginOf(0x201, &origin));
  EXPECT_EQ(reader.image.InputName(origin.input), "first.txt");
  EXPECT_EQ(origin.line, 2);
}

// What the writer writes, the reader reads to the same image: a round trip
// over many lines, batches and a range past 64 KiB.
TEST(TiTxtReaderTest, ReadsWhatTheWriterWrites) {
  MemoryImage image;
  const std::vector<uint8_t> big = RandomBytes(70000, 5);
  PutRuns(image,
          {{0x0000, big}, {0x20000, {0x01}}, {0xFFFFFFF0, Counting(16, 0)}});
  for (const int32_t perLine : {1, 7, 16, 256}) {
    for (const int32_t lineEnd : {LINE_END_CRLF, LINE_END_LF}) {
      const std::string text = Written(image, perLine, lineEnd);
      TiTxtReader reader;
      EXPECT_EQ(ReadTiTxt(reader, text), 1) << perLine;
      EXPECT_EQ(Describe(reader.report), std::vector<std::string>{}) << perLine;
      EXPECT_EQ(RangesOf(reader.image), RangesOf(image)) << perLine;
      EXPECT_EQ(HeldHex(reader.image), HeldHex(image)) << perLine;
      EXPECT_EQ(reader.dataBytes, 70000u + 1 + 16) << perLine;
    }
  }
}

// The image the srec_cat tests use: a gap, a range across 64 KiB, one
// above it at an odd address, one at 7 address digits; random bytes.
struct PeerImage {
  std::vector<Piece> runs = {{0x0100, RandomBytes(40, 1)},
                             {0xFFF0, RandomBytes(0x40, 2)},
                             {0x12345, RandomBytes(33, 3)},
                             {0x08000000, RandomBytes(20, 4)}};
};

// srec_cat writes the image from binary pieces at their offsets.
std::vector<std::string> SrecCatInputs(const TempDir& dir,
                                       const std::vector<Piece>& runs) {
  std::vector<std::string> args;
  for (size_t i = 0; i < runs.size(); ++i) {
    const std::string path = dir.Path("part" + std::to_string(i) + ".bin");
    EXPECT_TRUE(WriteBytes(path, runs[i].bytes));
    args.insert(args.end(),
                {path, "-binary", "-offset", "0x" + Hex(runs[i].address)});
  }
  return args;
}

// srec_cat's TI-TXT, at its default 16 bytes a line and at 7, read by the
// reader to the image it was made from; with its LF line ends and 16 a
// line, the writer's text is srec_cat's character for character (address
// digits, spaces, no trailing space); and without its q it still reads,
// with the warning.
TEST(TiTxtPeerTest, ReadsWhatSrecCatWrites) {
  if (!HaveSrecCat()) {
    GTEST_SKIP() << SREC_CAT << " is not installed";
  }
  TempDir dir;
  const PeerImage peer;
  MemoryImage image;
  PutRuns(image, peer.runs);
  // -line-length counts characters: 7 bytes take 7 * 3 = 21.
  for (const char* lineLength : {"", "21"}) {
    std::vector<std::string> args = SrecCatInputs(dir, peer.runs);
    args.insert(args.end(), {"-o", "-", "-Texas_Instruments_TeXT"});
    if (*lineLength != '\0') {
      args.insert(args.end(), {"-line-length", lineLength});
    }
    const std::string text = RunPeer(SREC_CAT, args);
    TiTxtReader reader;
    EXPECT_EQ(ReadTiTxt(reader, text), 1) << lineLength;
    EXPECT_EQ(Describe(reader.report), std::vector<std::string>{})
        << lineLength;
    EXPECT_EQ(RangesOf(reader.image),
              "100-127 FFF0-1002F 12345-12365 "
              "8000000-8000013")
        << lineLength;
    EXPECT_EQ(HeldHex(reader.image), HeldHex(image)) << lineLength;
    EXPECT_EQ(Written(image, *lineLength != '\0' ? 7 : 16, LINE_END_LF), text)
        << lineLength;

    // Cut short before its "q".
    ASSERT_GE(text.size(), 2u);
    ASSERT_EQ(text.substr(text.size() - 2), "q\n");
    TiTxtReader cut;
    EXPECT_EQ(ReadTiTxt(cut, text.substr(0, text.size() - 2)), 1);
    EXPECT_EQ(Describe(cut.report), std::vector<std::string>{NO_END});
    EXPECT_EQ(cut.endLine, 0);
    EXPECT_EQ(HeldHex(cut.image), HeldHex(image)) << lineLength;
  }
}

// What the writer writes (CR LF, 7 a line, and 16 a line), srec_cat reads
// to the same bytes at the same addresses: compared through its Intel HEX,
// read back with IntelHexReader, and through its binary of the range below
// 64 KiB.
TEST(TiTxtPeerTest, SrecCatReadsWhatTheWriterWrites) {
  if (!HaveSrecCat()) {
    GTEST_SKIP() << SREC_CAT << " is not installed";
  }
  TempDir dir;
  const PeerImage peer;
  MemoryImage image;
  PutRuns(image, peer.runs);
  for (const int32_t perLine : {7, 16}) {
    const std::string name = "ours" + std::to_string(perLine);
    const std::string txt = dir.Path(name + ".txt");
    ASSERT_TRUE(WriteText(txt, Written(image, perLine, LINE_END_CRLF)));
    const std::string hex = dir.Path(name + ".hex");
    RunPeer(SREC_CAT, {txt, "-Texas_Instruments_TeXT", "-o", hex, "-intel"});
    FILE* stream = std::fopen(hex.c_str(), "rb");
    ASSERT_NE(stream, nullptr) << perLine;
    IntelHexReader back;
    EXPECT_EQ(back.ReadImage(stream), 1) << perLine;
    std::fclose(stream);
    EXPECT_EQ(RangesOf(back.image), RangesOf(image)) << perLine;
    EXPECT_EQ(HeldHex(back.image), HeldHex(image)) << perLine;

    // The first range alone as binary, from its first address: its bytes
    // as they were put.
    const std::string bin = dir.Path(name + ".bin");
    RunPeer(SREC_CAT, {txt, "-Texas_Instruments_TeXT", "-crop", "0x100",
                       "0x128", "-offset", "-0x100", "-o", bin, "-binary"});
    const std::string bytes = ReadText(bin);
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()),
              peer.runs[0].bytes)
        << perLine;
  }
}

}  // namespace
}  // namespace srecord_test
}  // namespace trellic
