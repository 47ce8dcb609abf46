// Feeds arbitrary bytes to the reading loop twice: through a ReadLine()
// that cuts the input into lines, and as a stream through the default
// ReadLine(). Every record delivered must lie in the line it came from.

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "srecord/srecord_file.h"

namespace {

// Decoded data sits at the start of the line buffer, and each byte took two
// digits of a line that also held "S", the type, the count, at least two
// address bytes and the checksum: 10 characters more.
bool InsideLine(const SRecordFile& file, const uint8_t* data, int32_t length,
                size_t lineLength) {
  return data == reinterpret_cast<const uint8_t*>(file.lineBuffer) &&
         length > 0 && length <= 252 &&
         2 * static_cast<size_t>(length) + 10 <= lineLength;
}

class FuzzReader : public SRecordFile {
 public:
  FuzzReader(const uint8_t* data, size_t size, bool fromStream, int answer)
      : next_(data),
        end_(data + size),
        fromStream_(fromStream),
        answer_(answer) {}

  int Error(const char*, ...) override { return answer_; }

  int ReadLine(char* buffer, int size) override {
    if (fromStream_) {
      const int result = SRecordFile::ReadLine(buffer, size);
      lineLength_ = result ? std::strlen(buffer) : 0;
      return result;
    }
    if (next_ == end_) {
      return 0;
    }
    int n = 0;
    while (n < size - 1 && next_ < end_) {
      const char c = static_cast<char>(*next_++);
      buffer[n++] = c;
      if (c == '\n') {
        break;
      }
    }
    buffer[n] = '\0';
    lineLength_ = std::strlen(buffer);
    return 1;
  }

  int OnData(uint32_t, const uint8_t* data, int32_t length) override {
    if (!InsideLine(*this, data, length, lineLength_)) {
      std::abort();
    }
    checksum_ += data[length - 1];
    return 1;
  }

 private:
  const uint8_t* next_;
  const uint8_t* end_;
  bool fromStream_;
  int answer_;
  size_t lineLength_ = 0;
  unsigned checksum_ = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  for (const int answer : {0, 1}) {
    FuzzReader lines(data, size, false, answer);
    lines.ReadRecords();

    if (size == 0) {
      continue;
    }
    FILE* stream = fmemopen(const_cast<uint8_t*>(data), size, "r");
    if (stream == nullptr) {
      continue;
    }
    FuzzReader streamed(data, size, true, answer);
    streamed.stream = stream;
    streamed.ReadRecords();
    std::fclose(stream);
  }
  return 0;
}
