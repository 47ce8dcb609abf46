// The trellic command line, parsed in the test's own process: which command
// lines are taken and what they set, which are refused and with what words,
// and the record types and count a given input length gets.

#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "tools/trellic/messages.h"
#include "tools/trellic/options.h"

namespace trellic {

namespace {

// Runs the parser on an argument vector laid out as main receives it, so each row of the tables
// below goes through the parser a user reaches. The pointers handed over lead into words, which
// dies on return: the result must not be read through them afterwards.
CommandLine Parse(const std::vector<std::string>& args) {
  // Word 0 is the program's name, as in main, so the test's own arguments start at index 1.
  std::vector<std::string> words = {"trellic"};
  words.insert(words.end(), args.begin(), args.end());
  std::vector<char*> argv;
  // Taken by reference, since data() has to point into the strings held by the vector; a copy
  // would be gone after its turn of the loop. words must be complete by now: growing it later
  // could move the strings and leave argv dangling.
  for (auto& word : words) {
    argv.push_back(word.data());
  }
  // C promises a null pointer at argv[argc]. It is not counted in argc, which comes from words:
  // for {"a", "b"} argc is 3 and argv holds 4 entries.
  argv.push_back(nullptr);
  return ParseCommandLine(static_cast<int>(words.size()), argv.data());
}

// The settings in a line: the mode and the operands, then every field that
// is not at its default.
std::string Describe(const Settings& s) {
  // Any mode that is neither WRITE nor DECODE comes out as "check", so a new mode needs its own
  // branch here or its rows would read as checks.
  std::string text = s.mode == Mode::WRITE    ? "write"
                     : s.mode == Mode::DECODE ? "decode"
                                              : "check";
  // Operands are written even when empty, each with its leading space. This is why --help alone is
  // expected as "write   help" with three spaces: two from the empty operands, one from " help".
  text += " " + s.input;
  // A check has one operand and no output, so an output that was set in this mode would not show
  // up in the text.
  if (s.mode != Mode::CHECK) {
    text += " " + s.output;
  }
  // Holds only the short numeric pieces, the longest being " address=" and 8 digits, 17 characters
  // and the null. Operands and the header, which may run to 252 bytes, are appended as strings
  // instead.
  char buffer[64];
  // The flag decides, not the value, because 0 is an address a user may give: -a0 must show as "
  // address=00000000", while no -a shows nothing.
  if (s.hasAddress) {
    std::snprintf(buffer, sizeof buffer, " address=%08X", s.address);
    text += buffer;
  }
  if (s.hasStart) {
    std::snprintf(buffer, sizeof buffer, " start=%08X", s.start);
    text += buffer;
  }
  // 0 stands for the automatic choice, so "-t3 --type=AUTO" shows no type at all, which proves
  // that the later option undid the earlier one.
  if (s.dataType != 0) {
    text += " type=" + std::to_string(s.dataType);
  }
  // Here and for the line end, the fill and the maximum size, a value equal to the default is left
  // out. A row thus can't tell an option that names the default from one not given:
  // --line-end=crlf yields plain "write a b".
  if (s.recordBytes != DEFAULT_RECORD_BYTES) {
    text += " bytes=" + std::to_string(s.recordBytes);
  }
  if (!s.header.empty()) {
    text += " header=" + s.header;
  }
  if (s.count) {
    text += " count";
  }
  if (s.lineEnd != LINE_END_CRLF) {
    text += " lf";
  }
  if (s.fill != DEFAULT_FILL) {
    std::snprintf(buffer, sizeof buffer, " fill=%02X", s.fill);
    text += buffer;
  }
  // Printed in decimal however it was given: --max-size=0x1000 is expected as " max=4096".
  if (s.maxSize != SRecordImageReader::DEFAULT_MAX_SIZE) {
    text += " max=" + std::to_string(s.maxSize);
  }
  if (s.help) {
    text += " help";
  }
  if (s.version) {
    text += " version";
  }
  // Asks the settings rather than comparing the output name here, so the rows test that rule
  // itself: "-" and "/dev/stdout" count as standard output, "./-" does not.
  if (s.OutputIsStandardOutput()) {
    text += " to-stdout";
  }
  return text;
}

// Pins which error wins when a text has several faults. A bad character beats both others: "0G" is
// NOT_A_NUMBER despite its leading zero, and so is a run of twenty 9s followed by x despite its
// overflow. The digits therefore have to be read to the end before a leading zero or an overflow
// is reported.
TEST(ParseNumberTest, DecimalOrHexadecimalAndNothingElse) {
  // In rows with an error the value is only filler; the loop compares it for NONE rows alone.
  struct Case {
    const char* text;
    NumberError error;
    uint32_t value;
  } cases[] = {
      {"0", NumberError::NONE, 0},
      {"10", NumberError::NONE, 10},
      // A leading zero is neither octal nor decimal: refused.
      {"010", NumberError::LEADING_ZERO, 0},
      {"08000000", NumberError::LEADING_ZERO, 0},
      {"00", NumberError::LEADING_ZERO, 0},
      {"0FF", NumberError::LEADING_ZERO, 0},
      {"0G", NumberError::NOT_A_NUMBER, 0},
      {"0x10", NumberError::NONE, 16},
      {"0X1f", NumberError::NONE, 31},
      {"0xFFFFFFFF", NumberError::NONE, 0xFFFFFFFFu},
      {"4294967295", NumberError::NONE, 0xFFFFFFFFu},
      // Leading zeros beyond 32 bits of digits are still zeros.
      {"0x00000000000000000001", NumberError::NONE, 1},
      {"", NumberError::NOT_A_NUMBER, 0},
      {"0x", NumberError::NOT_A_NUMBER, 0},
      {"-1", NumberError::NOT_A_NUMBER, 0},
      {"+1", NumberError::NOT_A_NUMBER, 0},
      {" 1", NumberError::NOT_A_NUMBER, 0},
      {"1 ", NumberError::NOT_A_NUMBER, 0},
      {"1k", NumberError::NOT_A_NUMBER, 0},
      {"12abc", NumberError::NOT_A_NUMBER, 0},
      {"0x1g", NumberError::NOT_A_NUMBER, 0},
      {"0xx1", NumberError::NOT_A_NUMBER, 0},
      {"x10", NumberError::NOT_A_NUMBER, 0},
      {"0b1", NumberError::NOT_A_NUMBER, 0},
      {"1e3", NumberError::NOT_A_NUMBER, 0},
      {"0x-1", NumberError::NOT_A_NUMBER, 0},
      // A bad character after an overflow still makes it no number.
      {"99999999999999999999x", NumberError::NOT_A_NUMBER, 0},
      {"4294967296", NumberError::OVER_32_BITS, 0},
      {"0x100000000", NumberError::OVER_32_BITS, 0},
      {"0x1FFFFFFFF", NumberError::OVER_32_BITS, 0},
      // 2^64 + 1 must not wrap to a small value.
      {"18446744073709551617", NumberError::OVER_32_BITS, 0},
      {"0x10000000000000001", NumberError::OVER_32_BITS, 0},
  };
  for (const auto& c : cases) {
    // A mark that no row expects as its result. If it is still there after a refusal, ParseNumber
    // left the caller's variable alone; a fresh mark for each row keeps one result from hiding in
    // the next.
    uint32_t value = 12345;
    // The quotes in the failure message make the empty string and texts with a space at either
    // end, such as "1 ", readable.
    EXPECT_EQ(ParseNumber(c.text, &value), c.error) << '"' << c.text << '"';
    EXPECT_EQ(value, c.error == NumberError::NONE ? c.value : 12345u)
        << '"' << c.text << '"';
  }
}

// Each row gives the whole Describe text, so an option that also changed some other described
// setting fails too. The words follow Describe's order, not the command line's: -ct2 sets count
// first yet is expected as "type=2 count".
TEST(CommandLineTest, AcceptedCommandLines) {
  // The longest header taken; the refusal test below has the one of 253. Parentheses are needed
  // for 252 copies of the letter, since braces would ask for a string of two characters.
  const std::string header252(252, 'h');
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string settings;
  } cases[] = {
      {"no options", {"a", "b"}, "write a b"},
      {"long option with =",
       {"--address=0x08000000", "a", "b"},
       "write a b address=08000000"},
      {"long option, value apart",
       {"--address", "0x08000000", "a", "b"},
       "write a b address=08000000"},
      {"short option, value attached",
       {"-a0x08000000", "a", "b"},
       "write a b address=08000000"},
      {"short option, decimal value apart",
       {"-a", "134217728", "a", "b"},
       "write a b address=08000000"},
      {"an abbreviated long option",
       {"--addr=5", "a", "b"},
       "write a b address=00000005"},
      {"options after the operands", {"a", "b", "-t", "3"}, "write a b type=3"},
      {"options between the operands", {"a", "-c", "b"}, "write a b count"},
      {"bundled short options", {"-ct2", "a", "b"}, "write a b type=2 count"},
      {"-- ends the options", {"--", "-x", "-c"}, "write -x -c"},
      {"the last value counts",
       {"-a1", "-a", "2", "a", "b"},
       "write a b address=00000002"},
      {"type auto after a type", {"-t3", "--type=AUTO", "a", "b"}, "write a b"},
      {"type S1", {"--type=S1", "a", "b"}, "write a b type=1"},
      {"type s2", {"--type=s2", "a", "b"}, "write a b type=2"},
      {"type 3", {"-t", "3", "a", "b"}, "write a b type=3"},
      {"start", {"-e", "0x08000100", "a", "b"}, "write a b start=08000100"},
      {"one byte a record", {"-b", "1", "a", "b"}, "write a b bytes=1"},
      {"252 bytes a record", {"-b", "252", "a", "b"}, "write a b bytes=252"},
      {"250 bytes a record in S3",
       {"-b0xFA", "-t3", "a", "b"},
       "write a b type=3 bytes=250"},
      {"header", {"-H", "boot", "a", "b"}, "write a b header=boot"},
      {"header of 252 bytes",
       {"--header=" + header252, "a", "b"},
       "write a b header=" + header252},
      {"line ends lf", {"--line-end=lf", "a", "b"}, "write a b lf"},
      {"line ends LF", {"--line-end", "LF", "a", "b"}, "write a b lf"},
      {"line ends crlf", {"--line-end=crlf", "a", "b"}, "write a b"},
      {"standard input and output", {"-", "-"}, "write - - to-stdout"},
      {"/dev/stdout is standard output",
       {"a", "/dev/stdout"},
       "write a /dev/stdout to-stdout"},
      {"./- is a file", {"a", "./-"}, "write a ./-"},
      {"decode",
       {"-d", "--fill=0", "--max-size=0x1000", "-a", "0x100", "in", "out"},
       "decode in out address=00000100 fill=00 max=4096"},
      {"decode to standard output",
       {"--decode", "in", "-"},
       "decode in - to-stdout"},
      {"check", {"--check", "-a0", "f"}, "check f address=00000000"},
      {"help alone", {"--help"}, "write   help"},
      {"help with operands", {"-h", "a", "b"}, "write a b help"},
      {"version", {"-V"}, "write   version"},
  };
  // The rows are parsed one after another in one process, so anything the parser kept from one
  // command line would show as a wrong result in a later row.
  for (const auto& c : cases) {
    const CommandLine line = Parse(c.args);
    // An empty refusal means the line was accepted. Checking it before the settings puts the
    // parser's own reason in the log, and since EXPECT doesn't stop the test, the remaining rows
    // still run.
    EXPECT_EQ(line.refusal, "") << c.name;
    EXPECT_EQ(Describe(line.settings), c.settings) << c.name;
  }
}

// The record size limits follow from the S-record's one-byte count, which covers address, data and
// checksum. Of 255, S3 spends 4 + 1 and leaves 250, S2 spends 3 + 1 and leaves 251, S1 spends 2 +
// 1 and leaves 252. Only a forced type can be refused here: 252 bytes with the type left automatic
// are accepted by the parser and judged in PlanWriting, once the length is known.
TEST(CommandLineTest, RefusedCommandLines) {
  // One byte over the longest header that is accepted.
  const std::string header253(253, 'h');
  // In these rows withUsage is true where an option itself is misused: unknown, ambiguous, lacking
  // its value or given one it doesn't take. It is false for bad values, for options that don't go
  // together and for a wrong number of operands, where the refusal is already the usage line.
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string refusal;
    bool withUsage;
  } cases[] = {
      {"unknown long option",
       {"--bogus", "a", "b"},
       "unknown option --bogus",
       true},
      {"unknown long option with a value",
       {"--bogus=1", "a", "b"},
       "unknown option --bogus",
       true},
      {"unknown short option", {"-x", "a", "b"}, "unknown option -x", true},
      {"unknown short option in a bundle",
       {"-cx", "a", "b"},
       "unknown option -x",
       true},
      {"ambiguous abbreviation",
       {"--co", "a", "b"},
       "option --co is ambiguous: --compare, --count",
       true},
      {"ambiguous abbreviation with a value",
       {"--output=x", "--o=1", "a"},
       "option --o is ambiguous: --output, --output-format",
       true},
      // "08000000" is read as neither base: both are offered.
      {"a leading zero",
       {"-a", "08000000", "a", "b"},
       "--address \"08000000\": write 0x08000000 for hexadecimal or 8000000 "
       "for decimal",
       false},
      {"a leading zero with hexadecimal digits",
       {"--start=0FF", "a", "b"},
       "--start \"0FF\": write 0x0FF for hexadecimal",
       false},
      {"a leading zero in an input's address",
       {"-o", "out", "boot.bin@08000000"},
       "boot.bin@08000000 \"08000000\": write 0x08000000 for hexadecimal or "
       "8000000 for decimal",
       false},
      {"missing value, long",
       {"a", "b", "--address"},
       "option --address needs a value",
       true},
      {"missing value, short",
       {"a", "b", "-t"},
       "option --type needs a value",
       true},
      {"value for a flag",
       {"--count=1", "a", "b"},
       "option --count takes no value",
       true},
      {"value for a mode",
       {"--check=yes", "f"},
       "option --check takes no value",
       true},
      {"the first refusal counts",
       {"--bogus", "-t9", "a", "b"},
       "unknown option --bogus",
       true},
      {"a refusal before --help",
       {"--help", "--bogus"},
       "unknown option --bogus",
       true},
      {"bad digit",
       {"--address=0x1g", "a", "b"},
       "--address \"0x1g\": not a number",
       false},
      {"empty number",
       {"-a", "", "a", "b"},
       "--address \"\": not a number",
       false},
      {"negative number",
       {"-a", "-1", "a", "b"},
       "--address \"-1\": not a number",
       false},
      {"trailing characters",
       {"--start=010x", "a", "b"},
       "--start \"010x\": not a number",
       false},
      {"address over 32 bits",
       {"--address=0x100000000", "a", "b"},
       "--address \"0x100000000\": over 32 bits",
       false},
      {"start over 32 bits",
       {"-e", "4294967296", "a", "b"},
       "--start \"4294967296\": over 32 bits",
       false},
      {"type 4",
       {"-t", "4", "a", "b"},
       "--type \"4\": not auto, 1, 2 or 3",
       false},
      {"type S0",
       {"-tS0", "a", "b"},
       "--type \"S0\": not auto, 1, 2 or 3",
       false},
      {"type S12",
       {"-tS12", "a", "b"},
       "--type \"S12\": not auto, 1, 2 or 3",
       false},
      {"type empty",
       {"--type=", "a", "b"},
       "--type \"\": not auto, 1, 2 or 3",
       false},
      {"no bytes a record",
       {"-b", "0", "a", "b"},
       "--record-bytes \"0\": not 1 to 252",
       false},
      {"253 bytes a record",
       {"-b", "253", "a", "b"},
       "--record-bytes \"253\": not 1 to 252",
       false},
      {"bytes a record over 32 bits",
       {"-b", "0x100000010", "a", "b"},
       "--record-bytes \"0x100000010\": over 32 bits",
       false},
      {"251 bytes in S3",
       {"-t3", "-b", "251", "a", "b"},
       "--record-bytes 251: S3 records hold at most 250 data bytes",
       false},
      {"252 bytes in S2",
       {"-b252", "-t2", "a", "b"},
       "--record-bytes 252: S2 records hold at most 251 data bytes",
       false},
      {"start too wide for S1",
       {"-t1", "-e", "0x10000", "a", "b"},
       "--type S1: start address 00010000 does not fit",
       false},
      // The start address is the load address unless given.
      {"load address too wide for S2",
       {"-t2", "-a", "0x1000000", "a", "b"},
       "--type S2: start address 01000000 does not fit",
       false},
      {"header of 253 bytes",
       {"-H", header253, "a", "b"},
       "--header: 253 bytes, more than 252",
       false},
      {"line end cr",
       {"--line-end=cr", "a", "b"},
       "--line-end \"cr\": not crlf or lf",
       false},
      {"fill over FF",
       {"-d", "--fill=256", "a", "b"},
       "--fill \"256\": over FF",
       false},
      {"fill not a number",
       {"-d", "--fill=ff", "a", "b"},
       "--fill \"ff\": not a number",
       false},
      {"max size over 32 bits",
       {"-d", "--max-size=4294967296", "a", "b"},
       "--max-size \"4294967296\": over 32 bits",
       false},
      {"decode and check",
       {"-d", "--check", "a"},
       "--decode and --check exclude each other",
       false},
      {"fill when writing",
       {"--fill=0", "a", "b"},
       "--fill applies to --decode and -o only",
       false},
      {"max size when writing",
       {"--max-size=1", "a", "b"},
       "--max-size applies to --decode and -o only",
       false},
      // A check holds the data where it lies: no span to bound.
      {"max size when checking",
       {"--check", "--max-size=16", "a"},
       "--max-size applies to --decode and -o only",
       false},
      {"type when decoding",
       {"-d", "-t3", "a", "b"},
       "--type applies to writing and -o only",
       false},
      {"line end when decoding",
       {"--line-end=lf", "-d", "a", "b"},
       "--line-end applies to writing and -o only",
       false},
      {"count when checking",
       {"--check", "-c", "a"},
       "--count applies to writing and -o only",
       false},
      {"fill when checking",
       {"--check", "--fill=0", "a"},
       "--fill applies to --decode and -o only",
       false},
      {"one operand", {"a"}, "usage : trellic input-file output-file", false},
      {"three operands",
       {"a", "b", "c"},
       "usage : trellic input-file output-file",
       false},
      {"one operand to decode",
       {"-d", "a"},
       "usage : trellic --decode input-file output-file",
       false},
      {"two operands to check",
       {"--check", "a", "b"},
       "usage : trellic --check input-file",
       false},
      {"nothing to check",
       {"--check"},
       "usage : trellic --check input-file",
       false},
  };
  for (const auto& c : cases) {
    const CommandLine line = Parse(c.args);
    // The whole text is compared, so a change to a message's wording, or to which of two faults is
    // reported first, has to be made in the table as well.
    EXPECT_EQ(line.refusal, c.refusal) << c.name;
    EXPECT_EQ(line.withUsage, c.withUsage) << c.name;
  }
}

// A refused command line still tells where its messages go.
TEST(CommandLineTest, RefusalKeepsTheOperands) {
  // The operands stand after the bad option, so the parser has to read on past its first refusal
  // to learn the output.
  CommandLine line = Parse({"--bogus", "in", "-"});
  EXPECT_EQ(line.refusal, "unknown option --bogus");
  EXPECT_TRUE(line.settings.OutputIsStandardOutput());
  // The same for a refused value instead of an unknown option, and for the other name of standard
  // output. The assignment replaces the earlier result as a whole.
  line = Parse({"-t", "9", "in", "/dev/stdout"});
  EXPECT_TRUE(line.settings.OutputIsStandardOutput());
  // With the wrong number of operands nothing is known: standard output.
  line = Parse({"in", "-", "-"});
  // The second of the three operands is "-", where the output would stand in a proper command
  // line, yet it must not be taken for one.
  EXPECT_FALSE(line.settings.OutputIsStandardOutput());
  // The mode is still known when the operands are wrong and picks the usage line. Wrapping the
  // message in a std::string makes this a comparison of text, not of pointers.
  EXPECT_EQ(UsageLine(line.settings.mode), std::string(MSG_USAGE_WRITE));
}

// The types and the count for an input of a given length, or the refusal.
TEST(PlanWritingTest, TypesAndCountFromTheAddresses) {
  // The automatic type is the narrowest that holds both the last data address, address + length -
  // 1, and the start address: up to FFFF S1, up to FFFFFF S2, above that S3. For 17 bytes at
  // FFFFF0 the last address is 1000000, hence S3. Data and trailer types add up to 10: S1 with S9,
  // S2 with S8, S3 with S7.
  struct Case {
    const char* name;
    uint32_t address;
    bool hasStart;
    uint32_t start;
    int32_t type;
    int32_t recordBytes;
    // The count is of data records, length / recordBytes rounded up. S5 carries 16 bits, so it
    // serves up to 65535 records; S6 carries 24 bits and serves up to 16777215; one more is
    // refused.
    bool count;
    // 64 bits wide, as is the sum these rows call for: 80000001 + 80000000 - 1 is 100000000, which
    // would wrap to 0 in 32 bits and look like a fit. Only a length is passed, so an image of 16
    // MiB needs no data here.
    uint64_t length;
    std::string expected;  // "S<data> S<trailer> [S<count>]" or refusal
  } cases[] = {
      {"empty at 0", 0, false, 0, 0, 16, false, 0, "S1 S9"},
      {"last byte FFFF", 0, false, 0, 0, 16, false, 0x10000, "S1 S9"},
      {"last byte 10000", 0, false, 0, 0, 16, false, 0x10001, "S2 S8"},
      {"one byte at FFFF", 0xFFFF, false, 0, 0, 16, false, 1, "S1 S9"},
      {"two bytes at FFFF", 0xFFFF, false, 0, 0, 16, false, 2, "S2 S8"},
      {"one byte at 10000", 0x10000, false, 0, 0, 16, false, 1, "S2 S8"},
      {"last byte FFFFFF", 0xFFFFF0, false, 0, 0, 16, false, 16, "S2 S8"},
      {"last byte 1000000", 0xFFFFF0, false, 0, 0, 16, false, 17, "S3 S7"},
      {"image at 08000000", 0x08000000, false, 0, 0, 16, false, 3, "S3 S7"},
      // The start address widens the types too.
      {"start above the data", 0, true, 0x08000100, 0, 16, false, 3, "S3 S7"},
      {"start FFFFFF", 0, true, 0xFFFFFF, 0, 16, false, 1, "S2 S8"},
      {"start 10000, empty image", 0, true, 0x10000, 0, 16, false, 0, "S2 S8"},
      {"empty image at 01000000", 0x1000000, false, 0, 0, 16, false, 0,
       "S3 S7"},
      {"ends at FFFFFFFF", 0xFFFFFFF0, false, 0, 0, 16, false, 16, "S3 S7"},
      {"one byte past FFFFFFFF", 0xFFFFFFF0, false, 0, 0, 16, false, 17,
       "--address FFFFFFF0: 17 bytes run past address FFFFFFFF"},
      {"2 GiB past FFFFFFFF", 0x80000001, false, 0, 0, 16, false,
       0x7FFFFFFFu + 1ull,
       "--address 80000001: 2147483648 bytes run past address FFFFFFFF"},
      {"forced S1 too narrow", 0xFFFF, true, 0, 1, 16, false, 2,
       "--type S1: highest data address 00010000 does not fit"},
      {"forced S2 too narrow", 0, false, 0, 2, 16, false, 0x1000001,
       "--type S2: highest data address 01000000 does not fit"},
      {"forced S2 holds FFFFFF", 0xFFFFFF, false, 0, 2, 16, false, 1, "S2 S8"},
      {"forced S3 for a small image", 0, false, 0, 3, 16, false, 3, "S3 S7"},
      {"forced S1 start too wide", 0, true, 0x10000, 1, 16, false, 1,
       "--type S1: start address 00010000 does not fit"},
      // No data byte has an address: only the start address must fit.
      {"forced S1, empty image at 10000, start 0", 0x10000, true, 0, 1, 16,
       false, 0, "S1 S9"},
      {"252 bytes a record in S1", 0, false, 0, 0, 252, false, 1000, "S1 S9"},
      {"252 bytes a record, image needs S2", 0, false, 0, 0, 252, false,
       0x10001, "--record-bytes 252: S2 records hold at most 251 data bytes"},
      {"251 bytes a record at 08000000", 0x08000000, false, 0, 0, 251, false, 1,
       "--record-bytes 251: S3 records hold at most 250 data bytes"},
      {"count of an empty image", 0, false, 0, 0, 16, true, 0, "S1 S9 S5"},
      {"count 65535 records", 0, false, 0, 0, 1, true, 65535, "S1 S9 S5"},
      {"count 65536 records", 0, false, 0, 0, 1, true, 65536, "S1 S9 S6"},
      // 16 * 65535 + 1 bytes make 65536 records, the last of one byte.
      {"count rounds up", 0, false, 0, 0, 16, true, 16 * 65535 + 1, "S2 S8 S6"},
      {"count 16777215 records", 0, false, 0, 0, 1, true, 16777215, "S2 S8 S6"},
      {"count 16777216 records", 0, false, 0, 0, 1, true, 16777216,
       "--count: 16777216 data records, more than S6 can count"},
  };
  for (const auto& c : cases) {
    // New settings for each row, so that fields the table doesn't name keep their initial values
    // and nothing carries over from the row before.
    Settings settings;
    settings.address = c.address;
    // Rows at address 0 stand for a command line without --address; there is no row for an address
    // of 0 given outright.
    settings.hasAddress = c.address != 0;
    settings.hasStart = c.hasStart;
    settings.start = c.start;
    settings.dataType = c.type;
    settings.recordBytes = c.recordBytes;
    settings.count = c.count;
    WritePlan plan;
    std::string refusal;
    std::string got;
    // On success the plan holds the types; on failure the refusal holds the reason. Both end up in
    // got, so one expected string serves either outcome, and a row accepted where a refusal was
    // due fails with the types it got.
    if (PlanWriting(settings, c.length, &plan, &refusal)) {
      got = "S" + std::to_string(plan.dataType) + " S" +
            std::to_string(plan.trailerType);
      // A count type of 0 means no count record. Adding the word only when one is planned makes a
      // count nobody asked for fail the rows that expect two words.
      if (plan.countType != 0) {
        got += " S" + std::to_string(plan.countType);
      }
      // Success must also leave the refusal untouched, or a caller that looks at the text alone
      // would take the plan for refused.
      EXPECT_EQ(refusal, "") << c.name;
    } else {
      got = refusal;
    }
    EXPECT_EQ(got, c.expected) << c.name;
  }
}

}  // namespace

}  // namespace trellic
