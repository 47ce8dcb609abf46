// The inputs of the -o form and of --compare, read into images.

#ifndef TOOLS_TRELLIC_LOAD_INPUT_H_
#define TOOLS_TRELLIC_LOAD_INPUT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "srecord/findings.h"
#include "srecord/ihex.h"
#include "srecord/memory_image.h"
#include "srecord/srecord_image_reader.h"
#include "tools/trellic/input.h"
#include "tools/trellic/messages.h"
#include "tools/trellic/options.h"

namespace trellic {

// An input written as it is read, its bytes never held whole.
struct StreamedInput {
  PeekedInput opened;
  std::unique_ptr<ByteSource> runs;
  // What the runs will fill, in order; for a text file, known only at
  // their end.
  std::vector<ImageRange> ranges;
  // The runs, if they are an S-record or an Intel HEX file's, checked as
  // they are read.
  SRecordFileSource* srecords = nullptr;
  IntelHexFileSource* intelHex = nullptr;
  // For an Intel HEX file streamed with Streaming::HIGHEST_FIRST: what its
  // end says, read before its runs.
  IntelHexEnd end;
  // Where the input began, for reading it again.
  int64_t restart = -1;
};

// One input, read into its own image.
struct LoadedInput {
  MemoryImage image;
  // Instead of the image, if LoadInput() was asked to stream and could.
  std::unique_ptr<StreamedInput> streamed;
  // The start address the input carries, if any (moved with it).
  bool hasStart = false;
  uint32_t start = 0;
  // An ELF input's entry point past FFFFFFFF, which is no start address:
  // refused where it would be the one written (see EntryFits()); 0: none.
  uint64_t wideEntry = 0;
  // An Intel HEX input whose start records give two addresses: each one's
  // line and address as the file gives them (lines 0: it does not). An
  // output that carries a start refuses them unless one is given.
  int32_t startLines[2] = {0, 0};
  uint32_t starts[2] = {0, 0};
  // A raw binary, placed at its address.
  bool raw = false;
};

// Which inputs LoadInput() may open for their runs instead of reading
// them into an image.
enum class Streaming {
  NONE,
  // A regular file that needs no comparing of its own bytes with each
  // other, checked whole before its first run: a raw binary, or an ELF
  // file not moved whose pieces lie apart.
  CHECKED,
  // Those, and an S-record or Intel HEX file not moved, checked as it is
  // read: for an output that is thrown away if the input fails or goes
  // back.
  AS_READ,
  // As AS_READ, but of the text files only Intel HEX, with its end read
  // first for its highest address and start (GuessIntelHexEnd()): for an
  // output that needs them before its first record (S-records).
  HIGHEST_FIRST,
};

// Reads `input`: an ELF, S-record or Intel HEX file as its content says
// (moved so that its lowest address is the one given, if any), or raw
// bytes at the address given. False, with the message printed, if it
// cannot be had, is not sound, or cannot be moved.
//
// An input that `streaming` allows is not read but opened for its runs, in
// `loaded->streamed`, and the image stays empty.
bool LoadInput(const InputOperand& input, const Messages& messages,
               LoadedInput* loaded, Streaming streaming = Streaming::NONE);

// Reads a streamed text input again, from its start, into `loaded->image`,
// after its records went back (see SRecordFileSource, IntelHexFileSource)
// or its output could not be written as it was read; false with the
// message printed.
bool LoadAgain(const InputOperand& input, const Messages& messages,
               LoadedInput* loaded);

// False, with the message printed, if `loaded` has an entry point past
// FFFFFFFF: for the caller to ask where the input's start address would be
// written (the message says to give one), or `compared` (to leave it out).
bool EntryFits(const InputOperand& input, const LoadedInput& loaded,
               bool compared, const Messages& messages);
// The refusal of an Intel HEX input named `name` whose start records give
// two addresses, as `reader` found them; empty if they do not.
std::string TwoStartsRefusal(const std::string& name,
                             const IntelHexReader& reader);
std::string TwoStartsRefusal(const std::string& name,
                             const LoadedInput& loaded);

// Warns on standard error if `report` says that the input named `name`
// has no end record (a text file that may be cut short), or began with a
// byte order mark that was read past; the reading goes on.
void WarnCutShort(const std::string& name, const FindingList& report);

// Prints the first problem among `report`'s findings, naming the input and
// where in it; returns the failing status. A problem that found no room to
// be kept (memory ran out) is "memory error".
int FailWithFinding(const std::string& name, const FindingList& report,
                    const Messages& messages);

}  // namespace trellic

#endif  // TOOLS_TRELLIC_LOAD_INPUT_H_
