// trellic [OPTION]... input-file output-file
// trellic --decode [OPTION]... input-file output-file
// trellic --check [OPTION]... input-file
// trellic [OPTION]... -o OUTPUT INPUT...
//
// Writes a raw binary image as a Motorola S-record file, or an S-record
// file back as a raw image, or reports what an S-record file holds, or
// composes one image of many inputs (ELF, S-records, Intel HEX, raw
// binaries) and writes it as S-records, Intel HEX or raw bytes. The
// command line is parsed and checked whole (options.h) before any file is
// opened; each mode (modes.h) wires the library up and reports.

#include <pthread.h>

#include <cstddef>
#include <cstdio>
#include <new>

#include "srecord/srecord_file.h"
#include "tools/trellic/input.h"
#include "tools/trellic/messages.h"
#include "tools/trellic/modes.h"
#include "tools/trellic/options.h"

namespace trellic {
namespace {

// Where messages go, once the command line has said; standard output
// until then, as for every message of the two-operand form.
FILE* messageStream = stdout;
// --compare's statuses differ from the other modes' (see CompareMode()).
bool compareMode = false;

int Run(int argc, char** argv) {
  const CommandLine commandLine = ParseCommandLine(argc, argv);
  const Settings& settings = commandLine.settings;
  messageStream = settings.MessagesToStandardError() ? stderr : stdout;
  compareMode = settings.mode == Mode::COMPARE;
  const Messages messages(messageStream);
  if (!commandLine.refusal.empty()) {
    messages.Fail(commandLine.refusal.c_str());
    if (commandLine.withUsage) {
      messages.Fail(UsageLine(settings.mode));
    }
    // --compare answers as cmp does: 1 is "different", trouble is 2.
    return settings.mode == Mode::COMPARE ? COMPARE_TROUBLE : 1;
  }
  if (settings.help) {
    PrintHelp(stdout);
    return 0;
  }
  if (settings.version) {
    PrintVersion(stdout);
    return 0;
  }
  switch (settings.mode) {
    case Mode::WRITE:
      return WriteMode(settings, messages);
    case Mode::DECODE:
      return DecodeMode(settings, messages);
    case Mode::CHECK:
      return CheckMode(settings, messages);
    case Mode::COMPOSE:
      return ComposeMode(settings, messages);
    case Mode::COMPARE:
      return CompareMode(settings, messages);
  }
  return 1;
}

}  // namespace
}  // namespace trellic

// The stack of each thread the library starts: its threads need little,
// and the default (RLIMIT_STACK, often 8 MiB) is address space that a
// process under a limit of it (ulimit -v) would rather keep for the data.
constexpr size_t THREAD_STACK = 512 * 1024;

int main(int argc, char** argv) {
  pthread_attr_t threads;
  if (pthread_attr_init(&threads) == 0) {
    if (pthread_attr_setstacksize(&threads, THREAD_STACK) == 0) {
      (void)pthread_setattr_default_np(&threads);
    }
    pthread_attr_destroy(&threads);
  }
  // SIGINT, SIGTERM and SIGHUP leave no partial output behind, and none
  // fails the process once its output is complete.
  RemovePartialOutputOnSignals();
  HoldSignalsOnceOutputIsInPlace();
  if (!trellic::MakeStandardDescriptorsValid()) {
    return 1;
  }
  // A shortage of memory anywhere is one message and a failure; an output
  // being replaced is abandoned as the stack unwinds, so it stays as it was.
  try {
    return trellic::Run(argc, argv);
  } catch (const std::bad_alloc&) {
    trellic::Messages(trellic::messageStream).Fail(trellic::MSG_MEMORY_ERROR);
    return trellic::compareMode ? trellic::COMPARE_TROUBLE : 1;
  }
}
