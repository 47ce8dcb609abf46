// The table of formats: one row a format, with its name, how its content
// is recognised, its reader and its writer. Every file is read through it
// into one memory image, and every image written through it.
//
//   name      format                           read  written
//   elf       ELF, the toolchain's output      yes   no
//   srec      Motorola S-records               yes   yes
//   ihex      Intel HEX                        yes   yes
//   ti-txt    TI-TXT, MSP430's text format     yes   yes
//   tekhex    Tektronix extended hex           yes   yes
//   c         C source: arrays of the bytes    no    yes
//   verilog   Verilog memory files ($readmemh) yes   yes
//   mif       Altera memory initialisation     no    yes
//   coe       Xilinx coefficient files         no    yes
//   binary    raw bytes at an address          yes   yes
//
// A file's format is told from its first bytes: ELF by its magic number,
// a text format by its first line that is not blank. Raw bytes are what is
// left: they are read only where the format is given, or the caller
// decides that a file of no known kind is raw (the command does so for an
// input with an address).

#ifndef SRECORD_FORMATS_H_
#define SRECORD_FORMATS_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "srecord/findings.h"
#include "srecord/image_format.h"
#include "srecord/memory_image.h"
#include "srecord/srecord_format.h"

namespace trellic {

// How a reading goes.
struct ReadSettings {
  // The input's name, for the origins of its bytes and in findings; empty:
  // the path read, or "-" for a stream.
  std::string name;
  // Stop at the first problem (for converting), or read on and report
  // every finding (for checking).
  bool stopAtProblem = true;
  // Raw bytes: the address of the first.
  uint32_t address = 0;
  // Formats of words (Verilog memory files): the bytes a word (1, 2, 4 or
  // 8), and whether its most significant byte is at its lowest address.
  int32_t wordBytes = 1;
  bool bigEndian = false;
};

// What reading a file gives, whatever its format.
struct ImageFile {
  ImageFormat format = ImageFormat::EMPTY;
  // The data at its addresses, and the file's start address if it has one
  // (image.hasStart, image.start).
  MemoryImage image;
  // The problems and warnings, each with its line (text formats) or its
  // offset (ELF, raw bytes), in the order found.
  FindingList report;
  // Data records read (text formats), and a bit (1 << type) for each type
  // among them, as the format numbers its types.
  uint64_t records = 0;
  uint32_t recordTypes = 0;
  // A text file's end record was read (an S-record termination record,
  // Intel HEX's type 01, TI-TXT's q).
  bool ended = false;
  // Where the start address comes from: the line of its record (text
  // formats; 0: none or not known).
  int32_t startLine = 0;
  // Intel HEX: a second start record whose address differs from the
  // first, on otherStartLine (0: none). Which is meant is the caller's to
  // decide.
  int32_t otherStartLine = 0;
  uint32_t otherStart = 0;
  // ELF: the entry point as the file gives it, of any width (one past
  // FFFFFFFF is no start address).
  uint64_t entryPoint = 0;
};

// What a writing takes; each format uses what applies to it (see
// FileFormat::settings).
struct WriteSettings {
  // Data bytes a record (a line of TI-TXT); within the format's limit.
  int32_t recordBytes = 16;
  int32_t lineEnd = LINE_END_CRLF;
  // The start address written, if the format carries one.
  bool hasStart = false;
  uint32_t start = 0;
  // S-records: the data record type (1, 2 or 3; 0: the smallest that holds
  // the highest address and the start), the header record's bytes, and
  // whether a count record (S5 or S6) is written.
  int32_t dataType = 0;
  std::vector<uint8_t> header;
  bool count = false;
  // Raw bytes: `size` bytes from address `first` on, `fill` where the
  // image holds none.
  uint32_t first = 0;
  uint64_t size = 0;
  uint8_t fill = 0xFF;
  // Formats of words: the bytes a word (1, 2, 4 or 8), and whether its most
  // significant byte is at its lowest address.
  int32_t wordBytes = 1;
  bool bigEndian = false;
  // C source: the name of what it defines (empty: the output's base name
  // as an identifier, CIdentifierOf()), and the header's path (empty:
  // none).
  std::string cName;
  std::string cHeader;
  // Intel HEX: extended segment address records (02) and a start segment
  // address record (03) instead of linear ones (04, 05), for an image and
  // a start below 1 MiB.
  bool segmentAddressing = false;
};

// Bits of FileFormat::settings: what applies to the format's writer.
enum : unsigned {
  FORMAT_RECORD_BYTES = 1u << 0,  // recordBytes
  FORMAT_LINE_END = 1u << 1,      // lineEnd
  FORMAT_START = 1u << 2,         // hasStart, start: the file carries one
  FORMAT_SRECORDS = 1u << 3,      // dataType, header, count
  FORMAT_FILLED = 1u << 4,        // first, size, fill: gaps are written
  FORMAT_WORDS = 1u << 5,         // wordBytes (reading too)
  FORMAT_WORD_ORDER = 1u << 6,    // bigEndian (reading too)
  FORMAT_C_SOURCE = 1u << 7,      // cName, cHeader
  FORMAT_SEGMENTS = 1u << 8,      // segmentAddressing
};

// One row of the table.
struct FileFormat {
  ImageFormat id;
  // The name as the command spells it (-I, -O): "srec", "ti-txt".
  const char* name;
  // The format in a few words, as messages name a file of it: "S-records",
  // "an Intel HEX file" (ImageFormatName()).
  const char* description;
  // The kind of file, as a list of them names it: "S-record" (in "not an
  // ELF, S-record or Intel HEX file").
  const char* kind;
  // True if a file whose first `length` bytes are at `bytes` is of this
  // format; `line` is the offset of its first character that is not blank
  // (spaces, tabs, CR, LF) if that begins a line, else `length`. Null:
  // never told from content.
  bool (*recognise)(const uint8_t* bytes, size_t length, size_t line);
  // Reads `input` (the caller's, from where it stands) into `file`. True
  // if it has no problem; false with the problems in file->report.
  bool (*read)(FILE* input, const ReadSettings& settings, ImageFile* file);
  // Writes `image` to `path`, replaced only when complete, or to the open
  // `output` if it is not null (`path` then names it in messages). True,
  // or false with the failure in `findings`. Null: not written.
  bool (*write)(const MemoryImage& image, const WriteSettings& settings,
                const char* path, FILE* output, FindingList* findings);
  // FORMAT_ bits.
  unsigned settings;
  // The most data bytes a record holds (FORMAT_RECORD_BYTES).
  int32_t maxRecordBytes;
};

// The bytes of a file's beginning that its format is told from: its first
// line that is not blank lies in them, unless a great many blank lines
// come first.
constexpr size_t FORMAT_PEEK_BYTES = 64 * 1024;

// The rows, in the order of the table above.
const std::vector<const FileFormat*>& FileFormats();
// The row named `name` (letter case aside), or null.
const FileFormat* FindFileFormat(const std::string& name);
// The row of `id`, or null (EMPTY, TEXT).
const FileFormat* FileFormatOf(ImageFormat id);
// The names of the rows that `pick` takes, as a list in words: "srec,
// ihex or binary".
std::string FileFormatNames(bool (*pick)(const FileFormat&),
                            const char* last = " or ");
// Rows that can be read, that can be written, and that are told from
// content.
bool Readable(const FileFormat& format);
bool Writable(const FileFormat& format);
bool Recognised(const FileFormat& format);
// The kinds of the rows told from content, as a list in words: "ELF,
// S-record, Intel HEX or TI-TXT".
std::string KnownKinds();

// Reads the file at `path` ("-": standard input) into `file`: as `format`
// if it is not null, else as its content says (a file of no known kind
// fails with "... not a known format"). True if it has no problem.
bool ReadImageFile(const char* path, const FileFormat* format,
                   const ReadSettings& settings, ImageFile* file);

}  // namespace trellic

#endif  // SRECORD_FORMATS_H_
