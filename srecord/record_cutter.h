// Cutting runs of bytes into records: what the writers of the text
// formats share. Not installed.

#ifndef SRECORD_RECORD_CUTTER_H_
#define SRECORD_RECORD_CUTTER_H_

#include <cstdint>
#include <cstring>

#include "srecord/memory_image.h"

namespace srecord_internal {

// Cuts the runs of `source` into records of `recordBytes` bytes (1 to
// 256), counted from the start of each range (a run that starts where the
// last one ended continues its range), the last of a range shorter, and
// none crossing a multiple of `boundary` (a power of two; 0: none), and
// calls emit(address, data, length) for each in order; a record whose bytes
// lie in two runs is gathered first. Returns false as soon as emit() does;
// true at the end of the source (ask it whether it failed).
template <typename Emit>
bool CutRecords(ByteSource& source, uint32_t recordBytes, uint64_t boundary,
                Emit&& emit) {
  uint8_t carry[256];
  uint32_t carried = 0;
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
    if (carried > 0) {
      if (uint64_t{carryAddress} + carried == address) {
        // The record goes on in this run.
        uint32_t take = carryLimit - carried;
        if (take > length) {
          take = length;
        }
        std::memcpy(carry + carried, data, take);
        carried += take;
        address += take;
        data += take;
        length -= take;
        if (carried < carryLimit) {
          continue;  // this run was shorter still
        }
      }
      if (!emit(carryAddress, static_cast<const uint8_t*>(carry), carried)) {
        return false;
      }
      carried = 0;
    }
    while (length > 0) {
      const uint32_t limit = limitAt(address);
      if (length < limit) {
        // The rest may go on in the next run.
        std::memcpy(carry, data, length);
        carryAddress = address;
        carried = length;
        carryLimit = limit;
        break;
      }
      if (!emit(address, data, limit)) {
        return false;
      }
      address += limit;
      data += limit;
      length -= limit;
    }
  }
  if (carried > 0) {
    return emit(carryAddress, static_cast<const uint8_t*>(carry), carried);
  }
  return true;
}

}  // namespace srecord_internal

#endif  // SRECORD_RECORD_CUTTER_H_
