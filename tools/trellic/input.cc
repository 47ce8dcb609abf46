#include "tools/trellic/input.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <new>

#include "srecord/binary_image.h"
#include "srecord/formats.h"
#include "tools/trellic/messages.h"

namespace trellic {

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

ReadResult ReadWholeIntoImage(FILE* input, MemoryImage* image,
                              uint64_t* length) {
  FindingList findings;
  // One byte over the limit is enough to know it is too large.
  if (!ReadBinaryImage(input, 0, "-", image, &findings, MAX_INPUT_BYTES + 1)) {
    return !findings.kept.empty() &&
                   findings.kept.front().code == FindingCode::READ_ERROR
               ? ReadResult::READ_ERROR
               : ReadResult::NO_MEMORY;
  }
  if (image->Size() > MAX_INPUT_BYTES) {
    return ReadResult::TOO_LARGE;
  }
  *length = image->Size();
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

namespace {

// A stream that delivers `prefix` and then what `rest` delivers.
struct Replay {
  std::vector<char> prefix;
  size_t at = 0;
  FILE* rest = nullptr;
};

ssize_t ReplayRead(void* cookie, char* buffer, size_t size) {
  auto* replay = static_cast<Replay*>(cookie);
  if (replay->at < replay->prefix.size()) {
    size_t n = replay->prefix.size() - replay->at;
    if (n > size) {
      n = size;
    }
    std::memcpy(buffer, replay->prefix.data() + replay->at, n);
    replay->at += n;
    return static_cast<ssize_t>(n);
  }
  const size_t got = std::fread(buffer, 1, size, replay->rest);
  if (got == 0 && std::ferror(replay->rest)) {
    return -1;
  }
  return static_cast<ssize_t>(got);
}

int ReplayClose(void* cookie) {
  delete static_cast<Replay*>(cookie);
  return 0;
}

// Why an input could not be opened: the command's words for the failures
// a user meets, else the system's, with a small initial as the command's
// messages have.
const char* OpenFailure(int error) {
  if (error == ENOENT) {
    return MSG_FILE_NOT_FOUND;
  }
  if (error == EACCES) {
    return MSG_PERMISSION_DENIED;
  }
  static thread_local std::string text;
  text = std::strerror(error);
  if (!text.empty()) {
    text[0] =
        static_cast<char>(std::tolower(static_cast<unsigned char>(text[0])));
  }
  return text.c_str();
}

}  // namespace

const char* OpenAndPeek(const std::string& path, PeekedInput* input) {
  FILE* stream = stdin;
  if (path != "-") {
    input->owned.reset(std::fopen(path.c_str(), "rb"));
    if (input->owned == nullptr) {
      return OpenFailure(errno);
    }
    stream = input->owned.get();
  }
  struct stat info;
  if (fstat(fileno(stream), &info) != 0) {
    return MSG_READ_ERROR;
  }
  if (S_ISDIR(info.st_mode)) {
    return MSG_READ_ERROR;
  }
  input->regular = S_ISREG(info.st_mode);
  std::unique_ptr<Replay> replay(new (std::nothrow) Replay);
  if (replay == nullptr) {
    return MSG_MEMORY_ERROR;
  }
  try {
    replay->prefix.resize(FORMAT_PEEK_BYTES);
  } catch (const std::bad_alloc&) {
    return MSG_MEMORY_ERROR;
  }
  const off_t start = input->regular ? ftello(stream) : -1;
  const size_t got =
      std::fread(replay->prefix.data(), 1, FORMAT_PEEK_BYTES, stream);
  if (got < FORMAT_PEEK_BYTES && std::ferror(stream)) {
    return MSG_READ_ERROR;
  }
  replay->prefix.resize(got);
  input->format = GuessImageFormat(
      reinterpret_cast<const uint8_t*>(replay->prefix.data()), got);
  if (input->regular && start >= 0 && fseeko(stream, start, SEEK_SET) == 0) {
    input->stream = stream;
    return nullptr;
  }
  // A pipe cannot go back: a stream that replays what was read.
  replay->rest = stream;
  cookie_io_functions_t functions = {ReplayRead, nullptr, nullptr, ReplayClose};
  FILE* replaying = fopencookie(replay.get(), "rb", functions);
  if (replaying == nullptr) {
    return MSG_MEMORY_ERROR;
  }
  replay.release();
  input->regular = false;
  input->stream = replaying;
  input->keep = std::move(input->owned);
  input->owned.reset(replaying);
  return nullptr;
}

}  // namespace trellic
