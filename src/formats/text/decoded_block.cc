// Decoding a block of S-records ahead of the reader.

#include "src/formats/text/decoded_block.h"

#include <algorithm>
#include <cstring>

#include "src/formats/srec/srecord_codec.h"
#include "src/formats/text/line_scanner.h"

namespace trellic {

namespace internal {

namespace {

// Where the line after the one at `at` starts, or `length` if its end is
// not in the block.
size_t AfterLineEnd(const char* text, size_t at, size_t length) {
  while (at < length && text[at] != '\n' && text[at] != '\r') {
    ++at;
  }
  if (at >= length) {
    return length;
  }
  if (text[at] == '\r' && at + 1 < length && text[at + 1] == '\n') {
    return at + 2;
  }
  return at + 1;
}

// The runs of DecodeSRecordBlock(), without their chains.
void DecodeRuns(const char* text, size_t length, DecodedBlock* out) {
  out->runs = 0;
  uint8_t record[256 + FAST_DECODE_SLACK];
  // The addresses of the lines of a kind decoded at once.
  constexpr size_t kKind = 64;
  uint32_t addresses[kKind];
  size_t used = 0;
  // The run the last line went on, if it was a record.
  BlockRun* run = nullptr;
  // Puts the record of `n` bytes at `address`, on the line at `at` of
  // `end` bytes, on the run it continues, or on a new one; false if there
  // is no room for one.
  const auto place = [&](int32_t type, uint32_t address, uint32_t n, size_t at,
                         size_t end) {
    const bool continues =
        run != nullptr && run->type == type && run->length == n &&
        run->step == end &&
        uint64_t{run->address} + uint64_t{run->records} * n == address;
    if (!continues) {
      if (out->runs == DecodedBlock::MAX_RUNS) {
        return false;
      }
      run = &out->run[out->runs++];
      run->start = static_cast<uint32_t>(at);
      run->records = 0;
      run->step = static_cast<uint32_t>(end);
      run->address = address;
      run->bytes = static_cast<uint32_t>(used);
      run->length = n;
      run->type = type;
    }
    used += n;
    ++run->records;
    return true;
  };
  size_t at = AfterLineEnd(text, 0, length);
  while (at + 4 <= length) {
    const char* line = text + at;
    const unsigned type = static_cast<unsigned char>(line[1]) - '0';
    const int count =
        line[0] == 'S' && type >= 1 && type <= 3 ? DecodeHexByte(line + 2) : -1;
    const size_t textLength = 2 + 2 * (static_cast<size_t>(count) + 1);
    const size_t end =
        count >= 0 ? WithLineEnd(line, textLength, length - at) : 0;
    SRecordLine decoded;
    if (end == 0 || !DecodeRecordFast(line, textLength, record, &decoded) ||
        decoded.length <= 0) {
      run = nullptr;
      at = AfterLineEnd(text, at, length);
      continue;
    }
    const auto n = static_cast<uint32_t>(decoded.length);
    const int addressBytes = AddressBytes(decoded.type);
    std::memcpy(out->data + used, record + 1 + addressBytes, n);
    if (!place(decoded.type, decoded.address, n, at, end)) {
      return;
    }
    at += end;
    // The lines of its kind after it, the usual case: the same type,
    // length and line end, at whatever address, decoded a few dozen at a
    // time and put on runs where they follow on.
    const char typeDigit = static_cast<char>('0' + type);
    const bool lineFeed = end == textLength + 1;
    for (;;) {
      const size_t kind =
          DecodeLikeRecords(text + at, length - at, typeDigit, addressBytes,
                            static_cast<uint8_t>(count), lineFeed, 0, kKind,
                            out->data + used, addresses);
      for (size_t k = 0; k < kind; ++k) {
        if (!place(decoded.type, addresses[k], n, at + k * end, end)) {
          return;
        }
      }
      at += kind * end;
      if (kind < kKind) {
        break;
      }
    }
  }
}

// Each run's chain, from the last run back.
void ChainRuns(DecodedBlock* out) {
  for (size_t i = out->runs; i-- > 0;) {
    const BlockRun& run = out->run[i];
    RunChain& chain = out->chain[i];
    chain.runs = 1;
    chain.records = run.records;
    chain.lowest = run.address;
    chain.types = uint32_t{1} << run.type;
    chain.last = uint64_t{run.address} + uint64_t{run.records} * run.length - 1;
    if (i + 1 < out->runs &&
        out->run[i + 1].start == run.start + run.records * run.step) {
      const RunChain& next = out->chain[i + 1];
      chain.runs += next.runs;
      chain.records += next.records;
      chain.lowest = std::min(chain.lowest, next.lowest);
      chain.types |= next.types;
      chain.last = std::max(chain.last, next.last);
    }
  }
}

}  // namespace

void DecodeSRecordBlock(const char* text, size_t length, DecodedBlock* out) {
  DecodeRuns(text, length, out);
  ChainRuns(out);
}

}  // namespace internal

}  // namespace trellic
