// How trellic gets at its input.

#ifndef TOOLS_TRELLIC_INPUT_H_
#define TOOLS_TRELLIC_INPUT_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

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

// The message for a result other than OK.
const char* ReadResultMessage(ReadResult result);

struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};
using FilePointer = std::unique_ptr<FILE, FileCloser>;

#endif  // TOOLS_TRELLIC_INPUT_H_
