#include "tools/trellic/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>

#include "tools/trellic/messages.h"

bool MakeStandardDescriptorsValid() {
  for (int descriptor = 0; descriptor <= 2; ++descriptor) {
    if (fcntl(descriptor, F_GETFD) != -1 || errno != EBADF) {
      continue;
    }
    // The lowest free number: this one, as those below it are open.
    const int opened = open("/dev/null", descriptor == 0 ? O_WRONLY : O_RDONLY);
    if (opened != descriptor) {
      return false;
    }
  }
  return true;
}

ReadResult ReadWhole(FILE* input, std::vector<uint8_t>* bytes) {
  constexpr size_t FIRST_SIZE = 1 << 16;
  // A regular file tells its size: refuse one too large before reading it,
  // and read it into one block.
  size_t expected = FIRST_SIZE;
  struct stat info;
  if (fstat(fileno(input), &info) == 0 && S_ISREG(info.st_mode)) {
    const long at = std::ftell(input);
    const uint64_t left =
        static_cast<uint64_t>(info.st_size) -
        (at > 0 && at <= info.st_size ? static_cast<uint64_t>(at) : 0);
    if (left > MAX_INPUT_BYTES) {
      return ReadResult::TOO_LARGE;
    }
    // One more, to see the end without growing.
    expected = static_cast<size_t>(left) + 1;
  }
  try {
    bytes->resize(expected);
    size_t held = 0;
    for (;;) {
      if (held == bytes->size()) {
        // One byte over the limit is enough to know it is too large.
        if (held > MAX_INPUT_BYTES) {
          return ReadResult::TOO_LARGE;
        }
        const uint64_t grown = uint64_t{held} * 2;
        bytes->resize(static_cast<size_t>(
            grown > MAX_INPUT_BYTES + 1 ? MAX_INPUT_BYTES + 1 : grown));
      }
      const size_t got =
          std::fread(bytes->data() + held, 1, bytes->size() - held, input);
      held += got;
      if (got == 0 || held < bytes->size()) {
        if (std::ferror(input)) {
          return ReadResult::READ_ERROR;
        }
        if (std::feof(input)) {
          break;
        }
      }
    }
    if (held > MAX_INPUT_BYTES) {
      return ReadResult::TOO_LARGE;
    }
    bytes->resize(held);
  } catch (const std::bad_alloc&) {
    return ReadResult::NO_MEMORY;
  }
  return ReadResult::OK;
}

const char* ReadResultMessage(ReadResult result) {
  switch (result) {
    case ReadResult::OK:
      break;
    case ReadResult::READ_ERROR:
      return MSG_READ_ERROR;
    case ReadResult::TOO_LARGE:
      return MSG_FILE_TOO_LARGE;
    case ReadResult::NO_MEMORY:
      return MSG_MEMORY_ERROR;
  }
  return "";
}
