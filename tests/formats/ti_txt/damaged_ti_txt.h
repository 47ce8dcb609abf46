// Sound, odd and damaged TI-TXT files, one row each, for the TI-TXT reader
// (tests/formats/ti_txt/ti_txt_test.cc) and for trellic --decode, --check
// and -o (tests/trellic/trellic_decode_test.cc). A TI-TXT file has no
// checksum: what each line holds is read off it directly, and the expected
// findings beside it.

#ifndef TRELLIC_TESTS_FORMATS_TI_TXT_DAMAGED_TI_TXT_H_
#define TRELLIC_TESTS_FORMATS_TI_TXT_DAMAGED_TI_TXT_H_

#include <cstdint>
#include <string>
#include <vector>

namespace trellic {
namespace srecord_test {

const std::string NO_END =
    "line 0, warning: no end record: the file may be cut short";

// A finding is written "line 3, problem: TEXT" or "line 0, warning: TEXT"
// (line 0: about no line). A file has one problem at most, so stopping at
// it and reading on find the same.
struct DamagedTiTxt {
  const char* name;
  std::string text;
  std::vector<std::string> findings;
  // The ranges the image holds after reading on, "100-102 200-200".
  std::string ranges;
  // Of a file with no problem: the bytes held, in order, as hexadecimal
  // digits, a space between two ranges, and the line of its q (0: none).
  std::string bytes = "";
  int32_t endLine = 3;
};

inline const std::vector<DamagedTiTxt>& DamagedTiTxtFiles() {
  using namespace std::string_literals;
  static const std::vector<DamagedTiTxt> rows = {
      // Files that read, with their warnings.
      {"LF line ends", "@0100\n01 02 03\nq\n", {}, "100-102", "010203"},
      {"CR LF line ends",
       "@0100\r\n01 02 03\r\nq\r\n",
       {},
       "100-102",
       "010203"},
      {"bare CR line ends", "@0100\r01 02 03\rq\r", {}, "100-102", "010203"},
      {"no line end after q", "@0100\n01 02 03\nq", {}, "100-102", "010203"},
      // A byte order mark that an editor put before the first line.
      {"a byte order mark",
       "\xEF\xBB\xBF@0100\n01 02 03\nq\n",
       {"line 1, warning: a byte order mark (EF BB BF) before the first line, "
        "read past"},
       "100-102",
       "010203"},
      // The address and the bytes in lowercase, the end as "Q".
      {"lowercase", "@abcd\nab cd\nQ\n", {}, "ABCD-ABCE", "ABCD"},
      {"a space at the end of each line, as some tools write",
       "@0100 \n01 02 03 \nq \n",
       {},
       "100-102",
       "010203"},
      {"blanks at the start, runs of spaces and tabs between bytes",
       "  @0100\n\t01  02\t03\n q\n",
       {},
       "100-102",
       "010203"},
      // The blank line and the address line break the batch of lines;
      // the bytes go on from where they were.
      {"blank lines between lines",
       "\n@0100\n\n01\n\n02 03\n\nq\n\n",
       {},
       "100-102",
       "010203",
       8},
      // Lines of any length follow on: 3 then 1 then 2 bytes.
      {"lines of different lengths",
       "@0010\n01 02 03\n04\n05 06\nq\n",
       {},
       "10-15",
       "010203040506",
       5},
      {"one digit of address", "@7\nAA\nq\n", {}, "7-7", "AA"},
      {"eight digits of address, the last byte",
       "@FFFFFFFF\nEE\nq\n",
       {},
       "FFFFFFFF-FFFFFFFF",
       "EE"},
      {"data runs on past 64 KiB without an address line",
       "@FFFE\n01 02\n03 04\nq\n",
       {},
       "FFFE-10001",
       "01020304",
       4},
      {"two ranges, the higher first",
       "@2000\n22\n@1000\n11\nq\n",
       {},
       "1000-1000 2000-2000",
       "11 22",
       5},
      // The same bytes twice are one; an address line may repeat them.
      {"the same bytes twice",
       "@0100\n01 02\n@0101\n02\nq\n",
       {},
       "100-101",
       "0102",
       5},
      {"an address line with no data after it",
       "@0100\n@0200\n01\nq\n",
       {},
       "200-200",
       "01",
       4},
      {"only q", "q\n", {}, "", "", 1},
      {"nothing at all", "", {NO_END}, "", "", 0},
      {"no q: read, with a warning",
       "@0100\n01 02 03\n",
       {NO_END},
       "100-102",
       "010203",
       0},
      // The padding of a file's end.
      {"NUL bytes on the q line and after it",
       "@0100\n01\nq\0\0\n\0\0\0\n  \0\n"s,
       {},
       "100-100",
       "01"},
      {"the byte 1A ends the text, more 1A and NUL bytes pad it",
       "@0100\n01\nq\n\x1A\x1A\0\0"s,
       {},
       "100-100",
       "01"},
      {"the byte 1A right after the data: no q",
       "@0100\n01\n\x1A",
       {NO_END},
       "100-100",
       "01",
       0},
      // Files with a problem.
      // Columns count from 1 at the start of the line.
      // Reading on, the address moves past the damaged line's two bytes.
      {"a bad digit in a byte",
       "@0100\n41 4G\n43\nq\n",
       {"line 2, problem: not hexadecimal at column 5"},
       "102-102"},
      {"a bad digit after leading blanks",
       "@0100\n  41 x2\nq\n",
       {"line 2, problem: not hexadecimal at column 6"},
       ""},
      {"a byte of one digit",
       "@0100\n41 4\nq\n",
       {"line 2, problem: not a byte at column 4: a byte is two hexadecimal "
        "digits, not 1"},
       ""},
      {"a byte of three digits",
       "@0100\n414 42\nq\n",
       {"line 2, problem: not a byte at column 1: a byte is two hexadecimal "
        "digits, not 3"},
       ""},
      {"bytes without spaces between them",
       "@0100\n4142\nq\n",
       {"line 2, problem: not a byte at column 1: a byte is two hexadecimal "
        "digits, not 4"},
       ""},
      // One finding for the lines before the first address line.
      {"data before any address line",
       "41 42\n44\n@0100\n43\nq\n",
       {"line 1, problem: data before the first address line (@ and the "
        "address)"},
       "100-100"},
      {"an address line with no digits",
       "@\n41\nq\n",
       {"line 1, problem: an address of 0 digits: @ takes 1 to 8 hexadecimal "
        "digits"},
       ""},
      {"an address of nine digits",
       "@000000100\n41\nq\n",
       {"line 1, problem: an address of 9 digits: @ takes 1 to 8 hexadecimal "
        "digits"},
       ""},
      // The data lines under a damaged address are passed over up to the
      // next address line.
      {"data under a damaged address",
       "@12G4\n41\n42\n@0200\n43\nq\n",
       {"line 1, problem: not hexadecimal at column 4"},
       "200-200"},
      {"a bad digit in an address",
       "@12G4\n41\nq\n",
       {"line 1, problem: not hexadecimal at column 4"},
       ""},
      {"a space inside an address",
       " @12 34\n41\nq\n",
       {"line 1, problem: not hexadecimal at column 5"},
       ""},
      // The line from FFFFFFFF holds two bytes: the second has no address.
      {"a line that runs past FFFFFFFF",
       "@FFFFFFFF\n41 42\nq\n",
       {"line 2, problem: data at FFFFFFFF runs past FFFFFFFF"},
       ""},
      {"a line after the byte at FFFFFFFF",
       "@FFFFFFFE\n41 42\n43\nq\n",
       {"line 3, problem: data after the byte at FFFFFFFF, with no address "
        "line between"},
       "FFFFFFFE-FFFFFFFF"},
      {"a line after a line that ran past FFFFFFFF",
       "@FFFFFFFF\n41 42\n@0000\n00\nq\n",
       {"line 2, problem: data at FFFFFFFF runs past FFFFFFFF"},
       "0-0"},
      // The image tells the conflict with the line of the byte held.
      {"a byte put twice, differently",
       "@0100\n41 42\n@0101\n43\nq\n",
       {"line 4, problem: data at 00000101 is 43, but line 2 put 42 there"},
       "100-101"},
      // Lines 2 to 4 are one batch, put at once: the conflict still names
      // the line of its byte, 3.
      {"a conflict with a line inside a batch",
       "@0000\n00 01\n02 03\n04 05\n@0002\nFF\nq\n",
       {"line 6, problem: data at 00000002 is FF, but line 3 put 02 there"},
       "0-5"},
      // Lines 4 and 5 are one batch; its second line is the one that
      // conflicts.
      {"a batch whose second line conflicts",
       "@0002\n11\n@0000\n00 01\n02 03\nq\n",
       {"line 5, problem: data at 00000002 is 02, but line 2 put 11 there"},
       "0-2"},
      {"data after q",
       "@0100\n41\nq\n42\n",
       {"line 4, problem: text after the end line q on line 3"},
       "100-100"},
      {"a second q",
       "@0100\n41\nq\n\nQ\n",
       {"line 5, problem: text after the end line q on line 3"},
       "100-100"},
      {"q with text after it",
       "@0100\n41\nq 42\nq\n",
       {"line 3, problem: not a line of TI-TXT: a line must be blank, @ and an "
        "address, bytes or q"},
       "100-100"},
      {"an S-record",
       "S1050000010203F6\nq\n",
       {"line 1, problem: not a line of TI-TXT: a line must be blank, @ and an "
        "address, bytes or q"},
       ""},
      // NUL bytes are padding only from the q line on.
      {"NUL bytes before q",
       "@0100\n41\n\0\0\nq\n"s,
       {"line 3, problem: not a line of TI-TXT: a line must be blank, @ and an "
        "address, bytes or q"},
       "100-100"},
      {"text after the byte 1A",
       "@0100\n41\nq\n\x1Amore\n",
       {"line 3, problem: text after the end-of-file byte 1A"},
       "100-100"},
      // 400 bytes take 1199 characters: more than the scanner keeps.
      {"a line longer than 1024 characters",
       "@0100\n41" +
           [] {
             std::string more;
             for (int i = 1; i < 400; ++i) {
               more += " 41";
             }
             return more;
           }() +
           "\nq\n",
       {"line 2, problem: Invalid record: the line is longer than 1024 "
        "characters"},
       ""},
  };
  return rows;
}

}  // namespace srecord_test
}  // namespace trellic

#endif  // TRELLIC_TESTS_FORMATS_TI_TXT_DAMAGED_TI_TXT_H_
