// Damaged and odd S-record files, one row each, for the S-record reader
// (tests/formats/srec/srecord_image_reader_test.cc) and for trellic
// --decode, --check and -o (tests/trellic/trellic_decode_test.cc). The
// expected findings are worked out by hand, the reason beside them; a
// checksum is the complement of the low byte of count + address + data.

#ifndef TRELLIC_TESTS_FORMATS_SREC_DAMAGED_SRECORDS_H_
#define TRELLIC_TESTS_FORMATS_SREC_DAMAGED_SRECORDS_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace trellic {
namespace srecord_test {

// `text` `times` times over.
inline std::string Repeat(const std::string& text, int times) {
  std::string all;
  for (int i = 0; i < times; ++i) {
    all += text;
  }
  return all;
}

inline std::string Fill(size_t count, char byte = '\xFF') {
  return std::string(count, byte);
}

// 03 + 00 + 00 = 03 -> FC.
const std::string kHeader = "S0030000FC\n";
const std::string kEnd = "S9030000FC\n";
// "abc" (61 + 62 + 63 = 126) at 0, 3, 6, 10 and 20: 06 + address + 126.
const std::string kAbc0 = "S1060000616263D3\n";   // 12C -> D3
const std::string kAbc3 = "S1060003616263D0\n";   // 12F -> D0
const std::string kAbc6 = "S1060006616263CD\n";   // 132 -> CD
const std::string kAbc10 = "S1060010616263C3\n";  // 13C -> C3
const std::string kAbc20 = "S1060020616263B3\n";  // 14C -> B3
// "bef" at 1: 06 + 01 + 62 + 65 + 66 = 134 -> CB. Address 1 holds "b" as in
// kAbc0, address 2 does not.
const std::string kBef1 = "S1060001626566CB\n";
// 07 + 01 + 126 = 12E -> D1; 04 -> FB; 05 -> FA.
const std::string kAbc10000 = "S207010000616263D1\n";
const std::string kEnd8 = "S804000000FB\n";
const std::string kEnd7 = "S70500000000FA\n";
// As the peers write them, with CR LF: a header "HDR" (06 + 48 + 44 + 52
// = E4 -> 1B), "abc" at 0 and the end.
const std::string kHdr = "S00600004844521B\r\n";
const std::string kAbcCrLf = "S1060000616263D3\r\n";
const std::string kEndCrLf = "S9030000FC\r\n";

// A finding is written "line 3, problem: TEXT" or "line 0, warning: TEXT"
// (line 0: about no line).
struct DamagedSRecords {
  const char* name;
  std::string text;
  // The span a raw image may take (trellic --max-size, for --decode
  // only); 0: the default, 256 MiB.
  uint64_t maxSize;
  // The first address (trellic --address); -1: none.
  int64_t base;
  // The reader's result, 1 sound, 0 with a problem.
  int result;
  // Stopping at the first problem (converting, --decode, -o): the findings
  // and DataBytes().
  std::vector<std::string> stopFindings;
  uint64_t stopBytes;
  // Reading on to the end (checking, --check).
  std::vector<std::string> allFindings;
  uint64_t allBytes;
  // What --check finds where it differs from reading on with the row's
  // limit: a check holds the data where it lies, with no span limit.
  std::optional<std::vector<std::string>> checkFindings = std::nullopt;
  // The command's -I for a file its content tells as another format;
  // empty: none.
  const char* inputFormat = "";
};

// Each file read twice, stopping at the first problem and reading on.
inline const std::vector<DamagedSRecords>& DamagedSRecordFiles() {
  static const std::vector<DamagedSRecords> rows = {
      // C4 where C3 belongs.
      {"bad checksum",
       kHeader + kAbc0 + "S1060010616263C4\n" + kAbc20 + kEnd,
       0,
       -1,
       0,
       {"line 3, problem: Check sum error: the record says C4, its bytes give "
        "C3"},
       3,
       {"line 3, problem: Check sum error: the record says C4, its bytes give "
        "C3"},
       6},
      {"malformed line",
       kHeader + kAbc0 + "S10600X0616263D3\n" + kAbc20 + kEnd,
       0,
       -1,
       0,
       {"line 3, problem: Invalid record: not hexadecimal at column 7"},
       3,
       {"line 3, problem: Invalid record: not hexadecimal at column 7"},
       6},
      {"overlap with different bytes",
       kHeader + kAbc0 + kBef1 + kAbc20 + kEnd,
       0,
       -1,
       0,
       {"line 3, problem: data at 00000002 is 65, but line 2 put 63 there"},
       3,
       {"line 3, problem: data at 00000002 is 65, but line 2 put 63 there"},
       6},
      // "bc" at 1: 05 + 01 + 62 + 63 = CB -> 34.
      {"the same bytes twice",
       kHeader + kAbc0 + "S1050001626334\n" + kAbc20 + kEnd,
       0,
       -1,
       1,
       {},
       6,
       {},
       6},
      // 06 + 10 + 126 = 13C -> C3; 06 + 10 + 10 + 126 = 14C -> B3. The low
      // record comes second: 0 to 1002 is 4099 bytes.
      {"span over the limit",
       kHeader + "S1061000616263C3\n" + kAbc0 + "S1061010616263B3\n" + kEnd,
       4096,
       -1,
       0,
       {"line 3, problem: data from 00000000 to 00001002 spans more than "
        "4096 bytes"},
       3,
       {"line 3, problem: data from 00000000 to 00001002 spans more than "
        "4096 bytes"},
       6,
       // --check holds the data where it lies: a span is no problem there.
       std::vector<std::string>{}},
      // The span starts at the base address, not at the data.
      {"span over the limit from the base address",
       kHeader + "S1061000616263C3\n" + kAbc10 + kEnd,
       4096,
       0,
       0,
       {"line 2, problem: data from 00000000 to 00001002 spans more than "
        "4096 bytes"},
       0,
       {"line 2, problem: data from 00000000 to 00001002 spans more than "
        "4096 bytes"},
       3,
       std::vector<std::string>{}},
      {"data below the base address",
       kHeader + kAbc10 + kAbc0 + kAbc20 + kEnd,
       0,
       0x10,
       0,
       {"line 3, problem: data at 00000000 is below the first address "
        "00000010"},
       3,
       {"line 3, problem: data at 00000000 is below the first address "
        "00000010"},
       6},
      // 03 + 00 + 01 = 04 -> FB: a count of 1 after 2 records.
      {"count mismatch",
       kHeader + kAbc0 + kAbc10 + "S5030001FB\n" + kAbc20 + kEnd,
       0,
       -1,
       0,
       {"line 4, problem: count record says 1 data records, 2 came before "
        "it"},
       6,
       {"line 4, problem: count record says 1 data records, 2 came before "
        "it"},
       9},
      {"data after the termination record",
       kHeader + kAbc0 + kEnd + kAbc10 + kAbc20,
       0,
       -1,
       0,
       {"line 4, problem: data record after the termination record on line "
        "3"},
       3,
       {"line 4, problem: data record after the termination record on line "
        "3"},
       9},
      {"data after the termination record, overlapping",
       kHeader + kAbc0 + kEnd + kBef1,
       0,
       -1,
       0,
       {"line 4, problem: data record after the termination record on line "
        "3"},
       3,
       {"line 4, problem: data record after the termination record on line "
        "3",
        "line 4, problem: data at 00000002 is 65, but line 2 put 63 there"},
       3},
      // 08 + 126 = 12E -> D1; 08 + FF + FF + FF + FE + 126 = 529 -> D6;
      // 08 + 10 + 126 = 13E -> C1.
      {"record running past FFFFFFFF",
       kHeader + "S30800000000616263D1\nS308FFFFFFFE616263D6\n" +
           "S30800000010616263C1\n" + kEnd7,
       0,
       -1,
       0,
       {"line 3, problem: data at FFFFFFFE runs past FFFFFFFF"},
       3,
       {"line 3, problem: data at FFFFFFFE runs past FFFFFFFF"},
       6},
      {"mixed data record types",
       kHeader + kAbc0 + kAbc10000 + kEnd8,
       0,
       -1,
       1,
       {"line 0, warning: data records of more than one type: S1 S2"},
       6,
       {"line 0, warning: data records of more than one type: S1 S2"},
       6},
      {"no termination record",
       kHeader + kAbc0,
       0,
       -1,
       1,
       {"line 0, warning: no end record: the file may be cut short"},
       3,
       {"line 0, warning: no end record: the file may be cut short"},
       3},
      {"termination record of another width",
       kHeader + kAbc0 + kEnd7,
       0,
       -1,
       1,
       {"line 3, warning: termination record S7 does not match the S1 data "
        "records"},
       3,
       {"line 3, warning: termination record S7 does not match the S1 data "
        "records"},
       3},
      // 03 + 01 = 04 -> FB: 0100; 03 + 02 = 05 -> FA: 0200. The last one
      // read is the start address; each that differs from the one before
      // it is a warning that names both.
      {"two termination records that differ",
       kHeader + kAbc0 + "S9030100FB\nS9030200FA\n",
       0,
       -1,
       1,
       {"line 4, warning: start address 00000200, but line 3 gave start "
        "address 00000100"},
       3,
       {"line 4, warning: start address 00000200, but line 3 gave start "
        "address 00000100"},
       3},
      {"the same termination record twice",
       kHeader + kAbc0 + kEnd + kEnd,
       0,
       -1,
       1,
       {},
       3,
       {},
       3},
      // A byte order mark that an editor put at the start of the file is
      // read past; anywhere else it is no record (below).
      {"a byte order mark before the first record",
       "\xEF\xBB\xBF" + kHeader + kAbc0 + kEnd,
       0,
       -1,
       1,
       {"line 1, warning: a byte order mark (EF BB BF) before the first line, "
        "read past"},
       3,
       {"line 1, warning: a byte order mark (EF BB BF) before the first line, "
        "read past"},
       3},
      // A byte order mark hides the first record, a tab the second, and a
      // comment has no place in the file; blank lines (spaces, a lone CR
      // LF) are no problem.
      {"lines that are not records",
       kHeader + "\xEF\xBB\xBF" + kAbc0 + "\n  \r\n# built today\n\t" + kAbc10 +
           kEnd,
       0,
       -1,
       0,
       {"line 2, problem: not a record: a line must be blank or begin with S"},
       0,
       {"line 2, problem: not a record: a line must be blank or begin with S",
        "line 5, problem: not a record: a line must be blank or begin with S",
        "line 6, problem: not a record: a line must be blank or begin with S"},
       0},
      {"no header record",
       kAbc0 + kEnd,
       0,
       -1,
       1,
       {"line 0, warning: no header record"},
       3,
       {"line 0, warning: no header record"},
       3},
      // 04 + 00 + 01 + AB = B0 -> 4F: a count of 1 with a data byte.
      {"count record with data",
       kHeader + kAbc0 + "S5040001AB4F\n" + kEnd,
       0,
       -1,
       1,
       {"line 3, warning: count record carries 1 data bytes, not taken"},
       3,
       {"line 3, warning: count record carries 1 data bytes, not taken"},
       3},
      // D4 where D3 belongs; "bef" at 11: 06 + 11 + 12D = 144 -> BB, and 12
      // differs; 03 + 05 = 08 -> F7: a count of 5 after 2 records (the one
      // with the bad checksum is not taken).
      {"several problems, then a warning",
       kHeader + "S1060000616263D4\n" + kAbc10 + "S1060011626566BB\n" +
           "S5030005F7\n",
       0,
       -1,
       0,
       {"line 2, problem: Check sum error: the record says D4, its bytes give "
        "D3"},
       0,
       {"line 2, problem: Check sum error: the record says D4, its bytes give "
        "D3",
        "line 4, problem: data at 00000012 is 65, but line 3 put 63 there",
        "line 5, problem: count record says 5 data records, 2 came before it",
        "line 0, warning: no end record: the file may be cut short"},
       3},
      // Two records run together: the second (06 + 03 + 64 + 65 + 66 = 138
      // -> C7) follows the first's checksum on its line.
      {"two records on one line",
       kHeader + "S1060000616263D3S1060003646566C7\n" + kEnd,
       0,
       -1,
       0,
       {"line 2, problem: text after the checksum, at column 17"},
       0,
       {"line 2, problem: text after the checksum, at column 17"},
       0},
      // "ab7" at 0 is 06 + 61 + 62 + 37 = 100 -> FF; with the count made 05
      // the record ends at "37", which is the checksum of 05 + 61 + 62 =
      // C8, and "FF" is left over.
      {"a count one too small that still sums",
       kHeader + "S1050000616237FF\n" + kEnd,
       0,
       -1,
       0,
       {"line 2, problem: text after the checksum, at column 15"},
       0,
       {"line 2, problem: text after the checksum, at column 15"},
       0},
      // "bef" at 1 starts a run of records of its own; the overlap shows
      // when the next line ends that run, and stopping at it, that line is
      // not read.
      {"an overlap found when the next line is no record",
       kHeader + kAbc0 + kAbc3 + kBef1 + "hello\n" + kEnd,
       0,
       -1,
       0,
       {"line 4, problem: data at 00000002 is 65, but line 2 put 63 there"},
       6,
       {"line 4, problem: data at 00000002 is 65, but line 2 put 63 there",
        "line 5, problem: not a record: a line must be blank or begin with S"},
       6},
      // More digits than any count names, as a record of 500 bytes would
      // have: count FF, address 0101, 252 data bytes 01 and the checksum 01,
      // which should be ~(FF + 01 + 01 + 252 * 01) = 02.
      {"a line of more digits than a record holds",
       kHeader + "S1FF" + Repeat("01", 500) + "\n" + kEnd,
       0,
       -1,
       0,
       {"line 2, problem: Check sum error: the record says 01, its bytes give "
        "02"},
       0,
       {"line 2, problem: Check sum error: the record says 01, its bytes give "
        "02"},
       0},
      {"a line that begins with a NUL",
       kHeader + std::string(1, '\0') + kAbc0 + kEnd,
       0,
       -1,
       0,
       {"line 2, problem: not a record: a line must be blank or begin with S"},
       0,
       {"line 2, problem: not a record: a line must be blank or begin with S"},
       0},
      // Type 4 in place of 1: the type is not summed, so the checksum holds.
      {"a reserved S4 record",
       kHeader + "S4060000616263D3\n" + kAbc10 + kEnd,
       0,
       -1,
       0,
       {"line 2, problem: record type S4 is reserved"},
       0,
       {"line 2, problem: record type S4 is reserved"},
       3},
      {"records after the end-of-file byte",
       kHeader + kAbc0 + "\x1A" + kAbc10 + kEnd,
       0,
       -1,
       0,
       {"line 0, problem: text after the end-of-file byte 1A"},
       3,
       {"line 0, problem: text after the end-of-file byte 1A",
        "line 0, warning: no end record: the file may be cut short"},
       3},
      // Line ends are found 64 bytes at a time: a CR ends the 64 bytes of
      // the header and its blank line, and the next line end begins the
      // next 64. Only a line feed there belongs to the CR.
      {"a bare CR beginning 64 bytes after a CR",
       kHeader + std::string(52, ' ') + "\r\r" + kAbc0 + kEnd,
       0,
       -1,
       1,
       {},
       3,
       {},
       3},
      {"the end-of-file byte beginning 64 bytes after a CR",
       kHeader + std::string(52, ' ') + "\r\x1A" + kAbc0 + kEnd,
       0,
       -1,
       0,
       {"line 0, problem: text after the end-of-file byte 1A"},
       0,
       {"line 0, problem: text after the end-of-file byte 1A",
        "line 0, warning: no end record: the file may be cut short"},
       0},
      {"a line feed beginning 64 bytes after its CR",
       kHeader + std::string(52, ' ') + "\r\n" + kAbc0 + kEnd,
       0,
       -1,
       1,
       {},
       3,
       {},
       3},
      {"blank lines after the end-of-file byte",
       kHeader + kAbc0 + kEnd + "\x1A\r\n \t\n",
       0,
       -1,
       1,
       {},
       3,
       {},
       3},
      // Padding: XMODEM and CP/M fill the last 128 bytes with 1A, others
      // fill with NUL bytes.
      {"1A bytes after the first, to 128 bytes",
       kHeader + kAbc0 + kEnd + Fill(128 - 39, '\x1A'),
       0,
       -1,
       1,
       {},
       3,
       {},
       3},
      {"1A, then NUL bytes",
       kHeader + kAbc0 + kEnd + "\x1A" + Fill(100, '\0'),
       0,
       -1,
       1,
       {},
       3,
       {},
       3},
      {"1A bytes, then text",
       kHeader + kAbc0 + kEnd + "\x1A\x1A\x1A" + kAbc10,
       0,
       -1,
       0,
       {"line 0, problem: text after the end-of-file byte 1A"},
       3,
       {"line 0, problem: text after the end-of-file byte 1A"},
       3},
      {"NUL bytes after the termination record",
       kHeader + kAbc0 + kEnd + Fill(100, '\0'),
       0,
       -1,
       1,
       {},
       3,
       {},
       3},
      {"NUL bytes on the termination record's line",
       kHeader + kAbc0 + "S9030000FC" + Fill(100, '\0'),
       0,
       -1,
       1,
       {},
       3,
       {},
       3},
      // Longer than a line: what is past 1024 bytes is left off as the
      // padding the line's kept bytes end in.
      {"4000 NUL bytes after the termination record",
       kHeader + kAbc0 + kEnd + Fill(4000, '\0'),
       0,
       -1,
       1,
       {},
       3,
       {},
       3},
      {"2000 NUL bytes on the termination record's line",
       kHeader + kAbc0 + "S9030000FC" + Fill(2000, '\0') + "\n",
       0,
       -1,
       1,
       {},
       3,
       {},
       3},
      {"2000 NUL bytes, then text",
       kHeader + kAbc0 + kEnd + Fill(2000, '\0') + "x\n",
       0,
       -1,
       0,
       {"line 4, problem: Invalid record: the line is longer than 1024 "
        "characters"},
       3,
       {"line 4, problem: Invalid record: the line is longer than 1024 "
        "characters"},
       3},
      {"lines of NUL bytes after the termination record",
       kHeader + kAbc0 + kEnd + Fill(3, '\0') + "\r\n" + Fill(3, '\0') + " \n",
       0,
       -1,
       1,
       {},
       3,
       {},
       3},
      {"NUL bytes, then text",
       kHeader + kAbc0 + kEnd + Fill(3, '\0') + "xyz\n",
       0,
       -1,
       0,
       {"line 4, problem: not a record: a line must be blank or begin with S"},
       3,
       {"line 4, problem: not a record: a line must be blank or begin with S"},
       3},
      {"a data record after NUL bytes",
       kHeader + kAbc0 + kEnd + Fill(3, '\0') + "\n" + kAbc10,
       0,
       -1,
       0,
       {"line 5, problem: data record after the termination record on line "
        "3"},
       3,
       {"line 5, problem: data record after the termination record on line "
        "3"},
       6},
      // Before the end they are no padding: the same problems as any
      // other byte there.
      {"NUL bytes after a data record's checksum",
       kHeader + "S1060000616263D3" + Fill(3, '\0') + "\n" + kEnd,
       0,
       -1,
       0,
       {"line 2, problem: text after the checksum, at column 17"},
       0,
       {"line 2, problem: text after the checksum, at column 17"},
       0},
      {"2000 NUL bytes before the termination record",
       kHeader + kAbc0 + Fill(2000, '\0') + "\n" + kEnd,
       0,
       -1,
       0,
       {"line 3, problem: not a record: a line must be blank or begin with S"},
       3,
       {"line 3, problem: not a record: a line must be blank or begin with S"},
       3},
      {"a line of NUL bytes before the termination record",
       kHeader + kAbc0 + Fill(3, '\0') + "\n" + kEnd,
       0,
       -1,
       0,
       {"line 3, problem: not a record: a line must be blank or begin with S"},
       3,
       {"line 3, problem: not a record: a line must be blank or begin with S"},
       3},
      // 02 + 00 + 00 = 02 -> FD, but an S1 record needs a count of 3.
      {"a count too small for the address",
       kHeader + "S1020000FD\n" + kEnd,
       0,
       -1,
       0,
       {"line 2, problem: Invalid record: count 02 is too small for an S1 "
        "record"},
       0,
       {"line 2, problem: Invalid record: count 02 is too small for an S1 "
        "record"},
       0},
      {"a line shorter than its count",
       kHeader + "S1060000616263\n" + kEnd,
       0,
       -1,
       0,
       {"line 2, problem: Invalid record: the line ends before the 6 bytes "
        "its count says"},
       0,
       {"line 2, problem: Invalid record: the line ends before the 6 bytes "
        "its count says"},
       0},
      {"no record type",
       kHeader + "SX030000FC\n" + kEnd,
       0,
       -1,
       0,
       {"line 2, problem: Invalid record: no record type (0 to 9) after the "
        "S"},
       0,
       {"line 2, problem: Invalid record: no record type (0 to 9) after the "
        "S"},
       0},
      {"a line too long",
       kHeader + "S1" + std::string(1100, '0') + "\n" + kEnd,
       0,
       -1,
       0,
       {"line 2, problem: Invalid record: the line is longer than 1024 "
        "characters"},
       0,
       {"line 2, problem: Invalid record: the line is longer than 1024 "
        "characters"},
       0},
      // Blanks past 1024 characters are nothing, as blanks at a line's end
      // are; anything else there makes the line too long.
      {"a line of 1100 spaces",
       kHeader + std::string(1100, ' ') + "\n" + kAbc0 + kEnd,
       0,
       -1,
       1,
       {},
       3,
       {},
       3},
      {"a record and 2000 spaces and tabs after it",
       kHeader + kAbc0.substr(0, kAbc0.size() - 1) + std::string(1000, ' ') +
           std::string(1000, '\t') + "\n" + kEnd,
       0,
       -1,
       1,
       {},
       3,
       {},
       3},
      {"1100 spaces and a digit",
       kHeader + std::string(1100, ' ') + "0\n" + kAbc0 + kEnd,
       0,
       -1,
       0,
       {"line 2, problem: Invalid record: the line is longer than 1024 "
        "characters"},
       0,
       {"line 2, problem: Invalid record: the line is longer than 1024 "
        "characters"},
       3},
      // 03 + 00 + 01 = 04 -> FB: one data record counted, at the end.
      {"a count record in the place of the termination record",
       kHeader + kAbc0 + "S5030001FB\n",
       0,
       -1,
       1,
       {"line 3, warning: no termination record, but the count record on "
        "line 3 matches the 1 data records before it"},
       3,
       {"line 3, warning: no termination record, but the count record on "
        "line 3 matches the 1 data records before it"},
       3},
      {"blank lines only",
       "\n \r\n\t\n",
       0,
       -1,
       0,
       {"line 0, problem: no S-records"},
       0,
       {"line 0, problem: no S-records"},
       0},
      {"an Intel HEX file",
       ":0300000061626337\n:00000001FF\n",
       0,
       -1,
       0,
       {"line 0, problem: an Intel HEX file, not S-records"},
       0,
       {"line 0, problem: an Intel HEX file, not S-records"},
       0,
       std::nullopt,
       "srec"},
      {"an ELF file",
       std::string("\x7F"
                   "ELF\x01\x01\x01\0\0\0",
                   10),
       0,
       -1,
       0,
       {"line 0, problem: an ELF file, not S-records"},
       0,
       {"line 0, problem: an ELF file, not S-records"},
       0,
       std::nullopt,
       "srec"},
      {"binary data",
       std::string("\x02\x00\xFFS1\x10", 6),
       0,
       -1,
       0,
       {"line 0, problem: binary data, not S-records"},
       0,
       {"line 0, problem: binary data, not S-records"},
       0},
      // The same damage in a file as the peers write it, CR LF line ends
      // and a header "HDR".
      {"CR LF: sound", kHdr + kAbcCrLf + kEndCrLf, 0, -1, 1, {}, 3, {}, 3},
      {"CR LF: bad checksum",
       kHdr + "S1060000616263D4\r\n" + kEndCrLf,
       0,
       -1,
       0,
       {"line 2, problem: Check sum error: the record says D4, its bytes "
        "give D3"},
       0,
       {"line 2, problem: Check sum error: the record says D4, its bytes "
        "give D3"},
       0},
      // G at column 12, the second digit of the second data byte.
      {"CR LF: bad hex digit",
       kHdr + "S1060000616G63D3\r\n" + kEndCrLf,
       0,
       -1,
       0,
       {"line 2, problem: Invalid record: not hexadecimal at column 12"},
       0,
       {"line 2, problem: Invalid record: not hexadecimal at column 12"},
       0},
      // Count 06 says 6 bytes; the line holds 4 after it.
      {"CR LF: line shorter than its count",
       kHdr + "S10600006162\r\n" + kEndCrLf,
       0,
       -1,
       0,
       {"line 2, problem: Invalid record: the line ends before the 6 bytes "
        "its count says"},
       0,
       {"line 2, problem: Invalid record: the line ends before the 6 bytes "
        "its count says"},
       0},
      // "def" at 0002 over the "c" of "abc": 06 + 02 + 64 + 65 + 66 =
      // 137, complement of 37 is C8. The conflicting record is not taken.
      {"CR LF: overlap with other bytes",
       kHdr + kAbcCrLf + "S1060002646566C8\r\n" + kEndCrLf,
       0,
       -1,
       0,
       {"line 3, problem: data at 00000002 is 64, but line 2 put 63 there"},
       3,
       {"line 3, problem: data at 00000002 is 64, but line 2 put 63 there"},
       3},
      {"CR LF: the same bytes twice",
       kHdr + kAbcCrLf + kAbcCrLf + kEndCrLf,
       0,
       -1,
       1,
       {},
       3,
       {},
       3},
      // "abc" at 10000000 in S3: 08 + 10 + 126 = 13E, complement C1; at 0:
      // 08 + 126 = 12E, complement D1. 10000003 bytes from 0 are over
      // the 256 MiB a raw image may span by default, nothing for a check,
      // which holds the data where it lies.
      {"span over the default limit",
       kHdr + "S30800000000616263D1\r\nS30810000000616263C1\r\n" +
           "S70500000000FA\r\n",
       0,
       -1,
       0,
       {"line 3, problem: data from 00000000 to 10000002 spans more than "
        "268435456 bytes"},
       3,
       {"line 3, problem: data from 00000000 to 10000002 spans more than "
        "268435456 bytes"},
       3,
       std::vector<std::string>{}},
      // FF at 0100: 04 + 01 + FF = 104, complement FB. 0000 to 0100 is 257
      // bytes.
      {"span over a limit of 256",
       kHdr + kAbcCrLf + "S1040100FFFB\r\n" + kEndCrLf,
       256,
       -1,
       0,
       {"line 3, problem: data from 00000000 to 00000100 spans more than 256 "
        "bytes"},
       3,
       {"line 3, problem: data from 00000000 to 00000100 spans more than 256 "
        "bytes"},
       3,
       std::vector<std::string>{}},
      {"span just within a limit of 257",
       kHdr + kAbcCrLf + "S1040100FFFB\r\n" + kEndCrLf,
       257,
       -1,
       1,
       {},
       4,
       {},
       4},
      {"data below a base address of 1",
       kHdr + kAbcCrLf + kEndCrLf,
       0,
       1,
       0,
       {"line 2, problem: data at 00000000 is below the first address "
        "00000001"},
       0,
       {"line 2, problem: data at 00000000 is below the first address "
        "00000001"},
       0},
      // S5 of 2: 03 + 02 = 05, complement FA.
      {"CR LF: count mismatch",
       kHdr + kAbcCrLf + "S5030002FA\r\n" + kEndCrLf,
       0,
       -1,
       0,
       {"line 3, problem: count record says 2 data records, 1 came before "
        "it"},
       3,
       {"line 3, problem: count record says 2 data records, 1 came before "
        "it"},
       3},
      // x at 0010: 04 + 10 + 78 = 8C, complement 73. Reading on takes it.
      {"CR LF: data after the end",
       kHdr + kAbcCrLf + kEndCrLf + "S10400107873\r\n",
       0,
       -1,
       0,
       {"line 4, problem: data record after the termination record on "
        "line 3"},
       3,
       {"line 4, problem: data record after the termination record on "
        "line 3"},
       4},
      // "abc" at 010000 in S2: 07 + 01 + 126 = 12E, complement D1.
      {"CR LF: mixed types",
       kHdr + kAbcCrLf + "S207010000616263D1\r\n" + kEndCrLf,
       0,
       -1,
       1,
       {"line 0, warning: data records of more than one type: S1 S2",
        "line 4, warning: termination record S9 does not match the S2 data "
        "records"},
       6,
       {"line 0, warning: data records of more than one type: S1 S2",
        "line 4, warning: termination record S9 does not match the S2 data "
        "records"},
       6},
      {"CR LF: no termination record",
       kHdr + kAbcCrLf,
       0,
       -1,
       1,
       {"line 0, warning: no end record: the file may be cut short"},
       3,
       {"line 0, warning: no end record: the file may be cut short"},
       3},
      // S8 at 0: 04, complement FB.
      {"CR LF: termination of another width",
       kHdr + kAbcCrLf + "S804000000FB\r\n",
       0,
       -1,
       1,
       {"line 3, warning: termination record S8 does not match the S1 data "
        "records"},
       3,
       {"line 3, warning: termination record S8 does not match the S1 data "
        "records"},
       3},
      {"CR LF: no header",
       kAbcCrLf + kEndCrLf,
       0,
       -1,
       1,
       {"line 0, warning: no header record"},
       3,
       {"line 0, warning: no header record"},
       3},
      // Reading on goes to the end: the checksum of line 2, the "d" of
      // line 4 over the "c" of line 3; the count of 2 matches lines 3 and
      // 4.
      {"CR LF: several problems",
       kHdr + "S1060000616263D4\r\n" + kAbcCrLf + "S1060002646566C8\r\n" +
           "S5030002FA\r\n" + kEndCrLf,
       0,
       -1,
       0,
       {"line 2, problem: Check sum error: the record says D4, its bytes "
        "give D3"},
       0,
       {"line 2, problem: Check sum error: the record says D4, its bytes "
        "give D3",
        "line 4, problem: data at 00000002 is 64, but line 3 put 63 there"},
       3},
      // The second record, 06 + 03 + 64 + 65 + 66 = 138 -> C7, runs on
      // the first's line: without a look past the checksum it would be
      // dropped.
      {"CR LF: two records on one line",
       kHdr + "S1060000616263D3S1060003646566C7\r\n" + kEndCrLf,
       0,
       -1,
       0,
       {"line 2, problem: text after the checksum, at column 17"},
       0,
       {"line 2, problem: text after the checksum, at column 17"},
       0},
      // "ab7": 06 + 61 + 62 + 37 = 100 -> FF. With the count made 05, "37"
      // is the checksum of 05 + 61 + 62 = C8, and a byte would be lost.
      {"CR LF: a count one too small that still sums",
       kHdr + "S1050000616237FF\r\n" + kEndCrLf,
       0,
       -1,
       0,
       {"line 2, problem: text after the checksum, at column 15"},
       0,
       {"line 2, problem: text after the checksum, at column 15"},
       0},
      {"CR LF: a line that begins with a NUL",
       kHdr + std::string(1, '\0') + kAbcCrLf + kEndCrLf,
       0,
       -1,
       0,
       {"line 2, problem: not a record: a line must be blank or begin with "
        "S"},
       0,
       {"line 2, problem: not a record: a line must be blank or begin with "
        "S"},
       0},
      {"CR LF: a record behind a byte order mark",
       kHdr + "\xEF\xBB\xBF" + kAbcCrLf + kEndCrLf,
       0,
       -1,
       0,
       {"line 2, problem: not a record: a line must be blank or begin with "
        "S"},
       0,
       {"line 2, problem: not a record: a line must be blank or begin with "
        "S"},
       0},
      // What follows 1A is not read: no end record either.
      {"CR LF: records after the end-of-file byte",
       kHdr + kAbcCrLf + "\x1A" + kEndCrLf,
       0,
       -1,
       0,
       {"line 0, problem: text after the end-of-file byte 1A"},
       3,
       {"line 0, problem: text after the end-of-file byte 1A",
        "line 0, warning: no end record: the file may be cut short"},
       3},
      // Type 4 in place of 1: the type is not summed, so the checksum holds.
      {"CR LF: a reserved S4 record",
       kHdr + "S4060000616263D3\r\n" + kEndCrLf,
       0,
       -1,
       0,
       {"line 2, problem: record type S4 is reserved"},
       0,
       {"line 2, problem: record type S4 is reserved"},
       0},
      // S5 of 1: 03 + 01 = 04, complement FB.
      {"CR LF: a count record at the end, no termination record",
       kHdr + kAbcCrLf + "S5030001FB\r\n",
       0,
       -1,
       1,
       {"line 3, warning: no termination record, but the count record on "
        "line 3 matches the 1 data records before it"},
       3,
       {"line 3, warning: no termination record, but the count record on "
        "line 3 matches the 1 data records before it"},
       3},
      {"CR LF: no S-records",
       "\r\n\r\n",
       0,
       -1,
       0,
       {"line 0, problem: no S-records"},
       0,
       {"line 0, problem: no S-records"},
       0},
      // The operands swapped: the raw image given for decoding.
      {"binary data of eight bytes",
       std::string("\xA5\x00\x10\x20\xFF\x7F\x00\x01", 8),
       0,
       -1,
       0,
       {"line 0, problem: binary data, not S-records"},
       0,
       {"line 0, problem: binary data, not S-records"},
       0},
  };
  return rows;
}

}  // namespace srecord_test
}  // namespace trellic

#endif  // TRELLIC_TESTS_FORMATS_SREC_DAMAGED_SRECORDS_H_
