// Decoding and checking: both gather the S-record input into the library's
// image reader, with the same limits, so that --check finds exactly what
// --decode would refuse.

#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

#include "srecord/srecord_file.h"
#include "tools/trellic/input.h"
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

// Opens the input ("-": standard input) for `reader`. Returns false, with
// the message printed, if the input cannot be had at all; otherwise the
// reader's findings will tell how the reading went.
bool Open(SRecordImageReader& reader, const Settings& settings,
          const Messages& messages, FilePointer* file) {
  reader.stream = stdin;
  if (settings.input != "-") {
    file->reset(std::fopen(settings.input.c_str(), "rb"));
    if (*file == nullptr) {
      messages.Fail(MSG_FILE_NOT_FOUND);
      return false;
    }
    struct stat info;
    if (fstat(fileno(file->get()), &info) == 0 && S_ISDIR(info.st_mode)) {
      messages.Fail(MSG_READ_ERROR);
      return false;
    }
    reader.stream = file->get();
  }
  return true;
}

// Prints one finding: "line N: TEXT", "INPUT: TEXT" for a file that holds
// no S-records, or the text alone if it is about no line.
void PrintProblem(const SRecordImageReader::Finding& finding,
                  const Settings& settings, const Messages& messages) {
  if (finding.line > 0) {
    messages.FailFormat(MSG_FINDING_AT_LINE, finding.line,
                        finding.text.c_str());
  } else if (finding.code == FindingCode::NO_SRECORDS ||
             finding.code == FindingCode::NOT_SRECORDS) {
    messages.FailFormat(MSG_INPUT_FINDING, settings.input.c_str(),
                        finding.text.c_str());
  } else {
    messages.Fail(finding.text.c_str());
  }
}

// Prints the first problem of `reader`; returns the failing status.
int FailWithProblem(const SRecordImageReader& reader, const Settings& settings,
                    const Messages& messages) {
  for (const auto& finding : reader.findings) {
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
    std::fprintf(to, REPORT_RANGE, range.first, range.last,
                 static_cast<unsigned long long>(range.last - range.first) + 1);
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

  uint64_t warnings = reader.report.omitted - reader.report.omittedProblems;
  for (const auto& finding : reader.findings) {
    const char* kind = finding.problem ? REPORT_PROBLEM : REPORT_WARNING;
    warnings += finding.problem ? 0 : 1;
    if (finding.line > 0) {
      std::fprintf(to, REPORT_FINDING_AT_LINE, finding.line, kind,
                   finding.text.c_str());
    } else {
      std::fprintf(to, REPORT_FINDING, kind, finding.text.c_str());
    }
    std::fputc('\n', to);
  }
  if (reader.report.omitted > 0) {
    std::fprintf(to, REPORT_MORE,
                 static_cast<unsigned long long>(reader.report.omitted));
    std::fputc('\n', to);
  }
  std::fprintf(to, REPORT_PROBLEMS, reader.problems);
  std::fputc('\n', to);
  std::fprintf(to, REPORT_WARNINGS, static_cast<unsigned long long>(warnings));
  std::fputc('\n', to);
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
void PrintMap(const SRecordImageReader& reader, FILE* to) {
  const auto& ranges = reader.ranges;
  if (ranges.empty()) {
    return;
  }
  // "map: " + two addresses + kind + size + a space: 38 characters.
  const int bar = Columns(to) - 38 - static_cast<int>(sizeof REPORT_MAP_START);
  const uint64_t width = static_cast<uint64_t>(bar < 10 ? 10 : bar);
  const uint64_t span = uint64_t{ranges.back().last} - ranges.front().first + 1;
  const bool hasStart = reader.terminationType != 0;
  const auto line = [&](uint32_t first, uint32_t last, bool data) {
    const uint64_t size = uint64_t{last} - first + 1;
    uint64_t length = (size * width + span - 1) / span;
    if (length == 0) {
      length = 1;
    }
    const bool start =
        hasStart && reader.startAddress >= first && reader.startAddress <= last;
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

}  // namespace

int DecodeMode(const Settings& settings, const Messages& messages) {
  SRecordImageReader reader;
  Configure(reader, settings);
  reader.stopAtProblem = true;
  FilePointer file;
  if (!Open(reader, settings, messages, &file)) {
    return 1;
  }
  if (!settings.OutputIsStandardOutput()) {
    // The image goes to the output as the records arrive; the reader
    // keeps the failures of writing among its findings too.
    return reader.DecodeToFile(settings.output.c_str())
               ? 0
               : FailWithProblem(reader, settings, messages);
  }
  if (!reader.ReadImage()) {
    return FailWithProblem(reader, settings, messages);
  }
  return reader.WriteBinaryTo(stdout, settings.output.c_str())
             ? 0
             : FailWithProblem(reader, settings, messages);
}

int CheckMode(const Settings& settings, const Messages& messages) {
  SRecordImageReader reader;
  Configure(reader, settings);
  reader.stopAtProblem = false;
  FilePointer file;
  if (!Open(reader, settings, messages, &file)) {
    return 1;
  }
  // The data is checked where it lies, and its bytes are not kept.
  reader.ScanImage();
  PrintReport(reader, messages.stream);
  if (settings.map) {
    PrintMap(reader, messages.stream);
  }
  // A report that did not reach its reader is no report, and is said so
  // where it can be read.
  if (std::fflush(messages.stream) != 0 || std::ferror(messages.stream)) {
    return Messages(stderr).Fail(MSG_REPORT_NOT_WRITTEN);
  }
  return reader.problems > 0 ? 1 : 0;
}

}  // namespace trellic
