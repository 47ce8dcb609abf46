// What trellic does, one function a mode, over the checked settings. Each
// returns the exit status, having printed its messages to `messages`.

#ifndef TOOLS_TRELLIC_MODES_H_
#define TOOLS_TRELLIC_MODES_H_

#include "tools/trellic/messages.h"
#include "tools/trellic/options.h"

// A raw binary image to S-records.
int WriteMode(const Settings& settings, const Messages& messages);
// S-records to a raw binary image.
int DecodeMode(const Settings& settings, const Messages& messages);
// Reports what an S-record file holds, and every problem and warning.
int CheckMode(const Settings& settings, const Messages& messages);
// The -o form: one image of every input, in the output format asked.
int ComposeMode(const Settings& settings, const Messages& messages);
// Whether two inputs hold the same bytes and start address: status 0, or
// 1 with where they differ.
int CompareMode(const Settings& settings, const Messages& messages);

#endif  // TOOLS_TRELLIC_MODES_H_
