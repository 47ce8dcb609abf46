// MIF in the table of formats: written only.

#include "src/formats/mif/mif.h"
#include "src/formats/rows.h"

namespace trellic {
namespace internal {

const FileFormat MIF_FORMAT = {
    ImageFormat::MIF,
    "mif",
    "a memory initialisation file (MIF)",
    "MIF",
    nullptr,
    nullptr,
    WriteMif,
    FORMAT_LINE_END | FORMAT_WORDS | FORMAT_FILLED,
    0,
};

}  // namespace internal
}  // namespace trellic
