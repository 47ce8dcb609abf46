// The inputs of the -o form and of --compare, read into images.

#ifndef TOOLS_TRELLIC_LOAD_INPUT_H_
#define TOOLS_TRELLIC_LOAD_INPUT_H_

#include <cstdint>
#include <memory>
#include <vector>

#include "srecord/memory_image.h"
#include "tools/trellic/input.h"
#include "tools/trellic/messages.h"
#include "tools/trellic/options.h"

// An input written as it is read, its bytes never held whole.
struct StreamedInput {
  PeekedInput opened;
  std::unique_ptr<ByteSource> runs;
  // What the runs will fill, in order.
  std::vector<ImageRange> ranges;
};

// One input, read into its own image.
struct LoadedInput {
  MemoryImage image;
  // Instead of the image, if LoadInput() was asked to stream and could.
  std::unique_ptr<StreamedInput> streamed;
  // The start address the input carries, if any (moved with it).
  bool hasStart = false;
  uint32_t start = 0;
  // A raw binary, placed at its address.
  bool raw = false;
};

// Reads `input`: an ELF, S-record or Intel HEX file as its content says
// (moved so that its lowest address is the one given, if any), or raw
// bytes at the address given. False, with the message printed, if it
// cannot be had, is not sound, or cannot be moved.
//
// With `stream`, a regular file that needs no comparing of its own bytes
// with each other (a raw binary, or an ELF file not moved whose pieces lie
// apart) is not read but checked and opened for its runs, in
// `loaded->streamed`, and the image stays empty.
bool LoadInput(const InputOperand& input, const Messages& messages,
               LoadedInput* loaded, bool stream = false);

#endif  // TOOLS_TRELLIC_LOAD_INPUT_H_
