// Cutting runs of bytes into records: what the writers of the text
// formats share. Not installed.

#ifndef SRC_FORMATS_TEXT_RECORD_CUTTER_H_
#define SRC_FORMATS_TEXT_RECORD_CUTTER_H_

#include <cstdint>
#include <cstring>
#include <utility>

#include "srecord/memory_image.h"

namespace trellic {

namespace internal {

// A record begun and not ended where CutRecordsUntil() handed over.
struct CarriedRecord {
  uint32_t address = 0;
  uint32_t length = 0;  // 0: none
  uint8_t bytes[256];
};

// How CutRecordsUntil() ended.
enum class CutEnd {
  END,          // the source ended (ask it whether it failed)
  STOPPED,      // emit() returned false
  HANDED_OVER,  // go() returned false
};

// Cuts the runs of `source` into records of `recordBytes` bytes (1 to
// 256), counted from the start of each range (a run that starts where the
// last one ended continues its range), the last of a range shorter, and
// none crossing a multiple of `boundary` (a power of two; 0: none), and
// calls emit(address, data, length) for each in order; a record whose bytes
// lie in two runs is gathered first. After each run is used up, go() is
// asked whether to go on: if not, the cutting stops there, with the record
// begun in *carried, and the caller goes on from the source's next run.
template <typename Emit, typename Go>
CutEnd CutRecordsUntil(ByteSource& source, uint32_t recordBytes,
                       uint64_t boundary, Emit&& emit, Go&& go,
                       CarriedRecord* carried) {
  uint8_t* const carry = carried->bytes;
  uint32_t carriedBytes = 0;
  uint32_t carryAddress = 0;
  uint32_t carryLimit = 0;
  // How long a record from `address` may be.
  const auto limitAt = [&](uint64_t address) {
    uint64_t limit = recordBytes;
    if (boundary != 0) {
      const uint64_t room = boundary - (address & (boundary - 1));
      if (room < limit) {
        limit = room;
      }
    }
    return static_cast<uint32_t>(limit);
  };
  uint32_t address = 0;
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  while (source.NextRun(&address, &data, &length)) {
    if (carriedBytes > 0) {
      if (uint64_t{carryAddress} + carriedBytes == address) {
        // The record goes on in this run.
        uint32_t take = carryLimit - carriedBytes;
        if (take > length) {
          take = length;
        }
        std::memcpy(carry + carriedBytes, data, take);
        carriedBytes += take;
        address += take;
        data += take;
        length -= take;
      }
      if (carriedBytes == carryLimit || length > 0) {
        if (!emit(carryAddress, static_cast<const uint8_t*>(carry),
                  carriedBytes)) {
          return CutEnd::STOPPED;
        }
        carriedBytes = 0;
      }
    }
    while (length > 0) {
      const uint32_t limit = limitAt(address);
      if (length < limit) {
        // The rest may go on in the next run.
        std::memcpy(carry, data, length);
        carryAddress = address;
        carriedBytes = length;
        carryLimit = limit;
        break;
      }
      if (!emit(address, data, limit)) {
        return CutEnd::STOPPED;
      }
      address += limit;
      data += limit;
      length -= limit;
    }
    if (!go()) {
      carried->address = carryAddress;
      carried->length = carriedBytes;
      return CutEnd::HANDED_OVER;
    }
  }
  if (carriedBytes > 0 &&
      !emit(carryAddress, static_cast<const uint8_t*>(carry), carriedBytes)) {
    return CutEnd::STOPPED;
  }
  return CutEnd::END;
}

// CutRecordsUntil() to the end of the source. Returns false as soon as
// emit() does; true at the end of the source (ask it whether it failed).
template <typename Emit>
bool CutRecords(ByteSource& source, uint32_t recordBytes, uint64_t boundary,
                Emit&& emit) {
  CarriedRecord carried;
  return CutRecordsUntil(
             source, recordBytes, boundary, std::forward<Emit>(emit),
             [] { return true; }, &carried) != CutEnd::STOPPED;
}

}  // namespace internal

}  // namespace trellic

#endif  // SRC_FORMATS_TEXT_RECORD_CUTTER_H_
