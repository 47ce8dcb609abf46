// C source: names made from paths, and the writer's .c and header worked
// out by hand. That the arrays compile and hold the image is shown by the
// command's tests, which build them with the C compiler.

#include "srecord/c_source.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace trellic {
namespace srecord_test {
namespace {

TEST(CIdentifierTest, NamesFromPaths) {
  struct Case {
    const char* path;
    const char* name;
  } cases[] = {
      {"firmware.c", "firmware"},
      {"out/fw.c", "fw"},          // the folder goes
      {"a.b/fw", "fw"},            // a dot in a folder is no extension
      {"my-fw.v2.c", "my_fw_v2"},  // only the last extension goes
      {"2nd.c", "_2nd"},           // not beginning with a digit
      {".hidden", "_hidden"},      // a leading dot is not an extension
      {"-", "image"},              // standard output: nothing to name
      {"out/", "image"},           // no base name
      {"__.c", "image"},           // underscores only name nothing
      {"caf\xC3\xA9.c", "caf__"},  // each byte not a letter or digit
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CIdentifierOf(c.path), c.name) << c.path;
    EXPECT_TRUE(IsCIdentifier(CIdentifierOf(c.path))) << c.path;
  }
  for (const char* good : {"a", "_", "fw_2", "_9", "Z"}) {
    EXPECT_TRUE(IsCIdentifier(good)) << good;
  }
  for (const char* bad : {"", "9a", "a-b", "a b", "a.b", "\xC3\xA9"}) {
    EXPECT_FALSE(IsCIdentifier(bad)) << bad;
  }
}

// Bytes at their addresses.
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

std::vector<uint8_t> Counting(uint8_t first, size_t count) {
  std::vector<uint8_t> bytes;
  for (size_t i = 0; i < count; ++i) {
    bytes.push_back(static_cast<uint8_t>(first + i));
  }
  return bytes;
}

std::vector<std::string> Texts(const FindingList& findings) {
  std::vector<std::string> texts;
  for (const Finding& finding : findings.kept) {
    texts.push_back(finding.text);
  }
  return texts;
}

// Two ranges: 12 bytes at FFF4 up to FFFF (exactly one line, so the
// closing brace follows it directly), and 13 at 10001, above 64 KiB (a
// line of 12 and one of 1), which 10000 holding nothing keeps apart.
// Start address 10001.
TEST(CSourceWriterTest, TheFilesAsWorkedOut) {
  TempDir dir;
  MemoryImage image;
  PutRuns(image, {{0xFFF4, Counting(0x00, 12)}, {0x10001, Counting(0xF0, 13)}});
  MemoryImage::Reader source(image);
  CSourceWriter writer(source);
  writer.name = "fw";
  writer.headerPath = dir.Path("fw_image.h");
  writer.hasStart = true;
  writer.start = 0x10001;
  const std::string path = dir.Path("fw.c");
  ASSERT_EQ(writer.WriteFile(path.c_str()), 1) << Texts(writer.findings)[0];
  EXPECT_EQ(ReadText(path),
            "/* fw: an image's bytes by ranges, written by trellic. */\n"
            "#include <stdint.h>\n"
            "#include \"fw_image.h\"\n"  // the header by its file name
            "\n"
            "const uint8_t fw_range_0[] = {\n"
            // 12 a line: two spaces before the first, one between.
            "  0x00, 0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09, "
            "0x0A, 0x0B,\n"
            "};\n"
            "\n"
            "const uint8_t fw_range_1[] = {\n"
            "  0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, "
            "0xFA, 0xFB,\n"
            "  0xFC,\n"  // the 13th, alone on its line
            "};\n"
            "\n"
            "const uint8_t *const fw_data[] = {\n"
            "  fw_range_0,\n"
            "  fw_range_1,\n"
            "};\n"
            "\n"
            "const uint32_t fw_addresses[] = {\n"
            "  0x0000FFF4,\n"
            "  0x00010001,\n"
            "};\n"
            "\n"
            "const uint32_t fw_lengths[] = {\n"
            "  12,\n"
            "  13,\n"
            "};\n"
            "\n"
            "const uint32_t fw_ranges = 2;\n"
            "const uint32_t fw_start = 0x00010001;\n"
            "const int fw_has_start = 1;\n");
  EXPECT_EQ(ReadText(dir.Path("fw_image.h")),
            "/* fw: an image's bytes by ranges, written by trellic. */\n"
            "#ifndef FW_H_\n"  // NAME in capitals, not the file's name
            "#define FW_H_\n"
            "\n"
            "#include <stdint.h>\n"
            "\n"
            "#ifdef __cplusplus\n"
            "extern \"C\" {\n"
            "#endif\n"
            "\n"
            "extern const uint8_t fw_range_0[12];\n"  // each with its length
            "extern const uint8_t fw_range_1[13];\n"
            "extern const uint8_t *const fw_data[];\n"
            "extern const uint32_t fw_addresses[];\n"
            "extern const uint32_t fw_lengths[];\n"
            "extern const uint32_t fw_ranges;\n"
            "extern const uint32_t fw_start;\n"
            "extern const int fw_has_start;\n"
            "\n"
            "#ifdef __cplusplus\n"
            "}\n"
            "#endif\n"
            "\n"
            "#endif  /* FW_H_ */\n");
}

// Runs that meet are one range, across pages; no start address gives 0
// and the flag 0; with no header, none is included. An image of no bytes
// still has tables, each of one 0, as C has no arrays of none.
TEST(CSourceWriterTest, MeetingRunsNoStartAndNoBytes) {
  struct Case {
    const char* name;
    std::vector<Piece> runs;
    const char* tail;  // the text from the tables on
  } cases[] = {
      {"two runs that meet at a page boundary",
       {{0x0FFF, {0x11}}, {0x1000, {0x22}}},
       "const uint8_t *const x_data[] = {\n  x_range_0,\n};\n\n"
       "const uint32_t x_addresses[] = {\n  0x00000FFF,\n};\n\n"
       "const uint32_t x_lengths[] = {\n  2,\n};\n\n"
       "const uint32_t x_ranges = 1;\n"
       "const uint32_t x_start = 0x00000000;\n"
       "const int x_has_start = 0;\n"},
      {"no bytes",
       {},
       "const uint8_t *const x_data[] = {\n  0,\n};\n\n"
       "const uint32_t x_addresses[] = {\n  0,\n};\n\n"
       "const uint32_t x_lengths[] = {\n  0,\n};\n\n"
       "const uint32_t x_ranges = 0;\n"
       "const uint32_t x_start = 0x00000000;\n"
       "const int x_has_start = 0;\n"},
  };
  for (const Case& c : cases) {
    TempDir dir;
    MemoryImage image;
    PutRuns(image, c.runs);
    MemoryImage::Reader source(image);
    CSourceWriter writer(source);
    writer.name = "x";
    const std::string path = dir.Path("x.c");
    ASSERT_EQ(writer.WriteFile(path.c_str()), 1) << c.name;
    const std::string text = ReadText(path);
    EXPECT_EQ(text.find("#include \"", 0), std::string::npos) << c.name;
    const size_t tables = text.find("const uint8_t *const");
    ASSERT_NE(tables, std::string::npos) << c.name;
    EXPECT_EQ(text.substr(tables), c.tail) << c.name;
    if (c.runs.empty()) {
      EXPECT_EQ(text.find("x_range_"), std::string::npos) << c.name;
    } else {
      EXPECT_NE(text.find("  0x11, 0x22,\n};\n"), std::string::npos)
          << c.name << ": " << text;
    }
  }
}

// A failure leaves both paths as they were: a name that is not an
// identifier, a header that cannot be opened, a source that cannot.
TEST(CSourceWriterTest, AFailureLeavesBothFilesAsTheyWere) {
  TempDir dir;
  MemoryImage image;
  PutRuns(image, {{0x100, {1, 2, 3}}});
  const std::string source = dir.Path("fw.c");
  const std::string header = dir.Path("fw.h");
  struct Case {
    const char* name;
    const char* cName;
    std::string source;
    std::string header;
    std::string finding;
  } cases[] = {
      {"a bad name", "2fw", source, header, "not a C identifier: 2fw"},
      {"a header in no folder", "fw", source, dir.Path("no/fw.h"),
       "Can not open file " + dir.Path("no/fw.h")},
      {"a source in no folder", "fw", dir.Path("no/fw.c"), header,
       "Can not open file " + dir.Path("no/fw.c")},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(WriteText(source, "old source\n"));
    ASSERT_TRUE(WriteText(header, "old header\n"));
    MemoryImage::Reader runs(image);
    CSourceWriter writer(runs);
    writer.name = c.cName;
    writer.headerPath = c.header;
    EXPECT_EQ(writer.WriteFile(c.source.c_str()), 0) << c.name;
    EXPECT_EQ(Texts(writer.findings), std::vector<std::string>{c.finding})
        << c.name;
    EXPECT_EQ(ReadText(source), "old source\n") << c.name;
    EXPECT_EQ(ReadText(header), "old header\n") << c.name;
    EXPECT_EQ(dir.Entries().size(), 2u) << c.name;  // nothing left behind
  }
}

}  // namespace
}  // namespace srecord_test
}  // namespace trellic
