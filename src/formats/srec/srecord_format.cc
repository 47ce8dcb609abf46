// The format's facts and one record's text, without a file.

#include "srecord/srecord_format.h"

#include <initializer_list>

#include "src/formats/srec/srecord_codec.h"

// The narrowest address field that holds the address wins: FFFF still gives type 1, 10000 gives
// type 2.
SRecordTypes RecordTypesFor(uint32_t highestAddress) {
  if (highestAddress <= AddressLimit(1)) {
    return {1, TrailerTypeFor(1)};
  }
  if (highestAddress <= AddressLimit(2)) {
    return {2, TrailerTypeFor(2)};
  }
  return {3, TrailerTypeFor(3)};
}

// The termination record carries the start address in a field as wide as the data records', so the
// larger address decides: data up to 1FFF with a start of 08000000 gives type 3.
SRecordTypes RecordTypesFor(uint32_t highestAddress, uint32_t startAddress) {
  return RecordTypesFor(highestAddress > startAddress ? highestAddress
                                                      : startAddress);
}

int EncodeSRecord(int32_t type, uint32_t address, const uint8_t* data,
                  int32_t length, char* out) {
  using trellic::internal::AddressFits;
  using trellic::internal::ValidType;
  // The type is checked first because the later limits are looked up by it. Null data passes only
  // with a length of 0.
  if (!ValidType(type) || length < 0 || length > MaxDataBytes(type) ||
      (length > 0 && data == nullptr) || !AddressFits(type, address, length)) {
    return 0;
  }
  uint32_t sum = 0;
  const char* end = trellic::internal::EncodeRecordText(out, type, address,
                                                        data, length, &sum);
  // No terminating NUL is written, so callers need this length: an S1 record with 2 data bytes
  // gives 14.
  return static_cast<int>(end - out);
}

// When a digit is bad, the data bytes before it are already stored, so `data` counts only once the
// status is known.
SRecordLine DecodeSRecord(const char* text, size_t length, uint8_t* data) {
  SRecordLine line;
  uint32_t sum = 0;
  trellic::internal::DecodeRecordText(text, length, data, &line, &sum);
  return line;
}

SRecordFault CheckSRecordSettings(const SRecordSettings& s) {
  using trellic::internal::ValidType;
  if (s.headerLength < 0 || s.headerLength > MaxDataBytes(0)) {
    return SRecordFault::HEADER_TOO_LONG;
  }
  if (!ValidType(s.dataType)) {
    return SRecordFault::DATA_TYPE;
  }
  if (!ValidType(s.trailerType) || !ValidType(s.trailerType2)) {
    return SRecordFault::TRAILER_TYPE;
  }
  if (s.countType != 0 && s.countType != 5 && s.countType != 6) {
    return SRecordFault::COUNT_TYPE;
  }
  if (s.recordBytes < 1 || s.recordBytes > MaxDataBytes(s.dataType)) {
    return SRecordFault::RECORD_BYTES;
  }
  if (s.hasData && s.highestAddress > AddressLimit(s.dataType)) {
    return SRecordFault::ADDRESS_TOO_HIGH;
  }
  // Type 0 here means no such trailer, so it sets no limit on the start address.
  for (const int32_t type : {s.trailerType, s.trailerType2}) {
    if (type != 0 && s.startAddress > AddressLimit(type)) {
      return SRecordFault::START_DOES_NOT_FIT;
    }
  }
  // A count record holds the count in its address field: 65536 records are too many for S5 but fit
  // S6.
  if (s.countType != 0 && s.dataRecords > AddressLimit(s.countType)) {
    return SRecordFault::TOO_MANY_RECORDS;
  }
  return SRecordFault::NONE;
}
