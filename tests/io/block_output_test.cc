// Output in blocks: many blocks, the later ones written by the second
// thread, come out whole and in order, however they were put; a write that
// fails, in the first block or in a later one the thread writes, makes
// Flush() fail.

#include "src/io/block_output.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>
#include <vector>

#include "src/fast/thread_policy.h"
#include "tests/test_support.h"

namespace trellic {

namespace srecord_test {
namespace {

using internal::BlockOutput;

// Everything `file` holds, from its start.
std::string ReadAll(FILE* file) {
  std::rewind(file);
  std::string bytes;
  char chunk[65536];
  size_t n;
  while ((n = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    bytes.append(chunk, n);
  }
  return bytes;
}

TEST(BlockOutputTest, ManyBlocksInOrder) {
  // Blocks of pseudo-random bytes, half a dozen more than the output
  // writes before it starts its thread, put through Room() in pieces of
  // odd lengths and through Put() in pieces longer than a block, after
  // what the stream held already.
  constexpr size_t kBlocks = internal::BlockWriter::BLOCKS_BEFORE + 6;
  // Processors enough for the writing thread.
  const internal::PolicyForTesting policy(internal::WRITE_BEHIND_PROCESSORS);
  const std::vector<uint8_t> random =
      RandomBytes(BlockOutput::SIZE * kBlocks + BlockOutput::SIZE / 2, 5);
  const std::string bytes(random.begin(), random.end());
  for (const bool throughPut : {false, true}) {
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    std::fputs("held first", file);
    {
      BlockOutput out(file);
      ASSERT_TRUE(out.Usable());
      size_t at = 0;
      size_t piece = 1;
      while (at < bytes.size()) {
        size_t n = throughPut ? BlockOutput::SIZE + 12345 : piece % 4093 + 1;
        n = std::min(n, bytes.size() - at);
        if (throughPut) {
          out.Put(bytes.data() + at, n);
        } else {
          char* room = out.Room(n);
          std::copy(bytes.begin() + static_cast<std::ptrdiff_t>(at),
                    bytes.begin() + static_cast<std::ptrdiff_t>(at + n), room);
          out.Advance(room + n);
        }
        at += n;
        piece = piece * 7 + 3;
      }
      EXPECT_TRUE(out.Flush());
    }
    EXPECT_TRUE(ReadAll(file) == "held first" + bytes)
        << (throughPut ? "Put()" : "Room()");
    std::fclose(file);
  }
}

TEST(BlockOutputTest, AFailedWriteFails) {
  const internal::PolicyForTesting policy(internal::WRITE_BEHIND_PROCESSORS);
  // /dev/full refuses the first block.
  FILE* full = std::fopen("/dev/full", "w");
  ASSERT_NE(full, nullptr);
  {
    BlockOutput out(full);
    out.Put(std::string(BlockOutput::SIZE * 3, 'x').data(),
            BlockOutput::SIZE * 3);
    EXPECT_FALSE(out.Flush());
  }
  std::fclose(full);

  // A pipe whose reader goes away past the blocks written before the
  // thread starts: a block the thread writes fails.
  constexpr size_t kBefore = internal::BlockWriter::BLOCKS_BEFORE;
  int ends[2];
  ASSERT_EQ(pipe(ends), 0);
  const auto previous = std::signal(SIGPIPE, SIG_IGN);
  std::thread reader([&] {
    std::vector<char> chunk(4096);
    size_t taken = 0;
    while (taken < BlockOutput::SIZE * (kBefore + 1) + BlockOutput::SIZE / 2) {
      const ssize_t n = read(ends[0], chunk.data(), chunk.size());
      if (n <= 0) {
        break;
      }
      taken += static_cast<size_t>(n);
    }
    close(ends[0]);
  });
  FILE* piped = fdopen(ends[1], "w");
  ASSERT_NE(piped, nullptr);
  {
    BlockOutput out(piped);
    const std::string block(BlockOutput::SIZE, 'y');
    for (size_t i = 0; i < kBefore + 6; ++i) {
      out.Put(block.data(), block.size());
    }
    EXPECT_FALSE(out.Flush());
  }
  reader.join();
  std::fclose(piped);
  std::signal(SIGPIPE, previous);
}

}  // namespace
}  // namespace srecord_test

}  // namespace trellic
