// Operations on memory images.

#include "srecord/image_operations.h"

#include <algorithm>
#include <memory>
#include <new>

namespace trellic {

namespace {

// Finds where two sparse images differ, and reshapes one image in place. The comparison walks the
// range boundaries of both images together and hands each stretch that differs to Note(), which
// joins neighbours by means of the Noting carried from call to call. ShapeImage() crops, removes,
// aligns, fills and then writes checksums, each step working on what the ones before it left, so
// their order decides the result. A failed step does not undo the earlier ones. Addresses are
// walked in 64 bits, so that END, one past FFFFFFFF, can be reached.
constexpr uint64_t END = uint64_t{1} << 32;
// Bytes of each image compared at a time.
constexpr uint32_t BLOCK = 64 * 1024;

// The differences noted so far: the last one, listed or not, may go on.
struct Noting {
  // Needed at the start: `kind` DIFFERENT and `end` 0 would otherwise match a first difference at
  // address 0, which would then be neither listed nor counted in `more`.
  bool open = false;
  ImageDifference::Kind kind = ImageDifference::DIFFERENT;
  uint64_t end = 0;  // one past its last address
  bool listed = false;
};

// Notes `count` addresses of `kind` from `first` on: the last difference
// grows if they continue it, else they are a new one, listed while there is
// room and counted in `more` after.
void Note(ImageComparison* comparison, size_t limit, ImageDifference::Kind kind,
          uint64_t first, uint64_t count, Noting* noting) {
  auto& list = comparison->differences;
  // With limit 1, differences at 10-13 and 20-23 list the first and make `more` 1; if 24-27 of the
  // same kind follows, it continues the unlisted one and `more` stays 1. The byte totals below
  // grow either way.
  if (noting->open && noting->kind == kind && noting->end == first) {
    if (noting->listed) {
      list.back().range.last = static_cast<uint32_t>(first + count - 1);
    }
  } else if (list.size() < limit) {
    list.push_back({kind,
                    {static_cast<uint32_t>(first),
                     static_cast<uint32_t>(first + count - 1)}});
    noting->listed = true;
  } else {
    ++comparison->more;
    noting->listed = false;
  }
  noting->open = true;
  noting->kind = kind;
  noting->end = first + count;
  switch (kind) {
    case ImageDifference::DIFFERENT:
      comparison->differentBytes += count;
      break;
    case ImageDifference::ONLY_FIRST:
      comparison->onlyFirstBytes += count;
      break;
    case ImageDifference::ONLY_SECOND:
      comparison->onlySecondBytes += count;
      break;
  }
}

}  // namespace

// True means the comparison was completed, not that the images are equal; false means memory ran
// out, and `comparison` may then hold part of the result.
bool CompareImages(const MemoryImage& first, const MemoryImage& second,
                   size_t limit, ImageComparison* comparison) {
  *comparison = ImageComparison();
  std::vector<ImageRange> a;
  std::vector<ImageRange> b;
  std::unique_ptr<uint8_t[]> bytesA(new (std::nothrow) uint8_t[BLOCK]);
  std::unique_ptr<uint8_t[]> bytesB(new (std::nothrow) uint8_t[BLOCK]);
  if (bytesA == nullptr || bytesB == nullptr || !first.Ranges(&a) ||
      !second.Ranges(&b)) {
    return false;
  }
  try {
    // The boundaries of both lists of ranges, walked in order.
    size_t i = 0;
    size_t j = 0;
    uint64_t at = 0;
    Noting noting;
    while (at < END && (i < a.size() || j < b.size())) {
      // Ranges wholly below `at` are passed first, so the current range of each list ends at or
      // after `at`, and its `first` alone tells whether it holds `at`.
      while (i < a.size() && a[i].last < at) {
        ++i;
      }
      while (j < b.size() && b[j].last < at) {
        ++j;
      }
      const bool inA = i < a.size() && a[i].first <= at;
      const bool inB = j < b.size() && b[j].first <= at;
      // Where the state at `at` changes next.
      uint64_t next = END;
      // With a holding 100-1FF and b 180-27F (hex), `at` goes 0, 100, 180, 200, 280: neither,
      // first alone, both, second alone, then neither up to END. `next` is past `at` in each pass,
      // so the walk ends.
      if (i < a.size()) {
        next = std::min<uint64_t>(next,
                                  inA ? uint64_t{a[i].last} + 1 : a[i].first);
      }
      if (j < b.size()) {
        next = std::min<uint64_t>(next,
                                  inB ? uint64_t{b[j].last} + 1 : b[j].first);
      }
      if (inA && inB) {
        for (uint64_t block = at; block < next;) {
          const auto n =
              static_cast<uint32_t>(std::min<uint64_t>(next - block, BLOCK));
          first.Copy(static_cast<uint32_t>(block), n, bytesA.get(), 0);
          second.Copy(static_cast<uint32_t>(block), n, bytesB.get(), 0);
          // A run of differing bytes is cut at the block's end, but Note() joins it to one that
          // starts the next block, since that begins at the noted `end`.
          for (uint32_t k = 0; k < n;) {
            if (bytesA[k] == bytesB[k]) {
              noting.open = false;
              ++k;
              continue;
            }
            uint32_t run = k;
            while (run < n && bytesA[run] != bytesB[run]) {
              ++run;
            }
            Note(comparison, limit, ImageDifference::DIFFERENT, block + k,
                 run - k, &noting);
            k = run;
          }
          block += n;
        }
      } else if (inA || inB) {
        Note(comparison, limit,
             inA ? ImageDifference::ONLY_FIRST : ImageDifference::ONLY_SECOND,
             at, next - at, &noting);
      } else {
        noting.open = false;
      }
      at = next;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

// Fills around each range out to multiples of `alignment`; Fill() touches gaps alone, so bytes
// held keep their values. False for a bad alignment, with the image unchanged, or when memory runs
// out, perhaps with some ranges done.
bool AlignImage(MemoryImage& image, uint32_t alignment, uint8_t fill) {
  if (alignment < 2 || alignment > 65536 ||
      (alignment & (alignment - 1)) != 0) {
    return false;
  }
  std::vector<ImageRange> ranges;
  if (!image.Ranges(&ranges)) {
    return false;
  }
  for (const ImageRange& range : ranges) {
    // The power of two makes alignment - 1 a mask of the low bits: with alignment 8, the range
    // 1003-1005 (hex) becomes 1000-1007.
    const uint32_t first = range.first & ~(alignment - 1);
    const uint32_t last = range.last | (alignment - 1);
    if (!image.Fill(first, last, fill)) {
      return false;
    }
  }
  return true;
}

// Makes its checks before it changes the image, so a failed check leaves the image as it was. The
// value may go on filler or on addresses not held, but not over put bytes; a second checksum at
// the same address therefore fails, as the first one's value is put data.
bool WriteChecksum(MemoryImage& image, const ImageChecksumRequest& checksum,
                   ShapeFailure* failure, uint32_t* value) {
  const auto fail = [&](ShapeFailure::Kind kind, uint32_t address) {
    failure->kind = kind;
    failure->address = address;
    return false;
  };
  const auto width = static_cast<uint32_t>(ChecksumWidth(checksum.algorithm));
  // Added in 64 bits: 4 bytes at FFFFFFFE would wrap to 1 in 32 bits and pass.
  if (uint64_t{checksum.address} + width - 1 > 0xFFFFFFFFu) {
    return fail(ShapeFailure::CHECKSUM_PAST_END, checksum.address);
  }
  const uint32_t valueLast = checksum.address + width - 1;
  ImageRange range = checksum.range;
  // Without a range given, the sum covers the lowest address held up to the byte before the
  // checksum. The lowest must be below the checksum's address, which also keeps address - 1 from
  // wrapping.
  if (!checksum.hasRange) {
    if (image.Empty() || image.Lowest() >= checksum.address) {
      failure->range = {image.Empty() ? 0 : image.Lowest(), checksum.address};
      return fail(ShapeFailure::CHECKSUM_NO_RANGE, checksum.address);
    }
    range = {image.Lowest(), checksum.address - 1};
  }
  failure->range = range;
  // The value must not be part of what it sums. For the range 0-FF (hex), a value at FE is refused
  // and one at 100 accepted.
  if (checksum.address <= range.last && valueLast >= range.first) {
    return fail(ShapeFailure::CHECKSUM_IN_RANGE, checksum.address);
  }
  uint32_t gap = 0;
  if (!image.HoldsAll(range.first, range.last, &gap)) {
    return fail(ShapeFailure::CHECKSUM_GAP, gap);
  }
  // `at` is 64 bits wide because valueLast may be FFFFFFFF, which a 32-bit counter could not pass.
  for (uint64_t at = checksum.address; at <= valueLast; ++at) {
    const auto address = static_cast<uint32_t>(at);
    if (image.Holds(address) && !image.IsFiller(address)) {
      return fail(ShapeFailure::CHECKSUM_OVER_DATA, address);
    }
  }
  ImageChecksum sum(checksum.algorithm);
  // HoldsAll() has shown that there are no gaps, so each step finds a run at `at`. A run may reach
  // beyond the range, hence the cut at its end; filler is summed from its value and count.
  for (uint64_t at = range.first; at <= range.last;) {
    const MemoryImage::HeldRun run = image.FindRun(at);
    const uint64_t end = std::min<uint64_t>(run.end, uint64_t{range.last} + 1);
    if (run.isFill) {
      sum.UpdateRepeated(run.fillValue, end - at);
    } else {
      sum.Update(run.bytes + (at - run.first), static_cast<size_t>(end - at));
    }
    at = end;
  }
  uint8_t bytes[4];
  sum.StoreValue(checksum.order, bytes);
  ImageOrigin origin;
  // Running out of memory is the failure left here: the end was checked above, and Overwrite()
  // removes what is held at these addresses before it puts the value, as Put() would refuse filler
  // there.
  if (image.Overwrite(checksum.address, bytes, width, origin) !=
      MemoryImage::PutResult::STORED) {
    return fail(ShapeFailure::NO_MEMORY, checksum.address);
  }
  if (value != nullptr) {
    *value = sum.Value();
  }
  return true;
}

bool ShapeImage(MemoryImage& image, const ImageShape& shape,
                ShapeFailure* failure, std::vector<uint32_t>* values) {
  *failure = ShapeFailure();
  const auto noMemory = [&]() {
    failure->kind = ShapeFailure::NO_MEMORY;
    return false;
  };
  // An empty list means no cropping; passed on to Crop(), it would remove the whole image.
  if (!shape.crop.empty() && !image.Crop(shape.crop)) {
    return noMemory();
  }
  for (const ImageRange& range : shape.exclude) {
    if (!image.Remove(range.first, range.last)) {
      return noMemory();
    }
  }
  // Coming after the crop and the exclusions, this may put filler back at addresses they cleared.
  // AlignImage() returns the same false for a bad alignment and for lack of memory, so the
  // alignment is tested again to tell them apart; 0 skips the step, while 1 is an error.
  if (shape.align != 0 && !AlignImage(image, shape.align, shape.fillByte)) {
    if (shape.align < 2 || shape.align > 65536 ||
        (shape.align & (shape.align - 1)) != 0) {
      failure->kind = ShapeFailure::BAD_ALIGN;
      return false;
    }
    return noMemory();
  }
  // Listed ranges take the place of `fill`, which fills from the lowest to the highest address
  // held. The Empty() test matters after a crop that left nothing: both ends would be 0, and
  // address 0 would get filler.
  if (!shape.fillRanges.empty()) {
    for (const ImageRange& range : shape.fillRanges) {
      if (!image.Fill(range.first, range.last, shape.fillByte)) {
        return noMemory();
      }
    }
  } else if (shape.fill && !image.Empty() &&
             !image.Fill(image.Lowest(), image.Highest(), shape.fillByte)) {
    return noMemory();
  }
  // Taken in order, so a later checksum may cover the value of an earlier one. The index is set
  // before each attempt, to tell the caller which one failed.
  for (size_t i = 0; i < shape.checksums.size(); ++i) {
    failure->checksum = i;
    uint32_t value = 0;
    if (!WriteChecksum(image, shape.checksums[i], failure, &value)) {
      return false;
    }
    // Values are appended to what the vector held; after a failure it still has those of the
    // checksums that came before.
    if (values != nullptr) {
      try {
        values->push_back(value);
      } catch (const std::bad_alloc&) {
        return noMemory();
      }
    }
  }
  failure->checksum = 0;
  return true;
}

}  // namespace trellic
