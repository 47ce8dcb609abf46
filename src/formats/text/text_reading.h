// The reading of a text file of records, as every text format's reader
// does it: the line loop, the records' bytes gathered in a batch and put
// into the image (a conflict is a finding with both lines), or handed to a
// pipe when the file is written as it is read, the findings with their
// lines, and the checks at the end of the text. A format supplies how one
// line is decoded and what its records mean. Not installed.

#ifndef SRC_FORMATS_TEXT_TEXT_READING_H_
#define SRC_FORMATS_TEXT_TEXT_READING_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <initializer_list>
#include <string>

#include "src/formats/text/line_scanner.h"
#include "src/formats/text/record_batch.h"
#include "srecord/findings.h"
#include "srecord/memory_image.h"

namespace trellic {
namespace internal {

class RunPipe;

// One reading of one text file. The format's reader holds one while it
// reads, and its own state beside it.
class TextReading {
 public:
  // Reads into `image` and `report` (both the caller's, emptied first),
  // the bytes' origin being the input `name` ("-" if empty), counting the
  // lines in `line` (the caller's, from 0); or, with a `pipe`, hands the
  // bytes to it as they come, none held.
  TextReading(MemoryImage& image, FindingList& report, int32_t& line,
              bool stopAtProblem, const std::string& name,
              RunPipe* pipe = nullptr);
  TextReading(const TextReading&) = delete;
  TextReading& operator=(const TextReading&) = delete;

  // Reads `input` to its end (or its first problem, if stopAtProblem) a
  // line at a time, each line to format.Line(*this, text, length, cut)
  // (`cut`: the text ended inside it), with the line number in `line`;
  // before each line, format.TakeRun(*this, text, available) may take a
  // run of whole lines at once from the block at `text` and return the
  // bytes it took (0: none), having counted them in `line`. At the end:
  // the batch is put, a read error and text after the byte 1A are
  // problems, format.Finish(*this) does what the format does once all its
  // lines are read (if the reading did not stop), and a file without its
  // end record (!format.Ended()) gets the warning NO_END_RECORD. Returns 1
  // if the file has no problem.
  template <typename Format>
  int Read(FILE* input, Format& format);

  // A problem on the line being read; the reading stops there if it stops
  // at problems.
  void Problem(FindingCode code, std::initializer_list<FindingArg> args = {});
  // A warning on the line being read.
  void Warning(FindingCode code, std::initializer_list<FindingArg> args = {});
  // Puts the batch's records (see RecordBatch): into the image, where a
  // record over other bytes is the problem OVERLAP on its own line, or
  // into the pipe.
  void Flush();
  // Ends the reading at once (memory ran out, the pipe's taker stopped).
  void Stop() { stopped_ = true; }
  bool Stopped() const { return stopped_; }

  MemoryImage& image;
  FindingList& report;
  const bool stopAtProblem;
  // The line being read, from 1: the caller's counter.
  int32_t& line;
  // The records not yet put.
  RecordBatch batch;
  // The input's number among the image's origins; -1 if memory ran out.
  int32_t origin = -1;
  // With a pipe: bytes were handed over, and where they end.
  bool holds = false;
  uint64_t end = 0;

 private:
  RunPipe* pipe_;
  bool stopped_ = false;
};

template <typename Format>
int TextReading::Read(FILE* input, Format& format) {
  LineScanner lines(input);
  if (!lines.Usable() || origin < 0) {
    report.Add(FindingCode::MEMORY, 0);
    return 0;
  }
  if (lines.SkipByteOrderMark()) {
    report.Add(FindingCode::BYTE_ORDER_MARK, 1);
  }
  const char* text = nullptr;
  size_t length = 0;
  bool cut = false;
  while (!stopped_) {
    size_t available = 0;
    if (const char* rest = lines.Rest(&available)) {
      if (const size_t taken = format.TakeRun(*this, rest, available)) {
        lines.Skip(taken);
      }
    }
    if (stopped_ || !lines.Next(&text, &length, &cut)) {
      break;
    }
    ++line;
    format.Line(*this, text, length, cut);
  }
  Flush();
  if (lines.Failed()) {
    report.Add(FindingCode::READ_ERROR, 0);
    stopped_ = true;
  }
  if (!stopped_ && lines.AtEndOfText() && !lines.RestIsPadding()) {
    Problem(FindingCode::AFTER_END_OF_TEXT);
  }
  if (!stopped_) {
    format.Finish(*this);
  }
  if (!stopped_ && !format.Ended()) {
    report.Add(FindingCode::NO_END_RECORD, 0);
  }
  return report.problems == 0 ? 1 : 0;
}

}  // namespace internal
}  // namespace trellic

#endif  // SRC_FORMATS_TEXT_TEXT_READING_H_
