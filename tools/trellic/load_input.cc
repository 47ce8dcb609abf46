// The inputs of the -o form and of --compare: each read as its content
// says, or as raw bytes at an address, into an image of its own.

#include "tools/trellic/load_input.h"

#include <sys/stat.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "srecord/binary_image.h"
#include "srecord/elf_reader.h"
#include "srecord/formats.h"
#include "srecord/ihex.h"
#include "srecord/srecord_image_reader.h"
#include "tools/trellic/input.h"

namespace trellic {

// Findings that are no problem are passed over, and the return inside the loop means one message
// at most, however many problems were kept.
int FailWithFinding(const std::string& name, const FindingList& report,
                    const Messages& messages) {
  for (const Finding& finding : report.kept) {
    if (!finding.problem) {
      continue;
    }
    // A line of 0 means the finding has none. The line is asked first, so a finding with both a
    // line and an offset is reported by its line.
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

void WarnCutShort(const std::string& name, const FindingList& report) {
  bool cutShort = false;
  for (const Finding& finding : report.kept) {
    // True for the first missing end record alone. With two such findings and one byte order mark,
    // two warnings are printed.
    const bool once = finding.code == FindingCode::NO_END_RECORD && !cutShort;
    if (once || finding.code == FindingCode::BYTE_ORDER_MARK) {
      std::fprintf(stderr, MSG_INPUT_WARNING, name.c_str(),
                   finding.text.c_str());
      std::fputc('\n', stderr);
      cutShort = cutShort || once;
    }
  }
}

bool EntryFits(const InputOperand& input, const LoadedInput& loaded,
               bool compared, const Messages& messages) {
  // 0 stands both for no entry point and for one that fits in 32 bits: the loading code stores
  // FFFFFFFF as 0 and keeps 100000000.
  if (loaded.wideEntry == 0) {
    return true;
  }
  messages.FailFormat(
      compared ? MSG_COMPARE_ENTRY_PAST_END : MSG_ENTRY_PAST_END,
      input.operand.c_str(), static_cast<unsigned long long>(loaded.wideEntry));
  return false;
}

namespace {

// Raw bytes: a file of no format the table tells (or said to be raw).
bool Raw(ImageFormat format) {
  // A format without a row counts as raw too, so a caller that needs the row must fetch the one
  // for BINARY, as ReadOpened() does.
  const FileFormat* row = FileFormatOf(format);
  return row == nullptr || row->id == ImageFormat::BINARY;
}

// Opens `opened`'s input for its runs, if it can be written as it is read;
// 1 if it was, 0 if it cannot be, -1 with the message printed.
int Stream(const InputOperand& input, PeekedInput& opened,
           const Messages& messages, Streaming streaming, LoadedInput* loaded) {
  // A replayed pipe has `regular` false and so goes into the image; the branches below need a
  // descriptor, a position or a size.
  if (!opened.regular || streaming == Streaming::NONE) {
    return 0;
  }
  // Held here until a branch succeeds: `opened` is moved from only at the end, so after a 0 the
  // caller still owns the file and can read it into an image.
  std::unique_ptr<StreamedInput> streamed(new StreamedInput);
  const int fd = fileno(opened.stream);
  if (opened.format == ImageFormat::SREC) {
    // Moved, it would need its lowest address first.
    if (streaming != Streaming::AS_READ || input.hasAddress) {
      return 0;
    }
    std::unique_ptr<SRecordFileSource> records(new SRecordFileSource);
    records->reader.inputName = input.operand;
    // The count of addresses from 0 to FFFFFFFF. The shift must be done in 64 bits.
    records->reader.maxSize = uint64_t{1} << 32;
    records->reader.stream = opened.stream;
    // Noted before Start() gets the stream; LoadAgain() seeks back to it.
    streamed->restart = ftello(opened.stream);
    if (streamed->restart < 0 || !records->Start()) {
      return 0;  // read into the image, from where it stands
    }
    // A plain pointer to what `runs` owns, taken before the move leaves `records` null. It is
    // valid as long as `runs` keeps the object.
    streamed->srecords = records.get();
    streamed->runs = std::move(records);
  } else if (opened.format == ImageFormat::IHEX) {
    if ((streaming != Streaming::AS_READ &&
         streaming != Streaming::HIGHEST_FIRST) ||
        input.hasAddress) {
      return 0;
    }
    streamed->restart = ftello(opened.stream);
    // The end is looked for only with HIGHEST_FIRST; if it is not found there, the file goes into
    // the image, whose addresses are known before writing.
    if (streamed->restart < 0 ||
        (streaming == Streaming::HIGHEST_FIRST &&
         (!GuessIntelHexEnd(fd, streamed->restart, &streamed->end) ||
          !streamed->end.known))) {
      return 0;
    }
    std::unique_ptr<IntelHexFileSource> records(new IntelHexFileSource);
    records->reader.inputName = input.operand;
    if (!records->Start(opened.stream)) {
      return 0;
    }
    streamed->intelHex = records.get();
    streamed->runs = std::move(records);
  } else if (opened.format == ImageFormat::ELF) {
    if (input.hasAddress) {
      return 0;  // moved: the image knows its lowest address
    }
    std::unique_ptr<ElfFileSource> elf(new ElfFileSource);
    if (!elf->Open(fd)) {
      if (elf->Overlapping()) {
        return 0;  // the image compares what the pieces share
      }
      // Final, unlike the 0 of the other branches: the message is out, so Read() must not go on to
      // the image and print a second one.
      FailWithFinding(input.operand, elf->report, messages);
      return -1;
    }
    loaded->hasStart = elf->hasStart;
    loaded->start = elf->startAddress;
    loaded->wideEntry = elf->entryPoint > 0xFFFFFFFF ? elf->entryPoint : 0;
    // Copied, with the start above, before `elf` is moved away. `restart` stays -1 for ELF and raw
    // inputs, so LoadAgain() refuses them.
    streamed->ranges = elf->ranges;
    streamed->runs = std::move(elf);
  } else if (input.hasAddress && Raw(opened.format)) {
    struct stat info;
    const off_t at = ftello(opened.stream);
    if (fstat(fd, &info) != 0 || at < 0 || at > info.st_size) {
      return 0;
    }
    // Counted from where the stream stands, so a standard input already partly read gives only its
    // remainder.
    const auto size = static_cast<uint64_t>(info.st_size - at);
    // Files of /proc report no size; bytes past FFFFFFFF are refused as
    // the image refuses them.
    if (size == 0 || size - 1 > uint64_t{0xFFFFFFFF} - input.address) {
      return 0;
    }
    // Both ends are inclusive. At FFFFFFF0, 16 bytes end at FFFFFFFF and pass the check above; 17
    // do not, so the cast loses nothing.
    streamed->ranges.push_back(
        {input.address, static_cast<uint32_t>(input.address + size - 1)});
    streamed->runs.reset(
        new BinaryStreamSource(opened.stream, input.address, size));
    loaded->raw = true;
  } else {
    return 0;
  }
  // The sources hold the bare stream, which moving its owner does not change. `opened` is declared
  // before `runs` in StreamedInput, so the file is closed after the runs are gone.
  streamed->opened = std::move(opened);
  loaded->streamed = std::move(streamed);
  return 1;
}

// Reads the opened input into `loaded->image`, through the table of
// formats; false with the message printed.
bool ReadOpened(const InputOperand& input, PeekedInput& opened,
                const Messages& messages, LoadedInput* loaded) {
  const std::string& name = input.operand;
  const FileFormat* format = FileFormatOf(opened.format);
  if (Raw(opened.format)) {
    if (!input.hasAddress) {
      messages.FailFormat(MSG_UNKNOWN_KIND, name.c_str(), KnownKinds().c_str(),
                          input.path.c_str());
      return false;
    }
    // The row may have been null until here, and format->read() below needs one.
    format = FileFormatOf(ImageFormat::BINARY);
  }
  ReadSettings settings;
  settings.name = name;
  settings.address = input.address;
  settings.wordBytes = input.wordBytes;
  settings.bigEndian = input.bigEndian;
  ImageFile file;
  if (!format->read(opened.stream, settings, &file)) {
    const Finding* finding =
        file.report.kept.empty() ? nullptr : &file.report.kept.front();
    // The report can be empty after a failure, hence the null test; FailWithFinding() then says
    // "memory error".
    if (format->id == ImageFormat::BINARY && finding != nullptr &&
        finding->code == FindingCode::PAST_END) {
      messages.FailFormat(MSG_INPUT_PAST_END, name.c_str(), input.address);
    } else {
      FailWithFinding(name, file.report, messages);
    }
    return false;
  }
  WarnCutShort(name, file.report);
  loaded->hasStart = file.image.hasStart;
  loaded->start = file.image.start;
  loaded->wideEntry = file.entryPoint > 0xFFFFFFFF ? file.entryPoint : 0;
  // Both pairs are filled only when there are two addresses, so TwoStartsRefusal() need only test
  // the second line.
  if (file.otherStartLine != 0) {
    loaded->startLines[0] = file.startLine;
    loaded->starts[0] = file.image.start;
    loaded->startLines[1] = file.otherStartLine;
    loaded->starts[1] = file.otherStart;
  }
  loaded->raw = format->id == ImageFormat::BINARY;
  loaded->image = std::move(file.image);
  return true;
}

// Reads one input into `loaded`, or opens it for its runs as `streaming`
// allows; false with the message printed.
bool Read(const InputOperand& input, const Messages& messages,
          LoadedInput* loaded, Streaming streaming) {
  PeekedInput opened;
  if (const char* refusal = OpenAndPeek(input.path, &opened)) {
    messages.FailFormat(MSG_INPUT_FINDING, input.operand.c_str(), refusal);
    return false;
  }
  if (input.format != nullptr) {
    opened.format = input.format->id;  // -I: the content is not asked
  }
  // After 0 `opened` is still whole and is read below; 1 and -1 both end here, as success and
  // failure.
  const int streamed = Stream(input, opened, messages, streaming, loaded);
  if (streamed != 0) {
    return streamed > 0;
  }
  return ReadOpened(input, opened, messages, loaded);
}

// Moves a loaded input so that its lowest address is `input.address`; false
// with the message printed.
bool MoveTo(const InputOperand& input, const Messages& messages,
            LoadedInput* loaded) {
  MemoryImage& image = loaded->image;
  // The image carries the start through Move(), and it is read back below.
  image.hasStart = loaded->hasStart;
  image.start = loaded->start;
  if (image.Empty()) {
    return true;
  }
  // Signed, as a move can go down: from 8000 to 1000 it is -7000.
  const int64_t delta = int64_t{input.address} - int64_t{image.Lowest()};
  const uint64_t highest =
      uint64_t{image.Highest()} + static_cast<uint64_t>(delta);
  // Bytes from 1000 to 1FFF moved to FFFFF800 would end at 1000007FF and are refused. The low end
  // needs no test, since it lands on the given address.
  if (int64_t{image.Highest()} + delta > int64_t{0xFFFFFFFF}) {
    messages.FailFormat(MSG_MOVE_PAST_END, input.operand.c_str(),
                        image.Lowest(), input.address,
                        static_cast<unsigned long long>(highest));
    return false;
  }
  // The start may lie outside the bytes, so both ends are tested: with the lowest byte at 1000
  // moved to 200, a start of 500 would fall below 0.
  if (loaded->hasStart && (int64_t{loaded->start} + delta < 0 ||
                           int64_t{loaded->start} + delta > 0xFFFFFFFF)) {
    messages.FailFormat(MSG_MOVE_START_OUT, input.operand.c_str(),
                        loaded->start, image.Lowest(), input.address);
    return false;
  }
  if (!image.Move(delta)) {
    messages.FailFormat(MSG_INPUT_FINDING, input.operand.c_str(),
                        MSG_MEMORY_ERROR);
    return false;
  }
  loaded->start = image.start;
  return true;
}

}  // namespace

bool LoadInput(const InputOperand& input, const Messages& messages,
               LoadedInput* loaded, Streaming streaming) {
  if (!Read(input, messages, loaded, streaming)) {
    return false;
  }
  // Raw bytes were placed at their address while being read. Of the other formats, none is
  // streamed when an address is given, so MoveTo() finds the bytes in the image.
  return !input.hasAddress || loaded->raw || MoveTo(input, messages, loaded);
}

bool LoadAgain(const InputOperand& input, const Messages& messages,
               LoadedInput* loaded) {
  // `loaded` must hold a streamed input. It is taken out first because the reset below would
  // destroy it and close its file.
  std::unique_ptr<StreamedInput> streamed = std::move(loaded->streamed);
  *loaded = LoadedInput();
  PeekedInput opened = std::move(streamed->opened);
  const int64_t restart = streamed->restart;
  // The old runs go before the seek, as they use the same stream; `opened` was moved out and keeps
  // the file open.
  streamed.reset();  // its reading, done
  if (restart < 0 || fseeko(opened.stream, restart, SEEK_SET) != 0) {
    messages.FailFormat(MSG_INPUT_FINDING, input.operand.c_str(),
                        MSG_READ_ERROR);
    return false;
  }
  // Seeking back clears the end-of-file mark but not an error mark, which would make the new
  // reading look failed.
  std::clearerr(opened.stream);
  // Not moved: a moved input is not streamed.
  return ReadOpened(input, opened, messages, loaded);
}

std::string TwoStartsRefusal(const std::string& name,
                             const IntelHexReader& reader) {
  if (reader.otherStartLine == 0) {
    return std::string();
  }
  return Format(MSG_INPUT_TWO_STARTS, name.c_str(), reader.startLine,
                reader.startAddress, reader.otherStartLine,
                reader.otherStartAddress);
}

// MoveTo() leaves `starts` alone, so the message gives the addresses as they stand on the lines it
// names.
std::string TwoStartsRefusal(const std::string& name,
                             const LoadedInput& loaded) {
  if (loaded.startLines[1] == 0) {
    return std::string();
  }
  return Format(MSG_INPUT_TWO_STARTS, name.c_str(), loaded.startLines[0],
                loaded.starts[0], loaded.startLines[1], loaded.starts[1]);
}

}  // namespace trellic
