// What reading or writing an image found: each finding a value (what it
// is, where: input, line or offset, address) with its text from one table.
// The library keeps findings; a program decides how to print them.

#ifndef SRECORD_FINDINGS_H_
#define SRECORD_FINDINGS_H_

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace trellic {

// What a finding is. The texts are in FINDING_TEXTS.
enum class FindingCode : int32_t {
  // Reading any input.
  CAN_NOT_OPEN,
  CAN_NOT_READ,
  READ_ERROR,
  MEMORY,
  NO_LINE_BUFFER,
  // The data of any input.
  PAST_END,
  BELOW_BASE,
  SPAN,
  OVERLAP,
  OVERLAP_INPUTS,
  // S-records.
  CHECKSUM,
  INVALID_RECORD,
  INVALID_TYPE,
  INVALID_COUNT,
  INVALID_DIGIT,
  INVALID_SHORT,
  LINE_TOO_LONG,
  TEXT_AFTER_CHECKSUM,
  NOT_A_RECORD,
  RESERVED_TYPE,
  NO_SRECORDS,
  NOT_SRECORDS,
  AFTER_TERMINATION,
  COUNT_MISMATCH,
  COUNT_DATA,
  NO_HEADER,
  MIXED_TYPES,
  // A text file without its end record (S-records: a termination record).
  NO_END_RECORD,
  NO_TERMINATION_COUNTED,
  TERMINATION_TYPE,
  // Either text format.
  AFTER_END_OF_TEXT,
  // Intel HEX.
  HEX_CHECKSUM,
  HEX_BAD_DIGIT,
  HEX_COUNT,
  HEX_ODD_DIGITS,
  HEX_SHORT,
  HEX_TYPE,
  HEX_LENGTH,
  HEX_AFTER_END,
  HEX_CROSSES_SEGMENT,
  HEX_NOT_A_RECORD,
  // ELF.
  ELF_INVALID,
  ELF_SEGMENT_PAST_FILE,
  ELF_SECTION_PAST_FILE,
  ELF_PAST_END,
  ELF_ENTRY_PAST_END,
  ELF_OVERLAP,
  ELF_NO_DATA,
  // Writing.
  CAN_NOT_WRITE,
  // A shared library that a job needs cannot be loaded.
  NO_LIBRARY,
  // ELF: a relocatable object (ET_REL), not an executable.
  ELF_NOT_LINKED,
  // Intel HEX: an end-of-file record whose address is not 0.
  HEX_END_ADDRESS,
  // A file whose content is of no format the table tells.
  UNKNOWN_FORMAT,
  // TI-TXT.
  TI_BAD_DIGIT,
  TI_BYTE_DIGITS,
  TI_NO_ADDRESS,
  TI_ADDRESS_DIGITS,
  TI_PAST_END,
  TI_AFTER_END,
  TI_NOT_A_LINE,
  // Verilog memory files.
  VERILOG_BAD_DIGIT,
  VERILOG_UNKNOWN_BITS,
  VERILOG_WORD_DIGITS,
  VERILOG_BAD_ADDRESS,
  VERILOG_ADDRESS_PAST_END,
  VERILOG_OPEN_COMMENT,
  // Writing words: a range that is not whole words.
  NOT_WHOLE_WORDS,
  // C source: a name that is not a C identifier.
  C_NAME,
  // Tekhex.
  TEK_NOT_A_RECORD,
  TEK_AFTER_END,
  TEK_SHORT,
  TEK_LENGTH,
  TEK_CHARACTER,
  TEK_CHECKSUM,
  TEK_TYPE,
  TEK_NUMBER,
  TEK_ADDRESS,
  TEK_EXTRA,
  TEK_ODD_DIGITS,
  TEK_ITEM,
  TEK_SECTION_BOUNDS,
  TEK_SECTION_AGAIN,
  TEK_OUTSIDE,
  // A text file's second start address (an S-record termination record,
  // an Intel HEX start record) that differs from the one before it.
  OTHER_START,
  // A text file that begins with a UTF-8 byte order mark, read past.
  BYTE_ORDER_MARK,
  // Intel HEX written with segment addresses: data or a start at or above
  // 1 MiB, which they do not reach.
  SEGMENT_DATA_TOO_HIGH,
  SEGMENT_START_TOO_HIGH,
};

// One row of the table: the code, whether it is a problem (the input is
// not sound) or a warning (it reads, but is unusual), and its text, with
// printf-like conversions: %s, %d, %u, %X with a width (%08X, %02X).
struct FindingText {
  FindingCode code;
  bool problem;
  const char* text;
};
extern const FindingText FINDING_TEXTS[];
extern const int FINDING_TEXT_COUNT;

// The row of `code`.
const FindingText& FindingTextOf(FindingCode code);

// A value for a conversion of a finding's text: a number or a text.
struct FindingArg {
  FindingArg(uint64_t value) : number(value) {}  // NOLINT: implicit
  FindingArg(int64_t value)                      // NOLINT
      : number(static_cast<uint64_t>(value)), isSigned(true) {}
  FindingArg(uint32_t value) : number(value) {}  // NOLINT
  FindingArg(int32_t value)                      // NOLINT
      : number(static_cast<uint64_t>(int64_t{value})), isSigned(true) {}
  FindingArg(const char* value) : text(value), isText(true) {}  // NOLINT
  FindingArg(const std::string& value)                          // NOLINT
      : text(value.c_str()), isText(true) {}

  uint64_t number = 0;
  bool isSigned = false;
  const char* text = nullptr;
  bool isText = false;
};

// The text of `format` with `args` put in, in order. A conversion without
// its value, or with one of the other kind, gives "?": never undefined.
std::string FormatFinding(const char* format,
                          std::initializer_list<FindingArg> args);

struct Finding {
  // 0: not about a line. First, as reading code has always named it.
  int32_t line = 0;
  bool problem = true;
  // The finding in words: its table text with the values put in.
  std::string text;
  FindingCode code = FindingCode::INVALID_RECORD;
  // The input's name as the user gave it; empty if the finding is about
  // the one input being read, which the caller knows.
  std::string input;
  // The file offset (binary and ELF inputs), if hasOffset.
  bool hasOffset = false;
  uint64_t offset = 0;
  // The address the finding is about, if hasAddress.
  bool hasAddress = false;
  uint32_t address = 0;
};

// Findings of one reading or writing, in the order found. A damaged file
// can hold a finding on every line: the first MAX_KEPT are kept and the
// rest only counted, so a report stays readable and its memory bounded.
class FindingList {
 public:
  static constexpr size_t MAX_KEPT = 1000;
  // Findings there is always room for after Clear().
  static constexpr size_t RESERVED = 16;

  // Adds a finding of `code` with its text from the table. Never throws:
  // if memory runs out, the finding is counted as omitted.
  void Add(FindingCode code, int32_t line,
           std::initializer_list<FindingArg> args = {});
  // The same with every field given but text and problem, which come from
  // the table.
  void Add(Finding finding, std::initializer_list<FindingArg> args);
  // Adds a finding as it is, its text and kind included (one of another
  // list).
  void Append(const Finding& finding);
  void Clear();

  std::vector<Finding> kept;
  // Findings not kept, and how many of them are problems.
  uint64_t omitted = 0;
  uint64_t omittedProblems = 0;
  // Every problem found, kept or not.
  uint64_t problems = 0;
};

}  // namespace trellic

#endif  // SRECORD_FINDINGS_H_
