// A sparse memory image: bytes at 32-bit addresses, where every reader puts
// what its input holds and every writer takes what it writes.
//
// Bytes are held in 4 KiB pages that exist only where there is data, each
// with room for the span of its bytes held, not always for 4 KiB: the
// memory an image takes follows the data it holds, not the distance
// between its lowest and highest address, nor the pages it touches: two
// bytes 3 GiB apart take two small pages. A filled span (the gaps filled with
// one byte, up to 4 GiB) is a value, not stored bytes. For every byte the image
// knows where it came from (the input, and the line of a text format or the
// offset of a binary one), so that a conflict can name both sides.

#ifndef SRECORD_MEMORY_IMAGE_H_
#define SRECORD_MEMORY_IMAGE_H_

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace trellic {

// Addresses first..last, both included.
struct ImageRange {
  uint32_t first;
  uint32_t last;
};

// Where bytes came from: an input, and a line of a text file (every byte
// of a record has the record's line) or the offset of the byte in a binary
// file.
struct ImageOrigin {
  // The input, as MemoryImage::AddInput() numbered it; -1: none known.
  int32_t input = -1;
  // From 1; 0 if not from a line.
  int32_t line = 0;
  // The file offset, if hasOffset.
  bool hasOffset = false;
  uint64_t offset = 0;
};

// Bytes in ascending address order, a run of consecutive bytes at a time:
// what the writers write. A run that starts where the one before it ended
// continues the same range.
class ByteSource {
 public:
  virtual ~ByteSource();
  // The next run: sets the outputs (length > 0; the bytes stay valid until
  // the next call) and returns true; false when no bytes are left, or when
  // the source failed (then Failed()).
  virtual bool NextRun(uint32_t* address, const uint8_t** data,
                       uint32_t* length) = 0;
  virtual bool Failed() const;
};

class MemoryImage {
 public:
  static constexpr uint32_t PAGE_BITS = 12;
  static constexpr uint32_t PAGE_SIZE = uint32_t{1} << PAGE_BITS;

  MemoryImage();
  ~MemoryImage();
  MemoryImage(MemoryImage&&) noexcept;
  MemoryImage& operator=(MemoryImage&&) noexcept;
  // An image owns its pages; copying one is never wanted by accident.
  MemoryImage(const MemoryImage&) = delete;
  MemoryImage& operator=(const MemoryImage&) = delete;

  // Whether the image holds the bytes put, or only which addresses are
  // held and where their bytes came from: for reading a file through when
  // its bytes go elsewhere (a raw output written as it is read) or nowhere
  // (a check), in memory that does not grow with the data. Without the
  // bytes, Put() says HELD where it would compare, ByteAt() and Copy() see
  // gaps, a Reader gives no runs (and fails), and Move() and MergeFrom()
  // are refused. REQUIRES: Empty().
  void HoldBytes(bool hold) { holdBytes_ = hold; }
  bool HoldsBytes() const { return holdBytes_; }

  // Names an input, for the origins of its bytes; returns its number.
  int32_t AddInput(const std::string& name);
  // The name of input `input`, or "" if there is none of that number.
  const std::string& InputName(int32_t input) const;

  // What Put() did.
  enum class PutResult {
    STORED,       // every byte is held now (some may have been already)
    CONFLICT,     // a byte differs from the one held: nothing was stored
    PAST_END,     // the bytes would run past FFFFFFFF: nothing was stored
    NO_MEMORY,    // nothing was stored
    HELD,         // an image that holds no bytes: some address is held
                  // already, its byte unknown here; nothing was stored
    NO_BYTES,     // MergeFrom(): one of the images holds no bytes, only
                  // which addresses are held; nothing was merged
    HOLDS_BYTES,  // MarkHeld() on an image that holds bytes (they are
                  // Put()); nothing was marked
  };
  // The first differing byte of the last CONFLICT.
  struct Conflict {
    uint32_t address = 0;
    uint8_t held = 0;
    uint8_t offered = 0;
    // Where the byte held and the one offered came from (none for a byte
    // of a filled span).
    ImageOrigin heldOrigin;
    ImageOrigin offeredOrigin;
  };

  // Puts `length` bytes at `address` on; `origin` is where the first came
  // from (the others: the same line, or the offsets that follow; with a
  // `stride`, records of that many bytes on the lines that follow). A byte
  // already held with the same value stays as it is, with its origin; a
  // different one is a CONFLICT (see LastConflict()), and so is a byte of
  // a filled span. Never throws.
  PutResult Put(uint32_t address, const uint8_t* data, uint32_t length,
                const ImageOrigin& origin, uint32_t stride = 0);
  // For an image that does not hold bytes (HoldBytes(false)): marks the
  // addresses [address, address + length) held, those not held before
  // with `origin` (and `stride`, as for Put()), once the caller has
  // compared what was held. HOLDS_BYTES for an image that holds bytes.
  PutResult MarkHeld(uint32_t address, uint32_t length,
                     const ImageOrigin& origin, uint32_t stride = 0);
  // Puts bytes over whatever is there: held bytes, filled spans and gaps
  // alike. For values the image computes of itself (a checksum).
  PutResult Overwrite(uint32_t address, const uint8_t* data, uint32_t length,
                      const ImageOrigin& origin);
  const Conflict& LastConflict() const { return conflict_; }

  // Fills every gap in [first, last] with `value`: a span, not stored
  // bytes. False if memory ran out (then some gaps may be filled).
  bool Fill(uint32_t first, uint32_t last, uint8_t value);
  // True if `address` holds a byte of a filled span (not put data).
  bool IsFiller(uint32_t address) const;
  // Removes whatever is held in [first, last]. False if memory ran out
  // (a page cut in the middle needs a map of its bytes): then the image
  // may hold some of them still.
  bool Remove(uint32_t first, uint32_t last);
  // Keeps only what is held inside `ranges` (any order, may overlap).
  // False as Remove().
  bool Crop(const std::vector<ImageRange>& ranges);
  // Removes everything.
  void Clear();

  // Moves every byte, and the start address, by `delta` (addresses, not
  // values). False, with nothing changed, if one would go below 0 or past
  // FFFFFFFF; false with the image left empty if memory ran out (the pages
  // are moved one at a time, never held twice).
  bool Move(int64_t delta);
  // Puts everything `other` holds into this image, `other`'s inputs
  // numbered anew; `other` is emptied as it goes, so the two never hold
  // the data twice. A conflict stops the merge (CONFLICT; LastConflict()
  // names both sides; what was merged stays merged, and `other` is left to
  // be cleared). Filled spans of `other` fill only this image's gaps.
  // NO_BYTES, with nothing merged, if either image holds no bytes.
  PutResult MergeFrom(MemoryImage& other);

  bool Empty() const;
  // The lowest and highest address held. REQUIRES: !Empty().
  uint32_t Lowest() const;
  uint32_t Highest() const;
  // Bytes held, each address once (filled spans included).
  uint64_t Size() const;
  // The ranges of consecutive addresses held, in order, adjacent ones
  // merged (put bytes and filled spans alike), into `ranges`. False if
  // memory for the list ran out (then it is incomplete).
  bool Ranges(std::vector<ImageRange>* ranges) const;
  // True if `address` holds a byte (put or filled).
  bool Holds(uint32_t address) const;
  // The byte at `address`, or `gap` if none is held there.
  uint8_t ByteAt(uint32_t address, uint8_t gap = 0xFF) const;
  // Copies [address, address + length) to `out`, `gap` where nothing is
  // held. REQUIRES: address + length - 1 <= FFFFFFFF.
  void Copy(uint32_t address, uint32_t length, uint8_t* out, uint8_t gap) const;
  // Where the byte at `address` came from; false if nothing is held there
  // or its origin is unknown (a filled span has none).
  bool OriginOf(uint32_t address, ImageOrigin* origin) const;
  // Forgets where every byte came from (OriginOf() then knows none), and
  // the memory that held it: for a caller that needs only the bytes, such
  // as a comparison. Bytes put afterwards have their origins again.
  void DropOrigins();

  // A run of held bytes: put bytes within one page, or (part of) a filled
  // span.
  struct HeldRun {
    uint64_t first;  // 2^32: nothing is held from there on
    uint64_t end;    // one past its last address
    bool isFill;
    uint8_t fillValue;
    const uint8_t* bytes;  // put bytes: the first one's; valid while the
                           // image is not changed
  };
  // The first run held at or after `from` (up to 2^32).
  HeldRun FindRun(uint64_t from) const { return NextHeld(from); }
  // True if every address of [first, last] holds a byte; else the first
  // that holds none goes to *gap.
  bool HoldsAll(uint32_t first, uint32_t last, uint32_t* gap) const;

  // Runs of the bytes held, in ascending order. The image must not change
  // while a reader is in use.
  class Reader : public ByteSource {
   public:
    explicit Reader(const MemoryImage& image);
    ~Reader() override;
    bool NextRun(uint32_t* address, const uint8_t** data,
                 uint32_t* length) override;
    // Memory for the filler of a filled span ran out, or the image holds
    // no bytes (HoldsBytes() is false) where it holds addresses.
    bool Failed() const override;

   private:
    const MemoryImage& image_;
    // The next address to look at; 2^32 at the end.
    uint64_t next_ = 0;
    std::unique_ptr<uint8_t[]> filler_;
    uint8_t fillerValue_ = 0;
    bool fillerMade_ = false;
    bool failed_ = false;
  };

  // The start address, if the image has one (an input's, or one given).
  bool hasStart = false;
  uint32_t start = 0;

 private:
  struct Page;
  struct Table;
  struct Directory;
  struct OriginRun;
  struct FillSpan {
    uint32_t last;
    uint8_t value;
  };

  Page* FindPage(uint32_t address) const;
  // The page of `address`, made if there is none, with room for the bytes
  // of its offsets [from, to); null if memory ran out.
  Page* MakePage(uint32_t address, uint32_t from, uint32_t to);
  Page* FindPageOfKey(uint32_t key) const;
  // Makes table `t` of `directory` if it has none; false if memory ran out.
  static bool MakeTable(Directory& directory, uint32_t t);
  // `page` (of `address`) made anew with room for [from, to) too.
  Page* Widen(uint32_t address, Page* page, uint32_t from, uint32_t to);
  void DropPage(uint32_t address);
  // The first page number at or after `key` that has a page; 2^20 if none.
  uint64_t NextPageKey(uint64_t key) const;
  PutResult CheckAgainstHeld(uint32_t address, const uint8_t* data,
                             uint32_t length, const OriginRun& offered);
  bool Store(uint32_t address, const uint8_t* data, uint32_t length,
             const OriginRun* origin);
  bool NoteOrigin(uint32_t first, uint32_t last, const OriginRun& origin);
  void ForgetOrigins(uint32_t first, uint32_t last);
  void SortOrigins() const;
  bool FillsAt(uint32_t first, uint32_t last) const;
  void RemoveFill(uint32_t first, uint32_t last);
  void NoteHeld(uint32_t first, uint32_t last);
  void FindExtent() const;
  bool MovePages(int64_t delta);
  using Run = HeldRun;
  // The first run held at or after `from`: put bytes within one page, or a
  // filled span (left out unless `fills`).
  Run NextHeld(uint64_t from, bool fills = true) const;

  std::vector<std::string> inputs_;
  bool holdBytes_ = true;
  // Two levels, 1024 tables of 1024 pages: a lookup costs two indexings,
  // and bit maps of the tables and pages present lead a walk over the
  // image from one page held to the next.
  std::unique_ptr<Directory> tables_;
  uint64_t storedBytes_ = 0;
  // The last page looked up, as records usually follow each other.
  mutable uint32_t lastKey_ = 0;
  mutable Page* lastPage_ = nullptr;
  std::map<uint32_t, FillSpan> fills_;
  uint64_t filledBytes_ = 0;
  // The lowest and highest held address, when known.
  mutable bool extentKnown_ = true;
  mutable uint32_t lowest_ = 0;
  mutable uint32_t highest_ = 0;
  // Origins of the put bytes, apart from each other; sorted lazily.
  mutable std::vector<OriginRun> origins_;
  mutable size_t sortedOrigins_ = 0;
  // DropOrigins() was called: bytes are held that no origin covers.
  bool originsDropped_ = false;
  Conflict conflict_;
};

}  // namespace trellic

#endif  // SRECORD_MEMORY_IMAGE_H_
