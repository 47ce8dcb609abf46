// COE files from a memory image.

#include "src/formats/coe/coe.h"

#include <cstdio>
#include <cstring>

#include "src/formats/rows.h"
#include "src/formats/text/hex_digits.h"
#include "src/formats/text/word_runs.h"
#include "src/io/block_output.h"

namespace trellic {
namespace internal {

namespace {

// Writes an image as the text of a COE file: two fixed opening lines, then a word a line in
// hexadecimal. WriteCoe checks the image and works out the word layout first, then hands
// WriteWords to WriteBody as the function that fills the stream. ForEachWordRun gives runs of
// equal words, which are written out one by one because the format has no repeats.
WriteOutcome WriteWords(const MemoryImage& image, const WordMemory& memory,
                        const WriteSettings& settings, FILE* output) {
  const bool crlf = settings.lineEnd != LINE_END_LF;
  const char* end = crlf ? "\r\n" : "\n";
  BlockOutput out(output);
  if (!out.HasMemory()) {
    return WriteOutcome::NO_MEMORY;
  }
  char* at = out.Room(128);
  at += std::snprintf(
      at, 128,
      "memory_initialization_radix=16;%smemory_initialization_vector=%s", end,
      end);
  out.Advance(at);
  const int width = memory.wordBytes;
  // The words are written one behind: the last ends with ";", not ",".
  bool held = false;
  uint64_t last = 0;
  const auto word = [&](uint64_t value, char after) {
    // Enough for a word of 8 bytes, two digits each, and the separator, '\r' and '\n'.
    char* line = out.Room(2 * 8 + 3);
    // From the top byte down: with a width of 4, 0x20005000 is shifted by 24, 16, 8 and 0 and
    // gives 20, 00, 50, 00.
    for (int byte = width - 1; byte >= 0; --byte) {
      EncodeHexByte(line, static_cast<uint8_t>(value >> (8 * byte)));
      line += 2;
    }
    *line++ = after;
    if (crlf) {
      *line++ = '\r';
    }
    *line++ = '\n';
    out.Advance(line);
  };
  ForEachWordRun(image, memory, settings.fill,
                 [&](uint64_t, uint64_t value, uint64_t count) {
                   for (uint64_t i = 0; i < count; ++i) {
                     if (held) {
                       word(last, ',');
                     }
                     held = true;
                     last = value;
                   }
                   return true;
                 });
  if (held) {
    word(last, ';');
  } else {
    // Without any words the list is still closed. The longest text, ";\r\n", and the zero snprintf
    // adds fill the 4 characters exactly.
    at = out.Room(4);
    at += std::snprintf(at, 4, ";%s", end);
    out.Advance(at);
  }
  return out.Flush() ? WriteOutcome::WRITTEN : WriteOutcome::FAILED;
}

}  // namespace

bool WriteCoe(const MemoryImage& image, const WriteSettings& settings,
              const char* path, FILE* output, FindingList* findings) {
  if (!ImageHasItsBytes(image, findings)) {
    return false;
  }
  WordMemory memory;
  if (!MemoryOf(image, settings, &memory, findings)) {
    return false;
  }
  const auto body = [&](FILE* stream) {
    return WriteWords(image, memory, settings, stream);
  };
  return WriteBody(path, output, findings, body);
}

}  // namespace internal
}  // namespace trellic
