// One record's text, encoded and decoded: the inline core that the record
// object, the image reader and the image writer share. Not installed.

#ifndef SRC_FORMATS_SREC_SRECORD_CODEC_H_
#define SRC_FORMATS_SREC_SRECORD_CODEC_H_

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "src/fast/simd_decode.h"
#include "src/formats/text/hex_digits.h"
#include "srecord/srecord_format.h"

namespace trellic {

namespace internal {

// Writes the text of one record, from "S" to its checksum, at `out` and
// returns the end; `*sum` gets the sum of what was written, as PutHexByte()
// keeps it. REQUIRES: a record the format holds, and room for it.
// Inlined into its callers: out of line, a call per record costs the block
// writer a fifth more instructions.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline char*
EncodeRecordText(char* out, int32_t type, uint32_t address, const uint8_t* data,
                 int32_t length, uint32_t* sum) {
  const int addressBytes = AddressBytes(type);
  const auto count = static_cast<uint32_t>(length + addressBytes + 1);
  uint32_t total = count;
  out[0] = 'S';
  out[1] = static_cast<char>('0' + type);
  EncodeHexByte(out + 2, static_cast<uint8_t>(count));
  out += 4;
  for (int shift = 8 * (addressBytes - 1); shift >= 0; shift -= 8) {
    // Only the low 8 bits of the sum count, so the whole shifted value may
    // be added, as PutHexByte() does.
    EncodeHexByte(out, static_cast<uint8_t>(address >> shift));
    total += address >> shift;
    out += 2;
  }
  if (length > 0) {
    total += EncodeHexBytes(out, data, length);
    out += 2 * length;
  }
  const auto checksum = static_cast<uint8_t>(~total);
  EncodeHexByte(out, checksum);
  *sum = total + checksum;
  return out + 2;
}

// True if a record of `type` at `address` with `length` data bytes has
// every address it covers within its address field.
inline bool AddressFits(int32_t type, uint32_t address, int32_t length) {
  const uint64_t last =
      uint64_t{address} + static_cast<uint64_t>(length > 0 ? length - 1 : 0);
  return last <= AddressLimit(type);
}

inline bool ValidType(int32_t type) { return type >= 0 && type <= 9; }

// Decodes the record at `text` (`length` characters, "S" first, no line
// end) into `*line`, its data bytes to `data` (which may be `text`: byte i
// is stored only after its digits are read). `*sum` gets the sum of the
// count, address and data bytes. Nothing at or past text + length is read.
#if defined(__GNUC__)
__attribute__((always_inline))
#endif
inline void
DecodeRecordText(const char* text, size_t length, uint8_t* data,
                 SRecordLine* line, uint32_t* sum) {
  const char* const end = text + length;
  // The first position at or after `at` that is not a digit pair, as a
  // failed decoding reports it.
  const auto fault = [&](const char* at) {
    const char* bad = at;
    if (bad < end && kHexValues.values[static_cast<unsigned char>(*bad)] >= 0) {
      ++bad;
    }
    line->status =
        bad >= end ? SRecordStatus::TOO_SHORT : SRecordStatus::BAD_DIGIT;
    line->column = static_cast<int32_t>(bad - text) + 1;
  };
  const auto byteAt = [&](const char* at) {
    return end - at >= 2 ? DecodeHexByte(at) : -1;
  };
  *line = SRecordLine{};
  const unsigned typeDigit =
      length >= 2 ? static_cast<unsigned char>(text[1]) - '0' : 10u;
  if (typeDigit > 9) {
    line->status =
        length >= 2 ? SRecordStatus::BAD_TYPE : SRecordStatus::TOO_SHORT;
    line->column = 2;
    return;
  }
  const auto type = static_cast<int32_t>(typeDigit);
  line->type = type;
  const int count = byteAt(text + 2);
  if (count < 0) {
    fault(text + 2);
    return;
  }
  const int addressBytes = AddressBytes(type);
  if (count < addressBytes + 1) {
    line->status = SRecordStatus::SHORT_COUNT;
    line->column = 3;
    return;
  }
  uint32_t total = static_cast<uint32_t>(count);
  uint32_t address = 0;
  const char* digits = text + 4;
  for (int i = 0; i < addressBytes; ++i, digits += 2) {
    const int byte = byteAt(digits);
    if (byte < 0) {
      fault(digits);
      return;
    }
    address = (address << 8) | static_cast<uint32_t>(byte);
    total += static_cast<uint32_t>(byte);
  }
  const int32_t dataLength = count - addressBytes - 1;
  int32_t i = 0;
#if defined(__SSE2__)
  // 16 bytes at a time while they are well formed and within the text; the
  // rest is left to the loop below, which finds a bad digit.
  for (; i + 16 <= dataLength && end - digits >= 32; i += 16, digits += 32) {
    if (!Decode16HexBytes(digits, data + i, &total)) {
      break;
    }
  }
#endif
  for (; i < dataLength; ++i, digits += 2) {
    const int byte = byteAt(digits);
    if (byte < 0) {
      fault(digits);
      return;
    }
    data[i] = static_cast<uint8_t>(byte);
    total += static_cast<uint32_t>(byte);
  }
  const int checksum = byteAt(digits);
  if (checksum < 0) {
    fault(digits);
    return;
  }
  line->address = address;
  line->length = dataLength;
  line->checksum = static_cast<uint8_t>(checksum);
  line->computed = static_cast<uint8_t>(~total);
  line->textLength = static_cast<int32_t>(digits + 2 - text);
  line->status = line->checksum == line->computed ? SRecordStatus::GOOD
                                                  : SRecordStatus::BAD_CHECKSUM;
  *sum = total;
}

// The room DecodeRecordFast() needs past the 256 bytes of `bytes`, and
// readable past the text.
constexpr size_t FAST_DECODE_SLACK = 32;
constexpr size_t FAST_DECODE_READ_SLACK = 64;
static_assert(WIDE_DECODE_STORE_SLACK < FAST_DECODE_SLACK &&
                  WIDE_DECODE_READ_SLACK < FAST_DECODE_READ_SLACK,
              "the wide decoder's room");

// Whether the processor runs the wide decoder, learned once.
inline const bool kWideDecoders = WideDecoders();

// DecodeHexRun(), with the wide decoder where the processor has it.
// REQUIRES: the room FAST_DECODE_SLACK and FAST_DECODE_READ_SLACK say.
inline bool DecodeHexDigits(const char* text, size_t n, uint8_t* out,
                            uint32_t* sum) {
  return kWideDecoders ? DecodeHexRunWide(text, n, out, sum)
                       : DecodeHexRun(text, n, out, sum);
}

// The usual record, decoded in one pass: "S", a type digit, then nothing
// but digit pairs up to the line's end, a count that names them all, and a
// checksum that holds. Stores the record's bytes (count, address, data,
// checksum) at `bytes` and fills `*line`; false for anything else, which
// DecodeRecordText() then tells exactly. REQUIRES: writable room as
// FAST_DECODE_SLACK says, readable room as FAST_DECODE_READ_SLACK says.
inline bool DecodeRecordFast(const char* text, size_t length, uint8_t* bytes,
                             SRecordLine* line) {
  const unsigned typeDigit = static_cast<unsigned char>(text[1]) - '0';
  // Up to 256 bytes (a count of FF and what it names): a longer line is
  // no usual record, and would not fit `bytes`.
  if (length < 10 || length > 2 + 2 * 256 || (length & 1) != 0 ||
      typeDigit > 9) {
    return false;
  }
  const size_t n = (length - 2) / 2;
  uint32_t sum = 0;
  if (!DecodeHexDigits(text + 2, n, bytes, &sum)) {
    return false;
  }
  const auto type = static_cast<int32_t>(typeDigit);
  const int addressBytes = AddressBytes(type);
  // The count names every byte after it; and with the checksum, the bytes
  // add up to FF.
  if (bytes[0] != n - 1 || bytes[0] < addressBytes + 1 ||
      (sum & 0xFF) != 0xFF) {
    return false;
  }
  uint32_t address = 0;
  for (int i = 1; i <= addressBytes; ++i) {
    address = (address << 8) | bytes[i];
  }
  line->status = SRecordStatus::GOOD;
  line->type = type;
  line->address = address;
  line->length = static_cast<int32_t>(n) - addressBytes - 2;
  line->checksum = bytes[n - 1];
  line->computed = bytes[n - 1];
  line->textLength = static_cast<int32_t>(length);
  line->column = 0;
  return true;
}

// A usual record that follows one decoded by DecodeRecordFast(), of the
// same kind: at `text`, "S" and `typeDigit` (whose address takes
// `addressBytes`), the same count (`count`, which fixes the text's length), the
// same line end (a line feed, or CR LF) right after, and a checksum that holds.
// Stores its bytes at `bytes` as DecodeRecordFast() does and returns its
// address in *address; false for anything else. REQUIRES: the line end's bytes
// are readable, and the room DecodeRecordFast() needs.
inline bool DecodeLikeRecord(const char* text, char typeDigit, int addressBytes,
                             uint8_t count, bool lineFeed, uint8_t* bytes,
                             uint32_t* address) {
  const size_t pairs = size_t{count} + 1;
  const size_t length = 2 + 2 * pairs;
  if (text[0] != 'S' || text[1] != typeDigit ||
      (lineFeed ? text[length] != '\n'
                : text[length] != '\r' || text[length + 1] != '\n')) {
    return false;
  }
  uint32_t sum = 0;
  if (!DecodeHexDigits(text + 2, pairs, bytes, &sum) || bytes[0] != count ||
      (sum & 0xFF) != 0xFF) {
    return false;
  }
  uint32_t value = 0;
  for (int i = 1; i <= addressBytes; ++i) {
    value = (value << 8) | bytes[i];
  }
  *address = value;
  return true;
}

// The usual records that follow one decoded by DecodeRecordFast(), each
// like it (see DecodeLikeRecord()) on the line after the one before: up to
// `most` of them, from `text` on, each with a byte of the `available` after
// its line end. Without `addresses`, each must be at `next`, where the one
// before ends; with it, each may be anywhere, its address stored there
// (room for `most`). Stores each one's data bytes after the one before's
// from `out` on, and returns how many were taken. REQUIRES: a count above
// the address bytes; the room DecodeLikeRecord() needs to read; 32 bytes
// of room from each record's place in `out`.
inline size_t DecodeLikeRecords(const char* text, size_t available,
                                char typeDigit, int addressBytes, uint8_t count,
                                bool lineFeed, uint64_t next, size_t most,
                                uint8_t* out, uint32_t* addresses = nullptr) {
  if (kWideDecoders && count < WIDE_LIKE_RECORD_PAIRS) {
    return DecodeLikeRecordsWide(text, available, typeDigit, addressBytes,
                                 count, lineFeed, next, most, out, addresses);
  }
  const size_t step = 2 + 2 * (size_t{count} + 1) + (lineFeed ? 1 : 2);
  const uint32_t n = count - static_cast<uint32_t>(addressBytes) - 1;
  uint8_t bytes[256 + FAST_DECODE_SLACK];
  size_t taken = 0;
  for (; taken < most && step < available;
       ++taken, text += step, available -= step, next += n, out += n) {
    uint32_t address = 0;
    if (!DecodeLikeRecord(text, typeDigit, addressBytes, count, lineFeed, bytes,
                          &address) ||
        (addresses == nullptr && address != next)) {
      break;
    }
    if (addresses != nullptr) {
      addresses[taken] = address;
    }
    std::memcpy(out, bytes + 1 + addressBytes, n);
  }
  return taken;
}

}  // namespace internal

}  // namespace trellic

#endif  // SRC_FORMATS_SREC_SRECORD_CODEC_H_
