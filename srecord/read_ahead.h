// What the default ReadLine() has read ahead of the lines it delivered.

#ifndef SRECORD_READ_AHEAD_H_
#define SRECORD_READ_AHEAD_H_

#include <cstddef>
#include <cstdio>
#include <memory>

#include "srecord/srecord_file.h"

struct SRecordFile::ReadAhead {
  // Large enough that reading costs one call per many lines, and that a
  // block read goes from the stream straight into it.
  static constexpr size_t BLOCK_SIZE = 256 * 1024;

  // Forgets everything read ahead, and that the input ended.
  void Reset(FILE* from) {
    stream = from;
    at = 0;
    end = 0;
    drained = false;
    ended = false;
    skipLineFeed = false;
  }

  std::unique_ptr<char[]> block;
  // The stream the bytes came from.
  FILE* stream = nullptr;
  // The bytes not yet delivered are block[at, end).
  size_t at = 0;
  size_t end = 0;
  // The stream has nothing more to give (its end, or an error).
  bool drained = false;
  // The input ended: its end, or the byte 1A.
  bool ended = false;
  // The last line ended in a CR at the end of a block: a line feed that
  // follows it belongs to that line end.
  bool skipLineFeed = false;
  // Characters put into the buffer by the last call, line feed included.
  int pieceLength = -1;
};

#endif  // SRECORD_READ_AHEAD_H_
