// One record's text, encoded and decoded without a file; the judge of a
// writing's settings; the record types an image needs. Every line is
// worked out by hand, its checksum beside it: the one's complement of the
// low byte of count + address bytes + data bytes.

#include "srecord/srecord_format.h"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace trellic {

namespace srecord_test {
namespace {

// One record in both forms. The encoding test goes from the fields to text and the decoding tests
// go from text back to the fields, so a row added to the table is checked in both directions.
struct RecordCase {
  const char* name;
  int32_t type;
  uint32_t address;
  std::vector<uint8_t> data;
  std::string text;
};

// Data bytes of value 1 keep the checksum of a full record easy to work out: n of them add n to
// the sum.
std::vector<uint8_t> Ones(size_t n) { return std::vector<uint8_t>(n, 0x01); }

// The hex text of the bytes that Ones(n) returns, two digits for each byte, so 252 bytes give 504
// characters.
std::string OnesDigits(size_t n) {
  std::string digits;
  for (size_t i = 0; i < n; ++i) {
    digits += "01";
  }
  return digits;
}

const std::vector<RecordCase>& Records() {
  // Built on the first call and then shared by the tests, which is why a reference can be
  // returned.
  static const std::vector<RecordCase> cases = {
      // 06 + 48 + 44 + 52 = E4 -> 1B.
      {"header HDR", 0, 0, Bytes("HDR"), "S00600004844521B"},
      // 03 -> FC.
      {"no data bytes", 1, 0, {}, "S1030000FC"},
      // 04 + FF + FF + 5A = 25C -> A3.
      {"type 1 at FFFF", 1, 0xFFFF, {0x5A}, "S104FFFF5AA3"},
      // 05 + FF + FE + AB + CD = 37A -> 85: the last byte at FFFF.
      {"type 1, last byte at FFFF", 1, 0xFFFE, {0xAB, 0xCD}, "S105FFFEABCD85"},
      // 05 + 01 + 5A = 60 -> 9F.
      {"type 2 at 10000", 2, 0x10000, {0x5A}, "S2050100005A9F"},
      // 05 + 3 * FF + 5A = 35C -> A3.
      {"type 2 at FFFFFF", 2, 0xFFFFFF, {0x5A}, "S205FFFFFF5AA3"},
      // 06 + 01 + 5A = 61 -> 9E.
      {"type 3 at 1000000", 3, 0x1000000, {0x5A}, "S306010000005A9E"},
      // 06 + 4 * FF + 5A = 45C -> A3.
      {"type 3 at FFFFFFFF", 3, 0xFFFFFFFF, {0x5A}, "S306FFFFFFFF5AA3"},
      // 09 + 12 + 34 + 56 + 78 + DE + AD + BE + EF = 455 -> AA.
      {"type 3, four bytes",
       3,
       0x12345678,
       {0xDE, 0xAD, 0xBE, 0xEF},
       "S30912345678DEADBEEFAA"},
      // 04 + 12 + 34 + 01 = 4B -> B4: reserved, two address bytes.
      {"type 4", 4, 0x1234, {0x01}, "S404123401B4"},
      // 03 + 03 = 06 -> F9.
      {"count of 3 in type 5", 5, 3, {}, "S5030003F9"},
      // 04 + 01 + 23 + 45 = 6D -> 92.
      {"count of 12345 in type 6", 6, 0x12345, {}, "S60401234592"},
      // 05 + 08 + 45 = 52 -> AD.
      {"start 08000045 in type 7", 7, 0x08000045, {}, "S70508000045AD"},
      // 04 + 12 + 34 + 56 = A0 -> 5F.
      {"start 123456 in type 8", 8, 0x123456, {}, "S8041234565F"},
      // 03 + 40 = 43 -> BC.
      {"start 40 in type 9", 9, 0x40, {}, "S9030040BC"},
      // Count FF: FF + 252 * 01 = 1FB -> 04.
      {"252 bytes in type 1", 1, 0, Ones(252),
       "S1FF0000" + OnesDigits(252) + "04"},
      // FF + 251 = 1FA -> 05.
      {"251 bytes in type 2", 2, 0, Ones(251),
       "S2FF000000" + OnesDigits(251) + "05"},
      // FF + 250 = 1F9 -> 06.
      {"250 bytes in type 3", 3, 0, Ones(250),
       "S3FF00000000" + OnesDigits(250) + "06"},
  };
  return cases;
}

TEST(EncodeSRecordTest, EncodesEachRecordWorkedOutByHand) {
  for (const RecordCase& c : Records()) {
    // The '#' filling cannot occur in a record's text, so the first character after the result
    // tells whether the encoder wrote more than it reported.
    std::vector<char> out(SRECORD_TEXT_MAX + 8, '#');
    const int n =
        EncodeSRecord(c.type, c.address, c.data.data(),
                      static_cast<int32_t>(c.data.size()), out.data());
    // The length must agree before the text is compared, since n is used both as the size of the
    // string and as an index into the buffer.
    ASSERT_EQ(n, static_cast<int>(c.text.size())) << c.name;
    EXPECT_EQ(std::string(out.data(), static_cast<size_t>(n)), c.text)
        << c.name;
    // Nothing after the checksum: no line end, no NUL.
    EXPECT_EQ(out[static_cast<size_t>(n)], '#') << c.name;
  }
  // Every byte value, against the line worked out by the test's own rule.
  std::vector<uint8_t> all(250);
  // Two passes cover the 256 values, because one type 3 record holds only 250 bytes. The first
  // pass has 0 to 249; the second has 250 to 255 and then, through the cast, wraps to 0 and runs
  // up to 243.
  for (size_t start = 0; start < 256; start += 250) {
    for (size_t i = 0; i < all.size(); ++i) {
      all[i] = static_cast<uint8_t>(start + i);
    }
    // Exactly the maximum size, with no spare room. A record with count FF has 4 characters up to
    // the end of its count and 2 * 255 after it, 514 in all, and no NUL is added.
    char out[SRECORD_TEXT_MAX];
    const int n = EncodeSRecord(3, 0xA1B2C3D4, all.data(), 250, out);
    EXPECT_EQ(std::string(out, static_cast<size_t>(n)),
              RecordLine(3, 0xA1B2C3D4, all))
        << "from " << start;
  }
  // No data bytes need no data.
  char out[16];
  // The result is S9030000FC: two characters for the type, two for the count, four for the address
  // and two for the checksum. A null pointer is accepted here only because the length is 0; the
  // refusal test passes null with length 1.
  EXPECT_EQ(EncodeSRecord(9, 0, nullptr, 0, out), 10);
}

TEST(EncodeSRecordTest, RefusesWhatTheFormatCannotHold) {
  // Longer than the largest length in the table, so a case accepted by mistake would still read
  // inside the vector and show up as a failed expectation.
  const std::vector<uint8_t> bytes(300, 0x01);
  // The count is one byte and covers address, data and checksum, so the data limit is 255 - 2 - 1
  // = 252 for type 1, 251 for type 2 and 250 for type 3. The address rows test the last byte, not
  // just the first: type 1 at FFFF with two bytes ends at 10000. For type 3 at FFFFFFFF, the end
  // would wrap to 0 in 32 bits, so the limit has to be judged without that wrap.
  const struct {
    const char* name;
    int32_t type;
    uint32_t address;
    int32_t length;
    bool nullData;
  } cases[] = {
      {"type 10", 10, 0, 0, false},
      {"type -1", -1, 0, 0, false},
      {"a negative length", 1, 0, -1, false},
      {"253 bytes in type 1", 1, 0, 253, false},
      {"252 bytes in type 2", 2, 0, 252, false},
      {"251 bytes in type 3", 3, 0, 251, false},
      {"253 header bytes", 0, 0, 253, false},
      {"type 1 at 10000", 1, 0x10000, 1, false},
      {"type 1, last byte at 10000", 1, 0xFFFF, 2, false},
      {"type 2 at 1000000", 2, 0x1000000, 1, false},
      {"type 2, last byte at 1000000", 2, 0xFFFFFF, 2, false},
      {"type 3, last byte past FFFFFFFF", 3, 0xFFFFFFFF, 2, false},
      {"type 9 start 10000", 9, 0x10000, 0, false},
      {"type 8 start 1000000", 8, 0x1000000, 0, false},
      {"type 5 count 10000", 5, 0x10000, 0, false},
      {"type 6 count 1000000", 6, 0x1000000, 0, false},
      {"data at a null pointer", 1, 0, 1, true},
  };
  for (const auto& c : cases) {
    std::vector<char> out(SRECORD_TEXT_MAX + 8, '#');
    EXPECT_EQ(
        EncodeSRecord(c.type, c.address, c.nullData ? nullptr : bytes.data(),
                      c.length, out.data()),
        0)
        << c.name;
    // The whole buffer is compared, spare characters included: a refusal must be decided before
    // the first character is stored, not halfway through a record.
    EXPECT_EQ(std::string(out.begin(), out.end()), std::string(out.size(), '#'))
        << c.name << ": something was written";
  }
}

// The text at the end of a readable page, with the next page unmapped:
// any look past its end is a fault, in any build.
class GuardedText {
 public:
  // On failure the constructor leaves the text pointer null instead of throwing, so a test has to
  // check Get() before using the object.
  explicit GuardedText(const std::string& text) {
    page_ = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // The text's size is rounded up to whole pages and one page is added as the guard. With pages
    // of 4096 bytes, a text of 16 bytes gives 1 + 1 = 2 pages.
    const size_t pages = (text.size() + page_ - 1) / page_ + 1;
    size_ = pages * page_;
    // The pages start out writable because the text is copied in after the guard page has been
    // closed off.
    void* mapped = mmap(nullptr, size_, PROT_READ | PROT_WRITE,
                        MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
      return;
    }
    base_ = static_cast<char*>(mapped);
    // Only the last page loses its access rights. If that fails there is no guard, so the mapping
    // is given back and the base pointer cleared, which keeps the destructor from unmapping it a
    // second time.
    if (mprotect(base_ + size_ - page_, page_, PROT_NONE) != 0) {
      munmap(base_, size_);
      base_ = nullptr;
      return;
    }
    // The text ends exactly where the guard page begins. With two pages of 4096 bytes and 16
    // characters, it starts at offset 8192 - 4096 - 16 = 4080. No NUL follows it, so a decoder
    // looking for one would fault.
    text_ = base_ + size_ - page_ - text.size();
    std::memcpy(text_, text.data(), text.size());
  }
  ~GuardedText() {
    if (base_ != nullptr) {
      munmap(base_, size_);
    }
  }
  // The object owns its mapping; a copy would unmap the same pages twice.
  GuardedText(const GuardedText&) = delete;
  GuardedText& operator=(const GuardedText&) = delete;

  // Points into the mapping, so it is valid only while this object lives, and it is null when the
  // setup failed.
  char* Get() const { return text_; }

 private:
  size_t page_ = 0;
  size_t size_ = 0;
  // The start of the owned mapping, and what the destructor tests; null means there is nothing to
  // unmap.
  char* base_ = nullptr;
  char* text_ = nullptr;
};

TEST(DecodeSRecordTest, DecodesEachRecordWorkedOutByHand) {
  for (const RecordCase& c : Records()) {
    for (const bool lower : {false, true}) {
      std::string text = c.text;
      if (lower) {
        // Starts after the S and the type digit, so the S stays a capital and only the hex digits
        // change case.
        for (size_t i = 2; i < text.size(); ++i) {
          text[i] = static_cast<char>(std::tolower(text[i]));
        }
      }
      const std::string name =
          std::string(c.name) + (lower ? ", lowercase" : "");
      GuardedText guarded(text);
      ASSERT_NE(guarded.Get(), nullptr);
      // The longest data is 252 bytes, so the byte just after the decoded data, read below, is
      // still inside the array.
      uint8_t data[256];
      // A known filling, so that a byte stored beyond the reported length can be seen.
      std::memset(data, 0xEE, sizeof data);
      const SRecordLine line = DecodeSRecord(guarded.Get(), text.size(), data);
      EXPECT_EQ(line.status, SRecordStatus::GOOD) << name;
      EXPECT_EQ(line.type, c.type) << name;
      EXPECT_EQ(line.address, c.address) << name;
      // Stops the test on a wrong length, because the next two checks use it as a range and as an
      // index.
      ASSERT_EQ(line.length, static_cast<int32_t>(c.data.size())) << name;
      EXPECT_EQ(std::vector<uint8_t>(data, data + line.length), c.data) << name;
      EXPECT_EQ(data[line.length], 0xEE) << name << ": a byte too many";
      EXPECT_EQ(line.checksum, line.computed) << name;
      EXPECT_EQ(line.textLength, static_cast<int32_t>(text.size())) << name;
    }
  }
}

// What follows the checksum is not the record's: not looked at, not
// counted.
TEST(DecodeSRecordTest, StopsAtTheChecksum) {
  const std::string text = "S1060000616263D3 and more\r\n";
  uint8_t data[256];
  // The text goes on after the record, so the size passed in is only an upper limit; the end comes
  // from the count. With count 06 the record has 4 + 2 * 6 = 16 characters, and the three data
  // bytes are what remains after two address bytes and the checksum.
  const SRecordLine line = DecodeSRecord(text.data(), text.size(), data);
  EXPECT_EQ(line.status, SRecordStatus::GOOD);
  EXPECT_EQ(line.textLength, 16);
  EXPECT_EQ(line.length, 3);
  EXPECT_EQ(std::string(data, data + 3), "abc");
}

// Columns count from 1. A bad type is reported at column 2, a count too small for its type at its
// first digit, column 3, and a bad digit at its own place. A line that ends early is reported one
// column past its last character, so "S" alone gives 2.
TEST(DecodeSRecordTest, StatusesAndTheirColumns) {
  const struct {
    const char* name;
    // A std::string and not a C string, because one row holds a NUL that must count as a
    // character. That row passes its length of 16, and its literal is split so that the digits
    // after \0 are not read as part of the escape.
    std::string text;
    SRecordStatus status;
    int32_t column;  // 0: not a status with a column
  } cases[] = {
      {"not a type digit", "SX030000FC", SRecordStatus::BAD_TYPE, 2},
      {"a letter as type", "SA030000FC", SRecordStatus::BAD_TYPE, 2},
      {"only S", "S", SRecordStatus::TOO_SHORT, 2},
      // Type 1 needs 2 address bytes and the checksum: count 3 at least.
      {"count 2 in type 1", "S1020000FD", SRecordStatus::SHORT_COUNT, 3},
      {"count 3 in type 2", "S203000000FC", SRecordStatus::SHORT_COUNT, 3},
      {"count 4 in type 3", "S30400000000FB", SRecordStatus::SHORT_COUNT, 3},
      {"count 0 in type 9", "S900", SRecordStatus::SHORT_COUNT, 3},
      {"bad first count digit", "S1G30000FC", SRecordStatus::BAD_DIGIT, 3},
      {"bad second count digit", "S10G0000FC", SRecordStatus::BAD_DIGIT, 4},
      {"bad address digit", "S10300X0FC", SRecordStatus::BAD_DIGIT, 7},
      // S=1, type=2, count=3-4, address=5-8, 61=9-10, 6Z=11-12.
      {"bad data digit", "S1060000616Z63D3", SRecordStatus::BAD_DIGIT, 12},
      {"a space in the data", "S1060000 16263D3", SRecordStatus::BAD_DIGIT, 9},
      {"bad checksum digit", "S1060000616263DZ", SRecordStatus::BAD_DIGIT, 16},
      {"a NUL in the data",
       std::string("S106000061\0"
                   "263D3",
                   16),
       SRecordStatus::BAD_DIGIT, 11},
      // Three data bytes counted, one there: the line ends at column 11.
      {"shorter than its count", "S106000061", SRecordStatus::TOO_SHORT, 11},
      {"ends inside a byte", "S1060000616", SRecordStatus::TOO_SHORT, 12},
      {"ends before its checksum", "S1060000616263", SRecordStatus::TOO_SHORT,
       15},
      {"ends inside its checksum", "S1060000616263D", SRecordStatus::TOO_SHORT,
       16},
      {"ends inside its count", "S10", SRecordStatus::TOO_SHORT, 4},
      {"a bad digit right before the end", "S10600006G",
       SRecordStatus::BAD_DIGIT, 10},
  };
  // Order matters where two faults could apply: S10600006G is shorter than its count, yet the bad
  // digit at column 10 is reported, not the end of the line at column 11.
  for (const auto& c : cases) {
    GuardedText guarded(c.text);
    ASSERT_NE(guarded.Get(), nullptr);
    uint8_t data[256];
    const SRecordLine line = DecodeSRecord(guarded.Get(), c.text.size(), data);
    EXPECT_EQ(line.status, c.status) << c.name;
    EXPECT_EQ(line.column, c.column) << c.name;
  }

  // A checksum that does not match, with both values and the record.
  const std::string text = "S1060000616263D4";  // the bytes give D3
  uint8_t data[256];
  // The mismatch is found after the data is decoded, so the record's fields are still filled in.
  // The sum is 06 + 61 + 62 + 63 = 12C, whose low byte 2C has the complement D3.
  const SRecordLine line = DecodeSRecord(text.data(), text.size(), data);
  EXPECT_EQ(line.status, SRecordStatus::BAD_CHECKSUM);
  EXPECT_EQ(line.checksum, 0xD4);
  EXPECT_EQ(line.computed, 0xD3);
  EXPECT_EQ(line.type, 1);
  EXPECT_EQ(line.length, 3);
  EXPECT_EQ(line.textLength, 16);
  EXPECT_EQ(std::string(data, data + 3), "abc");
}

// Each piece of a good record that ends before its checksum, in exactly
// as many bytes as it has: too short, at the column after its end, and
// nothing past its end looked at.
TEST(DecodeSRecordTest, EveryCutOfARecordIsTooShort) {
  // The three data types differ in the length of their address, which moves the place where the
  // data begins.
  for (const int32_t type : {1, 2, 3}) {
    const std::vector<uint8_t> bytes = RandomBytes(
        static_cast<size_t>(MaxDataBytes(type)), static_cast<uint32_t>(type));
    const std::string full = RecordLine(type, 0x1234, bytes);
    // Cuts run from the lone S to a record missing only its last checksum digit. Random data of
    // the greatest length makes the cuts fall at many different distances from the end, so a
    // decoder reading several characters at once is tried with each remainder.
    for (size_t cut = 1; cut < full.size(); ++cut) {
      // A vector of exactly `cut` characters, for the sanitizers, and the
      // same at the end of a page, for every build.
      const std::vector<char> exact(
          full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
      GuardedText guarded(full.substr(0, cut));
      ASSERT_NE(guarded.Get(), nullptr);
      uint8_t data[256];
      for (const char* text :
           {exact.data(), static_cast<const char*>(guarded.Get())}) {
        const SRecordLine line = DecodeSRecord(text, cut, data);
        ASSERT_EQ(line.status, SRecordStatus::TOO_SHORT)
            << "S" << type << " cut to " << cut;
        // A cut after n characters must give column n + 1, whether it falls between two bytes or
        // between the two digits of one.
        ASSERT_EQ(line.column, static_cast<int32_t>(cut) + 1)
            << "S" << type << " cut to " << cut;
      }
    }
    const std::vector<char> exact(full.begin(), full.end());
    uint8_t data[256];
    // The uncut record has to be good, which shows that the failures above come from the cut and
    // not from the record.
    const SRecordLine line = DecodeSRecord(exact.data(), exact.size(), data);
    EXPECT_EQ(line.status, SRecordStatus::GOOD) << "S" << type;
    EXPECT_EQ(std::vector<uint8_t>(data, data + line.length), bytes)
        << "S" << type;
  }
}

// Decoded over its own text: every byte is stored only after its digits
// are read.
TEST(DecodeSRecordTest, DecodesInPlace) {
  for (const RecordCase& c : Records()) {
    std::vector<char> buffer(c.text.begin(), c.text.end());
    // Input and output start at the same address. For type 1, data byte k comes from the
    // characters at index 8 + 2k and 9 + 2k and goes to index k, so the output stays behind the
    // input. A decoder that stored ahead of its reading would destroy digits it still needs.
    const SRecordLine line =
        DecodeSRecord(buffer.data(), buffer.size(),
                      reinterpret_cast<uint8_t*>(buffer.data()));
    EXPECT_EQ(line.status, SRecordStatus::GOOD) << c.name;
    ASSERT_EQ(line.length, static_cast<int32_t>(c.data.size())) << c.name;
    // Building the vector converts each char to uint8_t, so bytes of 80 and above compare
    // correctly even where char is signed.
    EXPECT_EQ(
        std::vector<uint8_t>(buffer.begin(), buffer.begin() + line.length),
        c.data)
        << c.name;
  }
  // Long records of every byte value, by the 16-byte path.
  for (const int32_t type : {1, 2, 3}) {
    const std::vector<uint8_t> bytes =
        RandomBytes(static_cast<size_t>(MaxDataBytes(type)), 40u + type);
    const std::string text = RecordLine(type, 0x10, bytes);
    std::vector<char> buffer(text.begin(), text.end());
    const SRecordLine line =
        DecodeSRecord(buffer.data(), buffer.size(),
                      reinterpret_cast<uint8_t*>(buffer.data()));
    EXPECT_EQ(line.status, SRecordStatus::GOOD) << "S" << type;
    // Comparing inside EXPECT_TRUE keeps a failure short: it names the type without listing
    // hundreds of bytes.
    EXPECT_TRUE(std::vector<uint8_t>(buffer.begin(),
                                     buffer.begin() + line.length) == bytes)
        << "S" << type;
  }
}

TEST(CheckSRecordSettingsTest, EachFault) {
  // Applies a change to freshly made default settings and returns the result, so a row differs
  // from the defaults only in the fields it sets. Rows named after type 1 leave the data type
  // alone and so depend on its default.
  const auto with = [](auto change) {
    SRecordSettings settings;
    change(settings);
    return settings;
  };
  const struct {
    const char* name;
    SRecordSettings settings;
    SRecordFault fault;
  } cases[] = {
      {"the defaults", SRecordSettings(), SRecordFault::NONE},
      {"a header of 252 bytes",
       with([](SRecordSettings& s) { s.headerLength = 252; }),
       SRecordFault::NONE},
      {"a header of 253 bytes",
       with([](SRecordSettings& s) { s.headerLength = 253; }),
       SRecordFault::HEADER_TOO_LONG},
      {"a header of -1 bytes",
       with([](SRecordSettings& s) { s.headerLength = -1; }),
       SRecordFault::HEADER_TOO_LONG},
      {"data type 0", with([](SRecordSettings& s) { s.dataType = 0; }),
       SRecordFault::NONE},
      {"data type 10", with([](SRecordSettings& s) { s.dataType = 10; }),
       SRecordFault::DATA_TYPE},
      {"data type -1", with([](SRecordSettings& s) { s.dataType = -1; }),
       SRecordFault::DATA_TYPE},
      {"trailer type 10", with([](SRecordSettings& s) { s.trailerType = 10; }),
       SRecordFault::TRAILER_TYPE},
      {"second trailer type -1",
       with([](SRecordSettings& s) { s.trailerType2 = -1; }),
       SRecordFault::TRAILER_TYPE},
      {"count type 4", with([](SRecordSettings& s) { s.countType = 4; }),
       SRecordFault::COUNT_TYPE},
      {"count type 7", with([](SRecordSettings& s) { s.countType = 7; }),
       SRecordFault::COUNT_TYPE},
      {"count type 6", with([](SRecordSettings& s) { s.countType = 6; }),
       SRecordFault::NONE},
      {"records of 0 bytes",
       with([](SRecordSettings& s) { s.recordBytes = 0; }),
       SRecordFault::RECORD_BYTES},
      {"records of 252 bytes in type 1",
       with([](SRecordSettings& s) { s.recordBytes = 252; }),
       SRecordFault::NONE},
      {"records of 253 bytes in type 1",
       with([](SRecordSettings& s) { s.recordBytes = 253; }),
       SRecordFault::RECORD_BYTES},
      {"records of 251 bytes in type 2", with([](SRecordSettings& s) {
         // Record size is judged against the data type, which is why both fields are set: a type 2
         // record spends three address bytes and one checksum byte of its 255, leaving 251.
         s.dataType = 2;
         s.recordBytes = 251;
       }),
       SRecordFault::NONE},
      {"records of 252 bytes in type 2", with([](SRecordSettings& s) {
         s.dataType = 2;
         s.recordBytes = 252;
       }),
       SRecordFault::RECORD_BYTES},
      {"records of 250 bytes in type 3", with([](SRecordSettings& s) {
         // Four address bytes and the checksum leave 255 - 5 = 250 for type 3.
         s.dataType = 3;
         s.recordBytes = 250;
       }),
       SRecordFault::NONE},
      {"records of 251 bytes in type 3", with([](SRecordSettings& s) {
         s.dataType = 3;
         s.recordBytes = 251;
       }),
       SRecordFault::RECORD_BYTES},
      {"data up to FFFF in type 1", with([](SRecordSettings& s) {
         // The highest address counts only while this flag is set; a later row gives an address
         // too high for type 1 without the flag and expects no fault.
         s.hasData = true;
         s.highestAddress = 0xFFFF;
       }),
       SRecordFault::NONE},
      {"data up to 10000 in type 1", with([](SRecordSettings& s) {
         // One past what two address bytes can hold, so type 1 no longer reaches the last byte.
         s.hasData = true;
         s.highestAddress = 0x10000;
       }),
       SRecordFault::ADDRESS_TOO_HIGH},
      {"data up to 1000000 in type 2", with([](SRecordSettings& s) {
         s.dataType = 2;
         s.hasData = true;
         s.highestAddress = 0x1000000;
       }),
       SRecordFault::ADDRESS_TOO_HIGH},
      {"data up to FFFFFFFF in type 3", with([](SRecordSettings& s) {
         // Four address bytes hold any 32-bit address, so type 3 has no address that is too high.
         s.dataType = 3;
         s.hasData = true;
         s.highestAddress = 0xFFFFFFFF;
       }),
       SRecordFault::NONE},
      {"a highest address, but no data yet",
       with([](SRecordSettings& s) { s.highestAddress = 0x10000; }),
       SRecordFault::NONE},
      {"start FFFF in type 9", with([](SRecordSettings& s) {
         // The start address is judged by the width of the trailer that carries it, not by the
         // data type. Type 9 has two address bytes, so FFFF is its last good value.
         s.trailerType = 9;
         s.startAddress = 0xFFFF;
       }),
       SRecordFault::NONE},
      {"start 10000 in type 9", with([](SRecordSettings& s) {
         s.trailerType = 9;
         s.startAddress = 0x10000;
       }),
       SRecordFault::START_DOES_NOT_FIT},
      {"start 1000000 in a second trailer of type 8",
       with([](SRecordSettings& s) {
         // Both trailers have to be checked. Type 7 can carry 1000000 in its four bytes, but type
         // 8 ends at FFFFFF, so the fault comes from the second one alone.
         s.trailerType = 7;
         s.trailerType2 = 8;
         s.startAddress = 0x1000000;
       }),
       SRecordFault::START_DOES_NOT_FIT},
      {"start FFFFFFFF with no trailer",
       with([](SRecordSettings& s) { s.startAddress = 0xFFFFFFFF; }),
       SRecordFault::NONE},
      {"FFFF records counted in type 5", with([](SRecordSettings& s) {
         // The number of records is written in the address field of the count record, which is two
         // bytes in type 5 and three in type 6. That puts the limits at FFFF and FFFFFF.
         s.countType = 5;
         s.dataRecords = 0xFFFF;
       }),
       SRecordFault::NONE},
      {"10000 records counted in type 5", with([](SRecordSettings& s) {
         s.countType = 5;
         s.dataRecords = 0x10000;
       }),
       SRecordFault::TOO_MANY_RECORDS},
      {"FFFFFF records counted in type 6", with([](SRecordSettings& s) {
         s.countType = 6;
         s.dataRecords = 0xFFFFFF;
       }),
       SRecordFault::NONE},
      {"1000000 records counted in type 6", with([](SRecordSettings& s) {
         // Without a count type there is no such limit: the last row sets 2^32 records and expects
         // no fault. That row shifts a uint64_t because the value does not fit in 32 bits.
         s.countType = 6;
         s.dataRecords = 0x1000000;
       }),
       SRecordFault::TOO_MANY_RECORDS},
      {"2^32 records, not counted",
       with([](SRecordSettings& s) { s.dataRecords = uint64_t{1} << 32; }),
       SRecordFault::NONE},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckSRecordSettings(c.settings), c.fault) << c.name;
  }
}

// The smallest address field that holds the highest address (and the
// start address), at each width's edges.
TEST(RecordTypesForTest, AtTheEdgesOfEachWidth) {
  const struct {
    uint32_t highest;
    int32_t dataType;
  } cases[] = {
      {0, 1},         {0xFFFF, 1},     {0x10000, 2},    {0xFFFFFF, 2},
      {0x1000000, 3}, {0xFFFFFFFF, 3}, {0x7FFFFFFF, 3},
  };
  for (const auto& c : cases) {
    // With one argument, only the highest data address decides the types.
    const SRecordTypes types = RecordTypesFor(c.highest);
    EXPECT_EQ(types.dataType, c.dataType) << std::hex << c.highest;
    // Data and trailer types of equal address width add up to 10: 1 goes with 9, 2 with 8 and 3
    // with 7. For a highest address of 10000 this means data type 2 and trailer type 8.
    EXPECT_EQ(types.trailerType, 10 - c.dataType) << std::hex << c.highest;
  }
  // Here the larger of the two addresses decides, since data and trailer share one width. Data up
  // to FF would fit type 1, but a start of FFFFFF needs three bytes, so the pair becomes 2 and 8.
  // The rows with start 0 show that a low start does not narrow the choice.
  const struct {
    uint32_t highest;
    uint32_t start;
    int32_t dataType;
  } withStart[] = {
      {0, 0, 1},          {0xFFFF, 0xFFFF, 1}, {0xFFFF, 0x10000, 2},
      {0x10000, 0, 2},    {0xFF, 0xFFFFFF, 2}, {0xFFFFFF, 0x1000000, 3},
      {0, 0xFFFFFFFF, 3}, {0xFFFFFFFF, 0, 3},
  };
  for (const auto& c : withStart) {
    const SRecordTypes types = RecordTypesFor(c.highest, c.start);
    EXPECT_EQ(types.dataType, c.dataType)
        << std::hex << c.highest << " with start " << c.start;
    EXPECT_EQ(types.trailerType, 10 - c.dataType)
        << std::hex << c.highest << " with start " << c.start;
  }
  // The count record's type at its edges.
  EXPECT_EQ(CountTypeFor(0), 5);
  EXPECT_EQ(CountTypeFor(0xFFFF), 5);
  EXPECT_EQ(CountTypeFor(0x10000), 6);
  EXPECT_EQ(CountTypeFor(0xFFFFFF), 6);
  // One more than three bytes can hold, so neither count type fits; 0 is the answer for "no count
  // record possible" and not a type to write.
  EXPECT_EQ(CountTypeFor(0x1000000), 0);
}

}  // namespace
}  // namespace srecord_test

}  // namespace trellic
