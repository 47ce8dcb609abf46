// Writing: the input goes to the library as a stream where it can (a
// regular file with a size), so only a block of it is held; a pipe, and a
// file that reports no size, is read into a memory image first, which
// holds its bytes and no more.

#include <sys/stat.h>

#include <string>

#include "srecord/binary_image.h"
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
    if (input == stdin) {
      return WriteRead(input, settings, messages);
    }
    return messages.Fail(MSG_MEMORY_ERROR);
  }
  const off_t at = ftello(input);
  const uint64_t left =
      static_cast<uint64_t>(info.st_size) -
      (at > 0 && at <= info.st_size ? static_cast<uint64_t>(at) : 0);
  if (left > MAX_INPUT_BYTES) {
    return messages.Fail(MSG_FILE_TOO_LARGE);
  }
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
  BinaryStreamSource runs(input, settings.address, left);
  return Write(runs, left, settings, messages);
}

}  // namespace trellic
