// The inputs of the -o form and of --compare, read into images.

#ifndef TOOLS_TRELLIC_LOAD_INPUT_H_
#define TOOLS_TRELLIC_LOAD_INPUT_H_

#include <cstdint>

#include "srecord/memory_image.h"
#include "tools/trellic/messages.h"
#include "tools/trellic/options.h"

// One input, read into its own image.
struct LoadedInput {
  MemoryImage image;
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
bool LoadInput(const InputOperand& input, const Messages& messages,
               LoadedInput* loaded);

#endif  // TOOLS_TRELLIC_LOAD_INPUT_H_
