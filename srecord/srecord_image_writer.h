// Writing a memory image, or any run of bytes, as S-records.

#ifndef SRECORD_SRECORD_IMAGE_WRITER_H_
#define SRECORD_SRECORD_IMAGE_WRITER_H_

#include <cstdint>
#include <optional>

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
// message of its own: the caller knows its source. The data records are
// of type 1, 2 or 3; any other dataType is refused as "Invalid record"
// before anything is written. Built on a ByteSource, whose highest address
// is not known before it is read, the writer has no data type of its own:
// dataType must be set. Built on a MemoryImage, it chooses the types the
// settings leave at 0 from the image.
class SRecordImageWriter final : public SRecordFile {
 public:
  // REQUIRES: 1 <= recordBytes <= MaxDataBytes(dataType) when written (a
  // longer record is refused as "Invalid record"). The source stays the
  // caller's and must outlive the writing; it is read once.
  explicit SRecordImageWriter(ByteSource& source, int32_t recordBytes = 16);
  // Writes `image` through a MemoryImage::Reader of its own. When the
  // writing starts (WriteFile(), WriteTo(), WriteRecords()), a dataType of
  // 0 becomes RecordTypesFor(highest, startAddress).dataType, where
  // highest is the image's highest address (0 for an empty image): the
  // smallest address field that holds every record and the trailer's
  // start; a trailerType of 0 then becomes its trailer (7, 8 or 9). Both
  // stay so afterwards. The image stays the caller's, must outlive the
  // writing and must not change during it; it is read once.
  explicit SRecordImageWriter(const MemoryImage& image,
                              int32_t recordBytes = 16);

  // The source failed while it was written.
  bool SourceFailed() const { return source_.Failed(); }

 private:
  // The reader of the image the writer was built on, if it was.
  std::optional<MemoryImage::Reader> ownRuns_;
  const MemoryImage* image_ = nullptr;
  ByteSource& source_;
};

}  // namespace trellic

#endif  // SRECORD_SRECORD_IMAGE_WRITER_H_
