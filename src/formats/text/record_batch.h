// Records of a text format gathered for one put into a memory image: what
// the S-record and Intel HEX readers share. Not installed.

#ifndef SRC_FORMATS_TEXT_RECORD_BATCH_H_
#define SRC_FORMATS_TEXT_RECORD_BATCH_H_

#include <cstdint>
#include <cstring>

namespace trellic {

namespace internal {

// Records that follow each other, on lines that follow each other, all of
// the first one's length but the last, which may be shorter. Put together,
// they cost the image one put and one origin run (lines by stride) instead
// of one a record.
class RecordBatch {
 public:
  static constexpr uint32_t SIZE = 64 * 1024;

  bool Empty() const { return length_ == 0; }
  // Where a record that continues the batch goes, and its longest length.
  uint64_t NextAddress() const { return uint64_t{address_} + length_; }
  uint32_t Stride() const { return stride_; }

  // True if a record of `n` bytes at `address`, on line `line`, goes on
  // the batch.
  bool Continues(uint64_t address, int32_t line, uint32_t n) const {
    return length_ != 0 && !closed_ &&
           uint64_t{address_} + length_ == address &&
           line == line_ + static_cast<int32_t>(records_) && n <= stride_ &&
           length_ + n <= SIZE;
  }

  // Adds a record that Continues() the batch.
  void Append(const uint8_t* data, uint32_t n) {
    uint8_t* to = bytes_ + length_;
    if (n <= 32) {
      // A record's bytes, in two moves of 16: the caller's buffer and this
      // one have the room.
      std::memcpy(to, data, 16);
      std::memcpy(to + 16, data + 16, 16);
    } else {
      std::memcpy(to, data, n);
    }
    length_ += n;
    ++records_;
    closed_ = n < stride_;
  }

  // Records of the batch's stride that could still go on it.
  uint32_t Room() const { return (SIZE - length_) / stride_; }

  // Adds `count` records of the batch's stride, bytes end to end, that
  // continue it (the first Continues() the batch, and Room() is enough).
  void AppendRecords(const uint8_t* data, uint32_t count) {
    std::memcpy(End(), data, size_t{count} * stride_);
    Took(count);
  }

  // Where the bytes of records that continue the batch go, with 32 bytes
  // of room past the last that Room() allows; once `count` of them of the
  // batch's stride are there (Room() is enough), Took() adds them.
  uint8_t* End() { return bytes_ + length_; }
  void Took(uint32_t count) {
    length_ += count * stride_;
    records_ += count;
  }

  // Starts a batch with one record. REQUIRES: Empty().
  void Start(uint32_t address, int32_t line, const uint8_t* data, uint32_t n) {
    std::memcpy(bytes_, data, n);
    address_ = address;
    line_ = line;
    stride_ = n;
    records_ = 1;
    length_ = n;
    closed_ = false;
  }

  // Empties the batch into put(address, data, length, line, stride): once
  // for all its records (stride 0 for one record alone), and if that put
  // returns false (a conflict, which a put of many records does not tell),
  // once for each record, until `stopped`.
  template <typename Put>
  void Flush(Put&& put, const bool& stopped) {
    if (length_ == 0) {
      return;
    }
    const uint32_t length = length_;
    length_ = 0;
    if (records_ == 1) {
      put(address_, bytes_, length, line_, 0);
      return;
    }
    if (put(address_, bytes_, length, line_, stride_)) {
      return;
    }
    for (uint32_t done = 0, record = 0; done < length && !stopped;
         done += stride_, ++record) {
      const uint32_t n = length - done < stride_ ? length - done : stride_;
      put(address_ + done, bytes_ + done, n,
          line_ + static_cast<int32_t>(record), 0);
    }
  }

 private:
  uint32_t address_ = 0;
  int32_t line_ = 0;
  uint32_t stride_ = 0;
  uint32_t records_ = 0;
  uint32_t length_ = 0;
  bool closed_ = false;
  // With room for a record's bytes copied in two moves of 16.
  uint8_t bytes_[SIZE + 32];
};

}  // namespace internal

}  // namespace trellic

#endif  // SRC_FORMATS_TEXT_RECORD_BATCH_H_
