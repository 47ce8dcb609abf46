// trellic -o with the shaping options, as a user runs it: --crop,
// --exclude, --align, --fill, --fill-range and --checksum. The values are
// checked against the catalogue's check values, srec_cat's CRC filters and
// Python's zlib and binascii; a boot loader and application job against
// srec_cat doing the same job and against the image built in Python; the
// fixed order, refusals with their messages, a fill up to FFFFFFFF and a
// fill of 256 MiB in little memory.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace trellic {

#if defined(__SANITIZE_ADDRESS__)
#define SHAPE_TEST_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define SHAPE_TEST_ASAN 1
#endif
#endif

namespace srecord_test {
namespace {

const std::string kTrellic = TRELLIC_PATH;
const std::string kFixtures = FIXTURES_DIR;
const std::string kObjcopy = "/usr/bin/objcopy";
const std::string kSrecCat = "/usr/bin/srec_cat";
const std::string kSrecCmp = "/usr/bin/srec_cmp";
const std::string kPython = "/usr/bin/python3";
const std::string kTime = "/usr/bin/time";
const std::string kTimeout = "/usr/bin/timeout";

// The value of a checksum, as Python's zlib and binascii compute it, over
// the bytes of a file (argv[1]), as hexadecimal bytes in the order asked
// for. crc_hqx is the CRC-16 of polynomial 1021 from the initial value
// given: 0 is XMODEM, FFFF the "CCITT-FALSE".
const char kPythonChecksum[] = R"(
import binascii, sys, zlib
data = open(sys.argv[1], 'rb').read()
algorithm, order = sys.argv[2], sys.argv[3]
if algorithm == 'crc32':
    value, width = zlib.crc32(data), 4
elif algorithm == 'crc16-xmodem':
    value, width = binascii.crc_hqx(data, 0), 2
elif algorithm == 'crc16-ccitt':
    value, width = binascii.crc_hqx(data, 0xFFFF), 2
sys.stdout.write(value.to_bytes(width, order).hex())
)";

// Every data byte of an S-record file (argv[1]), each record's count and
// checksum checked, as {address: byte}.
const char kPythonReadSRecords[] = R"(
import sys
def read_srecords(path):
    held = {}
    for line in open(path):
        line = line.strip()
        if line[:2] not in ('S1', 'S2', 'S3'):
            continue
        record = bytes.fromhex(line[2:])
        assert record[0] == len(record) - 1, line
        assert (sum(record[:-1]) + record[-1]) & 0xFF == 0xFF, line
        width = int(line[1]) + 1
        address = int.from_bytes(record[1:1 + width], 'big')
        for i, byte in enumerate(record[1 + width:-1]):
            assert address + i not in held, line
            held[address + i] = byte
    return held
def compare(held, base, expected):
    wanted = {base + i: byte for i, byte in enumerate(expected)}
    if held == wanted:
        return 'same'
    for address in sorted(set(held) | set(wanted)):
        if held.get(address) != wanted.get(address):
            return 'at %08X: written %s, expected %s' % (
                address, held.get(address), wanted.get(address))
)";

std::string Hex(const std::string& bytes) {
  std::string text;
  for (unsigned char byte : bytes) {
    char piece[4];
    std::snprintf(piece, sizeof piece, "%02x", byte);
    text += piece;
  }
  return text;
}

std::string Text(const std::vector<uint8_t>& bytes) {
  return std::string(bytes.begin(), bytes.end());
}

// `value` as `width` bytes, least significant first unless `big`.
std::string ValueBytes(uint32_t value, int width, bool big) {
  std::string bytes;
  for (int i = 0; i < width; ++i) {
    const int shift = big ? 8 * (width - 1 - i) : 8 * i;
    bytes += static_cast<char>((value >> shift) & 0xFF);
  }
  return bytes;
}

// `count` bytes of a file from `offset`, or "<unread>".
std::string ReadAt(const std::string& path, uint64_t offset, size_t count) {
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    return "<unread>";
  }
  std::string bytes(count, '\0');
  const bool read =
      std::fseek(file, static_cast<long>(offset), SEEK_SET) == 0 &&
      std::fread(&bytes[0], 1, count, file) == count;
  std::fclose(file);
  return read ? bytes : "<unread>";
}

class TrellicShapeTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }

  // Runs trellic, which must succeed and print nothing.
  void Shape(const std::string& name, const std::vector<std::string>& args) {
    const Ran ran = RunWith(kTrellic, args);
    EXPECT_EQ(ran.status, 0) << name << ": " << ran.out << ran.err;
    EXPECT_EQ(ran.out + ran.err, "") << name;
  }

  // srec_cmp: the same bytes at the same addresses.
  void ExpectSameImage(const std::string& name, std::vector<std::string> a,
                       const std::vector<std::string>& b) {
    a.insert(a.end(), b.begin(), b.end());
    const Ran ran = RunWith(kSrecCmp, a);
    EXPECT_EQ(ran.status, 0) << name << ": srec_cmp: " << ran.out << ran.err;
  }

  TempDir dir_;
};

// Each algorithm's check value, over "123456789" at 0, written at 9 in
// either byte order: the values of the public CRC catalogue, and for the
// sums 31 + ... + 39 = 1DD (sum8 DD, its negation 100 - DD = 23).
TEST_F(TrellicShapeTest, CheckValueOfEachAlgorithm) {
  ASSERT_TRUE(WriteText(Path("check.bin"), "123456789"));
  struct Case {
    const char* algorithm;
    int width;
    uint32_t check;
  } cases[] = {
      {"crc32", 4, 0xCBF43926},       {"crc32c", 4, 0xE3069283},
      {"crc32-mpeg2", 4, 0x0376E6E7}, {"crc16-ccitt", 2, 0x29B1},
      {"crc16-xmodem", 2, 0x31C3},    {"crc16-modbus", 2, 0x4B37},
      {"crc16-arc", 2, 0xBB3D},       {"sum8", 1, 0xDD},
      {"sum16", 2, 0x01DD},           {"sum32", 4, 0x000001DD},
      {"sum8-neg", 1, 0x23},
  };
  const std::string out = Path("out.bin");
  for (const auto& c : cases) {
    for (const bool big : {false, true}) {
      const std::string name =
          std::string(c.algorithm) + (big ? ", big" : ", little");
      Shape(name,
            {"-O", "binary", "-o", out, Path("check.bin") + "@0",
             std::string("--checksum=") + c.algorithm + "@9",
             std::string("--checksum-endian=") + (big ? "big" : "little")});
      EXPECT_EQ(Hex(ReadText(out)),
                Hex("123456789" + ValueBytes(c.check, c.width, big)))
          << name;
    }
  }
}

// CRC-32 and the two CRC-16s of polynomial 1021 over a real image (the
// Cortex-M4 fixture, its gap filled with FF), in either byte order: as
// srec_cat's CRC filters write them and as Python computes them. srec_cat's
// options are first shown to be these CRCs on "123456789".
TEST_F(TrellicShapeTest, CrcsAsSrecCatAndPythonHaveThem) {
  // The fixture: 08000000..0800010F and 08010000..08010013; the value goes
  // right after it, so the default range is all of it.
  const std::string fixture = kFixtures + "/cortex_m4.srec";
  const std::string at = "0x08010014";
  struct Case {
    const char* algorithm;
    bool big;
    std::vector<std::string> srecCat;  // the filter, with its address
    std::string check;                 // over "123456789"
  } cases[] = {
      {"crc32", false, {"-crc32-l-e", at}, "2639f4cb"},
      {"crc32", true, {"-crc32-b-e", at}, "cbf43926"},
      {"crc16-ccitt", false, {"-crc16-l-e", at, "-broken"}, "b129"},
      {"crc16-ccitt", true, {"-crc16-b-e", at, "-broken"}, "29b1"},
      {"crc16-xmodem", false, {"-crc16-l-e", at, "-xmodem"}, "c331"},
      {"crc16-xmodem", true, {"-crc16-b-e", at, "-xmodem"}, "31c3"},
  };
  ASSERT_TRUE(WriteText(Path("check.bin"), "123456789"));
  // The image as objcopy fills it: 10014 bytes from 08000000.
  const std::string filled = Path("filled.bin");
  RunPeer(kObjcopy, {"-I", "srec", "-O", "binary", "--gap-fill", "0xff",
                     fixture, filled});
  ASSERT_EQ(ReadText(filled).size(), 0x10014u);
  for (const auto& c : cases) {
    const std::string name =
        std::string(c.algorithm) + (c.big ? ", big" : ", little");
    const std::string endian =
        std::string("--checksum-endian=") + (c.big ? "big" : "little");

    // srec_cat's filter is this CRC: its value over "123456789" at 9.
    std::vector<std::string> args = {Path("check.bin"), "-binary"};
    std::vector<std::string> filter = c.srecCat;
    filter[1] = "9";
    args.insert(args.end(), filter.begin(), filter.end());
    args.insert(args.end(), {"-o", Path("check_out.bin"), "-binary"});
    RunPeer(kSrecCat, args);
    EXPECT_EQ(Hex(ReadText(Path("check_out.bin"))), Hex("123456789") + c.check)
        << name << ": srec_cat " << c.srecCat[0];
    EXPECT_EQ(RunPeer(kPython, {"-c", kPythonChecksum, Path("check.bin"),
                                c.algorithm, c.big ? "big" : "little"}),
              c.check)
        << name << ": Python";

    // The real image.
    const std::string out = Path("out.srec");
    Shape(name, {"-o", out, fixture, "--fill=0xFF",
                 std::string("--checksum=") + c.algorithm + "@" + at, endian});
    const std::string reference = Path("reference.srec");
    args = {fixture, "-fill", "0xFF", "0x08000000", at};
    args.insert(args.end(), c.srecCat.begin(), c.srecCat.end());
    args.insert(args.end(), {"-o", reference});
    RunPeer(kSrecCat, args);
    ExpectSameImage(name, {out}, {reference});

    Shape(name, {"-O", "binary", "-o", Path("out.bin"), fixture, "--fill=0xFF",
                 std::string("--checksum=") + c.algorithm + "@" + at, endian});
    const std::string value = RunPeer(
        kPython,
        {"-c", kPythonChecksum, filled, c.algorithm, c.big ? "big" : "little"});
    EXPECT_EQ(Hex(ReadText(Path("out.bin"))), Hex(ReadText(filled)) + value)
        << name << ": Python";
  }
}

// The production job: a boot loader at 08000000 and an application at
// 08004000 merged, filled with FF, aligned to 2 KiB, cropped to the 64 KiB
// flash 08000000..0800FFFF (which drops a stray block at 08010000), and
// the CRC-32 of the application's sector 08004000..0800FFFB at 0800FFFC.
// The same as srec_cat makes of the same job, and as the image built in
// Python.
TEST_F(TrellicShapeTest, BootLoaderAndApplicationForTheFlash) {
  const std::string boot = Path("boot.bin");
  const std::string app = Path("app.bin");
  const std::string stray = Path("stray.bin");
  ASSERT_TRUE(WriteBytes(boot, RandomBytes(1000, 71)));
  ASSERT_TRUE(WriteBytes(app, RandomBytes(3000, 72)));
  ASSERT_TRUE(WriteBytes(stray, RandomBytes(16, 73)));
  const std::vector<std::string> job = {
      "--fill=0xFF",
      "--fill-range=0x08000000-0x0800FFFF",
      "--align=2048",
      "--crop=0x08000000-0x0800FFFF",
      "--checksum=crc32@0x0800FFFC",
      "--checksum-range=0x08004000-0x0800FFFB"};
  const std::string out = Path("out.srec");
  std::vector<std::string> args = {"-o", out, boot + "@0x08000000",
                                   app + "@0x08004000", stray + "@0x08010000"};
  args.insert(args.end(), job.begin(), job.end());
  Shape("the job", args);

  // srec_cat applies each filter to the input right before it, so the
  // order is the nesting; its ranges end one past the last address. The
  // job's image in srec_cat's words is
  //
  //   ( boot.bin -binary -offset 0x08000000
  //     app.bin -binary -offset 0x08004000
  //     stray.bin -binary -offset 0x08010000 )
  //   -crop 0x08000000 0x08010000 -range-padding 2048
  //   -fill 0xFF 0x08000000 0x08010000
  //
  // and the whole command takes it twice: once up to the value's place,
  // once cut to the sector, its CRC written at 0800FFFC, and then only the
  // CRC kept:
  //
  //   srec_cat ( IMAGE -crop 0x08000000 0x0800FFFC )
  //            ( IMAGE -crop 0x08004000 0x0800FFFC -crc32-l-e 0x0800FFFC
  //                    -crop 0x0800FFFC 0x08010000 )
  //            -o reference.srec
  //
  // (srec_cat reads a "(" right after a range into the range: each range
  // here ends at a ")".)
  // clang-format off
  const std::vector<std::string> image = {
      "(", boot, "-binary", "-offset", "0x08000000",
           app, "-binary", "-offset", "0x08004000",
           stray, "-binary", "-offset", "0x08010000", ")",
      "-crop", "0x08000000", "0x08010000",
      "-range-padding", "2048",
      "-fill", "0xFF", "0x08000000", "0x08010000"};
  // clang-format on
  std::vector<std::string> srecCat = {"("};
  srecCat.insert(srecCat.end(), image.begin(), image.end());
  srecCat.insert(srecCat.end(),
                 {"-crop", "0x08000000", "0x0800FFFC", ")", "("});
  srecCat.insert(srecCat.end(), image.begin(), image.end());
  srecCat.insert(
      srecCat.end(),
      {"-crop", "0x08004000", "0x0800FFFC", "-crc32-l-e", "0x0800FFFC", "-crop",
       "0x0800FFFC", "0x08010000", ")", "-o", Path("reference.srec")});
  RunPeer(kSrecCat, srecCat);
  ExpectSameImage("the job", {out}, {Path("reference.srec")});

  // The flash built byte by byte in Python, against every data byte
  // written.
  const std::string script = std::string(kPythonReadSRecords) + R"(
import zlib
boot = open(sys.argv[1], 'rb').read()
app = open(sys.argv[2], 'rb').read()
flash = bytearray(b'\xff' * 0x10000)
flash[0:len(boot)] = boot
flash[0x4000:0x4000 + len(app)] = app
flash[0xFFFC:] = zlib.crc32(flash[0x4000:0xFFFC]).to_bytes(4, 'little')
print(compare(read_srecords(sys.argv[3]), 0x08000000, flash))
)";
  EXPECT_EQ(RunPeer(kPython, {"-c", script, boot, app, out}), "same\n");

  // Every S3 record holds 16 bytes: 64 KiB in 4096 of them.
  size_t records = 0;
  for (const std::string& line : Lines(ReadText(out))) {
    records += line.compare(0, 4, "S315") == 0 ? 1 : 0;
  }
  EXPECT_EQ(records, 4096u);
}

// The operations run in their order whatever the order of the options:
// the crop takes "ab" at 100 and the block at 300; the exclude makes a
// hole at 104 and 105; aligning to 16 fills 100..10F and 1F0..1FF around
// the data with 00 (the hole too); --fill-range fills 110..3FF, also where
// the block was; the sum at 1FC covers 100..1FB. Each other order shows:
// the crop after aligning would leave 100 and 101 out, after filling
// 300..3FF; the exclude after aligning would leave its hole, a gap in the
// sum's range; the sum before the fill would find the gap 110..1EF.
TEST_F(TrellicShapeTest, TheOrderOfTheOptionsDoesNotMatter) {
  ASSERT_TRUE(WriteText(Path("a.bin"), "abcdefgh"));
  ASSERT_TRUE(WriteText(Path("x.bin"), "xyz"));
  ASSERT_TRUE(WriteText(Path("s.bin"), "stray!"));
  const std::string a = Path("a.bin") + "@0x100";
  const std::string x = Path("x.bin") + "@0x1F0";
  const std::string s = Path("s.bin") + "@0x300";
  // 100..3FF: "cd" at 102, "gh" at 106, "xyz" at 1F0, and the sum 63 + 64
  // + 67 + 68 + 78 + 79 + 7A = 301 at 1FC.
  std::vector<uint8_t> bytes(0x300, 0x00);
  bytes[0x02] = 'c';
  bytes[0x03] = 'd';
  bytes[0x06] = 'g';
  bytes[0x07] = 'h';
  bytes[0xF0] = 'x';
  bytes[0xF1] = 'y';
  bytes[0xF2] = 'z';
  bytes[0xFC] = 0x01;
  std::string expected = "S0030000FC\r\n";
  for (uint32_t at = 0; at < 0x300; at += 16) {
    expected += RecordLine(1, 0x100 + at,
                           std::vector<uint8_t>(bytes.begin() + at,
                                                bytes.begin() + at + 16)) +
                "\r\n";
  }
  // S9 start 0102, where the data written begins (the crop took what was
  // below it; the aligning filler before it is no start): 03 + 01 + 02 =
  // 06, F9.
  expected += "S9030102F9\r\n";
  // Three lines by hand: 13 + 01 + 63 + 64 + 67 + 68 = 1AA, 55; 13 + 01 +
  // F0 + 78 + 79 + 7A + 01 = 270, 8F; 13 + 03 + F0 = 106, F9.
  ASSERT_NE(expected.find("S113010000006364000067680000000000000000"
                          "55\r\n"),
            std::string::npos);
  ASSERT_NE(expected.find("S11301F078797A00000000000000000001000000"
                          "8F\r\n"),
            std::string::npos);
  ASSERT_NE(expected.find("S11303F000000000000000000000000000000000"
                          "F9\r\nS9"),
            std::string::npos);

  const std::string crop = "--crop=0x102-0x2FF";
  const std::string exclude = "--exclude=0x104-0x105";
  const std::string align = "--align=16";
  const std::string fill = "--fill=0x00";
  const std::string fillRange = "--fill-range=0x110-0x3FF";
  const std::string checksum = "--checksum=sum8@0x1FC";
  struct Case {
    const char* name;
    std::vector<std::string> args;
  } cases[] = {
      {"in the order they run",
       {a, x, s, crop, exclude, align, fill, fillRange, checksum}},
      {"the other way round",
       {checksum, fillRange, fill, align, exclude, crop, a, x, s}},
      {"among the inputs",
       {align, s, checksum, fillRange, x, crop, a, fill, exclude}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-o", Path("out.srec")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Shape(c.name, args);
    EXPECT_EQ(ReadText(Path("out.srec")), expected) << c.name;
  }
}

// Each checksum is written before the next is computed: a CRC-32 of the
// data, a CRC-16 of the data and the CRC-32, then a sum8-neg of all that,
// which makes the bytes add up to 0; as Python computes them in turn.
TEST_F(TrellicShapeTest, ALaterChecksumCoversAnEarlierOne) {
  ASSERT_TRUE(WriteBytes(Path("data.bin"), RandomBytes(64, 81)));
  Shape(
      "three checksums",
      {"-O", "binary", "-o", Path("out.bin"), Path("data.bin") + "@0x08000000",
       "--checksum=crc32@0x08000040", "--checksum=crc16-xmodem@0x08000044",
       "--checksum-range=0x08000000-0x08000043", "--checksum-endian=big",
       "--checksum=sum8-neg@0x08000046"});
  const std::string script = R"(
import binascii, sys, zlib
data = open(sys.argv[1], 'rb').read()
data += zlib.crc32(data).to_bytes(4, 'little')
data += binascii.crc_hqx(data, 0).to_bytes(2, 'big')
data += bytes([-sum(data) & 0xFF])
sys.stdout.write(data.hex())
)";
  const std::string expected =
      RunPeer(kPython, {"-c", script, Path("data.bin")});
  EXPECT_EQ(Hex(ReadText(Path("out.bin"))), expected);
  EXPECT_EQ(expected.size(), 2u * 71);
}

// A value may go where --crop or --exclude removed the data, and over the
// filler of --fill, --align and --fill-range. Sums by hand: "a".."h" are
// 61..68, together 324; "a".."g" 2BC.
TEST_F(TrellicShapeTest, WhereAValueMayGo) {
  ASSERT_TRUE(WriteText(Path("a.bin"), "abcdefgh"));
  ASSERT_TRUE(WriteText(Path("x.bin"), "xyz"));
  const std::string a = Path("a.bin") + "@0x100";
  const std::string x = Path("x.bin") + "@0x200";
  // 324 + 7 * FF = A1D.
  const std::string aligned = "abcdefgh" + std::string(7, '\xFF') + "\x1D";
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string expected;  // from 100
  } cases[] = {
      {"over excluded data",
       {a, "--exclude=0x107-0x107", "--checksum=sum8@0x107"},
       "abcdefg\xBC"},
      {"over cropped data",
       {a, "--crop=0x100-0x106", "--checksum=sum8@0x107"},
       "abcdefg\xBC"},
      {"over the filler of --fill",
       {a, x, "--fill=0", "--checksum=sum16@0x108",
        "--checksum-range=0x100-0x107"},
       "abcdefgh\x24\x03" + std::string(0xF6, '\0') + "xyz"},
      {"over the filler of --align",
       {a, "--align=16", "--checksum=sum8@0x10F"},
       aligned},
      {"over the filler of --fill-range, past the data",
       {a, "--fill-range=0x100-0x10F", "--checksum=sum8@0x10F"},
       aligned},
  };
  for (const auto& c : cases) {
    std::vector<std::string> args = {"-O", "binary", "-o", Path("out.bin")};
    args.insert(args.end(), c.args.begin(), c.args.end());
    Shape(c.name, args);
    EXPECT_EQ(Hex(ReadText(Path("out.bin"))), Hex(c.expected)) << c.name;
  }
}

// Each refusal: status 1, its message naming the option and the value,
// and the output file left as it was, with nothing new beside it; with
// -o -, the message on standard error and nothing on standard output.
TEST_F(TrellicShapeTest, RefusedCommandLines) {
  ASSERT_TRUE(WriteText(Path("a.bin"), "abcdefgh"));
  ASSERT_TRUE(WriteText(Path("x.bin"), "xyz"));
  const std::string a = Path("a.bin") + "@0x100";
  const std::string x = Path("x.bin") + "@0x200";
  const std::string algorithms =
      "crc32, crc32c, crc32-mpeg2, crc16-ccitt, crc16-xmodem, crc16-modbus, "
      "crc16-arc, sum8, sum16, sum32, sum8-neg";
  struct Case {
    const char* name;
    std::vector<std::string> args;  // after -o OUTPUT and the inputs
    std::string message;
  } cases[] = {
      {"END below START",
       {"--crop=0x200-0x100"},
       "--crop \"0x200-0x100\": END below START"},
      {"a length of 0",
       {"--exclude=0x100+0"},
       "--exclude \"0x100+0\": a length of 0"},
      {"a range past FFFFFFFF",
       {"--fill-range=0xFFFFFFF0+0x11"},
       "--fill-range \"0xFFFFFFF0+0x11\": runs past FFFFFFFF"},
      {"a range's END over 32 bits",
       {"--checksum=crc32@0x300", "--checksum-range=0xFFFFFF00-0x100000000"},
       "--checksum-range \"0xFFFFFF00-0x100000000\": over 32 bits"},
      {"not a range",
       {"--crop=0x100"},
       "--crop \"0x100\": not START-END or START+LENGTH"},
      {"an alignment of 3",
       {"--align=3"},
       "--align \"3\": not a power of two from 2 to 65536"},
      {"an alignment of 1",
       {"--align=1"},
       "--align \"1\": not a power of two from 2 to 65536"},
      {"an alignment over 65536",
       {"--align=131072"},
       "--align \"131072\": not a power of two from 2 to 65536"},
      {"a fill byte over FF", {"--fill=0x100"}, "--fill \"0x100\": over FF"},
      {"an unknown algorithm",
       {"--checksum=crc64@0x300"},
       "--checksum \"crc64@0x300\": the algorithm is not one of " + algorithms},
      {"an algorithm in capitals",
       {"--checksum=CRC32@0x300"},
       "--checksum \"CRC32@0x300\": the algorithm is not one of " + algorithms},
      {"no address",
       {"--checksum=crc32"},
       "--checksum \"crc32\": not ALGORITHM@ADDR"},
      {"a value past FFFFFFFF",
       {"--checksum=crc32@0xFFFFFFFD"},
       "--checksum \"crc32@0xFFFFFFFD\": its 4 bytes run past FFFFFFFF"},
      {"a CRC-16 past FFFFFFFF",
       {"--checksum=crc16-xmodem@0xFFFFFFFF"},
       "--checksum \"crc16-xmodem@0xFFFFFFFF\": its 2 bytes run past FFFFFFFF"},
      {"--checksum-range before any --checksum",
       {"--checksum-range=0x100-0x107", "--checksum=crc32@0x300"},
       "--checksum-range must come after the --checksum it is for"},
      {"--checksum-endian before any --checksum",
       {"--checksum-endian=big", "--checksum=crc32@0x300"},
       "--checksum-endian must come after the --checksum it is for"},
      {"an unknown byte order",
       {"--checksum=crc32@0x300", "--checksum-endian=middle"},
       "--checksum-endian \"middle\": not little or big"},
      {"two ranges for one checksum",
       {"--checksum=crc32@0x300", "--checksum-range=0x100-0x107",
        "--checksum-range=0x200-0x202"},
       "--checksum-range given twice for --checksum=crc32@0x300"},
      // The default range, 100..2FF, has a gap from 108.
      {"a gap in the default range",
       {"--checksum=crc32@0x300"},
       "--checksum=crc32@0x300: its range 00000100-000002FF has a gap at "
       "00000108 (fill it, or give a range with none)"},
      {"a gap in the range given",
       {"--checksum=sum8@0x300", "--checksum-range=0x100+0x10"},
       "--checksum=sum8@0x300: its range 00000100-0000010F has a gap at "
       "00000108 (fill it, or give a range with none)"},
      // Its last byte, F8, is filler at the start of the range: only that
      // is wrong.
      {"the value inside its own range",
       {"--fill-range=0xF0-0xFF", "--checksum=crc32@0xF5",
        "--checksum-range=0xF8-0x107"},
       "--checksum=crc32@0xF5: its value at 000000F5-000000F8 lies inside "
       "its range 000000F8-00000107"},
      // The first byte, 108, is the range's last: filler of --fill.
      {"the value at the end of its range",
       {"--fill=0xFF", "--checksum=sum16@0x108",
        "--checksum-range=0x100-0x108"},
       "--checksum=sum16@0x108: its value at 00000108-00000109 lies inside "
       "its range 00000100-00000108"},
      {"the value over data",
       {"--checksum=crc32@0x1FE", "--checksum-range=0x100-0x107"},
       "--checksum=crc32@0x1FE: its value at 000001FE-00000201 would "
       "overwrite data at 00000200"},
      // Filled around, but 104 is data.
      {"the value over data, filled around",
       {"--fill=0xFF", "--checksum=crc32@0x104",
        "--checksum-range=0x200-0x202"},
       "--checksum=crc32@0x104: its value at 00000104-00000107 would "
       "overwrite data at 00000104"},
      {"nothing below the address",
       {"--checksum", "sum8@0x100"},
       "--checksum=sum8@0x100: the image holds nothing below 00000100 to sum "
       "(give --checksum-range)"},
      {"nothing left after the crop",
       {"--crop=0x1000-0x1FFF", "--checksum=sum8@0x2000"},
       "--checksum=sum8@0x2000: the image holds nothing below 00002000 to "
       "sum (give --checksum-range)"},
      // Left to right: the CRC-16 comes first, and 108..10B is no data yet.
      {"a checksum over one written after it",
       {"--checksum=crc16-xmodem@0x10C", "--checksum-range=0x100-0x10B",
        "--checksum=crc32@0x108"},
       "--checksum=crc16-xmodem@0x10C: its range 00000100-0000010B has a gap "
       "at 00000108 (fill it, or give a range with none)"},
      {"a value over an earlier one's",
       {"--checksum=crc32@0x108", "--checksum=crc16-ccitt@0x10A",
        "--checksum-range=0x100-0x107"},
       "--checksum=crc16-ccitt@0x10A: its value at 0000010A-0000010B would "
       "overwrite data at 0000010A"},
  };
  const std::string out = Path("out");
  const std::string earlier = Text(RandomBytes(300, 91));
  const size_t entries = dir_.Entries().size() + 1;
  for (const auto& c : cases) {
    for (const std::string& output : {out, std::string("-")}) {
      ASSERT_TRUE(WriteText(out, earlier));
      std::vector<std::string> args = {"-o", output, a, x};
      args.insert(args.end(), c.args.begin(), c.args.end());
      const Ran ran = RunWith(kTrellic, args);
      const std::string name = std::string(c.name) + ", -o " + output;
      EXPECT_EQ(ran.status, 1) << name;
      EXPECT_EQ(ran.err, c.message + "\n") << name;
      EXPECT_EQ(ran.out, "") << name;
      EXPECT_TRUE(ReadText(out) == earlier) << name;
      EXPECT_EQ(dir_.Entries().size(), entries) << name << ": a stray file";
    }
  }
}

// A fill up to the last address there is, FFFFFFFF, is written exactly and
// ends. (srec_cat is said to hang on the same fill, so it is no oracle
// here.)
TEST_F(TrellicShapeTest, AFillUpToFFFFFFFF) {
  ASSERT_TRUE(WriteText(Path("abc.bin"), "abc"));
  const std::string out = Path("out.srec");
  // A hang fails the test in 60 seconds (timeout's status 124), not the
  // run in 600.
  Ran ran = RunWith(kTimeout,
                    {"60", kTrellic, "-o", out, Path("abc.bin") + "@0xFFFFF000",
                     "--fill-range=0xFFFFF000-0xFFFFFFFF"});
  ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
  // 4096 bytes in 256 S3 records of 16.
  std::string expected = "S0030000FC\r\n";
  std::vector<uint8_t> bytes(16, 0xFF);
  bytes[0] = 'a';
  bytes[1] = 'b';
  bytes[2] = 'c';
  for (uint64_t at = 0xFFFFF000; at <= 0xFFFFFFFF; at += 16) {
    expected += RecordLine(3, static_cast<uint32_t>(at), bytes) + "\r\n";
    bytes.assign(16, 0xFF);
  }
  // S7 start FFFFF000, the lowest address: 05 + FF + FF + F0 = 2F3, 0C.
  expected += "S705FFFFF0000C\r\n";
  const std::string written = ReadText(out);
  EXPECT_EQ(written, expected);
  // By hand: 15 + FF + FF + F0 + 61 + 62 + 63 + 13 * FF = 111C, E3; the
  // last, 15 + 3 * FF + F0 + 16 * FF = 13F2, 0D.
  const std::vector<std::string> lines = Lines(written);
  ASSERT_EQ(lines.size(), 258u);
  EXPECT_EQ(lines[1], "S315FFFFF000616263FFFFFFFFFFFFFFFFFFFFFFFFFFE3\r");
  EXPECT_EQ(lines[256], "S315FFFFFFF0FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFF0D\r");

  // A CRC-32 in the last four bytes, over all below it, as Python has it.
  ran = RunWith(kTimeout, {"60", kTrellic, "-O", "binary", "-o",
                           Path("out.bin"), Path("abc.bin") + "@0xFFFFF000",
                           "--fill-range=0xFFFFF000-0xFFFFFFFF",
                           "--checksum=crc32@0xFFFFFFFC"});
  ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
  const std::string below = "abc" + std::string(4096 - 4 - 3, '\xFF');
  ASSERT_TRUE(WriteText(Path("below.bin"), below));
  const std::string value = RunPeer(
      kPython, {"-c", kPythonChecksum, Path("below.bin"), "crc32", "little"});
  EXPECT_EQ(Hex(ReadText(Path("out.bin"))), Hex(below) + value);
}

// --fill-range=0-0x0FFFFFFF over 1 KiB writes 256 MiB of data as S-records
// in little memory: a filled span is a value until it is written.
TEST_F(TrellicShapeTest, ALargeFillInLittleMemory) {
  const std::vector<uint8_t> data = RandomBytes(1024, 101);
  ASSERT_TRUE(WriteBytes(Path("data.bin"), data));
  const std::string out = Path("out.srec");
  const Ran ran = RunWith(
      kTime, {"-f", "%M", kTrellic, "-o", out, Path("data.bin") + "@0x100",
              "--fill=0xFF", "--fill-range=0-0x0FFFFFFF"});
  ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
  EXPECT_EQ(ran.out, "");

  // 10000000 bytes in 1000000 S3 records of 16, each "S3", count, 4
  // address bytes, 16 data bytes, checksum and CR LF: 2 + 2 + 8 + 32 + 2 +
  // 2 = 48 characters; the header S0030000FC and the S7 of start 0100
  // (05 + 01 = 06, F9) with theirs.
  constexpr uint64_t HEADER = 12;
  constexpr uint64_t LINE = 48;
  constexpr uint64_t RECORDS = 0x1000000;
  EXPECT_EQ(std::filesystem::file_size(out), HEADER + RECORDS * LINE + 16);
  EXPECT_EQ(ReadAt(out, 0, HEADER + LINE),
            "S0030000FC\r\n"
            // 15 + 16 * FF = 1005, FA.
            "S31500000000FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFA\r\n");
  // The data's first record, the 17th, and its last, the 80th.
  EXPECT_EQ(ReadAt(out, HEADER + 16 * LINE, LINE),
            RecordLine(3, 0x100,
                       std::vector<uint8_t>(data.begin(), data.begin() + 16)) +
                "\r\n");
  EXPECT_EQ(
      ReadAt(out, HEADER + 79 * LINE, LINE),
      RecordLine(3, 0x4F0, std::vector<uint8_t>(data.end() - 16, data.end())) +
          "\r\n");
  // 15 + 0F + FF + FF + F0 + 16 * FF = 1302, FD.
  EXPECT_EQ(ReadAt(out, HEADER + (RECORDS - 1) * LINE, LINE + 16),
            "S3150FFFFFF0FFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFD\r\n"
            "S70500000100F9\r\n");
  std::filesystem::remove(out);

#if defined(SHAPE_TEST_ASAN)
  GTEST_SKIP() << "peak memory not judged under AddressSanitizer, which "
                  "changes it; the output was checked";
#else
  // GNU time's %M: the child's peak resident set, in KiB. 256 MiB of
  // filler held as bytes would be far over it.
  const std::vector<std::string> said = Lines(ran.err);
  ASSERT_FALSE(said.empty());
  const unsigned long peak = std::stoul(said.back());
  EXPECT_LT(peak, 64u * 1024) << "peak resident set " << peak << " KiB";
#endif
}

}  // namespace
}  // namespace srecord_test

}  // namespace trellic
