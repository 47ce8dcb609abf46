// The sparse memory image: pages where there is data, filled spans as
// values, and the origin of every byte put.

#include "srecord/memory_image.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

namespace trellic {

namespace {

constexpr uint32_t TABLE_BITS = 10;
constexpr uint32_t TABLES = uint32_t{1} << TABLE_BITS;
constexpr uint32_t PAGES_A_TABLE = uint32_t{1} << TABLE_BITS;
constexpr uint64_t END = uint64_t{1} << 32;
constexpr uint64_t KEYS = END >> MemoryImage::PAGE_BITS;
constexpr uint32_t WORD_BITS = 64;

// The first bit set in words[0..count) at or after `bit`; count * 64 if
// none.
uint32_t NextBit(const uint64_t* words, uint32_t count, uint32_t bit) {
  uint32_t word = bit / WORD_BITS;
  if (word >= count) {
    return count * WORD_BITS;
  }
  uint64_t bits = words[word] & (~uint64_t{0} << (bit % WORD_BITS));
  while (bits == 0) {
    if (++word == count) {
      return count * WORD_BITS;
    }
    bits = words[word];
  }
  return word * WORD_BITS + static_cast<uint32_t>(__builtin_ctzll(bits));
}

void SetBit(uint64_t* words, uint32_t bit) {
  words[bit / WORD_BITS] |= uint64_t{1} << (bit % WORD_BITS);
}

void ClearBit(uint64_t* words, uint32_t bit) {
  words[bit / WORD_BITS] &= ~(uint64_t{1} << (bit % WORD_BITS));
}
// Filler handed to a writer a run at a time.
constexpr uint32_t FILLER_SIZE = 64 * 1024;

}  // namespace

ByteSource::~ByteSource() = default;
bool ByteSource::Failed() const { return false; }

// A page's bytes and which of them are held: the offsets [lo, hi) when
// `bits` is null (pages are usually filled from one end), else `bits`.
struct MemoryImage::Page {
  static constexpr uint32_t WORDS = PAGE_SIZE / 64;
  static_assert(PAGE_SIZE <= 0xFFFF, "a page's offsets and counts are 16 bits");

  // An offset or count within a page, which fits 16 bits.
  static uint16_t Narrow(uint32_t value) {
    return static_cast<uint16_t>(value);
  }

  bool Has(uint32_t offset) const {
    if (bits == nullptr) {
      return offset >= lo && offset < hi;
    }
    return (bits[offset / 64] >> (offset % 64)) & 1u;
  }

  // True if any of [offset, offset + n) is held.
  bool AnyIn(uint32_t offset, uint32_t n) const {
    if (count == 0) {
      return false;
    }
    if (bits == nullptr) {
      return offset < hi && offset + n > lo;
    }
    bool any = false;
    ForWords(offset, offset + n, [this, &any](uint32_t word, uint64_t mask) {
      any = any || (bits[word] & mask) != 0;
    });
    return any;
  }

  // The held bits of an interval page, made explicit. False if memory ran
  // out.
  bool MakeBits() {
    bits.reset(new (std::nothrow) uint64_t[WORDS]());
    if (bits == nullptr) {
      return false;
    }
    ForWords(lo, hi,
             [this](uint32_t word, uint64_t mask) { bits[word] |= mask; });
    return true;
  }

  // Calls f(word, mask) for each word of `bits` that [from, to) touches,
  // with the mask of its bits in [from, to).
  template <typename F>
  static void ForWords(uint32_t from, uint32_t to, F&& f) {
    for (uint32_t i = from; i < to;) {
      const uint32_t first = i % 64;
      const uint32_t last = std::min<uint32_t>(64, first + (to - i));
      const uint64_t high =
          last == 64 ? ~uint64_t{0} : (uint64_t{1} << last) - 1;
      f(i / 64, high & ~((uint64_t{1} << first) - 1));
      i += last - first;
    }
  }

  // Marks [offset, offset + n) held; returns how many were not held
  // before, or -1 if memory ran out.
  int64_t Mark(uint32_t offset, uint32_t n) {
    const uint32_t end = offset + n;
    if (count == 0) {
      lo = Narrow(offset);
      hi = Narrow(end);
      count = Narrow(n);
      return n;
    }
    if (bits == nullptr) {
      if (offset <= hi && end >= lo) {
        // The union is one interval.
        const uint32_t before = count;
        lo = Narrow(std::min<uint32_t>(lo, offset));
        hi = Narrow(std::max<uint32_t>(hi, end));
        count = Narrow(uint32_t{hi} - lo);
        return count - before;
      }
      if (!MakeBits()) {
        return -1;
      }
    }
    int64_t added = 0;
    ForWords(offset, end, [this, &added](uint32_t word, uint64_t mask) {
      added += __builtin_popcountll(mask & ~bits[word]);
      bits[word] |= mask;
    });
    count = Narrow(count + static_cast<uint32_t>(added));
    if (count == PAGE_SIZE) {
      bits.reset();
      lo = 0;
      hi = Narrow(PAGE_SIZE);
    }
    return added;
  }

  // Unmarks [offset, offset + n); returns how many were held, or -1 if
  // memory ran out (then nothing changed).
  int64_t Unmark(uint32_t offset, uint32_t n) {
    const uint32_t end = offset + n;
    if (count == 0) {
      return 0;
    }
    if (bits == nullptr) {
      const uint32_t cutFirst = std::max<uint32_t>(lo, offset);
      const uint32_t cutEnd = std::min<uint32_t>(hi, end);
      if (cutFirst >= cutEnd) {
        return 0;
      }
      if (cutFirst == lo || cutEnd == hi) {
        // One end cut off: still an interval.
        if (cutFirst == lo && cutEnd == hi) {
          lo = 0;
          hi = 0;
        } else if (cutFirst == lo) {
          lo = Narrow(cutEnd);
        } else {
          hi = Narrow(cutFirst);
        }
        count = Narrow(count - (cutEnd - cutFirst));
        return cutEnd - cutFirst;
      }
      if (!MakeBits()) {
        return -1;
      }
    }
    int64_t removed = 0;
    ForWords(offset, end, [this, &removed](uint32_t word, uint64_t mask) {
      removed += __builtin_popcountll(mask & bits[word]);
      bits[word] &= ~mask;
    });
    count = Narrow(count - static_cast<uint32_t>(removed));
    return removed;
  }

  // The first held offset at or after `from` (PAGE_SIZE if none), and in
  // *end where that run of held bytes ends in this page.
  uint32_t NextHeld(uint32_t from, uint32_t* end) const {
    if (count == 0 || from >= PAGE_SIZE) {
      return PAGE_SIZE;
    }
    if (bits == nullptr) {
      if (from >= hi) {
        return PAGE_SIZE;
      }
      *end = hi;
      return std::max<uint32_t>(from, lo);
    }
    uint32_t at = from;
    while (at < PAGE_SIZE && !Has(at)) {
      // Whole empty words at a time.
      if (at % 64 == 0 && bits[at / 64] == 0) {
        at += 64;
      } else {
        ++at;
      }
    }
    if (at >= PAGE_SIZE) {
      return PAGE_SIZE;
    }
    uint32_t stop = at;
    while (stop < PAGE_SIZE && Has(stop)) {
      if (stop % 64 == 0 && bits[stop / 64] == ~uint64_t{0}) {
        stop += 64;
      } else {
        ++stop;
      }
    }
    *end = stop;
    return at;
  }

  // A page and the window of its bytes are one allocation, the bytes
  // right after the page: a large image holds tens of thousands of pages,
  // and a second allocation each would cost a header and a pointer more.
  static void* operator new(std::size_t size, const std::nothrow_t&,
                            uint32_t window) noexcept {
    return ::operator new(size + window, std::nothrow);
  }
  // Unsized, as the allocation is larger than a page.
  static void operator delete(void* p) noexcept { ::operator delete(p); }
  static void operator delete(void* p, const std::nothrow_t&,
                              uint32_t) noexcept {
    ::operator delete(p);
  }

  // A page whose bytes are those of offsets [first, first + size); size
  // 0 in an image that holds no bytes.
  static Page* Make(uint32_t first, uint32_t size) {
    Page* page = new (std::nothrow, size) Page;
    if (page != nullptr) {
      page->first = Narrow(first);
      page->size = Narrow(size);
    }
    return page;
  }

  bool HasBytes() const { return size != 0; }
  // The byte at `offset`. REQUIRES: HasBytes(), and `offset` within the
  // window, as every offset held is.
  uint8_t* At(uint32_t offset) {
    return reinterpret_cast<uint8_t*>(this + 1) + (offset - first);
  }
  const uint8_t* At(uint32_t offset) const {
    return reinterpret_cast<const uint8_t*>(this + 1) + (offset - first);
  }
  bool Covers(uint32_t from, uint32_t to) const {
    return from >= first && to <= uint32_t{first} + size;
  }

  std::unique_ptr<uint64_t[]> bits;
  // Offsets and counts up to PAGE_SIZE.
  uint16_t lo = 0;
  uint16_t hi = 0;
  uint16_t count = 0;
  // The window of offsets whose bytes the page has room for: it holds
  // every offset held, so that a page of a few bytes takes a few bytes.
  uint16_t first = 0;
  uint16_t size = 0;
};

namespace {

// A window's ends are multiples of this many bytes.
constexpr uint32_t WINDOW_GRAIN = 16;
// A window that would be larger than this is the whole page.
constexpr uint32_t WINDOW_WHOLE = MemoryImage::PAGE_SIZE / 2;

uint32_t GrainDown(uint32_t offset) { return offset & ~(WINDOW_GRAIN - 1); }
uint32_t GrainUp(uint32_t offset) {
  return (offset + WINDOW_GRAIN - 1) & ~(WINDOW_GRAIN - 1);
}

}  // namespace

struct MemoryImage::Table {
  static constexpr uint32_t WORDS = PAGES_A_TABLE / WORD_BITS;
  std::unique_ptr<Page> pages[PAGES_A_TABLE];
  // Which pages are present, a bit a page.
  uint64_t present[WORDS] = {};
  uint32_t used = 0;
};

struct MemoryImage::Directory {
  static constexpr uint32_t WORDS = TABLES / WORD_BITS;
  std::unique_ptr<Table> tables[TABLES];
  // Which tables are present, a bit a table.
  uint64_t present[WORDS] = {};
};

bool MemoryImage::MakeTable(Directory& directory, uint32_t t) {
  std::unique_ptr<Table>& table = directory.tables[t];
  if (table == nullptr) {
    table.reset(new (std::nothrow) Table);
    if (table == nullptr) {
      return false;
    }
    SetBit(directory.present, t);
  }
  return true;
}

// The origin of the put bytes [first, last]: the byte at A came from line
// line + (A - base) / stride (one record of `stride` bytes a line, from
// `base` on; stride 0: all from `line`), or from offset + (A - base).
struct MemoryImage::OriginRun {
  uint32_t first;
  uint32_t last;
  uint32_t base;
  int32_t input;
  int32_t line;
  uint32_t stride;
  bool hasOffset;
  uint64_t offset;

  // The run for bytes put from `address` on that came from `origin` (and
  // for lines, records of `stride` bytes on the lines that follow).
  static OriginRun For(uint32_t address, const ImageOrigin& origin,
                       uint32_t stride = 0) {
    const bool lines = !origin.hasOffset && origin.line > 0;
    return {address,          address,      address,
            origin.input,     origin.line,  lines ? stride : 0,
            origin.hasOffset, origin.offset};
  }

  // True if `other` counts lines or offsets as this run does.
  bool SameCounting(const OriginRun& other) const {
    return base == other.base && input == other.input && line == other.line &&
           stride == other.stride && hasOffset == other.hasOffset &&
           offset == other.offset;
  }

  ImageOrigin At(uint32_t address) const {
    ImageOrigin origin;
    origin.input = input;
    if (hasOffset) {
      origin.hasOffset = true;
      origin.offset = offset + (address - base);
    } else if (line > 0) {
      origin.line = line + static_cast<int32_t>(
                               stride == 0 ? 0 : (address - base) / stride);
    }
    return origin;
  }
};

MemoryImage::MemoryImage() = default;
MemoryImage::~MemoryImage() = default;
MemoryImage::MemoryImage(MemoryImage&&) noexcept = default;
MemoryImage& MemoryImage::operator=(MemoryImage&&) noexcept = default;

int32_t MemoryImage::AddInput(const std::string& name) {
  try {
    inputs_.push_back(name);
  } catch (const std::bad_alloc&) {
    return -1;
  }
  return static_cast<int32_t>(inputs_.size()) - 1;
}

const std::string& MemoryImage::InputName(int32_t input) const {
  static const std::string NONE;
  return input >= 0 && static_cast<size_t>(input) < inputs_.size()
             ? inputs_[static_cast<size_t>(input)]
             : NONE;
}

MemoryImage::Page* MemoryImage::FindPage(uint32_t address) const {
  const uint32_t key = address >> PAGE_BITS;
  if (lastPage_ != nullptr && key == lastKey_) {
    return lastPage_;
  }
  if (tables_ == nullptr) {
    return nullptr;
  }
  const Table* table = tables_->tables[key >> TABLE_BITS].get();
  if (table == nullptr) {
    return nullptr;
  }
  Page* page = table->pages[key & (PAGES_A_TABLE - 1)].get();
  if (page != nullptr) {
    lastKey_ = key;
    lastPage_ = page;
  }
  return page;
}

MemoryImage::Page* MemoryImage::MakePage(uint32_t address, uint32_t from,
                                         uint32_t to) {
  Page* found = FindPage(address);
  if (found != nullptr) {
    return !holdBytes_ || found->Covers(from, to)
               ? found
               : Widen(address, found, from, to);
  }
  const uint32_t key = address >> PAGE_BITS;
  if (tables_ == nullptr) {
    tables_.reset(new (std::nothrow) Directory);
    if (tables_ == nullptr) {
      return nullptr;
    }
  }
  const uint32_t t = key >> TABLE_BITS;
  std::unique_ptr<Table>& table = tables_->tables[t];
  if (!MakeTable(*tables_, t)) {
    return nullptr;
  }
  const uint32_t p = key & (PAGES_A_TABLE - 1);
  std::unique_ptr<Page>& page = table->pages[p];
  // The bytes put, to the grain; the whole page where the page before is
  // whole (data that runs on fills this one too) or where they are many.
  uint32_t first = 0;
  uint32_t size = 0;
  if (holdBytes_) {
    first = GrainDown(from);
    size = GrainUp(to) - first;
    const Page* before = key > 0 ? FindPageOfKey(key - 1) : nullptr;
    if (size > WINDOW_WHOLE ||
        (before != nullptr && before->size == PAGE_SIZE)) {
      first = 0;
      size = PAGE_SIZE;
    }
  }
  page.reset(Page::Make(first, size));
  if (page == nullptr) {
    if (table->used == 0) {
      table.reset();
      ClearBit(tables_->present, t);
    }
    return nullptr;
  }
  SetBit(table->present, p);
  ++table->used;
  lastKey_ = key;
  lastPage_ = page.get();
  return lastPage_;
}

MemoryImage::Page* MemoryImage::FindPageOfKey(uint32_t key) const {
  const Table* table = tables_->tables[key >> TABLE_BITS].get();
  return table != nullptr ? table->pages[key & (PAGES_A_TABLE - 1)].get()
                          : nullptr;
}

MemoryImage::Page* MemoryImage::Widen(uint32_t address, Page* page,
                                      uint32_t from, uint32_t to) {
  // The union of the window and [from, to), at least twice the window, so
  // that a page filled a record at a time is copied a few times only.
  const uint32_t oldFirst = page->first;
  const uint32_t oldEnd = oldFirst + page->size;
  uint32_t first = std::min(oldFirst, GrainDown(from));
  uint32_t end = std::max(oldEnd, GrainUp(to));
  const uint32_t wanted = std::max(end - first, 2 * uint32_t{page->size});
  if (wanted > WINDOW_WHOLE) {
    first = 0;
    end = PAGE_SIZE;
  } else if (from < oldFirst) {
    first = end > wanted ? GrainDown(end - wanted) : 0;
  } else {
    end = std::min(PAGE_SIZE, GrainUp(first + wanted));
  }
  std::unique_ptr<Page> wider(Page::Make(first, end - first));
  if (wider == nullptr) {
    return nullptr;
  }
  wider->bits = std::move(page->bits);
  wider->lo = page->lo;
  wider->hi = page->hi;
  wider->count = page->count;
  std::memcpy(wider->At(oldFirst), page->At(oldFirst), oldEnd - oldFirst);
  const uint32_t key = address >> PAGE_BITS;
  std::unique_ptr<Page>& slot =
      tables_->tables[key >> TABLE_BITS]->pages[key & (PAGES_A_TABLE - 1)];
  slot = std::move(wider);
  lastKey_ = key;
  lastPage_ = slot.get();
  return lastPage_;
}

void MemoryImage::DropPage(uint32_t address) {
  const uint32_t key = address >> PAGE_BITS;
  if (tables_ == nullptr) {
    return;
  }
  const uint32_t t = key >> TABLE_BITS;
  std::unique_ptr<Table>& table = tables_->tables[t];
  if (table == nullptr) {
    return;
  }
  const uint32_t p = key & (PAGES_A_TABLE - 1);
  std::unique_ptr<Page>& page = table->pages[p];
  if (page == nullptr) {
    return;
  }
  if (page.get() == lastPage_) {
    lastPage_ = nullptr;
  }
  page.reset();
  ClearBit(table->present, p);
  if (--table->used == 0) {
    table.reset();
    ClearBit(tables_->present, t);
  }
}

uint64_t MemoryImage::NextPageKey(uint64_t key) const {
  if (tables_ == nullptr) {
    return KEYS;
  }
  while (key < KEYS) {
    const auto t = static_cast<uint32_t>(key >> TABLE_BITS);
    const uint32_t found = NextBit(tables_->present, Directory::WORDS, t);
    if (found >= TABLES) {
      return KEYS;
    }
    const uint32_t from =
        found == t ? static_cast<uint32_t>(key & (PAGES_A_TABLE - 1)) : 0;
    const Table& table = *tables_->tables[found];
    const uint32_t p = NextBit(table.present, Table::WORDS, from);
    if (p < PAGES_A_TABLE) {
      return (uint64_t{found} << TABLE_BITS) | p;
    }
    key = uint64_t{found + 1} << TABLE_BITS;
  }
  return KEYS;
}

bool MemoryImage::FillsAt(uint32_t first, uint32_t last) const {
  if (fills_.empty()) {
    return false;
  }
  auto it = fills_.upper_bound(last);
  if (it == fills_.begin()) {
    return false;
  }
  --it;
  return it->second.last >= first;
}

MemoryImage::PutResult MemoryImage::CheckAgainstHeld(uint32_t address,
                                                     const uint8_t* data,
                                                     uint32_t length,
                                                     const OriginRun& offered) {
  const uint64_t end = uint64_t{address} + length;
  const auto conflictAt = [&](uint32_t at, uint8_t held, PutResult result) {
    conflict_ = Conflict{};
    conflict_.address = at;
    conflict_.held = held;
    conflict_.offered = data[at - address];
    OriginOf(at, &conflict_.heldOrigin);
    conflict_.offeredOrigin = offered.At(at);
    return result;
  };
  // Put data never goes over filler: the first byte of filler is a
  // conflict, unless a held byte before it differs.
  uint64_t filler = end;
  if (FillsAt(address, static_cast<uint32_t>(end - 1))) {
    for (uint64_t a = address; a < end; ++a) {
      if (IsFiller(static_cast<uint32_t>(a))) {
        filler = a;
        break;
      }
    }
  }
  for (uint64_t a = address; a < filler;) {
    const auto at = static_cast<uint32_t>(a);
    const uint32_t offset = at & (PAGE_SIZE - 1);
    const auto n = static_cast<uint32_t>(
        std::min<uint64_t>(PAGE_SIZE - offset, filler - a));
    const Page* page = FindPage(at);
    if (page != nullptr && page->AnyIn(offset, n)) {
      for (uint32_t i = 0; i < n; ++i) {
        if (!page->Has(offset + i)) {
          continue;
        }
        if (!page->HasBytes()) {
          return conflictAt(at + i, 0, PutResult::HELD);
        }
        const uint8_t held = *page->At(offset + i);
        if (held != data[at - address + i]) {
          return conflictAt(at + i, held, PutResult::CONFLICT);
        }
      }
    }
    a += n;
  }
  if (filler < end) {
    const auto at = static_cast<uint32_t>(filler);
    return conflictAt(at, ByteAt(at), PutResult::CONFLICT);
  }
  return PutResult::STORED;
}

void MemoryImage::NoteHeld(uint32_t first, uint32_t last) {
  if (!extentKnown_) {
    return;
  }
  if (Size() == 0) {
    lowest_ = first;
    highest_ = last;
    return;
  }
  lowest_ = std::min(lowest_, first);
  highest_ = std::max(highest_, last);
}

bool MemoryImage::Store(uint32_t address, const uint8_t* data, uint32_t length,
                        const OriginRun* origin) {
  const uint64_t end = uint64_t{address} + length;
  NoteHeld(address, static_cast<uint32_t>(end - 1));
  for (uint64_t a = address; a < end;) {
    const auto at = static_cast<uint32_t>(a);
    const uint32_t offset = at & (PAGE_SIZE - 1);
    const auto n =
        static_cast<uint32_t>(std::min<uint64_t>(PAGE_SIZE - offset, end - a));
    Page* page = MakePage(at, offset, offset + n);
    if (page == nullptr) {
      return false;
    }
    // The pieces of this page that were not held come from `origin`; the
    // bytes already held keep theirs.
    if (origin != nullptr) {
      // Between the runs held, a run of the page's at a time.
      const uint32_t stop = offset + n;
      for (uint32_t i = offset; i < stop;) {
        uint32_t heldEnd = PAGE_SIZE;
        const uint32_t heldAt = page->NextHeld(i, &heldEnd);
        const uint32_t gapEnd = std::min(heldAt, stop);
        if (gapEnd > i && !NoteOrigin(at + (i - offset),
                                      at + (gapEnd - offset) - 1, *origin)) {
          return false;
        }
        if (heldAt >= stop) {
          break;
        }
        i = heldEnd;
      }
    }
    if (page->HasBytes()) {
      std::memcpy(page->At(offset), data + (at - address), n);
    }
    const int64_t added = page->Mark(offset, n);
    if (added < 0) {
      return false;
    }
    storedBytes_ += static_cast<uint64_t>(added);
    a += n;
  }
  return true;
}

bool MemoryImage::NoteOrigin(uint32_t first, uint32_t last,
                             const OriginRun& origin) {
  if (!origins_.empty()) {
    OriginRun& back = origins_.back();
    const bool follows = back.input == origin.input &&
                         back.last != 0xFFFFFFFFu && back.last + 1 == first &&
                         back.hasOffset == origin.hasOffset;
    if (follows && back.SameCounting(origin)) {
      back.last = last;  // the same put, or the same run merged
      return true;
    }
    if (follows && origin.stride != 0 && origin.stride == back.stride &&
        origin.base == first && !origin.hasOffset && back.line > 0 &&
        (first - back.base) % back.stride == 0 &&
        origin.line == back.line + static_cast<int32_t>((first - back.base) /
                                                        back.stride)) {
      back.last = last;  // the next batch of the same records
      return true;
    }
    if (follows && origin.stride == 0 && origin.base == first) {
      // A new record, right after the run: it joins if its line and
      // offset are the ones the run would give it.
      const uint32_t n = last - first + 1;
      const uint32_t held = first - back.base;
      if (origin.hasOffset) {
        if (origin.offset == back.offset + held) {
          back.last = last;
          return true;
        }
      } else if (origin.line == 0 && back.line == 0) {
        back.last = last;
        return true;
      } else if (origin.line > 0 && back.line > 0) {
        if (back.stride == 0) {
          // One record so far: a second of at most its length makes a run.
          if (back.first == back.base && origin.line == back.line + 1 &&
              n <= held) {
            back.stride = held;
            back.last = last;
            return true;
          }
        } else if (held % back.stride == 0 && n <= back.stride &&
                   origin.line ==
                       back.line + static_cast<int32_t>(held / back.stride)) {
          back.last = last;
          return true;
        }
      }
    }
  }
  try {
    OriginRun run = origin;
    run.first = first;
    run.last = last;
    origins_.push_back(run);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

MemoryImage::PutResult MemoryImage::Put(uint32_t address, const uint8_t* data,
                                        uint32_t length,
                                        const ImageOrigin& origin,
                                        uint32_t stride) {
  if (length == 0) {
    return PutResult::STORED;
  }
  if (uint64_t{address} + length - 1 > 0xFFFFFFFFu) {
    return PutResult::PAST_END;
  }
  const OriginRun run = OriginRun::For(address, origin, stride);
  const PutResult checked = CheckAgainstHeld(address, data, length, run);
  if (checked != PutResult::STORED) {
    return checked;
  }
  return Store(address, data, length, &run) ? PutResult::STORED
                                            : PutResult::NO_MEMORY;
}

MemoryImage::PutResult MemoryImage::MarkHeld(uint32_t address, uint32_t length,
                                             const ImageOrigin& origin,
                                             uint32_t stride) {
  if (length == 0) {
    return PutResult::STORED;
  }
  if (uint64_t{address} + length - 1 > 0xFFFFFFFFu) {
    return PutResult::PAST_END;
  }
  const OriginRun run = OriginRun::For(address, origin, stride);
  // No bytes to store: Store() takes only the marks and origins of an
  // image that holds none.
  if (holdBytes_) {
    return PutResult::HOLDS_BYTES;
  }
  return Store(address, nullptr, length, &run) ? PutResult::STORED
                                               : PutResult::NO_MEMORY;
}

MemoryImage::PutResult MemoryImage::Overwrite(uint32_t address,
                                              const uint8_t* data,
                                              uint32_t length,
                                              const ImageOrigin& origin) {
  if (length == 0) {
    return PutResult::STORED;
  }
  if (uint64_t{address} + length - 1 > 0xFFFFFFFFu) {
    return PutResult::PAST_END;
  }
  if (!Remove(address, address + length - 1)) {
    return PutResult::NO_MEMORY;
  }
  return Put(address, data, length, origin);
}

bool MemoryImage::IsFiller(uint32_t address) const {
  return FillsAt(address, address);
}

MemoryImage::Run MemoryImage::NextHeld(uint64_t from, bool fills) const {
  Run run{END, END, false, 0, nullptr};
  // The first filled span at or after `from`.
  uint64_t fillFirst = END;
  uint64_t fillEnd = END;
  uint8_t value = 0;
  if (fills && !fills_.empty() && from < END) {
    auto it = fills_.upper_bound(static_cast<uint32_t>(from));
    if (it != fills_.begin() && std::prev(it)->second.last >= from) {
      --it;
    }
    if (it != fills_.end()) {
      fillFirst = std::max<uint64_t>(it->first, from);
      fillEnd = uint64_t{it->second.last} + 1;
      value = it->second.value;
    }
  }
  // The first put byte at or after `from`, and the run of them in its page.
  uint64_t dataFirst = END;
  uint64_t dataEnd = END;
  for (uint64_t key = NextPageKey(from >> PAGE_BITS);
       key < KEYS && (key << PAGE_BITS) < fillFirst;
       key = NextPageKey(key + 1)) {
    const Page* page = tables_->tables[key >> TABLE_BITS]
                           ->pages[key & (PAGES_A_TABLE - 1)]
                           .get();
    const uint64_t pageStart = key << PAGE_BITS;
    const uint32_t within =
        from > pageStart ? static_cast<uint32_t>(from - pageStart) : 0;
    uint32_t end = 0;
    const uint32_t at = page->NextHeld(within, &end);
    if (at < PAGE_SIZE) {
      dataFirst = pageStart + at;
      dataEnd = pageStart + end;
      run.bytes = page->HasBytes() ? page->At(at) : nullptr;
      break;
    }
  }
  if (dataFirst < fillFirst) {
    run.first = dataFirst;
    run.end = std::min(dataEnd, fillFirst);
  } else if (fillFirst < END) {
    run.first = fillFirst;
    run.end = std::min(fillEnd, dataFirst);
    run.isFill = true;
    run.fillValue = value;
    run.bytes = nullptr;
  }
  return run;
}

bool MemoryImage::Fill(uint32_t first, uint32_t last, uint8_t value) {
  if (first > last) {
    return true;
  }
  try {
    // The gaps of [first, last], found before any is filled.
    std::vector<ImageRange> gaps;
    uint64_t at = first;
    while (at <= last) {
      const Run held = NextHeld(at);
      if (held.first > at) {
        gaps.push_back(
            {static_cast<uint32_t>(at),
             static_cast<uint32_t>(std::min<uint64_t>(held.first - 1, last))});
      }
      if (held.first >= END) {
        break;
      }
      at = held.end;
    }
    for (const ImageRange& gap : gaps) {
      // One span with a span of the same value right before or after.
      uint32_t spanFirst = gap.first;
      auto before = fills_.lower_bound(gap.first);
      if (before != fills_.begin()) {
        --before;
        if (before->second.value == value &&
            before->second.last != 0xFFFFFFFFu &&
            before->second.last + 1 == gap.first) {
          spanFirst = before->first;
        }
      }
      uint32_t spanLast = gap.last;
      if (gap.last != 0xFFFFFFFFu) {
        auto after = fills_.find(gap.last + 1);
        if (after != fills_.end() && after->second.value == value) {
          spanLast = after->second.last;
          fills_.erase(after);
        }
      }
      NoteHeld(gap.first, gap.last);
      fills_[spanFirst] = FillSpan{spanLast, value};
      filledBytes_ += uint64_t{gap.last} - gap.first + 1;
    }
  } catch (const std::bad_alloc&) {
    extentKnown_ = false;
    return false;
  }
  return true;
}

void MemoryImage::RemoveFill(uint32_t first, uint32_t last) {
  if (fills_.empty()) {
    return;
  }
  auto it = fills_.upper_bound(first);
  if (it != fills_.begin()) {
    --it;
  }
  while (it != fills_.end() && it->first <= last) {
    const uint32_t spanFirst = it->first;
    const FillSpan span = it->second;
    if (span.last < first) {
      ++it;
      continue;
    }
    it = fills_.erase(it);
    const uint32_t cutFirst = std::max(spanFirst, first);
    const uint32_t cutLast = std::min(span.last, last);
    filledBytes_ -= uint64_t{cutLast} - cutFirst + 1;
    if (spanFirst < cutFirst) {
      fills_[spanFirst] = FillSpan{cutFirst - 1, span.value};
    }
    if (span.last > cutLast) {
      it = fills_.emplace(cutLast + 1, FillSpan{span.last, span.value}).first;
      ++it;
    }
  }
}

void MemoryImage::ForgetOrigins(uint32_t first, uint32_t last) {
  std::vector<OriginRun> split;
  for (OriginRun& run : origins_) {
    if (run.last < first || run.first > last) {
      continue;
    }
    if (run.first < first && run.last > last) {
      OriginRun tail = run;
      tail.first = last + 1;
      split.push_back(tail);
      run.last = first - 1;
    } else if (run.first < first) {
      run.last = first - 1;
    } else if (run.last > last) {
      run.first = last + 1;
    } else {
      run.first = 1;
      run.last = 0;  // emptied: removed below
    }
  }
  origins_.erase(
      std::remove_if(origins_.begin(), origins_.end(),
                     [](const OriginRun& run) { return run.first > run.last; }),
      origins_.end());
  origins_.insert(origins_.end(), split.begin(), split.end());
  sortedOrigins_ = 0;
}

bool MemoryImage::Remove(uint32_t first, uint32_t last) {
  if (first > last) {
    return true;
  }
  try {
    RemoveFill(first, last);
    ForgetOrigins(first, last);
  } catch (const std::bad_alloc&) {
    return false;
  }
  extentKnown_ = false;
  if (tables_ == nullptr) {
    return true;
  }
  const uint64_t lastKey = last >> PAGE_BITS;
  for (uint64_t key = NextPageKey(first >> PAGE_BITS); key <= lastKey;
       key = NextPageKey(key + 1)) {
    const auto pageStart = static_cast<uint32_t>(key << PAGE_BITS);
    Page* page = FindPage(pageStart);
    if (page == nullptr) {
      continue;  // never: the key has a page
    }
    const uint32_t from = std::max(first, pageStart) - pageStart;
    const auto to = static_cast<uint32_t>(
        std::min<uint64_t>(last, uint64_t{pageStart} + PAGE_SIZE - 1) -
        pageStart);
    const int64_t removed = page->Unmark(from, to - from + 1);
    if (removed < 0) {
      return false;
    }
    storedBytes_ -= static_cast<uint64_t>(removed);
    if (page->count == 0) {
      DropPage(pageStart);
    }
  }
  return true;
}

bool MemoryImage::Crop(const std::vector<ImageRange>& ranges) {
  std::vector<ImageRange> kept;
  try {
    kept = ranges;
  } catch (const std::bad_alloc&) {
    return false;
  }
  std::sort(kept.begin(), kept.end(),
            [](const ImageRange& a, const ImageRange& b) {
              return a.first < b.first;
            });
  uint64_t at = 0;
  for (const ImageRange& range : kept) {
    if (range.first > at &&
        !Remove(static_cast<uint32_t>(at), range.first - 1)) {
      return false;
    }
    at = std::max<uint64_t>(at, uint64_t{range.last} + 1);
  }
  return at >= END || Remove(static_cast<uint32_t>(at), 0xFFFFFFFFu);
}

void MemoryImage::Clear() {
  tables_.reset();
  lastPage_ = nullptr;
  storedBytes_ = 0;
  fills_.clear();
  filledBytes_ = 0;
  origins_.clear();
  sortedOrigins_ = 0;
  originsDropped_ = false;
  extentKnown_ = true;
  lowest_ = 0;
  highest_ = 0;
}

bool MemoryImage::MovePages(int64_t delta) {
  // Whole pages: each page changes its key, none is copied.
  std::unique_ptr<Directory> moved(new (std::nothrow) Directory);
  if (moved == nullptr) {
    return false;
  }
  const int64_t keyDelta = delta / int64_t{PAGE_SIZE};
  for (uint64_t key = NextPageKey(0); key < KEYS; key = NextPageKey(key + 1)) {
    const auto t = static_cast<uint32_t>(key >> TABLE_BITS);
    const auto p = static_cast<uint32_t>(key & (PAGES_A_TABLE - 1));
    std::unique_ptr<Table>& table = tables_->tables[t];
    const auto to = static_cast<uint32_t>(static_cast<int64_t>(key) + keyDelta);
    const uint32_t toTable = to >> TABLE_BITS;
    if (!MakeTable(*moved, toTable)) {
      return false;
    }
    std::unique_ptr<Table>& target = moved->tables[toTable];
    const uint32_t toPage = to & (PAGES_A_TABLE - 1);
    target->pages[toPage] = std::move(table->pages[p]);
    SetBit(target->present, toPage);
    ++target->used;
    // The page has left its table: the walk goes on from the next key.
    ClearBit(table->present, p);
    if (--table->used == 0) {
      table.reset();
      ClearBit(tables_->present, t);
    }
  }
  tables_ = std::move(moved);
  lastPage_ = nullptr;
  return true;
}

bool MemoryImage::Move(int64_t delta) {
  if (!holdBytes_) {
    return false;
  }
  // Whether `address` moved by `delta` stays within 32 bits, for any
  // delta: no sum that could overflow is made.
  const auto within = [delta](uint32_t address) {
    return delta >= 0 ? delta <= int64_t{0xFFFFFFFF} - address
                      : delta >= -int64_t{address};
  };
  if (delta == 0 || Empty()) {
    if (hasStart && !within(start)) {
      return false;
    }
    start = hasStart ? static_cast<uint32_t>(start + delta) : start;
    return true;
  }
  if (!within(Lowest()) || !within(Highest()) || (hasStart && !within(start))) {
    return false;
  }
  const auto shift = [delta](uint32_t address) {
    return static_cast<uint32_t>(int64_t{address} + delta);
  };
  bool moved = false;
  try {
    std::map<uint32_t, FillSpan> fills;
    for (const auto& [first, span] : fills_) {
      fills[shift(first)] = FillSpan{shift(span.last), span.value};
    }
    std::vector<OriginRun> origins = origins_;
    for (OriginRun& run : origins) {
      run.first = shift(run.first);
      run.last = shift(run.last);
      // The base may lie before the lowest address: it keeps its distance.
      run.base = static_cast<uint32_t>(int64_t{run.base} + delta);
    }
    if (delta % int64_t{PAGE_SIZE} == 0) {
      moved = tables_ == nullptr || MovePages(delta);
    } else {
      // The bytes page by page, each page freed once copied.
      MemoryImage target;
      moved = true;
      uint64_t at = 0;
      for (;;) {
        const Run run = NextHeld(at, false);
        if (run.first >= END) {
          break;
        }
        if (!target.Store(shift(static_cast<uint32_t>(run.first)), run.bytes,
                          static_cast<uint32_t>(run.end - run.first),
                          nullptr)) {
          moved = false;
          break;
        }
        at = run.end;
        // Done with a page once the next run is in another.
        const Run next = NextHeld(at, false);
        if (next.first >= END ||
            (next.first >> PAGE_BITS) != (run.first >> PAGE_BITS)) {
          DropPage(static_cast<uint32_t>(run.first));
        }
      }
      if (moved) {
        tables_ = std::move(target.tables_);
        lastPage_ = nullptr;
      }
    }
    if (moved) {
      fills_ = std::move(fills);
      origins_ = std::move(origins);
      sortedOrigins_ = 0;
    }
  } catch (const std::bad_alloc&) {
    moved = false;
  }
  if (!moved) {
    Clear();
    return false;
  }
  extentKnown_ = false;
  if (hasStart) {
    start = shift(start);
  }
  return true;
}

MemoryImage::PutResult MemoryImage::MergeFrom(MemoryImage& other) {
  if (!holdBytes_ || !other.holdBytes_) {
    return PutResult::NO_BYTES;
  }
  const auto inputBase = static_cast<int32_t>(inputs_.size());
  std::vector<OriginRun> runs;
  try {
    inputs_.insert(inputs_.end(), other.inputs_.begin(), other.inputs_.end());
    other.SortOrigins();
    runs = std::move(other.origins_);
  } catch (const std::bad_alloc&) {
    return PutResult::NO_MEMORY;
  }
  other.origins_.clear();
  other.sortedOrigins_ = 0;
  for (size_t r = 0; r < runs.size(); ++r) {
    OriginRun run = runs[r];
    if (run.input >= 0) {
      run.input += inputBase;
    }
    for (uint64_t a = run.first; a <= run.last;) {
      const auto at = static_cast<uint32_t>(a);
      const uint32_t offset = at & (PAGE_SIZE - 1);
      const auto n = static_cast<uint32_t>(
          std::min<uint64_t>(PAGE_SIZE - offset, uint64_t{run.last} + 1 - a));
      const Page* page = other.FindPage(at);
      if (page == nullptr) {
        return PutResult::NO_MEMORY;  // never: a run covers held bytes
      }
      const uint8_t* bytes = page->At(offset);
      if (CheckAgainstHeld(at, bytes, n, run) != PutResult::STORED) {
        return PutResult::CONFLICT;
      }
      if (!Store(at, bytes, n, &run)) {
        return PutResult::NO_MEMORY;
      }
      a += n;
    }
    // Pages wholly below the next run hold nothing more to merge (unless
    // bytes without origins are held).
    const uint64_t keep = other.originsDropped_ ? 0
                          : r + 1 < runs.size() ? runs[r + 1].first
                                                : END;
    for (uint64_t key = other.NextPageKey(run.first >> PAGE_BITS);
         key < KEYS && ((key + 1) << PAGE_BITS) <= keep;
         key = other.NextPageKey(key + 1)) {
      other.DropPage(static_cast<uint32_t>(key << PAGE_BITS));
    }
  }
  if (other.originsDropped_) {
    // Bytes that no origin covers: the runs held that the origins did not
    // bring, of unknown origin (the filled spans are merged below).
    for (uint64_t at = 0;;) {
      const HeldRun run = other.FindRun(at);
      if (run.first >= END) {
        break;
      }
      at = run.end;
      if (run.isFill) {
        continue;
      }
      const auto first = static_cast<uint32_t>(run.first);
      const auto n = static_cast<uint32_t>(run.end - run.first);
      if (CheckAgainstHeld(first, run.bytes, n,
                           OriginRun::For(first, ImageOrigin())) !=
          PutResult::STORED) {
        return PutResult::CONFLICT;
      }
      if (!Store(first, run.bytes, n, nullptr)) {
        return PutResult::NO_MEMORY;
      }
      originsDropped_ = true;  // this image holds them now
    }
  }
  for (const auto& [first, span] : other.fills_) {
    if (!Fill(first, span.last, span.value)) {
      return PutResult::NO_MEMORY;
    }
  }
  other.Clear();
  return PutResult::STORED;
}

void MemoryImage::SortOrigins() const {
  if (sortedOrigins_ == origins_.size()) {
    return;
  }
  std::sort(
      origins_.begin(), origins_.end(),
      [](const OriginRun& a, const OriginRun& b) { return a.first < b.first; });
  sortedOrigins_ = origins_.size();
}

void MemoryImage::DropOrigins() {
  std::vector<OriginRun>().swap(origins_);
  sortedOrigins_ = 0;
  originsDropped_ = true;
}

bool MemoryImage::OriginOf(uint32_t address, ImageOrigin* origin) const {
  const Page* page = FindPage(address);
  if (page == nullptr || !page->Has(address & (PAGE_SIZE - 1))) {
    return false;
  }
  // A long unsorted tail is sorted once; a short one is looked through.
  if (origins_.size() - sortedOrigins_ > 64) {
    SortOrigins();
  }
  const auto sortedEnd =
      origins_.begin() + static_cast<std::ptrdiff_t>(sortedOrigins_);
  auto it = std::upper_bound(
      origins_.begin(), sortedEnd, address,
      [](uint32_t a, const OriginRun& run) { return a < run.first; });
  if (it != origins_.begin()) {
    const OriginRun& run = *std::prev(it);
    if (run.last >= address) {
      *origin = run.At(address);
      return true;
    }
  }
  for (auto tail = sortedEnd; tail != origins_.end(); ++tail) {
    if (tail->first <= address && tail->last >= address) {
      *origin = tail->At(address);
      return true;
    }
  }
  return false;
}

bool MemoryImage::HoldsAll(uint32_t first, uint32_t last, uint32_t* gap) const {
  uint64_t at = first;
  while (at <= last) {
    const Run run = NextHeld(at);
    if (run.first > at) {
      *gap = static_cast<uint32_t>(at);
      return false;
    }
    at = run.end;
  }
  return true;
}

bool MemoryImage::Empty() const { return Size() == 0; }

void MemoryImage::FindExtent() const {
  extentKnown_ = true;
  lowest_ = 0;
  highest_ = 0;
  bool first = true;
  uint64_t at = 0;
  for (;;) {
    const Run run = NextHeld(at);
    if (run.first >= END) {
      break;
    }
    if (first) {
      lowest_ = static_cast<uint32_t>(run.first);
      first = false;
    }
    highest_ = static_cast<uint32_t>(run.end - 1);
    at = run.end;
  }
}

uint32_t MemoryImage::Lowest() const {
  if (!extentKnown_) {
    FindExtent();
  }
  return lowest_;
}

uint32_t MemoryImage::Highest() const {
  if (!extentKnown_) {
    FindExtent();
  }
  return highest_;
}

uint64_t MemoryImage::Size() const { return storedBytes_ + filledBytes_; }

bool MemoryImage::Ranges(std::vector<ImageRange>* ranges) const {
  ranges->clear();
  uint64_t at = 0;
  try {
    for (;;) {
      const Run run = NextHeld(at);
      if (run.first >= END) {
        break;
      }
      if (!ranges->empty() && uint64_t{ranges->back().last} + 1 == run.first) {
        ranges->back().last = static_cast<uint32_t>(run.end - 1);
      } else {
        ranges->push_back({static_cast<uint32_t>(run.first),
                           static_cast<uint32_t>(run.end - 1)});
      }
      at = run.end;
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool MemoryImage::Holds(uint32_t address) const {
  const Page* page = FindPage(address);
  if (page != nullptr && page->Has(address & (PAGE_SIZE - 1))) {
    return true;
  }
  return IsFiller(address);
}

uint8_t MemoryImage::ByteAt(uint32_t address, uint8_t gap) const {
  const Page* page = FindPage(address);
  const uint32_t offset = address & (PAGE_SIZE - 1);
  if (page != nullptr && page->Has(offset)) {
    return page->HasBytes() ? *page->At(offset) : gap;
  }
  if (!fills_.empty()) {
    auto it = fills_.upper_bound(address);
    if (it != fills_.begin() && std::prev(it)->second.last >= address) {
      return std::prev(it)->second.value;
    }
  }
  return gap;
}

void MemoryImage::Copy(uint32_t address, uint32_t length, uint8_t* out,
                       uint8_t gap) const {
  const uint64_t end = uint64_t{address} + length;
  uint64_t at = address;
  while (at < end) {
    const Run run = NextHeld(at);
    const uint64_t next = std::min(run.first, end);
    std::memset(out + (at - address), gap, next - at);
    if (next >= end) {
      break;
    }
    const uint64_t stop = std::min(run.end, end);
    if (run.isFill) {
      std::memset(out + (next - address), run.fillValue, stop - next);
    } else if (run.bytes != nullptr) {
      std::memcpy(out + (next - address), run.bytes, stop - next);
    } else {
      std::memset(out + (next - address), gap, stop - next);
    }
    at = stop;
  }
}

MemoryImage::Reader::Reader(const MemoryImage& image) : image_(image) {}
MemoryImage::Reader::~Reader() = default;

bool MemoryImage::Reader::NextRun(uint32_t* address, const uint8_t** data,
                                  uint32_t* length) {
  if (next_ >= END) {
    return false;
  }
  const Run run = image_.NextHeld(next_);
  if (run.first >= END) {
    next_ = END;
    return false;
  }
  uint64_t n = run.end - run.first;
  const uint8_t* bytes = run.bytes;
  if (!run.isFill && bytes == nullptr) {
    failed_ = true;  // an image that holds no bytes
    next_ = END;
    return false;
  }
  if (run.isFill) {
    if (filler_ == nullptr) {
      filler_.reset(new (std::nothrow) uint8_t[FILLER_SIZE]);
      if (filler_ == nullptr) {
        failed_ = true;
        next_ = END;
        return false;
      }
      fillerMade_ = false;
    }
    if (!fillerMade_ || fillerValue_ != run.fillValue) {
      std::memset(filler_.get(), run.fillValue, FILLER_SIZE);
      fillerValue_ = run.fillValue;
      fillerMade_ = true;
    }
    n = std::min<uint64_t>(n, FILLER_SIZE);
    bytes = filler_.get();
  }
  *address = static_cast<uint32_t>(run.first);
  *data = bytes;
  *length = static_cast<uint32_t>(n);
  next_ = run.first + n;
  return true;
}

bool MemoryImage::Reader::Failed() const { return failed_; }

}  // namespace trellic
