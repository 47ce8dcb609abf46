// trellic -O ihex --ihex-addressing=segment as a user runs it, against
// objcopy's reader: what it writes, objcopy takes to exactly the bytes and
// the start address given (its raw image, and its S-records with their
// termination record), for a small image with a gap above 64 KiB and a
// record across a 64 KiB window, and for one just below 1 MiB; data or a
// start at or above 1 MiB, and the option for another output format, are
// refused with their messages, the output left as it was. The real
// firmware below 1 MiB, the m68k fixture, against objcopy's own S-records
// of it.

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace trellic {
namespace srecord_test {
namespace {

const std::string kTrellic = TRELLIC_PATH;
const std::string kObjcopy = "/usr/bin/objcopy";
const std::string kFixtures = FIXTURES_DIR;

std::string Fixture(const std::string& name) { return kFixtures + "/" + name; }

// One piece of the image: its bytes at an address.
struct Piece {
  uint32_t address;
  std::vector<uint8_t> bytes;
};

// The record types an Intel HEX file's lines hold, each once, ascending.
std::string TypesOf(const std::string& text) {
  std::set<std::string> types;
  for (const std::string& line : Lines(text)) {
    if (line.size() >= 9 && line[0] == ':') {
      types.insert(line.substr(7, 2));
    }
  }
  std::string joined;
  for (const std::string& type : types) {
    joined += joined.empty() ? type : " " + type;
  }
  return joined;
}

std::string HexArgument(uint32_t value) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%X", value);
  return text;
}

class TrellicSegmentTest : public ::testing::Test {
 protected:
  std::string Path(const std::string& name) const { return dir_.Path(name); }

  // The pieces as raw inputs, FILE@ADDR each, in files named `stem` and
  // the piece's number.
  std::vector<std::string> Inputs(const std::vector<Piece>& pieces,
                                  const std::string& stem = "piece") {
    std::vector<std::string> inputs;
    for (size_t i = 0; i < pieces.size(); ++i) {
      const std::string path = Path(stem + std::to_string(i) + ".bin");
      EXPECT_TRUE(WriteBytes(path, pieces[i].bytes));
      char at[16];
      std::snprintf(at, sizeof at, "@0x%X", pieces[i].address);
      inputs.push_back("-I");
      inputs.push_back("binary");
      inputs.push_back(path + at);
    }
    return inputs;
  }

  // Writes the pieces with segment addresses and the start, from raw
  // inputs and from one S-record input (which the command would otherwise
  // write as it reads it), and checks objcopy's reading of each.
  void CheckAgainstObjcopy(const std::string& name,
                           const std::vector<Piece>& pieces, uint32_t start) {
    std::map<uint32_t, uint8_t> bytes;
    for (const Piece& piece : pieces) {
      for (size_t i = 0; i < piece.bytes.size(); ++i) {
        bytes[piece.address + static_cast<uint32_t>(i)] = piece.bytes[i];
      }
    }
    char startText[16];
    std::snprintf(startText, sizeof startText, "%08X", start);
    const std::string expected = ByteDump(bytes) + "start " + startText + "\n";
    // The raw image objcopy makes: the first byte to the last, gaps FF.
    std::vector<uint8_t> flat(bytes.rbegin()->first - bytes.begin()->first + 1,
                              0xFF);
    for (const auto& [address, byte] : bytes) {
      flat[address - bytes.begin()->first] = byte;
    }
    const std::string srec = Path("in.srec");
    std::vector<std::string> raw = {"-e", HexArgument(start)};
    for (const std::string& input : Inputs(pieces)) {
      raw.push_back(input);
    }
    std::vector<std::string> make = {"-o", srec};
    make.insert(make.end(), raw.begin(), raw.end());
    const Ran made = RunWith(kTrellic, make);
    ASSERT_EQ(made.status, 0) << name << ": " << made.err;
    const std::vector<std::vector<std::string>> ways = {
        {"-e", HexArgument(start), "-I", "srec", srec},
        raw,
    };
    for (size_t way = 0; way < ways.size(); ++way) {
      const std::string what =
          name + (way == 0 ? ", from one S-record file" : ", from raw pieces");
      const std::string hex = Path("out.hex");
      std::vector<std::string> written = {"-o", hex, "-O", "ihex",
                                          "--ihex-addressing=segment"};
      written.insert(written.end(), ways[way].begin(), ways[way].end());
      const Ran ran = RunWith(kTrellic, written);
      ASSERT_EQ(ran.status, 0) << what << ": " << ran.err;
      EXPECT_EQ(ran.out + ran.err, "") << what;
      // Segment and start segment records only, never linear ones.
      EXPECT_EQ(TypesOf(ReadText(hex)), "00 01 02 03") << what;
      RunPeer(kObjcopy, {"-I", "ihex", "-O", "srec", hex, Path("back.srec")});
      EXPECT_EQ(SRecordDump(Path("back.srec")), expected) << what;
      RunPeer(kObjcopy, {"-I", "ihex", "-O", "binary", "--gap-fill", "0xFF",
                         hex, Path("back.bin")});
      EXPECT_TRUE(Bytes(ReadText(Path("back.bin"))) == flat) << what;
    }
  }

  TempDir dir_;
};

TEST_F(TrellicSegmentTest, ObjcopyReadsWhatItWrites) {
  // Above 64 KiB after a gap, a range across the window that ends at
  // 20000, a short last range; the start in segment 1000.
  CheckAgainstObjcopy("a gap above 64 KiB",
                      {{0x0100, RandomBytes(20, 1)},
                       {0x1FFF0, RandomBytes(40, 2)},
                       {0x35000, RandomBytes(5, 3)}},
                      0x1F123);
  // The 64 KiB below 1 MiB, and the 8086's reset vector (F000:FFF0).
  CheckAgainstObjcopy("just below 1 MiB", {{0xF0000, RandomBytes(0x10000, 4)}},
                      0xFFFF0);
}

// A real firmware below 1 MiB (the m68k fixture: code at 0, a table at
// 7FF0, the entry point 40): objcopy reads back its own S-records of it,
// start included. The AVR fixture's EEPROM at 810000 is refused.
TEST_F(TrellicSegmentTest, TheFirmwareFixtures) {
  const std::string hex = Path("m68k.hex");
  const Ran ran =
      RunWith(kTrellic, {"-o", hex, "-O", "ihex", "--ihex-addressing=segment",
                         Fixture("m68k.elf")});
  ASSERT_EQ(ran.status, 0) << ran.out << ran.err;
  RunPeer(kObjcopy, {"-I", "ihex", "-O", "srec", hex, Path("back.srec")});
  EXPECT_EQ(SRecordDump(Path("back.srec")), SRecordDump(Fixture("m68k.srec")));
  EXPECT_EQ(Lines(ReadText(hex)).end()[-2], ":0400000300000040B9\r");

  ASSERT_TRUE(WriteText(Path("avr.hex"), "earlier\r\n"));
  const Ran avr = RunWith(
      kTrellic, {"-o", Path("avr.hex"), "-O", "ihex",
                 "--ihex-addressing=segment", Fixture("atmega328p.elf")});
  EXPECT_EQ(avr.status, 1);
  EXPECT_EQ(avr.out + avr.err,
            "--ihex-addressing=segment: data at 00810000 is at or above 1 MiB "
            "(00100000), which segment addresses do not reach "
            "(--ihex-addressing=linear writes it)\n");
  EXPECT_EQ(ReadText(Path("avr.hex")), "earlier\r\n");
}

// Linear addresses stay the default, and --ihex-addressing=linear says it.
TEST_F(TrellicSegmentTest, LinearIsTheDefault) {
  const std::vector<std::string> inputs = Inputs({{0x1FFF0, {1, 2, 3}}});
  for (const std::vector<std::string>& option :
       {std::vector<std::string>{}, {"--ihex-addressing=linear"}}) {
    std::vector<std::string> args = {"-o", Path("out.hex"), "-O", "ihex",
                                     "-e", "0x1FFF1"};
    args.insert(args.end(), option.begin(), option.end());
    args.insert(args.end(), inputs.begin(), inputs.end());
    const Ran ran = RunWith(kTrellic, args);
    ASSERT_EQ(ran.status, 0) << ran.err;
    EXPECT_EQ(ReadText(Path("out.hex")),
              ":020000040001F9\r\n:03FFF00001020308\r\n"
              ":040000050001FFF106\r\n:00000001FF\r\n");
  }
}

// Refused with status 1 and the message, before the output is touched:
// a file keeps what it held, standard output gets no record.
TEST_F(TrellicSegmentTest, RefusesWhatSegmentAddressesDoNotReach) {
  const std::vector<std::string> below =
      Inputs({{0xFFFF0, RandomBytes(16, 5)}}, "below");
  const std::vector<std::string> across =
      Inputs({{0xFFFF0, RandomBytes(32, 6)}}, "across");
  const struct {
    const char* name;
    std::vector<std::string> args;
    const std::vector<std::string>& inputs;
    const char* message;
  } cases[] = {
      {"data at 100000",
       {"-O", "ihex", "--ihex-addressing=segment"},
       across,
       "--ihex-addressing=segment: data at 00100000 is at or above 1 MiB "
       "(00100000), which segment addresses do not reach "
       "(--ihex-addressing=linear writes it)"},
      {"a start at 100000",
       {"-O", "ihex", "--ihex-addressing=segment", "-e", "0x100000"},
       below,
       "--ihex-addressing=segment: start address 00100000 is at or above "
       "1 MiB (00100000), which a start segment address (CS:IP) does not "
       "reach (--ihex-addressing=linear writes it)"},
      {"the option with -O srec",
       {"-O", "srec", "--ihex-addressing=segment"},
       below,
       "--ihex-addressing applies to -O ihex only"},
      {"a value it does not know",
       {"-O", "ihex", "--ihex-addressing=flat"},
       below,
       "--ihex-addressing \"flat\": not segment or linear"},
  };
  for (const auto& c : cases) {
    for (const bool standardOutput : {false, true}) {
      const std::string name =
          std::string(c.name) + (standardOutput ? ", -o -" : ", -o FILE");
      const std::string out = Path("out.hex");
      ASSERT_TRUE(WriteText(out, "earlier\r\n"));
      std::vector<std::string> args = {"-o", standardOutput ? "-" : out};
      args.insert(args.end(), c.args.begin(), c.args.end());
      args.insert(args.end(), c.inputs.begin(), c.inputs.end());
      const Ran ran = RunWith(kTrellic, args);
      EXPECT_EQ(ran.status, 1) << name;
      // Messages go to standard error, whatever the output.
      EXPECT_EQ(ran.err, std::string(c.message) + "\n") << name;
      EXPECT_EQ(ran.out, "") << name;
      EXPECT_EQ(ReadText(out), "earlier\r\n") << name;
    }
  }
}

}  // namespace
}  // namespace srecord_test
}  // namespace trellic
