// What trellic does, one function a mode, over the checked settings. Each
// returns the exit status, having printed its messages to `messages`.

#ifndef TOOLS_TRELLIC_MODES_H_
#define TOOLS_TRELLIC_MODES_H_

#include <cstdint>
#include <cstdio>

#include "srecord/srecord_image_writer.h"
#include "tools/trellic/messages.h"
#include "tools/trellic/options.h"

namespace trellic {

// A raw binary image to S-records.
int WriteMode(const Settings& settings, const Messages& messages);
// S-records to a raw binary image.
int DecodeMode(const Settings& settings, const Messages& messages);
// Reports what an S-record file holds, and every problem and warning.
int CheckMode(const Settings& settings, const Messages& messages);
// The -o form: one image of every input, in the output format asked.
int ComposeMode(const Settings& settings, const Messages& messages);
// Whether two inputs hold the same bytes and start address: status 0, or
// 1 with where they differ, as cmp answers; COMPARE_TROUBLE if they could
// not be compared (an input that cannot be read, a command line refused).
constexpr int COMPARE_TROUBLE = 2;
int CompareMode(const Settings& settings, const Messages& messages);

// Writes `image` as raw bytes to the settings' output, from the address
// given (-a) or its lowest on, its gaps filled: refused, with the message
// printed, if data lies below that address or spans more than --max-size.
int WriteRawImage(const MemoryImage& image, const Settings& settings,
                  const Messages& messages);

// The span limit's finding `text`, with the options of the settings' mode
// that write more.
std::string SpanWithWayOut(const Settings& settings, const std::string& text);

// Sets up `writer` as the settings and `plan` say, with `start` as the
// start address: the header, the record types, the count, the line ends.
void SetUpSRecordWriter(const Settings& settings, const WritePlan& plan,
                        uint32_t start, SRecordImageWriter* writer);

// Writes with `writer` to the output the settings name: the standard
// output the command was given (never reopened, so that ">>log" appends),
// or a file, replaced when complete.
template <typename Writer>
int WriteOutput(Writer& writer, const Settings& settings) {
  return settings.OutputIsStandardOutput()
             ? writer.WriteTo(stdout, settings.output.c_str())
             : writer.WriteFile(settings.output.c_str());
}

}  // namespace trellic

#endif  // TOOLS_TRELLIC_MODES_H_
