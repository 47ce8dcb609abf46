// The rows of the table of formats, each defined in its format's folder
// and listed once in formats.cc.

#ifndef SRC_FORMATS_ROWS_H_
#define SRC_FORMATS_ROWS_H_

#include <cstdio>
#include <vector>

#include "src/io/block_output.h"
#include "srecord/findings.h"
#include "srecord/formats.h"
#include "srecord/memory_image.h"

namespace trellic {
namespace internal {

extern const FileFormat SREC_FORMAT;
extern const FileFormat IHEX_FORMAT;
extern const FileFormat ELF_FORMAT;
extern const FileFormat TI_TXT_FORMAT;
extern const FileFormat TEKHEX_FORMAT;
extern const FileFormat C_SOURCE_FORMAT;
extern const FileFormat VERILOG_FORMAT;
extern const FileFormat MIF_FORMAT;
extern const FileFormat COE_FORMAT;
extern const FileFormat BINARY_FORMAT;

// The first line of a text format recognised: `line` (see
// FileFormat::recognise) begins with `prefix`, then one of `next` (any
// byte if null), within the `length` bytes.
bool LineBegins(const uint8_t* bytes, size_t length, size_t line,
                const char* prefix, const char* next);

// Reads `input` from where it stands to its end into `bytes`; false with
// "read error" or "memory error" in `report`.
bool ReadAll(FILE* input, std::vector<uint8_t>* bytes, FindingList* report);

// False, with the refusal in `findings`, if `image` holds addresses but
// not their bytes (HoldBytes(false)): a writer would see gaps there.
bool ImageHasItsBytes(const MemoryImage& image, FindingList* findings);

// Where a writer's output goes: `output` if not null, else `path`,
// replaced when complete.
template <typename Writer>
int WriteTo(Writer& writer, const char* path, FILE* output) {
  return output != nullptr ? writer.WriteTo(output, path)
                           : writer.WriteFile(path);
}

// Writes with `writer` as WriteTo() does; true, or false with the writer's
// findings (or "memory error", if it kept none) added to `findings`.
template <typename Writer>
bool WriteWith(Writer& writer, const char* path, FILE* output,
               FindingList* findings) {
  if (WriteTo(writer, path, output)) {
    return true;
  }
  if (writer.findings.kept.empty()) {
    findings->Add(FindingCode::MEMORY, 0);
  }
  for (const Finding& finding : writer.findings.kept) {
    findings->Append(finding);
  }
  return false;
}

// Writes `body` (a function of the stream it writes to, returning a
// WriteOutcome) to `output` if not null, else to `path`, replaced when
// complete; true, or false with the failure in `findings` ("memory error"
// if none was said).
template <typename Body>
bool WriteBody(const char* path, FILE* output, FindingList* findings,
               Body&& body) {
  const int written = output != nullptr
                          ? WriteToStream(output, path, *findings, body)
                          : WriteReplacing(path, *findings, body);
  if (written == 0 && findings->kept.empty()) {
    findings->Add(FindingCode::MEMORY, 0);
  }
  return written != 0;
}

}  // namespace internal
}  // namespace trellic

#endif  // SRC_FORMATS_ROWS_H_
