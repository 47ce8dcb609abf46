// Writing a memory image, or any run of bytes, as S-records.

#ifndef SRECORD_SRECORD_IMAGE_WRITER_H_
#define SRECORD_SRECORD_IMAGE_WRITER_H_

#include <cstdint>

#include "srecord/memory_image.h"
#include "srecord/srecord_object.h"

namespace trellic {

// Writes the bytes of a ByteSource (a MemoryImage::Reader, a
// BinaryStreamSource) as an S-record file: the header, data records of
// `recordBytes` bytes cut from the start of each range of consecutive
// addresses (the last of a range shorter), the count record and the
// trailers, as the SRecordFile settings say (header, dataType, trailerType,
// trailerType2, startAddress, countType, lineEnd, errorStream).
//
// It writes many records at a time, encoded straight into large blocks of
// the output, with no call per record: it is final, so nothing overrides
// NextData() or WriteLine(), which it does not call. Afterwards the record
// fields and lineBuffer describe the last data record, as WriteRecords()
// leaves them.
//
// A record the settings' data type cannot hold (an address past its field)
// is refused with "Invalid record", as WriteRecord() refuses it, and the
// writing fails; so does a source that fails (a read error), with no
// message of its own: the caller knows its source.
class SRecordImageWriter final : public SRecordFile {
 public:
  // REQUIRES: 1 <= recordBytes <= MaxDataBytes(dataType) when written (a
  // longer record is refused as "Invalid record"). The source stays the
  // caller's and must outlive the writing; it is read once.
  explicit SRecordImageWriter(ByteSource& source, int32_t recordBytes = 16);

  // The source failed while it was written.
  bool SourceFailed() const { return source_.Failed(); }

 private:
  ByteSource& source_;
};

}  // namespace trellic

#endif  // SRECORD_SRECORD_IMAGE_WRITER_H_
