// Tekhex: the checksum against records objcopy wrote, the writer's lines
// worked out by hand, the reader against files objcopy wrote and a table of
// damaged records, each with its line and its words.

#include "srecord/tekhex.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "srecord/image_format.h"
#include "tests/test_support.h"

namespace trellic {
namespace srecord_test {
namespace {

// Records as objcopy 2.40 wrote them (-I binary -O tekhex, symbols added
// with --add-symbol): each carries the checksum objcopy computed.
TEST(TekhexChecksumTest, AsObjcopyComputesIt) {
  for (const char* record : {
           "%4B624512340000102030405060708090A0B0C0D0E0F101112131415161718191"
           "A1B1C1D1E1F",
           "%1830E5.data1512340512540",         // . and lowercase letters
           "%1F3025.data40_binary_t_bin_st10",  // _
           "%123645.data43a$b10",               // $
           "%123695.data43c%d10",               // % in a name
           "%0781010",
       }) {
    const std::string text = record;
    const uint32_t said =
        static_cast<uint32_t>(std::stoul(text.substr(4, 2), nullptr, 16));
    EXPECT_EQ(TekhexChecksum(text.data(), text.size()), said) << record;
  }
  EXPECT_EQ(TekhexCharacterValue('9'), 9);
  EXPECT_EQ(TekhexCharacterValue('Z'), 35);
  EXPECT_EQ(TekhexCharacterValue('z'), 65);
  for (const char none : {'*', ' ', '-', '@', '\0'}) {
    EXPECT_EQ(TekhexCharacterValue(none), -1) << none;
  }
}

struct Piece {
  uint32_t address;
  std::vector<uint8_t> bytes;
};

std::string Written(const std::vector<Piece>& runs, int32_t bytesPerLine,
                    bool hasStart, uint32_t start) {
  MemoryImage image;
  for (const Piece& run : runs) {
    EXPECT_EQ(image.Put(run.address, run.bytes.data(),
                        static_cast<uint32_t>(run.bytes.size()), ImageOrigin()),
              MemoryImage::PutResult::STORED);
  }
  MemoryImage::Reader source(image);
  TekhexWriter writer(source);
  writer.bytesPerLine = bytesPerLine;
  writer.hasStart = hasStart;
  writer.start = start;
  FILE* stream = std::tmpfile();
  if (stream == nullptr) {
    return "<no stream>";
  }
  const int wrote = writer.WriteTo(stream, "out");
  const std::string text = ReadStream(stream);
  std::fclose(stream);
  if (wrote == 0) {
    return "<failed> " + (writer.findings.kept.empty()
                              ? std::string()
                              : writer.findings.kept[0].text);
  }
  return text;
}

TEST(TekhexWriterTest, LinesAsWorkedOut) {
  // 01 02 03 at FFF0 and AA at 12345, two bytes a record, start 12345.
  EXPECT_EQ(Written({{0xFFF0, {1, 2, 3}}, {0x12345, {0xAA}}}, 2, true, 0x12345),
            // body 4FFF00102, 9 + 5 = 0E characters after %; 0+E + 6 +
            // 4+F+F+F+0 + 0+1+0+2 = 48
            "%0E6484FFF00102\n"
            // the last of the range, shorter: 0+C + 6 + 4+F+F+F+2 + 0+3 = 48
            "%0C6484FFF203\n"
            // 0+D + 6 + 5+1+2+3+4+5 + A+A = 3B
            "%0D63B512345AA\n"
            // .sec1 from FFF0 up to FFF3: 1+6 + 3 + 5 + .(38) s(58) e(44)
            // c(42) 1 + 1 + 4+F+F+F+0 + 4+F+F+F+3 = 300, 2C
            "%1632C5.sec114FFF04FFF3\n"
            // 1+8 + 3 + 5+38+58+44+42+2 + 1 + 5+1+2+3+4+5 + 5+1+2+3+4+6 =
            // 243, F3
            "%183F35.sec21512345512346\n"
            // the start: 0+B + 8 + 5+1+2+3+4+5 = 27
            "%0B827512345\n");
  // No start address: 0, as objcopy writes it; a range that ends at
  // FFFFFFFF ends its section at 100000000, a number of 9 digits.
  const std::string last = Written({{0xFFFFFFFF, {0x00}}}, 16, false, 0);
  EXPECT_EQ(Lines(last).size(), 3u) << last;
  EXPECT_NE(last.find(".sec118FFFFFFFF9100000000\n"), std::string::npos)
      << last;
  EXPECT_NE(last.find("%0781010\n"), std::string::npos) << last;
  // A full record: 5 + 9 + 240 = 254 characters, FE.
  const std::string full =
      Written({{0xFFFFFF00, std::vector<uint8_t>(120, 0x5A)}}, 120, false, 0);
  EXPECT_EQ(full.substr(0, 4), "%FE6") << full;
  EXPECT_EQ(Lines(full)[0].size(), 255u);
  for (const int32_t bad : {0, 121}) {
    EXPECT_EQ(Written({{0, {1}}}, bad, false, 0), "<failed> Invalid record")
        << bad;
  }
}

// "line 3, problem: ...".
std::vector<std::string> Describe(const FindingList& report) {
  std::vector<std::string> texts;
  for (const Finding& finding : report.kept) {
    texts.push_back("line " + std::to_string(finding.line) +
                    (finding.problem ? ", problem: " : ", warning: ") +
                    finding.text);
  }
  return texts;
}

int Read(TekhexReader& reader, const std::string& text) {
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

std::string ImageDump(const MemoryImage& image) {
  std::map<uint32_t, uint8_t> bytes;
  for (const ImageRange& range : HeldRanges(image)) {
    for (uint64_t at = range.first; at <= range.last; ++at) {
      bytes[static_cast<uint32_t>(at)] =
          image.ByteAt(static_cast<uint32_t>(at));
    }
  }
  std::string dump = ByteDump(bytes);
  if (image.hasStart) {
    char start[24];
    std::snprintf(start, sizeof start, "start %08X\n", image.start);
    dump += start;
  }
  return dump;
}

// Files objcopy wrote, and hand-made ones, read as objcopy reads them.
TEST(TekhexReaderTest, ReadsAsObjcopyDoes) {
  struct Case {
    const char* name;
    std::string text;
    std::string dump;
  } cases[] = {
      {// objcopy -I binary -O tekhex --strip-all --change-addresses 0x10005
       // of 11 22 33, 80 zeros, 44: chunks of 32 from 10000, the zeros
       // before 10005 and after 10058 its padding, the chunk at 10020 left
       // out as all zeros: the section gives them.
       "objcopy's padding and a chunk left out",
       "%4B6275100000000000000112233000000000000000000000000000000000000000"
       "000000000\n"
       "%4B6275100400000000000000000000000000000000000000000000000004400000"
       "000000000\n"
       "%1830D5.data1510005510059\n"
       "%0781010\n",
       "00010005:112233" + std::string(160, '0') + "44\nstart 00000000\n"},
      {// objcopy -I binary -O tekhex of 100 bytes 11, its *ABS* symbol
       // (which objcopy itself cannot read back) left out; symbols of 16
       // characters (count 0), with $ and % in their names.
       "objcopy's sections and symbols",
       "%47652101111111111111111111111111111111111111111111111111111111111"
       "111111\n"
       "%48656220111111111111111111111111111111111111111111111111111111111"
       "1111111\n"
       "%48658240111111111111111111111111111111111111111111111111111111111"
       "1111111\n"
       "%48622260111111110000000000000000000000000000000000000000000000000"
       "0000000\n"
       "%113F45.data110264\n"
       "%1F3015.data40_binary_s_bin_st10\n"
       "%203EA5.data40_binary_s_bin_en264\n"
       "%123645.data43a$b10\n"
       "%123695.data43c%d10\n"
       "%0781010\n",
       "00000000:" + std::string(200, '1') + "\nstart 00000000\n"},
      {// The sections first, lowercase data digits, CR LF, blank lines; a
       // section of no bytes gives none.
       "hand-made",
       "%1632B5.sec114FFF04FFF2\r\n"
       "%183F35.sec21512345512346\r\n"
       "\r\n"
       "%133742.s14100041000\r\n"
       "%0E6484FFF00102\r\n"
       "%0D677512345aa\r\n"
       "%0B827512345\r\n",
       "0000FFF0:0102\n00012345:AA\nstart 00012345\n"},
  };
  for (const Case& c : cases) {
    TekhexReader reader;
    EXPECT_EQ(Read(reader, c.text), 1) << c.name;
    EXPECT_EQ(Describe(reader.report), std::vector<std::string>()) << c.name;
    EXPECT_EQ(ImageDump(reader.image), c.dump) << c.name;
  }
  const std::string first = "%0E6484FFF00102\n";
  EXPECT_EQ(GuessImageFormat(reinterpret_cast<const uint8_t*>(first.data()),
                             first.size()),
            ImageFormat::TEKHEX);
}

// A file of three lines (data at FFF0, its section FFF0 to FFF3, the
// termination), each case with one line put in place or added.
TEST(TekhexReaderTest, DamagedRecords) {
  const std::vector<std::string> base = {"%0E6484FFF00102",
                                         "%1632C5.sec114FFF04FFF3", "%0781010"};
  struct Case {
    const char* name;
    size_t line;  // 1 to 3: put in place of that line; 4: added at the end
    const char* record;
    std::vector<std::string> findings;
  } cases[] = {
      {"not a record",
       1,
       "S1130000",
       {"line 1, problem: not a Tekhex "
        "record: a line must be blank or begin "
        "with %"}},
      {"a record begins at the line's start",
       1,
       " %0E6484FFF00102",
       {"line 1, problem: not a Tekhex record: a line must be blank or "
        "begin with %"}},
      {"short",
       1,
       "%0E64",
       {"line 1, problem: a record of 5 characters: %, length, type and "
        "checksum take 6"}},
      {"a bad length digit",
       1,
       "%0G6484FFF00102",
       {"line 1, problem: Invalid record: not hexadecimal at column 3"}},
      {"a wrong length",
       1,
       "%0F6484FFF00102",
       {"line 1, problem: the record's length says 15 characters after the "
        "%, but 14 follow"}},
      {"a character no record holds",
       1,
       "%0E6484FFF0010*",
       {"line 1, problem: not a Tekhex character at column 15 (0-9, A-Z, "
        "a-z, $, %, . and _)"}},
      {"a wrong checksum",
       1,
       "%0E6494FFF00102",
       {"line 1, problem: Check sum error: the record says 49, its "
        "characters give 48"}},
      // A byte changed: 2 becomes 3, the sum 49.
      {"a damaged byte",
       1,
       "%0E6484FFF00103",
       {"line 1, problem: Check sum error: the record says 48, its "
        "characters give 49"}},
      {"type 5",
       1,
       "%0E5474FFF00102",
       {"line 1, problem: record type 5: not 3 (symbols), 6 (data) or 8 "
        "(termination)"}},
      {"an odd count of digits",
       1,
       "%0D6454FFF0010",
       {"line 1, problem: 3 data digits: a byte is two hexadecimal digits"}},
      // G is a Tekhex character (16), not a hexadecimal digit.
      {"a data digit",
       1,
       "%0E6564FFF0010G",
       {"line 1, problem: Invalid record: not hexadecimal at column 15"}},
      {"no number",
       1,
       "%0662FZ",
       {"line 1, problem: no number at column 7: a count of digits and as "
        "many hexadecimal digits"}},
      {"an address past FFFFFFFF",
       1,
       "%11613910000000001",
       {"line 1, problem: the address at column 7 is past FFFFFFFF"}},
      {"data past FFFFFFFF",
       1,
       "%1268C8FFFFFFFF0102",
       {"line 1, problem: data at FFFFFFFF runs past FFFFFFFF"}},
      {"a section that ends before its start",
       2,
       "%1632C5.sec114FFF34FFF0",
       {"line 2, problem: section .sec1 ends at FFF0, before its start "
        "FFF3"}},
      {"a record after the termination record",
       4,
       "%1632D5.sec114FFF04FFF4",
       {"line 4, problem: a record after the termination record of line 3"}},
      {"not an item",
       2,
       "%0C3CB5.sec10",
       {"line 2, problem: not a section, a section's bounds or a symbol at "
        "column 13"}},
      {"a byte outside every section",
       1,
       "%0E6504FFF80102",
       {"line 1, problem: data at 0000FFF8 lies outside every section: it "
        "would not be read"}},
      {"text after the start address",
       3,
       "%08816105",
       {"line 3, problem: text after the start address, at column 9"}},
      {"no termination record",
       3,
       "",
       {"line 0, warning: no end record: the file may be cut short"}},
  };
  for (const Case& c : cases) {
    std::vector<std::string> lines = base;
    if (c.line == 4) {
      lines.push_back(c.record);
    } else {
      lines[c.line - 1] = c.record;
    }
    std::string text;
    for (const std::string& line : lines) {
      text += line + "\n";
    }
    TekhexReader reader;
    const bool warningOnly = c.findings[0].find("warning") != std::string::npos;
    EXPECT_EQ(Read(reader, text), warningOnly ? 1 : 0) << c.name;
    EXPECT_EQ(Describe(reader.report), c.findings) << c.name;
  }
}

// Records that agree with each other, and ones that do not: bytes put
// twice, and a section declared twice, read on to the end.
TEST(TekhexReaderTest, RecordsAgainstEachOther) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::vector<std::string> findings;
    const char* dump;
  } cases[] = {
      {"the same section twice, zeros outside it",
       {"%1632C5.sec114FFF04FFF3", "%0E6484FFF00102", "%0E64D4FFF80000",
        "%1632C5.sec114FFF04FFF3", "%0781010"},
       {},
       "0000FFF0:010200\nstart 00000000\n"},
      {"a byte put twice, differently",
       {"%1632C5.sec114FFF04FFF3", "%0E6484FFF00102", "%0C64D4FFF109",
        "%0781010"},
       {"line 3, problem: data at 0000FFF1 is 09, but line 2 put 02 there"},
       nullptr},
      {"a section declared again with other bounds",
       {"%1632C5.sec114FFF04FFF3", "%1632D5.sec114FFF04FFF4", "%0781010"},
       {"line 2, problem: section .sec1 is declared again, FFF0 to FFF4, "
        "other than on line 1"},
       nullptr},
      // objcopy keeps the last bounds of a section, and so loses the data
      // of the first.
      {"two bounds of one section in one record",
       {"%233535.sec114FFF04FFF21512345512346", "%0781010"},
       {"line 1, problem: section .sec1 is declared again, 12345 to 12346, "
        "other than on line 1"},
       nullptr},
  };
  for (const Case& c : cases) {
    std::string text;
    for (const std::string& line : c.lines) {
      text += line + "\n";
    }
    TekhexReader reader;
    reader.stopAtProblem = false;
    EXPECT_EQ(Read(reader, text), c.findings.empty() ? 1 : 0) << c.name;
    EXPECT_EQ(Describe(reader.report), c.findings) << c.name;
    if (c.dump != nullptr) {
      EXPECT_EQ(ImageDump(reader.image), c.dump) << c.name;
    }
  }
}

}  // namespace
}  // namespace srecord_test
}  // namespace trellic
