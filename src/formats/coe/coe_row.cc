// COE in the table of formats: written only.

#include "src/formats/coe/coe.h"
#include "src/formats/rows.h"

namespace trellic {
namespace internal {

const FileFormat COE_FORMAT = {
    ImageFormat::COE,
    "coe",
    "a coefficient file (COE)",
    "COE",
    nullptr,
    nullptr,
    WriteCoe,
    FORMAT_LINE_END | FORMAT_WORDS | FORMAT_FILLED,
    0,
};

}  // namespace internal
}  // namespace trellic
