// Records put in their place as they arrive, given out by address at the
// end.

#include "src/image/gathered_records.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>

#include "src/fast/short_copy.h"

namespace trellic {

namespace internal {

namespace {

// The bits [from, to) of a word set. REQUIRES: from < to <= 64.
uint64_t BitsFrom(uint32_t from, uint32_t to) {
  const uint64_t upTo = to == 64 ? ~uint64_t{0} : (uint64_t{1} << to) - 1;
  return upTo & ~((uint64_t{1} << from) - 1);
}

// Calls run(first, end) for each run of set bits of the `words` words at
// `bits`, in order, [first, end) in bits; a run at the end of a word goes
// on into the next.
template <typename Run>
void RunsOf(const uint64_t* bits, size_t words, Run run) {
  bool open = false;
  size_t openedAt = 0;
  for (size_t word = 0; word < words; ++word) {
    const uint64_t w = bits[word];
    const size_t wordAt = word * 64;
    if (w == ~uint64_t{0}) {
      if (!open) {
        open = true;
        openedAt = wordAt;
      }
      continue;
    }
    uint32_t bit = 0;
    while (bit < 64) {
      if (open) {
        // The run goes on through the set bits from `bit` on, into the
        // next word if they reach the end of this one.
        const uint64_t clear = ~w >> bit;
        if (clear == 0) {
          break;
        }
        bit += static_cast<uint32_t>(__builtin_ctzll(clear));
        run(openedAt, wordAt + bit);
        open = false;
      } else {
        const uint64_t set = w >> bit;
        if (set == 0) {
          break;
        }
        bit += static_cast<uint32_t>(__builtin_ctzll(set));
        open = true;
        openedAt = wordAt + bit;
      }
    }
  }
  if (open) {
    run(openedAt, words * 64);
  }
}

}  // namespace

GatheredRecords::GatheredRecords(bool holdBytes) : holdBytes_(holdBytes) {}

GatheredRecords::~GatheredRecords() {
  for (Page* page : made_) {
    delete[] page->fine;
  }
  for (size_t table = 0; tables_ != nullptr && table < TABLES; ++table) {
    delete[] tables_[table];
  }
}

void GatheredRecords::FreeSlab::operator()(uint8_t* slab) const {
  std::free(slab);
}

GatheredRecords::Page* GatheredRecords::MakePage(uint32_t number) {
  if (tables_ == nullptr) {
    tables_.reset(new (std::nothrow) Page**[TABLES]());
    if (tables_ == nullptr) {
      return nullptr;
    }
  }
  Page**& table = tables_[number >> TABLE_BITS];
  if (table == nullptr) {
    table = new (std::nothrow) Page*[TABLE_SIZE]();
    if (table == nullptr) {
      return nullptr;
    }
  }
  try {
    // Room for this page first, so that nothing below can fail once it
    // is taken.
    if (made_.size() == made_.capacity()) {
      made_.reserve(2 * made_.size() + 64);
    }
    if (headsUsed_ == HEADS_A_CHUNK) {
      heads_.reserve(heads_.size() + 1);
      std::unique_ptr<Page[]> chunk(new (std::nothrow) Page[HEADS_A_CHUNK]);
      if (chunk == nullptr) {
        return nullptr;
      }
      heads_.push_back(std::move(chunk));
      headsUsed_ = 0;
    }
    if (holdBytes_ && slabUsed_ == slabPages_) {
      // The bytes are left as they are: only those held are ever read.
      slabs_.reserve(slabs_.size() + 1);
      const size_t pages =
          made_.size() >= LARGE_AFTER ? LARGE_PAGES : SLAB_PAGES;
      const size_t size = pages * PAGE_SIZE;
      std::unique_ptr<uint8_t, FreeSlab> slab(
          static_cast<uint8_t*>(std::aligned_alloc(size, size)));
      if (slab == nullptr) {
        return nullptr;
      }
#if defined(MADV_HUGEPAGE)
      if (pages == LARGE_PAGES) {
        madvise(slab.get(), size, MADV_HUGEPAGE);  // a hint: may be refused
      }
#endif
      slabs_.push_back(std::move(slab));
      slabPages_ = pages;
      slabUsed_ = 0;
    }
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  Page* page = &heads_.back()[headsUsed_++];
  page->number = number;
  page->fine = nullptr;
  page->bytes = nullptr;
  if (holdBytes_) {
    page->bytes = slabs_.back().get() + slabUsed_++ * PAGE_SIZE;
  }
  std::memset(page->coarse, 0, sizeof page->coarse);
  made_.push_back(page);  // within the room reserved
  table[number & (TABLE_SIZE - 1)] = page;
  return page;
}

bool GatheredRecords::MakeFine(Page* page) {
  page->fine = new (std::nothrow) uint64_t[FINE_WORDS];
  if (page->fine == nullptr) {
    return false;
  }
  // Each granule's bit becomes GRANULE bits.
  constexpr size_t WIDEN = 64 / GRANULE;  // granules a fine word holds
  for (size_t word = 0; word < FINE_WORDS; ++word) {
    const uint64_t granules =
        page->coarse[word / (64 / WIDEN)] >> (word % (64 / WIDEN) * WIDEN) &
        ((uint64_t{1} << WIDEN) - 1);
    uint64_t bits = 0;
    for (uint64_t g = granules; g != 0; g &= g - 1) {
      bits |= ((uint64_t{1} << GRANULE) - 1)
              << (static_cast<uint32_t>(__builtin_ctzll(g)) * GRANULE);
    }
    page->fine[word] = bits;
  }
  return true;
}

template <uint32_t UNIT>
void GatheredRecords::Put(Page* page, uint64_t* bits, uint32_t offset,
                          const uint8_t* data, uint32_t n) {
  uint8_t* bytes = page->bytes;
  const uint32_t end = (offset + n) / UNIT;
  for (uint32_t at = offset / UNIT; at < end;) {
    const uint32_t word = at / 64;
    const uint32_t wordStart = word * 64;
    const uint32_t upTo = std::min<uint32_t>(end - wordStart, 64);
    const uint64_t set = BitsFrom(at - wordStart, upTo);
    if (uint64_t shared = bits[word] & set) {
      // Bytes put before at some of these addresses: the same, or the
      // gathering is spoiled. No unit of `shared` starts below `offset`.
      if (!holdBytes_) {
        overlap_ = true;
      }
      for (; shared != 0 && !overlap_; shared &= shared - 1) {
        const uint32_t unit =
            (wordStart + static_cast<uint32_t>(__builtin_ctzll(shared))) * UNIT;
        if (std::memcmp(bytes + unit, data + (unit - offset), UNIT) != 0) {
          overlap_ = true;
        }
      }
    }
    bits[word] |= set;
    at = wordStart + upTo;
  }
  if (holdBytes_) {
    CopyShort(bytes + offset, data, n);
  }
}

bool GatheredRecords::Place(uint64_t address, const uint8_t* data,
                            uint64_t length) {
  if (length == 0) {
    return true;
  }
  while (length > 0) {
    Page* page = PageAt(static_cast<uint32_t>(address >> PAGE_BITS));
    if (page == nullptr) {
      return false;
    }
    const auto offset = static_cast<uint32_t>(address & (PAGE_SIZE - 1));
    const auto n =
        static_cast<uint32_t>(std::min<uint64_t>(length, PAGE_SIZE - offset));
    if (page->fine == nullptr && ((offset | n) & (GRANULE - 1)) == 0) {
      Put<GRANULE>(page, page->coarse, offset, data, n);
    } else {
      if (page->fine == nullptr && !MakeFine(page)) {
        return false;
      }
      Put<1>(page, page->fine, offset, data, n);
    }
    if (overlap_) {
      return false;  // the rest would be read again anyway
    }
    address += n;
    length -= n;
    if (data != nullptr) {
      data += n;
    }
  }
  end_ = std::max(end_, address);
  return true;
}

bool GatheredRecords::Add(uint32_t address, const uint8_t* data,
                          uint32_t length) {
  return Place(address, holdBytes_ ? data : nullptr, length);
}

bool GatheredRecords::AddRuns(const BlockRun* run, size_t count,
                              const uint8_t* data) {
  if (count == 0) {
    return true;
  }
  // The records of a file in any order land all over the image: the
  // pages of the runs a few ahead are fetched while these are put, their
  // heads first, then (the head at hand to say which bits the page
  // keeps) the bits and the bytes where the run goes.
  constexpr size_t AHEAD = 8;
  const uint8_t* const first = data - run[0].bytes;
  for (size_t i = 0; i < count; ++i) {
    if (i + 2 * AHEAD < count) {
      if (const Page* page = Find(run[i + 2 * AHEAD].address >> PAGE_BITS)) {
        __builtin_prefetch(page, 1);
      }
    }
    if (i + AHEAD < count) {
      const uint32_t address = run[i + AHEAD].address;
      if (Page* page = Find(address >> PAGE_BITS)) {
        const uint32_t offset = address & (PAGE_SIZE - 1);
        __builtin_prefetch(page->fine != nullptr
                               ? page->fine + offset / 64
                               : page->coarse + offset / GRANULE / 64,
                           1);
        if (holdBytes_) {
          __builtin_prefetch(page->bytes + offset, 1);
        }
      }
    }
    if (!Place(run[i].address, holdBytes_ ? first + run[i].bytes : nullptr,
               uint64_t{run[i].records} * run[i].length)) {
      return false;
    }
  }
  return true;
}

bool GatheredRecords::Mark(uint32_t first, uint32_t last) {
  return Place(first, nullptr, uint64_t{last} - first + 1);
}

GatheredRecords::Sorted GatheredRecords::Sort(std::vector<ImageRange>* ranges) {
  ranges->clear();
  if (overlap_) {
    return Sorted::OVERLAP;
  }
  std::sort(made_.begin(), made_.end(),
            [](const Page* a, const Page* b) { return a->number < b->number; });
  // The runs held, page by page in address order, a run that goes on into
  // the next page joined with it.
  try {
    uint64_t covered = 0;  // one past the last range's end
    const auto add = [&](uint64_t first, uint64_t end) {
      if (!ranges->empty() && first == covered) {
        ranges->back().last = static_cast<uint32_t>(end - 1);
      } else {
        ranges->push_back(
            {static_cast<uint32_t>(first), static_cast<uint32_t>(end - 1)});
      }
      covered = end;
    };
    for (const Page* page : made_) {
      const uint64_t pageAt = uint64_t{page->number} << PAGE_BITS;
      if (page->fine != nullptr) {
        RunsOf(page->fine, FINE_WORDS, [&](size_t first, size_t end) {
          add(pageAt + first, pageAt + end);
        });
      } else {
        RunsOf(page->coarse, COARSE_WORDS, [&](size_t first, size_t end) {
          add(pageAt + first * GRANULE, pageAt + end * GRANULE);
        });
      }
    }
  } catch (const std::bad_alloc&) {
    return Sorted::NO_MEMORY;
  }
  return Sorted::SOUND;
}

bool GatheredRecords::Emit(uint32_t first, uint8_t gap,
                           const Write& write) const {
  // A page at a time: its bytes as they are where it holds all of the
  // piece, else its bytes and the gap byte between them in `room`; where
  // pages are missing, the gap byte over GAPS bytes of them at most.
  constexpr size_t GAPS = size_t{64} << 10;
  static_assert(GAPS % PAGE_SIZE == 0 && GAPS <= EMIT_PIECE,
                "the gap's pieces are whole pages");
  std::unique_ptr<uint8_t[]> room(new (std::nothrow) uint8_t[PAGE_SIZE]);
  std::unique_ptr<uint8_t[]> gaps(new (std::nothrow) uint8_t[GAPS]);
  if (room == nullptr || gaps == nullptr) {
    return false;
  }
  std::memset(gaps.get(), gap, GAPS);
  for (uint64_t at = first; at < end_;) {
    const auto number = static_cast<uint32_t>(at >> PAGE_BITS);
    const uint64_t pageAt = uint64_t{number} << PAGE_BITS;
    const auto from = static_cast<size_t>(at - pageAt);
    const auto to =
        static_cast<size_t>(std::min(end_, pageAt + PAGE_SIZE) - pageAt);
    const Page* page = Find(number);
    if (page == nullptr) {
      uint64_t upTo = pageAt + to;
      while (upTo < end_ && upTo + PAGE_SIZE - at <= GAPS &&
             Find(static_cast<uint32_t>(upTo >> PAGE_BITS)) == nullptr) {
        upTo = std::min(end_, upTo + PAGE_SIZE);
      }
      if (!write(static_cast<uint32_t>(at), gaps.get(),
                 static_cast<size_t>(upTo - at))) {
        return false;
      }
      at = upTo;
      continue;
    }
    const uint8_t* bytes = page->bytes;
    // The runs held within [from, to): one over all of it is written
    // as it is.
    size_t runs = 0;
    bool whole = false;
    const auto clip = [&](size_t runFirst, size_t runEnd, auto then) {
      runFirst = std::max(runFirst, from);
      runEnd = std::min(runEnd, to);
      if (runFirst < runEnd) {
        then(runFirst, runEnd);
      }
    };
    const auto count = [&](size_t runFirst, size_t runEnd) {
      ++runs;
      whole = runFirst == from && runEnd == to;
    };
    const auto copy = [&](size_t runFirst, size_t runEnd) {
      std::memcpy(room.get() + (runFirst - from), bytes + runFirst,
                  runEnd - runFirst);
    };
    const auto each = [&](auto then) {
      if (page->fine != nullptr) {
        RunsOf(page->fine, FINE_WORDS,
               [&](size_t a, size_t b) { clip(a, b, then); });
      } else {
        RunsOf(page->coarse, COARSE_WORDS, [&](size_t a, size_t b) {
          clip(a * GRANULE, b * GRANULE, then);
        });
      }
    };
    each(count);
    const uint8_t* out = bytes + from;
    if (runs != 1 || !whole) {
      std::memset(room.get(), gap, to - from);
      each(copy);
      out = room.get();
    }
    if (!write(static_cast<uint32_t>(at), out, to - from)) {
      return false;
    }
    at = pageAt + to;
  }
  return true;
}

}  // namespace internal

}  // namespace trellic
