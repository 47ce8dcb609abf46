// The reading of a text file of records, which every text format's reader
// shares.

#include "src/formats/text/text_reading.h"

#include "src/formats/text/run_pipe.h"

namespace trellic {
namespace internal {

TextReading::TextReading(MemoryImage& into, FindingList& findings,
                         int32_t& lines, bool stops, const std::string& name,
                         RunPipe* pipe)
    : image(into),
      report(findings),
      stopAtProblem(stops),
      line(lines),
      pipe_(pipe) {
  image = MemoryImage();
  report.Clear();
  line = 0;
  origin = image.AddInput(name.empty() ? "-" : name);
}

void TextReading::Problem(FindingCode code,
                          std::initializer_list<FindingArg> args) {
  report.Add(code, line, args);
  if (stopAtProblem) {
    stopped_ = true;
  }
}

void TextReading::Warning(FindingCode code,
                          std::initializer_list<FindingArg> args) {
  report.Add(code, line, args);
}

void TextReading::Flush() {
  if (pipe_ != nullptr) {
    // Streaming: the records ascend, so none can conflict with another.
    if (!batch.Empty()) {
      holds = true;
      end = batch.NextAddress();
    }
    batch.Flush(
        [&](uint32_t address, const uint8_t* data, uint32_t length, int32_t,
            uint32_t) {
          if (!stopped_ && !pipe_->Put(address, data, length)) {
            if (pipe_->OutOfMemory()) {
              report.Add(FindingCode::MEMORY, line);
            }
            // Else the taking side has stopped, and says why.
            stopped_ = true;
          }
          return true;
        },
        stopped_);
    return;
  }
  ImageOrigin at;
  at.input = origin;
  // A conflict in a batch is told by its record's own put, with its line.
  batch.Flush(
      [&](uint32_t address, const uint8_t* data, uint32_t length,
          int32_t recordLine, uint32_t stride) {
        at.line = recordLine;
        switch (image.Put(address, data, length, at, stride)) {
          case MemoryImage::PutResult::STORED:
            return true;
          case MemoryImage::PutResult::CONFLICT: {
            if (stride != 0) {
              return false;
            }
            const MemoryImage::Conflict& conflict = image.LastConflict();
            report.Add(FindingCode::OVERLAP, recordLine,
                       {conflict.address, uint32_t{conflict.offered},
                        conflict.heldOrigin.line, uint32_t{conflict.held}});
            if (stopAtProblem) {
              stopped_ = true;
            }
            return true;
          }
          case MemoryImage::PutResult::PAST_END:  // refused before batching
          case MemoryImage::PutResult::HELD:      // not in an image that holds
                                                  // bytes
          case MemoryImage::PutResult::NO_MEMORY:
          case MemoryImage::PutResult::NO_BYTES:     // not from Put()
          case MemoryImage::PutResult::HOLDS_BYTES:  // not from Put()
            break;
        }
        report.Add(FindingCode::MEMORY, recordLine);
        stopped_ = true;
        return true;
      },
      stopped_);
}

}  // namespace internal
}  // namespace trellic
