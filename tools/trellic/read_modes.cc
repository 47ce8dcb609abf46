// Decoding and checking, of an input of any format: S-records through the
// library's S-record reader, which checks and decodes a file of any size
// in little memory, every other format through the table of formats; both
// modes read alike, with the same limits, so that --check finds exactly
// what --decode would refuse.

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "srecord/formats.h"
#include "srecord/srecord_file.h"
#include "tools/trellic/input.h"
#include "tools/trellic/load_input.h"
#include "tools/trellic/modes.h"

namespace trellic {

namespace {

void Configure(SRecordImageReader& reader, const Settings& settings) {
  reader.fill = settings.fill;
  // The span limit guards the size of a raw output; a check holds the data
  // sparsely, wherever it lies.
  reader.maxSize =
      settings.mode == Mode::DECODE ? settings.maxSize : uint64_t{1} << 32;
  reader.hasBaseAddress = settings.hasAddress;
  reader.baseAddress = settings.address;
}

// Opens the input ("-": standard input) and tells its format, unless -I
// gave it. Returns false, with the message printed, if the input cannot be
// had at all; otherwise the reading's findings will tell how it went.
bool Open(const Settings& settings, const Messages& messages,
          PeekedInput* opened) {
  if (const char* refusal = OpenAndPeek(settings.input, opened)) {
    messages.FailFormat(MSG_INPUT_FINDING, settings.input.c_str(), refusal);
    return false;
  }
  if (settings.inputFormat != nullptr) {
    opened->format = settings.inputFormat->id;
  }
  return true;
}

// The row that reads an input of `format` other than S-records; null for
// S-records, and for content of no format the table tells, which the
// S-record reader reports as not S-records.
const FileFormat* OtherFormat(const Settings& settings, ImageFormat format) {
  if (format == ImageFormat::SREC ||
      (format == ImageFormat::BINARY && settings.inputFormat == nullptr)) {
    return nullptr;
  }
  return FileFormatOf(format);
}

// Prints one finding: "line N: TEXT", "INPUT: TEXT" for a file that holds
// no S-records, or the text alone if it is about no line.
void PrintProblem(const Finding& finding, const Settings& settings,
                  const Messages& messages) {
  if (finding.code == FindingCode::SPAN && finding.line > 0) {
    messages.FailFormat(MSG_FINDING_AT_LINE, finding.line,
                        SpanWithWayOut(settings, finding.text).c_str());
  } else if (finding.line > 0) {
    messages.FailFormat(MSG_FINDING_AT_LINE, finding.line,
                        finding.text.c_str());
  } else if (finding.hasOffset) {
    messages.FailFormat(MSG_FINDING_AT_OFFSET,
                        static_cast<unsigned long long>(finding.offset),
                        finding.text.c_str());
  } else if (finding.code == FindingCode::NO_SRECORDS ||
             finding.code == FindingCode::NOT_SRECORDS) {
    messages.FailFormat(MSG_INPUT_FINDING, settings.input.c_str(),
                        finding.text.c_str());
  } else {
    messages.Fail(finding.text.c_str());
  }
}

// Prints the first problem of `report`; returns the failing status.
int FailWithProblem(const FindingList& report, const Settings& settings,
                    const Messages& messages) {
  for (const auto& finding : report.kept) {
    if (finding.problem) {
      PrintProblem(finding, settings, messages);
      return 1;
    }
  }
  // Found, but with no room to keep its words.
  return messages.Fail(MSG_MEMORY_ERROR);
}

// The header's bytes as one line of text in quotes: printable ASCII as it
// is, but '"' and '\' as \" and \\, every other byte as \xHH.
std::string Quoted(const std::vector<uint8_t>& bytes) {
  std::string text;
  for (const uint8_t byte : bytes) {
    if (byte == '"' || byte == '\\') {
      text += '\\';
      text += static_cast<char>(byte);
    } else if (byte >= 0x20 && byte < 0x7F) {
      text += static_cast<char>(byte);
    } else {
      static const char DIGITS[] = "0123456789ABCDEF";
      text += "\\x";
      text += DIGITS[byte >> 4];
      text += DIGITS[byte & 0xF];
    }
  }
  return text;
}

// The findings of a report, each with its line or offset, and how many
// problems and warnings there are.
void PrintFindings(const FindingList& report, int64_t problems, FILE* to) {
  uint64_t warnings = report.omitted - report.omittedProblems;
  for (const auto& finding : report.kept) {
    const char* kind = finding.problem ? REPORT_PROBLEM : REPORT_WARNING;
    warnings += finding.problem ? 0 : 1;
    if (finding.line > 0) {
      std::fprintf(to, REPORT_FINDING_AT_LINE, finding.line, kind,
                   finding.text.c_str());
    } else if (finding.hasOffset) {
      std::fprintf(to, REPORT_FINDING_AT_OFFSET,
                   static_cast<unsigned long long>(finding.offset), kind,
                   finding.text.c_str());
    } else {
      std::fprintf(to, REPORT_FINDING, kind, finding.text.c_str());
    }
    std::fputc('\n', to);
  }
  if (report.omitted > 0) {
    std::fprintf(to, REPORT_MORE,
                 static_cast<unsigned long long>(report.omitted));
    std::fputc('\n', to);
  }
  std::fprintf(to, REPORT_PROBLEMS, static_cast<long long>(problems));
  std::fputc('\n', to);
  std::fprintf(to, REPORT_WARNINGS, static_cast<unsigned long long>(warnings));
  std::fputc('\n', to);
}

void PrintReport(const SRecordImageReader& reader, FILE* to) {
  if (reader.hasHeader) {
    std::fprintf(to, REPORT_HEADER, Quoted(reader.headerBytes).c_str());
  } else {
    std::fputs(REPORT_NO_HEADER, to);
  }
  std::fputc('\n', to);

  std::fprintf(to, REPORT_RECORDS, reader.dataRecords);
  for (int type = 1; type <= 4; ++type) {
    if ((reader.dataTypes & (1u << type)) != 0) {
      std::fprintf(to, " S%d", type);
    }
  }
  std::fputc('\n', to);

  for (const auto& range : reader.ranges) {
    const auto size =
        static_cast<unsigned long long>(range.last - range.first) + 1;
    std::fprintf(to, REPORT_RANGE, range.first, range.last, size,
                 Counted(size, REPORT_WORD_BYTE, REPORT_WORD_BYTES));
    std::fputc('\n', to);
  }
  std::fprintf(to, REPORT_BYTES,
               static_cast<unsigned long long>(reader.DataBytes()));
  std::fputc('\n', to);

  if (reader.terminationType != 0) {
    std::fprintf(to, REPORT_START, reader.startAddress, reader.terminationType);
  } else {
    std::fputs(REPORT_NO_START, to);
  }
  std::fputc('\n', to);

  if (reader.countRecordType != 0) {
    std::fprintf(
        to, REPORT_COUNT, reader.countRecordType, reader.countRecordValue,
        reader.countMatches ? REPORT_COUNT_MATCHES : REPORT_COUNT_DIFFERS);
  } else {
    std::fputs(REPORT_NO_COUNT, to);
  }
  std::fputc('\n', to);

  PrintFindings(reader.report, reader.problems, to);
}

// The width of the terminal `to` writes to; else what COLUMNS says, as
// for ls(1); else 80.
int Columns(FILE* to) {
  struct winsize size;
  if (ioctl(fileno(to), TIOCGWINSZ, &size) == 0 && size.ws_col > 0) {
    return size.ws_col;
  }
  uint32_t columns = 0;
  const char* given = std::getenv("COLUMNS");
  if (given != nullptr && ParseNumber(given, &columns) == NumberError::NONE &&
      columns >= 40 && columns <= 1000) {
    return static_cast<int>(columns);
  }
  return 80;
}

// One line a range of data and a gap between them, from the lowest address
// to the highest, each with a bar to scale: its share of the span, and at
// least one character, so that a range far from the others still shows.
void PrintMap(const std::vector<ImageRange>& ranges, bool hasStart,
              uint32_t startAddress, FILE* to) {
  if (ranges.empty()) {
    return;
  }
  // "map: " + two addresses + kind + size + a space: 38 characters.
  const int bar = Columns(to) - 38 - static_cast<int>(sizeof REPORT_MAP_START);
  const uint64_t width = static_cast<uint64_t>(bar < 10 ? 10 : bar);
  const uint64_t span = uint64_t{ranges.back().last} - ranges.front().first + 1;
  const auto line = [&](uint32_t first, uint32_t last, bool data) {
    const uint64_t size = uint64_t{last} - first + 1;
    uint64_t length = (size * width + span - 1) / span;
    if (length == 0) {
      length = 1;
    }
    const bool start =
        hasStart && startAddress >= first && startAddress <= last;
    std::fprintf(
        to, REPORT_MAP, first, last, data ? REPORT_MAP_DATA : REPORT_MAP_GAP,
        static_cast<unsigned long long>(size),
        std::string(static_cast<size_t>(length), data ? '#' : '.').c_str(),
        start ? REPORT_MAP_START : "");
    std::fputc('\n', to);
  };
  for (size_t i = 0; i < ranges.size(); ++i) {
    if (i > 0) {
      line(ranges[i - 1].last + 1, ranges[i].first - 1, false);
    }
    line(ranges[i].first, ranges[i].last, true);
  }
}

// The report of a file read through the table of formats, in the layout
// of an S-record file's: what it has not (a header, a count record) is
// "none", and its start address says where it comes from.
void PrintFileReport(const ImageFile& file,
                     const std::vector<ImageRange>& ranges, FILE* to) {
  std::fputs(REPORT_NO_HEADER, to);
  std::fputc('\n', to);
  // A text file counts its data records (TI-TXT: its lines of bytes); ELF
  // and raw bytes have none.
  if (file.format != ImageFormat::ELF && file.format != ImageFormat::BINARY) {
    std::fprintf(to, REPORT_RECORDS, static_cast<uint32_t>(file.records));
  } else {
    std::fprintf(to, REPORT_NO_RECORDS, ImageFormatName(file.format));
  }
  std::fputc('\n', to);
  uint64_t bytes = 0;
  for (const auto& range : ranges) {
    const uint64_t size = uint64_t{range.last} - range.first + 1;
    bytes += size;
    std::fprintf(to, REPORT_RANGE, range.first, range.last,
                 static_cast<unsigned long long>(size),
                 Counted(size, REPORT_WORD_BYTE, REPORT_WORD_BYTES));
    std::fputc('\n', to);
  }
  std::fprintf(to, REPORT_BYTES, static_cast<unsigned long long>(bytes));
  std::fputc('\n', to);
  if (!file.image.hasStart) {
    std::fputs(REPORT_NO_START, to);
  } else if (file.format == ImageFormat::ELF) {
    std::fprintf(to, REPORT_START_ENTRY, file.image.start);
  } else {
    std::fprintf(to, REPORT_START_AT_LINE, file.image.start, file.startLine);
  }
  std::fputc('\n', to);
  std::fputs(REPORT_NO_COUNT, to);
  std::fputc('\n', to);
  PrintFindings(file.report, static_cast<int64_t>(file.report.problems), to);
}

// Reads the opened input of `format` into `file` through the table, with
// the S-record reader's checks of the settings: data below the address
// -a gives is a problem.
bool ReadOther(const FileFormat& format, PeekedInput& opened,
               const Settings& settings, bool stopAtProblem, ImageFile* file) {
  ReadSettings read;
  read.name = settings.input;
  read.stopAtProblem = stopAtProblem;
  read.address = settings.address;
  read.wordBytes = settings.wordBytes;
  read.bigEndian = settings.bigEndian;
  bool sound = format.read(opened.stream, read, file);
  const MemoryImage& image = file->image;
  if ((sound || !stopAtProblem) && settings.hasAddress && !image.Empty() &&
      image.Lowest() < settings.address) {
    file->report.Add(FindingCode::BELOW_BASE, 0,
                     {image.Lowest(), settings.address});
    sound = false;
  }
  return sound;
}

}  // namespace

int DecodeMode(const Settings& settings, const Messages& messages) {
  PeekedInput opened;
  if (!Open(settings, messages, &opened)) {
    return 1;
  }
  if (const FileFormat* format = OtherFormat(settings, opened.format)) {
    ImageFile file;
    if (!ReadOther(*format, opened, settings, true, &file)) {
      return FailWithProblem(file.report, settings, messages);
    }
    WarnCutShort(settings.input, file.report);
    return WriteRawImage(file.image, settings, messages);
  }
  SRecordImageReader reader;
  Configure(reader, settings);
  reader.stopAtProblem = true;
  reader.stream = opened.stream;
  if (!settings.OutputIsStandardOutput()) {
    // The image goes to the output as the records arrive; the reader
    // keeps the failures of writing among its findings too.
    if (!reader.DecodeToFile(settings.output.c_str())) {
      return FailWithProblem(reader.report, settings, messages);
    }
    WarnCutShort(settings.input, reader.report);
    return 0;
  }
  if (!reader.ReadImage()) {
    return FailWithProblem(reader.report, settings, messages);
  }
  WarnCutShort(settings.input, reader.report);
  return reader.WriteBinaryTo(stdout, settings.output.c_str())
             ? 0
             : FailWithProblem(reader.report, settings, messages);
}

int CheckMode(const Settings& settings, const Messages& messages) {
  PeekedInput opened;
  if (!Open(settings, messages, &opened)) {
    return 1;
  }
  int64_t problems = 0;
  if (const FileFormat* format = OtherFormat(settings, opened.format)) {
    ImageFile file;
    ReadOther(*format, opened, settings, false, &file);
    std::vector<ImageRange> ranges;
    if (!file.image.Ranges(&ranges)) {
      return messages.Fail(MSG_MEMORY_ERROR);
    }
    PrintFileReport(file, ranges, stdout);
    if (settings.map) {
      PrintMap(ranges, file.image.hasStart, file.image.start, stdout);
    }
    problems = static_cast<int64_t>(file.report.problems);
  } else {
    SRecordImageReader reader;
    Configure(reader, settings);
    reader.stopAtProblem = false;
    reader.stream = opened.stream;
    // The data is checked where it lies, and its bytes are not kept.
    reader.ScanImage();
    PrintReport(reader, stdout);
    if (settings.map) {
      PrintMap(reader.ranges, reader.terminationType != 0, reader.startAddress,
               stdout);
    }
    problems = reader.problems;
  }
  // A report that did not reach its reader is no report, and is said so
  // where it can be read.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    return Messages(stderr).Fail(MSG_REPORT_NOT_WRITTEN);
  }
  return problems > 0 ? 1 : 0;
}

}  // namespace trellic
