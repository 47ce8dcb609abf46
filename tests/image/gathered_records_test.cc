// Records gathered in any order come out in address order: every record's
// bytes, the gap byte between them, and records over others with the same
// bytes once, in pieces; a write that fails stops them.

#include "src/image/gathered_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace trellic {

namespace srecord_test {
namespace {

using internal::GatheredRecords;

struct Piece {
  uint32_t at;
  uint32_t length;
};

TEST(GatheredRecordsTest, EmitsTheImageInOrderInPieces) {
  constexpr size_t kPiece = GatheredRecords::EMIT_PIECE;
  constexpr uint32_t kBase = 0x08000000;
  constexpr uint8_t kGap = 0xA5;
  // A few pieces; many; and a first address before the lowest record.
  const struct {
    size_t size;
    uint32_t lead;
  } cases[] = {
      {3 * kPiece + 1000, 0}, {9 * kPiece + 12345, 0}, {9 * kPiece + 7, 100}};
  for (const auto& c : cases) {
    const std::string name = std::to_string(c.size) + " bytes, " +
                             std::to_string(c.lead) + " before";
    const std::vector<uint8_t> content = RandomBytes(c.size, 91);
    std::vector<uint8_t> expected(c.size, kGap);
    std::mt19937 random(7);
    // Records of 1 to 255 bytes end to end, many across a piece's end,
    // with gaps now and then; every 50th given again, shifted, over its
    // neighbours with the same bytes.
    std::vector<Piece> records;
    size_t highest = 0;
    // Where runs of several records start (their first record's place in
    // `records`), as a block decoded ahead has them: 4 records of 60 bytes,
    // one key, or of 100, two.
    std::vector<size_t> runStarts;
    for (size_t at = 0; at < c.size;) {
      if (at > 0 && random() % 20 == 0) {
        at += random() % 3000;
        continue;
      }
      if (random() % 40 == 0 && c.size - at >= 400) {
        const uint32_t each = random() % 2 == 0 ? 60 : 100;
        runStarts.push_back(records.size());
        for (int k = 0; k < 4; ++k) {
          records.push_back({static_cast<uint32_t>(at), each});
          at += each;
        }
        continue;
      }
      const auto length = static_cast<uint32_t>(
          std::min<size_t>(1 + random() % 255, c.size - at));
      records.push_back({static_cast<uint32_t>(at), length});
      if (records.size() % 50 == 0 && at > 100) {
        records.push_back({static_cast<uint32_t>(at - 77), length});
      }
      at += length;
    }
    for (const Piece& record : records) {
      std::copy(content.begin() + record.at,
                content.begin() + record.at + record.length,
                expected.begin() + record.at);
      highest = std::max<size_t>(highest, record.at + record.length);
    }
    expected.resize(highest);
    // The records as runs, a run of several records kept whole, shuffled.
    struct Run {
      uint32_t at;
      uint32_t each;
      uint32_t records;
    };
    std::vector<Run> runs;
    for (size_t i = 0, next = 0; i < records.size();) {
      const bool several = next < runStarts.size() && runStarts[next] == i;
      const uint32_t count = several ? 4 : 1;
      runs.push_back({records[i].at, records[i].length, count});
      next += several ? 1 : 0;
      i += count;
    }
    std::shuffle(runs.begin(), runs.end(), random);

    // Added a run at a time, and a block of runs at a time.
    for (const int way : {0, 1}) {
      const std::string how = name + (way == 0 ? ", by run" : ", by block");
      GatheredRecords gathered(true);
      for (size_t i = 0; i < runs.size();) {
        if (way == 0) {
          ASSERT_TRUE(gathered.Add(kBase + runs[i].at,
                                   content.data() + runs[i].at,
                                   runs[i].each * runs[i].records))
              << how;
          ++i;
          continue;
        }
        // Up to 300 runs, their bytes end to end, as a decoder leaves them.
        std::vector<internal::BlockRun> block;
        std::vector<uint8_t> bytes;
        for (; i < runs.size() && block.size() < 300; ++i) {
          internal::BlockRun run;
          run.address = kBase + runs[i].at;
          run.length = runs[i].each;
          run.records = runs[i].records;
          run.bytes = static_cast<uint32_t>(bytes.size() + 7);
          bytes.insert(bytes.end(), content.begin() + runs[i].at,
                       content.begin() + runs[i].at + run.length * run.records);
          block.push_back(run);
        }
        bytes.insert(bytes.begin(), 7, 0xEE);  // the block's bytes before
        ASSERT_TRUE(gathered.AddRuns(block.data(), block.size(),
                                     bytes.data() + block[0].bytes))
            << how;
      }
      std::vector<ImageRange> ranges;
      ASSERT_EQ(gathered.Sort(&ranges), GatheredRecords::Sorted::SOUND) << how;
      ASSERT_FALSE(ranges.empty()) << how;
      EXPECT_EQ(ranges.front().first, kBase) << how;
      EXPECT_EQ(ranges.back().last, kBase + highest - 1) << how;

      std::vector<uint8_t> emitted;
      uint64_t next = kBase - c.lead;
      bool inOrder = true;
      ASSERT_TRUE(gathered.Emit(
          kBase - c.lead, kGap,
          [&](uint32_t address, const uint8_t* data, size_t n) {
            inOrder = inOrder && address == next && n > 0 && n <= kPiece;
            next = uint64_t{address} + n;
            emitted.insert(emitted.end(), data, data + n);
            return true;
          }))
          << how;
      EXPECT_TRUE(inOrder) << how;
      std::vector<uint8_t> whole(c.lead, kGap);
      whole.insert(whole.end(), expected.begin(), expected.end());
      EXPECT_TRUE(emitted == whole)
          << how << ": " << emitted.size() << " bytes, " << whole.size()
          << " expected";

      // A write that fails stops the emitting there.
      size_t calls = 0;
      EXPECT_FALSE(gathered.Emit(
          kBase, kGap,
          [&](uint32_t, const uint8_t*, size_t) { return ++calls < 2; }))
          << how;
      EXPECT_EQ(calls, 2u) << how;
    }
  }
}

// Records from all over the address space, in any order, many at the
// same address: sorted, their ranges are the intervals they cover merged,
// as worked out here with std::sort; where they overlap they hold the same
// bytes (each byte is a function of its address), so all is sound.
TEST(GatheredRecordsTest, SortsRecordsFromAllOverTheAddressSpace) {
  const auto byteAt = [](uint64_t address) {
    return static_cast<uint8_t>((address * 2654435761u) >> 13);
  };
  for (const size_t count : {1000u, 200000u}) {
    std::mt19937 random(static_cast<uint32_t>(count));
    struct Interval {
      uint64_t first;
      uint64_t end;
    };
    std::vector<Interval> intervals;
    GatheredRecords gathered(true);
    std::vector<uint8_t> data(256);
    for (size_t i = 0; i < count; ++i) {
      // A few clusters, spread apart and dense, and addresses given twice.
      uint64_t first = random();
      if (i % 3 == 0) {
        first = 0x40000000u + random() % 0x100000u;
      } else if (i % 7 == 0 && !intervals.empty()) {
        first = intervals[random() % intervals.size()].first;
      }
      const uint64_t length =
          std::min<uint64_t>(1 + random() % 255, 0x100000000u - first);
      for (uint64_t at = 0; at < length; ++at) {
        data[at] = byteAt(first + at);
      }
      ASSERT_TRUE(gathered.Add(static_cast<uint32_t>(first), data.data(),
                               static_cast<uint32_t>(length)));
      intervals.push_back({first, first + length});
    }
    std::sort(
        intervals.begin(), intervals.end(),
        [](const Interval& a, const Interval& b) { return a.first < b.first; });
    std::vector<std::string> expected;
    uint64_t first = intervals[0].first;
    uint64_t end = intervals[0].end;
    for (const Interval& interval : intervals) {
      if (interval.first > end) {
        expected.push_back(std::to_string(first) + "-" +
                           std::to_string(end - 1));
        first = interval.first;
      }
      end = std::max(end, interval.end);
    }
    expected.push_back(std::to_string(first) + "-" + std::to_string(end - 1));
    std::vector<ImageRange> ranges;
    ASSERT_EQ(gathered.Sort(&ranges), GatheredRecords::Sorted::SOUND) << count;
    std::vector<std::string> got;
    for (const ImageRange& range : ranges) {
      got.push_back(std::to_string(range.first) + "-" +
                    std::to_string(range.last));
    }
    EXPECT_EQ(got, expected) << count << " records";
  }
}

// A dense image of many short records in random order, as a shuffled
// file gives them, in descending order, and descending but for the last
// two; from an address on a granule, and from one a byte past (every page
// a bit an address): it comes out as one range holding every record's
// bytes.
TEST(GatheredRecordsTest, GathersADenseImageInAnyOrder) {
  constexpr uint32_t kLength = 16;
  constexpr size_t kRecords = 600000;
  const std::vector<uint8_t> content = RandomBytes(kRecords * kLength, 5);
  std::vector<uint32_t> descending(kRecords);
  for (size_t i = 0; i < kRecords; ++i) {
    descending[i] = static_cast<uint32_t>(kRecords - 1 - i);
  }
  std::vector<uint32_t> shuffled = descending;
  std::shuffle(shuffled.begin(), shuffled.end(), std::mt19937(11));
  std::vector<uint32_t> nearly = descending;
  std::swap(nearly[kRecords - 1], nearly[kRecords - 2]);
  const struct {
    const char* name;
    const std::vector<uint32_t>& order;
  } orders[] = {{"shuffled", shuffled},
                {"descending", descending},
                {"descending but the last two", nearly}};
  for (const auto& o : orders) {
    for (const uint32_t base : {0x00100000u, 0x00100001u}) {
      const std::string how =
          std::string(o.name) + ", from " + std::to_string(base);
      GatheredRecords gathered(true);
      for (const uint32_t i : o.order) {
        ASSERT_TRUE(gathered.Add(base + i * kLength,
                                 content.data() + size_t{i} * kLength, kLength))
            << how;
      }
      std::vector<ImageRange> ranges;
      ASSERT_EQ(gathered.Sort(&ranges), GatheredRecords::Sorted::SOUND) << how;
      ASSERT_EQ(ranges.size(), 1u) << how;
      EXPECT_EQ(ranges[0].first, base) << how;
      EXPECT_EQ(ranges[0].last, base + kRecords * kLength - 1) << how;
      std::vector<uint8_t> emitted;
      ASSERT_TRUE(gathered.Emit(base, 0xFF,
                                [&](uint32_t, const uint8_t* data, size_t n) {
                                  emitted.insert(emitted.end(), data, data + n);
                                  return true;
                                }))
          << how;
      EXPECT_TRUE(emitted == content) << how;
    }
  }
}

// A record over two others in a large set, the first of a share where the
// sorted records are cut into the shares that threads sweep (for two,
// three or four of them): with other bytes than the record before it, the
// last of the share before, it is found; with the same bytes the records
// hold one range.
TEST(GatheredRecordsTest, FindsARecordOverOthersWhereTheSharesMeet) {
  constexpr uint32_t kLength = 16;
  constexpr size_t kRecords = 600000;
  const std::vector<uint8_t> content = RandomBytes(kRecords * kLength, 3);
  std::vector<uint32_t> order(kRecords);
  for (size_t i = 0; i < kRecords; ++i) {
    order[i] = static_cast<uint32_t>(i);
  }
  std::shuffle(order.begin(), order.end(), std::mt19937(5));
  // The extra record, 3 bytes past record p, sorts right after it: its
  // place is p + 1 of the kRecords + 1.
  std::vector<size_t> after = {0, kRecords / 2};
  for (size_t threads = 2; threads <= 4; ++threads) {
    const size_t keys = kRecords + 1;
    for (size_t t = 1; t < threads; ++t) {
      const size_t first = keys / threads * t + std::min(t, keys % threads);
      after.push_back(first - 1);
    }
  }
  for (const size_t p : after) {
    for (const bool same : {true, false}) {
      const std::string name = "after record " + std::to_string(p) +
                               (same ? ", the same bytes" : ", other bytes");
      GatheredRecords gathered(true);
      for (const uint32_t i : order) {
        ASSERT_TRUE(gathered.Add(i * kLength,
                                 content.data() + size_t{i} * kLength, kLength))
            << name;
      }
      std::vector<uint8_t> over(content.begin() + p * kLength + 3,
                                content.begin() + p * kLength + 3 + kLength);
      if (!same) {
        over[0] ^= 0x01;  // in record p, which only the record before has
      }
      // Other bytes are found as the record is put.
      EXPECT_EQ(gathered.Add(static_cast<uint32_t>(p * kLength + 3),
                             over.data(), kLength),
                same)
          << name;
      std::vector<ImageRange> ranges;
      const GatheredRecords::Sorted sorted = gathered.Sort(&ranges);
      if (same) {
        ASSERT_EQ(sorted, GatheredRecords::Sorted::SOUND) << name;
        ASSERT_EQ(ranges.size(), 1u) << name;
        EXPECT_EQ(ranges[0].last, kRecords * kLength - 1) << name;
      } else {
        EXPECT_EQ(sorted, GatheredRecords::Sorted::OVERLAP) << name;
      }
    }
  }
}

// Where a record meets the pages and granules the bits are kept in: one
// across a page's end; one from within a granule over records of whole
// granules (the page's bits widened to a bit a byte), with the same bytes
// or other ones where only the records before it put them; records next
// to each other within granules; pages missing between records; the last
// address; addresses only marked.
// Each row's ranges worked out by hand; the bytes emitted are each
// record's (byteAt, or its complement for a record marked `other`) and the
// gap byte between them.
TEST(GatheredRecordsTest, RecordsAcrossPagesAndGranules) {
  using Sorted = GatheredRecords::Sorted;
  const auto byteAt = [](uint64_t address) {
    return static_cast<uint8_t>(address * 7 + 3);
  };
  struct Put {
    uint32_t at;
    uint32_t length;
    bool other;  // the complement of byteAt: other bytes
  };
  const struct {
    const char* name;
    bool bytes;
    std::vector<Put> puts;
    Sorted sorted;
    std::vector<std::string> ranges;
  } cases[] = {
      // 0x0FFE + 16 runs 14 bytes into the page at 0x1000.
      {"across a page's end, off a granule",
       true,
       {{0x0FFE, 16, false}, {0x0FE0, 16, false}},
       Sorted::SOUND,
       {"fe0-fef", "ffe-100d"}},
      // 0x2008 + 13 starts on a granule but ends within one.
      {"within a granule over whole granules, the same bytes",
       true,
       {{0x2000, 16, false}, {0x2010, 16, false}, {0x2008, 13, false}},
       Sorted::SOUND,
       {"2000-201f"}},
      // 0x2009..0x200C was put by the first record only.
      {"within a granule over whole granules, other bytes",
       true,
       {{0x2000, 16, false}, {0x2010, 16, false}, {0x2009, 4, true}},
       Sorted::OVERLAP,
       {}},
      // The page holds a bit a byte from 0x3001 on; 0x3000 + 4 is a
      // granule whole, over 0x3001..0x3003 with other bytes.
      {"a granule over a byte held, other bytes",
       true,
       {{0x3001, 3, false}, {0x3000, 4, true}},
       Sorted::OVERLAP,
       {}},
      {"next to each other within granules",
       true,
       {{0x4003, 1, false}, {0x4000, 3, false}, {0x4004, 4, false}},
       Sorted::SOUND,
       {"4000-4007"}},
      // 0x12341 bytes of gap between, over pages no record reached.
      {"pages missing between",
       true,
       {{0x17345, 4, false}, {0x5000, 4, false}},
       Sorted::SOUND,
       {"5000-5003", "17345-17348"}},
      // FFFFFFEF is in neither.
      {"up to the last address",
       true,
       {{0xFFFFFFF0, 16, false}, {0xFFFFFFE0, 15, false}},
       Sorted::SOUND,
       {"ffffffe0-ffffffee", "fffffff0-ffffffff"}},
      {"marked, next to each other across a page's end",
       false,
       {{0x1010, 1, false}, {0x0FF0, 0x20, false}},
       Sorted::SOUND,
       {"ff0-1010"}},
      {"marked, one address twice",
       false,
       {{0x1000, 0x1000, false}, {0x1FFF, 1, false}},
       Sorted::OVERLAP,
       {}},
  };
  constexpr uint8_t kGap = 0x5A;
  for (const auto& c : cases) {
    GatheredRecords gathered(c.bytes);
    uint64_t lowest = UINT64_MAX;
    uint64_t end = 0;
    for (const Put& put : c.puts) {
      // The gathering is spoiled by the record that puts an address held
      // before (with other bytes), the last of such a row.
      const bool spoils = c.sorted == Sorted::OVERLAP && &put == &c.puts.back();
      std::vector<uint8_t> data(put.length);
      for (uint32_t i = 0; i < put.length; ++i) {
        data[i] = static_cast<uint8_t>(byteAt(uint64_t{put.at} + i) ^
                                       (put.other ? 0xFF : 0));
      }
      EXPECT_EQ(c.bytes ? gathered.Add(put.at, data.data(), put.length)
                        : gathered.Mark(put.at, put.at + put.length - 1),
                !spoils)
          << c.name;
      lowest = std::min<uint64_t>(lowest, put.at);
      end = std::max<uint64_t>(end, uint64_t{put.at} + put.length);
    }
    std::vector<ImageRange> ranges;
    ASSERT_EQ(gathered.Sort(&ranges), c.sorted) << c.name;
    if (c.sorted != Sorted::SOUND) {
      continue;
    }
    std::vector<std::string> got;
    for (const ImageRange& range : ranges) {
      char text[32];
      std::snprintf(text, sizeof text, "%x-%x", range.first, range.last);
      got.push_back(text);
    }
    EXPECT_EQ(got, c.ranges) << c.name;
    if (!c.bytes) {
      continue;
    }
    std::vector<uint8_t> expected(static_cast<size_t>(end - lowest), kGap);
    for (const ImageRange& range : ranges) {
      for (uint64_t a = range.first; a <= range.last; ++a) {
        expected[static_cast<size_t>(a - lowest)] = byteAt(a);
      }
    }
    std::vector<uint8_t> emitted;
    ASSERT_TRUE(gathered.Emit(static_cast<uint32_t>(lowest), kGap,
                              [&](uint32_t, const uint8_t* data, size_t n) {
                                emitted.insert(emitted.end(), data, data + n);
                                return true;
                              }))
        << c.name;
    EXPECT_TRUE(emitted == expected) << c.name;
  }
}

}  // namespace
}  // namespace srecord_test

}  // namespace trellic
