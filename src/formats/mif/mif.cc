// MIF files from a memory image.

#include "src/formats/mif/mif.h"

#include <cinttypes>
#include <cstdio>

#include "src/formats/rows.h"
#include "src/formats/text/word_runs.h"
#include "src/io/block_output.h"

namespace trellic {
namespace internal {

namespace {

// The digits of the highest address of a memory of `depth` words: as many
// as it needs, at least 1.
int AddressDigits(uint64_t depth) {
  int digits = 1;
  // Tests the highest index, not the depth: 16 words end at F and need 1 digit, 17 end at 10 and
  // need 2. Without the depth check, a depth of 0 would wrap to 2^64 - 1 and the shift would reach
  // 64 bits, which is undefined.
  while (depth > 1 && ((depth - 1) >> (4 * digits)) != 0) {
    ++digits;
  }
  return digits;
}

// A line of a word or a run, with its line end: "[" 8 digits ".." 8 digits
// "] : " 16 digits ";" CR LF, and room to spare.
constexpr size_t LINE_ROOM = 64;

WriteOutcome WriteLines(const MemoryImage& image, const WordMemory& memory,
                        const WriteSettings& settings, FILE* output) {
  const char* end = settings.lineEnd == LINE_END_LF ? "\n" : "\r\n";
  BlockOutput out(output);
  // Must come before the first Room(), whose result is written through at once.
  if (!out.HasMemory()) {
    return WriteOutcome::NO_MEMORY;
  }
  char* at = out.Room(256);
  at += std::snprintf(at, 256,
                      "WIDTH=%d;%sDEPTH=%" PRIu64
                      ";%sADDRESS_RADIX=HEX;%sDATA_RADIX=HEX;%sCONTENT "
                      "BEGIN%s",
                      8 * memory.wordBytes, end, memory.depth, end, end, end,
                      end);
  out.Advance(at);
  const int addressDigits = AddressDigits(memory.depth);
  const int valueDigits = 2 * memory.wordBytes;
  // Index and count are in words, not bytes, so a gap shows up here as a run of the fill value.
  ForEachWordRun(image, memory, settings.fill,
                 [&](uint64_t index, uint64_t value, uint64_t count) {
                   char* line = out.Room(LINE_ROOM);
                   if (count == 1) {
                     line += std::snprintf(
                         line, LINE_ROOM, "%0*" PRIX64 " : %0*" PRIX64 ";%s",
                         addressDigits, index, valueDigits, value, end);
                   } else {
                     // The end of the range is inclusive: index 1 with count 3 gives [1..3].
                     line += std::snprintf(
                         line, LINE_ROOM,
                         "[%0*" PRIX64 "..%0*" PRIX64 "] : %0*" PRIX64 ";%s",
                         addressDigits, index, addressDigits, index + count - 1,
                         valueDigits, value, end);
                   }
                   // The line now points past the printed text, at the NUL that snprintf added, so
                   // the NUL stays out of the output.
                   out.Advance(line);
                   return true;
                 });
  at = out.Room(16);
  at += std::snprintf(at, 16, "END;%s", end);
  out.Advance(at);
  return out.Flush() ? WriteOutcome::WRITTEN : WriteOutcome::FAILED;
}

}  // namespace

// Both refusals come before WriteBody(), so a refused image leaves the path and the output
// untouched.
bool WriteMif(const MemoryImage& image, const WriteSettings& settings,
              const char* path, FILE* output, FindingList* findings) {
  if (!ImageHasItsBytes(image, findings)) {
    return false;
  }
  WordMemory memory;
  if (!MemoryOf(image, settings, &memory, findings)) {
    return false;
  }
  // Captures locals by reference, so it must not be kept beyond this call.
  const auto body = [&](FILE* stream) {
    return WriteLines(image, memory, settings, stream);
  };
  return WriteBody(path, output, findings, body);
}

}  // namespace internal
}  // namespace trellic
