// The -o form: one memory image composed of every input (ELF, S-records,
// Intel HEX, raw binaries placed at an address), written in one format.
// Every input is read and merged, and every conflict refused, before the
// output is touched.

#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "srecord/binary_image.h"
#include "srecord/elf_reader.h"
#include "srecord/ihex.h"
#include "srecord/memory_image.h"
#include "srecord/srecord_image_reader.h"
#include "srecord/srecord_image_writer.h"
#include "tools/trellic/input.h"
#include "tools/trellic/modes.h"

namespace {

// One input, read into its own image.
struct Loaded {
  MemoryImage image;
  // The start address the input carries, if any.
  bool hasStart = false;
  uint32_t start = 0;
  bool raw = false;
};

// "boot.srec line 12", "app.elf offset 0x1A4", or the name alone.
std::string Place(const MemoryImage& image, const ImageOrigin& origin) {
  std::string place = image.InputName(origin.input);
  if (origin.line > 0) {
    place += " line " + std::to_string(origin.line);
  } else if (origin.hasOffset) {
    char text[32];
    std::snprintf(text, sizeof text, " offset 0x%" PRIX64, origin.offset);
    place += text;
  }
  return place;
}

// Prints the first problem among `report`'s findings, naming the input and
// where in it; returns the failing status. A report without a kept problem
// (they were many) still fails, with the first finding kept or the count.
int FailWithFinding(const std::string& name, const FindingList& report,
                    const Messages& messages) {
  for (const Finding& finding : report.kept) {
    if (!finding.problem) {
      continue;
    }
    if (finding.line > 0) {
      return messages.FailFormat(MSG_INPUT_FINDING_AT_LINE, name.c_str(),
                                 finding.line, finding.text.c_str());
    }
    if (finding.hasOffset) {
      return messages.FailFormat(
          MSG_INPUT_FINDING_AT_OFFSET, name.c_str(),
          static_cast<unsigned long long>(finding.offset),
          finding.text.c_str());
    }
    return messages.FailFormat(MSG_INPUT_FINDING, name.c_str(),
                               finding.text.c_str());
  }
  return messages.FailFormat(MSG_INPUT_FINDING, name.c_str(), MSG_MEMORY_ERROR);
}

// Reads one input into `loaded`; false with the message printed.
bool Load(const InputSpec& spec, const Messages& messages, Loaded* loaded) {
  const std::string& name = spec.operand;
  PeekedInput input;
  if (const char* refusal = OpenAndPeek(spec.path, &input)) {
    messages.FailFormat(MSG_INPUT_FINDING, name.c_str(), refusal);
    return false;
  }
  switch (input.format) {
    case ImageFormat::SREC: {
      SRecordImageReader reader;
      reader.inputName = name;
      // Held sparsely: no span to limit here; a binary output has its own.
      reader.maxSize = uint64_t{1} << 32;
      reader.stream = input.stream;
      if (!reader.ReadImage()) {
        FailWithFinding(name, reader.report, messages);
        return false;
      }
      loaded->hasStart = reader.terminationType != 0;
      loaded->start = reader.startAddress;
      loaded->image = std::move(reader.image);
      return true;
    }
    case ImageFormat::IHEX: {
      IntelHexReader reader;
      reader.inputName = name;
      if (!reader.ReadImage(input.stream)) {
        FailWithFinding(name, reader.report, messages);
        return false;
      }
      loaded->hasStart = reader.hasStart;
      loaded->start = reader.startAddress;
      loaded->image = std::move(reader.image);
      return true;
    }
    case ImageFormat::ELF: {
      ElfReader reader;
      reader.inputName = name;
      int read = 0;
      if (input.regular) {
        read = reader.ReadDescriptor(fileno(input.stream));
      } else {
        std::vector<uint8_t> bytes;
        const ReadResult result = ReadWhole(input.stream, &bytes);
        if (result != ReadResult::OK) {
          messages.FailFormat(MSG_INPUT_FINDING, name.c_str(),
                              ReadResultMessage(result));
          return false;
        }
        read = reader.ReadMemory(bytes.data(), bytes.size());
      }
      if (!read) {
        FailWithFinding(name, reader.report, messages);
        return false;
      }
      loaded->hasStart = reader.hasStart;
      loaded->start = reader.startAddress;
      loaded->image = std::move(reader.image);
      return true;
    }
    case ImageFormat::EMPTY:
    case ImageFormat::TEXT:
    case ImageFormat::BINARY:
      break;
  }
  if (!spec.hasAddress) {
    messages.FailFormat(MSG_UNKNOWN_KIND, name.c_str(), spec.path.c_str());
    return false;
  }
  FindingList report;
  if (!ReadBinaryImage(input.stream, spec.address, name, &loaded->image,
                       &report)) {
    const Finding* finding =
        report.kept.empty() ? nullptr : &report.kept.front();
    if (finding != nullptr && finding->code == FindingCode::PAST_END) {
      messages.FailFormat(MSG_INPUT_PAST_END, name.c_str(), spec.address);
    } else {
      FailWithFinding(name, report, messages);
    }
    return false;
  }
  loaded->raw = true;
  return true;
}

// Moves a loaded input so that its lowest address is `spec.address`; false
// with the message printed.
bool MoveTo(const InputSpec& spec, const Messages& messages, Loaded* loaded) {
  MemoryImage& image = loaded->image;
  image.hasStart = loaded->hasStart;
  image.start = loaded->start;
  if (image.Empty()) {
    return true;
  }
  const int64_t delta = int64_t{spec.address} - int64_t{image.Lowest()};
  const uint64_t highest =
      uint64_t{image.Highest()} + static_cast<uint64_t>(delta);
  if (int64_t{image.Highest()} + delta > int64_t{0xFFFFFFFF}) {
    messages.FailFormat(MSG_MOVE_PAST_END, spec.operand.c_str(), image.Lowest(),
                        spec.address, static_cast<unsigned long long>(highest));
    return false;
  }
  if (loaded->hasStart && (int64_t{loaded->start} + delta < 0 ||
                           int64_t{loaded->start} + delta > 0xFFFFFFFF)) {
    messages.FailFormat(MSG_MOVE_START_OUT, spec.operand.c_str(), loaded->start,
                        image.Lowest(), spec.address);
    return false;
  }
  if (!image.Move(delta)) {
    messages.FailFormat(MSG_INPUT_FINDING, spec.operand.c_str(),
                        MSG_MEMORY_ERROR);
    return false;
  }
  loaded->start = image.start;
  return true;
}

// The messages of an SRecordFile's Error(), gathered so that they can be
// printed on a line of their own.
class GatheredErrors {
 public:
  GatheredErrors() : stream_(open_memstream(&text_, &size_)) {}
  ~GatheredErrors() {
    if (stream_ != nullptr) {
      std::fclose(stream_);
    }
    std::free(text_);
  }
  GatheredErrors(const GatheredErrors&) = delete;
  GatheredErrors& operator=(const GatheredErrors&) = delete;

  FILE* Stream() const { return stream_; }
  std::string Text() {
    if (stream_ == nullptr) {
      return std::string();
    }
    std::fflush(stream_);
    return std::string(text_, size_);
  }

 private:
  char* text_ = nullptr;
  size_t size_ = 0;
  FILE* stream_ = nullptr;
};

// Prints the failures a writer kept; returns the failing status.
int FailWithWriting(const FindingList& findings, const Messages& messages) {
  for (const Finding& finding : findings.kept) {
    messages.Fail(finding.text.c_str());
  }
  return 1;
}

int WriteSRecords(const MemoryImage& image, uint32_t start,
                  const Settings& settings, const Messages& messages) {
  const bool hasData = !image.Empty();
  uint64_t records = 0;
  const auto bytes = static_cast<uint64_t>(settings.recordBytes);
  std::vector<ImageRange> ranges;
  if (!image.Ranges(&ranges)) {
    return messages.Fail(MSG_MEMORY_ERROR);
  }
  for (const ImageRange& range : ranges) {
    records += (uint64_t{range.last} - range.first + bytes) / bytes;
  }
  WritePlan plan;
  std::string refusal;
  if (!PlanRecords(settings, hasData, hasData ? image.Highest() : 0, start,
                   records, &plan, &refusal)) {
    return messages.Fail(refusal.c_str());
  }
  MemoryImage::Reader runs(image);
  SRecordImageWriter writer(runs, settings.recordBytes);
  writer.header = reinterpret_cast<const uint8_t*>(settings.header.data());
  writer.headerLength = static_cast<int32_t>(settings.header.size());
  writer.dataType = plan.dataType;
  writer.trailerType = plan.trailerType;
  writer.startAddress = start;
  writer.countType = plan.countType;
  writer.lineEnd = settings.lineEnd;
  GatheredErrors errors;
  writer.errorStream = errors.Stream();
  const int written = settings.OutputIsStandardOutput()
                          ? writer.WriteTo(stdout, settings.output.c_str())
                          : writer.WriteFile(settings.output.c_str());
  if (written && !writer.SourceFailed()) {
    return 0;
  }
  const std::string text = errors.Text();
  return messages.Fail(text.empty() ? MSG_MEMORY_ERROR : text.c_str());
}

int WriteIntelHex(const MemoryImage& image, bool hasStart, uint32_t start,
                  const Settings& settings, const Messages& messages) {
  MemoryImage::Reader runs(image);
  IntelHexWriter writer(runs);
  writer.recordBytes = settings.recordBytes;
  writer.lineEnd = settings.lineEnd;
  writer.hasStart = hasStart;
  writer.startAddress = start;
  const int written = settings.OutputIsStandardOutput()
                          ? writer.WriteTo(stdout, settings.output.c_str())
                          : writer.WriteFile(settings.output.c_str());
  if (written) {
    return 0;
  }
  if (writer.SourceFailed() && writer.findings.kept.empty()) {
    return messages.Fail(MSG_MEMORY_ERROR);
  }
  return FailWithWriting(writer.findings, messages);
}

int WriteBinary(const MemoryImage& image, const Settings& settings,
                const Messages& messages) {
  BinaryImageWriter writer(image);
  writer.fill = settings.fill;
  writer.first = settings.hasAddress ? settings.address
                 : image.Empty()     ? 0
                                     : image.Lowest();
  if (!image.Empty()) {
    if (image.Lowest() < writer.first) {
      return messages.Fail(
          FormatFinding(FindingTextOf(FindingCode::BELOW_BASE).text,
                        {image.Lowest(), writer.first})
              .c_str());
    }
    writer.size = uint64_t{image.Highest()} - writer.first + 1;
    if (writer.size > settings.maxSize) {
      return messages.Fail(
          FormatFinding(FindingTextOf(FindingCode::SPAN).text,
                        {writer.first, image.Highest(), settings.maxSize})
              .c_str());
    }
  }
  const int written = settings.OutputIsStandardOutput()
                          ? writer.WriteTo(stdout, settings.output.c_str())
                          : writer.WriteFile(settings.output.c_str());
  return written ? 0 : FailWithWriting(writer.findings, messages);
}

}  // namespace

int ComposeMode(const Settings& settings, const Messages& messages) {
  MemoryImage image;
  // The inputs that carry a start address, and theirs.
  struct Start {
    const InputSpec* from;
    uint32_t address;
  };
  std::vector<Start> starts;
  for (const InputSpec& spec : settings.inputs) {
    Loaded loaded;
    if (!Load(spec, messages, &loaded)) {
      return 1;
    }
    if (spec.hasAddress && !loaded.raw && !MoveTo(spec, messages, &loaded)) {
      return 1;
    }
    switch (image.MergeFrom(loaded.image)) {
      case MemoryImage::PutResult::STORED:
        break;
      case MemoryImage::PutResult::CONFLICT: {
        const MemoryImage::Conflict& conflict = image.LastConflict();
        return messages.Fail(
            FormatFinding(FindingTextOf(FindingCode::OVERLAP_INPUTS).text,
                          {conflict.address, Place(image, conflict.heldOrigin),
                           conflict.held, Place(image, conflict.offeredOrigin),
                           conflict.offered})
                .c_str());
      }
      case MemoryImage::PutResult::PAST_END:
      case MemoryImage::PutResult::NO_MEMORY:
        return messages.Fail(MSG_MEMORY_ERROR);
    }
    if (loaded.hasStart) {
      starts.push_back({&spec, loaded.start});
    }
  }

  // The start address: the one given, else the inputs' own (which must
  // agree), else the lowest address, as the two-operand form's load
  // address.
  bool hasStart = settings.hasStart;
  uint32_t start = settings.start;
  if (!settings.hasStart) {
    for (const Start& each : starts) {
      if (each.address != starts.front().address) {
        return messages.FailFormat(
            MSG_TWO_STARTS, starts.front().from->operand.c_str(),
            starts.front().address, each.from->operand.c_str(), each.address);
      }
    }
    hasStart = !starts.empty();
    start = hasStart        ? starts.front().address
            : image.Empty() ? 0
                            : image.Lowest();
  }
  switch (settings.outputFormat) {
    case OutputFormat::SREC:
      return WriteSRecords(image, start, settings, messages);
    case OutputFormat::IHEX:
      return WriteIntelHex(image, hasStart, start, settings, messages);
    case OutputFormat::BINARY:
      return WriteBinary(image, settings, messages);
  }
  return 1;
}
