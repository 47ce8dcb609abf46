// The -o form: one memory image composed of every input (ELF, S-records,
// Intel HEX, raw binaries placed at an address), written in one format.
// Every input is read and merged, and every conflict refused, before the
// output is touched.

#include <sys/stat.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <string>
#include <vector>

#include "srecord/binary_image.h"
#include "srecord/ihex.h"
#include "srecord/memory_image.h"
#include "srecord/srecord_format.h"
#include "srecord/srecord_image_reader.h"
#include "srecord/srecord_image_writer.h"
#include "tools/trellic/load_input.h"
#include "tools/trellic/modes.h"

namespace trellic {

namespace {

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

// The runs of `source`, noting whether any was given.
class NotingRuns : public ByteSource {
 public:
  explicit NotingRuns(ByteSource& source) : source_(source) {}
  bool NextRun(uint32_t* address, const uint8_t** data,
               uint32_t* length) override {
    const bool given = source_.NextRun(address, data, length);
    any_ = any_ || given;
    return given;
  }
  bool Failed() const override { return source_.Failed(); }
  bool Any() const { return any_; }

 private:
  ByteSource& source_;
  bool any_ = false;
};

// The status of an output written whole: 0, with a warning on standard
// error if it holds no data (a crop that missed every byte, an empty
// input), which is written as asked.
int Written(bool anyData, const Settings& settings) {
  if (!anyData) {
    std::fprintf(stderr, MSG_NO_DATA, settings.output.c_str());
    std::fputc('\n', stderr);
  }
  return 0;
}

// Writes `runs`, which fill `ranges`, as S-records; `sourceFailure` is
// the message if the runs fail.
int WriteSRecords(ByteSource& runs, const std::vector<ImageRange>& ranges,
                  uint32_t start, const Settings& settings,
                  const Messages& messages, const char* sourceFailure) {
  const bool hasData = !ranges.empty();
  uint64_t records = 0;
  const auto bytes = static_cast<uint64_t>(settings.recordBytes);
  for (const ImageRange& range : ranges) {
    records += (uint64_t{range.last} - range.first + bytes) / bytes;
  }
  WritePlan plan;
  std::string refusal;
  if (!PlanRecords(settings, hasData, hasData ? ranges.back().last : 0, start,
                   records, &plan, &refusal)) {
    return messages.Fail(refusal.c_str());
  }
  NotingRuns noted(runs);
  SRecordImageWriter writer(noted, settings.recordBytes);
  SetUpSRecordWriter(settings, plan, start, &writer);
  GatheredErrors errors;
  writer.errorStream = errors.Stream();
  const int written = WriteOutput(writer, settings);
  if (writer.SourceFailed()) {
    return messages.Fail(sourceFailure);
  }
  if (written) {
    return Written(noted.Any(), settings);
  }
  const std::string text = errors.Text();
  return messages.Fail(text.empty() ? MSG_MEMORY_ERROR : text.c_str());
}

int WriteIntelHex(ByteSource& runs, bool hasStart, uint32_t start,
                  const Settings& settings, const Messages& messages,
                  const char* sourceFailure) {
  NotingRuns noted(runs);
  IntelHexWriter writer(noted);
  writer.recordBytes = settings.recordBytes;
  writer.lineEnd = settings.lineEnd;
  writer.hasStart = hasStart;
  writer.startAddress = start;
  const int written = WriteOutput(writer, settings);
  if (written) {
    return Written(noted.Any(), settings);
  }
  if (writer.SourceFailed() && writer.findings.kept.empty()) {
    return messages.Fail(sourceFailure);
  }
  return FailWithWriting(writer.findings, messages);
}

// Writes `image` in the output format, through its row of the table of
// formats: for the formats with no plan to make first (S-records have
// one: WriteSRecords()).
int WriteThroughTable(const MemoryImage& image, bool hasStart, uint32_t start,
                      const Settings& settings, const Messages& messages) {
  WriteSettings written;
  written.recordBytes = settings.recordBytes;
  written.lineEnd = settings.lineEnd;
  written.hasStart = hasStart;
  written.start = start;
  written.wordBytes = settings.wordBytes;
  written.bigEndian = settings.bigEndian;
  written.fill = settings.fill;
  written.first = settings.hasAddress ? settings.address : 0;
  // A memory's words from its first address on: as for raw bytes, a span
  // that a stray address makes huge is refused.
  if ((settings.outputFormat->settings & FORMAT_FILLED) != 0 &&
      !image.Empty() && image.Lowest() >= written.first &&
      uint64_t{image.Highest()} - written.first + 1 > settings.maxSize) {
    return messages.Fail(
        FormatFinding(FindingTextOf(FindingCode::SPAN).text,
                      {written.first, image.Highest(), settings.maxSize})
            .c_str());
  }
  written.cName = settings.cName;
  written.cHeader = settings.cHeader;
  written.segmentAddressing = settings.ihexSegments;
  FindingList findings;
  if (!settings.outputFormat->write(
          image, written, settings.output.c_str(),
          settings.OutputIsStandardOutput() ? stdout : nullptr, &findings)) {
    if (!findings.kept.empty() &&
        findings.kept.front().code == FindingCode::NOT_WHOLE_WORDS) {
      return messages.FailFormat(
          MSG_NOT_WHOLE_WORDS, settings.outputFormat->name, settings.wordBytes,
          findings.kept.front().text.c_str(), settings.wordBytes);
    }
    if (!findings.kept.empty() &&
        (findings.kept.front().code == FindingCode::SEGMENT_DATA_TOO_HIGH ||
         findings.kept.front().code == FindingCode::SEGMENT_START_TOO_HIGH)) {
      return messages.FailFormat(MSG_SEGMENT_TOO_HIGH,
                                 findings.kept.front().text.c_str());
    }
    return FailWithWriting(findings, messages);
  }
  return Written(!image.Empty(), settings);
}

// The lowest address that holds put data, not filler; else the lowest
// held; 0 for an empty image.
uint32_t LowestData(const MemoryImage& image) {
  for (uint64_t at = 0; at < (uint64_t{1} << 32);) {
    const MemoryImage::HeldRun run = image.FindRun(at);
    if (run.first >= (uint64_t{1} << 32)) {
      break;
    }
    if (!run.isFill) {
      return static_cast<uint32_t>(run.first);
    }
    at = run.end;
  }
  return image.Empty() ? 0 : image.Lowest();
}

// Crops, aligns, fills and writes the checksums as the settings say; false
// with the message printed, naming the option, if that cannot be done
// exactly.
bool Shape(MemoryImage& image, const Settings& settings,
           const Messages& messages) {
  ShapeFailure failure;
  if (ShapeImage(image, settings.shape, &failure)) {
    return true;
  }
  if (failure.kind == ShapeFailure::NO_MEMORY ||
      failure.kind == ShapeFailure::BAD_ALIGN ||
      failure.checksum >= settings.checksumOptions.size()) {
    messages.Fail(MSG_MEMORY_ERROR);
    return false;
  }
  const char* option = settings.checksumOptions[failure.checksum].c_str();
  const ImageChecksumRequest& checksum =
      settings.shape.checksums[failure.checksum];
  const uint32_t valueLast =
      checksum.address +
      static_cast<uint32_t>(ChecksumWidth(checksum.algorithm)) - 1;
  switch (failure.kind) {
    case ShapeFailure::CHECKSUM_NO_RANGE:
      messages.FailFormat(MSG_CHECKSUM_NO_RANGE, option, checksum.address);
      break;
    case ShapeFailure::CHECKSUM_GAP:
      messages.FailFormat(MSG_CHECKSUM_GAP, option, failure.range.first,
                          failure.range.last, failure.address);
      break;
    case ShapeFailure::CHECKSUM_IN_RANGE:
      messages.FailFormat(MSG_CHECKSUM_IN_RANGE, option, checksum.address,
                          valueLast, failure.range.first, failure.range.last);
      break;
    case ShapeFailure::CHECKSUM_OVER_DATA:
      messages.FailFormat(MSG_CHECKSUM_OVER_DATA, option, checksum.address,
                          valueLast, failure.address);
      break;
    case ShapeFailure::NONE:
    case ShapeFailure::NO_MEMORY:
    case ShapeFailure::BAD_ALIGN:
    case ShapeFailure::CHECKSUM_PAST_END:
      messages.Fail(MSG_MEMORY_ERROR);
      break;
  }
  return false;
}

// True if the image is written as it is composed: nothing cropped,
// aligned, filled or summed.
bool Unshaped(const ImageShape& shape) {
  return shape.crop.empty() && shape.exclude.empty() && shape.align == 0 &&
         !shape.fill && shape.fillRanges.empty() && shape.checksums.empty();
}

// Writes one input as it is read (see LoadInput()).
int WriteStreamed(const LoadedInput& loaded, const InputOperand& input,
                  const Settings& settings, const Messages& messages) {
  const StreamedInput& streamed = *loaded.streamed;
  const bool hasStart = settings.hasStart || loaded.hasStart;
  const uint32_t start = settings.hasStart ? settings.start
                         : loaded.hasStart ? loaded.start
                         : streamed.ranges.empty()
                             ? 0
                             : streamed.ranges.front().first;
  const std::string failure =
      Format(MSG_INPUT_FINDING, input.operand.c_str(), MSG_READ_ERROR);
  if (settings.Writes(ImageFormat::IHEX)) {
    return WriteIntelHex(*streamed.runs, hasStart, start, settings, messages,
                         failure.c_str());
  }
  return WriteSRecords(*streamed.runs, streamed.ranges, start, settings,
                       messages, failure.c_str());
}

// The start address a text input carries, once its runs have all been
// taken; false if it carries none.
bool CarriedStart(const SRecordFileSource& records, uint32_t* start) {
  *start = records.reader.startAddress;
  return records.reader.terminationType != 0;
}
bool CarriedStart(const IntelHexFileSource& records, uint32_t* start) {
  *start = records.reader.startAddress;
  return records.reader.hasStart;
}

// Once its runs have all been taken: the refusal of a text input that
// gives two start addresses (see TwoStartsRefusal()), or empty.
std::string TwoStarts(const std::string&, const SRecordFileSource&) {
  return std::string();
}
std::string TwoStarts(const std::string& name,
                      const IntelHexFileSource& records) {
  return TwoStartsRefusal(name, records.reader);
}

// The runs of a text input as it is read; at their end, the start address
// it carries becomes the writer's, if the writer is set (no -e given).
// An input that gives two start addresses fails the runs then, with
// Refusal() set.
template <typename Source>
class StartAtEnd : public ByteSource {
 public:
  StartAtEnd(Source& records, const std::string& name)
      : records_(records), name_(name) {}

  IntelHexWriter* writer = nullptr;

  bool NextRun(uint32_t* address, const uint8_t** data,
               uint32_t* length) override {
    if (records_.NextRun(address, data, length)) {
      return true;
    }
    ended_ = true;
    uint32_t start = 0;
    if (writer != nullptr && !records_.Failed()) {
      refusal_ = TwoStarts(name_, records_);
      if (refusal_.empty() && CarriedStart(records_, &start)) {
        writer->hasStart = true;
        writer->startAddress = start;
      }
    }
    return false;
  }
  bool Failed() const override {
    return records_.Failed() || !refusal_.empty();
  }
  // Whether the input was read to its end, or to where it stopped.
  bool Ended() const { return ended_; }
  const std::string& Refusal() const { return refusal_; }

 private:
  Source& records_;
  const std::string& name_;
  bool ended_ = false;
  std::string refusal_;
};

// Writes a text input as Intel HEX as it is read, in the memory of a few
// blocks. -1 if its records went back, or if the output failed before the
// input was read (read whole, it says first what is wrong with it): the
// output was abandoned, and the input must be read into an image.
template <typename Source>
int WriteStreamedText(Source& records, const InputOperand& input,
                      const Settings& settings, const Messages& messages) {
  StartAtEnd<Source> runs(records, input.operand);
  NotingRuns noted(runs);
  IntelHexWriter writer(noted);
  writer.recordBytes = settings.recordBytes;
  writer.lineEnd = settings.lineEnd;
  writer.hasStart = settings.hasStart;
  writer.startAddress = settings.start;
  if (!settings.hasStart) {
    runs.writer = &writer;
  }
  if (WriteOutput(writer, settings)) {
    WarnCutShort(input.operand, records.reader.report);
    return Written(noted.Any(), settings);
  }
  if (records.WentBack() || !runs.Ended()) {
    return -1;
  }
  if (records.Failed()) {
    return FailWithFinding(input.operand, records.reader.report, messages);
  }
  if (!runs.Refusal().empty()) {
    return messages.Fail(runs.Refusal().c_str());
  }
  return FailWithWriting(writer.findings, messages);
}

// The runs of an Intel HEX input as it is read, written as S-records
// planned from what its end says (GuessIntelHexEnd()), checked against
// what the reading finds: a run past the address width planned, or an end
// whose highest address or start ask for other record types, fails the
// source (Misplanned()), and the input is read into an image instead. At
// the end, the count record's type and the start address (given, carried,
// else the lowest address) become the writer's; if the settings refuse
// what the reading found, the source fails with the refusal.
class PlannedRuns : public ByteSource {
 public:
  PlannedRuns(IntelHexFileSource& records, const std::string& name,
              const Settings& settings, const WritePlan& plan)
      : records_(records), name_(name), settings_(settings), plan_(plan) {}

  // The writer of these runs, which their end sets up.
  SRecordImageWriter* writer = nullptr;

  bool NextRun(uint32_t* address, const uint8_t** data,
               uint32_t* length) override {
    if (ended_) {
      return false;
    }
    if (!records_.NextRun(address, data, length)) {
      ended_ = true;
      read_ = true;
      Finish();
      return false;
    }
    const uint64_t last = uint64_t{*address} + *length - 1;
    if (last > AddressLimit(plan_.dataType)) {
      ended_ = true;
      misplanned_ = true;
      return false;
    }
    if (hasData_ && *address == rangeEnd_) {
      rangeEnd_ += *length;
    } else {
      CloseRange();
      if (!hasData_) {
        hasData_ = true;
        lowest_ = *address;
      }
      rangeFirst_ = *address;
      rangeEnd_ = last + 1;
    }
    return true;
  }
  bool Failed() const override {
    return records_.Failed() || misplanned_ || !refusal_.empty();
  }

  bool Misplanned() const { return misplanned_; }
  // Whether the input was read to its end, or to where it stopped.
  bool Ended() const { return read_; }
  // What the settings refuse of the input read, as PlanRecords() says it;
  // empty if nothing.
  const std::string& Refusal() const { return refusal_; }

 private:
  void CloseRange() {
    if (rangeEnd_ > rangeFirst_) {
      const auto bytes = static_cast<uint64_t>(settings_.recordBytes);
      recordsBefore_ += (rangeEnd_ - rangeFirst_ + bytes - 1) / bytes;
    }
    rangeFirst_ = rangeEnd_ = 0;
  }

  void Finish() {
    if (records_.Failed()) {
      return;
    }
    const uint64_t highest = rangeEnd_ > 0 ? rangeEnd_ - 1 : 0;
    CloseRange();
    if (!settings_.hasStart) {
      refusal_ = TwoStarts(name_, records_);
      if (!refusal_.empty()) {
        return;
      }
    }
    uint32_t carried = 0;
    const uint32_t start = settings_.hasStart                 ? settings_.start
                           : CarriedStart(records_, &carried) ? carried
                           : hasData_                         ? lowest_
                                                              : 0;
    WritePlan found;
    if (!PlanRecords(settings_, hasData_, static_cast<uint32_t>(highest), start,
                     recordsBefore_, &found, &refusal_)) {
      if (refusal_.empty()) {
        refusal_ = MSG_MEMORY_ERROR;
      }
      return;
    }
    if (found.dataType != plan_.dataType ||
        found.trailerType != plan_.trailerType) {
      misplanned_ = true;
      return;
    }
    if (writer != nullptr) {
      writer->countType = found.countType;
      writer->startAddress = start;
    }
  }

  IntelHexFileSource& records_;
  const std::string& name_;
  const Settings& settings_;
  const WritePlan plan_;
  // No more runs are given (ended_); the input gave its last (read_).
  bool ended_ = false;
  bool read_ = false;
  bool misplanned_ = false;
  std::string refusal_;
  bool hasData_ = false;
  uint32_t lowest_ = 0;
  // The run of adjacent bytes being taken, [first, end), and the data
  // records of those before it.
  uint64_t rangeFirst_ = 0;
  uint64_t rangeEnd_ = 0;
  uint64_t recordsBefore_ = 0;
};

// Writes an Intel HEX input as S-records as it is read (see PlannedRuns).
// -1 if its records went back or its end asked for other records than
// planned, or if the plan from its end is refused or the output failed
// before the input was read (read whole, it says first what is wrong with
// it): the output was abandoned, or never begun, and the input must be
// read into an image.
int WriteStreamedIntelHexAsSRecords(const StreamedInput& streamed,
                                    const InputOperand& input,
                                    const Settings& settings,
                                    const Messages& messages) {
  IntelHexFileSource& records = *streamed.intelHex;
  const IntelHexEnd& end = streamed.end;
  // A start not known yet is the lowest address: no wider than the data.
  const uint32_t start = settings.hasStart ? settings.start
                         : end.hasStart    ? end.start
                                           : 0;
  WritePlan plan;
  std::string refusal;
  if (!PlanRecords(settings, end.hasData, end.highest, start, 0, &plan,
                   &refusal)) {
    return -1;
  }
  PlannedRuns runs(records, input.operand, settings, plan);
  NotingRuns noted(runs);
  SRecordImageWriter writer(noted, settings.recordBytes);
  runs.writer = &writer;
  SetUpSRecordWriter(settings, plan, start, &writer);
  GatheredErrors errors;
  writer.errorStream = errors.Stream();
  if (WriteOutput(writer, settings)) {
    WarnCutShort(input.operand, records.reader.report);
    return Written(noted.Any(), settings);
  }
  if (records.WentBack() || runs.Misplanned() || !runs.Ended()) {
    return -1;
  }
  if (records.Failed()) {
    return FailWithFinding(input.operand, records.reader.report, messages);
  }
  if (!runs.Refusal().empty()) {
    return messages.Fail(runs.Refusal().c_str());
  }
  const std::string text = errors.Text();
  return messages.Fail(text.empty() ? MSG_MEMORY_ERROR : text.c_str());
}

// What the one input of an unshaped image may be streamed as: a text file
// only into a new file renamed over the path when complete, which a
// problem halfway leaves as it was and a second writing can replace; to
// S-records, which need the highest address first, only an Intel HEX
// file, whose end says it.
Streaming StreamingFor(const Settings& settings) {
  if (settings.Writes(ImageFormat::BINARY) ||
      settings.OutputIsStandardOutput()) {
    return Streaming::CHECKED;
  }
  struct stat info;
  const bool replaced = stat(settings.output.c_str(), &info) == 0
                            ? S_ISREG(info.st_mode)
                            : errno == ENOENT;
  if (!replaced) {
    return Streaming::CHECKED;
  }
  return settings.Writes(ImageFormat::IHEX) ? Streaming::AS_READ
                                            : Streaming::HIGHEST_FIRST;
}

// Reads every input (the first is `first`, if not null), merges them into
// one image, shapes it and writes it.
int WriteComposed(const Settings& settings, const Messages& messages,
                  LoadedInput* first) {
  MemoryImage image;
  // The inputs that carry a start address, and theirs.
  struct Start {
    const InputOperand* from;
    uint32_t address;
  };
  std::vector<Start> starts;
  for (const InputOperand& input : settings.inputs) {
    LoadedInput loaded;
    if (first != nullptr) {
      loaded = std::move(*first);  // the first input, read already
      first = nullptr;
    } else if (!LoadInput(input, messages, &loaded)) {
      return 1;
    }
    // An output without a start address (raw bytes, TI-TXT) takes no entry
    // point.
    if (!settings.hasStart && settings.WritesStart() &&
        !EntryFits(input, loaded, false, messages)) {
      return 1;
    }
    // The first input's image becomes the composed one as it is: merged,
    // its bytes and origins would be held twice for a moment.
    MemoryImage::PutResult merged = MemoryImage::PutResult::STORED;
    if (&input == &settings.inputs.front()) {
      image = std::move(loaded.image);
      image.hasStart = false;  // the starts are the inputs', gathered below
    } else {
      merged = image.MergeFrom(loaded.image);
    }
    switch (merged) {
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
      case MemoryImage::PutResult::HELD:  // not in an image that holds bytes
      case MemoryImage::PutResult::NO_MEMORY:
      case MemoryImage::PutResult::NO_BYTES:     // the inputs are read whole
      case MemoryImage::PutResult::HOLDS_BYTES:  // not from MergeFrom()
        return messages.Fail(MSG_MEMORY_ERROR);
    }
    if (loaded.hasStart) {
      starts.push_back({&input, loaded.start});
    }
    // An input that gives two start addresses, for an output that carries
    // one: which is meant is not known.
    const std::string twoStarts = TwoStartsRefusal(input.operand, loaded);
    if (!twoStarts.empty() && !settings.hasStart && settings.WritesStart()) {
      return messages.Fail(twoStarts.c_str());
    }
  }

  // The start address: the one given, else the inputs' own (which must
  // agree), else the lowest address, as the two-operand form's load
  // address.
  bool hasStart = settings.hasStart;
  uint32_t start = settings.start;
  // An output without a start address: the inputs' may differ.
  if (!settings.hasStart && settings.WritesStart()) {
    for (const Start& each : starts) {
      if (each.address != starts.front().address) {
        return messages.FailFormat(
            MSG_TWO_STARTS, starts.front().from->operand.c_str(),
            starts.front().address, each.from->operand.c_str(), each.address);
      }
    }
    hasStart = !starts.empty();
    start = hasStart ? starts.front().address : 0;
  }
  if (!Shape(image, settings, messages)) {
    return 1;
  }
  if (!hasStart && !settings.hasStart) {
    // With none given or carried: where the data written begins, filler
    // aside (what a crop removed is not there to start).
    start = LowestData(image);
  }
  if (settings.Writes(ImageFormat::BINARY)) {
    return WriteRawImage(image, settings, messages);
  }
  if (!settings.Writes(ImageFormat::SREC)) {
    return WriteThroughTable(image, hasStart, start, settings, messages);
  }
  MemoryImage::Reader runs(image);
  std::vector<ImageRange> ranges;
  if (!image.Ranges(&ranges)) {
    return messages.Fail(MSG_MEMORY_ERROR);
  }
  return WriteSRecords(runs, ranges, start, settings, messages,
                       MSG_MEMORY_ERROR);
}

}  // namespace

std::string SpanWithWayOut(const Settings& settings, const std::string& text) {
  return Format(
      settings.mode == Mode::COMPOSE ? MSG_SPAN_COMPOSE : MSG_SPAN_DECODE,
      text.c_str());
}

int WriteRawImage(const MemoryImage& image, const Settings& settings,
                  const Messages& messages) {
  WriteSettings written;
  written.fill = settings.fill;
  written.first = settings.hasAddress ? settings.address
                  : image.Empty()     ? 0
                                      : image.Lowest();
  if (!image.Empty()) {
    if (image.Lowest() < written.first) {
      return messages.Fail(
          FormatFinding(FindingTextOf(FindingCode::BELOW_BASE).text,
                        {image.Lowest(), written.first})
              .c_str());
    }
    written.size = uint64_t{image.Highest()} - written.first + 1;
    if (written.size > settings.maxSize) {
      return messages.Fail(
          SpanWithWayOut(
              settings,
              FormatFinding(FindingTextOf(FindingCode::SPAN).text,
                            {written.first, image.Highest(), settings.maxSize}))
              .c_str());
    }
  }
  FindingList findings;
  const bool standardOutput = settings.OutputIsStandardOutput();
  if (!FileFormatOf(ImageFormat::BINARY)
           ->write(image, written, settings.output.c_str(),
                   standardOutput ? stdout : nullptr, &findings)) {
    return FailWithWriting(findings, messages);
  }
  return Written(!image.Empty(), settings);
}

int ComposeMode(const Settings& settings, const Messages& messages) {
  // One input written as S-records or Intel HEX as it is, read as it is
  // written where it can be: in the memory of a block, not of the image.
  // Intel HEX with segment addresses goes through the image, which shows
  // data past their reach before the output is touched.
  if (settings.inputs.size() == 1 && Unshaped(settings.shape) &&
      (settings.Writes(ImageFormat::SREC) ||
       (settings.Writes(ImageFormat::IHEX) && !settings.ihexSegments))) {
    const InputOperand& input = settings.inputs.front();
    LoadedInput loaded;
    if (!LoadInput(input, messages, &loaded, StreamingFor(settings)) ||
        (!settings.hasStart && !EntryFits(input, loaded, false, messages))) {
      return 1;
    }
    if (loaded.streamed != nullptr) {
      const StreamedInput& streamed = *loaded.streamed;
      int status = 0;
      if (streamed.srecords != nullptr) {
        status =
            WriteStreamedText(*streamed.srecords, input, settings, messages);
      } else if (streamed.intelHex == nullptr) {
        return WriteStreamed(loaded, input, settings, messages);
      } else if (settings.Writes(ImageFormat::IHEX)) {
        status =
            WriteStreamedText(*streamed.intelHex, input, settings, messages);
      } else {
        status = WriteStreamedIntelHexAsSRecords(streamed, input, settings,
                                                 messages);
      }
      if (status >= 0) {
        return status;
      }
      if (!LoadAgain(input, messages, &loaded)) {
        return 1;
      }
    }
    return WriteComposed(settings, messages, &loaded);
  }
  return WriteComposed(settings, messages, nullptr);
}

}  // namespace trellic
