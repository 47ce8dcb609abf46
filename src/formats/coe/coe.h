// Coefficient files of Xilinx tools, written from an image: the words of a
// memory in hexadecimal, every word given, comma separated.
//
//   memory_initialization_radix=16;
//   memory_initialization_vector=
//   20005000,
//   FFFFFFFF,
//   08000045;
//
// The words are those of a MIF file of the same settings (see
// src/formats/mif/mif.h): from the image's address 0 (or -a) to its
// highest, most significant byte first, gaps of the fill byte; one a line.

#ifndef SRC_FORMATS_COE_COE_H_
#define SRC_FORMATS_COE_COE_H_

#include <cstdio>

#include "srecord/findings.h"
#include "srecord/formats.h"
#include "srecord/memory_image.h"

namespace trellic {
namespace internal {

bool WriteCoe(const MemoryImage& image, const WriteSettings& settings,
              const char* path, FILE* output, FindingList* findings);

}  // namespace internal
}  // namespace trellic

#endif  // SRC_FORMATS_COE_COE_H_
