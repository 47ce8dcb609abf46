// Output written in large blocks straight to a stream's descriptor, and an
// output file that replaces its path only when complete: what every writer
// of an image writes through. Not installed.

#ifndef SRC_IO_BLOCK_OUTPUT_H_
#define SRC_IO_BLOCK_OUTPUT_H_

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <mutex>
#include <thread>

#include "src/fast/thread_policy.h"
#include "src/io/replacing_output.h"
#include "srecord/findings.h"

namespace trellic {

namespace internal {

// The blocks of one output, written to a descriptor in the order passed:
// at the descriptor's position (write(2)), or at an offset (pwrite(2)).
// The first few are written on the caller's thread; after them, a second
// thread writes each while the caller fills the next, taking the caller's
// block and giving it an empty one in its place.
class BlockWriter {
 public:
  // The blocks of 1 MiB written on the caller's thread before the second
  // one starts: a thread costs more than it saves on a small output. The
  // second starts only where the threading policy has the processors for
  // it (WRITE_BEHIND_PROCESSORS).
  static constexpr unsigned BLOCKS_BEFORE =
      static_cast<unsigned>(WRITE_BEHIND_AFTER >> 20);

  // For blocks of `size` bytes at most, to `fd`; the second thread starts
  // after `before` blocks.
  BlockWriter(int fd, size_t size, unsigned before = BLOCKS_BEFORE)
      : fd_(fd), size_(size), before_(before) {}
  // Waits for the block in hand.
  ~BlockWriter();
  BlockWriter(const BlockWriter&) = delete;
  BlockWriter& operator=(const BlockWriter&) = delete;

  // Writes the first `length` bytes of *block at `offset` (at the
  // descriptor's position if it is negative), or hands *block over to be
  // written and puts an empty one of `size` bytes in its place. Without
  // the memory or the thread, every block is written here. False if a
  // write failed, now or before; then nothing more is written.
  bool Pass(std::unique_ptr<char[]>* block, size_t length, int64_t offset);
  // Waits until every block passed is written; false if a write failed.
  bool Wait();

  // Writes `length` bytes at `at` to `fd` as Pass() places them; false on
  // failure.
  static bool WriteAll(int fd, const char* at, size_t length, int64_t offset);

 private:
  // Starts the second thread with its spare block; false if either cannot
  // be had.
  bool Start();
  void Run();

  const int fd_;
  const size_t size_;
  const unsigned before_;
  unsigned passed_ = 0;
  // The thread could not be had: every block is written by the caller.
  bool alone_ = false;
  // The block the thread writes, or the empty one it gives back.
  std::unique_ptr<char[]> spare_;
  std::mutex mutex_;
  std::condition_variable changed_;
  // The block in hand; length 0: none. length_ and quit_ change under the
  // lock.
  const char* block_ = nullptr;
  std::atomic<size_t> length_{0};
  int64_t offset_ = -1;
  bool failed_ = false;
  std::atomic<bool> quit_{false};
  std::thread thread_;
};

// Text or bytes gathered into blocks, written with write(2) to the
// stream's descriptor (what the stream held goes first), or through the
// stream itself if it has none (in memory, a cookie). The first ALONE bytes
// go out in blocks of FIRST, each written as soon as it is full, while it
// is still in the cache of the processor that filled it. After them a
// second thread writes each full block of SIZE while the next is filled,
// so that the kernel's copy of one overlaps the encoding of the other; the
// blocks still go out in order, and Flush() waits for all.
class BlockOutput {
 public:
  static constexpr size_t SIZE = 1 << 20;
  static constexpr size_t FIRST = 1 << 18;
  static constexpr size_t ALONE = size_t{BlockWriter::BLOCKS_BEFORE} * SIZE;

  explicit BlockOutput(FILE* stream);
  ~BlockOutput();
  BlockOutput(const BlockOutput&) = delete;
  BlockOutput& operator=(const BlockOutput&) = delete;

  // False if the block could not be had (memory) or the stream failed.
  bool Usable() const { return block_ != nullptr && !failed_; }
  bool HasMemory() const { return block_ != nullptr; }
  // Room for `bytes` more (at most FIRST), passing the full block on first
  // if need be.
  char* Room(size_t bytes) {
    if (limit_ - used_ < bytes) {
      Pass();
    }
    return block_.get() + used_;
  }
  // The room left in the block being filled.
  size_t Left() const { return limit_ - used_; }
  // What was written at Room() ends at `to`.
  void Advance(char* to) { used_ = static_cast<size_t>(to - block_.get()); }
  // Appends `length` bytes.
  void Put(const void* bytes, size_t length);
  // Writes everything held, and waits until it is written; false if a
  // write failed, now or before.
  bool Flush();
  // Whether WriteNow() may be used: the output has a descriptor.
  bool WritesDirectly() const { return fd_ >= 0; }
  // Writes `length` bytes at `at` to the descriptor on the calling thread,
  // which may be another than the output's: for blocks another thread
  // made, which it writes faster than a thread that would read them from
  // that thread's cache. Only after Flush(), and before anything more is
  // put or passed; the callers take turns, one at a time. False if the
  // write failed.
  bool WriteNow(const char* at, size_t length) const {
    return BlockWriter::WriteAll(fd_, at, length, -1);
  }

 private:
  // Passes the full block on to be written (through the stream if it has
  // no descriptor) and takes an empty one.
  void Pass();

  FILE* stream_;
  int fd_;
  std::unique_ptr<char[]> block_;
  // Declared after the block: it is gone, its thread done, first.
  BlockWriter writer_;
  size_t used_ = 0;
  // The end of the block being filled: FIRST, then SIZE once ALONE bytes
  // are passed on.
  size_t limit_ = FIRST;
  uint64_t passed_ = 0;
  bool failed_ = false;
};

// How a writing went, for WriteReplacing() and WriteToStream().
enum class WriteOutcome {
  WRITTEN,
  FAILED,     // the output could not be written: "Can not write file"
  NO_MEMORY,  // "memory error"
  REPORTED,   // the body has said why already
};

// Writes `path` through `body(FILE*)`, replacing it only when complete as
// SRecordFile::WriteFile() does, and adds the failure, if any, to
// `findings`. Returns 1 or 0.
template <typename Body>
int WriteReplacing(const char* path, FindingList& findings, Body&& body);

// Writes to an open `output` through `body`, flushing it; `name` for
// messages. Returns 1 or 0.
template <typename Body>
int WriteToStream(FILE* output, const char* name, FindingList& findings,
                  Body&& body);

inline void NoteOutcome(WriteOutcome outcome, const char* name,
                        FindingList& findings) {
  switch (outcome) {
    case WriteOutcome::WRITTEN:
    case WriteOutcome::REPORTED:
      break;
    case WriteOutcome::FAILED:
      findings.Add(FindingCode::CAN_NOT_WRITE, 0, {name});
      break;
    case WriteOutcome::NO_MEMORY:
      findings.Add(FindingCode::MEMORY, 0);
      break;
  }
}

template <typename Body>
int WriteReplacing(const char* path, FindingList& findings, Body&& body) {
  ReplacingOutput output;
  FILE* file = output.Open(path);
  if (file == nullptr) {
    findings.Add(FindingCode::CAN_NOT_OPEN, 0, {path});
    return 0;
  }
  WriteOutcome outcome = body(file);
  if (outcome == WriteOutcome::WRITTEN) {
    // A full disk often shows only here, when the last buffer is flushed.
    if (output.Commit()) {
      return 1;
    }
    outcome = WriteOutcome::FAILED;
  } else {
    output.Abandon();
  }
  NoteOutcome(outcome, path, findings);
  return 0;
}

template <typename Body>
int WriteToStream(FILE* output, const char* name, FindingList& findings,
                  Body&& body) {
  WriteOutcome outcome = body(output);
  if (outcome == WriteOutcome::WRITTEN &&
      (std::fflush(output) != 0 || std::ferror(output))) {
    outcome = WriteOutcome::FAILED;
  }
  NoteOutcome(outcome, name, findings);
  return outcome == WriteOutcome::WRITTEN ? 1 : 0;
}

}  // namespace internal

}  // namespace trellic

#endif  // SRC_IO_BLOCK_OUTPUT_H_
