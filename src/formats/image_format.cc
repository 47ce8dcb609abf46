// Telling the formats of image files apart.

#include "srecord/image_format.h"

namespace trellic {

namespace {

// Text holds no control bytes (DEL is one) but tabs, line ends, form feeds
// and the byte 1A that ends old text files.
ImageFormat TextOrBinary(const uint8_t* bytes, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const uint8_t c = bytes[i];
    if ((c < 0x20 && c != '\t' && c != '\n' && c != '\r' && c != '\f' &&
         c != 0x1A) ||
        c == 0x7F) {
      return ImageFormat::BINARY;
    }
  }
  return ImageFormat::TEXT;
}

}  // namespace

ImageFormat GuessImageFormat(const uint8_t* bytes, size_t length) {
  if (length >= 4 && bytes[0] == 0x7F && bytes[1] == 'E' && bytes[2] == 'L' &&
      bytes[3] == 'F') {
    return ImageFormat::ELF;
  }
  size_t at = 0;
  while (at < length && (bytes[at] == ' ' || bytes[at] == '\t' ||
                         bytes[at] == '\r' || bytes[at] == '\n')) {
    ++at;
  }
  if (at == length) {
    return ImageFormat::EMPTY;
  }
  // A record begins its line: spaces before it make another line.
  const bool lineStart =
      at == 0 || bytes[at - 1] == '\n' || bytes[at - 1] == '\r';
  if (!lineStart) {
    return TextOrBinary(bytes, length);
  }
  if (bytes[at] == ':') {
    return ImageFormat::IHEX;
  }
  if (bytes[at] == 'S' && at + 1 < length && bytes[at + 1] >= '0' &&
      bytes[at + 1] <= '9') {
    return ImageFormat::SREC;
  }
  return TextOrBinary(bytes, length);
}

const char* ImageFormatName(ImageFormat format) {
  switch (format) {
    case ImageFormat::EMPTY:
      return "empty";
    case ImageFormat::ELF:
      return "an ELF file";
    case ImageFormat::SREC:
      return "S-records";
    case ImageFormat::IHEX:
      return "an Intel HEX file";
    case ImageFormat::TEXT:
      return "text";
    case ImageFormat::BINARY:
      break;
  }
  return "binary data";
}

}  // namespace trellic
