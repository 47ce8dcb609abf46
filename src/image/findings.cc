// The findings' texts, and a bounded list of findings.

#include "srecord/findings.h"

#include <new>

namespace trellic {

// The one table of the findings' texts. The manual page names each of them
// (tests/manpage_test.sh reads this table).
const FindingText FINDING_TEXTS[] = {
    {FindingCode::CAN_NOT_OPEN, true, "Can not open file %s"},
    {FindingCode::CAN_NOT_READ, true, "Can not read file %s"},
    {FindingCode::READ_ERROR, true, "read error"},
    {FindingCode::MEMORY, true, "memory error"},
    {FindingCode::NO_LINE_BUFFER, true, "Can not allocate line buffer"},
    {FindingCode::PAST_END, true, "data at %08X runs past FFFFFFFF"},
    {FindingCode::BELOW_BASE, true,
     "data at %08X is below the first address %08X"},
    {FindingCode::SPAN, true,
     "data from %08X to %08X spans more than %u bytes"},
    {FindingCode::OVERLAP, true,
     "data at %08X is %02X, but line %d put %02X there"},
    {FindingCode::OVERLAP_INPUTS, true,
     "data at %08X differs: %s holds %02X, %s holds %02X"},
    {FindingCode::CHECKSUM, true,
     "Check sum error: the record says %02X, its bytes give %02X"},
    {FindingCode::INVALID_RECORD, true, "Invalid record"},
    {FindingCode::INVALID_TYPE, true,
     "Invalid record: no record type (0 to 9) after the S"},
    {FindingCode::INVALID_COUNT, true,
     "Invalid record: count %02X is too small for an S%d record"},
    {FindingCode::INVALID_DIGIT, true,
     "Invalid record: not hexadecimal at column %d"},
    {FindingCode::INVALID_SHORT, true,
     "Invalid record: the line ends before the %d bytes its count says"},
    {FindingCode::LINE_TOO_LONG, true,
     "Invalid record: the line is longer than %d characters"},
    {FindingCode::TEXT_AFTER_CHECKSUM, true,
     "text after the checksum, at column %d"},
    {FindingCode::NOT_A_RECORD, true,
     "not a record: a line must be blank or begin with S"},
    {FindingCode::RESERVED_TYPE, true, "record type S4 is reserved"},
    {FindingCode::NO_SRECORDS, true, "no S-records"},
    {FindingCode::NOT_SRECORDS, true, "%s, not S-records"},
    {FindingCode::AFTER_TERMINATION, true,
     "data record after the termination record on line %d"},
    {FindingCode::COUNT_MISMATCH, true,
     "count record says %u data records, %u came before it"},
    {FindingCode::COUNT_DATA, false,
     "count record carries %d data bytes, not taken"},
    {FindingCode::NO_HEADER, false, "no header record"},
    {FindingCode::MIXED_TYPES, false, "data records of more than one type: %s"},
    {FindingCode::NO_END_RECORD, false,
     "no end record: the file may be cut short"},
    {FindingCode::NO_TERMINATION_COUNTED, false,
     "no termination record, but the count record on line %d matches the "
     "%u data records before it"},
    {FindingCode::TERMINATION_TYPE, false,
     "termination record S%d does not match the S%d data records"},
    {FindingCode::AFTER_END_OF_TEXT, true,
     "text after the end-of-file byte 1A"},
    {FindingCode::HEX_CHECKSUM, true,
     "Check sum error: the record says %02X, its bytes give %02X"},
    {FindingCode::HEX_BAD_DIGIT, true,
     "Invalid record: not hexadecimal at column %d"},
    {FindingCode::HEX_COUNT, true,
     "Invalid record: the count says %d data bytes, the line holds %d"},
    {FindingCode::HEX_ODD_DIGITS, true,
     "Invalid record: %d hexadecimal digits, an odd number"},
    {FindingCode::HEX_SHORT, true,
     "Invalid record: shorter than count, offset, type and checksum"},
    {FindingCode::HEX_TYPE, true, "record type %02X is not 00 to 05"},
    {FindingCode::HEX_LENGTH, true,
     "a record of type %02X has %d data bytes, not %d"},
    {FindingCode::HEX_AFTER_END, true,
     "record after the end-of-file record on line %d"},
    {FindingCode::HEX_CROSSES_SEGMENT, true,
     "data at %08X runs past the end of its 64 KiB segment"},
    {FindingCode::HEX_NOT_A_RECORD, true,
     "not a record: a line must begin with \":\""},
    {FindingCode::ELF_INVALID, true, "not a valid ELF file: %s"},
    {FindingCode::ELF_SEGMENT_PAST_FILE, true,
     "segment %d runs past the end of the file"},
    {FindingCode::ELF_SECTION_PAST_FILE, true,
     "section %s runs past the end of the file"},
    {FindingCode::ELF_PAST_END, true,
     "%s at %08X, %u bytes, runs past FFFFFFFF"},
    {FindingCode::ELF_ENTRY_PAST_END, false,
     "the entry point %08X is past FFFFFFFF: no start address"},
    {FindingCode::ELF_OVERLAP, true,
     "data at %08X from offset %u is %02X, but offset %u put %02X there"},
    {FindingCode::ELF_NO_DATA, false, "no loadable data"},
    {FindingCode::CAN_NOT_WRITE, true, "Can not write file %s"},
    {FindingCode::NO_LIBRARY, true, "cannot load %s: %s"},
    {FindingCode::ELF_NOT_LINKED, true,
     "an object file that has not been linked (ELF type REL): its sections "
     "have no load addresses"},
    {FindingCode::HEX_END_ADDRESS, false,
     "end-of-file record with address %04X, the start address if no start "
     "record gives one"},
    {FindingCode::UNKNOWN_FORMAT, true, "not an %s file"},
    {FindingCode::TI_BAD_DIGIT, true, "not hexadecimal at column %d"},
    {FindingCode::TI_BYTE_DIGITS, true,
     "not a byte at column %d: a byte is two hexadecimal digits, not %d"},
    {FindingCode::TI_NO_ADDRESS, true,
     "data before the first address line (@ and the address)"},
    {FindingCode::TI_ADDRESS_DIGITS, true,
     "an address of %d digits: @ takes 1 to 8 hexadecimal digits"},
    {FindingCode::TI_PAST_END, true,
     "data after the byte at FFFFFFFF, with no address line between"},
    {FindingCode::TI_AFTER_END, true, "text after the end line q on line %d"},
    {FindingCode::TI_NOT_A_LINE, true,
     "not a line of TI-TXT: a line must be blank, @ and an address, bytes "
     "or q"},
    {FindingCode::VERILOG_BAD_DIGIT, true,
     "not a hexadecimal digit at column %d"},
    {FindingCode::VERILOG_UNKNOWN_BITS, true,
     "x or z at column %d: an image holds known bits only"},
    {FindingCode::VERILOG_WORD_DIGITS, true,
     "a word of %d digits at column %d: a %d-byte word takes at most %d"},
    {FindingCode::VERILOG_BAD_ADDRESS, true,
     "not an address at column %d: @ takes 1 to 8 hexadecimal digits"},
    {FindingCode::VERILOG_ADDRESS_PAST_END, true,
     "address @%X at column %d is past FFFFFFFF in %d-byte words"},
    {FindingCode::VERILOG_OPEN_COMMENT, true,
     "a comment /* that is not closed"},
    {FindingCode::NOT_WHOLE_WORDS, true,
     "the data %08X-%08X is not whole %d-byte words at addresses that are "
     "multiples of %d"},
    {FindingCode::C_NAME, true, "not a C identifier: %s"},
    {FindingCode::TEK_NOT_A_RECORD, true,
     "not a Tekhex record: a line must be blank or begin with %%"},
    {FindingCode::TEK_AFTER_END, true,
     "a record after the termination record of line %d"},
    {FindingCode::TEK_SHORT, true,
     "a record of %d characters: %%, length, type and checksum take 6"},
    {FindingCode::TEK_LENGTH, true,
     "the record's length says %u characters after the %%, but %d follow"},
    {FindingCode::TEK_CHARACTER, true,
     "not a Tekhex character at column %d (0-9, A-Z, a-z, $, %%, . and _)"},
    {FindingCode::TEK_CHECKSUM, true,
     "Check sum error: the record says %02X, its characters give %02X"},
    {FindingCode::TEK_TYPE, true,
     "record type %s: not 3 (symbols), 6 (data) or 8 (termination)"},
    {FindingCode::TEK_NUMBER, true,
     "no number at column %d: a count of digits and as many hexadecimal "
     "digits"},
    {FindingCode::TEK_ADDRESS, true,
     "the address at column %d is past FFFFFFFF"},
    {FindingCode::TEK_EXTRA, true,
     "text after the start address, at column %d"},
    {FindingCode::TEK_ODD_DIGITS, true,
     "%d data digits: a byte is two hexadecimal digits"},
    {FindingCode::TEK_ITEM, true,
     "not a section, a section's bounds or a symbol at column %d"},
    {FindingCode::TEK_SECTION_BOUNDS, true,
     "section %s ends at %X, before its start %X"},
    {FindingCode::TEK_SECTION_AGAIN, true,
     "section %s is declared again, %X to %X, other than on line %d"},
    {FindingCode::TEK_OUTSIDE, true,
     "data at %08X lies outside every section: it would not be read"},
    {FindingCode::OTHER_START, false,
     "start address %08X, but line %d gave start address %08X"},
    {FindingCode::BYTE_ORDER_MARK, false,
     "a byte order mark (EF BB BF) before the first line, read past"},
    {FindingCode::SEGMENT_DATA_TOO_HIGH, true,
     "data at %08X is at or above 1 MiB (00100000), which segment "
     "addresses do not reach"},
    {FindingCode::SEGMENT_START_TOO_HIGH, true,
     "start address %08X is at or above 1 MiB (00100000), which a start "
     "segment address (CS:IP) does not reach"},
};
// Worked out from the array's size, so a row added to the table is counted without a change here.
const int FINDING_TEXT_COUNT =
    static_cast<int>(sizeof FINDING_TEXTS / sizeof FINDING_TEXTS[0]);

// Searches the table row by row and returns the first match, so the rows may stand in any order,
// and a second row with the same code would never be reached. The result refers to static storage
// and stays valid after the call, which lets Add hold on to the row while it formats.
const FindingText& FindingTextOf(FindingCode code) {
  for (const FindingText& row : FINDING_TEXTS) {
    if (row.code == code) {
      return row;
    }
  }
  // A code without a row still gives a usable text, and it counts as a problem rather than passing
  // as a mere warning. The text holds no conversions, so whatever arguments come with the code are
  // ignored.
  static const FindingText UNKNOWN = {code, true, "unknown finding"};
  return UNKNOWN;
}

namespace {

// The digits of `value` in `base`, at least `width` of them with zeros in
// front; a minus sign first if `negative`.
std::string Digits(uint64_t value, unsigned base, size_t width, bool negative) {
  static const char DIGITS[] = "0123456789ABCDEF";
  // The largest 64-bit value takes 20 digits in decimal and 16 in hexadecimal, so 24 places are
  // enough for the two bases used here. A much smaller base would overrun the array: base 2 can
  // need 64 places.
  char reversed[24];
  size_t n = 0;
  // The test comes after the first digit, so that zero gives "0" and not an empty text. The digits
  // come out lowest first: 26 in base 16 stores "A", then "1".
  do {
    reversed[n++] = DIGITS[value % base];
    value /= base;
  } while (value != 0);
  std::string text(negative ? "-" : "");
  // The width counts digits only, not the minus sign: 5 with width 4 and `negative` set gives
  // "-0005". A value with more digits than the width is written in full, never cut.
  for (size_t i = n; i < width; ++i) {
    text += '0';
  }
  while (n > 0) {
    text += reversed[--n];
  }
  return text;
}

}  // namespace

std::string FormatFinding(const char* format,
                          std::initializer_list<FindingArg> args) {
  std::string text;
  const FindingArg* next = args.begin();
  for (const char* at = format; *at != '\0'; ++at) {
    if (*at != '%') {
      text += *at;
      continue;
    }
    ++at;
    if (*at == '%') {
      // A doubled percent sign takes no argument, so the pairing of later conversions with their
      // arguments is not shifted.
      text += '%';
      continue;
    }
    // %[0][width]conversion; the width is always zero-padded here.
    size_t width = 0;
    // A leading 0 adds nothing to the width: "08" is read as 0, then 0 * 10 + 8 = 8. That is why
    // "%8X" and "%08X" give the same text here.
    while (*at >= '0' && *at <= '9') {
      width = width * 10 + static_cast<size_t>(*at - '0');
      ++at;
    }
    const char conversion = *at;
    // The format ended inside a conversion. Leaving the loop here matters, because its ++at would
    // otherwise step over the terminating null and read on past the string. The unfinished
    // conversion adds nothing to the text.
    if (conversion == '\0') {
      break;
    }
    // The argument is used up even if its kind turns out not to fit, so one mismatch spoils one
    // place and the conversions after it still get their own arguments.
    const FindingArg* arg = next != args.end() ? next++ : nullptr;
    // The width is not applied to texts. A null text pointer gives "?", the same as a number
    // passed here or no argument at all.
    if (conversion == 's') {
      text += arg != nullptr && arg->isText && arg->text != nullptr ? arg->text
                                                                    : "?";
    } else if (arg == nullptr || arg->isText ||
               (conversion != 'd' && conversion != 'u' && conversion != 'X')) {
      // An unknown conversion letter ends here too, having used up an argument if there was one.
      text += '?';
    } else if (conversion == 'd' && arg->isSigned &&
               static_cast<int64_t>(arg->number) < 0) {
      // Digits takes a magnitude and a separate sign, so the number is negated first: -3 is passed
      // as 3 with `negative` set. The smallest 64-bit value has no positive counterpart in
      // int64_t, but its magnitude fits the uint64_t parameter.
      text += Digits(0 - arg->number, 10, width, true);
    } else {
      // An argument not marked as signed comes here even for %d, so a large unsigned value is not
      // shown as negative.
      text += Digits(arg->number, conversion == 'X' ? 16 : 10, width, false);
    }
  }
  return text;
}

// Sets only the code and the line; the overload below fills in the text and whether it is a
// problem.
void FindingList::Add(FindingCode code, int32_t line,
                      std::initializer_list<FindingArg> args) {
  Finding finding;
  finding.code = code;
  finding.line = line;
  Add(std::move(finding), args);
}

// Whether the finding is a problem comes from the table, replacing anything the caller set in
// `finding`. Running out of memory while storing does not reach the caller: the finding is then
// counted instead of kept.
void FindingList::Add(Finding finding, std::initializer_list<FindingArg> args) {
  const FindingText& row = FindingTextOf(finding.code);
  finding.problem = row.problem;
  if (row.problem) {
    // Counted before the attempt to store, so `problems` covers kept and omitted findings alike.
    ++problems;
  }
  // Once the list is full the earliest findings stay and later ones are only counted, without the
  // cost of formatting their texts.
  if (kept.size() < MAX_KEPT) {
    try {
      // Formatting and push_back can both run out of memory. Either way control falls through to
      // the counters below, so a finding is kept or counted as omitted, never both.
      finding.text = FormatFinding(row.text, args);
      kept.push_back(std::move(finding));
      return;
    } catch (const std::bad_alloc&) {
      // Counted below: the finding is known, only its words are lost.
    }
  }
  // Since the last Clear, the size of `kept` plus `omitted` is the number of findings given to the
  // list. With a full list, three more findings of which two are problems raise `omitted` by 3 and
  // both `omittedProblems` and `problems` by 2.
  ++omitted;
  if (row.problem) {
    ++omittedProblems;
  }
}

// Takes a finding that already has its text and its problem flag, such as one kept by another
// list, and looks nothing up in the table. The limit and the counting are those of Add.
void FindingList::Append(const Finding& finding) {
  if (finding.problem) {
    ++problems;
  }
  if (kept.size() < MAX_KEPT) {
    try {
      // This copies the finding, text included, so it can run out of memory even where the list
      // has room reserved; the finding is then counted as omitted.
      kept.push_back(finding);
      return;
    } catch (const std::bad_alloc&) {
    }
  }
  ++omitted;
  if (finding.problem) {
    ++omittedProblems;
  }
}

void FindingList::Clear() {
  kept.clear();
  // Room for the first findings while memory is plentiful: the finding that
  // memory ran out must find a place.
  try {
    // The reservation covers the Finding objects, not the characters of long texts, which are
    // allocated later. If it fails the list still works, since push_back asks for memory itself.
    kept.reserve(RESERVED);
  } catch (const std::bad_alloc&) {
  }
  // The counters describe the same findings as `kept`, so they have to be reset together with it.
  omitted = 0;
  omittedProblems = 0;
  problems = 0;
}

}  // namespace trellic
