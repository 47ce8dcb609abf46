// The words of a memory, from an image: what the writers of memory
// initialisation files (MIF, COE) share. Not installed.

#ifndef SRC_FORMATS_TEXT_WORD_RUNS_H_
#define SRC_FORMATS_TEXT_WORD_RUNS_H_

#include <cstdint>

#include "srecord/findings.h"
#include "srecord/formats.h"
#include "srecord/memory_image.h"

namespace trellic {
namespace internal {

// A memory of `depth` words of `wordBytes` bytes, word 0 at `base`.
struct WordMemory {
  uint32_t base = 0;
  int32_t wordBytes = 1;
  uint64_t depth = 0;
};

// The memory that holds `image` from settings.first on, up to its highest
// address (a part word at the end is a whole word, filled out). False with
// the finding (a width of no word: INVALID_RECORD; data below the first
// address: BELOW_BASE) in `findings`.
inline bool MemoryOf(const MemoryImage& image, const WriteSettings& settings,
                     WordMemory* memory, FindingList* findings) {
  const int32_t width = settings.wordBytes;
  if (width != 1 && width != 2 && width != 4 && width != 8) {
    findings->Add(FindingCode::INVALID_RECORD, 0);
    return false;
  }
  memory->base = settings.first;
  memory->wordBytes = width;
  memory->depth = 0;
  if (image.Empty()) {
    return true;
  }
  if (image.Lowest() < settings.first) {
    findings->Add(FindingCode::BELOW_BASE, 0, {image.Lowest(), settings.first});
    return false;
  }
  const uint64_t bytes = uint64_t{image.Highest()} - settings.first + 1;
  memory->depth =
      (bytes + static_cast<uint64_t>(width) - 1) / static_cast<uint64_t>(width);
  return true;
}

// Calls emit(index, value, count) for each run of words of one value, in
// order, from word 0 to the last: a word's bytes most significant first
// (the byte at its lowest address is its highest), `fill` where the image
// holds none. A gap costs one call, however long. Stops, returning false,
// as soon as emit() does.
template <typename Emit>
bool ForEachWordRun(const MemoryImage& image, const WordMemory& memory,
                    uint8_t fill, Emit&& emit) {
  const auto width = static_cast<uint64_t>(memory.wordBytes);
  uint64_t fillWord = 0;
  for (uint64_t i = 0; i < width; ++i) {
    fillWord = (fillWord << 8) | fill;
  }
  uint64_t runValue = 0;
  uint64_t runFirst = 0;
  uint64_t runCount = 0;
  const auto add = [&](uint64_t value, uint64_t count) {
    if (runCount > 0 && value == runValue) {
      runCount += count;
      return true;
    }
    if (runCount > 0 && !emit(runFirst, runValue, runCount)) {
      return false;
    }
    runFirst += runCount;
    runValue = value;
    runCount = count;
    return true;
  };
  uint64_t index = 0;
  while (index < memory.depth) {
    const uint64_t address = memory.base + index * width;
    const MemoryImage::HeldRun run = image.FindRun(address);
    uint64_t words = 0;
    if (run.first >= address + width) {
      // A gap of whole words, up to the word that holds the run's first
      // byte.
      words = (run.first - address) / width;
      if (words > memory.depth - index) {
        words = memory.depth - index;
      }
      if (!add(fillWord, words)) {
        return false;
      }
    } else if (run.first <= address && run.end >= address + width) {
      // Whole words inside the run.
      words = (run.end - address) / width;
      if (words > memory.depth - index) {
        words = memory.depth - index;
      }
      for (uint64_t w = 0; w < words; ++w) {
        uint64_t value = 0;
        for (uint64_t b = 0; b < width; ++b) {
          value = (value << 8) |
                  (run.isFill ? run.fillValue
                              : run.bytes[address - run.first + w * width + b]);
        }
        if (!add(value, 1)) {
          return false;
        }
      }
    } else {
      // A word partly held: byte by byte (none past FFFFFFFF).
      uint64_t value = 0;
      for (uint64_t b = 0; b < width; ++b) {
        const uint64_t at = address + b;
        value =
            (value << 8) |
            (at <= 0xFFFFFFFFu ? image.ByteAt(static_cast<uint32_t>(at), fill)
                               : fill);
      }
      words = 1;
      if (!add(value, 1)) {
        return false;
      }
    }
    index += words;
  }
  return runCount == 0 || emit(runFirst, runValue, runCount);
}

}  // namespace internal
}  // namespace trellic

#endif  // SRC_FORMATS_TEXT_WORD_RUNS_H_
