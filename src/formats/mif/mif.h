// Memory initialisation files of Altera (Intel) tools, written from an
// image: a memory of DEPTH words of WIDTH bits, every word given.
//
//   WIDTH=32;
//   DEPTH=5;
//   ADDRESS_RADIX=HEX;
//   DATA_RADIX=HEX;
//   CONTENT BEGIN
//   0 : 20005000;
//   [1..3] : FFFFFFFF;
//   4 : 08000045;
//   END;
//
// Addresses are word indices from the memory's first word (the image's
// address 0, or -a), in hexadecimal; a run of one value is one line
// "[A..B] : V;". A word's bytes are written most significant first: the
// byte at the word's lowest address is its highest. Gaps, and the end of a
// last word past the image, hold the fill byte.

#ifndef SRC_FORMATS_MIF_MIF_H_
#define SRC_FORMATS_MIF_MIF_H_

#include <cstdio>

#include "srecord/findings.h"
#include "srecord/formats.h"
#include "srecord/memory_image.h"

namespace trellic {
namespace internal {

// Writes `image` as a MIF file of settings.wordBytes bytes a word, word 0
// at settings.first, gaps of settings.fill.
bool WriteMif(const MemoryImage& image, const WriteSettings& settings,
              const char* path, FILE* output, FindingList* findings);

}  // namespace internal
}  // namespace trellic

#endif  // SRC_FORMATS_MIF_MIF_H_
