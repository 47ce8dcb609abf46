// The sparse memory image: putting bytes in any order, conflicts with both
// sides named, removing, cropping, filling, moving and merging, the origin
// of every byte, and the runs a reader hands out. Every expected range and
// origin is worked out by hand from the layout beside it.

#include "srecord/memory_image.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "tests/test_support.h"

namespace trellic {

namespace srecord_test {
namespace {

using PutResult = MemoryImage::PutResult;

constexpr uint32_t PAGE = MemoryImage::PAGE_SIZE;
// A table of pages: 1024 pages of 4 KiB.
constexpr uint32_t TABLE = 4 << 20;

ImageOrigin LineOrigin(int32_t input, int32_t line) {
  ImageOrigin origin;
  origin.input = input;
  origin.line = line;
  return origin;
}

ImageOrigin OffsetOrigin(int32_t input, uint64_t offset) {
  ImageOrigin origin;
  origin.input = input;
  origin.hasOffset = true;
  origin.offset = offset;
  return origin;
}

PutResult Put(MemoryImage& image, uint32_t address,
              const std::vector<uint8_t>& bytes, const ImageOrigin& origin) {
  return image.Put(address, bytes.data(), static_cast<uint32_t>(bytes.size()),
                   origin);
}

// "a.hex line 6", "b.bin offset 42", "none".
std::string Describe(const MemoryImage& image, const ImageOrigin& origin) {
  std::string text = image.InputName(origin.input);
  if (origin.hasOffset) {
    text += " offset " + Hex(origin.offset);
  } else if (origin.line > 0) {
    text += " line " + std::to_string(origin.line);
  }
  return text;
}

std::string OriginAt(const MemoryImage& image, uint32_t address) {
  ImageOrigin origin;
  if (!image.OriginOf(address, &origin)) {
    return "none";
  }
  return Describe(image, origin);
}

// What the image holds at each address, for comparing an image before and
// after an operation that must move it or leave it as it was.
struct Held {
  uint32_t address;
  uint8_t byte;
  bool filler;
  std::string origin;
  bool operator==(const Held& other) const {
    return address == other.address && byte == other.byte &&
           filler == other.filler && origin == other.origin;
  }
};

void PrintTo(const Held& held, std::ostream* out) {
  *out << Hex(held.address) << ": " << Hex(held.byte)
       << (held.filler ? " filler" : "") << " (" << held.origin << ")";
}

// Every address held, moved by `delta`. REQUIRES: a small image (no 4 GiB
// fill).
std::vector<Held> Snapshot(const MemoryImage& image, int64_t delta = 0) {
  std::vector<Held> all;
  for (const ImageRange& range : HeldRanges(image)) {
    for (uint64_t a = range.first; a <= range.last; ++a) {
      const auto at = static_cast<uint32_t>(a);
      all.push_back({static_cast<uint32_t>(int64_t{at} + delta),
                     image.ByteAt(at), image.IsFiller(at),
                     OriginAt(image, at)});
    }
  }
  return all;
}

// The resident memory of this process, in KiB, as the kernel counts it.
int64_t ResidentKiB() {
  std::ifstream statm("/proc/self/statm");
  int64_t size = 0;
  int64_t resident = 0;
  if (!(statm >> size >> resident)) {
    return -1;
  }
  return resident * (sysconf(_SC_PAGESIZE) / 1024);
}

// Pieces of data put in one order or another: each `length` bytes of
// TRUTH from `address` on, from line index + 1 of input 0.
struct Piece {
  uint32_t address;
  uint32_t length;
};

// The image's bytes come from here: the byte for address A is
// TRUTH[A % TRUTH.size()], so that pieces that overlap agree.
const std::vector<uint8_t>& Truth() {
  static const std::vector<uint8_t> bytes = RandomBytes(4099, 7);
  return bytes;
}

uint8_t TruthAt(uint32_t address) { return Truth()[address % Truth().size()]; }

std::vector<uint8_t> TruthFrom(uint32_t address, uint32_t length) {
  std::vector<uint8_t> bytes;
  for (uint32_t i = 0; i < length; ++i) {
    bytes.push_back(TruthAt(address + i));
  }
  return bytes;
}

// Pieces put ascending, descending and shuffled give the same ranges and
// bytes; each byte keeps the origin of the first piece that put it.
TEST(MemoryImageTest, PutMergesRangesInAnyOrder) {
  const struct {
    const char* name;
    std::vector<Piece> pieces;
    std::string ranges;
  } cases[] = {
      {"16-byte pieces across the page boundary at 1000",
       {{0xFE0, 16}, {0xFF0, 16}, {0x1000, 16}, {0x1010, 16}},
       "FE0-101F"},
      {"a gap closed by the last piece",
       {{0x10, 16}, {0x30, 16}, {0x20, 16}},
       "10-3F"},
      {"up to FFFFFFFF and at 0",
       {{0xFFFFFFE0, 16}, {0xFFFFFFF0, 16}, {0, 1}},
       "0-0 FFFFFFE0-FFFFFFFF"},
      {"overlapping pieces with the same bytes",
       {{0x100, 32}, {0x110, 32}, {0x108, 4}},
       "100-12F"},
      {"one piece over three pages", {{0x1FF8, 0x2010}}, "1FF8-4007"},
      {"single bytes around a page boundary",
       {{0xFFE, 1}, {0x1000, 1}, {0x1002, 1}, {0xFFF, 1}, {0x1001, 1}},
       "FFE-1002"},
      {"apart, with one address between",
       {{0x2000, 8}, {0x2009, 8}},
       "2000-2007 2009-2010"},
      {"across a table of 4 MiB",
       {{TABLE - 8, 8}, {TABLE, 8}, {2 * TABLE - 1, 2}},
       "3FFFF8-400007 7FFFFF-800000"},
  };
  for (const auto& c : cases) {
    std::vector<size_t> order(c.pieces.size());
    for (size_t i = 0; i < order.size(); ++i) {
      order[i] = i;
    }
    std::vector<std::vector<size_t>> orders = {order};
    std::reverse(order.begin(), order.end());
    orders.push_back(order);
    // Shuffled: the odd ones first, then the even ones.
    std::vector<size_t> shuffled;
    for (size_t i = 1; i < c.pieces.size(); i += 2) {
      shuffled.push_back(i);
    }
    for (size_t i = 0; i < c.pieces.size(); i += 2) {
      shuffled.push_back(i);
    }
    orders.push_back(shuffled);
    for (size_t o = 0; o < orders.size(); ++o) {
      const std::string name = std::string(c.name) + (o == 0   ? ", ascending"
                                                      : o == 1 ? ", descending"
                                                               : ", shuffled");
      MemoryImage image;
      const int32_t input = image.AddInput("pieces.hex");
      for (const size_t i : orders[o]) {
        const Piece& p = c.pieces[i];
        ASSERT_EQ(Put(image, p.address, TruthFrom(p.address, p.length),
                      LineOrigin(input, static_cast<int32_t>(i) + 1)),
                  PutResult::STORED)
            << name << ", piece " << i;
      }
      EXPECT_EQ(RangesOf(image), c.ranges) << name;
      uint64_t size = 0;
      for (const ImageRange& range : HeldRanges(image)) {
        size += uint64_t{range.last} - range.first + 1;
      }
      EXPECT_EQ(image.Size(), size) << name;
      EXPECT_EQ(image.Lowest(), HeldRanges(image).front().first) << name;
      EXPECT_EQ(image.Highest(), HeldRanges(image).back().last) << name;
      // Each byte, and the line of the first piece (in this order) that
      // covers it.
      size_t wrong = 0;
      for (const ImageRange& range : HeldRanges(image)) {
        for (uint64_t a = range.first; a <= range.last; ++a) {
          const auto at = static_cast<uint32_t>(a);
          std::string expected = "none";
          for (const size_t i : orders[o]) {
            const Piece& p = c.pieces[i];
            if (at >= p.address && at - p.address < p.length) {
              expected = "pieces.hex line " + std::to_string(i + 1);
              break;
            }
          }
          if (image.ByteAt(at) != TruthAt(at) ||
              OriginAt(image, at) != expected) {
            ADD_FAILURE() << name << ": at " << Hex(at) << " "
                          << Hex(image.ByteAt(at)) << " from "
                          << OriginAt(image, at) << ", expected "
                          << Hex(TruthAt(at)) << " from " << expected;
            if (++wrong > 5) {
              break;
            }
          }
        }
      }
    }
  }
}

// The same bytes again are accepted and keep their first origin; a
// different byte is a conflict at the first byte that differs, with both
// bytes and both origins, and nothing of that put is stored.
TEST(MemoryImageTest, ConflictsNameBothSides) {
  MemoryImage image;
  const int32_t hex = image.AddInput("a.hex");
  const int32_t bin = image.AddInput("b.bin");
  ASSERT_EQ(Put(image, 0x100, Bytes("abcd"), LineOrigin(hex, 3)),
            PutResult::STORED);
  ASSERT_EQ(Put(image, 0x1000, Bytes("Z"), LineOrigin(hex, 4)),
            PutResult::STORED);
  ASSERT_TRUE(image.Fill(0x200, 0x20F, 0xFF));

  // The same bytes twice: stored, with the first origin kept.
  EXPECT_EQ(Put(image, 0x101, Bytes("bc"), LineOrigin(hex, 9)),
            PutResult::STORED);
  EXPECT_EQ(OriginAt(image, 0x101), "a.hex line 3");
  EXPECT_EQ(image.Size(), 5u + 16u);
  // Nothing at all.
  EXPECT_EQ(image.Put(0x5000, nullptr, 0, LineOrigin(hex, 1)),
            PutResult::STORED);
  EXPECT_FALSE(image.Holds(0x5000));

  const struct {
    const char* name;
    uint32_t address;
    std::string bytes;
    ImageOrigin origin;
    uint32_t conflictAt;
    uint8_t held;
    uint8_t offered;
    std::string heldOrigin;
    std::string offeredOrigin;
    // An address of the put that was a gap and must still be one.
    uint32_t stillGap;
  } cases[] = {
      {"third byte differs", 0x100, "abXd", LineOrigin(hex, 7), 0x102, 'c', 'X',
       "a.hex line 3", "a.hex line 7", 0x5000},
      // Four gaps first; the conflict is still at 102, and the gaps stay.
      {"gaps, then a difference", 0xFC, "....abXd", OffsetOrigin(bin, 0x20),
       0x102, 'c', 'X', "a.hex line 3", "b.bin offset 26", 0xFC},
      {"a difference in the next page", 0xFFE, "..z.", LineOrigin(bin, 2),
       0x1000, 'Z', 'z', "a.hex line 4", "b.bin line 2", 0xFFE},
      // A filled span is no put data: any put byte there conflicts, even
      // one of its value, and the span has no origin.
      {"a byte of a filled span", 0x1FF, "\x01\xFF", LineOrigin(bin, 5), 0x200,
       0xFF, 0xFF, "", "b.bin line 5", 0x1FF},
  };
  const std::vector<Held> before = Snapshot(image);
  for (const auto& c : cases) {
    EXPECT_EQ(Put(image, c.address, Bytes(c.bytes), c.origin),
              PutResult::CONFLICT)
        << c.name;
    const MemoryImage::Conflict& conflict = image.LastConflict();
    EXPECT_EQ(Hex(conflict.address), Hex(c.conflictAt)) << c.name;
    EXPECT_EQ(conflict.held, c.held) << c.name;
    EXPECT_EQ(conflict.offered, c.offered) << c.name;
    EXPECT_EQ(Describe(image, conflict.heldOrigin), c.heldOrigin) << c.name;
    EXPECT_EQ(Describe(image, conflict.offeredOrigin), c.offeredOrigin)
        << c.name;
    EXPECT_FALSE(image.Holds(c.stillGap)) << c.name;
    EXPECT_EQ(Snapshot(image), before) << c.name;
  }
}

// Origins dropped: the bytes stay, their origins are gone, and bytes put
// afterwards have theirs; a conflict is still found, by value.
TEST(MemoryImageTest, DropOriginsKeepsTheBytes) {
  MemoryImage image;
  const int32_t hex = image.AddInput("a.hex");
  ASSERT_EQ(Put(image, 0x100, Bytes("abcd"), LineOrigin(hex, 3)),
            PutResult::STORED);
  image.DropOrigins();
  EXPECT_EQ(OriginAt(image, 0x101), "none");
  EXPECT_EQ(image.ByteAt(0x103), 'd');
  EXPECT_EQ(Put(image, 0x104, Bytes("e"), LineOrigin(hex, 4)),
            PutResult::STORED);
  EXPECT_EQ(OriginAt(image, 0x104), "a.hex line 4");
  EXPECT_EQ(Put(image, 0x100, Bytes("X"), LineOrigin(hex, 5)),
            PutResult::CONFLICT);
  EXPECT_EQ(image.Size(), 5u);
  // Merged into another image, every byte goes with it, those of no known
  // origin too.
  MemoryImage merged;
  ASSERT_EQ(Put(merged, 0x100, Bytes("a"), LineOrigin(merged.AddInput("b"), 1)),
            PutResult::STORED);
  ASSERT_EQ(merged.MergeFrom(image), PutResult::STORED);
  EXPECT_EQ(merged.Size(), 5u);
  EXPECT_EQ(merged.ByteAt(0x102), 'c');
  EXPECT_EQ(OriginAt(merged, 0x104), "a.hex line 4");
}

TEST(MemoryImageTest, NothingPastFFFFFFFF) {
  MemoryImage image;
  const std::vector<uint8_t> two = {1, 2};
  EXPECT_EQ(Put(image, 0xFFFFFFFF, two, ImageOrigin()), PutResult::PAST_END);
  EXPECT_EQ(image.Put(0xFFFFFFF0, std::vector<uint8_t>(0x20).data(), 0x20,
                      ImageOrigin()),
            PutResult::PAST_END);
  EXPECT_EQ(image.Overwrite(0xFFFFFFFF, two.data(), 2, ImageOrigin()),
            PutResult::PAST_END);
  EXPECT_TRUE(image.Empty());
  EXPECT_EQ(image.Size(), 0u);
  // The last byte itself is fine.
  EXPECT_EQ(image.Put(0xFFFFFFFF, two.data() + 1, 1, ImageOrigin()),
            PutResult::STORED);
  EXPECT_EQ(RangesOf(image), "FFFFFFFF-FFFFFFFF");
  EXPECT_EQ(image.ByteAt(0xFFFFFFFF), 2);
  EXPECT_EQ(image.Lowest(), 0xFFFFFFFFu);
}

// Size, the lowest and highest address and the ranges after removing some
// of a page, whole pages, pieces across a table of 4 MiB and filled spans.
TEST(MemoryImageTest, RemoveAndCrop) {
  const struct {
    const char* name;
    // Data put first (TRUTH's bytes), then a fill, then the removals.
    std::vector<ImageRange> data;
    std::vector<ImageRange> fills;
    std::vector<ImageRange> removed;
    std::string ranges;
    uint64_t size;
  } cases[] = {
      {"the middle of a page",
       {{0x1000, 0x1FFF}},
       {},
       {{0x1100, 0x11FF}},
       "1000-10FF 1200-1FFF",
       0xF00},
      {"both ends of a page",
       {{0x1000, 0x1FFF}},
       {},
       {{0x1000, 0x100F}, {0x1FF0, 0x1FFF}},
       "1010-1FEF",
       0xFE0},
      {"single bytes here and there in a page",
       {{0x1000, 0x100F}},
       {},
       {{0x1001, 0x1001}, {0x1003, 0x1003}, {0x100F, 0x100F}},
       "1000-1000 1002-1002 1004-100E",
       13},
      {"whole pages",
       {{0x1000, 0x4FFF}},
       {},
       {{0x2000, 0x3FFF}},
       "1000-1FFF 4000-4FFF",
       0x2000},
      {"across the table boundary at 400000",
       {{TABLE - 2 * PAGE, TABLE + 3 * PAGE - 1}},
       {},
       {{TABLE - PAGE / 2, TABLE + PAGE / 2 - 1}},
       "3FE000-3FF7FF 400800-402FFF",
       0x4000},
      {"a whole table and what lies on both sides",
       {{0x10, 0x1F}, {TABLE, 2 * TABLE - 1}, {3 * TABLE, 3 * TABLE + 15}},
       {},
       {{0x18, 3 * TABLE + 7}},
       "10-17 C00008-C0000F",
       16},
      {"the last bytes of the address space",
       {{0xFFFFF000, 0xFFFFFFFF}},
       {},
       {{0xFFFFFFF0, 0xFFFFFFFF}},
       "FFFFF000-FFFFFFEF",
       0xFF0},
      {"everything",
       {{0, 0xF}, {0x7FFFFFF0, 0x80000010}, {0xFFFFFFFF, 0xFFFFFFFF}},
       {{0x100, 0x1FF}},
       {{0, 0xFFFFFFFF}},
       "",
       0},
      {"a piece of a filled span",
       {{0x150, 0x15F}},
       {{0x100, 0x1FF}},
       {{0x180, 0x18F}},
       "100-17F 190-1FF",
       0xF0},
      {"nothing: first above last",
       {{0x10, 0x1F}},
       {},
       {{0x18, 0x17}},
       "10-1F",
       16},
  };
  for (const auto& c : cases) {
    MemoryImage image;
    for (const ImageRange& d : c.data) {
      const std::vector<uint8_t> bytes =
          TruthFrom(d.first, d.last - d.first + 1);
      ASSERT_EQ(Put(image, d.first, bytes, LineOrigin(-1, 1)),
                PutResult::STORED)
          << c.name;
    }
    for (const ImageRange& f : c.fills) {
      ASSERT_TRUE(image.Fill(f.first, f.last, 0xEE)) << c.name;
    }
    for (const ImageRange& r : c.removed) {
      ASSERT_TRUE(image.Remove(r.first, r.last)) << c.name;
    }
    EXPECT_EQ(RangesOf(image), c.ranges) << c.name;
    EXPECT_EQ(image.Size(), c.size) << c.name;
    EXPECT_EQ(image.Empty(), c.size == 0) << c.name;
    if (!image.Empty()) {
      EXPECT_EQ(image.Lowest(), HeldRanges(image).front().first) << c.name;
      EXPECT_EQ(image.Highest(), HeldRanges(image).back().last) << c.name;
    }
    for (const ImageRange& r : c.removed) {
      if (r.first <= r.last) {
        EXPECT_FALSE(image.Holds(r.first)) << c.name;
        EXPECT_FALSE(image.Holds(r.last)) << c.name;
        EXPECT_EQ(image.ByteAt(r.first, 0x5A), 0x5A) << c.name;
        EXPECT_EQ(OriginAt(image, r.first), "none") << c.name;
      }
    }
    // What is left keeps its bytes, and a removed address takes a new one.
    for (const ImageRange& range : HeldRanges(image)) {
      if (!image.IsFiller(range.first)) {
        EXPECT_EQ(image.ByteAt(range.first), TruthAt(range.first)) << c.name;
      }
    }
    if (!c.removed.empty() && c.removed[0].first <= c.removed[0].last) {
      const uint32_t at = c.removed[0].first;
      EXPECT_EQ(image.Put(at, Bytes("q").data(), 1, LineOrigin(-1, 2)),
                PutResult::STORED)
          << c.name;
      EXPECT_EQ(image.ByteAt(at), 'q') << c.name;
      EXPECT_EQ(image.Size(), c.size + 1) << c.name;
    }
  }

  // Crop keeps what lies inside any of the ranges, given in any order and
  // overlapping.
  MemoryImage image;
  for (const ImageRange& d : std::vector<ImageRange>{
           {0, 0xFF}, {0x1000, 0x10FF}, {TABLE, TABLE + 0xFF}}) {
    ASSERT_EQ(Put(image, d.first, TruthFrom(d.first, d.last - d.first + 1),
                  ImageOrigin()),
              PutResult::STORED);
  }
  ASSERT_TRUE(image.Fill(0x2000, 0x20FF, 0x00));
  ASSERT_TRUE(image.Crop({{0x1080, 0x2010}, {0x40, 0x4F}, {0x1000, 0x1090}}));
  EXPECT_EQ(RangesOf(image), "40-4F 1000-10FF 2000-2010");
  EXPECT_EQ(image.Size(), 16u + 0x100u + 17u);
  EXPECT_EQ(image.Lowest(), 0x40u);
  EXPECT_EQ(image.Highest(), 0x2010u);
  EXPECT_TRUE(image.IsFiller(0x2010));
  EXPECT_EQ(image.ByteAt(0x1000), TruthAt(0x1000));
  // Up to the last address, then nothing at all.
  ASSERT_TRUE(image.Crop({{0x1000, 0xFFFFFFFF}}));
  EXPECT_EQ(RangesOf(image), "1000-10FF 2000-2010");
  ASSERT_TRUE(image.Crop({}));
  EXPECT_TRUE(image.Empty());
  EXPECT_EQ(RangesOf(image), "");
}

// A fill takes the gaps only, never data; it is a value, so 4 GiB of it is
// one span.
TEST(MemoryImageTest, FillTakesOnlyTheGaps) {
  MemoryImage image;
  const int32_t input = image.AddInput("data.hex");
  ASSERT_EQ(
      Put(image, 0x10, std::vector<uint8_t>(16, 0x11), LineOrigin(input, 2)),
      PutResult::STORED);
  ASSERT_EQ(
      Put(image, 0x30, std::vector<uint8_t>(16, 0x33), LineOrigin(input, 3)),
      PutResult::STORED);
  ASSERT_TRUE(image.Fill(0x0, 0x4F, 0xFF));
  EXPECT_EQ(RangesOf(image), "0-4F");
  EXPECT_EQ(image.Size(), 0x50u);
  EXPECT_TRUE(image.IsFiller(0x0));
  EXPECT_TRUE(image.IsFiller(0x20));
  EXPECT_TRUE(image.IsFiller(0x4F));
  EXPECT_FALSE(image.IsFiller(0x10));
  EXPECT_FALSE(image.IsFiller(0x50));
  EXPECT_EQ(image.ByteAt(0x10), 0x11);
  EXPECT_EQ(image.ByteAt(0x1F), 0x11);
  EXPECT_EQ(image.ByteAt(0x20), 0xFF);
  EXPECT_EQ(OriginAt(image, 0x10), "data.hex line 2");
  EXPECT_EQ(OriginAt(image, 0x20), "none");
  // No gaps are left: another fill changes nothing.
  ASSERT_TRUE(image.Fill(0x0, 0x4F, 0x00));
  EXPECT_EQ(image.ByteAt(0x20), 0xFF);
  EXPECT_EQ(image.Size(), 0x50u);
  // A span of another value right after: one range, each its own value.
  ASSERT_TRUE(image.Fill(0x50, 0x5F, 0x00));
  EXPECT_EQ(RangesOf(image), "0-5F");
  EXPECT_EQ(image.ByteAt(0x4F), 0xFF);
  EXPECT_EQ(image.ByteAt(0x50), 0x00);
  EXPECT_TRUE(image.Fill(0x70, 0x6F, 0x00));  // first above last: nothing
  EXPECT_EQ(image.Size(), 0x60u);

  // Copy: data, filler, and the gap byte where nothing is held.
  MemoryImage small;
  ASSERT_EQ(Put(small, 0x10, Bytes("abc"), ImageOrigin()), PutResult::STORED);
  ASSERT_TRUE(small.Fill(0x13, 0x17, 0xEE));
  std::vector<uint8_t> out(12, 0);
  small.Copy(0x0E, 12, out.data(), 0x55);
  EXPECT_EQ(out, (std::vector<uint8_t>{0x55, 0x55, 'a', 'b', 'c', 0xEE, 0xEE,
                                       0xEE, 0xEE, 0xEE, 0x55, 0x55}));
  EXPECT_EQ(small.ByteAt(0x0F), 0xFF);  // the default gap byte
  EXPECT_EQ(small.ByteAt(0x0F, 0x00), 0x00);
  EXPECT_FALSE(small.Holds(0x18));
  EXPECT_TRUE(small.Holds(0x17));
  // Up to the last address.
  ASSERT_EQ(Put(small, 0xFFFFFFFE, Bytes("yz"), ImageOrigin()),
            PutResult::STORED);
  std::vector<uint8_t> top(8, 0);
  small.Copy(0xFFFFFFF8, 8, top.data(), 0x00);
  EXPECT_EQ(top, (std::vector<uint8_t>{0, 0, 0, 0, 0, 0, 'y', 'z'}));

  // Overwrite goes over data, filler and gaps alike.
  ASSERT_EQ(small.Overwrite(0x12, Bytes("XYZ").data(), 3, LineOrigin(-1, 8)),
            PutResult::STORED);
  EXPECT_EQ(small.ByteAt(0x11), 'b');
  EXPECT_EQ(small.ByteAt(0x12), 'X');
  EXPECT_EQ(small.ByteAt(0x13), 'Y');
  EXPECT_FALSE(small.IsFiller(0x14));
  EXPECT_TRUE(small.IsFiller(0x15));
  ImageOrigin origin;
  ASSERT_TRUE(small.OriginOf(0x14, &origin));
  EXPECT_EQ(origin.line, 8);
  EXPECT_EQ(RangesOf(small), "10-17 FFFFFFFE-FFFFFFFF");
  EXPECT_EQ(small.Size(), 10u);
}

// The whole address space filled is one span, with no memory for it; data
// inside keeps its bytes.
TEST(MemoryImageTest, FourGibibytesOfFillAreOneSpan) {
  const int64_t before = ResidentKiB();
  MemoryImage image;
  ASSERT_EQ(Put(image, 0x12345678, Bytes("data"), ImageOrigin()),
            PutResult::STORED);
  ASSERT_TRUE(image.Fill(0, 0xFFFFFFFF, 0xA5));
  EXPECT_EQ(image.Size(), uint64_t{1} << 32);
  EXPECT_EQ(RangesOf(image), "0-FFFFFFFF");
  EXPECT_EQ(image.Lowest(), 0u);
  EXPECT_EQ(image.Highest(), 0xFFFFFFFFu);
  EXPECT_EQ(image.ByteAt(0), 0xA5);
  EXPECT_EQ(image.ByteAt(0x12345678), 'd');
  EXPECT_EQ(image.ByteAt(0x1234567C), 0xA5);
  EXPECT_EQ(image.ByteAt(0xFFFFFFFF), 0xA5);
  const int64_t grown = ResidentKiB() - before;
  if (before >= 0) {
    // A byte an address would be 4 GiB, a bit an address 512 MiB.
    EXPECT_LT(grown, 64 * 1024) << "KiB resident for the image";
  }

  // The reader hands out the filler in runs of its value, and the data;
  // together every address once.
  MemoryImage::Reader reader(image);
  uint64_t next = 0;
  uint32_t address = 0;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  size_t runs = 0;
  bool sawData = false;
  while (reader.NextRun(&address, &data, &length)) {
    ASSERT_EQ(address, next) << "run " << runs;
    ASSERT_GT(length, 0u);
    const bool isData =
        address <= 0x12345678 && uint64_t{address} + length > 0x12345678;
    if (isData) {
      ASSERT_EQ(std::string(data + (0x12345678 - address),
                            data + (0x12345678 - address) + 4),
                "data");
      sawData = true;
    } else {
      ASSERT_EQ(data[0], 0xA5) << "run " << runs;
      ASSERT_EQ(data[length - 1], 0xA5) << "run " << runs;
    }
    next = uint64_t{address} + length;
    ++runs;
  }
  EXPECT_EQ(next, uint64_t{1} << 32);
  EXPECT_TRUE(sawData);
  EXPECT_FALSE(reader.Failed());
  EXPECT_FALSE(reader.NextRun(&address, &data, &length));

  // Nothing can move: the last address is held.
  EXPECT_FALSE(image.Move(1));
  EXPECT_FALSE(image.Move(-1));
  EXPECT_EQ(image.Size(), uint64_t{1} << 32);
}

// An image of records (lines), a binary input (offsets), a filled span,
// a page with a hole and a byte on each side of a page boundary.
void MakeMixedImage(MemoryImage& image) {
  const int32_t hex = image.AddInput("app.hex");
  const int32_t bin = image.AddInput("boot.bin");
  // Records of 16 bytes from line 3, the last one of 8.
  for (uint32_t r = 0; r < 9; ++r) {
    const uint32_t address = 0x1000 + 16 * r;
    ASSERT_EQ(Put(image, address, TruthFrom(address, r == 8 ? 8 : 16),
                  LineOrigin(hex, 3 + static_cast<int32_t>(r))),
              PutResult::STORED);
  }
  ASSERT_EQ(
      Put(image, 0x3000, TruthFrom(0x3000, 0x1800), OffsetOrigin(bin, 0x40)),
      PutResult::STORED);
  ASSERT_TRUE(image.Remove(0x3100, 0x310F));
  ASSERT_TRUE(image.Fill(0x6000, 0x60FF, 0x77));
  ASSERT_EQ(Put(image, 0x7FFF, TruthFrom(0x7FFF, 2), LineOrigin(hex, 40)),
            PutResult::STORED);
  image.hasStart = true;
  image.start = 0x1004;
}

// Moving moves every byte, its origin (the line of its record, the offset
// of its binary byte), the filled spans and the start; by whole pages and
// by any other delta alike.
TEST(MemoryImageTest, MoveMovesBytesOriginsAndStart) {
  MemoryImage reference;
  MakeMixedImage(reference);
  ASSERT_EQ(OriginAt(reference, 0x1000 + 4 * 16 + 2), "app.hex line 7");
  ASSERT_EQ(OriginAt(reference, 0x3010), "boot.bin offset 50");
  const int64_t deltas[] = {
      PAGE,
      -int64_t{PAGE},
      TABLE,
      3 * int64_t{TABLE} + PAGE,
      1,
      -1,
      0xFFF,
      0x12345,
      -0x999,
      // Up to the end: the highest address goes to FFFFFFFF.
      int64_t{0xFFFFFFFF} - 0x8000,
      // Down to 0: the lowest address (1000) goes to 0.
      -0x1000,
  };
  for (const int64_t delta : deltas) {
    const std::string name = "by " + std::to_string(delta);
    MemoryImage image;
    MakeMixedImage(image);
    const std::vector<Held> expected = Snapshot(image, delta);
    ASSERT_TRUE(image.Move(delta)) << name;
    EXPECT_EQ(Snapshot(image), expected) << name;
    EXPECT_TRUE(image.hasStart) << name;
    EXPECT_EQ(int64_t{image.start}, 0x1004 + delta) << name;
    EXPECT_EQ(int64_t{image.Lowest()}, 0x1000 + delta) << name;
    EXPECT_EQ(int64_t{image.Highest()}, 0x8000 + delta) << name;
    // And back again.
    ASSERT_TRUE(image.Move(-delta)) << name;
    EXPECT_EQ(Snapshot(image), Snapshot(reference)) << name;
  }

  // Refused, with the image as it was, if data or the start would leave
  // the address space.
  const struct {
    const char* name;
    uint32_t start;
    int64_t delta;
  } refused[] = {
      {"highest data past FFFFFFFF", 0x1004, int64_t{0xFFFFFFFF} - 0x8000 + 1},
      {"lowest data below 0", 0x1004, -0x1001},
      {"by a page, past the end", 0x1004, int64_t{1} << 32},
      {"the start past FFFFFFFF", 0xFFFFFFF0, 0x10},
      {"the start below 0", 0x10, -0x11},
  };
  for (const auto& c : refused) {
    MemoryImage image;
    MakeMixedImage(image);
    image.start = c.start;
    const std::vector<Held> before = Snapshot(image);
    EXPECT_FALSE(image.Move(c.delta)) << c.name;
    EXPECT_EQ(Snapshot(image), before) << c.name;
    EXPECT_EQ(image.start, c.start) << c.name;
    EXPECT_EQ(image.Lowest(), 0x1000u) << c.name;
    EXPECT_EQ(image.Highest(), 0x8000u) << c.name;
  }

  // An image without data moves its start alone.
  MemoryImage empty;
  empty.hasStart = true;
  empty.start = 0x100;
  EXPECT_TRUE(empty.Move(0x50));
  EXPECT_EQ(empty.start, 0x150u);
  EXPECT_FALSE(empty.Move(-0x151));
  EXPECT_EQ(empty.start, 0x150u);
  EXPECT_TRUE(empty.Empty());
}

// Each byte of a record has the record's line, however the records lie:
// a run of equal records is one origin, and a record that breaks the run
// must not take a line from it.
TEST(MemoryImageTest, EveryByteHasTheLineOfItsRecord) {
  struct Record {
    uint32_t address;
    uint32_t length;
    int32_t line;
  };
  const struct {
    const char* name;
    std::vector<Record> records;
  } cases[] = {
      {"records of 16",
       {{0x1000, 16, 2},
        {0x1010, 16, 3},
        {0x1020, 16, 4},
        {0x1030, 16, 5},
        {0x1040, 16, 6},
        {0x1050, 16, 7},
        {0x1060, 16, 8},
        {0x1070, 16, 9}}},
      {"records of 16, the last of 10",
       {{0x1000, 16, 2}, {0x1010, 16, 3}, {0x1020, 16, 4}, {0x1030, 10, 5}}},
      {"records of 16 across a page boundary",
       {{0xFD0, 16, 2},
        {0xFE0, 16, 3},
        {0xFF0, 16, 4},
        {0x1000, 16, 5},
        {0x1010, 16, 6}}},
      {"records of 16 across a page boundary, not aligned",
       {{0xFD8, 16, 2}, {0xFE8, 16, 3}, {0xFF8, 16, 4}, {0x1008, 16, 5}}},
      {"a record of 32, then of 16",
       {{0x100, 32, 10}, {0x120, 16, 11}, {0x130, 16, 12}, {0x140, 16, 13}}},
      {"a comment line between records",
       {{0x100, 16, 2}, {0x110, 16, 3}, {0x120, 16, 5}, {0x130, 16, 6}}},
      {"a short record inside the run",
       {{0x100, 16, 2}, {0x110, 8, 3}, {0x118, 16, 4}, {0x128, 16, 5}}},
      {"a short second record, then one after it",
       {{0x100, 16, 2}, {0x110, 4, 3}, {0x114, 16, 4}}},
      {"a longer record after a run",
       {{0x100, 16, 2}, {0x110, 16, 3}, {0x120, 20, 4}, {0x134, 16, 5}}},
      {"records with gaps between",
       {{0x100, 16, 2}, {0x120, 16, 3}, {0x130, 16, 4}, {0x150, 16, 5}}},
      {"records descending",
       {{0x1070, 16, 2},
        {0x1060, 16, 3},
        {0x1050, 16, 4},
        {0x1040, 16, 5},
        {0x1030, 16, 6}}},
      {"lines descending, addresses ascending",
       {{0x100, 16, 9}, {0x110, 16, 8}, {0x120, 16, 7}}},
  };
  for (const auto& c : cases) {
    MemoryImage image;
    const int32_t input = image.AddInput("app.srec");
    for (const Record& r : c.records) {
      ASSERT_EQ(Put(image, r.address, TruthFrom(r.address, r.length),
                    LineOrigin(input, r.line)),
                PutResult::STORED)
          << c.name;
    }
    size_t wrong = 0;
    for (const Record& r : c.records) {
      for (uint32_t i = 0; i < r.length && wrong < 5; ++i) {
        const std::string expected = "app.srec line " + std::to_string(r.line);
        const std::string got = OriginAt(image, r.address + i);
        if (got != expected) {
          ADD_FAILURE() << c.name << ": byte " << i << " of the record at "
                        << Hex(r.address) << " has " << got << ", not "
                        << expected;
          ++wrong;
        }
      }
    }
  }

  // A record over the end of the one before (the same bytes): the bytes held
  // keep the first line, the new ones take the second.
  MemoryImage overlapped;
  ASSERT_EQ(Put(overlapped, 0x100, TruthFrom(0x100, 16), LineOrigin(0, 2)),
            PutResult::STORED);
  ASSERT_EQ(Put(overlapped, 0x108, TruthFrom(0x108, 16), LineOrigin(0, 3)),
            PutResult::STORED);
  ASSERT_EQ(Put(overlapped, 0x118, TruthFrom(0x118, 16), LineOrigin(0, 4)),
            PutResult::STORED);
  EXPECT_EQ(OriginAt(overlapped, 0x10F), " line 2");
  EXPECT_EQ(OriginAt(overlapped, 0x110), " line 3");
  EXPECT_EQ(OriginAt(overlapped, 0x117), " line 3");
  EXPECT_EQ(OriginAt(overlapped, 0x118), " line 4");
  EXPECT_EQ(OriginAt(overlapped, 0x127), " line 4");
  // A removed record's place taken by another line.
  ASSERT_TRUE(overlapped.Remove(0x118, 0x127));
  ASSERT_EQ(Put(overlapped, 0x118, TruthFrom(0x118, 16), LineOrigin(0, 9)),
            PutResult::STORED);
  EXPECT_EQ(OriginAt(overlapped, 0x118), " line 9");
  EXPECT_EQ(OriginAt(overlapped, 0x117), " line 3");

  // Offsets of a binary input go on only where they really follow.
  MemoryImage image;
  const int32_t a = image.AddInput("a.bin");
  const int32_t b = image.AddInput("b.bin");
  ASSERT_EQ(Put(image, 0x100, TruthFrom(0x100, 16), OffsetOrigin(a, 0)),
            PutResult::STORED);
  ASSERT_EQ(Put(image, 0x110, TruthFrom(0x110, 16), OffsetOrigin(a, 0x10)),
            PutResult::STORED);
  ASSERT_EQ(Put(image, 0x120, TruthFrom(0x120, 16), OffsetOrigin(a, 0x50)),
            PutResult::STORED);
  ASSERT_EQ(Put(image, 0x130, TruthFrom(0x130, 16), OffsetOrigin(b, 0x30)),
            PutResult::STORED);
  ASSERT_EQ(Put(image, 0x140, TruthFrom(0x140, 16), LineOrigin(b, 4)),
            PutResult::STORED);
  EXPECT_EQ(OriginAt(image, 0x11F), "a.bin offset 1F");
  EXPECT_EQ(OriginAt(image, 0x120), "a.bin offset 50");
  EXPECT_EQ(OriginAt(image, 0x12F), "a.bin offset 5F");
  EXPECT_EQ(OriginAt(image, 0x130), "b.bin offset 30");
  EXPECT_EQ(OriginAt(image, 0x140), "b.bin line 4");
  EXPECT_EQ(OriginAt(image, 0x150), "none");
  EXPECT_EQ(image.InputName(2), "");
  EXPECT_EQ(image.InputName(-1), "");
}

// Records of 16 bytes from app.hex (a header on line 1, records from line
// 2), and the same bytes in a binary input (from file offset 40); the 3rd
// byte of the 5th record (address 1042) and the bytes after it differ.
void PutRecords(MemoryImage& image, bool damaged) {
  const int32_t input = image.AddInput("app.hex");
  for (uint32_t r = 0; r < 8; ++r) {
    const uint32_t address = 0x1000 + 16 * r;
    std::vector<uint8_t> bytes = TruthFrom(address, 16);
    if (damaged && r == 4) {
      for (size_t i = 2; i < bytes.size(); ++i) {
        bytes[i] ^= 0x80;
      }
    }
    ASSERT_EQ(Put(image, address, bytes,
                  LineOrigin(input, 2 + static_cast<int32_t>(r))),
              PutResult::STORED);
  }
}

void PutBinary(MemoryImage& image) {
  const int32_t input = image.AddInput("flash.bin");
  // Below the records, so that it is merged before the conflict is met.
  ASSERT_EQ(Put(image, 0x800, TruthFrom(0x800, 16), OffsetOrigin(input, 0)),
            PutResult::STORED);
  ASSERT_EQ(
      Put(image, 0x1000, TruthFrom(0x1000, 0x80), OffsetOrigin(input, 0x40)),
      PutResult::STORED);
}

TEST(MemoryImageTest, MergeFromNamesBothInputsOfAConflict) {
  const uint8_t damaged = TruthAt(0x1042) ^ 0x80;
  {
    // Records merged into the binary image.
    MemoryImage image;
    PutBinary(image);
    MemoryImage records;
    PutRecords(records, true);
    EXPECT_EQ(image.MergeFrom(records), PutResult::CONFLICT);
    const MemoryImage::Conflict& conflict = image.LastConflict();
    EXPECT_EQ(Hex(conflict.address), "1042");
    EXPECT_EQ(conflict.held, TruthAt(0x1042));
    EXPECT_EQ(conflict.offered, damaged);
    // 40 + 42: the binary's offset of address 1042.
    EXPECT_EQ(Describe(image, conflict.heldOrigin), "flash.bin offset 82");
    EXPECT_EQ(Describe(image, conflict.offeredOrigin), "app.hex line 6");
    EXPECT_EQ(image.ByteAt(0x1042), TruthAt(0x1042));
  }
  {
    // The binary merged into the records: the sides change places. What
    // was merged before the conflict (the bytes at 800) stays merged.
    MemoryImage image;
    PutRecords(image, true);
    MemoryImage binary;
    PutBinary(binary);
    EXPECT_EQ(image.MergeFrom(binary), PutResult::CONFLICT);
    const MemoryImage::Conflict& conflict = image.LastConflict();
    EXPECT_EQ(Hex(conflict.address), "1042");
    EXPECT_EQ(conflict.held, damaged);
    EXPECT_EQ(conflict.offered, TruthAt(0x1042));
    EXPECT_EQ(Describe(image, conflict.heldOrigin), "app.hex line 6");
    EXPECT_EQ(Describe(image, conflict.offeredOrigin), "flash.bin offset 82");
    EXPECT_TRUE(image.Holds(0x800));
    EXPECT_EQ(OriginAt(image, 0x805), "flash.bin offset 5");
  }
}

TEST(MemoryImageTest, MergeFromTakesEverythingWithItsOrigins) {
  MemoryImage image;
  const int32_t own = image.AddInput("own.hex");
  ASSERT_EQ(Put(image, 0x0, TruthFrom(0, 16), LineOrigin(own, 1)),
            PutResult::STORED);
  // The same bytes as the other image will offer at 1000.
  ASSERT_EQ(Put(image, 0x1000, TruthFrom(0x1000, 4), LineOrigin(own, 2)),
            PutResult::STORED);

  MemoryImage other;
  PutRecords(other, false);  // input 0 there: app.hex, lines 2-9
  const int32_t high = other.AddInput("high.bin");
  ASSERT_EQ(Put(other, 0xC0000000, TruthFrom(0xC0000000, 0x2000),
                OffsetOrigin(high, 0x10)),
            PutResult::STORED);
  ASSERT_TRUE(other.Fill(0x2000, 0x20FF, 0x00));

  EXPECT_EQ(image.MergeFrom(other), PutResult::STORED);
  EXPECT_TRUE(other.Empty());
  EXPECT_EQ(RangesOf(image), "0-F 1000-107F 2000-20FF C0000000-C0001FFF");
  EXPECT_EQ(image.Size(), 16u + 0x80u + 0x100u + 0x2000u);
  // The other's inputs are numbered after this one's.
  EXPECT_EQ(image.InputName(0), "own.hex");
  EXPECT_EQ(image.InputName(1), "app.hex");
  EXPECT_EQ(image.InputName(2), "high.bin");
  // Bytes held before keep their origin; the others bring theirs.
  EXPECT_EQ(OriginAt(image, 0x1003), "own.hex line 2");
  EXPECT_EQ(OriginAt(image, 0x1004), "app.hex line 2");
  EXPECT_EQ(OriginAt(image, 0x1000 + 4 * 16 + 2), "app.hex line 6");
  EXPECT_EQ(OriginAt(image, 0x107F), "app.hex line 9");
  EXPECT_EQ(OriginAt(image, 0xC0001FFF), "high.bin offset 200F");
  EXPECT_TRUE(image.IsFiller(0x2000));
  EXPECT_EQ(OriginAt(image, 0x2000), "none");
  size_t wrong = 0;
  for (uint32_t a = 0xC0000000; a < 0xC0002000; ++a) {
    wrong += image.ByteAt(a) != TruthAt(a);
  }
  EXPECT_EQ(wrong, 0u);

  // Data merged over a filled span is a conflict, as a put is.
  MemoryImage filled;
  ASSERT_TRUE(filled.Fill(0x1000, 0x1FFF, 0xFF));
  MemoryImage records;
  PutRecords(records, false);
  EXPECT_EQ(filled.MergeFrom(records), PutResult::CONFLICT);
  EXPECT_EQ(Hex(filled.LastConflict().address), "1000");
  EXPECT_EQ(Describe(filled, filled.LastConflict().offeredOrigin),
            "app.hex line 2");

  // Merging an empty image changes nothing.
  MemoryImage nothing;
  EXPECT_EQ(image.MergeFrom(nothing), PutResult::STORED);
  EXPECT_EQ(image.Size(), 16u + 0x80u + 0x100u + 0x2000u);
}

// An image that holds only which addresses are held, not their bytes:
// what it refuses says so (NO_BYTES, HOLDS_BYTES), never NO_MEMORY, and
// changes nothing.
TEST(MemoryImageTest, AnImageWithoutItsBytesSaysSo) {
  const uint8_t bytes[] = {1, 2, 3, 4};
  ImageOrigin origin;
  origin.line = 7;

  MemoryImage marks;
  marks.HoldBytes(false);
  ASSERT_EQ(marks.MarkHeld(0x100, 4, origin), PutResult::STORED);
  EXPECT_TRUE(marks.Holds(0x103));
  EXPECT_EQ(marks.Size(), 4u);
  // Its bytes are not known: a Put() over them cannot be compared.
  EXPECT_EQ(marks.Put(0x102, bytes, 2, origin), PutResult::HELD);

  // Merging either way: nothing merged, both as they were.
  MemoryImage whole;
  ASSERT_EQ(whole.Put(0x1000, bytes, 4, origin), PutResult::STORED);
  EXPECT_EQ(whole.MergeFrom(marks), PutResult::NO_BYTES);
  EXPECT_EQ(marks.MergeFrom(whole), PutResult::NO_BYTES);
  EXPECT_EQ(whole.Size(), 4u);
  EXPECT_EQ(whole.Lowest(), 0x1000u);
  EXPECT_EQ(marks.Size(), 4u);
  EXPECT_EQ(marks.Lowest(), 0x100u);

  // Marks without bytes in an image that holds bytes: refused, nothing
  // marked.
  EXPECT_EQ(whole.MarkHeld(0x2000, 4, origin), PutResult::HOLDS_BYTES);
  EXPECT_FALSE(whole.Holds(0x2000));
  EXPECT_EQ(whole.Size(), 4u);

  // A reader has no bytes to give.
  MemoryImage::Reader runs(marks);
  uint32_t address = 0;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  EXPECT_FALSE(runs.NextRun(&address, &data, &length));
  EXPECT_TRUE(runs.Failed());
}

// Two inputs of 1 KiB 3 GiB apart: the image holds 2 KiB, not the span
// between them.
TEST(MemoryImageTest, InputsFarApartHoldOnlyTheirBytes) {
  const int64_t before = ResidentKiB();
  MemoryImage image;
  const int32_t low = image.AddInput("low.bin");
  ASSERT_EQ(
      Put(image, 0x10000000, TruthFrom(0x10000000, 1024), OffsetOrigin(low, 0)),
      PutResult::STORED);
  MemoryImage other;
  const int32_t high = other.AddInput("high.bin");
  ASSERT_EQ(Put(other, 0xD0000000, TruthFrom(0xD0000000, 1024),
                OffsetOrigin(high, 0)),
            PutResult::STORED);
  ASSERT_EQ(image.MergeFrom(other), PutResult::STORED);
  EXPECT_EQ(image.Size(), 2048u);
  EXPECT_EQ(RangesOf(image), "10000000-100003FF D0000000-D00003FF");
  EXPECT_EQ(OriginAt(image, 0xD0000010), "high.bin offset 10");
  // The reader hands out those 2 KiB and no more.
  MemoryImage::Reader reader(image);
  uint32_t address = 0;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  uint64_t total = 0;
  while (reader.NextRun(&address, &data, &length)) {
    total += length;
  }
  EXPECT_EQ(total, 2048u);
  // Moving by an odd delta copies them, still only them.
  ASSERT_TRUE(image.Move(0x123));
  EXPECT_EQ(RangesOf(image), "10000123-10000522 D0000123-D0000522");
  EXPECT_EQ(image.ByteAt(0xD0000123), TruthAt(0xD0000000));
  const int64_t grown = ResidentKiB() - before;
  if (before >= 0) {
    // The span between them would be 3 GiB.
    EXPECT_LT(grown, 64 * 1024) << "KiB resident for the image";
  }
}

// A move by any delta that would take a byte or the start address out of
// 32 bits is refused with nothing changed, however large the delta: no sum
// of an address and the delta overflows.
TEST(MemoryImageTest, AnyDeltaTooFarIsRefused) {
  for (const int64_t delta :
       {INT64_MAX, INT64_MIN, INT64_MAX - 0x10, int64_t{1} << 32,
        -(int64_t{1} << 32), int64_t{0xFFFFFFF0}, int64_t{-0x11}}) {
    MemoryImage image;
    ASSERT_TRUE(image.Fill(0x10, 0x10, 0xFF));
    EXPECT_FALSE(image.Move(delta)) << delta;
    EXPECT_EQ(RangesOf(image), "10-10") << delta;
    MemoryImage empty;
    empty.hasStart = true;
    empty.start = 0x10;
    EXPECT_FALSE(empty.Move(delta)) << delta;
    EXPECT_EQ(empty.start, 0x10u) << delta;
  }
  MemoryImage image;
  ASSERT_TRUE(image.Fill(0x10, 0x10, 0xFF));
  EXPECT_TRUE(image.Move(int64_t{0xFFFFFFEF}));
  EXPECT_EQ(RangesOf(image), "FFFFFFFF-FFFFFFFF");
}

// A put that meets a differing byte before it meets filler names that
// byte, the first that conflicts; one that meets filler first names the
// filler.
TEST(MemoryImageTest, AConflictNamesTheFirstByteThatDiffers) {
  MemoryImage image;
  const int32_t input = image.AddInput("a.bin");
  ASSERT_EQ(Put(image, 0x100, {1, 2, 3, 4}, OffsetOrigin(input, 0)),
            PutResult::STORED);
  ASSERT_TRUE(image.Fill(0x104, 0x10F, 0x7A));
  // 01 02 over 01 02, 09 over 03, then filler at 104.
  EXPECT_EQ(Put(image, 0x100, {1, 2, 9, 4, 5, 6}, OffsetOrigin(input, 0)),
            PutResult::CONFLICT);
  EXPECT_EQ(image.LastConflict().address, 0x102u);
  EXPECT_EQ(image.LastConflict().held, 3);
  EXPECT_EQ(image.LastConflict().offered, 9);
  // The same bytes up to 103, then filler.
  EXPECT_EQ(Put(image, 0x102, {3, 4, 5}, OffsetOrigin(input, 0)),
            PutResult::CONFLICT);
  EXPECT_EQ(image.LastConflict().address, 0x104u);
  EXPECT_EQ(image.LastConflict().held, 0x7A);
}

// Merging, moving, cropping and removing cost what the pages held cost, not
// the span between them: 4096 inputs of one byte each, 1 MiB apart over
// all of the address space, merged one by one, then moved, cropped and cut
// again and again. Were a merge to walk the span (a million pages), this
// would take seconds instead of milliseconds.
TEST(MemoryImageTest, OperationsFollowThePagesNotTheSpan) {
  constexpr uint32_t INPUTS = 4096;
  constexpr uint32_t APART = 1 << 20;
  MemoryImage image;
  for (uint32_t i = 0; i < INPUTS; ++i) {
    MemoryImage one;
    const int32_t input = one.AddInput("one.bin");
    const uint32_t address = i * APART + (i % PAGE);
    ASSERT_EQ(Put(one, address, {TruthAt(address)}, OffsetOrigin(input, 0)),
              PutResult::STORED)
        << i;
    ASSERT_EQ(image.MergeFrom(one), PutResult::STORED) << i;
    EXPECT_TRUE(one.Empty()) << i;
  }
  ASSERT_EQ(image.Size(), INPUTS);
  EXPECT_EQ(image.Lowest(), 0u);
  EXPECT_EQ(image.Highest(), (INPUTS - 1) * APART + (INPUTS - 1) % PAGE);
  // A move by whole pages and back, and by an odd delta and back.
  for (const int64_t delta :
       {int64_t{PAGE}, -int64_t{PAGE}, int64_t{3}, int64_t{-3}}) {
    ASSERT_TRUE(image.Move(delta)) << delta;
  }
  ASSERT_EQ(image.Size(), INPUTS);
  for (uint32_t i = 0; i < INPUTS; i += 511) {
    const uint32_t address = i * APART + (i % PAGE);
    EXPECT_EQ(image.ByteAt(address, 0), TruthAt(address)) << Hex(address);
  }
  // Crops that each keep the upper half of what is left, and removes of
  // the lowest byte, each over all of the address space.
  uint32_t kept = INPUTS;
  while (kept > 1) {
    const uint32_t from = (INPUTS - kept / 2) * APART;
    ASSERT_TRUE(image.Crop({{from, 0xFFFFFFFFu}}));
    kept /= 2;
    ASSERT_EQ(image.Size(), kept) << Hex(from);
  }
  EXPECT_EQ(RangesOf(image), "FFF00FFF-FFF00FFF");
  for (uint32_t round = 0; round < 1000; ++round) {
    ASSERT_TRUE(image.Remove(0, 0xFFF00FFE));
  }
  EXPECT_EQ(image.Size(), 1u);
  ASSERT_TRUE(image.Remove(0, 0xFFFFFFFFu));
  EXPECT_TRUE(image.Empty());
}

// The reader's runs, joined where one starts at the end of the one before,
// are the image's ranges, and their bytes what Copy() gives: put data as
// it is, filled spans as runs of their value.
TEST(MemoryImageTest, ReaderRunsAreTheHeldBytes) {
  MemoryImage image;
  MakeMixedImage(image);
  // A filled span longer than a reader's run of filler.
  ASSERT_TRUE(image.Fill(0x10000, 0x10000 + 200 * 1024 - 1, 0x5A));
  ASSERT_EQ(Put(image, 0x10000 + 200 * 1024, TruthFrom(0, 3), ImageOrigin()),
            PutResult::STORED);

  std::vector<ImageRange> joined;
  std::vector<uint8_t> bytes;
  MemoryImage::Reader reader(image);
  uint32_t address = 0;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  uint64_t end = 0;
  while (reader.NextRun(&address, &data, &length)) {
    ASSERT_GT(length, 0u);
    ASSERT_GE(address, end) << "runs must ascend";
    ASSERT_LE(uint64_t{address} + length, uint64_t{1} << 32);
    if (!joined.empty() && address == end) {
      joined.back().last = address + length - 1;
    } else {
      joined.push_back({address, address + length - 1});
    }
    for (uint32_t i = 0; i < length; ++i) {
      if (image.IsFiller(address + i) && data[i] != image.ByteAt(address + i)) {
        FAIL() << "filler at " << Hex(address + i) << " is " << Hex(data[i]);
      }
    }
    bytes.insert(bytes.end(), data, data + length);
    end = uint64_t{address} + length;
  }
  EXPECT_FALSE(reader.Failed());
  EXPECT_FALSE(reader.NextRun(&address, &data, &length));

  const std::vector<ImageRange> ranges = HeldRanges(image);
  ASSERT_EQ(joined.size(), ranges.size());
  std::vector<uint8_t> copied;
  for (size_t i = 0; i < ranges.size(); ++i) {
    EXPECT_EQ(joined[i].first, ranges[i].first) << "range " << i;
    EXPECT_EQ(joined[i].last, ranges[i].last) << "range " << i;
    const uint32_t n = ranges[i].last - ranges[i].first + 1;
    std::vector<uint8_t> piece(n);
    image.Copy(ranges[i].first, n, piece.data(), 0x00);
    copied.insert(copied.end(), piece.begin(), piece.end());
  }
  EXPECT_EQ(bytes.size(), image.Size());
  EXPECT_TRUE(bytes == copied);

  MemoryImage empty;
  MemoryImage::Reader none(empty);
  EXPECT_FALSE(none.NextRun(&address, &data, &length));
  EXPECT_FALSE(none.Failed());
}

TEST(MemoryImageTest, ClearEmptiesEverything) {
  MemoryImage image;
  MakeMixedImage(image);
  image.Clear();
  EXPECT_TRUE(image.Empty());
  EXPECT_EQ(image.Size(), 0u);
  EXPECT_EQ(RangesOf(image), "");
  EXPECT_FALSE(image.Holds(0x1000));
  EXPECT_FALSE(image.IsFiller(0x6000));
  EXPECT_EQ(OriginAt(image, 0x1000), "none");
  // And takes data again, with no conflict with what it held.
  ASSERT_EQ(Put(image, 0x1000, Bytes("new"), LineOrigin(0, 1)),
            PutResult::STORED);
  EXPECT_EQ(RangesOf(image), "1000-1002");
  EXPECT_EQ(image.Lowest(), 0x1000u);
  EXPECT_EQ(image.Highest(), 0x1002u);
}

}  // namespace
}  // namespace srecord_test

}  // namespace trellic
