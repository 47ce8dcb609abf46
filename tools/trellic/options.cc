#include "tools/trellic/options.h"

#include <getopt.h>
#include <strings.h>

#include <vector>

#include "tools/trellic/messages.h"

const OptionEntry OPTIONS[] = {
    {OptionId::ADDRESS, "address", 'a', "ADDR", FOR_ALL,
     "address of the input's (--decode: output's) first byte"},
    {OptionId::START, "start", 'e', "ADDR", FOR_WRITE,
     "start address in the termination record (default ADDR)"},
    {OptionId::TYPE, "type", 't', "TYPE", FOR_WRITE,
     "data record type: auto (default), 1, 2 or 3 (S1, S2, S3)"},
    {OptionId::RECORD_BYTES, "record-bytes", 'b', "N", FOR_WRITE,
     "data bytes a record, 1 to 252/251/250 (default 16)"},
    {OptionId::HEADER, "header", 'H', "TEXT", FOR_WRITE,
     "header record text, at most 252 bytes (default none)"},
    {OptionId::COUNT, "count", 'c', nullptr, FOR_WRITE,
     "write an S5 or S6 record count"},
    {OptionId::LINE_END, "line-end", 0, "crlf|lf", FOR_WRITE,
     "how lines end (default crlf)"},
    {OptionId::DECODE, "decode", 'd', nullptr, 0,
     "read S-records, write the raw image"},
    {OptionId::CHECK, "check", 0, nullptr, 0,
     "report what an S-record file holds, and its faults"},
    {OptionId::FILL, "fill", 0, "BYTE", FOR_DECODE,
     "the byte of the gaps between records (default 0xFF)"},
    {OptionId::MAX_SIZE, "max-size", 0, "N", FOR_DECODE | FOR_CHECK,
     "most bytes the image may span (default 256 MiB)"},
    {OptionId::HELP, "help", 'h', nullptr, 0, "print this help and exit"},
    {OptionId::VERSION, "version", 'V', nullptr, 0,
     "print the version and exit"},
};
const int OPTION_COUNT = static_cast<int>(sizeof OPTIONS / sizeof OPTIONS[0]);

namespace {

// getopt_long's value for an option without a short letter: above every
// character.
constexpr int LONG_ONLY_BASE = 256;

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

unsigned ModeBit(Mode mode) {
  return mode == Mode::WRITE    ? FOR_WRITE
         : mode == Mode::DECODE ? FOR_DECODE
                                : FOR_CHECK;
}

// "writing", "--decode", "--decode and --check".
std::string ModeNames(unsigned modes) {
  std::vector<const char*> names;
  if ((modes & FOR_WRITE) != 0) {
    names.push_back("writing");
  }
  if ((modes & FOR_DECODE) != 0) {
    names.push_back("--decode");
  }
  if ((modes & FOR_CHECK) != 0) {
    names.push_back("--check");
  }
  std::string text;
  for (size_t i = 0; i < names.size(); ++i) {
    text += i == 0 ? "" : i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

// Parses the value of one option into `settings`; returns the refusal, or
// an empty string.
std::string Apply(const OptionEntry& entry, const char* value,
                  Settings* settings) {
  const std::string name = Dashed(entry);
  uint32_t number = 0;
  if (entry.id == OptionId::ADDRESS || entry.id == OptionId::START ||
      entry.id == OptionId::RECORD_BYTES || entry.id == OptionId::FILL ||
      entry.id == OptionId::MAX_SIZE) {
    switch (ParseNumber(value, &number)) {
      case NumberError::NONE:
        break;
      case NumberError::NOT_A_NUMBER:
        return Format(MSG_NOT_A_NUMBER, name.c_str(), value);
      case NumberError::OVER_32_BITS:
        return Format(MSG_OVER_32_BITS, name.c_str(), value);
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
        settings->dataType = 0;
      } else if (digit[0] >= '1' && digit[0] <= '3' && digit[1] == '\0') {
        settings->dataType = digit[0] - '0';
      } else {
        return Format(MSG_BAD_TYPE, name.c_str(), value);
      }
      break;
    }
    case OptionId::RECORD_BYTES:
      if (number < 1 || number > static_cast<uint32_t>(MaxDataBytes(1))) {
        return Format(MSG_RECORD_BYTES_RANGE, name.c_str(), value,
                      MaxDataBytes(1));
      }
      settings->recordBytes = static_cast<int32_t>(number);
      break;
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
      if (number > 0xFF) {
        return Format(MSG_OVER_FF, name.c_str(), value);
      }
      settings->fill = static_cast<uint8_t>(number);
      break;
    case OptionId::MAX_SIZE:
      settings->maxSize = number;
      break;
    case OptionId::DECODE:
    case OptionId::CHECK:
    case OptionId::HELP:
    case OptionId::VERSION:
      break;  // the caller's
  }
  return std::string();
}

// Names the option getopt_long could not take: `code` is its '?' or ':'.
std::string Malformed(int code, char** argv) {
  const OptionEntry* entry = optopt != 0 ? FindOption(optopt) : nullptr;
  if (code == ':') {
    // A missing value: optopt is the option's value.
    return Format(MSG_MISSING_VALUE,
                  entry != nullptr ? Dashed(*entry).c_str() : "?");
  }
  if (entry != nullptr) {
    // A known option reported as '?' is a long one given "=value" that it
    // does not take.
    return Format(MSG_UNEXPECTED_VALUE, Dashed(*entry).c_str());
  }
  if (optopt != 0) {
    const char letter[3] = {'-', static_cast<char>(optopt), '\0'};
    return Format(MSG_UNKNOWN_OPTION, letter);
  }
  // An unknown or ambiguous long option: getopt_long has stepped past it.
  std::string given = argv[optind - 1];
  const size_t equals = given.find('=');
  if (equals != std::string::npos) {
    given.resize(equals);
  }
  return Format(MSG_UNKNOWN_OPTION, given.c_str());
}

// The checks of settings against each other, once all are known.
std::string CheckTogether(const Settings& settings) {
  if (static_cast<size_t>(MaxDataBytes(0)) < settings.header.size()) {
    return Format(MSG_HEADER_TOO_LONG, "--header", settings.header.size(),
                  MaxDataBytes(0));
  }
  if (settings.dataType != 0) {
    if (settings.recordBytes > MaxDataBytes(settings.dataType)) {
      return Format(MSG_RECORD_BYTES_FOR_TYPE, settings.recordBytes,
                    settings.dataType, MaxDataBytes(settings.dataType));
    }
    if (settings.StartAddress() > AddressLimit(settings.dataType)) {
      return Format(MSG_START_DOES_NOT_FIT, settings.dataType,
                    settings.StartAddress());
    }
  }
  return std::string();
}

}  // namespace

bool Settings::OutputIsStandardOutput() const {
  return mode != Mode::CHECK && (output == "-" || output == "/dev/stdout");
}

NumberError ParseNumber(const char* text, uint32_t* value) {
  int base = 10;
  if (text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text += 2;
  }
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
      sum = 0xFFFFFFFFu + 1ull;
    }
  }
  if (over) {
    return NumberError::OVER_32_BITS;
  }
  *value = static_cast<uint32_t>(sum);
  return NumberError::NONE;
}

const char* UsageLine(Mode mode) {
  return mode == Mode::WRITE    ? MSG_USAGE_WRITE
         : mode == Mode::DECODE ? MSG_USAGE_DECODE
                                : MSG_USAGE_CHECK;
}

CommandLine ParseCommandLine(int argc, char** argv) {
  std::vector<option> longOptions;
  // ':' first: a missing value comes back as ':', apart from '?'.
  std::string shortOptions = ":";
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
  longOptions.push_back({nullptr, 0, nullptr, 0});

  CommandLine result;
  Settings& settings = result.settings;
  bool decode = false;
  bool check = false;
  std::vector<const OptionEntry*> given;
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
    const OptionEntry* entry =
        code == '?' || code == ':' ? nullptr : FindOption(code);
    if (entry == nullptr) {
      refusal = Malformed(code, argv);
      if (result.refusal.empty()) {
        result.withUsage = true;
      }
    } else {
      given.push_back(entry);
      decode = decode || entry->id == OptionId::DECODE;
      check = check || entry->id == OptionId::CHECK;
      settings.help = settings.help || entry->id == OptionId::HELP;
      settings.version = settings.version || entry->id == OptionId::VERSION;
      refusal = Apply(*entry, optarg, &settings);
    }
    // The first refusal is the one reported; the rest of the command line
    // is still read for its operands and mode.
    if (result.refusal.empty()) {
      result.refusal = refusal;
    }
  }
  settings.mode = decode ? Mode::DECODE : check ? Mode::CHECK : Mode::WRITE;

  const int operands = argc - optind;
  const int wanted = settings.mode == Mode::CHECK ? 1 : 2;
  if (operands == wanted) {
    settings.input = argv[optind];
    if (wanted == 2) {
      settings.output = argv[optind + 1];
    }
  }
  if (!result.refusal.empty() || settings.help || settings.version) {
    return result;
  }
  if (decode && check) {
    result.refusal = MSG_TWO_MODES;
    return result;
  }
  for (const OptionEntry* entry : given) {
    if (entry->modes != 0 && (entry->modes & ModeBit(settings.mode)) == 0) {
      result.refusal = Format(MSG_WRONG_MODE, Dashed(*entry).c_str(),
                              ModeNames(entry->modes).c_str());
      return result;
    }
  }
  if (operands != wanted) {
    result.refusal = UsageLine(settings.mode);
    return result;
  }
  result.refusal = CheckTogether(settings);
  return result;
}

void PrintHelp(FILE* to) {
  std::fputs(
      "usage : trellic [OPTION]... input-file output-file\n"
      "        trellic --decode [OPTION]... input-file output-file\n"
      "        trellic --check [OPTION]... input-file\n"
      "Writes a raw binary image as Motorola S-records; with --decode,\n"
      "S-records back as a raw image; with --check, reports what an\n"
      "S-record file holds. A file named - is standard input or output.\n"
      "\n",
      to);
  for (int i = 0; i < OPTION_COUNT; ++i) {
    const OptionEntry& entry = OPTIONS[i];
    std::string left =
        entry.letter != 0
            ? std::string("  -") + static_cast<char>(entry.letter) + ", --"
            : std::string("      --");
    left += entry.name;
    if (entry.argument != nullptr) {
      left += std::string("=") + entry.argument;
    }
    std::fprintf(to, "%-26s%s\n", left.c_str(), entry.help);
  }
  std::fputs(
      "\n"
      "ADDR, N and BYTE are decimal, or hexadecimal after 0x.\n",
      to);
}

void PrintVersion(FILE* to) { std::fputs("trellic " TRELLIC_VERSION "\n", to); }

bool PlanWriting(const Settings& settings, uint64_t length, WritePlan* plan,
                 std::string* refusal) {
  const uint64_t last =
      length > 0 ? uint64_t{settings.address} + length - 1 : settings.address;
  if (last > 0xFFFFFFFFu) {
    *refusal = Format(MSG_PAST_END, settings.address,
                      static_cast<unsigned long long>(length));
    return false;
  }
  const auto highest = static_cast<uint32_t>(last);
  const uint32_t start = settings.StartAddress();
  SRecordTypes types{};
  if (settings.dataType == 0) {
    types = RecordTypesFor(highest, start);
  } else {
    types.dataType = settings.dataType;
    types.trailerType = TrailerTypeFor(settings.dataType);
    if (length > 0 && highest > AddressLimit(types.dataType)) {
      *refusal = Format(MSG_ADDRESS_DOES_NOT_FIT, types.dataType, highest);
      return false;
    }
    if (start > AddressLimit(types.dataType)) {
      *refusal = Format(MSG_START_DOES_NOT_FIT, types.dataType, start);
      return false;
    }
  }
  if (settings.recordBytes > MaxDataBytes(types.dataType)) {
    *refusal = Format(MSG_RECORD_BYTES_FOR_TYPE, settings.recordBytes,
                      types.dataType, MaxDataBytes(types.dataType));
    return false;
  }
  plan->dataType = types.dataType;
  plan->trailerType = types.trailerType;
  plan->countType = 0;
  if (settings.count) {
    const uint64_t bytes = static_cast<uint64_t>(settings.recordBytes);
    const uint64_t records = (length + bytes - 1) / bytes;
    plan->countType = records > 0xFFFFFFFFu
                          ? 0
                          : CountTypeFor(static_cast<uint32_t>(records));
    if (plan->countType == 0) {
      *refusal = Format(MSG_TOO_MANY_RECORDS,
                        static_cast<unsigned long long>(records));
      return false;
    }
  }
  return true;
}
