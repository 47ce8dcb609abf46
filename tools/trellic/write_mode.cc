// Writing: the input goes to the library as a stream where it can (a
// regular file with a size), so only a block of it is held; a pipe, and a
// file that reports no size, is read into a memory image first, which
// holds its bytes and no more.

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "srecord/binary_image.h"
#include "srecord/formats.h"
#include "srecord/srecord_image_writer.h"
#include "tools/trellic/input.h"
#include "tools/trellic/modes.h"

namespace trellic {

namespace {

// The runs of another source, every address `delta` higher: an input read
// into an image at 0 is written at its load address.
class MovedRuns : public ByteSource {
 public:
  MovedRuns(ByteSource& runs, uint32_t delta) : runs_(runs), delta_(delta) {}
  bool NextRun(uint32_t* address, const uint8_t** data,
               uint32_t* length) override {
    if (!runs_.NextRun(address, data, length)) {
      return false;
    }
    *address += delta_;
    return true;
  }
  bool Failed() const override { return runs_.Failed(); }

 private:
  ByteSource& runs_;
  uint32_t delta_;
};

// "an ELF file", "an S-record file", "a TI-TXT file": a kind of the table
// with its article. A kind spelt in capitals (its letters said one by one)
// takes "an" by the letter's sound, a word by its first letter.
std::string KindWithArticle(const char* kind) {
  const std::string text = kind;
  const bool letters =
      text.size() > 1 &&
      (text[1] == '-' || std::isupper(static_cast<unsigned char>(text[1])));
  const char first =
      static_cast<char>(std::toupper(static_cast<unsigned char>(text[0])));
  const bool vowel = std::strchr(letters ? "AEFHILMNORSX" : "AEIOU", first);
  return (vowel ? "an " : "a ") + text + " file";
}

// Warns on standard error if the input, given as raw bytes without -I,
// begins as a file of a kind the table tells (`bytes`, its first
// `length`): its bytes are written all the same, as asked.
void WarnOfKind(const Settings& settings, const uint8_t* bytes, size_t length) {
  if (settings.inputFormat != nullptr) {
    return;
  }
  const FileFormat* row = FileFormatOf(GuessImageFormat(bytes, length));
  if (row == nullptr || row->id == ImageFormat::BINARY || !Recognised(*row)) {
    return;
  }
  const char* name =
      settings.input == "-" ? "- (standard input)" : settings.input.c_str();
  // A kind of records is read as records: "S-record" as "S-records".
  std::string as = row->kind;
  if (as.size() > 6 && as.compare(as.size() - 6, 6, "record") == 0) {
    as += 's';
  }
  Messages(stderr).FailFormat(
      MSG_RAW_OF_KIND, name, KindWithArticle(row->kind).c_str(),
      settings.output.c_str(), settings.input.c_str(), as.c_str());
}

// Writes `runs` (the input's bytes at their addresses, `length` of them)
// to the output. The library reports its own failures; a failed input is
// "read error".
int Write(ByteSource& runs, uint64_t length, const Settings& settings,
          const Messages& messages) {
  WritePlan plan;
  std::string refusal;
  if (!PlanWriting(settings, length, &plan, &refusal)) {
    return messages.Fail(refusal.c_str());
  }
  SRecordImageWriter file(runs, settings.recordBytes);
  SetUpSRecordWriter(settings, plan, settings.StartAddress(), &file);
  if (settings.MessagesToStandardError()) {
    file.errorStream = stderr;
  }
  const int written = WriteOutput(file, settings);
  if (file.SourceFailed()) {
    return messages.Fail(MSG_READ_ERROR);
  }
  return written ? 0 : 1;
}

// An input with no size to tell (a pipe, a file of /proc): read whole into
// an image at 0, then written at the load address. Moved there when it
// fits, the image is written as one held in memory, which the writer
// spends no further buffers on; one that does not fit is refused as
// Write() refuses it.
int WriteRead(FILE* input, const Settings& settings, const Messages& messages) {
  MemoryImage image;
  uint64_t length = 0;
  const ReadResult result = ReadWholeIntoImage(input, &image, &length);
  if (result != ReadResult::OK) {
    return messages.Fail(ReadResultMessage(result));
  }
  {
    MemoryImage::Reader first(image);
    uint32_t address = 0;
    const uint8_t* data = nullptr;
    uint32_t held = 0;
    if (first.NextRun(&address, &data, &held) && address == 0) {
      WarnOfKind(settings, data,
                 held < FORMAT_PEEK_BYTES ? held : FORMAT_PEEK_BYTES);
    }
  }
  const bool fits =
      length > 0 && uint64_t{settings.address} + length - 1 <= 0xFFFFFFFFu;
  if (fits && settings.address != 0 && !image.Move(settings.address)) {
    return messages.Fail(MSG_MEMORY_ERROR);
  }
  MemoryImage::Reader runs(image);
  MovedRuns moved(runs, fits ? 0 : settings.address);
  return fits ? Write(runs, length, settings, messages)
              : Write(moved, length, settings, messages);
}

}  // namespace

void SetUpSRecordWriter(const Settings& settings, const WritePlan& plan,
                        uint32_t start, SRecordImageWriter* writer) {
  writer->header = reinterpret_cast<const uint8_t*>(settings.header.data());
  writer->headerLength = static_cast<int32_t>(settings.header.size());
  writer->dataType = plan.dataType;
  writer->trailerType = plan.trailerType;
  writer->startAddress = start;
  writer->countType = plan.countType;
  writer->lineEnd = settings.lineEnd;
}

int WriteMode(const Settings& settings, const Messages& messages) {
  FilePointer file;
  FILE* input = stdin;
  if (settings.input != "-") {
    file.reset(std::fopen(settings.input.c_str(), "rb"));
    if (file == nullptr) {
      return messages.Fail(MSG_FILE_NOT_FOUND);
    }
    input = file.get();
  }
  // The length comes from the descriptor. Pipes, sockets and devices named
  // as a file have none to give, and must not pass for an empty image.
  struct stat info;
  const bool known = fstat(fileno(input), &info) == 0;
  if (known && S_ISDIR(info.st_mode)) {
    return messages.Fail(MSG_READ_ERROR);
  }
  const bool regular = known && S_ISREG(info.st_mode);
  if (!regular) {
    // A named pipe (mkfifo, a shell's <(...), /dev/stdin on a pipe) ends,
    // and is read whole as standard input is; a device named as a file
    // may never end.
    if (input == stdin || (known && S_ISFIFO(info.st_mode))) {
      return WriteRead(input, settings, messages);
    }
    return messages.Fail(MSG_MEMORY_ERROR);
  }
  const off_t at = ftello(input);
  const uint64_t left =
      static_cast<uint64_t>(info.st_size) -
      (at > 0 && at <= info.st_size ? static_cast<uint64_t>(at) : 0);
  // A regular file is streamed, never held: it may hold anything that
  // fits below FFFFFFFF from the load address (PlanWriting() refuses the
  // rest as running past it), as -o FILE@ADDR takes it.
  if (left == 0) {
    // Files of /proc and /sys report no size but have content.
    return WriteRead(input, settings, messages);
  }
  // Writing to a new file and renaming it over the output lets the same
  // path be named twice: the input is read from the file it was.
  std::string refusal;
  WritePlan plan;
  if (!PlanWriting(settings, left, &plan, &refusal)) {
    return messages.Fail(refusal.c_str());
  }
  {
    std::vector<uint8_t> first(left < FORMAT_PEEK_BYTES ? left
                                                        : FORMAT_PEEK_BYTES);
    const ssize_t got =
        pread(fileno(input), first.data(), first.size(), at > 0 ? at : 0);
    if (got > 0) {
      WarnOfKind(settings, first.data(), static_cast<size_t>(got));
    }
  }
  BinaryStreamSource runs(input, settings.address, left);
  return Write(runs, left, settings, messages);
}

}  // namespace trellic
