// Writing: the input goes to the library as a stream where it can (a
// regular file with a size), so only a block of it is held; standard input
// and files that report no size are read whole first.

#include <sys/stat.h>

#include <string>
#include <vector>

#include "srecord/srecord_file.h"
#include "tools/trellic/input.h"
#include "tools/trellic/modes.h"

namespace {

void Configure(SRecordFile& file, const Settings& settings,
               const WritePlan& plan) {
  file.header = reinterpret_cast<const uint8_t*>(settings.header.data());
  file.headerLength = static_cast<int32_t>(settings.header.size());
  file.dataType = plan.dataType;
  file.trailerType = plan.trailerType;
  file.trailerType2 = 0;
  file.startAddress = settings.StartAddress();
  file.countType = plan.countType;
  file.lineEnd = settings.lineEnd;
}

// Writes to the output path, or to the standard output the command was
// given (never reopened, so that ">>log" appends). Returns non-zero on
// success; the library has reported a failure.
int Write(SRecordFile& file, const Settings& settings) {
  if (settings.OutputIsStandardOutput()) {
    file.errorStream = stderr;
    return file.WriteTo(stdout, settings.output.c_str());
  }
  return file.WriteFile(settings.output.c_str());
}

int WriteFromMemory(const std::vector<uint8_t>& bytes, const Settings& settings,
                    const Messages& messages) {
  WritePlan plan;
  std::string refusal;
  if (!PlanWriting(settings, bytes.size(), &plan, &refusal)) {
    return messages.Fail(refusal.c_str());
  }
  // An empty image still needs a valid pointer.
  static const uint8_t NOTHING[1] = {0};
  SRecordLoadImageFile file(
      settings.address, bytes.empty() ? NOTHING : bytes.data(),
      static_cast<int32_t>(bytes.size()), settings.recordBytes);
  Configure(file, settings, plan);
  return Write(file, settings) ? 0 : 1;
}

}  // namespace

int WriteMode(const Settings& settings, const Messages& messages) {
  std::vector<uint8_t> bytes;
  if (settings.input == "-") {
    const ReadResult result = ReadWhole(stdin, &bytes);
    if (result != ReadResult::OK) {
      return messages.Fail(ReadResultMessage(result));
    }
    return WriteFromMemory(bytes, settings, messages);
  }

  const FilePointer input(std::fopen(settings.input.c_str(), "rb"));
  if (input == nullptr) {
    return messages.Fail(MSG_FILE_NOT_FOUND);
  }
  // The length comes from the descriptor. Pipes, sockets and devices have
  // none to give, and must not pass for an empty image.
  struct stat info;
  if (fstat(fileno(input.get()), &info) != 0) {
    return messages.Fail(MSG_MEMORY_ERROR);
  }
  if (S_ISDIR(info.st_mode)) {
    return messages.Fail(MSG_READ_ERROR);
  }
  if (!S_ISREG(info.st_mode)) {
    return messages.Fail(MSG_MEMORY_ERROR);
  }
  if (static_cast<uint64_t>(info.st_size) > MAX_INPUT_BYTES) {
    return messages.Fail(MSG_FILE_TOO_LARGE);
  }
  if (info.st_size == 0) {
    // Files of /proc and /sys report no size but have content.
    const ReadResult result = ReadWhole(input.get(), &bytes);
    if (result != ReadResult::OK) {
      return messages.Fail(ReadResultMessage(result));
    }
    return WriteFromMemory(bytes, settings, messages);
  }

  const auto length = static_cast<uint64_t>(info.st_size);
  WritePlan plan;
  std::string refusal;
  if (!PlanWriting(settings, length, &plan, &refusal)) {
    return messages.Fail(refusal.c_str());
  }
  // Writing to a new file and renaming it over the output lets the same
  // path be named twice: the input is read from the file it was.
  SRecordStreamImageFile file(input.get(), settings.address,
                              static_cast<int32_t>(length),
                              settings.recordBytes);
  Configure(file, settings, plan);
  const int written = Write(file, settings);
  if (file.readFailed) {
    return messages.Fail(MSG_READ_ERROR);
  }
  return written ? 0 : 1;
}
