// Every text trellic prints of its own, and where it prints it.
//
// The manual page names each of these texts (tests/manpage_test.sh checks
// the MSG_ and REPORT_ constants below against it), so a new message goes
// here, as a constant, and into the page's DIAGNOSTICS.

#ifndef TOOLS_TRELLIC_MESSAGES_H_
#define TOOLS_TRELLIC_MESSAGES_H_

#include <cstdio>
#include <string>

namespace trellic {

// The usage lines, printed after a malformed command line.
constexpr char MSG_USAGE_WRITE[] = "usage : trellic input-file output-file";
constexpr char MSG_USAGE_DECODE[] =
    "usage : trellic --decode input-file output-file";
constexpr char MSG_USAGE_CHECK[] = "usage : trellic --check input-file";
constexpr char MSG_USAGE_COMPOSE[] =
    "usage : trellic [OPTION]... -o OUTPUT INPUT...";
constexpr char MSG_USAGE_COMPARE[] =
    "usage : trellic --compare [--ignore-start] INPUT INPUT";

// The command line. An option is named with its dashes, as "--address";
// a value in quotes, as given.
constexpr char MSG_UNKNOWN_OPTION[] = "unknown option %s";
constexpr char MSG_MISSING_VALUE[] = "option %s needs a value";
constexpr char MSG_UNEXPECTED_VALUE[] = "option %s takes no value";
constexpr char MSG_NOT_A_NUMBER[] = "%s \"%s\": not a number";
constexpr char MSG_OVER_32_BITS[] = "%s \"%s\": over 32 bits";
constexpr char MSG_LEADING_ZERO[] =
    "%s \"%s\": write 0x%s for hexadecimal or %s for decimal";
constexpr char MSG_LEADING_ZERO_HEX[] = "%s \"%s\": write 0x%s for hexadecimal";
constexpr char MSG_AMBIGUOUS_OPTION[] = "option %s is ambiguous: %s";
constexpr char MSG_OVER_FF[] = "%s \"%s\": over FF";
constexpr char MSG_BAD_TYPE[] = "%s \"%s\": not auto, 1, 2 or 3";
constexpr char MSG_BAD_LINE_END[] = "%s \"%s\": not crlf or lf";
constexpr char MSG_RECORD_BYTES_RANGE[] = "%s \"%s\": not 1 to %d";
constexpr char MSG_HEADER_TOO_LONG[] = "%s: %zu bytes, more than %d";
constexpr char MSG_WRONG_MODE[] = "%s applies to %s only";
constexpr char MSG_TWO_MODES[] = "--decode and --check exclude each other";
constexpr char MSG_MODES_EXCLUDE[] = "%s and %s exclude each other";
constexpr char MSG_BAD_RANGE[] = "%s \"%s\": not START-END or START+LENGTH";
constexpr char MSG_RANGE_BACKWARDS[] = "%s \"%s\": END below START";
constexpr char MSG_RANGE_EMPTY[] = "%s \"%s\": a length of 0";
constexpr char MSG_RANGE_PAST_END[] = "%s \"%s\": runs past FFFFFFFF";
constexpr char MSG_BAD_ALIGN[] =
    "%s \"%s\": not a power of two from 2 to 65536";
constexpr char MSG_CHECKSUM_FORM[] = "%s \"%s\": not ALGORITHM@ADDR";
constexpr char MSG_BAD_CHECKSUM[] = "%s \"%s\": the algorithm is not one of %s";
constexpr char MSG_CHECKSUM_PAST_END[] =
    "%s \"%s\": its %d bytes run past FFFFFFFF";
constexpr char MSG_CHECKSUM_OPTION_FIRST[] =
    "%s must come after the --checksum it is for";
constexpr char MSG_CHECKSUM_RANGE_TWICE[] = "%s given twice for %s";
constexpr char MSG_BAD_ENDIAN[] = "%s \"%s\": not little or big";
constexpr char MSG_BAD_IHEX_ADDRESSING[] = "%s \"%s\": not segment or linear";
// Data or a start that segment addresses do not reach: the writer's
// finding, which names the address.
constexpr char MSG_SEGMENT_TOO_HIGH[] =
    "--ihex-addressing=segment: %s (--ihex-addressing=linear writes it)";
constexpr char MSG_BAD_WORD_BYTES[] = "%s \"%s\": not 1, 2, 4 or 8";
// -O verilog --verilog-width=4: the data ... is not whole 4-byte words ...
constexpr char MSG_NOT_WHOLE_WORDS[] =
    "-O %s --verilog-width=%d: %s (--align=%d makes it whole)";
// The formats, from the table: "srec, ihex or binary".
constexpr char MSG_BAD_FORMAT[] = "%s \"%s\": not %s";
constexpr char MSG_WRONG_FORMAT[] = "%s applies to %s only";
constexpr char MSG_BAD_C_NAME[] = "%s \"%s\": not a C identifier";
constexpr char MSG_HEADER_IS_OUTPUT[] = "%s \"%s\": the output itself";
// -I in the two-operand form, which reads raw bytes only: the format
// named, and the FORMAT of the -o form's reading.
constexpr char MSG_RAW_FORM_FORMAT[] =
    "%s \"%s\": trellic INPUT OUTPUT reads raw bytes (binary) only; trellic "
    "-o OUTPUT INPUT reads %s";
constexpr char MSG_STANDARD_INPUT_TWICE[] =
    "- (standard input) is given more than once";

// The image against the settings, once the input's length is known.
constexpr char MSG_PAST_END[] =
    "--address %08X: %llu bytes run past address FFFFFFFF";
constexpr char MSG_ADDRESS_DOES_NOT_FIT[] =
    "--type S%d: highest data address %08X does not fit";
constexpr char MSG_START_DOES_NOT_FIT[] =
    "--type S%d: start address %08X does not fit";
constexpr char MSG_RECORD_BYTES_FOR_TYPE[] =
    "--record-bytes %d: S%d records hold at most %d data bytes";
constexpr char MSG_TOO_MANY_RECORDS[] =
    "--count: %llu data records, more than S6 can count";

// The two-operand form given a file of a kind the table tells (its kind
// with an article: "an ELF file", "an S-record file"): its bytes are still
// written as they are, and this goes to standard error.
// The kind again, as the -o form reads it: "ELF", "S-records".
constexpr char MSG_RAW_OF_KIND[] =
    "%s is %s; its bytes are written as raw data (trellic -o %s %s reads it "
    "as %s)";

// The input, in every mode.
constexpr char MSG_FILE_NOT_FOUND[] = "file not found";
// An input that exists but may not be read (EACCES); any other failure to
// open one is the system's text for it (strerror()).
constexpr char MSG_PERMISSION_DENIED[] = "permission denied";
constexpr char MSG_MEMORY_ERROR[] = "memory error";
constexpr char MSG_FILE_TOO_LARGE[] = "file too large";
constexpr char MSG_READ_ERROR[] = "read error";

// The span limit's finding (data from X to Y spans more than N bytes),
// with the options that write more: --decode, and -o.
constexpr char MSG_SPAN_DECODE[] = "%s (a larger --max-size writes it)";
constexpr char MSG_SPAN_COMPOSE[] =
    "%s (a larger --max-size writes it, or --crop keeps less)";

// A problem of a file being decoded: the reader's finding, with its line.
constexpr char MSG_FINDING_AT_LINE[] = "line %d: %s";
constexpr char MSG_FINDING_AT_OFFSET[] = "offset 0x%llX: %s";

// The inputs of the -o form, each named as given.
constexpr char MSG_INPUT_FINDING[] = "%s: %s";
constexpr char MSG_INPUT_FINDING_AT_LINE[] = "%s: line %d: %s";
constexpr char MSG_INPUT_FINDING_AT_OFFSET[] = "%s: offset 0x%llX: %s";
// The kinds of file, from the table of formats: "ELF, S-record or Intel
// HEX".
constexpr char MSG_UNKNOWN_KIND[] =
    "%s: not an %s file; a raw binary is given as %s@ADDR";
constexpr char MSG_FORMAT_AFTER_INPUTS[] =
    "-I applies to the inputs after it, and none follows";
constexpr char MSG_RAW_WITHOUT_ADDRESS[] =
    "%s: raw bytes need an address: give %s@ADDR";
constexpr char MSG_INPUT_PAST_END[] =
    "%s: placed at %08X, its bytes run past address FFFFFFFF";
constexpr char MSG_MOVE_PAST_END[] =
    "%s: its data moved from %08X to %08X would end at %llX, past FFFFFFFF";
constexpr char MSG_MOVE_START_OUT[] =
    "%s: its start address %08X, moved with its data from %08X to %08X, "
    "would leave 32 bits";
// The image shaped: a checksum that cannot be written exactly.
constexpr char MSG_CHECKSUM_NO_RANGE[] =
    "%s: the image holds nothing below %08X to sum (give --checksum-range)";
constexpr char MSG_CHECKSUM_GAP[] =
    "%s: its range %08X-%08X has a gap at %08X (fill it, or give a range "
    "with none)";
constexpr char MSG_CHECKSUM_IN_RANGE[] =
    "%s: its value at %08X-%08X lies inside its range %08X-%08X";
constexpr char MSG_CHECKSUM_OVER_DATA[] =
    "%s: its value at %08X-%08X would overwrite data at %08X";
constexpr char MSG_TWO_STARTS[] =
    "%s has start address %08X and %s has %08X: give one with --start";
constexpr char MSG_INPUT_TWO_STARTS[] =
    "%s: line %d gives start address %08X and line %d gives %08X: give one "
    "with --start";
constexpr char MSG_COMPARE_TWO_STARTS[] =
    "%s: line %d gives start address %08X and line %d gives %08X: compare "
    "with --ignore-start";
// The output, written as asked, holds no data: on standard error.
constexpr char MSG_NO_DATA[] = "warning: %s holds no data";
// A warning about an input, which is read on: "warning: fw.hex: no end
// record: the file may be cut short".
constexpr char MSG_INPUT_WARNING[] = "warning: %s: %s";
// An ELF entry point past FFFFFFFF, where it would be the start address.
constexpr char MSG_ENTRY_PAST_END[] =
    "%s: its entry point %llX is past FFFFFFFF: give a start address with "
    "-e (--start)";
constexpr char MSG_COMPARE_ENTRY_PAST_END[] =
    "%s: its entry point %llX is past FFFFFFFF: compare with --ignore-start";

// The --check report, one fact a line, in this order. Addresses are 8
// uppercase hexadecimal digits.
constexpr char REPORT_HEADER[] = "header: \"%s\"";
constexpr char REPORT_NO_HEADER[] = "header: none";
constexpr char REPORT_RECORDS[] = "records: %u";
constexpr char REPORT_NO_RECORDS[] = "records: none (%s)";
// A count with its word, one or many (Counted()): "1 byte", "2 bytes".
constexpr char REPORT_WORD_BYTE[] = "byte";
constexpr char REPORT_WORD_BYTES[] = "bytes";
constexpr char REPORT_WORD_RANGE[] = "range";
constexpr char REPORT_WORD_RANGES[] = "ranges";
constexpr char REPORT_WORD_DIFFERENCE[] = "difference";
constexpr char REPORT_WORD_DIFFERENCES[] = "differences";
constexpr char REPORT_RANGE[] = "range: %08X-%08X (%llu %s)";
constexpr char REPORT_BYTES[] = "bytes: %llu";
constexpr char REPORT_START[] = "start: %08X (S%d)";
constexpr char REPORT_START_AT_LINE[] = "start: %08X (line %d)";
constexpr char REPORT_START_ENTRY[] = "start: %08X (entry point)";
constexpr char REPORT_NO_START[] = "start: none";
constexpr char REPORT_COUNT[] = "count: S%d %u (%s)";
constexpr char REPORT_NO_COUNT[] = "count: none";
constexpr char REPORT_COUNT_MATCHES[] = "matches";
constexpr char REPORT_COUNT_DIFFERS[] = "does not match";
constexpr char REPORT_FINDING_AT_LINE[] = "line %d: %s: %s";
constexpr char REPORT_FINDING_AT_OFFSET[] = "offset 0x%llX: %s: %s";
constexpr char REPORT_FINDING[] = "%s: %s";
constexpr char REPORT_PROBLEM[] = "problem";
constexpr char REPORT_WARNING[] = "warning";
constexpr char REPORT_MORE[] = "and %llu more";
constexpr char REPORT_PROBLEMS[] = "problems: %lld";
constexpr char REPORT_WARNINGS[] = "warnings: %llu";
// The --check map: one line per range of data and per gap, a bar to scale.
constexpr char REPORT_MAP[] = "map: %08X-%08X %-4s %10llu %s%s";
constexpr char REPORT_MAP_DATA[] = "data";
constexpr char REPORT_MAP_GAP[] = "gap";
constexpr char REPORT_MAP_START[] = " <- start";

// The --compare report: each side, then the differences, then the verdict.
constexpr char REPORT_SIDE[] = "%s: %llu %s in %llu %s, start %s";
constexpr char REPORT_NO_START_ADDRESS[] = "none";
constexpr char REPORT_DIFFER[] = "differ: %08X-%08X (%llu %s)";
constexpr char REPORT_DIFFER_BYTES[] = "  %s: %s";
constexpr char REPORT_ONLY_IN[] = "only in %s: %08X-%08X (%llu %s)";
constexpr char REPORT_MORE_DIFFERENCES[] = "and %llu more %s";
constexpr char REPORT_STARTS_DIFFER[] = "start: %s %s, %s %s";
constexpr char REPORT_SAME[] = "same";
constexpr char REPORT_DIFFERENT[] = "different";

constexpr char MSG_REPORT_NOT_WRITTEN[] =
    "Can not write the report to standard output";

// Where the command's messages go (Settings::MessagesToStandardError()):
// standard error, but in the two-operand form whose output is a file,
// where they stay on standard output; nothing but records, the image or a
// report reaches standard output otherwise.
class Messages {
 public:
  explicit Messages(FILE* to) : stream(to) {}

  // Prints `text` on a line of its own; returns the failing exit status.
  int Fail(const char* text) const;
  // The same with a printf format.
  int FailFormat(const char* format, ...) const
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;

  FILE* stream;
};

// `one` if `count` is 1, else `many`: the word after a count.
inline const char* Counted(unsigned long long count, const char* one,
                           const char* many) {
  return count == 1 ? one : many;
}

// A message as a string, from a printf format.
std::string Format(const char* format, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 1, 2)))
#endif
    ;

}  // namespace trellic

#endif  // TOOLS_TRELLIC_MESSAGES_H_
