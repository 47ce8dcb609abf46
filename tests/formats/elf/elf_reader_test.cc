// The ELF reader: the firmware fixtures built by four cross toolchains,
// with the facts readelf gives of them (tests/fixtures/README.md) and the
// S-record files objcopy and srec_cat made of them as the expected image;
// and hostile files made here from a fixture's bytes, each refused with
// its finding, from memory and from a descriptor alike.

#include "srecord/elf_reader.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "srecord/srecord_file.h"
#include "tests/formats/elf/elf_layouts.h"
#include "tests/test_support.h"

namespace trellic {

namespace srecord_test {
namespace {

std::string FixturePath(const std::string& name) {
  return std::string(TRELLIC_FIXTURES) + "/elf/" + name;
}

std::vector<uint8_t> Fixture(const std::string& name) {
  const std::string text = ReadText(FixturePath(name));
  EXPECT_NE(text, "<missing>") << name;
  return Bytes(text);
}

std::vector<uint8_t> BytesAt(const MemoryImage& image, uint32_t first,
                             uint32_t count) {
  std::vector<uint8_t> bytes(count);
  image.Copy(first, count, bytes.data(), 0xEE);
  return bytes;
}

// Reads `bytes` the two ways a caller can: from memory, and from a file
// through its descriptor; and takes the runs of the file as ElfFileSource
// gives them, put into an image of their own.
struct BothReadings {
  ElfReader memory;
  ElfReader file;
  int memoryResult = -1;
  int fileResult = -1;
  ElfFileSource source;
  int sourceResult = -1;
  MemoryImage sourceImage;
  // The runs ascend, and fill source.ranges exactly.
  bool runsInOrder = true;
};

void ReadBoth(const std::vector<uint8_t>& bytes, BothReadings* out,
              const std::string& inputName = "") {
  out->memory.inputName = inputName;
  out->file.inputName = inputName;
  // A copy of its own: the reader must not change what it reads.
  const std::vector<uint8_t> copy = bytes;
  const uint8_t empty = 0;
  out->memoryResult =
      out->memory.ReadMemory(copy.empty() ? &empty : copy.data(), copy.size());
  EXPECT_TRUE(copy == bytes) << "ReadMemory() changed the bytes it read";
  TempDir dir;
  const std::string path = dir.Path("in.elf");
  ASSERT_TRUE(WriteBytes(path, bytes));
  const int descriptor = open(path.c_str(), O_RDONLY);
  ASSERT_GE(descriptor, 0);
  out->fileResult = out->file.ReadDescriptor(descriptor);
  out->sourceResult = out->source.Open(descriptor);
  uint32_t address = 0;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  uint64_t next = 0;
  while (out->source.NextRun(&address, &data, &length)) {
    out->runsInOrder = out->runsInOrder && address >= next;
    next = uint64_t{address} + length;
    out->sourceImage.Put(address, data, length, ImageOrigin());
  }
  EXPECT_FALSE(out->source.Failed());
  close(descriptor);
  std::string ranges;
  for (const ImageRange& range : out->source.ranges) {
    ranges +=
        (ranges.empty() ? "" : " ") + Hex(range.first) + "-" + Hex(range.last);
  }
  out->runsInOrder = out->runsInOrder && ranges == RangesOf(out->sourceImage);
}

// "ELF_OVERLAP at offset 1A4, address 8000000: data at ...".
std::vector<std::string> Describe(const FindingList& report) {
  std::vector<std::string> texts;
  for (const Finding& finding : report.kept) {
    std::string text = finding.problem ? "problem" : "warning";
    if (finding.hasOffset) {
      text += " at offset " + Hex(finding.offset);
    }
    if (finding.hasAddress) {
      text += ", address " + Hex(finding.address);
    }
    texts.push_back(text + ": " + finding.text);
  }
  return texts;
}

// What the S-record file at `path` holds: objcopy's or srec_cat's image
// of a fixture.
struct SRecordImage {
  std::string ranges;
  std::vector<std::pair<uint32_t, std::vector<uint8_t>>> blocks;
  uint32_t start = 0;
};

SRecordImage ReadSRecords(const std::string& path) {
  SRecordImageReader reader;
  EXPECT_EQ(reader.ReadImageFile(path.c_str()), 1) << path;
  SRecordImage image;
  for (const ImageRange& range : reader.ranges) {
    image.ranges += (image.ranges.empty() ? "" : " ") + Hex(range.first) + "-" +
                    Hex(range.last);
    std::vector<uint8_t> bytes;
    for (uint64_t a = range.first; a <= range.last; ++a) {
      bytes.push_back(reader.ByteAt(static_cast<uint32_t>(a)));
    }
    image.blocks.push_back({range.first, bytes});
  }
  image.start = reader.startAddress;
  return image;
}

std::vector<uint8_t> Text(const std::string& text) { return Bytes(text); }

TEST(ElfReaderTest, ReadsTheFixtures) {
  const struct {
    const char* elf;
    const char* srec;  // what the peers made of it
    int elfClass;
    bool bigEndian;
    uint32_t start;
    std::string ranges;
    // A few bytes readelf -x shows, at their load address, and the file
    // offset of the first of them.
    uint32_t address;
    std::vector<uint8_t> bytes;
    uint64_t offset;
  } cases[] = {
      {"cortex_m4.elf",
       "cortex_m4.srec",
       32,
       false,
       0x08000045,
       "8000000-800010F 8010000-8010013",
       0x08000104,
       // .data, loaded in flash at 08000104 from offset 198.
       {0x0d, 0xf0, 0xfe, 0xca, 0x11, 0x22, 0x44, 0x88, 0x5a, 0xc3, 0x00, 0x00},
       0x198},
      {"atmega328p.elf",
       "atmega328p.srec",
       32,
       false,
       0x0,
       "0-14F 810000-81000B",
       0x148,
       {0xef, 0xbe, 0x01, 0x03, 0x07, 0x0f, 0x1f, 0x00},
       0x1fc},
      {"m68k.elf",
       "m68k.srec",
       32,
       true,
       0x40,
       "0-A9 7FF0-7FFF",
       0x7ff0,
       // .romtag: "TRLC" 01 02 ...
       {'T', 'R', 'L', 'C', 0x01, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x40,
        0x00, 0x00, 0x00, 0xa0},
       0x15e},
      {"riscv64.elf", "riscv64.srec", 64, false, 0x20000000,
       "20000000-200000D3 200000D8-20000107", 0x200000d8,
       Text(std::string("riscv64 fixture\0", 16)), 0x1c0},
      {"cortex_m4_nosections.elf",
       "cortex_m4_nosections.segments.srec",
       32,
       false,
       0x08000045,
       "8000000-800010F 8010000-8010013",
       0x08000104,
       {0x0d, 0xf0, 0xfe, 0xca, 0x11, 0x22, 0x44, 0x88, 0x5a, 0xc3, 0x00, 0x00},
       0x198},
      {"m68k_nosections.elf",
       "m68k_nosections.segments.srec",
       32,
       true,
       0x40,
       "0-A9 7FF0-7FFF",
       0xa0,
       {0x00, 0x07, 0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x00},
       0x154},
      // Without sections the 4 zero bytes between .text and .rodata are
      // in the segment.
      {"riscv64_nosections.elf",
       "riscv64_nosections.segments.srec",
       64,
       false,
       0x20000000,
       "20000000-20000107",
       0x200000d4,
       {0x00, 0x00, 0x00, 0x00, 'r', 'i', 's', 'c', 'v'},
       0x1bc},
  };
  for (const auto& c : cases) {
    BothReadings read;
    ReadBoth(Fixture(c.elf), &read, c.elf);
    for (ElfReader* reader : {&read.memory, &read.file}) {
      const std::string name =
          std::string(c.elf) + (reader == &read.memory ? ", memory" : ", file");
      EXPECT_EQ(reader == &read.memory ? read.memoryResult : read.fileResult, 1)
          << name;
      EXPECT_EQ(Describe(reader->report), std::vector<std::string>{}) << name;
      EXPECT_EQ(reader->elfClass, c.elfClass) << name;
      EXPECT_EQ(reader->bigEndian, c.bigEndian) << name;
      EXPECT_TRUE(reader->hasStart) << name;
      EXPECT_EQ(Hex(reader->startAddress), Hex(c.start)) << name;
      EXPECT_EQ(RangesOf(reader->image), c.ranges) << name;
      EXPECT_EQ(BytesAt(reader->image, c.address,
                        static_cast<uint32_t>(c.bytes.size())),
                c.bytes)
          << name;
      ImageOrigin origin;
      ASSERT_TRUE(reader->image.OriginOf(c.address, &origin)) << name;
      EXPECT_EQ(reader->image.InputName(origin.input), c.elf) << name;
      EXPECT_TRUE(origin.hasOffset) << name;
      EXPECT_EQ(Hex(origin.offset), Hex(c.offset)) << name;

      // Byte for byte the image objcopy (or srec_cat, for the copies
      // without sections) made.
      const SRecordImage peer = ReadSRecords(FixturePath(c.srec));
      EXPECT_EQ(RangesOf(reader->image), peer.ranges) << name;
      EXPECT_EQ(reader->startAddress, peer.start) << name;
      for (const auto& [address, bytes] : peer.blocks) {
        EXPECT_TRUE(BytesAt(reader->image, address,
                            static_cast<uint32_t>(bytes.size())) == bytes)
            << name << ", range at " << Hex(address);
      }
    }
    // The runs of the file, not held: the same bytes at the same places.
    const std::string name = std::string(c.elf) + ", runs";
    EXPECT_EQ(read.sourceResult, 1) << name;
    EXPECT_EQ(Describe(read.source.report), std::vector<std::string>{}) << name;
    EXPECT_TRUE(read.runsInOrder) << name;
    EXPECT_TRUE(read.source.hasStart) << name;
    EXPECT_EQ(Hex(read.source.startAddress), Hex(c.start)) << name;
    EXPECT_EQ(RangesOf(read.sourceImage), c.ranges) << name;
    std::vector<ImageRange> ranges;
    ASSERT_TRUE(read.memory.image.Ranges(&ranges));
    for (const ImageRange& range : ranges) {
      const uint32_t n = range.last - range.first + 1;
      EXPECT_TRUE(BytesAt(read.sourceImage, range.first, n) ==
                  BytesAt(read.memory.image, range.first, n))
          << name << ", range at " << Hex(range.first);
    }
  }
}

void Put16(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  bytes[at] = static_cast<uint8_t>(value);
  bytes[at + 1] = static_cast<uint8_t>(value >> 8);
}

void Put32(std::vector<uint8_t>& bytes, size_t at, uint32_t value) {
  for (int i = 0; i < 4; ++i) {
    bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
  }
}

void Put64(std::vector<uint8_t>& bytes, size_t at, uint64_t value) {
  for (int i = 0; i < 8; ++i) {
    bytes[at + static_cast<size_t>(i)] = static_cast<uint8_t>(value >> (8 * i));
  }
}

std::vector<uint8_t> Cut(std::vector<uint8_t> bytes, size_t size) {
  bytes.resize(size);
  return bytes;
}

// Offsets in the little-endian fixtures (readelf -hlSW). ELF32: the ELF
// header is 52 bytes, e_entry at 24, e_phoff 28, e_shoff 32, e_phnum 44;
// a program header is 32 bytes, p_offset at 4, p_paddr 12, p_filesz 16;
// a section header 40 bytes, sh_name at 0, sh_offset 16, sh_size 20.
// cortex_m4.elf: program headers at 34, sections at 544 (.config is
// number 6). ELF64: e_entry at 24; a program header is 56 bytes, p_offset
// at 8, p_paddr 24, p_filesz 32; riscv64.elf's program headers at 40.
constexpr size_t PH32 = 0x34;
constexpr size_t SH32 = 0x544;
constexpr size_t CONFIG = SH32 + 6 * 40;
constexpr size_t PH64 = 0x40;

struct HostileCase {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
  FindingCode code;
  // The finding as Describe() gives it; empty: the code alone is checked
  // (libelf's words for a malformed file).
  std::string finding;
};

TEST(ElfReaderTest, RefusesHostileFiles) {
  const std::vector<uint8_t> cortex = Fixture("cortex_m4.elf");
  const std::vector<uint8_t> bare = Fixture("cortex_m4_nosections.elf");
  const std::vector<uint8_t> riscv = Fixture("riscv64.elf");
  const std::vector<uint8_t> bareRiscv = Fixture("riscv64_nosections.elf");
  ASSERT_EQ(cortex.size(), 1788u);
  ASSERT_EQ(bare.size(), 440u);
  ASSERT_EQ(riscv.size(), 1896u);
  ASSERT_EQ(bareRiscv.size(), 552u);
  const auto change = [](std::vector<uint8_t> bytes, auto edit) {
    edit(bytes);
    return bytes;
  };
  const HostileCase cases[] = {
      {"no bytes", [] { return std::vector<uint8_t>(); },
       FindingCode::ELF_INVALID, ""},
      {"not an ELF file", [] { return Bytes("hello, world\n"); },
       FindingCode::ELF_INVALID,
       "problem: not a valid ELF file: no ELF header"},
      {"an Intel HEX file", [] { return Fixture("cortex_m4.objcopy.hex"); },
       FindingCode::ELF_INVALID,
       "problem: not a valid ELF file: no ELF header"},
      {"the magic number alone", [&] { return Cut(cortex, 4); },
       FindingCode::ELF_INVALID, ""},
      {"cut inside the ELF header", [&] { return Cut(cortex, 40); },
       FindingCode::ELF_INVALID, ""},
      {"cut at the end of the ELF header", [&] { return Cut(cortex, 52); },
       FindingCode::ELF_INVALID, ""},
      {"cut inside the program header table",
       [&] { return Cut(bare, PH32 + 32 + 10); }, FindingCode::ELF_INVALID, ""},
      {"cut inside the program header table, after its first entry",
       [&] { return Cut(cortex, PH32 + 8); }, FindingCode::ELF_INVALID, ""},
      {"cut inside a section and its segment, with sections",
       [&] { return Cut(cortex, 0x100); }, FindingCode::ELF_SEGMENT_PAST_FILE,
       "problem at offset 94: segment 0 runs past the end of the file"},
      // Every loadable byte is there, the section table is not: read as
      // a file without sections, the 4 bytes between .text and .rodata
      // would come in too.
      {"cut before the section table", [&] { return Cut(riscv, 1320); },
       FindingCode::ELF_INVALID, ""},
      {"cut inside the section table", [&] { return Cut(cortex, 1700); },
       FindingCode::ELF_INVALID, ""},
      {"cut inside a segment, no sections", [&] { return Cut(bare, 0x100); },
       FindingCode::ELF_SEGMENT_PAST_FILE,
       "problem at offset 94: segment 0 runs past the end of the file"},
      {"cut inside the last segment, no sections",
       [&] { return Cut(bare, 0x1b0); }, FindingCode::ELF_SEGMENT_PAST_FILE,
       "problem at offset 1A4: segment 2 runs past the end of the file"},
      {"a class that is neither 32 nor 64 bits",
       [&] { return change(cortex, [](auto& b) { b[4] = 3; }); },
       FindingCode::ELF_INVALID, ""},
      {"program headers past the end of the file",
       [&] { return change(bare, [](auto& b) { Put32(b, 28, 0x10000); }); },
       FindingCode::ELF_INVALID, ""},
      {"more program headers than the file holds",
       [&] { return change(bare, [](auto& b) { Put16(b, 44, 0xFFF); }); },
       FindingCode::ELF_INVALID, ""},
      {"section headers past the end of the file",
       [&] { return change(cortex, [](auto& b) { Put32(b, 32, 0x10000); }); },
       FindingCode::ELF_INVALID, ""},
      {"a segment's file size past the end of the file",
       [&] {
         return change(bare, [](auto& b) { Put32(b, PH32 + 16, 0x1000); });
       },
       FindingCode::ELF_SEGMENT_PAST_FILE,
       "problem at offset 94: segment 0 runs past the end of the file"},
      {"a segment's offset past the end of the file",
       [&] {
         return change(bare,
                       [](auto& b) { Put32(b, PH32 + 2 * 32 + 4, 0x10000); });
       },
       FindingCode::ELF_SEGMENT_PAST_FILE,
       "problem at offset 10000: segment 2 runs past the end of the file"},
      {"a segment past the end of a file with sections",
       [&] {
         return change(cortex,
                       [](auto& b) { Put32(b, PH32 + 32 + 16, 0xFFFFFF00); });
       },
       FindingCode::ELF_SEGMENT_PAST_FILE,
       "problem at offset 198: segment 1 runs past the end of the file"},
      {"a section's size past the end of the file",
       [&] {
         return change(cortex, [](auto& b) { Put32(b, CONFIG + 20, 0x10000); });
       },
       FindingCode::ELF_SECTION_PAST_FILE,
       "problem at offset 1A4: section .config runs past the end of the file"},
      {"a section's offset past the end of the file",
       [&] {
         return change(cortex,
                       [](auto& b) { Put32(b, CONFIG + 16, 0x100000); });
       },
       FindingCode::ELF_SECTION_PAST_FILE,
       "problem at offset 100000: section .config runs past the end of the "
       "file"},
      {"a section past the end, its name past the string table",
       [&] {
         return change(cortex, [](auto& b) {
           Put32(b, CONFIG, 0xFFFFFF);
           Put32(b, CONFIG + 20, 0x10000);
         });
       },
       FindingCode::ELF_SECTION_PAST_FILE,
       "problem at offset 1A4: section #6 runs past the end of the file"},
      // The first PT_LOAD (program header 1) holds .text at 100000000.
      {"a 64-bit load address past FFFFFFFF",
       [&] {
         return change(riscv, [](auto& b) {
           Put64(b, PH64 + 56 + 24, uint64_t{1} << 32);
         });
       },
       FindingCode::ELF_PAST_END,
       "problem at offset E8: .text at 100000000, 212 bytes, runs past "
       "FFFFFFFF"},
      {"a segment that runs past FFFFFFFF, no sections",
       [&] {
         return change(bareRiscv,
                       [](auto& b) { Put64(b, PH64 + 56 + 24, 0xFFFFFF80); });
       },
       FindingCode::ELF_PAST_END,
       "problem at offset E8: segment 1 at FFFFFF80, 232 bytes, runs past "
       "FFFFFFFF"},
      // riscv64/main.c compiled, not linked: its .data, .text.startup,
      // .rodata and .sdata all at 0.
      {"an object file", [] { return Fixture("riscv64_main.o"); },
       FindingCode::ELF_NOT_LINKED,
       "problem: an object file that has not been linked (ELF type REL): its "
       "sections have no load addresses"},
      // e_type, at 10, is ET_REL (1): refused whatever the sections hold.
      {"a linked file marked as an object file",
       [&] { return change(cortex, [](auto& b) { Put16(b, 0x10, 1); }); },
       FindingCode::ELF_NOT_LINKED, ""},
      // Segment 2 (.config, "CONF...") moved onto segment 0 (the vector
      // table, 00 50 00 20 ...): offsets 1A4 = 420 and 94 = 148.
      {"two segments overlapping with different bytes",
       [&] {
         return change(
             bare, [](auto& b) { Put32(b, PH32 + 2 * 32 + 12, 0x08000000); });
       },
       FindingCode::ELF_OVERLAP,
       "problem at offset 1A4, address 8000000: data at 08000000 from offset "
       "420 is 43, but offset 148 put 00 there"},
  };
  for (const auto& c : cases) {
    BothReadings read;
    ReadBoth(c.make(), &read);
    for (ElfReader* reader : {&read.memory, &read.file}) {
      const std::string name = std::string(c.name) +
                               (reader == &read.memory ? ", memory" : ", file");
      const int result =
          reader == &read.memory ? read.memoryResult : read.fileResult;
      if (result != 0 || reader->report.kept.size() != 1) {
        ADD_FAILURE() << name << ": result " << result << ", findings "
                      << testing::PrintToString(Describe(reader->report))
                      << ", image " << RangesOf(reader->image);
        continue;
      }
      EXPECT_EQ(reader->report.problems, 1u) << name;
      EXPECT_EQ(reader->report.kept[0].code, c.code)
          << name << ": " << reader->report.kept[0].text;
      if (!c.finding.empty()) {
        EXPECT_EQ(Describe(reader->report)[0], c.finding) << name;
      }
      EXPECT_FALSE(reader->hasStart) << name;
    }
    // The runs: the same refusal, except that pieces which share an
    // address are left to the reader, which compares them.
    const std::string name = std::string(c.name) + ", runs";
    EXPECT_EQ(read.sourceResult, 0) << name;
    if (c.code == FindingCode::ELF_OVERLAP) {
      EXPECT_TRUE(read.source.Overlapping()) << name;
      EXPECT_EQ(Describe(read.source.report), std::vector<std::string>{})
          << name;
    } else {
      EXPECT_FALSE(read.source.Overlapping()) << name;
      EXPECT_EQ(Describe(read.source.report), Describe(read.file.report))
          << name;
    }
    EXPECT_TRUE(read.sourceImage.Empty()) << name;
  }

  // Overlapping with the same bytes is fine: segment 2 made a copy of the
  // first 14 bytes of segment 0, at the same address.
  std::vector<uint8_t> same = bare;
  Put32(same, PH32 + 2 * 32 + 4, 0x94);
  Put32(same, PH32 + 2 * 32 + 12, 0x08000000);
  Put32(same, PH32 + 2 * 32 + 16, 0x14);
  BothReadings read;
  ReadBoth(same, &read);
  EXPECT_EQ(read.memoryResult, 1);
  EXPECT_EQ(read.fileResult, 1);
  EXPECT_EQ(RangesOf(read.memory.image), "8000000-800010F");
  EXPECT_EQ(RangesOf(read.file.image), "8000000-800010F");
  EXPECT_EQ(read.sourceResult, 0);
  EXPECT_TRUE(read.source.Overlapping());
  EXPECT_EQ(read.source.report.kept.size(), 0u);
}

// Each cut of a fixture, at every 8th byte: refused while any loadable
// byte (or, with sections, the section table at the end) is cut off,
// never a crash (the sanitize preset runs this too), and a problem
// whenever the reading fails.
TEST(ElfReaderTest, EveryCutOfAFixtureIsSafe) {
  const struct {
    const char* fixture;
    size_t needed;  // the bytes a sound reading needs
  } cases[] = {
      {"cortex_m4.elf", 1788},
      {"m68k.elf", 1300},
      {"cortex_m4_nosections.elf", 440},
      // The last PT_LOAD ends at 1F0; the attributes after it are no data.
      {"riscv64_nosections.elf", 0x1f0},
  };
  for (const auto& c : cases) {
    const std::vector<uint8_t> bytes = Fixture(c.fixture);
    // The cuts read otherwise than expected, "56-80 440-1784".
    std::string wrong;
    size_t runFirst = 0;
    size_t runLast = 0;
    bool inRun = false;
    const auto endRun = [&] {
      if (inRun) {
        wrong += (wrong.empty() ? "" : " ") + std::to_string(runFirst) +
                 (runLast != runFirst ? "-" + std::to_string(runLast) : "");
        inRun = false;
      }
    };
    for (size_t size = 0; size < bytes.size(); size += 8) {
      ElfReader reader;
      const std::vector<uint8_t> cut(
          bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(size));
      const uint8_t none = 0;
      const int result =
          reader.ReadMemory(size == 0 ? &none : cut.data(), cut.size());
      EXPECT_EQ(result == 0, reader.report.problems > 0)
          << c.fixture << " cut to " << size;
      if (result != (size < c.needed ? 0 : 1)) {
        if (!inRun) {
          runFirst = size;
          inRun = true;
        }
        runLast = size;
      } else {
        endRun();
      }
    }
    endRun();
    EXPECT_EQ(wrong, "") << c.fixture << ": cuts read as sound, or refused";
  }
}

// A reader used again forgets what it read.
TEST(ElfReaderTest, ReadingAgainStartsAnew) {
  const std::vector<uint8_t> m68k = Fixture("m68k.elf");
  const std::vector<uint8_t> cortex = Fixture("cortex_m4.elf");
  ElfReader reader;
  ASSERT_EQ(reader.ReadMemory(m68k.data(), m68k.size()), 1);
  ASSERT_EQ(reader.ReadMemory(m68k.data(), 10), 0);
  EXPECT_TRUE(reader.image.Empty());
  EXPECT_FALSE(reader.hasStart);
  ASSERT_EQ(reader.ReadMemory(cortex.data(), cortex.size()), 1);
  EXPECT_TRUE(reader.report.kept.empty());
  EXPECT_EQ(reader.report.problems, 0u);
  EXPECT_EQ(RangesOf(reader.image), "8000000-800010F 8010000-8010013");
  EXPECT_FALSE(reader.bigEndian);
  EXPECT_EQ(reader.image.InputName(0), "-");

  // A descriptor that is no regular file: a pipe.
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  ElfReader piped;
  EXPECT_EQ(piped.ReadDescriptor(ends[0]), 0);
  close(ends[0]);
  close(ends[1]);
  EXPECT_GT(piped.report.problems, 0u);
}

// Each section where objcopy puts it, when its address and its file bytes
// do not lie in one segment, or no segment has a physical address
// (tests/formats/elf/elf_layouts.h; the command's tests run objcopy on these
// files).
TEST(ElfReaderTest, PlacesSectionsAsObjcopyDoes) {
  for (const ElfLayoutCase& c : ElfLayoutCases()) {
    BothReadings read;
    ReadBoth(MakeElf32(c.layout), &read);
    for (ElfReader* reader : {&read.memory, &read.file}) {
      const std::string name = std::string(c.name) +
                               (reader == &read.memory ? ", memory" : ", file");
      EXPECT_EQ(reader == &read.memory ? read.memoryResult : read.fileResult, 1)
          << name;
      EXPECT_EQ(Describe(reader->report), std::vector<std::string>{}) << name;
      EXPECT_EQ(RangesOf(reader->image), c.ranges) << name;
      for (size_t i = 0; i < c.loadsAt.size(); ++i) {
        const std::vector<uint8_t>& bytes = c.layout.sections[i].bytes;
        EXPECT_EQ(BytesAt(reader->image, c.loadsAt[i],
                          static_cast<uint32_t>(bytes.size())),
                  bytes)
            << name << ", section " << c.layout.sections[i].name;
      }
    }
    // The runs: the same image, unless two pieces share addresses (left to
    // the reader, which compares them).
    const std::string name = std::string(c.name) + ", runs";
    if (read.source.Overlapping()) {
      EXPECT_EQ(read.sourceResult, 0) << name;
      continue;
    }
    EXPECT_EQ(read.sourceResult, 1) << name;
    EXPECT_TRUE(read.runsInOrder) << name;
    EXPECT_EQ(RangesOf(read.sourceImage), c.ranges) << name;
    for (size_t i = 0; i < c.loadsAt.size(); ++i) {
      const std::vector<uint8_t>& bytes = c.layout.sections[i].bytes;
      EXPECT_EQ(BytesAt(read.sourceImage, c.loadsAt[i],
                        static_cast<uint32_t>(bytes.size())),
                bytes)
          << name << ", section " << c.layout.sections[i].name;
    }
  }
}

// riscv64_high.elf runs at FFFFFFFF80000000 and loads at 80000000: its
// data is read at the load addresses, byte for byte objcopy's, and its
// entry point, past FFFFFFFF, is no start address but a warning.
TEST(ElfReaderTest, AnEntryPointPast32BitsIsNoStartAddress) {
  BothReadings read;
  ReadBoth(Fixture("riscv64_high.elf"), &read);
  const std::vector<std::string> warning = {
      "warning: the entry point FFFFFFFF80000000 is past FFFFFFFF: no start "
      "address"};
  const SRecordImage peer = ReadSRecords(FixturePath("riscv64_high.srec"));
  // .text and .rodata 80000000-80000014, .data (aligned to 4) 80000018.
  ASSERT_EQ(peer.ranges, "80000000-80000014 80000018-8000001B");
  const auto check = [&](const std::string& name, int result,
                         const FindingList& report, const MemoryImage& image,
                         bool hasStart, uint64_t entryPoint) {
    EXPECT_EQ(result, 1) << name;
    EXPECT_EQ(Describe(report), warning) << name;
    EXPECT_FALSE(hasStart) << name;
    EXPECT_EQ(Hex(entryPoint), "FFFFFFFF80000000") << name;
    EXPECT_EQ(RangesOf(image), peer.ranges) << name;
    for (const auto& [address, bytes] : peer.blocks) {
      EXPECT_TRUE(
          BytesAt(image, address, static_cast<uint32_t>(bytes.size())) == bytes)
          << name << ", range at " << Hex(address);
    }
  };
  check("memory", read.memoryResult, read.memory.report, read.memory.image,
        read.memory.hasStart, read.memory.entryPoint);
  check("file", read.fileResult, read.file.report, read.file.image,
        read.file.hasStart, read.file.entryPoint);
  check("runs", read.sourceResult, read.source.report, read.sourceImage,
        read.source.hasStart, read.source.entryPoint);
  EXPECT_EQ(read.memory.elfClass, 64);

  // An entry point that fits is the start address, and is the entry point.
  ElfReader fits;
  const std::vector<uint8_t> riscv = Fixture("riscv64.elf");
  ASSERT_EQ(fits.ReadMemory(riscv.data(), riscv.size()), 1);
  EXPECT_TRUE(fits.hasStart);
  EXPECT_EQ(Hex(fits.entryPoint), "20000000");
}

// A file with nothing to load (the copy without sections, its program
// header count at offset 2C set to 0) is sound, with a warning; its entry
// point stays the start address, and there are no runs.
TEST(ElfReaderTest, NoLoadableDataIsAWarning) {
  std::vector<uint8_t> bytes = Fixture("cortex_m4_nosections.elf");
  Put16(bytes, 0x2c, 0);
  BothReadings read;
  ReadBoth(bytes, &read);
  const std::vector<std::string> warning = {"warning: no loadable data"};
  for (ElfReader* reader : {&read.memory, &read.file}) {
    EXPECT_EQ(Describe(reader->report), warning);
    EXPECT_TRUE(reader->image.Empty());
    EXPECT_EQ(Hex(reader->startAddress), Hex(0x08000045));
  }
  EXPECT_EQ(read.memoryResult, 1);
  EXPECT_EQ(read.fileResult, 1);
  EXPECT_EQ(read.sourceResult, 1);
  EXPECT_EQ(Describe(read.source.report), warning);
  EXPECT_TRUE(read.source.ranges.empty());
  EXPECT_TRUE(read.sourceImage.Empty());
  EXPECT_TRUE(read.source.hasStart);
  EXPECT_EQ(Hex(read.source.startAddress), Hex(0x08000045));
}

}  // namespace
}  // namespace srecord_test

}  // namespace trellic
