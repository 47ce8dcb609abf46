// Records gathered in any order come out in address order: every record's
// bytes, the gap byte between them, and records over others with the same
// bytes once, in pieces that a few threads gather at once; a write that
// fails stops them.

#include "srecord/gathered_records.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "test_support.h"

namespace srecord_test {
namespace {

using srecord_internal::GatheredRecords;

struct Piece {
  uint32_t at;
  uint32_t length;
};

TEST(GatheredRecordsTest, EmitsTheImageInOrderInPieces) {
  constexpr size_t kPiece = GatheredRecords::EMIT_PIECE;
  constexpr uint32_t kBase = 0x08000000;
  constexpr uint8_t kGap = 0xA5;
  // A few pieces, gathered here; many, gathered on threads; and a first
  // address before the lowest record.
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
    for (size_t at = 0; at < c.size;) {
      if (at > 0 && random() % 20 == 0) {
        at += random() % 3000;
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
    std::shuffle(records.begin(), records.end(), random);

    GatheredRecords gathered(true);
    for (const Piece& record : records) {
      ASSERT_TRUE(gathered.Add(kBase + record.at, content.data() + record.at,
                               record.length))
          << name;
    }
    std::vector<ImageRange> ranges;
    ASSERT_EQ(gathered.Sort(&ranges), GatheredRecords::Sorted::SOUND) << name;
    ASSERT_FALSE(ranges.empty()) << name;
    EXPECT_EQ(ranges.front().first, kBase) << name;
    EXPECT_EQ(ranges.back().last, kBase + highest - 1) << name;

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
        << name;
    EXPECT_TRUE(inOrder) << name;
    std::vector<uint8_t> whole(c.lead, kGap);
    whole.insert(whole.end(), expected.begin(), expected.end());
    EXPECT_TRUE(emitted == whole) << name << ": " << emitted.size()
                                  << " bytes, " << whole.size() << " expected";

    // A write that fails stops the emitting there.
    size_t calls = 0;
    EXPECT_FALSE(gathered.Emit(
        kBase, kGap,
        [&](uint32_t, const uint8_t*, size_t) { return ++calls < 2; }))
        << name;
    EXPECT_EQ(calls, 2u) << name;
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

}  // namespace
}  // namespace srecord_test
