// --compare: whether two inputs hold the same bytes at the same addresses
// and the same start address, and where they do not.

#include <cstdio>
#include <string>
#include <vector>

#include "srecord/image_operations.h"
#include "tools/trellic/load_input.h"
#include "tools/trellic/modes.h"

namespace trellic {

namespace {

// Differences listed; the rest are counted.
constexpr size_t LISTED = 10;
// Bytes of a difference shown for each side.
constexpr uint32_t SHOWN = 16;

std::string StartText(const LoadedInput& input) {
  if (!input.hasStart) {
    return REPORT_NO_START_ADDRESS;
  }
  // Eight hex digits and the terminator take 9 of the 16 bytes, so no 32-bit address is cut short.
  char text[16];
  std::snprintf(text, sizeof text, "%08X", input.start);
  return text;
}

// "01 02 03", the first SHOWN bytes of `range`, "..." if there are more.
std::string BytesText(const MemoryImage& image, const ImageRange& range) {
  // Widened before the subtraction because both ends are inclusive: 00000000 to FFFFFFFF is 2^32
  // bytes, which would wrap to 0 in 32 bits.
  const uint64_t size = uint64_t{range.last} - range.first + 1;
  const auto shown = static_cast<uint32_t>(size < SHOWN ? size : SHOWN);
  uint8_t bytes[SHOWN];
  image.Copy(range.first, shown, bytes, 0);
  std::string text;
  for (uint32_t i = 0; i < shown; ++i) {
    // Exactly a space, two digits and the terminator; the first piece has no space and needs one
    // less.
    char piece[4];
    std::snprintf(piece, sizeof piece, "%s%02X", i == 0 ? "" : " ", bytes[i]);
    text += piece;
  }
  // A range of 20 bytes gives 16 pairs and the dots, one of 16 bytes just its pairs.
  return size > shown ? text + " ..." : text;
}

}  // namespace

int CompareMode(const Settings& settings, const Messages& messages) {
  LoadedInput sides[2];
  for (int i = 0; i < 2; ++i) {
    const InputOperand& input = settings.inputs[static_cast<size_t>(i)];
    if (!LoadInput(input, messages, &sides[i]) ||
        (!settings.ignoreStart &&
         !EntryFits(input, sides[i], true, messages))) {
      return COMPARE_TROUBLE;
    }
    // The comparison needs the bytes, not where they came from: the first
    // side is held in less memory while the second is read.
    sides[i].image.DropOrigins();
    // An input whose start records give two addresses has no one start to
    // compare.
    const LoadedInput& side = sides[i];
    if (!settings.ignoreStart && side.startLines[1] != 0) {
      messages.FailFormat(
          MSG_COMPARE_TWO_STARTS,
          settings.inputs[static_cast<size_t>(i)].operand.c_str(),
          side.startLines[0], side.starts[0], side.startLines[1],
          side.starts[1]);
      return COMPARE_TROUBLE;
    }
  }
  ImageComparison comparison;
  if (!CompareImages(sides[0].image, sides[1].image, LISTED, &comparison)) {
    messages.Fail(MSG_MEMORY_ERROR);
    return COMPARE_TROUBLE;
  }
  FILE* to = stdout;
  const char* const names[2] = {settings.inputs[0].operand.c_str(),
                                settings.inputs[1].operand.c_str()};
  for (int i = 0; i < 2; ++i) {
    std::vector<ImageRange> ranges;
    if (!sides[i].image.Ranges(&ranges)) {
      messages.Fail(MSG_MEMORY_ERROR);
      return COMPARE_TROUBLE;
    }
    const auto bytes = static_cast<unsigned long long>(sides[i].image.Size());
    const auto count = static_cast<unsigned long long>(ranges.size());
    std::fprintf(to, REPORT_SIDE, names[i], bytes,
                 Counted(bytes, REPORT_WORD_BYTE, REPORT_WORD_BYTES), count,
                 Counted(count, REPORT_WORD_RANGE, REPORT_WORD_RANGES),
                 StartText(sides[i]).c_str());
    std::fputc('\n', to);
  }
  for (const ImageDifference& difference : comparison.differences) {
    const auto size = static_cast<unsigned long long>(
        uint64_t{difference.range.last} - difference.range.first + 1);
    if (difference.kind == ImageDifference::DIFFERENT) {
      std::fprintf(to, REPORT_DIFFER, difference.range.first,
                   difference.range.last, size,
                   Counted(size, REPORT_WORD_BYTE, REPORT_WORD_BYTES));
      std::fputc('\n', to);
      for (int i = 0; i < 2; ++i) {
        std::fprintf(to, REPORT_DIFFER_BYTES, names[i],
                     BytesText(sides[i].image, difference.range).c_str());
        std::fputc('\n', to);
      }
    } else {
      std::fprintf(
          to, REPORT_ONLY_IN,
          names[difference.kind == ImageDifference::ONLY_FIRST ? 0 : 1],
          difference.range.first, difference.range.last, size,
          Counted(size, REPORT_WORD_BYTE, REPORT_WORD_BYTES));
      std::fputc('\n', to);
    }
  }
  if (comparison.more > 0) {
    const auto more = static_cast<unsigned long long>(comparison.more);
    std::fprintf(
        to, REPORT_MORE_DIFFERENCES, more,
        Counted(more, REPORT_WORD_DIFFERENCE, REPORT_WORD_DIFFERENCES));
    std::fputc('\n', to);
  }
  // A start address on one side only is reported, not a difference: many
  // writers leave it out (Intel HEX without a start record, an ELF entry
  // of 0), and the bytes are what is flashed. Two that differ are one.
  const bool oneStart = sides[0].hasStart != sides[1].hasStart;
  const bool startsDiffer = !settings.ignoreStart && sides[0].hasStart &&
                            sides[1].hasStart &&
                            sides[0].start != sides[1].start;
  if (startsDiffer || (oneStart && !settings.ignoreStart)) {
    std::fprintf(to, REPORT_STARTS_DIFFER, names[0],
                 StartText(sides[0]).c_str(), names[1],
                 StartText(sides[1]).c_str());
    std::fputc('\n', to);
  }
  const bool same = comparison.Same() && !startsDiffer;
  std::fputs(same ? REPORT_SAME : REPORT_DIFFERENT, to);
  std::fputc('\n', to);
  if (std::fflush(to) != 0 || std::ferror(to)) {
    Messages(stderr).Fail(MSG_REPORT_NOT_WRITTEN);
    return COMPARE_TROUBLE;
  }
  return same ? 0 : 1;
}

}  // namespace trellic
