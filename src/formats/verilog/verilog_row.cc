// Verilog memory files in the table of formats: read only where the format
// is given, as their content is not told from TI-TXT's.

#include "src/formats/rows.h"
#include "src/formats/verilog/verilog.h"

namespace trellic {
namespace internal {

const FileFormat VERILOG_FORMAT = {
    ImageFormat::VERILOG,
    "verilog",
    "a Verilog memory file",
    "Verilog memory",
    nullptr,
    ReadVerilog,
    WriteVerilog,
    FORMAT_LINE_END | FORMAT_WORDS | FORMAT_WORD_ORDER,
    0,
};

}  // namespace internal
}  // namespace trellic
