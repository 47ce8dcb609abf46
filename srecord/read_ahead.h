// What the default ReadLine() has read ahead of the lines it delivered.

#ifndef SRECORD_READ_AHEAD_H_
#define SRECORD_READ_AHEAD_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "srecord/block_prefetch.h"
#include "srecord/decoded_block.h"
#include "srecord/line_scanner.h"
#include "srecord/srecord_object.h"

struct SRecordFile::ReadAhead {
  // Large enough that reading costs one call per many lines and that a
  // block read goes from the stream straight into it; small enough to be
  // still in the processor's cache when its lines are scanned (measured:
  // 64 KiB reads a 192 MiB file in about three quarters of the time that
  // 256 KiB takes).
  static constexpr size_t BLOCK_SIZE =
      srecord_internal::BlockPrefetch::BLOCK_SIZE;
  // Blocks read from a stream before other threads read (and decode)
  // ahead: a thread costs more than it saves on a small file.
  static constexpr unsigned BLOCKS_BEFORE_PREFETCH =
      srecord_internal::LineScanner::BLOCKS_BEFORE_PREFETCH;

  // Forgets everything read ahead, and that the input ended; the
  // threads reading ahead, if any, are stopped.
  void Reset(FILE* from) {
    prefetch.reset();
    decodedValid = false;
    blocks = 0;
    lineWhole = false;
    stream = from;
    at = 0;
    end = 0;
    drained = false;
    ended = false;
    skipLineFeed = false;
    known = false;
  }

  // Notes which file `stream` reads and where it stands, after a block.
  void Remember() {
    struct stat info;
    descriptor = fileno(stream);
    known = descriptor >= 0 && fstat(descriptor, &info) == 0;
    if (known) {
      device = info.st_dev;
      inode = info.st_ino;
    }
    position = prefetch != nullptr ? prefetch->Position() : ftello(stream);
  }

  // True if `from` is still the stream the bytes came from: a stream closed
  // and another opened can have the same address, but not the same file
  // and position as well.
  bool Holds(FILE* from) const {
    if (from != stream) {
      return false;
    }
    if (end == 0 && !ended) {
      return true;  // nothing read yet
    }
    struct stat info;
    const int fd = fileno(from);
    const bool same = fd == descriptor && (!known || (fstat(fd, &info) == 0 &&
                                                      info.st_dev == device &&
                                                      info.st_ino == inode));
    return same && ftello(from) == position;
  }

  // BLOCK_SIZE bytes and the room a decoder may read past them.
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
  // The file and the position of `stream` after the last block.
  // ReadRecords() reads: a long regular file may be read ahead.
  bool mayPrefetch = false;
  // Blocks read from the stream; the threads reading ahead, if started;
  // and, from them, the decoding of the block at hand.
  unsigned blocks = 0;
  uint64_t blockNumber = 0;
  std::unique_ptr<srecord_internal::BlockPrefetch> prefetch;
  std::unique_ptr<srecord_internal::DecodedBlock> decoded;
  bool decodedValid = false;
  // The last line delivered: where in the block it began, and whether it
  // lay whole in the block at hand.
  size_t lineStart = 0;
  bool lineWhole = false;
  // The decoded run a line was last found in, and the block it is of.
  size_t run = 0;
  uint64_t runBlock = 0;
  // Where the record after the last one taken from it begins, and its
  // number in the run.
  size_t nextStart = SIZE_MAX;
  size_t nextRecord = 0;
  size_t nextRun = 0;
  int descriptor = -1;
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t position = -1;
};

#endif  // SRECORD_READ_AHEAD_H_
