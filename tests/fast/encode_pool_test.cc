// The pool that encodes records on a few threads: its blocks reach the
// output in the order of their records, however the runs come, on one
// thread or several, written by the threads or passed on by the caller,
// after what the output held; a write that fails midway; the records it
// counts and the last of them; a record begun and taken back out.

#include "src/fast/encode_pool.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "src/io/block_output.h"
#include "tests/test_support.h"

namespace trellic {

namespace srecord_test {
namespace {

using internal::BlockOutput;
using internal::EncodePool;

struct Range {
  uint32_t address;
  std::vector<uint8_t> bytes;
};

// Lines made apart from the library's encoders: RecordLine() and a line
// feed.
char* EncodeApart(char* text, const EncodePool::Segment* segments, size_t count,
                  const uint8_t* bytes, uint32_t recordBytes) {
  for (size_t i = 0; i < count; ++i) {
    const EncodePool::Segment& segment = segments[i];
    for (uint32_t at = 0; at < segment.length; at += recordBytes) {
      const uint32_t n = std::min(recordBytes, segment.length - at);
      const uint8_t* from = bytes + segment.offset + at;
      const std::string line =
          RecordLine(3, segment.address + at,
                     std::vector<uint8_t>(from, from + n)) +
          "\n";
      std::memcpy(text, line.data(), line.size());
      text += line.size();
    }
  }
  return text;
}

// The text of `ranges` in records of `recordBytes`, each line ended by a
// line feed, and the last line.
std::string RangesText(const std::vector<Range>& ranges, uint32_t recordBytes,
                       std::string* last = nullptr,
                       uint64_t* records = nullptr) {
  std::string text;
  for (const Range& range : ranges) {
    for (size_t at = 0; at < range.bytes.size(); at += recordBytes) {
      const size_t n = std::min<size_t>(recordBytes, range.bytes.size() - at);
      const std::string line =
          RecordLine(3, range.address + static_cast<uint32_t>(at),
                     std::vector<uint8_t>(range.bytes.begin() + at,
                                          range.bytes.begin() + at + n));
      text += line + "\n";
      if (last != nullptr) {
        *last = line;
      }
      if (records != nullptr) {
        ++*records;
      }
    }
  }
  return text;
}

// A stream with a descriptor, whose blocks the pool's threads write, or
// one in memory, with none, to which the caller passes them on.
struct Output {
  explicit Output(bool descriptor)
      : file(descriptor ? std::tmpfile() : open_memstream(&memory, &size)) {}
  // Closes the stream and returns what was written to it.
  std::string Close() {
    if (memory == nullptr) {
      std::string text = ReadStream(file);
      std::fclose(file);
      return text;
    }
    std::fclose(file);
    std::string text(memory, size);
    std::free(memory);
    return text;
  }
  char* memory = nullptr;
  size_t size = 0;
  FILE* file;
};

// The pool's encoder: EncodeApart() in records of `recordBytes`.
EncodePool::Encoder Apart(uint32_t recordBytes) {
  return [recordBytes](char* text, const EncodePool::Segment* segments,
                       size_t count, const uint8_t* bytes) {
    return EncodeApart(text, segments, count, bytes, recordBytes);
  };
}

TEST(EncodePoolTest, PassesTheBlocksInTheOrderOfTheirRecords) {
  // 1 MiB, 6000 ranges of 20 bytes 12 apart (more segments than a batch
  // holds), 1 MiB.
  std::vector<Range> ranges = {{0x08000000, RandomBytes(1 << 20, 41)}};
  for (uint32_t i = 0; i < 6000; ++i) {
    ranges.push_back({0x08200000 + 32 * i, RandomBytes(20, 200 + i)});
  }
  ranges.push_back({0x08400000, RandomBytes(1 << 20, 42)});
  const std::vector<uint32_t> runs = {4093, 7, 65536, 300000};
  // What the output holds when the pool starts goes first.
  const std::string before = "S0030000FC\n";
  struct Expected {
    std::string text;
    std::string last;
    uint64_t records = 0;
  };
  Expected expectedOf[2];  // 16 bytes a record, 7
  for (const uint32_t recordBytes : {16u, 7u}) {
    Expected& e = expectedOf[recordBytes == 7];
    e.text = before + RangesText(ranges, recordBytes, &e.last, &e.records);
  }
  for (const bool descriptor : {true, false}) {
    for (const unsigned threads : {1u, 3u}) {
      for (const uint32_t recordBytes : {16u, 7u}) {
        const std::string name =
            std::string(descriptor ? "a file, " : "in memory, ") +
            std::to_string(threads) + " threads, " +
            std::to_string(recordBytes) + " a record";
        const Expected& e = expectedOf[recordBytes == 7];
        const std::string& expected = e.text;
        const std::string& last = e.last;
        const uint64_t records = e.records;

        Output output(descriptor);
        ASSERT_NE(output.file, nullptr);
        {
          BlockOutput out(output.file);
          out.Put(before.data(), before.size());
          EncodePool pool(out, recordBytes, Apart(recordBytes), threads);
          ASSERT_TRUE(pool.Start()) << name;
          size_t call = 0;
          for (const Range& range : ranges) {
            for (size_t at = 0; at < range.bytes.size();) {
              const size_t n = std::min<size_t>(runs[call++ % runs.size()],
                                                range.bytes.size() - at);
              ASSERT_TRUE(pool.AddRun(range.address + static_cast<uint32_t>(at),
                                      range.bytes.data() + at,
                                      static_cast<uint32_t>(n)))
                  << name;
              at += n;
            }
          }
          ASSERT_TRUE(pool.Finish()) << name;
          ASSERT_TRUE(out.Flush()) << name;
          EXPECT_EQ(pool.Records(), records) << name;
          uint32_t address = 0;
          const uint8_t* data = nullptr;
          uint32_t length = 0;
          ASSERT_TRUE(pool.Last(&address, &data, &length)) << name;
          EXPECT_EQ(
              RecordLine(3, address, std::vector<uint8_t>(data, data + length)),
              last)
              << name;
        }
        const std::string text = output.Close();
        EXPECT_TRUE(text == expected)
            << name << ": " << text.size() << " characters, " << expected.size()
            << " expected";
      }
    }
  }
}

// A write that fails midway (here at the file size limit) fails the pool,
// on one thread or several, and what went out before it is the text's
// start, in order.
TEST(EncodePoolTest, AWriteThatFailsFailsThePool) {
  const std::vector<Range> ranges = {{0, RandomBytes(3 << 20, 44)}};
  const std::string expected = RangesText(ranges, 16);
  constexpr rlim_t LIMIT = 2500000;
  for (const unsigned threads : {1u, 2u, 3u}) {
    const std::string name = std::to_string(threads) + " threads";
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    struct rlimit saved;
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    limited.rlim_cur = LIMIT;
    const auto previous = std::signal(SIGXFSZ, SIG_IGN);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    bool added = true;
    bool finished = false;
    {
      BlockOutput out(file);
      EncodePool pool(out, 16, Apart(16), threads);
      if (pool.Start()) {
        const std::vector<uint8_t>& bytes = ranges[0].bytes;
        for (size_t at = 0; at < bytes.size() && added; at += 65536) {
          added =
              pool.AddRun(static_cast<uint32_t>(at), bytes.data() + at, 65536);
        }
        finished = added && pool.Finish();
      } else {
        ADD_FAILURE() << name << ": the pool did not start";
      }
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, previous);
    EXPECT_FALSE(added && finished) << name;
    const std::string text = ReadStream(file);
    std::fclose(file);
    EXPECT_LE(text.size(), LIMIT) << name;
    EXPECT_GT(text.size(), 1000000u) << name;
    EXPECT_TRUE(expected.compare(0, text.size(), text) == 0)
        << name << ": " << text.size() << " characters, not the text's start";
  }
}

// A run that ends inside a record gives that record's bytes back; one
// that ends at a record's end, or elsewhere, gives none.
TEST(EncodePoolTest, TakesBackARecordBegun) {
  const std::vector<uint8_t> bytes = RandomBytes(40, 43);
  FILE* file = std::tmpfile();
  ASSERT_NE(file, nullptr);
  {
    BlockOutput out(file);
    EncodePool pool(out, 16, Apart(16), 1);
    ASSERT_TRUE(pool.Start());
    ASSERT_TRUE(pool.AddRun(0x100, bytes.data(), 20));
    uint8_t begun[256];
    EXPECT_EQ(pool.TakeTail(0x200, begun), 0u);  // not where the run ended
    ASSERT_EQ(pool.TakeTail(0x114, begun), 4u);  // 0x110 to 0x113
    EXPECT_TRUE(std::equal(begun, begun + 4, bytes.begin() + 16));
    EXPECT_EQ(pool.TakeTail(0x110, begun), 0u);  // a record's end
    ASSERT_TRUE(pool.AddRun(0x200, bytes.data() + 20, 20));
    ASSERT_TRUE(pool.Finish());
    ASSERT_TRUE(out.Flush());
    EXPECT_EQ(pool.Records(), 3u);
  }
  const std::string expected =
      RecordLine(3, 0x100, {bytes.begin(), bytes.begin() + 16}) + "\n" +
      RecordLine(3, 0x200, {bytes.begin() + 20, bytes.begin() + 36}) + "\n" +
      RecordLine(3, 0x210, {bytes.begin() + 36, bytes.end()}) + "\n";
  EXPECT_EQ(ReadStream(file), expected);
  std::fclose(file);
}

}  // namespace
}  // namespace srecord_test

}  // namespace trellic
