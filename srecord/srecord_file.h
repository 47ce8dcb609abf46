// trellic's S-record library: the record object and what it writes and
// reads.
//
//   S<type><count><address><data><checksum><line end>
//
// A program includes this header for the record object SRecordFile (its
// six virtual operations, the fields, the reading and writing loops) and
// SRecordBlockReader (the same with ReadLine() final, read in blocks), the
// sources that supply an image to write (SRecordImageFile and the others),
// and the image reader. The pieces, one header a concern:
//
//   srecord_format.h        the format's facts; one record's text
//   srecord_object.h        the record object
//   srecord_sources.h       its sources of an image to write
//   memory_image.h          the sparse memory image
//   findings.h              what reading or writing found
//   srecord_image_reader.h  an S-record file into an image, with checks
//   srecord_image_writer.h  an image (any bytes) as S-records, in blocks
//   ihex.h                  Intel HEX into and out of an image
//   elf_reader.h            an ELF file's loadable bytes into an image
//   binary_image.h          raw bytes into and out of an image
//   image_operations.h      an image shaped: cropped, filled, checksums
//
// The library never throws and never prints except through Error().

#ifndef SRECORD_SRECORD_FILE_H_
#define SRECORD_SRECORD_FILE_H_

#include "srecord/srecord_format.h"
#include "srecord/srecord_image_reader.h"
#include "srecord/srecord_object.h"
#include "srecord/srecord_sources.h"

#endif  // SRECORD_SRECORD_FILE_H_
