// Damaged and odd Intel HEX files, one row each, for the Intel HEX reader
// (tests/formats/ihex/ihex_test.cc) and for trellic --decode, --check and
// -o (tests/trellic/trellic_decode_test.cc). The expected findings are
// worked out by hand, the reason beside them; a checksum is the two's
// complement of the low byte of count + offset + type + data.

#ifndef TRELLIC_TESTS_FORMATS_IHEX_DAMAGED_IHEX_H_
#define TRELLIC_TESTS_FORMATS_IHEX_DAMAGED_IHEX_H_

#include <string>
#include <vector>

namespace trellic {
namespace srecord_test {

const std::string END = ":00000001FF\n";
// 03 + 01 + 02 + 03 = 09 -> F7: 01 02 03 at 0.
const std::string DATA_0 = ":03000000010203F7\n";

// A finding is written "line 3, problem: TEXT" or "line 0, warning: TEXT"
// (line 0: about no line). A file has one problem at most, so stopping at
// it and reading on find the same.
struct DamagedIntelHex {
  const char* name;
  std::string text;
  std::vector<std::string> findings;
  // The ranges the image holds, "0-2 10-12".
  std::string ranges;
  // The start address, in hexadecimal.
  std::string start = "none";
  // The bytes held, in order, as hexadecimal digits; empty: not checked.
  std::string bytes = "";
  // Two start addresses: "line 2: 1000, line 3: 2000", each one's line
  // and address.
  std::string starts = "";
};

inline const std::vector<DamagedIntelHex>& DamagedIntelHexFiles() {
  static const std::vector<DamagedIntelHex> rows = {
      {"a good file", DATA_0 + END, {}, "0-2"},
      {"CR LF line ends", ":03000000010203F7\r\n:00000001FF\r\n", {}, "0-2"},
      {"bare CR line ends", ":03000000010203F7\r:00000001FF\r", {}, "0-2"},
      {"no line end at the end", ":03000000010203F7\n:00000001FF", {}, "0-2"},
      // A byte order mark that an editor put before the first record.
      {"a byte order mark",
       "\xEF\xBB\xBF" + DATA_0 + END,
       {"line 1, warning: a byte order mark (EF BB BF) before the first line, "
        "read past"},
       "0-2"},
      // 03 + AA + BB + CC = 234 -> CC.
      {"lowercase digits", ":03000000aabbcccc\n" + END, {}, "0-2"},
      {"blank lines and spaces at the ends",
       "\n:03000000010203F7  \t\n\r\n" + END + "\n",
       {},
       "0-2"},
      {"a line of 1100 spaces and a record with 2000 blanks after it",
       std::string(1100, ' ') + "\n:03000000010203F7" + std::string(1000, ' ') +
           std::string(1000, '\t') + "\n" + END,
       {},
       "0-2"},
      {"a checksum that does not match",
       ":03000000010203F8\n" + END,
       {"line 1, problem: Check sum error: the record says F8, its bytes "
        "give F7"},
       ""},
      {"a count larger than the line",
       ":04000000010203F6\n" + END,
       {"line 1, problem: Invalid record: the count says 4 data bytes, the "
        "line holds 3"},
       ""},
      {"a count smaller than the line",
       ":02000000010203F7\n" + END,
       {"line 1, problem: Invalid record: the count says 2 data bytes, the "
        "line holds 3"},
       ""},
      // ':' is column 1; the count 2-3, the offset 4-7, the type 8-9, the
      // data from 10.
      {"a bad high digit",
       ":0300000001G203F7\n" + END,
       {"line 1, problem: Invalid record: not hexadecimal at column 12"},
       ""},
      {"a bad low digit",
       ":03000000010G03F7\n" + END,
       {"line 1, problem: Invalid record: not hexadecimal at column 13"},
       ""},
      {"a bad digit in the count",
       ":0X000000010203F7\n" + END,
       {"line 1, problem: Invalid record: not hexadecimal at column 3"},
       ""},
      {"a bad digit in the checksum",
       ":03000000010203FG\n" + END,
       {"line 1, problem: Invalid record: not hexadecimal at column 17"},
       ""},
      {"shorter than count, offset, type and checksum",
       ":00000001\n" + END,
       {"line 1, problem: Invalid record: shorter than count, offset, type "
        "and checksum"},
       ""},
      {"a colon alone",
       ":\n" + END,
       {"line 1, problem: Invalid record: shorter than count, offset, type "
        "and checksum"},
       ""},
      // 06 -> FA.
      {"type 06",
       ":00000006FA\n" + END,
       {"line 1, problem: record type 06 is not 00 to 05"},
       ""},
      // 01 + 01 + AA = AC -> 54.
      {"an end-of-file record with data",
       ":01000001AA54\n" + END,
       {"line 1, problem: a record of type 01 has 1 data bytes, not 0"},
       ""},
      // 01 + 02 + 10 = 13 -> ED.
      {"a segment address of one byte",
       ":0100000210ED\n" + END,
       {"line 1, problem: a record of type 02 has 1 data bytes, not 2"},
       ""},
      // 02 + 03 + 12 + 34 = 4B -> B5.
      {"a segment start of two bytes",
       ":020000031234B5\n" + END,
       {"line 1, problem: a record of type 03 has 2 data bytes, not 4"},
       ""},
      // 03 + 04 + 01 + 02 + 03 = 0D -> F3.
      {"a linear address of three bytes",
       ":03000004010203F3\n" + END,
       {"line 1, problem: a record of type 04 has 3 data bytes, not 2"},
       ""},
      // 02 + 05 + 01 + 02 = 0A -> F6.
      {"a linear start of two bytes",
       ":020000050102F6\n" + END,
       {"line 1, problem: a record of type 05 has 2 data bytes, not 4"},
       ""},
      {"records after the end-of-file record, reported once",
       END + DATA_0 + DATA_0,
       {"line 2, problem: record after the end-of-file record on line 1"},
       ""},
      {"no end-of-file record",
       DATA_0,
       {"line 0, warning: no end record: the file may be cut short"},
       "0-2"},
      {"nothing at all",
       "",
       {"line 0, warning: no end record: the file may be cut short"},
       ""},
      // A linear address is base + offset + index: a record runs on past
      // its 64 KiB. 04 + FF + FE + 01 + 02 + 03 + 04 = 20B -> F5.
      {"data across a 64 KiB offset, no base given",
       ":04FFFE0001020304F5\n" + END,
       {},
       "FFFE-10001",
       "none",
       "01020304"},
      // 02 + 04 + 00 + 01 = 07 -> F9.
      {"data across a 64 KiB offset above a linear base",
       ":020000040001F9\n:04FFFE0001020304F5\n" + END,
       {},
       "1FFFE-20001",
       "none",
       "01020304"},
      // The record after it goes on from 20002 under a base of 20000
      // (02 + 04 + 02 = 08 -> F8; 01 + 02 + 05 = 08 -> F8).
      {"data across a 64 KiB offset, then the next base",
       ":020000040001F9\n:04FFFE0001020304F5\n:020000040002F8\n"
       ":0100020005F8\n" +
           END,
       {},
       "1FFFE-20002",
       "none",
       "0102030405"},
      // Under a segment base the offset wraps inside its 64 KiB (some
      // readers put 03 04 at 10000, others at 20000): refused. 02 + 02 +
      // 10 = 14 -> EC: a base of 10000.
      {"data across a 64 KiB offset above a segment base",
       ":020000021000EC\n:04FFFE0001020304F5\n" + END,
       {"line 2, problem: data at 0001FFFE runs past the end of its 64 KiB "
        "segment"},
       ""},
      // A linear base after a segment one: linear again.
      {"data across a 64 KiB offset above a linear base after a segment one",
       ":020000021000EC\n:020000040001F9\n:04FFFE0001020304F5\n" + END,
       {},
       "1FFFE-20001"},
      // 02 + 04 + FF + FF = 204 -> FC; 02 + FF + FE + 01 + 02 = 202 -> FE.
      {"data up to FFFFFFFF",
       ":02000004FFFFFC\n:02FFFE000102FE\n" + END,
       {},
       "FFFFFFFE-FFFFFFFF"},
      // 02 + FF + FF + 01 + 02 = 203 -> FD. Some readers wrap the byte
      // past FFFFFFFF to 0, others place it past 4 GiB: refused.
      {"data past FFFFFFFF",
       ":02000004FFFFFC\n:02FFFF000102FD\n" + END,
       {"line 2, problem: data at FFFFFFFF runs past FFFFFFFF"},
       ""},
      // 04 + FF + FE + 01 + 02 + 03 + 04 = 20B -> F5.
      {"data from FFFFFFFE across 64 KiB and past FFFFFFFF",
       ":02000004FFFFFC\n:04FFFE0001020304F5\n" + END,
       {"line 2, problem: data at FFFFFFFE runs past FFFFFFFF"},
       ""},
      // "abc" at 0 (03 + 61 + 62 + 63 = 129 -> D7), then "be" at 1
      // (02 + 01 + 62 + 65 = CA -> 36): address 1 agrees, 2 does not.
      {"overlap with different bytes",
       ":03000000616263D7\n:02000100626536\n" + END,
       {"line 2, problem: data at 00000002 is 65, but line 1 put 63 there"},
       "0-2"},
      {"the same bytes twice",
       ":03000000616263D7\n:03000000616263D7\n:02000100626338\n" + END,
       {},
       "0-2"},
      {"a line that is not a record",
       DATA_0 + "hello\n" + END,
       {"line 2, problem: not a record: a line must begin with \":\""},
       "0-2"},
      {"a record behind an indent",
       " :00000001FF\n" + END,
       {"line 1, problem: not a record: a line must begin with \":\""},
       ""},
      // 02 + 02 + 10 = 14 -> EC: base 10 * 16 = 10000 (not 100000). 01 +
      // 10 + 5A = 6B -> 95: 5A at offset 10.
      {"a segment base",
       ":020000021000EC\n:010010005A95\n" + END,
       {},
       "10010-10010"},
      // 02 + 04 + 08 = 0E -> F2.
      {"a linear base",
       ":020000040800F2\n:010010005A95\n" + END,
       {},
       "8000010-8000010"},
      {"a segment base after a linear one",
       ":020000040800F2\n:020000021000EC\n:010010005A95\n" + END,
       {},
       "10010-10010"},
      // 04 + 03 + 12 + 34 + 56 + 78 = 11B -> E5: 1234 * 16 + 5678 = 179B8.
      {"a segment start", ":0400000312345678E5\n" + END, {}, "", "179B8"},
      // 04 + 05 + 08 + 45 = 56 -> AA.
      {"a linear start", ":0400000508000045AA\n" + END, {}, "", "8000045"},
      // 10 (offset 1000) -> F0.
      {"a data record of no bytes", ":00100000F0\n" + END, {}, ""},
      {"the end-of-text byte", DATA_0 + END + "\x1A", {}, "0-2"},
      {"text after the end-of-text byte",
       DATA_0 + ":00000001FF\x1Axyz\n",
       {"line 2, problem: text after the end-of-file byte 1A"},
       "0-2"},
      // 04 + 05 + 10 = 19 -> E7: 1000; 04 + 05 + 20 = 29 -> D7: 2000.
      // Two start addresses are the caller's to refuse or to leave unused;
      // each that differs from the first is a warning that names both.
      {"two linear starts that differ",
       DATA_0 + ":0400000500001000E7\n:0400000500002000D7\n" + END,
       {"line 3, warning: start address 00002000, but line 2 gave start "
        "address 00001000"},
       "0-2",
       "1000",
       "",
       "line 2: 1000, line 3: 2000"},
      // 04 + 03 + 01 + 10 = 18 -> E8: 0100 * 16 + 0010 = 1010.
      {"a segment start and a linear one that differ",
       DATA_0 + ":0400000301000010E8\n:0400000500002000D7\n" + END,
       {"line 3, warning: start address 00002000, but line 2 gave start "
        "address 00001010"},
       "0-2",
       "1010",
       "",
       "line 2: 1010, line 3: 2000"},
      // 04 + 05 + 30 = 39 -> C7: 3000, past the first that differs.
      {"the first start that differs is named",
       DATA_0 +
           ":0400000500001000E7\n:0400000500001000E7\n"
           ":0400000500002000D7\n:0400000500003000C7\n" +
           END,
       {"line 4, warning: start address 00002000, but line 2 gave start "
        "address 00001000",
        "line 5, warning: start address 00003000, but line 2 gave start "
        "address 00001000"},
       "0-2",
       "1000",
       "",
       "line 2: 1000, line 4: 2000"},
      {"the same start twice",
       DATA_0 + ":0400000500001000E7\n:0400000500001000E7\n" + END,
       {},
       "0-2",
       "1000"},
      // 04 + 03 + 01 = 08 -> F8: 0100 * 16 + 0 = 1000, as the 05 says.
      {"a segment start and a linear one that agree",
       DATA_0 + ":0400000301000000F8\n:0400000500001000E7\n" + END,
       {},
       "0-2",
       "1000"},
      // 12 + 34 + 01 = 47 -> B9: the 8-bit loaders' start address, taken
      // as it is (no base), and only with no start record.
      {"an end-of-file record with an address",
       DATA_0 + ":00123401B9\n",
       {"line 2, warning: end-of-file record with address 1234, the start "
        "address if no start record gives one"},
       "0-2",
       "1234"},
      {"an end-of-file record with an address, under a linear base",
       ":020000040001F9\n" + DATA_0 + ":00123401B9\n",
       {"line 3, warning: end-of-file record with address 1234, the start "
        "address if no start record gives one"},
       "10000-10002",
       "1234"},
      {"an end-of-file record with an address, and a start record",
       DATA_0 + ":0400000500002000D7\n:00123401B9\n",
       {"line 3, warning: end-of-file record with address 1234, the start "
        "address if no start record gives one"},
       "0-2",
       "2000"},
      // Padding: XMODEM and CP/M fill the last 128 bytes with 1A, others
      // fill with NUL bytes.
      {"1A bytes after the first, to 128 bytes",
       DATA_0 + END + std::string(128 - 30, '\x1A'),
       {},
       "0-2"},
      {"1A, then NUL bytes and line ends",
       DATA_0 + END + "\x1A" + std::string(50, '\0') + "\r\n" +
           std::string(50, '\0'),
       {},
       "0-2"},
      {"1A bytes, then text",
       DATA_0 + END + "\x1A\x1A\x1A" + DATA_0,
       {"line 2, problem: text after the end-of-file byte 1A"},
       "0-2"},
      {"NUL bytes after the end-of-file record",
       DATA_0 + END + std::string(100, '\0'),
       {},
       "0-2"},
      {"NUL bytes on the end-of-file record's line",
       DATA_0 + ":00000001FF" + std::string(100, '\0'),
       {},
       "0-2"},
      // Longer than a line: what is past 1024 bytes is left off as the
      // padding the line's kept bytes end in.
      {"4000 NUL bytes after the end-of-file record",
       DATA_0 + END + std::string(4000, '\0'),
       {},
       "0-2"},
      // The run begins 100 bytes before the first 64 KiB block's end.
      {"4000 NUL bytes across the first block",
       std::string(65536 - 100 - DATA_0.size() - END.size(), '\n') + DATA_0 +
           END + std::string(4000, '\0'),
       {},
       "0-2"},
      {"4000 NUL bytes across the first block, then text",
       std::string(65536 - 100 - DATA_0.size() - END.size(), '\n') + DATA_0 +
           END + std::string(4000, '\0') + "x",
       {"line 65409, problem: Invalid record: the line is longer than 1024 "
        "characters"},
       "0-2"},
      {"2000 NUL bytes on the end-of-file record's line",
       DATA_0 + ":00000001FF" + std::string(2000, '\0') + "\n",
       {},
       "0-2"},
      {"2000 NUL bytes, then text",
       DATA_0 + END + std::string(2000, '\0') + "x\n",
       {"line 3, problem: Invalid record: the line is longer than 1024 "
        "characters"},
       "0-2"},
      {"2000 NUL bytes before the end-of-file record",
       DATA_0 + std::string(2000, '\0') + "\n" + END,
       {"line 2, problem: not a record: a line must begin with \":\""},
       "0-2"},
      {"lines of NUL bytes after the end-of-file record",
       DATA_0 + END + std::string(3, '\0') + "\r\n" + std::string(3, '\0') +
           " \n",
       {},
       "0-2"},
      {"NUL bytes on the line of an end-of-file record with an address",
       DATA_0 + ":00123401B9" + std::string(3, '\0') + "\n",
       {"line 2, warning: end-of-file record with address 1234, the start "
        "address if no start record gives one"},
       "0-2",
       "1234"},
      {"NUL bytes, then text",
       DATA_0 + END + std::string(3, '\0') + "xyz\n",
       {"line 3, problem: not a record: a line must begin with \":\""},
       "0-2"},
      {"a record after NUL bytes",
       DATA_0 + END + std::string(3, '\0') + "\n" + DATA_0,
       {"line 4, problem: record after the end-of-file record on line 2"},
       "0-2"},
      // Before the end they are no padding: the same problems as any
      // other byte there.
      {"NUL bytes after a data record's checksum",
       ":03000000010203F7" + std::string(3, '\0') + "\n" + END,
       {"line 1, problem: Invalid record: not hexadecimal at column 18"},
       ""},
      {"a line of NUL bytes before the end-of-file record",
       DATA_0 + std::string(3, '\0') + "\n" + END,
       {"line 2, problem: not a record: a line must begin with \":\""},
       "0-2"},
      // 03 + 61 + 62 + 63 = 129, complement D7.
      {"CR LF: a checksum that does not match",
       ":0300000061626337\r\n:00000001FF\r\n",
       {"line 1, problem: Check sum error: the record says 37, its bytes "
        "give D7"},
       ""},
  };
  return rows;
}

}  // namespace srecord_test
}  // namespace trellic

#endif  // TRELLIC_TESTS_FORMATS_IHEX_DAMAGED_IHEX_H_
