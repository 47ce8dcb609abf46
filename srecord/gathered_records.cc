// Records gathered as they arrive, sorted by address at the end.

#include "srecord/gathered_records.h"

#include <new>
#include <utility>

namespace srecord_internal {

namespace {

constexpr size_t MAX_BLOCKS = (uint64_t{1} << 32) / GatheredRecords::BLOCK_SIZE;

}  // namespace

bool GatheredRecords::Add(uint32_t address, const uint8_t* data,
                          uint32_t length) {
  // A batch of records is kept as pieces of a record's length at most.
  for (uint32_t done = 0; done < length; done += MAX_RECORD) {
    if (!AddOne(address + done, data + done,
                std::min(length - done, MAX_RECORD))) {
      return false;
    }
  }
  return true;
}

bool GatheredRecords::AddOne(uint32_t address, const uint8_t* data,
                             uint32_t length) {
  const size_t number = keys_.size();
  if (number == MAX_RECORDS) {
    return false;
  }
  try {
    if (holdBytes_) {
      if (used_ + length > BLOCK_SIZE) {
        // A record's bytes never run over the end of a block.
        if (blocks_.size() == MAX_BLOCKS) {
          return false;
        }
        std::unique_ptr<uint8_t[]> block(new (std::nothrow)
                                             uint8_t[BLOCK_SIZE]);
        if (block == nullptr) {
          return false;
        }
        blocks_.push_back(std::move(block));
        used_ = 0;
      }
      places_.push_back(
          static_cast<uint32_t>((blocks_.size() - 1) * BLOCK_SIZE + used_));
      std::memcpy(blocks_.back().get() + used_, data, length);
      used_ += length;
    }
    keys_.push_back(uint64_t{address} << 32 | uint64_t{length} << 24 | number);
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

bool GatheredRecords::Mark(uint32_t first, uint32_t last) {
  try {
    for (uint64_t at = first; at <= last; at += MAX_RECORD) {
      const uint64_t n = std::min<uint64_t>(last - at + 1, MAX_RECORD);
      if (keys_.size() == MAX_RECORDS) {
        return false;
      }
      keys_.push_back(at << 32 | n << 24 | keys_.size());
    }
  } catch (const std::bad_alloc&) {
    return false;
  }
  return true;
}

GatheredRecords::Sorted GatheredRecords::Sort(std::vector<ImageRange>* ranges) {
  ranges->clear();
  const size_t n = keys_.size();
  // Records that came in descending order are reversed, not sorted.
  size_t descending = 1;
  while (descending < n && keys_[descending] < keys_[descending - 1]) {
    ++descending;
  }
  if (descending >= n) {
    std::reverse(keys_.begin(), keys_.end());
    return Sweep(ranges);
  }
  std::unique_ptr<uint64_t[]> spare(new (std::nothrow) uint64_t[n]);
  if (spare == nullptr) {
    return Sorted::NO_MEMORY;
  }
  // How many addresses have each value of each of their bytes.
  size_t counts[4][256] = {};
  for (const uint64_t key : keys_) {
    const uint32_t address = AddressOf(key);
    for (int digit = 0; digit < 4; ++digit) {
      ++counts[digit][(address >> (8 * digit)) & 0xFF];
    }
  }
  // Least significant byte first, each pass stable: records at the same
  // address stay in the order they came. A byte all addresses share
  // takes no pass.
  uint64_t* from = keys_.data();
  uint64_t* to = spare.get();
  for (int digit = 0; digit < 4 && n > 0; ++digit) {
    size_t* count = counts[digit];
    const int shift = 32 + 8 * digit;
    if (count[(from[0] >> shift) & 0xFF] == n) {
      continue;
    }
    size_t start = 0;
    for (int value = 0; value < 256; ++value) {
      const size_t those = count[value];
      count[value] = start;
      start += those;
    }
    for (size_t i = 0; i < n; ++i) {
      to[count[(from[i] >> shift) & 0xFF]++] = from[i];
    }
    std::swap(from, to);
  }
  if (from != keys_.data()) {
    std::memcpy(keys_.data(), from, n * sizeof *from);
  }
  spare.reset();
  return Sweep(ranges);
}

GatheredRecords::Sorted GatheredRecords::Sweep(
    std::vector<ImageRange>* ranges) const {
  // One pass in address order: the ranges, and any address twice.
  uint64_t covered = 0;
  try {
    for (size_t i = 0; i < keys_.size(); ++i) {
      const uint32_t address = AddressOf(keys_[i]);
      const uint64_t end = uint64_t{address} + LengthOf(keys_[i]);
      if (i > 0 && address < covered && !SameWhereShared(i)) {
        return Sorted::OVERLAP;
      }
      if (i > 0 && address <= covered) {
        if (end > covered) {
          ranges->back().last = static_cast<uint32_t>(end - 1);
        }
      } else {
        ranges->push_back({address, static_cast<uint32_t>(end - 1)});
      }
      covered = std::max(covered, end);
    }
  } catch (const std::bad_alloc&) {
    return Sorted::NO_MEMORY;
  }
  return Sorted::SOUND;
}

bool GatheredRecords::SameWhereShared(size_t i) const {
  if (!holdBytes_) {
    return false;
  }
  // Every record before it in address order that reaches into it starts
  // less than a record's length before it.
  const uint32_t address = AddressOf(keys_[i]);
  const uint64_t end = uint64_t{address} + LengthOf(keys_[i]);
  const uint8_t* bytes = BytesOf(keys_[i]);
  for (size_t j = i; j-- > 0;) {
    const uint32_t from = AddressOf(keys_[j]);
    if (uint64_t{from} + MAX_RECORD < address) {
      break;
    }
    const uint8_t* other = BytesOf(keys_[j]);
    const uint64_t shared =
        std::min<uint64_t>(end, uint64_t{from} + LengthOf(keys_[j]));
    for (uint64_t a = address; a < shared; ++a) {
      if (bytes[a - address] != other[a - from]) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace srecord_internal
