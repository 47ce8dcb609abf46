// trellic's command line: the option table, and the one parse of argv into
// Settings, with every check that needs no file.

#ifndef TOOLS_TRELLIC_OPTIONS_H_
#define TOOLS_TRELLIC_OPTIONS_H_

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "srecord/formats.h"
#include "srecord/image_operations.h"
#include "srecord/srecord_file.h"

namespace trellic {

// What the command does.
enum class Mode {
  WRITE,    // raw binary to S-records
  DECODE,   // S-records to raw binary
  CHECK,    // S-records: report what the file holds and what is wrong
  COMPOSE,  // -o: one image from every input, in any output format
  COMPARE,  // --compare: do two inputs hold the same bytes?
};

// Bits for the modes an option applies to.
enum : unsigned {
  FOR_WRITE = 1u << 0,
  FOR_DECODE = 1u << 1,
  FOR_CHECK = 1u << 2,
  FOR_COMPOSE = 1u << 3,
  FOR_COMPARE = 1u << 4,
  FOR_ALL = FOR_WRITE | FOR_DECODE | FOR_CHECK,
};

// One input of the -o form, as given: FILE, FILE@ADDR, - or -@ADDR.
struct InputOperand {
  // The operand as the user wrote it, for messages.
  std::string operand;
  // The file; "-" is standard input.
  std::string path;
  // FILE@ADDR: a raw binary placed at ADDR, or another kind of file moved
  // so that its lowest address is ADDR.
  bool hasAddress = false;
  uint32_t address = 0;
  // -I: its format, whatever its content says; null: as its content says.
  const FileFormat* format = nullptr;
  // The words of a format of words (-I verilog): --verilog-width and
  // --verilog-endian.
  int32_t wordBytes = 1;
  bool bigEndian = false;
  bool IsStandardInput() const { return path == "-"; }
};

enum class OptionId {
  ADDRESS,
  START,
  TYPE,
  RECORD_BYTES,
  HEADER,
  COUNT,
  LINE_END,
  DECODE,
  CHECK,
  OUTPUT,
  OUTPUT_FORMAT,
  INPUT_FORMAT,
  COMPARE,
  IGNORE_START,
  MAP,
  CROP,
  EXCLUDE,
  ALIGN,
  FILL_RANGE,
  CHECKSUM,
  CHECKSUM_RANGE,
  CHECKSUM_ENDIAN,
  FILL,
  MAX_SIZE,
  VERILOG_WIDTH,
  VERILOG_ENDIAN,
  C_NAME,
  C_HEADER,
  IHEX_ADDRESSING,
  HELP,
  VERSION,
};

// One option: the table below drives getopt_long, the checks of which
// option goes with which mode, and --help.
struct OptionEntry {
  OptionId id;
  const char* name;      // the long name, without "--"
  int letter;            // the short letter; 0: none
  const char* argument;  // the value's name in --help; null: takes none
  unsigned modes;        // FOR_* bits; 0: selects a mode or stands alone
  const char* help;      // one line for --help
};

extern const OptionEntry OPTIONS[];
extern const int OPTION_COUNT;

// Defaults that --help and the checks share.
constexpr int32_t DEFAULT_RECORD_BYTES = 16;
constexpr uint8_t DEFAULT_FILL = 0xFF;

// Everything the command line says, checked. The modes read nothing else.
struct Settings {
  Mode mode = Mode::WRITE;
  bool help = false;
  bool version = false;

  // The operands: output is empty in CHECK mode. COMPOSE: the inputs, and
  // the -o output.
  std::string input;
  std::string output;
  std::vector<InputOperand> inputs;
  // DECODE, CHECK: the -I before the input (null: as its content says).
  const FileFormat* inputFormat = nullptr;
  // COMPOSE: the format written, a row of the table of formats.
  const FileFormat* outputFormat = FileFormatOf(ImageFormat::SREC);

  // WRITE: the load address of the input's first byte. DECODE, CHECK and
  // COMPOSE with binary output: the image's first address, if hasAddress.
  bool hasAddress = false;
  uint32_t address = 0;
  // The start address; the load address unless given.
  bool hasStart = false;
  uint32_t start = 0;
  // 1, 2 or 3; 0: the smallest that holds the addresses.
  int32_t dataType = 0;
  int32_t recordBytes = DEFAULT_RECORD_BYTES;
  std::string recordBytesText;
  // The header record's data; empty by default, as it always was.
  std::string header;
  bool count = false;
  int32_t lineEnd = LINE_END_CRLF;

  // COMPARE: the start addresses are not compared. CHECK: a map too.
  bool ignoreStart = false;
  bool map = false;

  // COMPOSE: how the image is shaped before it is written, and each
  // --checksum as it was given, for messages.
  ImageShape shape;
  std::vector<std::string> checksumOptions;

  uint8_t fill = DEFAULT_FILL;
  // Formats of words: the bytes a word, and their order.
  int32_t wordBytes = 1;
  bool bigEndian = false;
  uint32_t maxSize = SRecordImageReader::DEFAULT_MAX_SIZE;
  // -O c: the name of what it defines (empty: the output's base name), and
  // the header's path (empty: none).
  std::string cName;
  std::string cHeader;
  // -O ihex: segment addresses (02, 03) instead of linear ones (04, 05).
  bool ihexSegments = false;

  // COMPOSE: the output is of format `id`.
  bool Writes(ImageFormat id) const { return outputFormat->id == id; }
  // COMPOSE: the output format carries a start address.
  bool WritesStart() const {
    return (outputFormat->settings & FORMAT_START) != 0;
  }
  // The start address that goes into the termination record.
  uint32_t StartAddress() const { return hasStart ? start : address; }
  // The output is the command's standard output: "-" or "/dev/stdout".
  bool OutputIsStandardOutput() const;
  // Messages go to standard error: in every form but the two-operand one
  // (whose messages stay on standard output, where they have always been),
  // so that standard output carries the reports alone; and in that form
  // when its output is the file standard output writes to, by any name
  // (-, /dev/stdout, /dev/fd/1, the file ">" gave it), so that none lands
  // in the data.
  bool MessagesToStandardError() const;
  // What was given on the command line, for the checks that need it.
  std::vector<OptionId> given;
  bool Given(OptionId id) const;
};

// The outcome of parsing argv.
struct CommandLine {
  Settings settings;
  // Empty if the command line is sound; otherwise the one line that says
  // why not.
  std::string refusal;
  // The usage line follows the refusal (a malformed command line).
  bool withUsage = false;
};

// Parses argv once (getopt_long, GNU conventions, nothing printed) and
// checks everything that needs no file: values, which options go with which
// mode, the number of operands. The operands are gathered even when the
// command line is refused, so the caller knows where messages go.
CommandLine ParseCommandLine(int argc, char** argv);

// The usage line of `mode`.
const char* UsageLine(Mode mode);

// The line of --help that names the formats, from the table: "FORMAT is
// one of: elf (read only), srec, ...".
std::string FormatsLine();
// Prints --help from the option table.
void PrintHelp(FILE* to);
// Prints "trellic" and the version.
void PrintVersion(FILE* to);

enum class NumberError {
  NONE,
  NOT_A_NUMBER,  // empty, a sign, a space, a bad digit, trailing characters
  OVER_32_BITS,
  LEADING_ZERO,  // "08000000": hexadecimal meant, or decimal? Neither taken.
};
// Reads a number: decimal, or hexadecimal after 0x or 0X, at most FFFFFFFF.
// A number that begins with 0 and is not 0 itself nor written with 0x is
// refused: whoever writes 08000000 means hexadecimal, and a decimal
// reading would put the data at another address. Sets *value only when it
// returns NONE.
NumberError ParseNumber(const char* text, uint32_t* value);
// The refusal of `text` given for `name` (an option or an operand) that
// ParseNumber() did not take.
std::string NumberRefusal(const std::string& name, const char* text,
                          NumberError error);

// What writing S-records takes: the record types and the count record.
struct WritePlan {
  int32_t dataType = 0;
  int32_t trailerType = 0;
  int32_t countType = 0;
};

// Plans the writing of S-records under `settings`, through the library's
// one check of a writing's settings; refuses (returning false with
// *refusal set) a header too long, a forced type too narrow for the highest
// data address or the start address, more bytes a record than the chosen
// type holds, and a count the count records cannot hold. `hasData`: the
// image holds data up to `highest`, in `records` data records.
bool PlanRecords(const Settings& settings, bool hasData, uint32_t highest,
                 uint32_t start, uint64_t records, WritePlan* plan,
                 std::string* refusal);

// Plans the writing of `length` input bytes at the settings' address: as
// PlanRecords(), and refuses an image that runs past FFFFFFFF.
bool PlanWriting(const Settings& settings, uint64_t length, WritePlan* plan,
                 std::string* refusal);

// Reads a RANGE: START-END (END included) or START+LENGTH. Returns the
// refusal, naming `name` and the text, or an empty string: END below
// START, a length of 0, and anything past FFFFFFFF are refused.
std::string ParseRange(const std::string& name, const char* text,
                       ImageRange* range);

// Splits an operand of the -o form: FILE, FILE@ADDR, -, -@ADDR. A name
// whose part after its last "@" is not a number is a file of that whole
// name if one exists, and refused otherwise. Returns the refusal, or an
// empty string.
std::string ParseInput(const std::string& operand, InputOperand* input);

}  // namespace trellic

#endif  // TOOLS_TRELLIC_OPTIONS_H_
