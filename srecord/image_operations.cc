// Operations on memory images.

#include "srecord/image_operations.h"

#include <algorithm>
#include <memory>
#include <new>

namespace {

// Compares two images by walking the boundaries of their held ranges together instead of visiting
// every address. Where both hold a stretch, its bytes are copied out a block at a time and scanned
// for differing runs; where only one does, the stretch is a difference without a byte being read.
// The runs go to Note(), which extends the last listed difference or adds one while the limit
// allows, and keeps the totals. Addresses are 64 bits wide here because the end, 2^32, does not
// fit in 32.
constexpr uint64_t END = uint64_t{1} << 32;
// Bytes of each image compared at a time.
constexpr uint32_t BLOCK = 64 * 1024;

// Notes `count` addresses of `kind` from `first` on, joining the last
// difference if it is of the same kind and ends right before.
void Note(ImageComparison* comparison, size_t limit, ImageDifference::Kind kind,
          uint64_t first, uint64_t count, bool* joinable) {
  auto& list = comparison->differences;
  // `count` must not be 0, or `last` would fall before `first`.
  const uint64_t last = first + count - 1;
  if (*joinable && !list.empty() && list.back().kind == kind &&
      uint64_t{list.back().range.last} + 1 == first) {
    list.back().range.last = static_cast<uint32_t>(last);
  } else if (list.size() < limit) {
    list.push_back(
        {kind, {static_cast<uint32_t>(first), static_cast<uint32_t>(last)}});
  } else {
    ++comparison->more;
    *joinable = false;
    goto counted;
  }
  *joinable = true;
counted:
  // The totals grow whether or not the difference was listed, so Same() holds even with a limit of
  // 0.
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
    // A listed difference may grow while the next addresses continue it.
    bool joinable = false;
    // Each pass moves `at` to the next boundary of either list. With 0..F in the first image and
    // 8..17 (hexadecimal) in the second, the passes cover 0..7 (only first), 8..F (compared) and
    // 10..17 (only second).
    while (at < END && (i < a.size() || j < b.size())) {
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
          for (uint32_t k = 0; k < n;) {
            if (bytesA[k] == bytesB[k]) {
              joinable = false;
              ++k;
              continue;
            }
            uint32_t run = k;
            while (run < n && bytesA[run] != bytesB[run]) {
              ++run;
            }
            // A run stops at the end of its block; if it goes on in the next one, Note() joins the
            // two parts of a listed difference.
            Note(comparison, limit, ImageDifference::DIFFERENT, block + k,
                 run - k, &joinable);
            k = run;
          }
          block += n;
        }
      } else if (inA || inB) {
        Note(comparison, limit,
             inA ? ImageDifference::ONLY_FIRST : ImageDifference::ONLY_SECOND,
             at, next - at, &joinable);
      } else {
        joinable = false;
      }
      at = next;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  // True says that the comparison was completed, not that the images are equal: that is Same().
  return true;
}
