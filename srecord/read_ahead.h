// What the default ReadLine() has read ahead of the lines it delivered.

#ifndef SRECORD_READ_AHEAD_H_
#define SRECORD_READ_AHEAD_H_

#include <sys/stat.h>
#include <sys/types.h>

#include <cstddef>
#include <cstdio>
#include <memory>

#include "srecord/srecord_object.h"

struct SRecordFile::ReadAhead {
  // Large enough that reading costs one call per many lines and that a
  // block read goes from the stream straight into it; small enough to be
  // still in the processor's cache when its lines are scanned (measured:
  // 64 KiB reads a 192 MiB file in about three quarters of the time that
  // 256 KiB takes).
  static constexpr size_t BLOCK_SIZE = 64 * 1024;

  // Forgets everything read ahead, and that the input ended.
  void Reset(FILE* from) {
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
    position = ftello(stream);
  }

  // Nothing of the stream is held: no bytes, no end, no line feed due.
  bool HoldsNothing() const {
    return at == end && !drained && !ended && !skipLineFeed;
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
  int descriptor = -1;
  bool known = false;
  dev_t device = 0;
  ino_t inode = 0;
  off_t position = -1;
};

#endif  // SRECORD_READ_AHEAD_H_
