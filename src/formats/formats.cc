// The table of formats, telling them apart, and reading a file whatever
// its format.

#include "srecord/formats.h"

#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <memory>
#include <new>

#include "src/formats/rows.h"
#include "srecord/image_format.h"

namespace trellic {

namespace {

using internal::BINARY_FORMAT;
using internal::C_SOURCE_FORMAT;
using internal::COE_FORMAT;
using internal::ELF_FORMAT;
using internal::IHEX_FORMAT;
using internal::MIF_FORMAT;
using internal::SREC_FORMAT;
using internal::TEKHEX_FORMAT;
using internal::TI_TXT_FORMAT;
using internal::VERILOG_FORMAT;

// Text holds no control bytes (DEL is one) but tabs, line ends, form feeds
// and the byte 1A that ends old text files.
ImageFormat TextOrBinary(const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    // Bytes from 80 up count as text, so UTF-8 and the older 8-bit character sets pass. With
    // nothing to look at the answer is TEXT.
    const uint8_t c = bytes[i];
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' &&
         c != 0x1A) ||
        c == 0x7F) {
      return ImageFormat::BINARY;
    }
  }
  return ImageFormat::TEXT;
}

// Closes what a unique_ptr owns; the pointer never calls it for null. Standard input is kept out
// of such owners, so it stays open.
struct FileCloser {
  void operator()(FILE* file) const { std::fclose(file); }
};

}  // namespace

const std::vector<const FileFormat*>& FileFormats() {
  // The order matters: GuessImageFormat() takes the first row whose recogniser accepts. The list
  // is built on the first call, which C++ makes safe between threads.
  static const std::vector<const FileFormat*> rows = {
      &ELF_FORMAT,      &SREC_FORMAT,    &IHEX_FORMAT, &TI_TXT_FORMAT,
      &TEKHEX_FORMAT,   &VERILOG_FORMAT, &MIF_FORMAT,  &COE_FORMAT,
      &C_SOURCE_FORMAT, &BINARY_FORMAT,
  };
  return rows;
}

const FileFormat* FindFileFormat(const std::string& name) {
  for (const FileFormat* row : FileFormats()) {
    if (strcasecmp(row->name, name.c_str()) == 0) {
      return row;
    }
  }
  return nullptr;
}

// Null is an expected answer, which ReadImageFile() turns into a finding and ImageFormatName()
// into a general name.
const FileFormat* FileFormatOf(ImageFormat id) {
  for (const FileFormat* row : FileFormats()) {
    if (row->id == id) {
      return row;
    }
  }
  return nullptr;
}

bool Readable(const FileFormat& format) { return format.read != nullptr; }
bool Writable(const FileFormat& format) { return format.write != nullptr; }
bool Recognised(const FileFormat& format) {
  return format.recognise != nullptr;
}

namespace {

// Joins with commas, and with `last` before the final word: a, b, c and " or " give "a, b or c".
// One word stands alone, and no words give an empty string.
std::string ListOf(const std::vector<const char*>& words, const char* last) {
  std::string list;
  for (size_t i = 0; i < words.size(); ++i) {
    if (i > 0) {
      list += i + 1 == words.size() ? last : ", ";
    }
    list += words[i];
  }
  return list;
}

}  // namespace

std::string FileFormatNames(bool (*pick)(const FileFormat&), const char* last) {
  std::vector<const char*> names;
  for (const FileFormat* row : FileFormats()) {
    if (pick(*row)) {
      names.push_back(row->name);
    }
  }
  return ListOf(names, last);
}

std::string KnownKinds() {
  std::vector<const char*> kinds;
  for (const FileFormat* row : FileFormats()) {
    if (Recognised(*row)) {
      kinds.push_back(row->kind);
    }
  }
  return ListOf(kinds, " or ");
}

// Recognisers get all the bytes and also the place of the first record line: a signature such as
// ELF's is looked for at byte 0, a text record at `line`.
ImageFormat GuessImageFormat(const uint8_t* bytes, size_t length) {
  // A text file may begin with a UTF-8 byte order mark, which the text
  // readers read past.
  const size_t begin =
      length >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF
          ? 3
          : 0;
  size_t at = begin;
  while (at < length && (bytes[at] == ' ' || bytes[at] == '\t' ||
                         bytes[at] == '\r' || bytes[at] == '\n')) {
    ++at;
  }
  // A record begins its line: spaces before it make another line.
  const bool lineStart = at < length && (at == begin || bytes[at - 1] == '\n' ||
                                         bytes[at - 1] == '\r');
  // `length` stands for no such line, and LineBegins() then fails on its first character. With "\n
  // :10", `at` stops at 3 after a space, so the colon does not count as a record's start.
  const size_t line = lineStart ? at : length;
  for (const FileFormat* row : FileFormats()) {
    if (row->recognise != nullptr && row->recognise(bytes, length, line)) {
      return row->id;
    }
  }
  // Nothing but blanks, or no bytes at all. After a byte order mark the same blanks are text
  // instead.
  if (at == length && begin == 0) {
    return ImageFormat::EMPTY;
  }
  return TextOrBinary(bytes + begin, length - begin);
}

const char* ImageFormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::EMPTY:
      return "empty";
    case ImageFormat::TEXT:
      return "text";
    default:
      break;
  }
  const FileFormat* row = FileFormatOf(format);
  return row != nullptr ? row->description : "binary data";
}

namespace internal {

// True if `prefix` stands at `line` and, unless `next` is null, one of the characters of `next`
// comes right after it. Bytes that end with the prefix then fail, since nothing follows.
bool LineBegins(const uint8_t* bytes, size_t length, size_t line,
                const char* prefix, const char* next) {
  size_t at = line;
  for (; *prefix != '\0'; ++prefix, ++at) {
    if (at >= length || bytes[at] != static_cast<uint8_t>(*prefix)) {
      return false;
    }
  }
  if (next == nullptr) {
    return true;
  }
  if (at >= length) {
    return false;
  }
  for (; *next != '\0'; ++next) {
    if (bytes[at] == static_cast<uint8_t>(*next)) {
      return true;
    }
  }
  return false;
}

// Appends to what `bytes` already holds. After a read error the bytes that did arrive stay in it.
bool ReadAll(FILE* input, std::vector<uint8_t>* bytes, FindingList* report) {
  constexpr size_t BLOCK = 64 * 1024;
  size_t held = bytes->size();
  for (;;) {
    try {
      bytes->resize(held + BLOCK);
    } catch (const std::bad_alloc&) {
      report->Add(FindingCode::MEMORY, 0);
      return false;
    }
    const size_t got = std::fread(bytes->data() + held, 1, BLOCK, input);
    held += got;
    // fread() comes back short only at the end or on an error. An input of exactly 128 KiB
    // therefore takes a third round, which gets 0 bytes and trims the vector back.
    if (got < BLOCK) {
      bytes->resize(held);
      if (std::ferror(input)) {
        report->Add(FindingCode::READ_ERROR, 0);
        return false;
      }
      return true;
    }
  }
}

bool ImageHasItsBytes(const MemoryImage& image, FindingList* findings) {
  if (image.HoldsBytes() || image.Empty()) {
    return true;
  }
  Finding finding;
  finding.code = FindingCode::CAN_NOT_WRITE;
  // Storing the text may itself run out of memory, which is then the finding in its place.
  try {
    finding.text = "the image holds which addresses are held, not their bytes";
  } catch (const std::bad_alloc&) {
    findings->Add(FindingCode::MEMORY, 0);
    return false;
  }
  findings->Append(finding);
  return false;
}

}  // namespace internal

bool ReadImageFile(const char* path, const FileFormat* format,
                   const ReadSettings& settings, ImageFile* file) {
  *file = ImageFile();
  // A copy, since the caller's settings are const; the path serves as the name only where none was
  // given.
  ReadSettings named = settings;
  if (named.name.empty()) {
    named.name = path;
  }
  const bool standardInput = std::string(path) == "-";
  std::unique_ptr<FILE, FileCloser> owned;
  FILE* input = stdin;
  if (!standardInput) {
    owned.reset(std::fopen(path, "rb"));
    if (owned == nullptr) {
      file->report.Add(FindingCode::CAN_NOT_OPEN, 0, {path});
      return false;
    }
    input = owned.get();
    struct stat info;
    // On Linux fopen() opens a directory for reading and only the reads fail, so it is caught here
    // with a finding of its own.
    if (fstat(fileno(input), &info) == 0 && S_ISDIR(info.st_mode)) {
      file->report.Add(FindingCode::CAN_NOT_READ, 0, {path});
      return false;
    }
  }
  if (format == nullptr) {
    // Told from its first bytes, which a stream that cannot go back
    // replays from memory: the whole input is read first.
    std::vector<uint8_t> bytes;
    // Declared after `bytes`, so it is closed before the memory it reads from is freed.
    std::unique_ptr<FILE, FileCloser> replay;
    // Negative for a pipe, which has no position.
    const off_t at = ftello(input);
    size_t length = 0;
    if (at >= 0) {
      bytes.resize(FORMAT_PEEK_BYTES);
      length = std::fread(bytes.data(), 1, bytes.size(), input);
      // Back to `at`, not to 0: standard input may have been handed over partly read.
      if (std::ferror(input) || fseeko(input, at, SEEK_SET) != 0) {
        file->report.Add(FindingCode::READ_ERROR, 0);
        return false;
      }
    } else {
      if (!internal::ReadAll(input, &bytes, &file->report)) {
        return false;
      }
      // The same limit as for a seekable file, so both ways guess from equally many bytes.
      length = std::min(bytes.size(), FORMAT_PEEK_BYTES);
    }
    file->format = GuessImageFormat(bytes.data(), length);
    format = FileFormatOf(file->format);
    // Binary data has a row but is not accepted as a guess: it is read only when the caller names
    // the format.
    if (format == nullptr || format->id == ImageFormat::BINARY) {
      file->report.Add(FindingCode::UNKNOWN_FORMAT, 0, {KnownKinds().c_str()});
      return false;
    }
    if (at < 0) {
      // Not empty: an empty input is of no format.
      replay.reset(fmemopen(bytes.data(), bytes.size(), "rb"));
      if (replay == nullptr) {
        file->report.Add(FindingCode::MEMORY, 0);
        return false;
      }
      input = replay.get();
    }
    // Returns inside this block because `replay` and `bytes` end with it.
    return format->read(input, named, file);
  }
  file->format = format->id;
  return format->read(input, named, file);
}

}  // namespace trellic
