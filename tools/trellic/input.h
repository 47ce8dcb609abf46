// How trellic gets at its input.

#ifndef TOOLS_TRELLIC_INPUT_H_
#define TOOLS_TRELLIC_INPUT_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "srecord/image_format.h"
#include "srecord/memory_image.h"

namespace trellic {

// Opens /dev/null on each of descriptors 0, 1 and 2 that is closed, before
// anything else is opened: otherwise the input file could get number 1 and
// be overwritten as standard output. Each is opened the other way round (0
// for writing, 1 and 2 for reading), so that reading a closed standard
// input or writing to a closed standard output fails instead of passing
// for an empty input or a written output. Returns false if one cannot be
// opened.
bool MakeStandardDescriptorsValid();

// The most bytes an input may hold: the library's lengths are int32_t.
constexpr uint64_t MAX_INPUT_BYTES = 0x7FFFFFFF;

enum class ReadResult {
  OK,
  READ_ERROR,
  TOO_LARGE,  // over MAX_INPUT_BYTES
  NO_MEMORY,
};

// Reads `input` from where it stands to its end into `bytes`.
ReadResult ReadWhole(FILE* input, std::vector<uint8_t>* bytes);

// Reads `input` from where it stands to its end into `image` at address 0
// on (its pages hold the bytes, with no room to grow), at most
// MAX_INPUT_BYTES; `*length` gets the bytes read.
ReadResult ReadWholeIntoImage(FILE* input, MemoryImage* image,
                              uint64_t* length);

// The message for a result other than OK.
const char* ReadResultMessage(ReadResult result);

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<FILE, FileCloser>;

// An input opened for reading, its first bytes looked at.
struct PeekedInput {
  // The file a replaying stream reads from, closed after it.
  FilePointer keep;
  // Owns what was opened here; null for standard input read as it is.
  FilePointer owned;
  // Delivers every byte from the first: a pipe replays what was looked at.
  FILE* stream = nullptr;
  ImageFormat format = ImageFormat::EMPTY;
  // A regular file: its descriptor can be read at any offset.
  bool regular = false;
};

// Opens `path` ("-": standard input), looks at its first bytes and tells
// their format. Returns null, or the message why the input cannot be had:
// MSG_FILE_NOT_FOUND, MSG_PERMISSION_DENIED or the system's text of another
// failure to open it, MSG_READ_ERROR (a folder, a read error),
// MSG_MEMORY_ERROR. The text stays valid until the next call.
const char* OpenAndPeek(const std::string& path, PeekedInput* input);

}  // namespace trellic

#endif  // TOOLS_TRELLIC_INPUT_H_
