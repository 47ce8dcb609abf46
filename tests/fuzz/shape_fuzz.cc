// Decodes the fuzzer's bytes into a small program of operations on two
// memory images, A and B: puts of byte runs (anywhere in the 32-bit space,
// near 0 and FFFFFFFF, across pages and 64 KiB boundaries, copies of what
// an image holds with or without one byte changed), overwrites, fills over
// spans up to 4 GiB, removes, crops, moves, merges of one image into the
// other, comparisons of the two, the start address, the shaping of
// ShapeImage() and AlignImage() with checksums of every algorithm,
// checksums fed directly, and Intel HEX round trips.
//
// Each operation runs on a plain model too (a map of the put bytes with
// their origins, the filled spans as spans, the start address) and after
// each the image must hold exactly what the model holds: its bytes and
// their origins, its ranges, size, lowest and highest address, the runs it
// hands out, and the results the model gives (a conflict or a byte past
// FFFFFFFF refused with nothing stored, the address and both sides of the
// conflict, a move refused with nothing changed, a shaping that stops for
// the model's reason at the model's address).
//
// Every checksum is compared with a bit-by-bit CRC made from the
// catalogue's parameters of each algorithm the library names (width,
// polynomial, init, reflected in, reflected out, xorout), or a plain sum.
// An Intel HEX round trip writes the image with the library's writer,
// checks the text line by line with a decoder of its own (every record's
// checksum, no record over a 64 KiB boundary, records short only where a
// range or a 64 KiB ends, the start record, the end record last), and
// reads it back with the library's reader: the same bytes and start.
//
// Put bytes are bounded (MAX_PUT_BYTES in all) so that a run stays fast;
// fills are values and go over any span. A CRC over more than
// MAX_CRC_RANGE bytes (a huge filled span) is left out, and so are a
// comparison of two images that both hold more than MAX_COMPARED bytes and
// a round trip of more than MAX_ROUND_TRIP.
//
// SHAPE_FUZZ_TRACE=1 in the environment prints each operation as it runs.

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "srecord/checksum.h"
#include "srecord/ihex.h"
#include "srecord/image_operations.h"
#include "srecord/memory_image.h"

namespace trellic {
namespace {

// One budget for a whole run: Run() draws puts and overwrites on both images from it and clips
// their lengths to what is left. Once it is spent they still run, with no bytes, which tests the
// empty case.
constexpr uint32_t MAX_PUT_BYTES = 64 * 1024;
// ModelSum takes eight steps for a byte, so 256 KiB already costs about two million steps. Sums
// are not held to this, because FeedRepeated() takes a whole span of them with one multiplication.
constexpr uint64_t MAX_CRC_RANGE = 256 * 1024;
// Images that both hold more than this are not compared.
constexpr uint64_t MAX_COMPARED = 4 << 20;
// Images larger than this are not written as Intel HEX.
constexpr uint64_t MAX_ROUND_TRIP = 128 * 1024;
// After each operation both images are compared with their models in full, so this bounds the
// number of those comparisons and not just of the operations.
constexpr int MAX_OPERATIONS = 48;
// One past the last address. It needs 64 bits: a range that ends at FFFFFFFF has this as its
// exclusive end, which would be 0 in 32 bits and would make loops over the space start again.
constexpr uint64_t END = uint64_t{1} << 32;

// Set once in LLVMFuzzerInitialize(), before the first input, and only read afterwards.
bool tracing = false;

// Aborts instead of returning an error, because the fuzzer takes the crash as the finding and
// keeps the input that led to it.
[[noreturn]] void Fail(int line, const char* what) {
  std::fprintf(stderr, "shape_fuzz.cc:%d: check failed: %s\n", line, what);
  std::abort();
}

// Many conditions do the work themselves, such as CHECK(side.image.Fill(...)), so this must never
// be compiled out the way assert() is under NDEBUG. The do-while makes it one statement, which
// keeps it correct under an if without braces.
#define CHECK(condition)          \
  do {                            \
    if (!(condition)) {           \
      Fail(__LINE__, #condition); \
    }                             \
  } while (false)

// The attribute has the compiler check the arguments against the format, which the varargs call
// would otherwise accept unseen.
void Trace(const char* format, ...) __attribute__((format(printf, 1, 2)));
void Trace(const char* format, ...) {
  if (!tracing) {
    return;
  }
  va_list args;
  va_start(args, format);
  std::vfprintf(stderr, format, args);
  va_end(args);
}

// The catalogue's parameters of each algorithm, and its check value over
// "123456789"; a sum has none of the CRC's.
struct Algorithm {
  const char* name;
  int width;  // bytes
  bool crc;
  // Written with the highest power first and without the leading x^width term, also for the
  // reflected algorithms: the model reflects the input and the result, never the polynomial.
  uint32_t poly;
  uint32_t init;
  bool refin;
  bool refout;
  uint32_t xorout;
  bool negate;  // a sum: its two's complement
  uint32_t check;
};

// The order of the rows is free, since CheckTable() finds the library's enumerators by name, but
// their number must equal the number of names the library lists. The checks of the sums can be
// done by hand: the digits '1' to '9' are 31 to 39 hex and add up to 477, or 1DD; sum8 keeps DD,
// and sum8-neg gives 100 - DD = 23.
const Algorithm ALGORITHMS[] = {
    {"crc32", 4, true, 0x04C11DB7, 0xFFFFFFFF, true, true, 0xFFFFFFFF, false,
     0xCBF43926},
    {"crc32c", 4, true, 0x1EDC6F41, 0xFFFFFFFF, true, true, 0xFFFFFFFF, false,
     0xE3069283},
    {"crc32-mpeg2", 4, true, 0x04C11DB7, 0xFFFFFFFF, false, false, 0, false,
     0x0376E6E7},
    {"crc16-ccitt", 2, true, 0x1021, 0xFFFF, false, false, 0, false, 0x29B1},
    {"crc16-xmodem", 2, true, 0x1021, 0, false, false, 0, false, 0x31C3},
    {"crc16-modbus", 2, true, 0x8005, 0xFFFF, true, true, 0, false, 0x4B37},
    {"crc16-arc", 2, true, 0x8005, 0, true, true, 0, false, 0xBB3D},
    {"sum8", 1, false, 0, 0, false, false, 0, false, 0xDD},
    {"sum16", 2, false, 0, 0, false, false, 0, false, 0x01DD},
    {"sum32", 4, false, 0, 0, false, false, 0, false, 0x000001DD},
    {"sum8-neg", 1, false, 0, 0, false, false, 0, true, 0x23},
};
constexpr size_t ALGORITHM_COUNT = sizeof ALGORITHMS / sizeof ALGORITHMS[0];
// The library's enumerator of each row, found by its name.
ChecksumAlgorithm libraryAlgorithm[ALGORITHM_COUNT];

// Takes the bits from the lowest up and pushes them in at the bottom, so bit 0 ends at bit `bits`
// - 1. With 8 bits, 06 (00000110) becomes 60 (01100000).
uint64_t Reflect(uint64_t value, int bits) {
  uint64_t out = 0;
  for (int i = 0; i < bits; ++i) {
    out = (out << 1) | ((value >> i) & 1);
  }
  return out;
}

// A checksum a bit at a time: the register of the direct CRC algorithm
// (init in the register, each message bit XORed into its top), or a sum.
class ModelSum {
 public:
  // Keeps a reference to the row, so the row must outlive the sum; the rows of ALGORITHMS do.
  // Copies share the row but have their own register and total, which the copy test in
  // DoChecksumDirect() needs.
  explicit ModelSum(const Algorithm& algorithm)
      : a_(algorithm), reg_(algorithm.init) {}

  void Feed(uint8_t byte) {
    if (!a_.crc) {
      total_ += byte;
      return;
    }
    const int bits = 8 * a_.width;
    const uint64_t top = uint64_t{1} << (bits - 1);
    const uint64_t mask = (uint64_t{1} << bits) - 1;
    // The byte is reflected once here, so the loop below can take its bits from the top down for
    // either kind of algorithm.
    const uint64_t in = a_.refin ? Reflect(byte, 8) : byte;
    for (int bit = 7; bit >= 0; --bit) {
      // The top bit is read before the shift drops it. The polynomial is applied when that bit and
      // the message bit differ. With crc16-xmodem, register 0 and byte 80, the first bit is 1
      // against 0, so the register becomes 1021; the next is 0 against 0, so it is merely shifted
      // to 2042.
      const bool high = (reg_ & top) != 0;
      reg_ = (reg_ << 1) & mask;
      if (high != (((in >> bit) & 1) != 0)) {
        reg_ ^= a_.poly;
      }
    }
  }

  // For a sum, a product that wrapped at 2^64 would do no harm, since Value() keeps at most 32
  // bits and those are the same modulo 2^64. For a CRC the time grows with `count`, so callers
  // keep it small.
  void FeedRepeated(uint8_t byte, uint64_t count) {
    if (!a_.crc) {
      total_ += uint64_t{byte} * count;
      return;
    }
    for (uint64_t i = 0; i < count; ++i) {
      Feed(byte);
    }
  }

  // Changes nothing, so a sum can be asked in the middle and then fed further; DoChecksumDirect()
  // does this after every piece.
  uint32_t Value() const {
    const int bits = 8 * a_.width;
    const uint64_t mask = (uint64_t{1} << bits) - 1;
    if (!a_.crc) {
      // The subtraction is unsigned and wraps, and the mask then leaves the two's complement in
      // the algorithm's width. For a total of 1DD and one byte, 0 - 1DD ends in FE23, which gives
      // 23.
      return static_cast<uint32_t>((a_.negate ? 0 - total_ : total_) & mask);
    }
    const uint64_t out = a_.refout ? Reflect(reg_, bits) : reg_;
    return static_cast<uint32_t>((out ^ a_.xorout) & mask);
  }

 private:
  const Algorithm& a_;
  uint64_t reg_;
  uint64_t total_ = 0;
};

// An offset counts only when both origins have one; otherwise its value means nothing and may
// differ. The line is compared in either case.
bool SameOrigin(const ImageOrigin& a, const ImageOrigin& b) {
  return a.input == b.input && a.line == b.line && a.hasOffset == b.hasOffset &&
         (!a.hasOffset || a.offset == b.offset);
}

// The origin of the byte at `address` of a put at `base` from `origin`
// with records of `stride` bytes on the lines that follow.
ImageOrigin OriginAt(const ImageOrigin& origin, uint32_t stride, uint32_t base,
                     uint32_t address) {
  ImageOrigin at;
  at.input = origin.input;
  if (origin.hasOffset) {
    at.hasOffset = true;
    // With an offset the bytes follow one another in the input, so each address further on is one
    // byte further in the file.
    at.offset = origin.offset + (address - base);
  } else if (origin.line > 0) {
    at.line = origin.line +
              static_cast<int32_t>(stride == 0 ? 0 : (address - base) / stride);
  }
  return at;
}

// A byte that was put, as opposed to filler, which has a value but no origin and is kept as a
// Span.
struct Held {
  uint8_t value;
  ImageOrigin origin;
};

// The first address is the key in Model::fills. `last` is inclusive so that a span up to FFFFFFFF
// fits in 32 bits.
struct Span {
  uint32_t last;
  uint8_t value;
};

// What an image must hold.
struct Model {
  // An address is never in both maps: filling goes into gaps, a put over filler is a conflict, and
  // overwrites and checksums remove what is there before they store.
  std::map<uint32_t, Held> bytes;
  // Disjoint, none next to another of the same value, none over a byte.
  std::map<uint32_t, Span> fills;
  // An origin's `input` is an index into this list, so names are only ever appended. Clearing,
  // removing and even a merge that fails leave the earlier ones where they are.
  std::vector<std::string> inputs;
  // Independent of the contents: an image without a byte can have a start address, clearing keeps
  // it, and a move shifts it too.
  bool hasStart = false;
  uint32_t start = 0;

  // Needs 64 bits, since an image filled from 0 to FFFFFFFF holds 2^32 addresses.
  uint64_t Size() const {
    uint64_t size = bytes.size();
    for (const auto& [first, span] : fills) {
      size += uint64_t{span.last} - first + 1;
    }
    return size;
  }
  bool Empty() const { return bytes.empty() && fills.empty(); }

  // The span holding `address`, or null.
  const std::pair<const uint32_t, Span>* FillAt(uint32_t address) const {
    // Finds the first span that starts after `address` and steps back one. As the spans are
    // disjoint, that one is the only one that can reach the address.
    auto it = fills.upper_bound(address);
    if (it == fills.begin()) {
      return nullptr;
    }
    --it;
    return it->second.last >= address ? &*it : nullptr;
  }
  bool IsFiller(uint32_t address) const { return FillAt(address) != nullptr; }
  bool Holds(uint32_t address) const {
    return bytes.count(address) != 0 || IsFiller(address);
  }
  // The byte held at `address`, if any.
  bool ByteAt(uint32_t address, uint8_t* value) const {
    // Leaves `*value` as it was when nothing is held. Callers rely on it: CheckQueries() sets it
    // to the gap byte first, and a put that copies held bytes keeps its pattern where there are
    // none.
    auto it = bytes.find(address);
    if (it != bytes.end()) {
      *value = it->second.value;
      return true;
    }
    if (const auto* span = FillAt(address)) {
      *value = span->second.value;
      return true;
    }
    return false;
  }

  // Ranges of consecutive addresses held, in order.
  std::vector<ImageRange> Ranges() const {
    std::vector<ImageRange> pieces;
    for (auto it = bytes.begin(); it != bytes.end();) {
      const uint32_t first = it->first;
      uint32_t last = first;
      // The test of `last` keeps last + 1 from wrapping to 0 at the top of the address space.
      for (++it;
           it != bytes.end() && last != 0xFFFFFFFFu && it->first == last + 1;
           ++it) {
        last = it->first;
      }
      pieces.push_back({first, last});
    }
    for (const auto& [first, span] : fills) {
      pieces.push_back({first, span.last});
    }
    // Bytes and spans were listed one kind after the other, but they can alternate in the address
    // space, so they are sorted before neighbours are joined.
    std::sort(pieces.begin(), pieces.end(),
              [](const ImageRange& a, const ImageRange& b) {
                return a.first < b.first;
              });
    std::vector<ImageRange> ranges;
    for (const ImageRange& piece : pieces) {
      // Pieces never overlap, so touching is all there is to test. Bytes at 10-1F beside filler at
      // 20-2F make the one range 10-2F, and so do two spans of different values. The sum has 64
      // bits, so a range ending at FFFFFFFF touches nothing.
      if (!ranges.empty() && uint64_t{ranges.back().last} + 1 == piece.first) {
        ranges.back().last = piece.last;
      } else {
        ranges.push_back(piece);
      }
    }
    return ranges;
  }
  // Must not be called on an empty model, where there is no front element; callers test Empty()
  // first. Each call builds the whole list of ranges again.
  uint32_t Lowest() const { return Ranges().front().first; }
  uint32_t Highest() const { return Ranges().back().last; }

  // The first address of [first, last] that holds nothing.
  bool FirstGap(uint32_t first, uint32_t last, uint32_t* gap) const {
    // Moves `first` past each range that covers it. With 10-1F and 30-3F held and 18-35 asked for,
    // it moves to 20, the next range starts later, and 20 is the gap. Expects first <= last.
    for (const ImageRange& range : Ranges()) {
      if (range.last < first) {
        continue;
      }
      if (range.first > first) {
        break;
      }
      if (range.last >= last) {
        return false;
      }
      // Cannot wrap: this range ends before `last`, so there is a higher address.
      first = range.last + 1;
    }
    *gap = first;
    return true;
  }

  // Fills every gap of [first, last] with `value`.
  void Fill(uint32_t first, uint32_t last, uint8_t value) {
    // A range the wrong way round fills nothing, and Run() expects the image to accept it as a
    // success as well.
    if (first > last) {
      return;
    }
    std::vector<ImageRange> gaps;
    // With 64 bits, a held range that ends at FFFFFFFF moves this to END and the test after the
    // loop finds no gap left; in 32 bits it would be back at 0. With 10-1F held, filling 08-2F
    // gives the gaps 08-0F and 20-2F.
    uint64_t at = first;
    for (const ImageRange& range : Ranges()) {
      if (range.last < at) {
        continue;
      }
      if (range.first > last) {
        break;
      }
      if (range.first > at) {
        gaps.push_back({static_cast<uint32_t>(at), range.first - 1});
      }
      at = uint64_t{range.last} + 1;
    }
    if (at <= last) {
      gaps.push_back({static_cast<uint32_t>(at), last});
    }
    for (const ImageRange& gap : gaps) {
      AddSpan(gap.first, gap.last, value);
    }
  }

  void AddSpan(uint32_t first, uint32_t last, uint8_t value) {
    // Joins the new span with a neighbour of the same value on either side. With FF over 00-0F and
    // 20-2F, adding 10-1F first takes in the span behind it, then extends the one in front to
    // 00-2F. CheckSide() needs this, because it wants a filled run of the image to lie within one
    // span of the model. At FFFFFFFF the search is left out, as last + 1 would find a span at 0.
    auto after = last == 0xFFFFFFFFu ? fills.end() : fills.find(last + 1);
    if (after != fills.end() && after->second.value == value) {
      last = after->second.last;
      fills.erase(after);
    }
    auto before = fills.lower_bound(first);
    if (before != fills.begin()) {
      --before;
      if (before->second.last != 0xFFFFFFFFu &&
          before->second.last + 1 == first && before->second.value == value) {
        before->second.last = last;
        return;
      }
    }
    fills[first] = Span{last, value};
  }

  void Remove(uint32_t first, uint32_t last) {
    if (first > last) {
      return;
    }
    // The end of the erased part is exclusive, and for FFFFFFFF it would wrap to 0, so the end of
    // the map stands in for it.
    bytes.erase(bytes.lower_bound(first), last == 0xFFFFFFFFu
                                              ? bytes.end()
                                              : bytes.lower_bound(last + 1));
    // What is left of the spans that are cut, stored after the loop so that the walk does not meet
    // it. Removing 40-7F from a span 00-FF leaves two pieces, 00-3F and 80-FF.
    std::vector<std::pair<uint32_t, Span>> kept;
    for (auto it = fills.begin(); it != fills.end();) {
      if (it->second.last < first || it->first > last) {
        ++it;
        continue;
      }
      if (it->first < first) {
        // No underflow: the span starts below `first`, so `first` is not 0. In the same way last +
        // 1 below has room, since the span goes on beyond `last`.
        kept.push_back({it->first, Span{first - 1, it->second.value}});
      }
      if (it->second.last > last) {
        kept.push_back({last + 1, it->second});
      }
      it = fills.erase(it);
    }
    for (const auto& [at, span] : kept) {
      fills[at] = span;
    }
  }

  void Crop(const std::vector<ImageRange>& ranges) {
    // Whatever is held outside the union of the ranges goes.
    std::vector<ImageRange> kept;
    // Ranges the wrong way round are dropped. If no range is left, the whole space is removed, so
    // cropping to an empty list empties the image; DoShape() therefore skips an empty crop list,
    // where it means no crop.
    for (const ImageRange& range : ranges) {
      if (range.first <= range.last) {
        kept.push_back(range);
      }
    }
    std::sort(kept.begin(), kept.end(),
              [](const ImageRange& a, const ImageRange& b) {
                return a.first < b.first;
              });
    uint64_t at = 0;
    for (const ImageRange& range : kept) {
      if (range.first > at) {
        Remove(static_cast<uint32_t>(at), range.first - 1);
      }
      // Ranges may overlap or lie inside one another, so the position must not go back. After
      // 00-FF, the range 10-1F would set it to 20 and 20-FF would be lost.
      at = std::max<uint64_t>(at, uint64_t{range.last} + 1);
    }
    if (at < END) {
      Remove(static_cast<uint32_t>(at), 0xFFFFFFFFu);
    }
  }

  // A byte put at `address` from `origin`: a different one held there, or
  // filler, is a conflict.
  bool ConflictsAt(uint32_t address, uint8_t value) const {
    // Filler conflicts even with a byte of the same value, whereas a put byte conflicts only with
    // a different one.
    if (IsFiller(address)) {
      return true;
    }
    auto it = bytes.find(address);
    return it != bytes.end() && it->second.value != value;
  }

  // Stores bytes known not to conflict; those held keep their origin.
  void Store(uint32_t address, const uint8_t* data, uint32_t length,
             const ImageOrigin& origin, uint32_t stride) {
    // Bytes already held are skipped but still count for the line of those after them, since the
    // origin is worked out from the start of the put. Filler is not looked for here, so the caller
    // must have made sure there is none.
    for (uint32_t i = 0; i < length; ++i) {
      const uint32_t at = address + i;
      if (bytes.count(at) == 0) {
        bytes[at] = Held{data[i], OriginAt(origin, stride, address, at)};
      }
    }
  }

  // Whether address + delta stays within 0 to FFFFFFFF. The negative side negates delta + 1 and
  // adds the 1 back unsigned, because -INT64_MIN does not fit in an int64_t. For address 5, a
  // delta of -5 gives 5 >= 4 + 1 and fits; -6 does not.
  static bool Shifts(uint32_t address, int64_t delta) {
    return delta < 0
               ? uint64_t{address} >= static_cast<uint64_t>(-(delta + 1)) + 1
               : static_cast<uint64_t>(delta) <= 0xFFFFFFFFu - address;
  }
};

// The bytes of the input, one at a time; zeros once they run out.
class Input {
 public:
  Input(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  // Run() looks at this between operations, so an operation that runs out of input half way is
  // still carried out, with zeros for the rest.
  bool Done() const { return at_ >= size_; }
  uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  // Lowest byte first: 34 12 gives 1234 hex. `n` is at most 4, as a larger one would shift past
  // the 32 bits.
  uint32_t Bytes(int n) {
    uint32_t value = 0;
    for (int i = 0; i < n; ++i) {
      value |= uint32_t{Byte()} << (8 * i);
    }
    return value;
  }
  // Up to `n` bytes of the input itself; fewer if it runs out.
  size_t Take(uint8_t* out, size_t n) {
    // What lies beyond the bytes taken is left alone in `out`, so a put keeps its pattern there.
    // Nothing is copied for a length of 0, which keeps a null pointer of an empty input away from
    // memcpy().
    const size_t taken = std::min(n, size_ - std::min(at_, size_));
    if (taken != 0) {
      std::memcpy(out, data_ + at_, taken);
    }
    at_ += taken;
    return taken;
  }

 private:
  const uint8_t* data_;
  size_t size_;
  size_t at_ = 0;
};

// An image and what it should hold. Whatever is done to one must be done to the other before the
// next CheckSide().
struct Side {
  MemoryImage image;
  Model model;
  const char* name;
};

// An address where faults hide: near 0, near FFFFFFFF, at a page or a
// 64 KiB boundary, near what the image holds, or anywhere.
uint32_t ChooseAddress(Input& in, const Model& model) {
  // Reads five bytes whatever the kind turns out to be, so that changing the kind does not shift
  // the meaning of the input behind it.
  const uint8_t kind = in.Byte();
  const uint32_t value = in.Bytes(4);
  // A signed distance of -128 to 127 around the chosen place. The sums below wrap modulo 2^32 on
  // purpose: just before address 0 is FFFFFFFF. For the 64 KiB kind, the value FF000002 gives
  // 20000 - 1 = 1FFFF, the last byte before a boundary.
  const auto near = static_cast<int8_t>(value >> 24);
  switch (kind % 8) {
    case 0:
      return value & 0xFF;
    case 1:
      return 0xFFFFFFFFu - (value & 0xFF);
    case 2:
      return (value << MemoryImage::PAGE_BITS) + static_cast<uint32_t>(near);
    case 3:
      return (value << 16) + static_cast<uint32_t>(near);
    case 4:
      return model.Empty() ? value
                           : model.Lowest() + static_cast<uint32_t>(near);
    case 5:
      return model.Empty() ? value
                           : model.Highest() + static_cast<uint32_t>(near);
    case 6:
      return value;
    default:
      // Near some byte that was put, picked by its rank in the map; without any, near the start
      // address if there is one.
      if (model.bytes.empty()) {
        return model.hasStart ? model.start + static_cast<uint32_t>(near)
                              : value;
      } else {
        auto it = model.bytes.begin();
        std::advance(it, (value & 0xFFFFFF) % model.bytes.size());
        return it->first + static_cast<uint32_t>(near);
      }
  }
}

// A range from `first` on: short, long, to FFFFFFFF, the whole space, or
// now and then the wrong way round.
ImageRange ChooseRange(Input& in, const Model& model) {
  const uint32_t first = ChooseAddress(in, model);
  const uint8_t kind = in.Byte();
  const uint32_t value = in.Bytes(3);
  uint64_t length = 0;
  switch (kind % 8) {
    case 0:
    case 1:
      length = 1 + (value & 0xFF);
      break;
    case 2:
    case 3:
      length = 1 + (value & 0xFFFF);
      break;
    case 4:
      // The shift by 8 brings the length up to almost 4 GiB, so it is worked out in 64 bits.
      length = 1 + (uint64_t{value} << 8);
      break;
    case 5:
      return {first, 0xFFFFFFFFu};
    case 6:
      // Kind 86 hex gives the whole space. Without the top bit the last address lies 1 to 16
      // before the first, which is the wrong way round unless it wraps below 0 and gives a long
      // range instead.
      return kind & 0x80 ? ImageRange{0, 0xFFFFFFFFu}
                         : ImageRange{first, first - (value & 0xF) - 1};
    default:
      return {first, first};
  }
  // The end is worked out in 64 bits and cut off at FFFFFFFF; in 32 bits a long range would wrap
  // and come out reversed.
  return {first, static_cast<uint32_t>(
                     std::min<uint64_t>(first + length - 1, 0xFFFFFFFFu))};
}

ImageOrigin ChooseOrigin(Input& in, const Model& model, uint32_t* stride) {
  const uint8_t kind = in.Byte();
  ImageOrigin origin;
  *stride = 0;
  // Without the top bit, and if the image has inputs, the origin names one of them; otherwise it
  // keeps the default. The two lowest bits choose on their own what else it has: nothing, one
  // line, lines with a stride, or an offset.
  if (!model.inputs.empty() && (kind & 0x80) == 0) {
    origin.input = static_cast<int32_t>((kind >> 2) % model.inputs.size());
  }
  switch (kind % 4) {
    // Lines count from 1, since OriginAt() takes a line of 0 as no line.
    case 1:
      origin.line = 1 + static_cast<int32_t>(in.Bytes(2));
      break;
    case 2:
      origin.line = 1 + static_cast<int32_t>(in.Bytes(2));
      *stride = 1 + in.Byte() % 64;
      break;
    case 3:
      origin.hasOffset = true;
      // The shift of up to 8 bits makes offsets of up to 40 bits, so one that was cut to 32 bits
      // somewhere would be noticed.
      origin.offset = uint64_t{in.Bytes(4)} << (in.Byte() % 9);
      break;
    default:
      break;
  }
  return origin;
}

// Compares everything the image says with the model.
void CheckSide(const Side& side) {
  // Runs for both sides after every operation, which also shows a change to the image that was not
  // meant to change. Spans are checked by their ends and not address by address, so the time
  // depends on the bytes put and the number of spans, not on how much is filled.
  const MemoryImage& image = side.image;
  const Model& model = side.model;
  CHECK(image.hasStart == model.hasStart);
  CHECK(!model.hasStart || image.start == model.start);
  CHECK(image.Size() == model.Size());
  CHECK(image.Empty() == model.Empty());
  std::vector<ImageRange> ranges;
  CHECK(image.Ranges(&ranges));
  const std::vector<ImageRange> expected = model.Ranges();
  CHECK(ranges.size() == expected.size());
  for (size_t i = 0; i < ranges.size(); ++i) {
    CHECK(ranges[i].first == expected[i].first &&
          ranges[i].last == expected[i].last);
  }
  if (!model.Empty()) {
    CHECK(image.Lowest() == expected.front().first);
    CHECK(image.Highest() == expected.back().last);
  }
  // The runs, one after another, are the model's bytes and spans.
  uint64_t at = 0;
  uint64_t seen = 0;
  auto byte = model.bytes.begin();
  // Asks for the next run from the end of the last one until the answer starts at END or beyond.
  // Runs must go up without overlapping, or `seen` could reach the right total with a part counted
  // twice.
  for (;;) {
    const MemoryImage::HeldRun run = image.FindRun(at);
    if (run.first >= END) {
      break;
    }
    CHECK(run.first >= at && run.end > run.first && run.end <= END);
    if (run.isFill) {
      const auto* span = model.FillAt(static_cast<uint32_t>(run.first));
      // A filled run may be shorter than the model's span, but must not reach past it.
      CHECK(span != nullptr && span->second.value == run.fillValue &&
            uint64_t{span->second.last} + 1 >= run.end);
    } else {
      CHECK(run.bytes != nullptr);
      // A run of put bytes must stay within one page: its first and last address share the page
      // number.
      CHECK(run.first >> MemoryImage::PAGE_BITS ==
            (run.end - 1) >> MemoryImage::PAGE_BITS);
      byte = model.bytes.lower_bound(static_cast<uint32_t>(run.first));
      for (uint64_t a = run.first; a < run.end; ++a, ++byte) {
        CHECK(byte != model.bytes.end() && byte->first == a &&
              byte->second.value == run.bytes[a - run.first]);
      }
    }
    seen += run.end - run.first;
    at = run.end;
  }
  // Every run was found in the model and none overlap, so an equal total means that no part was
  // left out.
  CHECK(seen == model.Size());
  // Every byte put with its origin; filler with none.
  for (const auto& [address, held] : model.bytes) {
    ImageOrigin origin;
    CHECK(image.OriginOf(address, &origin));
    CHECK(SameOrigin(origin, held.origin));
    CHECK(!image.IsFiller(address));
  }
  for (const auto& [first, span] : model.fills) {
    // Only the two ends are asked about, because a span can cover up to 4 GiB.
    for (const uint32_t address : {first, span.last}) {
      ImageOrigin origin;
      CHECK(!image.OriginOf(address, &origin));
      CHECK(image.IsFiller(address) && image.Holds(address));
      // The fallback passed in is the inverse of the value, so an image that took the span for a
      // gap could not give the right answer by chance.
      CHECK(image.ByteAt(address, static_cast<uint8_t>(~span.value)) ==
            span.value);
    }
    // The neighbours of the span, where an end that is off by one would show. Below address 0 the
    // subtraction wraps to a huge number and above FFFFFFFF lies END, so both fail the test that
    // follows.
    for (const uint64_t outside :
         {uint64_t{first} - 1, uint64_t{span.last} + 1}) {
      if (outside < END && !model.Holds(static_cast<uint32_t>(outside))) {
        const auto address = static_cast<uint32_t>(outside);
        CHECK(!image.Holds(address) && !image.IsFiller(address));
        // Two different fallbacks, because with one alone a byte wrongly held with that very value
        // would pass.
        CHECK(image.ByteAt(address, 0x5A) == 0x5A &&
              image.ByteAt(address, 0xA5) == 0xA5);
      }
    }
  }
  for (size_t i = 0; i < model.inputs.size(); ++i) {
    CHECK(image.InputName(static_cast<int32_t>(i)) == model.inputs[i]);
  }
}

// Looks at the image around `address` through its queries.
void CheckQueries(const Side& side, uint32_t address, uint32_t length,
                  uint8_t gap) {
  const MemoryImage& image = side.image;
  const Model& model = side.model;
  // Cut off at the end of the address space so that address + i below does not wrap to 0.
  length = static_cast<uint32_t>(std::min<uint64_t>(length, END - address));
  std::vector<uint8_t> copy(length);
  image.Copy(address, length, copy.data(), gap);
  for (uint32_t i = 0; i < length; ++i) {
    // Starts as the gap byte and stays that where the model holds nothing, so Copy() and ByteAt()
    // are checked for gaps and held bytes alike.
    uint8_t value = gap;
    const bool held = model.ByteAt(address + i, &value);
    CHECK(copy[i] == value);
    CHECK(image.Holds(address + i) == held);
    CHECK(image.ByteAt(address + i, gap) == value);
    CHECK(image.IsFiller(address + i) == model.IsFiller(address + i));
  }
  // With a length of 0 there is no last address, and address + length - 1 would lie before the
  // first.
  if (length != 0) {
    const uint32_t last = address + length - 1;
    uint32_t gapAt = 0;
    uint32_t expectedGap = 0;
    const bool hasGap = model.FirstGap(address, last, &expectedGap);
    CHECK(image.HoldsAll(address, last, &gapAt) == !hasGap);
    CHECK(!hasGap || gapAt == expectedGap);
  }
}

// Every byte a Reader hands out, in order, and nothing else.
void CheckReader(const Side& side) {
  MemoryImage::Reader reader(side.image);
  uint32_t address = 0;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  uint64_t end = 0;
  uint64_t seen = 0;
  while (reader.NextRun(&address, &data, &length)) {
    CHECK(length > 0 && address >= end && uint64_t{address} + length <= END);
    if (const auto* span = side.model.FillAt(address)) {
      // Filler may be handed out in several pieces, so a piece has to end within the span but not
      // with it. Its first and last byte stand for the rest of the piece.
      CHECK(uint64_t{span->second.last} >= uint64_t{address} + length - 1);
      CHECK(data[0] == span->second.value &&
            data[length - 1] == span->second.value);
    } else {
      auto byte = side.model.bytes.find(address);
      for (uint32_t i = 0; i < length; ++i, ++byte) {
        CHECK(byte != side.model.bytes.end() && byte->first == address + i &&
              byte->second.value == data[i]);
      }
    }
    end = uint64_t{address} + length;
    seen += length;
  }
  CHECK(!reader.Failed());
  CHECK(seen == side.model.Size());
}

// What an image holds, byte by byte (bounded: MAX_ROUND_TRIP).
std::vector<std::pair<uint32_t, uint8_t>> Content(const Model& model) {
  std::vector<std::pair<uint32_t, uint8_t>> content;
  for (const auto& [address, held] : model.bytes) {
    content.push_back({address, held.value});
  }
  // Spans are written out address by address, so the caller must have limited the size;
  // RoundTrip() does before it calls this.
  for (const auto& [first, span] : model.fills) {
    for (uint64_t a = first; a <= span.last; ++a) {
      content.push_back({static_cast<uint32_t>(a), span.value});
    }
  }
  std::sort(content.begin(), content.end());
  return content;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // the writer writes upper case
}

// The Intel HEX text checked record by record against `content`.
void CheckHexText(const std::string& text, bool crlf, int32_t recordBytes,
                  const std::vector<std::pair<uint32_t, uint8_t>>& content,
                  const Model& model) {
  const std::string lineEnd = crlf ? "\r\n" : "\n";
  size_t at = 0;
  size_t next = 0;  // into content
  // The upper 16 bits of the address, kept from one type 4 record to the next; before the first
  // one they are 0.
  uint32_t upper = 0;
  bool ended = false;
  bool started = false;
  while (at < text.size()) {
    CHECK(!ended);
    const size_t stop = text.find(lineEnd, at);
    CHECK(stop != std::string::npos);
    const std::string line = text.substr(at, stop - at);
    at = stop + lineEnd.size();
    // The shortest record is :00000001FF, 11 characters. After the colon come pairs of digits, so
    // the length is odd.
    CHECK(line.size() >= 11 && line[0] == ':' && line.size() % 2 == 1);
    std::vector<uint8_t> record;
    for (size_t i = 1; i < line.size(); i += 2) {
      const int high = HexDigit(line[i]);
      const int low = HexDigit(line[i + 1]);
      CHECK(high >= 0 && low >= 0);
      record.push_back(static_cast<uint8_t>(high * 16 + low));
    }
    // The last byte of a record makes the sum of all its bytes 0 modulo 256: in 00 00 00 01 FF, 01
    // + FF is 100 hex.
    uint8_t sum = 0;
    for (const uint8_t b : record) {
      sum = static_cast<uint8_t>(sum + b);
    }
    CHECK(sum == 0);
    const uint32_t count = record[0];
    // Besides the data there are five bytes: the count, two for the offset, the type and the
    // checksum.
    CHECK(record.size() == count + 5);
    const uint32_t offset = uint32_t{record[1]} << 8 | record[2];
    const uint8_t* data = record.data() + 4;
    switch (record[3]) {
      case 0: {
        CHECK(count >= 1 && count <= static_cast<uint32_t>(recordBytes));
        CHECK(offset + count <= 0x10000);
        // Data must not follow the start record.
        CHECK(!started);
        const uint32_t address = upper << 16 | offset;
        for (uint32_t i = 0; i < count; ++i) {
          CHECK(next < content.size() && content[next].first == address + i &&
                content[next].second == data[i]);
          ++next;
        }
        // Short only where a range or a 64 KiB ends.
        const uint64_t after = uint64_t{address} + count;
        // `next` is already past this record. With 16 bytes a record and a range of 12, the record
        // is short because the next byte held does not follow it, or there is none. `after` has 64
        // bits, so that a record ending at FFFFFFFF does not seem to be followed by address 0.
        CHECK(count == static_cast<uint32_t>(recordBytes) ||
              after % 0x10000 == 0 || next == content.size() ||
              content[next].first != after);
        break;
      }
      case 4:
        CHECK(count == 2 && offset == 0);
        // Data bytes 08 00 give 0800, and a later offset of 0010 is then address 08000010.
        upper = uint32_t{data[0]} << 8 | data[1];
        break;
      case 5:
        CHECK(count == 4 && offset == 0 && model.hasStart && !started);
        CHECK((uint32_t{data[0]} << 24 | uint32_t{data[1]} << 16 |
               uint32_t{data[2]} << 8 | data[3]) == model.start);
        started = true;
        break;
      case 1:
        CHECK(count == 0 && offset == 0);
        ended = true;
        break;
      default:
        // A string literal is never null, so the condition is false and its text becomes the
        // message. Segment records, types 2 and 3, end here too.
        CHECK(!"a record of another type");
    }
  }
  CHECK(ended);
  // Each data byte was matched in order, so reaching the end of the content means that none is
  // missing.
  CHECK(next == content.size());
  CHECK(started == model.hasStart);
}

// Writes the image as Intel HEX, checks the text and reads it back.
void RoundTrip(const Side& side, int32_t recordBytes, bool crlf) {
  if (side.model.Size() > MAX_ROUND_TRIP) {
    return;
  }
  char* buffer = nullptr;
  size_t size = 0;
  FILE* out = open_memstream(&buffer, &size);
  CHECK(out != nullptr);
  MemoryImage::Reader reader(side.image);
  IntelHexWriter writer(reader);
  writer.recordBytes = recordBytes;
  writer.lineEnd = crlf ? LINE_END_CRLF : LINE_END_LF;
  // The writer gets its bytes through the Reader, which hands out runs only; the start address has
  // to be passed on separately.
  writer.hasStart = side.image.hasStart;
  writer.startAddress = side.image.start;
  CHECK(writer.WriteTo(out, "memory") == 1);
  CHECK(!writer.SourceFailed());
  // The stream must be closed before `buffer` and `size` are used, as open_memstream() sets them
  // only on a flush or close. The buffer is then ours to free.
  CHECK(std::fclose(out) == 0);
  const std::string text(buffer, size);
  std::free(buffer);
  const auto content = Content(side.model);
  CheckHexText(text, crlf, recordBytes, content, side.model);

  // Safe for fmemopen() as to length: CheckHexText() has found at least an end record, so the text
  // is not empty. Opened for reading, the stream does not write through the cast pointer.
  FILE* in = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  CHECK(in != nullptr);
  IntelHexReader hex;
  CHECK(hex.ReadImage(in) == 1);
  std::fclose(in);
  CHECK(hex.report.problems == 0);
  CHECK(hex.hasStart == side.model.hasStart);
  CHECK(!hex.hasStart || hex.startAddress == side.model.start);
  CHECK(hex.image.Size() == content.size());
  size_t next = 0;
  for (uint64_t at = 0;;) {
    const MemoryImage::HeldRun run = hex.image.FindRun(at);
    if (run.first >= END) {
      break;
    }
    // Hex text does not tell filler from data, so what was filler in the original comes back as
    // bytes and the image read must hold no filled run.
    CHECK(!run.isFill && run.bytes != nullptr);
    for (uint64_t a = run.first; a < run.end; ++a, ++next) {
      CHECK(next < content.size() && content[next].first == a &&
            content[next].second == run.bytes[a - run.first]);
    }
    at = run.end;
  }
  CHECK(next == content.size());
}

const char* PutResultName(MemoryImage::PutResult result) {
  // Without a default, so that a compiler which warns about switches points here when an
  // enumerator is added.
  switch (result) {
    case MemoryImage::PutResult::STORED:
      return "STORED";
    case MemoryImage::PutResult::CONFLICT:
      return "CONFLICT";
    case MemoryImage::PutResult::PAST_END:
      return "PAST_END";
    case MemoryImage::PutResult::NO_MEMORY:
      return "NO_MEMORY";
    case MemoryImage::PutResult::HELD:
      return "HELD";
    case MemoryImage::PutResult::NO_BYTES:
      return "NO_BYTES";
    case MemoryImage::PutResult::HOLDS_BYTES:
      return "HOLDS_BYTES";
  }
  return "?";
}

// A put of `length` bytes at `address`: the model's answer and the image's.
void DoPut(Side& side, uint32_t address, const std::vector<uint8_t>& data,
           const ImageOrigin& origin, uint32_t stride) {
  // The image is asked first and the model changes only at the end, on success. After a refusal
  // the model is as before, so the CheckSide() that follows shows that nothing was stored.
  const auto length = static_cast<uint32_t>(data.size());
  const MemoryImage::PutResult result =
      side.image.Put(address, data.data(), length, origin, stride);
  Trace("  -> %s\n", PutResultName(result));
  // An empty put succeeds at any address, even next to FFFFFFFF, and `data` may then have no bytes
  // to point at.
  if (length == 0) {
    CHECK(result == MemoryImage::PutResult::STORED);
    return;
  }
  // At FFFFFFF0, 16 bytes end at FFFFFFFF and fit, while 17 do not. This comes before the search
  // for conflicts: a put that is too long must be reported as such even if it would also conflict.
  if (uint64_t{address} + length - 1 > 0xFFFFFFFFu) {
    CHECK(result == MemoryImage::PutResult::PAST_END);
    return;
  }
  // The lowest address that conflicts, if one does.
  for (uint32_t i = 0; i < length; ++i) {
    if (!side.model.ConflictsAt(address + i, data[i])) {
      continue;
    }
    CHECK(result == MemoryImage::PutResult::CONFLICT);
    const MemoryImage::Conflict& conflict = side.image.LastConflict();
    const uint32_t at = conflict.address;
    // The unsigned difference also rejects an address below the put, which wraps to a large
    // number, and so keeps the index into `data` in range.
    CHECK(at - address < length &&
          side.model.ConflictsAt(at, data[at - address]));
    Trace("  conflict at %08X, the first at %08X\n", at, address + i);
    // The first byte that conflicts is the one named.
    CHECK(at == address + i);
    uint8_t held = 0;
    CHECK(side.model.ByteAt(at, &held) && conflict.held == held);
    CHECK(conflict.offered == data[at - address]);
    CHECK(SameOrigin(conflict.offeredOrigin,
                     OriginAt(origin, stride, address, at)));
    auto it = side.model.bytes.find(at);
    // Filler has no origin, so a conflict with it must name the default one.
    CHECK(SameOrigin(conflict.heldOrigin, it != side.model.bytes.end()
                                              ? it->second.origin
                                              : ImageOrigin()));
    return;
  }
  CHECK(result == MemoryImage::PutResult::STORED);
  side.model.Store(address, data.data(), length, origin, stride);
}

void DoOverwrite(Side& side, uint32_t address, const std::vector<uint8_t>& data,
                 const ImageOrigin& origin) {
  const auto length = static_cast<uint32_t>(data.size());
  const MemoryImage::PutResult result =
      side.image.Overwrite(address, data.data(), length, origin);
  Trace("  -> %s\n", PutResultName(result));
  if (length != 0 && uint64_t{address} + length - 1 > 0xFFFFFFFFu) {
    CHECK(result == MemoryImage::PutResult::PAST_END);
    return;
  }
  // Whatever is held there, data or filler, is no conflict for an overwrite.
  CHECK(result == MemoryImage::PutResult::STORED);
  if (length != 0) {
    // Removal has to come first: Store() keeps bytes that are held, with their origin, and does
    // not look for filler. The stride is 0 because Overwrite() takes none, which gives all the
    // bytes the same line.
    side.model.Remove(address, address + length - 1);
    side.model.Store(address, data.data(), length, origin, 0);
  }
}

void DoMove(Side& side, int64_t delta) {
  const bool moved = side.image.Move(delta);
  Trace("  -> %s\n", moved ? "moved" : "refused");
  Model& model = side.model;
  // The start address has to fit as well, even when the image holds nothing. For the contents the
  // lowest and highest address are enough, since the rest lies between them.
  bool fits = !model.hasStart || Model::Shifts(model.start, delta);
  if (!model.Empty()) {
    fits = fits && Model::Shifts(model.Lowest(), delta) &&
           Model::Shifts(model.Highest(), delta);
  }
  CHECK(moved == fits);
  if (!fits) {
    return;
  }
  // A negative delta becomes a large unsigned number and the sum wraps to the right place: 100 hex
  // with a delta of -10 hex gives F0. Used only once the move is known to fit.
  const auto shift = [delta](uint32_t address) {
    return static_cast<uint32_t>(uint64_t{address} +
                                 static_cast<uint64_t>(delta));
  };
  // Built anew, because moving entries within the map could run into keys that have not been moved
  // yet.
  std::map<uint32_t, Held> bytes;
  for (const auto& [address, held] : model.bytes) {
    bytes[shift(address)] = held;
  }
  std::map<uint32_t, Span> fills;
  for (const auto& [first, span] : model.fills) {
    fills[shift(first)] = Span{shift(span.last), span.value};
  }
  model.bytes = std::move(bytes);
  model.fills = std::move(fills);
  if (model.hasStart) {
    model.start = shift(model.start);
  }
}

// `to` takes what `from` holds.
void DoMerge(Side& to, Side& from) {
  // A copy of the state before the merge. The conflict is judged against this one, while to.model
  // takes in what was merged.
  const Model before = to.model;
  // The inputs of `from` are added behind those of `to`, so their numbers go up by this many: with
  // two inputs here, input 0 there becomes 2. An origin without an input keeps its negative
  // number.
  const auto inputBase = static_cast<int32_t>(to.model.inputs.size());
  const MemoryImage::PutResult result = to.image.MergeFrom(from.image);
  Trace("  -> %s\n", PutResultName(result));
  const auto renumbered = [inputBase](ImageOrigin origin) {
    if (origin.input >= 0) {
      origin.input += inputBase;
    }
    return origin;
  };
  // Done before the outcome is looked at, so the names are expected in `to` even when the merge
  // stops at a conflict.
  to.model.inputs.insert(to.model.inputs.end(), from.model.inputs.begin(),
                         from.model.inputs.end());
  // The lowest address of `from`'s bytes that conflicts.
  bool conflicts = false;
  uint32_t lowest = 0;
  // The map goes up by address, so the first conflict found is the lowest. The filler of `from` is
  // not looked at, since it gives way and cannot conflict.
  for (const auto& [address, held] : from.model.bytes) {
    if (before.ConflictsAt(address, held.value)) {
      conflicts = true;
      lowest = address;
      break;
    }
  }
  if (conflicts) {
    CHECK(result == MemoryImage::PutResult::CONFLICT);
    const MemoryImage::Conflict& conflict = to.image.LastConflict();
    const uint32_t at = conflict.address;
    auto offered = from.model.bytes.find(at);
    CHECK(offered != from.model.bytes.end());
    CHECK(before.ConflictsAt(at, offered->second.value));
    uint8_t held = 0;
    CHECK(before.ByteAt(at, &held) && conflict.held == held);
    CHECK(conflict.offered == offered->second.value);
    CHECK(
        SameOrigin(conflict.offeredOrigin, renumbered(offered->second.origin)));
    auto heldByte = before.bytes.find(at);
    CHECK(SameOrigin(conflict.heldOrigin, heldByte != before.bytes.end()
                                              ? heldByte->second.origin
                                              : ImageOrigin()));
    // What was merged stays merged: `from`'s new bytes in address order up
    // to some address before the first conflict, and none of its spans.
    bool stopped = false;
    for (const auto& [address, offeredByte] : from.model.bytes) {
      if (before.Holds(address)) {
        continue;
      }
      const bool merged = to.image.Holds(address);
      // Once one new byte is missing, none after it may be there. What was merged must be a
      // beginning of the bytes in address order, without holes.
      CHECK(!merged || !stopped);
      CHECK(!merged || address < lowest);
      if (!merged) {
        stopped = true;
        continue;
      }
      to.model.bytes[address] =
          Held{offeredByte.value, renumbered(offeredByte.origin)};
    }
    // Empties `from` on both sides, so that the checks that follow do not depend on what a stopped
    // merge leaves in it. Its input names and start address stay.
    from.image.Clear();
    from.model.bytes.clear();
    from.model.fills.clear();
    return;
  }
  CHECK(result == MemoryImage::PutResult::STORED);
  for (const auto& [address, held] : from.model.bytes) {
    if (to.model.bytes.count(address) == 0) {
      to.model.bytes[address] = Held{held.value, renumbered(held.origin)};
    }
  }
  // Filler goes only where `to` still has gaps, and is dropped without a conflict elsewhere. The
  // other way round, a byte of `from` over filler of `to` is a conflict.
  for (const auto& [first, span] : from.model.fills) {
    to.model.Fill(first, span.last, span.value);
  }
  // A merge that succeeds must leave `from` without contents; CheckSide() sees this for the other
  // side. Its start address and input names are untouched.
  from.model.bytes.clear();
  from.model.fills.clear();
}

// What CompareImages() must find: the maximal runs of consecutive
// addresses of one kind, walked over the pieces both models hold (a put
// byte, or a span of one value).
void DoCompare(const Side& first, const Side& second, size_t limit) {
  // Half-open with 64-bit ends, so that a piece up to FFFFFFFF ends at END.
  struct Piece {
    uint64_t first;
    uint64_t end;
    uint8_t value;
  };
  const auto pieces = [](const Model& model) {
    std::vector<Piece> list;
    for (const auto& [address, held] : model.bytes) {
      list.push_back({address, uint64_t{address} + 1, held.value});
    }
    for (const auto& [at, span] : model.fills) {
      list.push_back({at, uint64_t{span.last} + 1, span.value});
    }
    std::sort(list.begin(), list.end(),
              [](const Piece& x, const Piece& y) { return x.first < y.first; });
    return list;
  };
  const std::vector<Piece> a = pieces(first.model);
  const std::vector<Piece> b = pieces(second.model);
  std::vector<ImageDifference> runs;
  // Indexed by ImageDifference::Kind, so its enumerators must lie within 0 to 2.
  uint64_t bytes[3] = {0, 0, 0};
  size_t i = 0;
  size_t j = 0;
  // Steps from one boundary to the next, between which neither image changes, so huge spans cost
  // one step. With the same value over 10-1F in A and 18-27 in B, it finds 10-17 only in the
  // first, 18-1F equal and 20-27 only in the second.
  for (uint64_t at = 0; at < END && (i < a.size() || j < b.size());) {
    while (i < a.size() && a[i].end <= at) ++i;
    while (j < b.size() && b[j].end <= at) ++j;
    const bool inA = i < a.size() && a[i].first <= at;
    const bool inB = j < b.size() && b[j].first <= at;
    // The nearest place where something changes: the end of a piece we are in, or the start of one
    // still ahead.
    uint64_t next = END;
    if (i < a.size()) next = std::min(next, inA ? a[i].end : a[i].first);
    if (j < b.size()) next = std::min(next, inB ? b[j].end : b[j].first);
    if (inA || inB) {
      const bool same = inA && inB && a[i].value == b[j].value;
      if (!same) {
        const ImageDifference::Kind kind = inA && inB
                                               ? ImageDifference::DIFFERENT
                                           : inA ? ImageDifference::ONLY_FIRST
                                                 : ImageDifference::ONLY_SECOND;
        bytes[kind] += next - at;
        // Runs of one kind that touch become one, even when the values in them change; an equal
        // stretch or a gap in both separates them.
        if (!runs.empty() && runs.back().kind == kind &&
            uint64_t{runs.back().range.last} + 1 == at) {
          runs.back().range.last = static_cast<uint32_t>(next - 1);
        } else {
          runs.push_back(
              {kind,
               {static_cast<uint32_t>(at), static_cast<uint32_t>(next - 1)}});
        }
      }
    }
    at = next;
  }
  ImageComparison comparison;
  CHECK(CompareImages(first.image, second.image, limit, &comparison));
  Trace("  -> %zu listed, %llu more; expected %zu\n",
        comparison.differences.size(),
        static_cast<unsigned long long>(comparison.more), runs.size());
  CHECK(comparison.differentBytes == bytes[ImageDifference::DIFFERENT]);
  CHECK(comparison.onlyFirstBytes == bytes[ImageDifference::ONLY_FIRST]);
  CHECK(comparison.onlySecondBytes == bytes[ImageDifference::ONLY_SECOND]);
  CHECK(comparison.Same() == runs.empty());
  // The limit cuts only the list. The byte totals above cover all the runs, and `more` counts
  // those not listed, so a limit of 0 still gives a full verdict.
  CHECK(comparison.differences.size() == std::min(limit, runs.size()));
  CHECK(comparison.more == runs.size() - comparison.differences.size());
  for (size_t k = 0; k < comparison.differences.size(); ++k) {
    const ImageDifference& got = comparison.differences[k];
    CHECK(got.kind == runs[k].kind && got.range.first == runs[k].range.first &&
          got.range.last == runs[k].range.last);
  }
}

// The model's WriteChecksum(): the failure it meets, or the value written.
// A CRC over more than MAX_CRC_RANGE bytes gives `*skip`.
bool ModelChecksum(Model& model, const ImageChecksumRequest& request,
                   size_t row, ShapeFailure* failure, uint32_t* value,
                   bool* skip) {
  *skip = false;
  // The order of the tests below is part of what is checked: when several things are wrong, the
  // first test to fail decides the kind and address that the library must report too.
  const Algorithm& algorithm = ALGORITHMS[row];
  const auto width = static_cast<uint32_t>(algorithm.width);
  const auto fail = [&](ShapeFailure::Kind kind, uint32_t address) {
    failure->kind = kind;
    failure->address = address;
    return false;
  };
  // Four bytes fit at FFFFFFFC but not at FFFFFFFD.
  if (uint64_t{request.address} + width - 1 > 0xFFFFFFFFu) {
    return fail(ShapeFailure::CHECKSUM_PAST_END, request.address);
  }
  const uint32_t valueLast = request.address + width - 1;
  ImageRange range = request.range;
  if (!request.hasRange) {
    // Without a range the checksum covers everything from the lowest address held up to the byte
    // before the value, so there must be something held below the value.
    if (model.Empty() || model.Lowest() >= request.address) {
      return fail(ShapeFailure::CHECKSUM_NO_RANGE, request.address);
    }
    range = {model.Lowest(), request.address - 1};
  }
  // Set before the tests that follow, because DoShape() compares the range for the failures found
  // from here on.
  failure->range = range;
  if (request.address <= range.last && valueLast >= range.first) {
    return fail(ShapeFailure::CHECKSUM_IN_RANGE, request.address);
  }
  uint32_t gap = 0;
  if (model.FirstGap(range.first, range.last, &gap)) {
    return fail(ShapeFailure::CHECKSUM_GAP, gap);
  }
  for (uint64_t at = request.address; at <= valueLast; ++at) {
    // The value may replace filler but not bytes that were put. The counter has 64 bits, so a
    // value ending at FFFFFFFF does not loop for ever.
    if (model.bytes.count(static_cast<uint32_t>(at)) != 0) {
      return fail(ShapeFailure::CHECKSUM_OVER_DATA, static_cast<uint32_t>(at));
    }
  }
  // Leaves the model unchanged and reports success. DoShape() then drops the request from the list
  // the image gets, so both go without it.
  if (algorithm.crc && uint64_t{range.last} - range.first + 1 > MAX_CRC_RANGE) {
    *skip = true;
    return true;
  }
  ModelSum sum(algorithm);
  for (uint64_t at = range.first; at <= range.last;) {
    auto byte = model.bytes.find(static_cast<uint32_t>(at));
    if (byte != model.bytes.end()) {
      sum.Feed(byte->second.value);
      ++at;
      continue;
    }
    const auto* span = model.FillAt(static_cast<uint32_t>(at));
    CHECK(span != nullptr);
    // The 1 is added to a 64-bit minimum, so a span up to FFFFFFFF gives END and the loop stops.
    const uint64_t end = std::min<uint64_t>(span->second.last, range.last) + 1;
    sum.FeedRepeated(span->second.value, end - at);
    at = end;
  }
  *value = sum.Value();
  uint8_t bytes[4];
  for (uint32_t i = 0; i < width; ++i) {
    // Takes the value from its lowest byte. For 29B1 in two bytes, little-endian stores B1 29, and
    // big-endian puts byte i at width - 1 - i, which gives 29 B1.
    const auto b = static_cast<uint8_t>(*value >> (8 * i));
    bytes[request.order == ChecksumByteOrder::LITTLE_ENDIAN_ORDER
              ? i
              : width - 1 - i] = b;
  }
  // Takes away the filler under the value, which Store() would leave beside the new bytes. Stored
  // like this, the value is data without an origin, and a later checksum of the same request can
  // cover it.
  model.Remove(request.address, valueLast);
  model.Store(request.address, bytes, width, ImageOrigin(), 0);
  return true;
}

const char* FailureName(ShapeFailure::Kind kind) {
  // Indexed by the enumerator, so the order must follow ShapeFailure::Kind.
  static const char* const NAMES[] = {"NONE",     "NO_MEMORY", "BAD_ALIGN",
                                      "PAST_END", "NO_RANGE",  "GAP",
                                      "IN_RANGE", "OVER_DATA"};
  return NAMES[kind];
}

bool GoodAlign(uint32_t align) {
  // align & (align - 1) clears the lowest bit set and is 0 only for a power of two: 16 & 15 is 0,
  // but 6 & 5 is 4.
  return align >= 2 && align <= 65536 && (align & (align - 1)) == 0;
}

void ModelAlign(Model& model, uint32_t align, uint8_t fill) {
  // Rounds each range out to whole blocks: with align 16, the range 13-25 hex is filled to 10-2F.
  // Fill() touches gaps only, so ranges that share a block do not disturb each other. `align` must
  // be a power of two, or the masks are wrong.
  for (const ImageRange& range : model.Ranges()) {
    model.Fill(range.first & ~(align - 1), range.last | (align - 1), fill);
  }
}

uint32_t ChooseAlign(Input& in) {
  const uint8_t kind = in.Byte();
  static const uint32_t BAD[] = {1, 3, 6, 131072, 0x80000000u, 0xFFFFFFFFu};
  // One kind in eight gives 0, no alignment, and one gives a value that must be refused. The
  // others give powers from 2 to 65536: kind 19 hex is 25, 25 >> 3 is 3, and 1 << 4 is 16.
  if (kind % 8 == 0) {
    return 0;
  }
  if (kind % 8 == 7) {
    return BAD[(kind >> 3) % 6];
  }
  return uint32_t{1} << (1 + (kind >> 3) % 16);
}

// The rows of the checksums requested, beside the requests.
void DoShape(Side& side, ImageShape shape, const std::vector<size_t>& rows) {
  // The model first: it leaves out a CRC too long to compute a bit at a
  // time, before the image is asked.
  Model& model = side.model;
  ShapeFailure expected;
  std::vector<uint32_t> values;
  std::vector<ImageChecksumRequest> asked;
  bool done = true;
  // The steps have a fixed order, crop, exclude, align, fill, checksums, and the result depends on
  // it: the fill closes the gaps a checksum would otherwise stop at.
  if (!shape.crop.empty()) {
    model.Crop(shape.crop);
  }
  for (const ImageRange& range : shape.exclude) {
    model.Remove(range.first, range.last);
  }
  // Found only after the crop and the exclusions, so those are expected to have been done even
  // though the shaping fails.
  if (shape.align != 0 && !GoodAlign(shape.align)) {
    expected.kind = ShapeFailure::BAD_ALIGN;
    done = false;
  } else {
    if (shape.align != 0) {
      ModelAlign(model, shape.align, shape.fillByte);
    }
    // Given ranges take the place of filling from the lowest to the highest address; they are not
    // added to it.
    if (!shape.fillRanges.empty()) {
      for (const ImageRange& range : shape.fillRanges) {
        model.Fill(range.first, range.last, shape.fillByte);
      }
    } else if (shape.fill && !model.Empty()) {
      model.Fill(model.Lowest(), model.Highest(), shape.fillByte);
    }
    for (size_t i = 0; i < shape.checksums.size(); ++i) {
      uint32_t value = 0;
      bool skip = false;
      ShapeFailure failure;
      if (!ModelChecksum(model, shape.checksums[i], rows[i], &failure, &value,
                         &skip)) {
        expected = failure;
        // The index in the list as the image gets it. Requests left out for their length are not
        // in `asked`, so the position in shape.checksums could be too high.
        expected.checksum = asked.size();
        asked.push_back(shape.checksums[i]);
        done = false;
        break;
      }
      if (!skip) {
        asked.push_back(shape.checksums[i]);
        values.push_back(value);
      }
    }
  }
  // Replaces the list in this function's own copy of the shape. It ends with the request that
  // fails, if one does, so requests after that are never put to the library.
  shape.checksums = asked;
  ShapeFailure failure;
  std::vector<uint32_t> got;
  const bool shaped = ShapeImage(side.image, shape, &failure, &got);
  Trace("  -> %s %s at %08X (checksum %zu) expected %s at %08X\n",
        shaped ? "shaped" : "stopped", FailureName(failure.kind),
        failure.address, failure.checksum, FailureName(expected.kind),
        expected.address);
  CHECK(shaped == done);
  CHECK(failure.kind == expected.kind);
  if (!done) {
    CHECK(failure.checksum == expected.checksum ||
          expected.kind == ShapeFailure::BAD_ALIGN);
    // The comparisons lean on the order of the enumerators: from CHECKSUM_PAST_END on a failure
    // has an address, and from CHECKSUM_GAP on a range too.
    if (expected.kind >= ShapeFailure::CHECKSUM_PAST_END) {
      CHECK(failure.address == expected.address);
    }
    if (expected.kind >= ShapeFailure::CHECKSUM_GAP) {
      CHECK(failure.range.first == expected.range.first &&
            failure.range.last == expected.range.last);
    }
  }
  // Also compared after a failure: the values written before it must be there, and they stay in
  // the image.
  CHECK(got == values);
}

void DoChecksumDirect(Input& in) {
  const size_t row = in.Byte() % ALGORITHM_COUNT;
  ImageChecksum sum(libraryAlgorithm[row]);
  ModelSum model(ALGORITHMS[row]);
  const int pieces = in.Byte() % 8;
  for (int p = 0; p < pieces; ++p) {
    const uint8_t kind = in.Byte();
    if (kind % 4 == 0) {
      const uint8_t byte = in.Byte();
      uint64_t count = in.Bytes(3);
      // The model repeats a CRC byte by byte, so the count stays below 65536. For sums it may be
      // large, which tests the library's arithmetic far beyond 32 bits.
      if (ALGORITHMS[row].crc) {
        count %= 65536;
      } else if (kind & 0x80) {
        count <<= 16;  // up to 2^40: the sums in constant time
      }
      sum.UpdateRepeated(byte, count);
      model.FeedRepeated(byte, count);
    } else if (kind % 4 == 1) {
      // A copy goes on apart from the original.
      ImageChecksum copy = sum;
      ModelSum copyModel = model;
      const uint8_t byte = in.Byte();
      copy.Update(&byte, 1);
      copyModel.Feed(byte);
      CHECK(copy.Value() == copyModel.Value());
      // The original must not have changed when the copy was fed.
      CHECK(sum.Value() == model.Value());
    } else {
      uint8_t bytes[300];
      // 45 to 300 bytes, which just fits the buffer since a byte is at most 255. At the end of the
      // input there may be fewer or none, and the call below then passes a null pointer with
      // length 0.
      const size_t n = in.Take(bytes, in.Byte() + 45u);
      sum.Update(n == 0 ? nullptr : bytes, n);
      for (size_t i = 0; i < n; ++i) {
        model.Feed(bytes[i]);
      }
    }
    CHECK(sum.Value() == model.Value());
  }
  uint8_t stored[4] = {};
  // Stored with the highest byte first, so shifting the bytes in one after another gives the value
  // back if exactly the algorithm's width was written from the start of `stored`.
  sum.StoreValue(ChecksumByteOrder::BIG_ENDIAN_ORDER, stored);
  const int width = ALGORITHMS[row].width;
  uint32_t read = 0;
  for (int i = 0; i < width; ++i) {
    read = read << 8 | stored[i];
  }
  CHECK(read == model.Value());
  // Must bring the sum back to the state before the first byte. Its value is not 0 for every
  // algorithm: crc16-ccitt without input gives FFFF.
  sum.Start();
  CHECK(sum.Value() == ModelSum(ALGORITHMS[row]).Value());
}

// Once: the model's CRCs give the catalogue's check values, and every name
// the library has is a row of the table, with the same width.
void CheckTable() {
  const char* const* names = ChecksumNames();
  size_t count = 0;
  for (; names[count] != nullptr; ++count) {
  }
  // Together with the lookup of each row by name below, the equal count shows that neither side
  // has an algorithm the other lacks.
  CHECK(count == ALGORITHM_COUNT);
  for (size_t row = 0; row < ALGORITHM_COUNT; ++row) {
    const Algorithm& algorithm = ALGORITHMS[row];
    ModelSum sum(algorithm);
    for (const char c : std::string("123456789")) {
      sum.Feed(static_cast<uint8_t>(c));
    }
    CHECK(sum.Value() == algorithm.check);
    // Fills in libraryAlgorithm, which the shaping and the direct checksums use, so this must run
    // before the first input.
    CHECK(ChecksumAlgorithmByName(algorithm.name, &libraryAlgorithm[row]));
    CHECK(ChecksumWidth(libraryAlgorithm[row]) == algorithm.width);
  }
}

void Run(Input& in) {
  Side sides[2];
  sides[0].name = "A";
  sides[1].name = "B";
  uint32_t putBudget = MAX_PUT_BYTES;
  // Goes on from put to put and is not started again, so equal lengths do not give equal bytes. It
  // starts the same for each input, which keeps a run repeatable.
  uint32_t pattern = 0x12345678;
  for (int step = 0; step < MAX_OPERATIONS && !in.Done(); ++step) {
    // The low four bits choose the operation and bit 4 the side: 17 hex merges A into B. The upper
    // three bits are not used.
    const uint8_t op = in.Byte();
    Side& side = sides[(op >> 4) & 1];
    Side& other = sides[((op >> 4) & 1) ^ 1];
    switch (op % 16) {
      case 1: {  // compare
        const size_t limit = in.Byte() % 8;
        Trace("%s compare with %s, %zu listed\n", side.name, other.name, limit);
        // The addresses both hold are compared byte by byte, filled spans
        // too: a few MiB at most, so that a run stays fast.
        if (std::min(side.model.Size(), other.model.Size()) <= MAX_COMPARED) {
          DoCompare(side, other, limit);
        }
        break;
      }
      case 0: {  // put
        const uint32_t address = ChooseAddress(in, side.model);
        const uint8_t lengthKind = in.Byte();
        uint32_t length = lengthKind & 63;
        // The two top bits choose the scale: up to 63 bytes from this byte alone, up to 255 from
        // the next, or 1 to 4096 or 1 to 9000 from two more.
        if (lengthKind >> 6 == 1) {
          length = in.Byte();
        } else if (lengthKind >> 6 >= 2) {
          length = 1 + in.Bytes(2) % (lengthKind >> 6 == 2 ? 4096 : 9000);
        }
        length = std::min(length, putBudget);
        putBudget -= length;
        const uint8_t dataKind = in.Byte();
        uint32_t stride = 0;
        const ImageOrigin origin = ChooseOrigin(in, side.model, &stride);
        std::vector<uint8_t> data(length);
        const Model& source = (dataKind & 0x10) ? other.model : side.model;
        for (uint32_t i = 0; i < length; ++i) {
          pattern = pattern * 1103515245u + 12345u;
          data[i] = static_cast<uint8_t>(pattern >> 16);
        }
        if (dataKind % 4 == 0) {
          // Overlays the pattern made above; if the input is too short, the pattern remains at the
          // end.
          in.Take(data.data(), length);
        } else if (dataKind % 4 >= 2) {
          for (uint32_t i = 0; i < length; ++i) {
            // Copies what an image holds, so that the put meets equal bytes and should succeed
            // over data. Addresses may wrap here; such a put is refused as past the end in any
            // case.
            source.ByteAt(address + i, &data[i]);
          }
          if (dataKind % 4 == 3 && length != 0) {
            // The mask has its lowest bit set and is never 0, so the byte does change, which makes
            // a conflict where the side holds data.
            data[in.Bytes(2) % length] ^= static_cast<uint8_t>(1 | dataKind);
          }
        }
        Trace("%s put %08X +%u kind %u origin %d/%d/%d/%llu stride %u\n",
              side.name, address, length, dataKind % 4, origin.input,
              origin.line, origin.hasOffset,
              static_cast<unsigned long long>(origin.offset), stride);
        DoPut(side, address, data, origin, stride);
        break;
      }
      case 2: {  // overwrite
        const uint32_t address = ChooseAddress(in, side.model);
        std::vector<uint8_t> data(in.Byte() % 17);
        data.resize(std::min<size_t>(data.size(), putBudget));
        putBudget -= static_cast<uint32_t>(data.size());
        for (uint8_t& b : data) {
          b = in.Byte();
        }
        uint32_t stride = 0;
        // The stride is read but not used, since an overwrite has none.
        const ImageOrigin origin = ChooseOrigin(in, side.model, &stride);
        Trace("%s overwrite %08X +%zu\n", side.name, address, data.size());
        DoOverwrite(side, address, data, origin);
        break;
      }
      case 3: {  // fill
        const ImageRange range = ChooseRange(in, side.model);
        const uint8_t value = in.Byte();
        Trace("%s fill %08X-%08X with %02X\n", side.name, range.first,
              range.last, value);
        // Must succeed for a reversed range as well, where nothing is to be done.
        CHECK(side.image.Fill(range.first, range.last, value));
        side.model.Fill(range.first, range.last, value);
        break;
      }
      case 4: {  // remove
        const ImageRange range = ChooseRange(in, side.model);
        Trace("%s remove %08X-%08X\n", side.name, range.first, range.last);
        CHECK(side.image.Remove(range.first, range.last));
        side.model.Remove(range.first, range.last);
        break;
      }
      case 5: {  // crop
        std::vector<ImageRange> ranges(in.Byte() % 4);
        for (ImageRange& range : ranges) {
          range = ChooseRange(in, side.model);
          Trace("%s crop %08X-%08X\n", side.name, range.first, range.last);
        }
        Trace("%s crop to %zu ranges\n", side.name, ranges.size());
        CHECK(side.image.Crop(ranges));
        side.model.Crop(ranges);
        break;
      }
      case 6: {  // move
        const uint8_t kind = in.Byte();
        const uint32_t value = in.Bytes(4);
        const auto near = static_cast<int8_t>(value);
        int64_t delta = 0;
        // Distances at and beyond the edge of the space. INT64_MIN and INT64_MAX would overflow
        // signed arithmetic on the way, and FFFFFFFF either way fits only for something at the
        // very end.
        static const int64_t EXTREMES[] = {
            INT64_MIN,           INT64_MAX,           int64_t{1} << 32,
            -(int64_t{1} << 32), int64_t{0xFFFFFFFF}, -int64_t{0xFFFFFFFF}};
        switch (kind % 8) {
          case 0:
            delta = near;
            break;
          case 1:
            delta = static_cast<int16_t>(value);
            break;
          case 2:
            delta = int64_t{static_cast<int16_t>(value)} *
                    int64_t{MemoryImage::PAGE_SIZE};
            break;
          case 3:
            // Aims the highest address at FFFFFFFF: with `near` 0 it just fits, with 1 it must be
            // refused. The next case does the same at address 0.
            delta = side.model.Empty()
                        ? near
                        : int64_t{0xFFFFFFFF} - side.model.Highest() + near;
            break;
          case 4:
            delta = side.model.Empty() ? near
                                       : -int64_t{side.model.Lowest()} + near;
            break;
          case 5:
            delta = static_cast<int32_t>(value);
            break;
          case 6:
            delta = EXTREMES[value % 6];
            break;
          default:
            break;
        }
        Trace("%s move by %lld\n", side.name, static_cast<long long>(delta));
        DoMove(side, delta);
        break;
      }
      case 7:  // merge
        Trace("%s merge from %s\n", side.name, other.name);
        DoMerge(side, other);
        break;
      case 8: {  // shape
        const uint8_t flags = in.Byte();
        ImageShape shape;
        shape.crop.resize(flags & 3);
        for (ImageRange& range : shape.crop) {
          range = ChooseRange(in, side.model);
        }
        shape.exclude.resize((flags >> 2) & 3);
        for (ImageRange& range : shape.exclude) {
          range = ChooseRange(in, side.model);
        }
        shape.fill = (flags & 0x10) != 0;
        if (flags & 0x20) {
          // One range, or two when the top bit is set. They come on top of the plain fill flag, so
          // both can be given at once.
          shape.fillRanges.resize(1 + (flags >> 7));
          for (ImageRange& range : shape.fillRanges) {
            range = ChooseRange(in, side.model);
          }
        }
        shape.align = ChooseAlign(in);
        shape.fillByte = in.Byte();
        std::vector<size_t> rows(in.Byte() % 4);
        for (size_t& row : rows) {
          const uint8_t kind = in.Byte();
          row = kind % ALGORITHM_COUNT;
          ImageChecksumRequest request;
          request.algorithm = libraryAlgorithm[row];
          request.address = ChooseAddress(in, side.model);
          request.hasRange = (kind & 0x80) != 0;
          if (request.hasRange) {
            request.range = ChooseRange(in, side.model);
            // Put the right way round, since ModelChecksum() works with first <= last.
            if (request.range.first > request.range.last) {
              std::swap(request.range.first, request.range.last);
            }
          }
          request.order = (kind & 0x40) != 0
                              ? ChecksumByteOrder::BIG_ENDIAN_ORDER
                              : ChecksumByteOrder::LITTLE_ENDIAN_ORDER;
          shape.checksums.push_back(request);
        }
        Trace(
            "%s shape: crop %zu exclude %zu align %u fill %d ranges %zu "
            "byte %02X\n",
            side.name, shape.crop.size(), shape.exclude.size(), shape.align,
            shape.fill, shape.fillRanges.size(), shape.fillByte);
        for (size_t i = 0; i < rows.size(); ++i) {
          const ImageChecksumRequest& r = shape.checksums[i];
          Trace("  %s at %08X range %d %08X-%08X %s\n",
                ALGORITHMS[rows[i]].name, r.address, r.hasRange, r.range.first,
                r.range.last,
                r.order == ChecksumByteOrder::BIG_ENDIAN_ORDER ? "BE" : "LE");
        }
        DoShape(side, shape, rows);
        break;
      }
      case 9: {  // align alone
        const uint32_t align = ChooseAlign(in);
        const uint8_t fill = in.Byte();
        Trace("%s align %u with %02X\n", side.name, align, fill);
        const bool good = align != 0 && GoodAlign(align);
        // Here an alignment of 0 is refused, whereas in a shape it means that none is wanted.
        CHECK(AlignImage(side.image, align, fill) == good);
        if (good) {
          ModelAlign(side.model, align, fill);
        }
        break;
      }
      case 10: {  // start address
        const uint8_t kind = in.Byte();
        side.model.hasStart = (kind & 1) != 0;
        side.model.start =
            side.model.hasStart ? ChooseAddress(in, side.model) : 0;
        // Assigned directly, as the start address is a plain field of the image and has no effect
        // on its contents.
        side.image.hasStart = side.model.hasStart;
        side.image.start = side.model.start;
        Trace("%s start %d %08X\n", side.name, side.model.hasStart,
              side.model.start);
        break;
      }
      case 11: {  // queries
        const uint32_t address = ChooseAddress(in, side.model);
        const uint32_t length = in.Bytes(2) % 4097;
        const uint8_t gap = in.Byte();
        Trace("%s look at %08X +%u\n", side.name, address, length);
        CheckQueries(side, address, length, gap);
        break;
      }
      case 12:
        Trace("%s clear\n", side.name);
        // Clearing empties the contents only; the model keeps its inputs and start address, and
        // CheckSide() expects the same of the image.
        side.image.Clear();
        side.model.bytes.clear();
        side.model.fills.clear();
        break;
      case 13: {
        const std::string name =
            std::string(side.name) + std::to_string(side.model.inputs.size());
        Trace("%s add input %s\n", side.name, name.c_str());
        // The number returned must be the position in the list, because origins refer to an input
        // by it.
        CHECK(side.image.AddInput(name) ==
              static_cast<int32_t>(side.model.inputs.size()));
        side.model.inputs.push_back(name);
        break;
      }
      case 14: {
        const uint8_t kind = in.Byte();
        const int32_t recordBytes = 1 + in.Byte() % IHEX_MAX_DATA_BYTES;
        Trace("%s Intel HEX, %d bytes a record\n", side.name, recordBytes);
        CheckReader(side);
        RoundTrip(side, recordBytes, (kind & 1) != 0);
        break;
      }
      default:
        Trace("checksum fed directly\n");
        DoChecksumDirect(in);
        break;
    }
    // Both sides, since a merge changes two images and the other operations must leave the second
    // one alone.
    CheckSide(side);
    CheckSide(other);
  }
  // Whatever the input did, both final images go through a Reader and a round trip, also when the
  // input never asked for one.
  for (Side& side : sides) {
    CheckReader(side);
    RoundTrip(side, 16, true);
  }
}

}  // namespace

// libFuzzer calls this once before the first input, so the table is checked and the enumerators
// are known by the time Run() needs them.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
  tracing = std::getenv("SHAPE_FUZZ_TRACE") != nullptr;
  CheckTable();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // All state lives in this object and in Run(), so an input gives the same result whatever ran
  // before it. An empty input performs no operation but still checks two empty images.
  Input in(data, size);
  Run(in);
  return 0;
}

}  // namespace trellic
