/*
 * Turns argv into checked Settings or into one refusal text, and plans the S-records to write. The
 * option table drives getopt_long(), the help and the check of which mode takes which option.
 * ParseCommandLine() reads the arguments in one pass, with Apply() storing each value, and only
 * then settles what depends on several of them: the mode, the operands, the output format and the
 * record size. Refusals travel as strings, empty for success. PlanRecords() judges the record
 * settings before any data is known, from CheckTogether(), and again with the real length, from
 * PlanWriting().
 */
#include "tools/trellic/options.h"

#include <getopt.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "srecord/c_source.h"
#include "srecord/ihex.h"
#include "tools/trellic/messages.h"

namespace trellic {

// A row holds the id, the long name, the short letter or 0, the name of the value or null if the
// option takes none, the modes that accept it, and the help text. Modes of 0 exempt a row from the
// mode check in ParseCommandLine(), as the options that choose a mode, --help and --version need.
// A letter must not be '?', ':' or '@', which ParseCommandLine() handles as codes of their own.
// The help prints the rows in this order.
const OptionEntry OPTIONS[] = {
    {OptionId::ADDRESS, "address", 'a', "ADDR", FOR_ALL | FOR_COMPOSE,
     "address of the input's (--decode, -O binary: output's) first byte"},
    {OptionId::START, "start", 'e', "ADDR", FOR_WRITE | FOR_COMPOSE,
     "start address in the termination record (default ADDR)"},
    {OptionId::TYPE, "type", 't', "TYPE", FOR_WRITE | FOR_COMPOSE,
     "data record type: auto (default), 1, 2 or 3 (S1, S2, S3)"},
    {OptionId::RECORD_BYTES, "record-bytes", 'b', "N", FOR_WRITE | FOR_COMPOSE,
     "data bytes a record, 1 to 252/251/250, ihex 255 (default 16)"},
    {OptionId::HEADER, "header", 'H', "TEXT", FOR_WRITE | FOR_COMPOSE,
     "header record text, at most 252 bytes (default none)"},
    {OptionId::COUNT, "count", 'c', nullptr, FOR_WRITE | FOR_COMPOSE,
     "write an S5 or S6 record count"},
    {OptionId::LINE_END, "line-end", 0, "crlf|lf", FOR_WRITE | FOR_COMPOSE,
     "how lines end (default crlf)"},
    {OptionId::DECODE, "decode", 'd', nullptr, 0,
     "read an input of any format, write the raw image"},
    {OptionId::CHECK, "check", 0, nullptr, 0,
     "report what an input holds, and its faults"},
    {OptionId::OUTPUT, "output", 'o', "FILE", 0,
     "compose one image of every INPUT and write it to FILE"},
    {OptionId::OUTPUT_FORMAT, "output-format", 'O', "FORMAT", FOR_COMPOSE,
     "-o: the FORMAT written (default srec)"},
    {OptionId::INPUT_FORMAT, "input-format", 'I', "FORMAT",
     FOR_WRITE | FOR_DECODE | FOR_CHECK | FOR_COMPOSE | FOR_COMPARE,
     "the FORMAT of the inputs after it, not guessed"},
    {OptionId::COMPARE, "compare", 0, nullptr, 0,
     "do two inputs hold the same bytes at the same addresses?"},
    {OptionId::IGNORE_START, "ignore-start", 0, nullptr, FOR_COMPARE,
     "--compare: leave the start addresses out"},
    {OptionId::MAP, "map", 0, nullptr, FOR_CHECK,
     "--check: add a map of the address space"},
    {OptionId::CROP, "crop", 0, "RANGE", FOR_COMPOSE,
     "-o: keep only the bytes inside RANGE (START-END, START+LENGTH)"},
    {OptionId::EXCLUDE, "exclude", 0, "RANGE", FOR_COMPOSE,
     "-o: remove the bytes inside RANGE"},
    {OptionId::ALIGN, "align", 0, "N", FOR_COMPOSE,
     "-o: extend each range of data to multiples of N (2 to 65536)"},
    {OptionId::FILL, "fill", 0, "BYTE", FOR_DECODE | FOR_COMPOSE,
     "the byte of the gaps (default 0xFF); -o: fill them"},
    {OptionId::FILL_RANGE, "fill-range", 0, "RANGE", FOR_COMPOSE,
     "-o: fill the gaps inside RANGE instead, also beyond the data"},
    {OptionId::CHECKSUM, "checksum", 0, "ALGORITHM@ADDR", FOR_COMPOSE,
     "-o: write a CRC or sum at ADDR (crc32, crc16-ccitt, sum8, ...)"},
    {OptionId::CHECKSUM_RANGE, "checksum-range", 0, "RANGE", FOR_COMPOSE,
     "the bytes of the --checksum before it (default: up to ADDR)"},
    {OptionId::CHECKSUM_ENDIAN, "checksum-endian", 0, "little|big", FOR_COMPOSE,
     "the byte order of the --checksum before it"},
    {OptionId::MAX_SIZE, "max-size", 0, "N", FOR_DECODE | FOR_COMPOSE,
     "most bytes a raw image may span (default 256 MiB)"},
    {OptionId::VERILOG_WIDTH, "verilog-width", 0, "1|2|4|8",
     FOR_DECODE | FOR_CHECK | FOR_COMPOSE | FOR_COMPARE,
     "bytes a word of -O verilog, mif, coe and -I verilog (default 1)"},
    {OptionId::VERILOG_ENDIAN, "verilog-endian", 0, "little|big",
     FOR_DECODE | FOR_CHECK | FOR_COMPOSE | FOR_COMPARE,
     "the byte order of a verilog word (default little)"},
    {OptionId::C_NAME, "c-name", 0, "NAME", FOR_COMPOSE,
     "-O c: the C identifier its names begin with (default FILE's name)"},
    {OptionId::C_HEADER, "c-header", 0, "FILE", FOR_COMPOSE,
     "-O c: also write the header that declares them to FILE"},
    {OptionId::IHEX_ADDRESSING, "ihex-addressing", 0, "segment|linear",
     FOR_COMPOSE, "-O ihex: segment (02, 03; below 1 MiB) or linear (default)"},
    {OptionId::HELP, "help", 'h', nullptr, 0, "print this help and exit"},
    {OptionId::VERSION, "version", 'V', nullptr, 0,
     "print the version and exit"},
};
const int OPTION_COUNT = static_cast<int>(sizeof OPTIONS / sizeof OPTIONS[0]);

namespace {

// The refusal of --record-bytes out of range, until the output format is
// known.
const char RECORD_BYTES_OUT_OF_RANGE[] = "<record bytes>";

// getopt_long's value for an option without a short letter: above every
// character.
constexpr int LONG_ONLY_BASE = 256;

// Gives every row a distinct code: its letter, or 256 plus its index. The row of --line-end has
// index 6 and no letter, so its code is 262. FindOption() searches with this same function, so
// rows can be moved without touching either.
int GetoptValue(int index) {
  return OPTIONS[index].letter != 0 ? OPTIONS[index].letter
                                    : LONG_ONLY_BASE + index;
}

// The option getopt_long reported as `value`, or null.
const OptionEntry* FindOption(int value) {
  for (int i = 0; i < OPTION_COUNT; ++i) {
    if (GetoptValue(i) == value) {
      return &OPTIONS[i];
    }
  }
  return nullptr;
}

std::string Dashed(const OptionEntry& entry) {
  return std::string("--") + entry.name;
}

// Whatever is not one of the first four modes counts as compare, so a new mode needs a case of its
// own here, as it does in UsageLine().
unsigned ModeBit(Mode mode) {
  return mode == Mode::WRITE     ? FOR_WRITE
         : mode == Mode::DECODE  ? FOR_DECODE
         : mode == Mode::CHECK   ? FOR_CHECK
         : mode == Mode::COMPOSE ? FOR_COMPOSE
                                 : FOR_COMPARE;
}

// "a", "a and b", "a, b and c".
std::string InWords(const std::vector<std::string>& words) {
  std::string text;
  for (size_t i = 0; i < words.size(); ++i) {
    text += i == 0 ? "" : i + 1 == words.size() ? " and " : ", ";
    text += words[i];
  }
  return text;
}

// "writing", "--decode", "--decode and -o": the modes of `modes`.
std::string ModeNames(unsigned modes) {
  std::vector<std::string> names;
  if ((modes & FOR_WRITE) != 0) {
    names.push_back("writing");
  }
  if ((modes & FOR_DECODE) != 0) {
    names.push_back("--decode");
  }
  if ((modes & FOR_CHECK) != 0) {
    names.push_back("--check");
  }
  if ((modes & FOR_COMPOSE) != 0) {
    names.push_back("-o");
  }
  if ((modes & FOR_COMPARE) != 0) {
    names.push_back("--compare");
  }
  return InWords(names);
}

// The most data bytes a record of any output format holds.
int32_t MostRecordBytes() {
  int32_t most = 0;
  // Formats that can only be read do not count, since --record-bytes shapes what is written. If no
  // row qualified the result would be 0, and Apply() would then refuse every number.
  for (const FileFormat* row : FileFormats()) {
    if (Writable(*row) && row->maxRecordBytes > most) {
      most = row->maxRecordBytes;
    }
  }
  return most;
}

// Parses the value of one option into `settings`; returns the refusal, or
// an empty string.
std::string Apply(const OptionEntry& entry, const char* value,
                  Settings* settings) {
  // For an option that takes no value, getopt_long() leaves `value` null, so the cases of such
  // options below must not read it.
  const std::string name = Dashed(entry);
  uint32_t number = 0;
  // The options whose whole value is one number share this parse, and their cases find the result
  // in `number`. --align and --checksum parse within their own cases, the latter because only the
  // part after the '@' is a number.
  if (entry.id == OptionId::ADDRESS || entry.id == OptionId::START ||
      entry.id == OptionId::RECORD_BYTES || entry.id == OptionId::FILL ||
      entry.id == OptionId::MAX_SIZE) {
    const NumberError error = ParseNumber(value, &number);
    if (error != NumberError::NONE) {
      return NumberRefusal(name, value, error);
    }
  }
  switch (entry.id) {
    case OptionId::ADDRESS:
      settings->hasAddress = true;
      settings->address = number;
      break;
    case OptionId::START:
      settings->hasStart = true;
      settings->start = number;
      break;
    case OptionId::TYPE: {
      // "S" is optional and either case: 1, s1, S1.
      const char* digit =
          value[0] == 'S' || value[0] == 's' ? value + 1 : value;
      if (strcasecmp(value, "auto") == 0) {
        // 0 stands for auto: PlanRecords() picks the type from the addresses once it has them.
        settings->dataType = 0;
      } else if (digit[0] >= '1' && digit[0] <= '3' && digit[1] == '\0') {
        settings->dataType = digit[0] - '0';
      } else {
        return Format(MSG_BAD_TYPE, name.c_str(), value);
      }
      break;
    }
    case OptionId::RECORD_BYTES:
      // The most a record holds depends on the output format, known at the
      // end: CheckTogether() judges it.
      if (number < 1 || number > static_cast<uint32_t>(MostRecordBytes())) {
        // Its words wait for the output format: ParseCommandLine() puts them
        // in this one's place.
        settings->recordBytesText = value;
        // A marker and not a message. recordBytes keeps its earlier value, so no later step works
        // with a size out of range.
        return RECORD_BYTES_OUT_OF_RANGE;
      }
      settings->recordBytes = static_cast<int32_t>(number);
      settings->recordBytesText = value;
      break;
    case OptionId::OUTPUT:
      settings->output = value;
      break;
    case OptionId::OUTPUT_FORMAT: {
      const FileFormat* format = FindFileFormat(value);
      // A format that is known but only readable is refused just like an unknown name, and the
      // message lists the writable ones alone.
      if (format == nullptr || !Writable(*format)) {
        return Format(MSG_BAD_FORMAT, name.c_str(), value,
                      FileFormatNames(Writable).c_str());
      }
      settings->outputFormat = format;
      break;
    }
    case OptionId::INPUT_FORMAT: {
      const FileFormat* format = FindFileFormat(value);
      if (format == nullptr || !Readable(*format)) {
        return Format(MSG_BAD_FORMAT, name.c_str(), value,
                      FileFormatNames(Readable).c_str());
      }
      // A later -I replaces this one, but ParseCommandLine() notes the format in force beside each
      // operand as it comes. With "-I srec a -I ihex b", a is read as srec and b as ihex.
      settings->inputFormat = format;
      break;
    }
    case OptionId::HEADER:
      settings->header = value;
      break;
    case OptionId::COUNT:
      settings->count = true;
      break;
    case OptionId::LINE_END:
      if (strcasecmp(value, "crlf") == 0) {
        settings->lineEnd = LINE_END_CRLF;
      } else if (strcasecmp(value, "lf") == 0) {
        settings->lineEnd = LINE_END_LF;
      } else {
        return Format(MSG_BAD_LINE_END, name.c_str(), value);
      }
      break;
    case OptionId::FILL:
      // 255 is the most a byte holds, so "--fill 256" is refused here before the cast could turn
      // it into 0.
      if (number > 0xFF) {
        return Format(MSG_OVER_FF, name.c_str(), value);
      }
      settings->fill = static_cast<uint8_t>(number);
      // The byte is kept twice: `fill` alone for the raw image, and in `shape`, where the flag
      // also records that filling was asked for. The two bytes must stay equal.
      settings->shape.fill = true;
      settings->shape.fillByte = settings->fill;
      break;
    case OptionId::MAX_SIZE:
      settings->maxSize = number;
      break;
    case OptionId::CROP:
    case OptionId::EXCLUDE:
    case OptionId::FILL_RANGE: {
      ImageRange range{0, 0};
      // The range is stored only after it parsed whole. The three options append to their lists,
      // so each may be given several times and the ranges add up in the order given.
      std::string refusal = ParseRange(name, value, &range);
      if (!refusal.empty()) {
        return refusal;
      }
      (entry.id == OptionId::CROP      ? settings->shape.crop
       : entry.id == OptionId::EXCLUDE ? settings->shape.exclude
                                       : settings->shape.fillRanges)
          .push_back(range);
      break;
    }
    case OptionId::ALIGN: {
      const NumberError error = ParseNumber(value, &number);
      if (error != NumberError::NONE) {
        return NumberRefusal(name, value, error);
      }
      // A power of two has a single bit set, so taking 1 away clears it and sets those below: 16 &
      // 15 is 0, while 24 & 23 is 16 and 24 is refused. The test against 2 comes first and also
      // keeps out 0, which would pass the bit test.
      if (number < 2 || number > 65536 || (number & (number - 1)) != 0) {
        return Format(MSG_BAD_ALIGN, name.c_str(), value);
      }
      settings->shape.align = number;
      break;
    }
    case OptionId::CHECKSUM: {
      const std::string text = value;
      // The last '@' splits the value. A value without one, or with an algorithm name that is not
      // known, is refused before the address is looked at.
      const size_t at = text.rfind('@');
      if (at == std::string::npos) {
        return Format(MSG_CHECKSUM_FORM, name.c_str(), value);
      }
      ImageChecksumRequest checksum;
      const std::string algorithm = text.substr(0, at);
      if (!ChecksumAlgorithmByName(algorithm.c_str(), &checksum.algorithm)) {
        std::string names;
        for (const char* const* each = ChecksumNames(); *each != nullptr;
             ++each) {
          names += (names.empty() ? "" : ", ") + std::string(*each);
        }
        return Format(MSG_BAD_CHECKSUM, name.c_str(), value, names.c_str());
      }
      const std::string address = text.substr(at + 1);
      const NumberError error = ParseNumber(address.c_str(), &number);
      if (error != NumberError::NONE) {
        return NumberRefusal(name, address.c_str(), error);
      }
      checksum.address = number;
      const int width = ChecksumWidth(checksum.algorithm);
      // The last byte of the value must still have a 32-bit address, and the sum is made in 64
      // bits so that it cannot wrap. Four bytes at 0xFFFFFFFC end at 0xFFFFFFFF and fit; at
      // 0xFFFFFFFD they would end at 0x100000000 and are refused.
      if (uint64_t{number} + static_cast<uint64_t>(width) - 1 > 0xFFFFFFFFu) {
        return Format(MSG_CHECKSUM_PAST_END, name.c_str(), value, width);
      }
      // The two lists grow together, so an entry of checksumOptions is the option text, as
      // "--checksum=crc32@0x100", of the checksum at the same index. Messages that name a checksum
      // rely on this.
      settings->shape.checksums.push_back(checksum);
      settings->checksumOptions.push_back(name + "=" + text);
      break;
    }
    case OptionId::CHECKSUM_RANGE:
    case OptionId::CHECKSUM_ENDIAN: {
      if (settings->shape.checksums.empty()) {
        return Format(MSG_CHECKSUM_OPTION_FIRST, name.c_str());
      }
      // The option changes the latest checksum only, so its place on the command line matters:
      // with two --checksum options, a range between them belongs to the first.
      ImageChecksumRequest& checksum = settings->shape.checksums.back();
      if (entry.id == OptionId::CHECKSUM_ENDIAN) {
        if (strcasecmp(value, "little") == 0) {
          checksum.order = ChecksumByteOrder::LITTLE_ENDIAN_ORDER;
        } else if (strcasecmp(value, "big") == 0) {
          checksum.order = ChecksumByteOrder::BIG_ENDIAN_ORDER;
        } else {
          return Format(MSG_BAD_ENDIAN, name.c_str(), value);
        }
        break;
      }
      // A second range for one checksum is refused, not merged or replaced. The byte order above
      // has no such test, so there the last one given holds.
      if (checksum.hasRange) {
        return Format(MSG_CHECKSUM_RANGE_TWICE, name.c_str(),
                      settings->checksumOptions.back().c_str());
      }
      std::string refusal = ParseRange(name, value, &checksum.range);
      if (!refusal.empty()) {
        return refusal;
      }
      checksum.hasRange = true;
      break;
    }
    case OptionId::VERILOG_WIDTH:
      // The length is tested first because strchr() also finds the terminating null: without that
      // test an empty value would count as one of the digits and give a width of '\0' - '0'.
      if (std::strlen(value) != 1 || std::strchr("1248", value[0]) == nullptr) {
        return Format(MSG_BAD_WORD_BYTES, name.c_str(), value);
      }
      settings->wordBytes = value[0] - '0';
      break;
    case OptionId::VERILOG_ENDIAN:
      if (strcasecmp(value, "little") == 0) {
        settings->bigEndian = false;
      } else if (strcasecmp(value, "big") == 0) {
        settings->bigEndian = true;
      } else {
        return Format(MSG_BAD_ENDIAN, name.c_str(), value);
      }
      break;
    case OptionId::IHEX_ADDRESSING:
      if (strcasecmp(value, "segment") == 0) {
        settings->ihexSegments = true;
      } else if (strcasecmp(value, "linear") == 0) {
        settings->ihexSegments = false;
      } else {
        return Format(MSG_BAD_IHEX_ADDRESSING, name.c_str(), value);
      }
      break;
    case OptionId::IGNORE_START:
      settings->ignoreStart = true;
      break;
    case OptionId::MAP:
      settings->map = true;
      break;
    case OptionId::C_NAME:
      if (!IsCIdentifier(value)) {
        return Format(MSG_BAD_C_NAME, name.c_str(), value);
      }
      settings->cName = value;
      break;
    case OptionId::C_HEADER:
      settings->cHeader = value;
      break;
    case OptionId::DECODE:
    case OptionId::CHECK:
    case OptionId::COMPARE:
    case OptionId::HELP:
    case OptionId::VERSION:
      break;  // the caller's
  }
  return std::string();
}

// Names the option getopt_long could not take: `code` is its '?' or ':'.
std::string Malformed(int code, char** argv) {
  // getopt_long() leaves in optopt the code of the option at fault, or 0 for a long option it does
  // not know or finds ambiguous. The branches below depend on that difference.
  const OptionEntry* entry = optopt != 0 ? FindOption(optopt) : nullptr;
  if (code == ':') {
    // A missing value: optopt is the option's value ("-@" is standard
    // input placed at an address).
    return Format(MSG_MISSING_VALUE, entry != nullptr ? Dashed(*entry).c_str()
                                     : optopt == '@'  ? "-@"
                                                      : "?");
  }
  if (entry != nullptr) {
    // A known option reported as '?' is a long one given "=value" that it
    // does not take.
    return Format(MSG_UNEXPECTED_VALUE, Dashed(*entry).c_str());
  }
  if (optopt != 0) {
    // An unknown short option may stand inside a group such as "-cx", so the message is built from
    // the letter alone and not from the argument.
    const char letter[3] = {'-', static_cast<char>(optopt), '\0'};
    return Format(MSG_UNKNOWN_OPTION, letter);
  }
  // An unknown or ambiguous long option: getopt_long has stepped past it.
  std::string given = argv[optind - 1];
  // Only the name is compared and printed, so "--he=3" is handled as "--he".
  const size_t equals = given.find('=');
  if (equals != std::string::npos) {
    given.resize(equals);
  }
  // The long options it abbreviates, in order.
  std::vector<std::string> fits;
  // Two dashes alone would be the beginning of every long option, so "--=x", cut to "--", is
  // reported as unknown and not as ambiguous with the whole table.
  if (given.size() > 2 && given.compare(0, 2, "--") == 0) {
    for (int i = 0; i < OPTION_COUNT; ++i) {
      const std::string name = Dashed(OPTIONS[i]);
      if (name.compare(0, given.size(), given) == 0) {
        fits.push_back(name);
      }
    }
  }
  // Two fits or more mean an ambiguous abbreviation: "--he" is answered with "--header, --help".
  // The names are sorted because the table is not in alphabetical order.
  if (fits.size() >= 2) {
    std::sort(fits.begin(), fits.end());
    std::string names;
    for (const std::string& name : fits) {
      names += (names.empty() ? "" : ", ") + name;
    }
    return Format(MSG_AMBIGUOUS_OPTION, given.c_str(), names.c_str());
  }
  return Format(MSG_UNKNOWN_OPTION, given.c_str());
}

// --record-bytes out of range: 1 to 252 (the most an S1 record holds), or
// the output format's most (255 for Intel HEX, 256 for TI-TXT).
std::string RecordBytesRefusal(const Settings& settings) {
  // Only the -o form has an output format to ask, and only one whose maxRecordBytes is above 0
  // sets a limit. In all other cases the S1 limit is the one named.
  const int32_t most = settings.mode == Mode::COMPOSE &&
                               settings.outputFormat->maxRecordBytes > 0
                           ? settings.outputFormat->maxRecordBytes
                           : MaxDataBytes(1);
  return Format(MSG_RECORD_BYTES_RANGE, "--record-bytes",
                settings.recordBytesText.c_str(), most);
}

// The refusal of an input said to be raw bytes (-I binary) with no
// address to place them at; empty if it has one, or is not raw.
std::string RawRefusal(const InputOperand& input) {
  // A null format means that no -I was in force for this input, so nothing can be said about it
  // before its content is read.
  if (input.format == nullptr || input.format->id != ImageFormat::BINARY ||
      input.hasAddress) {
    return std::string();
  }
  return Format(MSG_RAW_WITHOUT_ADDRESS, input.operand.c_str(),
                input.path.c_str());
}

// The options of the -o form that only some output formats take, by what
// they set in the table of formats.
std::string CheckOutputFormat(const Settings& settings) {
  struct Rule {
    OptionId id;
    unsigned setting;  // FORMAT_ bits
  };
  static const Rule RULES[] = {
      {OptionId::TYPE, FORMAT_SRECORDS},
      {OptionId::HEADER, FORMAT_SRECORDS},
      {OptionId::COUNT, FORMAT_SRECORDS},
      {OptionId::RECORD_BYTES, FORMAT_RECORD_BYTES},
      {OptionId::LINE_END, FORMAT_LINE_END},
      {OptionId::ADDRESS, FORMAT_FILLED},
      {OptionId::MAX_SIZE, FORMAT_FILLED},
      {OptionId::C_NAME, FORMAT_C_SOURCE},
      {OptionId::C_HEADER, FORMAT_C_SOURCE},
      {OptionId::IHEX_ADDRESSING, FORMAT_SEGMENTS},
  };
  // The options are taken in the order given, so the first one that does not suit the output
  // format is the one reported. An option without a row in RULES suits every format.
  for (const OptionId id : settings.given) {
    for (const Rule& rule : RULES) {
      if (rule.id != id || (settings.outputFormat->settings & rule.setting)) {
        continue;
      }

      // The message names every writable format whose settings include the wanted bit, gathered
      // from the table, so a new format shows up here without a change.
      std::vector<std::string> takers;
      for (const FileFormat* row : FileFormats()) {
        if (Writable(*row) && (row->settings & rule.setting) != 0) {
          takers.push_back(std::string("-O ") + row->name);
        }
      }
      for (int i = 0; i < OPTION_COUNT; ++i) {
        if (OPTIONS[i].id == id) {
          return Format(MSG_WRONG_FORMAT, Dashed(OPTIONS[i]).c_str(),
                        InWords(takers).c_str());
        }
      }
    }
  }
  return std::string();
}

// --verilog-width and --verilog-endian: for an output format of words, or
// an input read as one (-I).
std::string CheckWordOptions(const Settings& settings) {
  struct Rule {
    OptionId id;
    const char* name;
    unsigned setting;  // FORMAT_ bits
  };
  static const Rule RULES[] = {
      {OptionId::VERILOG_WIDTH, "--verilog-width", FORMAT_WORDS},
      {OptionId::VERILOG_ENDIAN, "--verilog-endian", FORMAT_WORD_ORDER},
  };
  // An input without -I has a null format and does not count, whatever its content turns out to
  // be: for these options the format must be named.
  const auto takes = [](const FileFormat* format, unsigned setting) {
    return format != nullptr && (format->settings & setting) != 0;
  };
  for (const Rule& rule : RULES) {
    if (!settings.Given(rule.id)) {
      continue;
    }
    bool taken = settings.mode == Mode::COMPOSE &&
                 takes(settings.outputFormat, rule.setting);
    // Decode and check keep the format of their one input in the settings. The -o form and
    // --compare keep one per input in `inputs`, which stays empty in the other modes, so the loop
    // below adds nothing there.
    taken = taken ||
            ((settings.mode == Mode::DECODE || settings.mode == Mode::CHECK) &&
             takes(settings.inputFormat, rule.setting));
    // One input that takes the option is enough, even if others beside it have no use for it.
    for (const InputOperand& input : settings.inputs) {
      taken = taken || takes(input.format, rule.setting);
    }
    if (taken) {
      continue;
    }
    std::vector<std::string> takers;
    for (const FileFormat* row : FileFormats()) {
      if (Writable(*row) && takes(row, rule.setting)) {
        takers.push_back(std::string("-O ") + row->name);
      }
    }
    for (const FileFormat* row : FileFormats()) {
      if (Readable(*row) && takes(row, rule.setting)) {
        takers.push_back(std::string("-I ") + row->name);
      }
    }
    return Format(MSG_WRONG_FORMAT, rule.name, InWords(takers).c_str());
  }
  return std::string();
}

// The checks of settings against each other, once all are known: those of
// writing S-records through the same planning as when the data is known.
std::string CheckTogether(const Settings& settings) {
  // This comes before the parts that depend on the mode, because word formats can be read by
  // --decode, --check, -o and --compare alike.
  const std::string words = CheckWordOptions(settings);
  if (!words.empty()) {
    return words;
  }
  if (settings.mode == Mode::COMPOSE) {
    // Whether the format takes an option at all is settled before its value is judged, so
    // --record-bytes for a format without records is refused for the option and not for the
    // number.
    const std::string refusal = CheckOutputFormat(settings);
    if (!refusal.empty()) {
      return refusal;
    }
    if (!settings.cHeader.empty() && settings.cHeader == settings.output) {
      return Format(MSG_HEADER_IS_OUTPUT, "--c-header",
                    settings.cHeader.c_str());
    }
    if (settings.outputFormat->maxRecordBytes > 0 &&
        settings.recordBytes > settings.outputFormat->maxRecordBytes) {
      return RecordBytesRefusal(settings);
    }
    // The rest of the function is about S-records, so an image composed in another format is done
    // here.
    if (!settings.Writes(ImageFormat::SREC)) {
      return std::string();
    }
  }
  // Apply() lets through what the roomiest writable format holds. With the two-operand form a size
  // such as 255 gets this far and is refused here, since even an S1 record holds no more than 252
  // data bytes.
  if (settings.recordBytes > MaxDataBytes(1)) {
    return RecordBytesRefusal(settings);
  }
  if (settings.mode != Mode::WRITE && settings.mode != Mode::COMPOSE) {
    return std::string();
  }
  WritePlan plan;
  std::string refusal;
  // Without --start, the start address of a composed image may come from its inputs, which are not
  // read yet. 0 is used meanwhile, as it fits every record type and cannot cause a refusal too
  // early.
  const uint32_t start = settings.mode == Mode::COMPOSE && !settings.hasStart
                             ? 0
                             : settings.StartAddress();
  // With no data and no records, only faults of the settings themselves can show, such as a header
  // that is too long or a size that the type given cannot hold. The plan is thrown away, since the
  // real one needs the data.
  PlanRecords(settings, false, 0, start, 0, &plan, &refusal);
  return refusal;
}

}  // namespace

bool Settings::OutputIsStandardOutput() const {
  // The output is compared by name alone. Other paths that lead to standard output are not
  // recognized here, and MessagesToStandardError() looks at the file itself instead.
  return mode != Mode::CHECK && (output == "-" || output == "/dev/stdout");
}

bool Settings::MessagesToStandardError() const {
  // Apart from the two-operand form writing to a file, standard output carries the result or the
  // report, so messages must keep away from it.
  if (mode != Mode::WRITE || OutputIsStandardOutput()) {
    return true;
  }
  // No output is known when the command line was refused for its operands, and stat() would have
  // nothing to look at. The messages then go to standard output.
  if (output.empty()) {
    return false;
  }
  struct stat named;
  struct stat standard;
  // The same device and inode mean that the named output is the very file standard output leads
  // to, where messages would mix with the records. An output that does not exist yet fails stat()
  // and so counts as a different file.
  return stat(output.c_str(), &named) == 0 && fstat(1, &standard) == 0 &&
         named.st_dev == standard.st_dev && named.st_ino == standard.st_ino;
}

bool Settings::Given(OptionId id) const {
  return std::find(given.begin(), given.end(), id) != given.end();
}

// Reads the whole text as one unsigned number, decimal or hexadecimal after 0x. Signs, spaces and
// trailing characters make it NOT_A_NUMBER, and `value` is written only on success, so a caller's
// variable keeps what it held after an error.
NumberError ParseNumber(const char* text, uint32_t* value) {
  int base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  } else if (text[0] == '0' && text[1] != '\0') {
    // Digits of either base after it: which was meant cannot be known. (0b
    // is no binary prefix here either.)
    if (text[1] != 'b' && text[1] != 'B' &&
        text[std::strspn(text, "0123456789abcdefABCDEF")] == '\0') {
      // "010" and "0FF" end here, while "0" alone is a plain zero and goes on below. "09z" holds a
      // character of neither base and is no number at all.
      return NumberError::LEADING_ZERO;
    }
    return NumberError::NOT_A_NUMBER;
  }
  // Catches both an empty text and "0x" with nothing after it, which the loop would otherwise
  // accept as 0.
  if (text[0] == '\0') {
    return NumberError::NOT_A_NUMBER;
  }
  uint64_t sum = 0;
  bool over = false;
  for (; *text != '\0'; ++text) {
    const char ch = *text;
    int digit;
    if (ch >= '0' && ch <= '9') {
      digit = ch - '0';
    } else if (base == 16 && ch >= 'a' && ch <= 'f') {
      digit = ch - 'a' + 10;
    } else if (base == 16 && ch >= 'A' && ch <= 'F') {
      digit = ch - 'A' + 10;
    } else {
      return NumberError::NOT_A_NUMBER;
    }
    // Keep reading after an overflow: a bad digit later still makes it
    // not a number at all.
    sum = sum * static_cast<uint64_t>(base) + static_cast<uint64_t>(digit);
    if (sum > 0xFFFFFFFFu) {
      over = true;
      // The sum is held at 0x100000000, just over the limit. One more digit makes it at most 16
      // times that plus 15, far within 64 bits, so no length of input can wrap it back to a small
      // value.
      sum = 0xFFFFFFFFu + 1ull;
    }
  }
  if (over) {
    return NumberError::OVER_32_BITS;
  }
  *value = static_cast<uint32_t>(sum);
  return NumberError::NONE;
}

std::string NumberRefusal(const std::string& name, const char* text,
                          NumberError error) {
  switch (error) {
    case NumberError::NONE:
      break;
    case NumberError::NOT_A_NUMBER:
      return Format(MSG_NOT_A_NUMBER, name.c_str(), text);
    case NumberError::OVER_32_BITS:
      return Format(MSG_OVER_32_BITS, name.c_str(), text);
    case NumberError::LEADING_ZERO: {
      // The decimal reading, if there is one, without its leading zeros.
      std::string decimal = text;
      // A letter among the digits leaves only the hexadecimal reading: "0FF" is answered with
      // 0x0FF alone, while "010" is offered as 0x010 or 10.
      if (decimal.find_first_not_of("0123456789") != std::string::npos) {
        return Format(MSG_LEADING_ZERO_HEX, name.c_str(), text, text);
      }
      // Erases the leading zeros but keeps the last digit, so that "010" becomes "10" and "00"
      // becomes "0" and not an empty text.
      decimal.erase(
          0, std::min(decimal.find_first_not_of('0'), decimal.size() - 1));
      return Format(MSG_LEADING_ZERO, name.c_str(), text, text,
                    decimal.c_str());
    }
  }
  return std::string();
}

const char* UsageLine(Mode mode) {
  return mode == Mode::WRITE     ? MSG_USAGE_WRITE
         : mode == Mode::DECODE  ? MSG_USAGE_DECODE
         : mode == Mode::CHECK   ? MSG_USAGE_CHECK
         : mode == Mode::COMPOSE ? MSG_USAGE_COMPOSE
                                 : MSG_USAGE_COMPARE;
}

// Reads the arguments to the end even after a refusal, because the mode decides how messages are
// worded and where they go. The result holds the first refusal found, or an empty one if the
// settings can be used. Checks that need the full picture follow the loop, ordered so that each
// can rely on those before it.
CommandLine ParseCommandLine(int argc, char** argv) {
  std::vector<option> longOptions;
  // "-" first: each operand comes back in its place, as code 1, so that the
  // inputs of the -o form keep their order; ":" then: a missing value comes
  // back as ':', apart from '?'. "@:" takes "-@ADDR", standard input placed
  // at ADDR, which would otherwise look like options.
  std::string shortOptions = "-:@:";
  for (int i = 0; i < OPTION_COUNT; ++i) {
    const OptionEntry& entry = OPTIONS[i];
    longOptions.push_back(
        {entry.name,
         entry.argument != nullptr ? required_argument : no_argument, nullptr,
         GetoptValue(i)});
    if (entry.letter != 0) {
      shortOptions += static_cast<char>(entry.letter);
      if (entry.argument != nullptr) {
        shortOptions += ':';
      }
    }
  }
  // getopt_long() finds the end of the table by this row of zeros.
  longOptions.push_back({nullptr, 0, nullptr, 0});

  CommandLine result;
  Settings& settings = result.settings;
  bool decode = false;
  bool check = false;
  bool compose = false;
  bool compare = false;
  // The rows are kept for the mode check, which has to wait: in "--map --check file" the option
  // comes before the one that gives it meaning.
  std::vector<const OptionEntry*> given;
  std::vector<std::string> operandList;
  // The -I before each operand.
  std::vector<const FileFormat*> operandFormats;
  // An -I with no operand after it.
  bool formatAfterInputs = false;
  bool standardInputPlaced = false;
  // The messages are the command's own. optind 0 makes glibc start afresh.
  opterr = 0;
  optind = 0;
  for (;;) {
    const int code = getopt_long(argc, argv, shortOptions.c_str(),
                                 longOptions.data(), nullptr);
    if (code == -1) {
      break;
    }
    std::string refusal;
    if (code == 1 || code == '@') {
      // getopt_long() has taken "-@" off, so "-@0x100" arrives as "0x100". Putting it back lets
      // ParseInput() split the operand like any other, into the path "-" and the address.
      operandList.push_back(code == 1 ? std::string(optarg)
                                      : std::string("-@") + optarg);
      operandFormats.push_back(settings.inputFormat);
      // An operand uses the -I before it. The flag is set again by a later -I, so after the loop
      // it tells whether the last one still waits for an input.
      formatAfterInputs = false;
      standardInputPlaced = standardInputPlaced || code == '@';
      continue;
    }
    const OptionEntry* entry =
        code == '?' || code == ':' ? nullptr : FindOption(code);
    if (entry == nullptr) {
      refusal = Malformed(code, argv);
      // The usage line is asked for only when this is the refusal that will be reported, not when
      // an earlier one has already been kept.
      if (result.refusal.empty()) {
        result.withUsage = true;
      }
    } else {
      given.push_back(entry);
      settings.given.push_back(entry->id);
      decode = decode || entry->id == OptionId::DECODE;
      check = check || entry->id == OptionId::CHECK;
      compose = compose || entry->id == OptionId::OUTPUT;
      compare = compare || entry->id == OptionId::COMPARE;
      settings.help = settings.help || entry->id == OptionId::HELP;
      settings.version = settings.version || entry->id == OptionId::VERSION;
      formatAfterInputs =
          formatAfterInputs || entry->id == OptionId::INPUT_FORMAT;
      refusal = Apply(*entry, optarg, &settings);
    }
    // The first refusal is the one reported; the rest of the command line
    // is still read for its operands and mode.
    if (result.refusal.empty()) {
      result.refusal = refusal;
    }
  }
  // If several modes were given, one still has to be chosen, as the wording of refusals depends on
  // it. The conflict itself is refused further down.
  settings.mode = compose   ? Mode::COMPOSE
                  : compare ? Mode::COMPARE
                  : decode  ? Mode::DECODE
                  : check   ? Mode::CHECK
                            : Mode::WRITE;
  // The mode and the output format are both known now, so the marker left by Apply() can be
  // replaced by a message with the right limit.
  if (result.refusal == RECORD_BYTES_OUT_OF_RANGE) {
    result.refusal = RecordBytesRefusal(settings);
  }

  // After "--" the rest are operands.
  for (int i = optind; i < argc; ++i) {
    operandList.push_back(argv[i]);
    operandFormats.push_back(settings.inputFormat);
  }
  // Operands after "--" come after every option, so a single one of them is enough to give the
  // last -I its input.
  formatAfterInputs = formatAfterInputs && optind >= argc;
  if (formatAfterInputs && result.refusal.empty()) {
    result.refusal = MSG_FORMAT_AFTER_INPUTS;
  }
  const bool inputs = compose || compare;
  // "-@ADDR" places an input in an image, which only the -o form and --compare have. Elsewhere it
  // is refused as an unknown option, with the usage line.
  if (standardInputPlaced && !inputs && result.refusal.empty()) {
    result.refusal = Format(MSG_UNKNOWN_OPTION, "-@");
    result.withUsage = true;
  }
  const auto operands = static_cast<int>(operandList.size());
  if (inputs) {
    for (size_t i = 0; i < operandList.size(); ++i) {
      InputOperand input;
      const std::string refusal = ParseInput(operandList[i], &input);
      input.format = operandFormats[i];
      // The word size and byte order are the final ones and hold for all inputs, wherever the
      // options stood. That differs from -I, whose format was noted beside each operand in the
      // loop above.
      input.wordBytes = settings.wordBytes;
      input.bigEndian = settings.bigEndian;
      if (result.refusal.empty()) {
        result.refusal = refusal;
      }
      // The test for raw bytes without an address makes sense only if the operand itself parsed,
      // and it must not replace an earlier refusal.
      if (result.refusal.empty()) {
        result.refusal = RawRefusal(input);
      }
      settings.inputs.push_back(input);
    }
  } else {
    const int wanted = settings.mode == Mode::CHECK ? 1 : 2;
    // The two-operand form reads raw bytes: -I may say so, and no more.
    for (const FileFormat* format : operandFormats) {
      if (settings.mode == Mode::WRITE && format != nullptr &&
          format->id != ImageFormat::BINARY && result.refusal.empty()) {
        result.refusal = Format(MSG_RAW_FORM_FORMAT, "--input-format",
                                format->name, format->name);
      }
    }
    // A wrong number of operands leaves these fields as they are and is refused further down with
    // the usage line. The format is the one in force at the first operand, the input, and not one
    // given between the two.
    if (operands == wanted) {
      settings.input = operandList[0];
      settings.inputFormat = operandFormats[0];
      if (wanted == 2) {
        settings.output = operandList[1];
      }
    }
  }
  // --help and --version end the parsing here, so that they work without operands and whatever
  // modes stand beside them. A refusal found earlier is still handed back with them.
  if (!result.refusal.empty() || settings.help || settings.version) {
    return result;
  }
  // This pair has a message of its own and is tested first, so it is the one reported even if -o
  // or --compare was given too.
  if (decode && check) {
    result.refusal = MSG_TWO_MODES;
    return result;
  }
  // One mode at a time.
  const char* modes[] = {
      compose ? "-o" : nullptr, compare ? "--compare" : nullptr,
      decode ? "--decode" : nullptr, check ? "--check" : nullptr};
  // The two modes named are the first two in the order of the array, not of the command line:
  // "--check -o out in" is answered with "-o and --check exclude each other".
  const char* firstMode = nullptr;
  for (const char* mode : modes) {
    if (mode == nullptr) {
      continue;
    }
    if (firstMode != nullptr) {
      result.refusal = Format(MSG_MODES_EXCLUDE, firstMode, mode);
      return result;
    }
    firstMode = mode;
  }
  for (const OptionEntry* entry : given) {
    // By now a single mode is certain, so one bit is enough to test. "--decode --map" is refused
    // with "--map applies to --check only".
    if (entry->modes != 0 && (entry->modes & ModeBit(settings.mode)) == 0) {
      result.refusal = Format(MSG_WRONG_MODE, Dashed(*entry).c_str(),
                              ModeNames(entry->modes).c_str());
      return result;
    }
  }
  // The -o form needs at least one input, --compare exactly two, --check one operand and the
  // remaining modes an input and an output.
  const bool inputCount =
      compose   ? !settings.inputs.empty()
      : compare ? settings.inputs.size() == 2
                : operands == (settings.mode == Mode::CHECK ? 1 : 2);
  if (!inputCount) {
    result.refusal = UsageLine(settings.mode);
    return result;
  }
  int standardInputs = 0;
  // Standard input can be read through only once, so a second input from it would find nothing
  // left. `inputs` is filled by the -o form and --compare alone, and for the other modes the count
  // stays 0.
  for (const InputOperand& input : settings.inputs) {
    standardInputs += input.IsStandardInput() ? 1 : 0;
  }
  if (standardInputs > 1) {
    result.refusal = MSG_STANDARD_INPUT_TWICE;
    return result;
  }
  // Comes last because it works on the settings as a whole: the mode, the formats and the inputs
  // have to be final and free of conflicts.
  result.refusal = CheckTogether(settings);
  return result;
}

std::string ParseRange(const std::string& name, const char* text,
                       ImageRange* range) {
  // Reads "START-END", both ends included, or "START+LENGTH", and stores the range as its first
  // and last address. The range is written only on success.
  const std::string given = text;
  const size_t split = given.find_first_of("-+");
  // A sign at the very beginning has no START before it, so "-5" is refused for its form and not
  // taken as a negative number.
  if (split == std::string::npos || split == 0) {
    return Format(MSG_BAD_RANGE, name.c_str(), text);
  }
  const std::string firstText = given.substr(0, split);
  const std::string secondText = given.substr(split + 1);
  uint32_t first = 0;
  uint32_t second = 0;
  NumberError error = ParseNumber(firstText.c_str(), &first);
  if (error == NumberError::NONE) {
    error = ParseNumber(secondText.c_str(), &second);
  }
  // Either half may be at fault, and an empty one counts too: "5-" has no END. The message then
  // shows the range as a whole with the two forms allowed.
  if (error == NumberError::NOT_A_NUMBER) {
    return Format(MSG_BAD_RANGE, name.c_str(), text);
  }
  if (error != NumberError::NONE) {
    return NumberRefusal(name, text, error);
  }
  uint64_t last = second;
  if (given[split] == '+') {
    if (second == 0) {
      return Format(MSG_RANGE_EMPTY, name.c_str(), text);
    }
    // 0x100+0x100 ends at 0x1FF. The sum is made in 64 bits, so that 0xFFFFFF00+0x101 gives
    // 0x100000000 and is refused below, where 32 bits would have wrapped it to 0.
    last = uint64_t{first} + second - 1;
  } else if (second < first) {
    return Format(MSG_RANGE_BACKWARDS, name.c_str(), text);
  }
  if (last > 0xFFFFFFFFu) {
    return Format(MSG_RANGE_PAST_END, name.c_str(), text);
  }
  *range = {first, static_cast<uint32_t>(last)};
  return std::string();
}

std::string ParseInput(const std::string& operand, InputOperand* input) {
  // The whole operand is the path until an address is found, so the early returns below leave a
  // complete input without an address.
  input->operand = operand;
  input->path = operand;
  input->hasAddress = false;
  // The last '@' counts, so "a@b@0x100" is the file "a@b" placed at 0x100. One at the very
  // beginning would leave no path before it and is taken as part of the name.
  const size_t at = operand.rfind('@');
  if (at == std::string::npos || at == 0) {
    return std::string();
  }
  const std::string address = operand.substr(at + 1);
  uint32_t value = 0;
  const NumberError error = ParseNumber(address.c_str(), &value);
  // A valid number after the '@' is taken as an address without asking whether a file has that
  // full name. "fw@2" is thus the file "fw" placed at 2.
  if (error == NumberError::NONE) {
    input->path = operand.substr(0, at);
    input->hasAddress = true;
    input->address = value;
    return std::string();
  }
  // A file whose name has an "@" in it.
  struct stat info;
  if (error == NumberError::NOT_A_NUMBER && stat(operand.c_str(), &info) == 0) {
    return std::string();
  }
  return NumberRefusal(operand, address.c_str(), error);
}

std::string FormatsLine() {
  std::string line = "FORMAT is one of: ";
  bool first = true;
  for (const FileFormat* row : FileFormats()) {
    line += first ? "" : ", ";
    line += row->name;
    // The note in brackets tells a format that works in one direction only; one that can be both
    // read and written is listed by its bare name.
    if (!Writable(*row)) {
      line += " (read only)";
    } else if (!Readable(*row)) {
      line += " (written only)";
    }
    first = false;
  }
  return line + ".";
}

void PrintHelp(FILE* to) {
  std::fputs(
      "usage : trellic [OPTION]... input-file output-file\n"
      "        trellic --decode [OPTION]... input-file output-file\n"
      "        trellic --check [OPTION]... input-file\n"
      "        trellic [OPTION]... -o OUTPUT INPUT...\n"
      "        trellic --compare [--ignore-start] INPUT INPUT\n"
      "Writes a raw binary image as Motorola S-records; with --decode, an\n"
      "input of any format back as a raw image; with --check, reports what\n"
      "an input holds. With -o, composes one image of every input (each\n"
      "told from its content; FILE@ADDR places raw bytes) and writes it in\n"
      "the format -O names. A file named - is standard input or output.\n"
      "\n",
      to);
  for (int i = 0; i < OPTION_COUNT; ++i) {
    const OptionEntry& entry = OPTIONS[i];
    // Both beginnings are 8 characters wide, so the long names line up whether or not an option
    // has a letter.
    std::string left =
        entry.letter != 0
            ? std::string("  -") + static_cast<char>(entry.letter) + ", --"
            : std::string("      --");
    left += entry.name;
    if (entry.argument != nullptr) {
      left += std::string("=") + entry.argument;
    }
    // The two spaces are added before the padding to 28 columns, so they part the columns even
    // where the left one is too long: "--checksum=ALGORITHM@ADDR" with its indent already takes
    // 31.
    std::fprintf(to, "%-28s%s\n", (left + "  ").c_str(), entry.help);
  }
  std::fputs(
      "\n"
      "ADDR, N and BYTE are decimal, or hexadecimal after 0x; a number that\n"
      "begins with 0 is written 0x..., or without its zeros.\n",
      to);
  std::fprintf(to, "%s\n", FormatsLine().c_str());
}

// TRELLIC_VERSION has to be a string literal, since it is joined to its neighbours when compiled.
void PrintVersion(FILE* to) { std::fputs("trellic " TRELLIC_VERSION "\n", to); }

// Settles the types of the data, end and count records and has CheckSRecordSettings() judge them
// together with the header, the addresses and the record size. On success it fills `plan` and
// returns true; otherwise it leaves `plan` alone and puts the message in `refusal`.
bool PlanRecords(const Settings& settings, bool hasData, uint32_t highest,
                 uint32_t start, uint64_t records, WritePlan* plan,
                 std::string* refusal) {
  SRecordSettings asked;
  asked.headerLength = static_cast<int64_t>(settings.header.size());
  // With auto, the highest data address and the start address decide the types together, or the
  // start alone when there is no data and `highest` means nothing. A type that was asked for is
  // kept, and the check below tells whether the addresses fit it.
  if (settings.dataType == 0) {
    const SRecordTypes types =
        hasData ? RecordTypesFor(highest, start) : RecordTypesFor(start);
    asked.dataType = types.dataType;
    asked.trailerType = types.trailerType;
  } else {
    asked.dataType = settings.dataType;
    asked.trailerType = TrailerTypeFor(settings.dataType);
  }
  asked.startAddress = start;
  asked.recordBytes = settings.recordBytes;
  asked.hasData = hasData;
  asked.highestAddress = highest;
  asked.dataRecords = records;
  // An S5 record counts up to 65535, so 65536 data records need an S6. 0 means that no count is
  // written.
  asked.countType = settings.count ? (records <= 0xFFFFu ? 5 : 6) : 0;
  switch (CheckSRecordSettings(asked)) {
    case SRecordFault::NONE:
      plan->dataType = asked.dataType;
      plan->trailerType = asked.trailerType;
      plan->countType = asked.countType;
      return true;
    case SRecordFault::HEADER_TOO_LONG:
      *refusal = Format(MSG_HEADER_TOO_LONG, "--header", settings.header.size(),
                        MaxDataBytes(0));
      return false;
    case SRecordFault::RECORD_BYTES:
      *refusal = Format(MSG_RECORD_BYTES_FOR_TYPE, settings.recordBytes,
                        asked.dataType, MaxDataBytes(asked.dataType));
      return false;
    case SRecordFault::ADDRESS_TOO_HIGH:
      *refusal = Format(MSG_ADDRESS_DOES_NOT_FIT, asked.dataType, highest);
      return false;
    case SRecordFault::START_DOES_NOT_FIT:
      *refusal = Format(MSG_START_DOES_NOT_FIT, asked.dataType, start);
      return false;
    case SRecordFault::TOO_MANY_RECORDS:
      *refusal = Format(MSG_TOO_MANY_RECORDS,
                        static_cast<unsigned long long>(records));
      return false;
    case SRecordFault::DATA_TYPE:
    case SRecordFault::TRAILER_TYPE:
    case SRecordFault::COUNT_TYPE:
      break;  // the command asks for none of these
  }
  *refusal = "Invalid record";
  return false;
}

bool PlanWriting(const Settings& settings, uint64_t length, WritePlan* plan,
                 std::string* refusal) {
  // An empty input has no last byte, and length - 1 would wrap, so the address itself is used. The
  // sum is made in 64 bits: 16 bytes at 0xFFFFFFF0 end at 0xFFFFFFFF and fit, while a 17th is
  // refused.
  const uint64_t last =
      length > 0 ? uint64_t{settings.address} + length - 1 : settings.address;
  if (last > 0xFFFFFFFFu) {
    *refusal = Format(MSG_PAST_END, settings.address,
                      static_cast<unsigned long long>(length));
    return false;
  }
  // The size divides below and so must not be 0; Apply() accepts nothing under 1.
  const uint64_t bytes = static_cast<uint64_t>(settings.recordBytes);
  // The number of records is rounded up, as the last one may be short: 33 bytes at 16 a record
  // make (33 + 15) / 16 = 3 records, and no bytes make none.
  return PlanRecords(settings, length > 0, static_cast<uint32_t>(last),
                     settings.StartAddress(), (length + bytes - 1) / bytes,
                     plan, refusal);
}

}  // namespace trellic
