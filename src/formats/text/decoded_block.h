// The records of a block of text decoded ahead, on another thread than the
// one that takes its lines. Not installed.

#ifndef SRC_FORMATS_TEXT_DECODED_BLOCK_H_
#define SRC_FORMATS_TEXT_DECODED_BLOCK_H_

#include <cstddef>
#include <cstdint>

namespace trellic {

namespace internal {

// Lines that follow each other in a block, each the usual data record of
// one kind: the same type, the same number of data bytes and the same line
// end, the addresses following on. Record k is the line at start + k * step
// (line end included), its bytes at data + bytes + k * length, its address
// address + k * length.
struct BlockRun {
  uint32_t start = 0;
  uint32_t records = 0;
  uint32_t step = 0;
  uint32_t address = 0;
  uint32_t bytes = 0;
  uint32_t length = 0;
  int32_t type = 0;
};

// From a run on, the runs whose lines follow one another in the block, no
// other line between them, and what a reader checks of them as a whole.
struct RunChain {
  // The run and those after it.
  uint32_t runs = 0;
  uint32_t records = 0;
  uint32_t lowest = 0;
  // A bit a record type.
  uint32_t types = 0;
  // The highest address a record of theirs holds.
  uint64_t last = 0;
};

// What a decoder found in one block: facts about the block's bytes alone,
// so that a reader whose line starts where one of the records does may
// take the record as decoded there, whatever came before the block.
struct DecodedBlock {
  // A block of short records has many runs; past this many, the rest of
  // the block is left to the reader.
  static constexpr size_t MAX_RUNS = 2048;
  // A record's bytes take less than half its text.
  static constexpr size_t MAX_BYTES = 32 * 1024;

  size_t runs = 0;
  BlockRun run[MAX_RUNS];
  // For each run, its chain: a reader that takes the runs of a chain at
  // once walks none of them.
  RunChain chain[MAX_RUNS];
  // With room for a record's bytes stored in two moves of 16.
  uint8_t data[MAX_BYTES + 32];
};

// Decodes a block read ahead, on a thread of the read-ahead's own.
using BlockDecoder = void (*)(const char* text, size_t length,
                              DecodedBlock* out);

// Decodes a block of a reader's text into `out`: the runs of usual data
// records (S1, S2 or S3, nothing but digit pairs, a count that names them
// all, a checksum that holds) whose line ends in a line feed or CR LF with
// a byte after it in the block, as the reader's own fast path would take
// them, and their chains; lines of anything else are left out. The first line
// is left out too, as it may be the end of one begun in the block before.
// `length` bytes of `text` are the block's, and 64 more may be read.
void DecodeSRecordBlock(const char* text, size_t length, DecodedBlock* out);

}  // namespace internal

}  // namespace trellic

#endif  // SRC_FORMATS_TEXT_DECODED_BLOCK_H_
