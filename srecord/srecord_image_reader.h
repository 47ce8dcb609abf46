// Reading an S-record file into a memory image, with every check a file
// must pass before it goes to flash.

#ifndef SRECORD_SRECORD_IMAGE_READER_H_
#define SRECORD_SRECORD_IMAGE_READER_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "srecord/findings.h"
#include "srecord/memory_image.h"

// Reads an S-record file into a MemoryImage: the data at its addresses,
// gaps left as gaps, with every check a file must pass before it goes to
// flash. It reads lines as the record object does (CR LF, a bare line feed
// or a bare CR end a line; the byte 1A ends the text) but decodes a block
// of them at a time.
//
// Problems (the file is not sound): "Check sum error" and "Invalid record";
// data below `baseAddress`; data that makes the image larger than
// `maxSize`; records that overlap with different bytes (the same bytes
// twice are accepted); a count record that does not match the data records
// before it; a data record after a termination record; the input that
// cannot be opened or read. Warnings (the file reads, but is unusual): no
// termination record, data records of more than one type, a termination
// record of another address width, no header record, lines that are
// neither blank nor records.
//
// Each finding is kept in `findings` with its line, in file order (at most
// FindingList::MAX_KEPT of them; `report` counts the rest).
class SRecordImageReader {
 public:
  static constexpr uint64_t DEFAULT_MAX_SIZE = uint64_t{256} << 20;

  using Finding = trellic::Finding;
  using Range = trellic::ImageRange;

  SRecordImageReader();
  ~SRecordImageReader();
  SRecordImageReader(const SRecordImageReader&) = delete;
  SRecordImageReader& operator=(const SRecordImageReader&) = delete;

  // Settings, before reading.
  // The byte of the gaps, for ByteAt() and WriteBinaryFile().
  uint8_t fill = 0xFF;
  // The most bytes the image may span, from its first address to the
  // highest data address (2^32 or more: no limit).
  uint64_t maxSize = DEFAULT_MAX_SIZE;
  // The image's first address: the lowest data address, or `baseAddress`
  // if hasBaseAddress (data below it is a problem).
  bool hasBaseAddress = false;
  uint32_t baseAddress = 0;
  // Stop at the first problem (for converting) or read on to the end and
  // report every finding (for checking).
  bool stopAtProblem = true;
  // The input's name in `image`, for the origins of its bytes; empty: the
  // path ReadImageFile() reads, or "-" for a bound stream.
  std::string inputName;

  // The stream ReadImage() reads; the caller's, not closed.
  FILE* stream = nullptr;

  // Reads the records of `stream` (or the file at `path`) into `image`.
  // Returns 1 if the file has no problem, 0 if it has one. Reading again
  // starts anew, with an empty image.
  int ReadImage();
  int ReadImageFile(const char* path);
  // Reads `stream` as ReadImage() does, with the same checks and findings,
  // but holds no data bytes (only which addresses are held and where from),
  // so that a file of any size is checked in little memory. Where a record
  // puts bytes where an earlier one did, their values are needed: a stream
  // that can go back to where it stood (a file) is then read again,
  // holding the bytes; a pipe is read holding them from the start.
  // Afterwards `image` holds no bytes, or all of them. Once a record goes
  // back (at or below a byte before it), the records are gathered and
  // sorted at the end instead: the addresses held after it have their
  // input as origin but line 0.
  int ScanImage();
  // Reads `stream` and writes the raw image to `path`, as ReadImage() and
  // then WriteBinaryFile(path) would: the same findings, the same bytes,
  // `path` replaced only when complete and left as it was if the file has
  // a problem. Records that ascend go to the new file as they arrive, and
  // no data bytes are held: bytes a later record overlaps are read back
  // from the file. A record below the first (with no base address) makes a
  // stream that can go back read again, gathering the records in any
  // order, sorted by address at the end; only where they overlap with
  // other bytes (or memory is short) is it read a third time, holding the
  // bytes in an image, for the findings with their lines. A pipe is read
  // holding the bytes, and an output that is not a regular file is written
  // after reading, as WriteBinaryFile() does.
  int DecodeToFile(const char* path);

  // Results.
  trellic::MemoryImage image;
  trellic::FindingList report;
  std::vector<trellic::Finding>& findings = report.kept;
  int32_t problems = 0;
  // The header record's data, if hasHeader.
  bool hasHeader = false;
  std::vector<uint8_t> headerBytes;
  // Data records read (types 1 to 3), and a bit (1 << type) for each type.
  uint32_t dataRecords = 0;
  uint32_t dataTypes = 0;
  // The last termination record's type (7, 8, 9), line and address; 0:
  // none, and startAddress as it was.
  int32_t terminationType = 0;
  int32_t terminationLine = 0;
  uint32_t startAddress = 0;
  // The last count record (5, 6): its type (0: none), value and line, and
  // whether it matched the data records before it.
  int32_t countRecordType = 0;
  uint32_t countRecordValue = 0;
  int32_t countRecordLine = 0;
  bool countMatches = true;
  // The addresses that hold data, adjacent records merged, in order.
  std::vector<Range> ranges;
  // Lines of the file, as the last record's line counts them.
  int32_t lineNumber = 0;

  // True if no data was read.
  bool Empty() const { return ranges.empty(); }
  // The image's first address (see hasBaseAddress) and its size in bytes,
  // up to the highest data address; 0 if Empty() and no base address.
  uint32_t FirstAddress() const;
  uint64_t ImageSize() const;
  // Data bytes read, each address counted once.
  uint64_t DataBytes() const;
  // The byte at `address`: data, or `fill`.
  uint8_t ByteAt(uint32_t address) const;

  // Writes the image as raw bytes, FirstAddress() first, gaps filled: to
  // `path`, replaced only when complete as by SRecordFile::WriteFile(), or
  // to an open `output` (`name` for messages). Failures: "Can not open
  // file %s", "Can not write file %s", "memory error", added to `findings`
  // as problems.
  int WriteBinaryFile(const char* path);
  int WriteBinaryTo(FILE* output, const char* name);

 private:
  friend class SRecordFileSource;
  // The reading's own pieces, in the library's source: the reading that
  // passes the bytes on instead of holding them.
  struct Internals;
  struct Scan;
  struct Output;
  // What a reading does with the bytes (the enumerators are the library's
  // own); a value-initialised Mode holds them in the image.
  enum class Mode : int;
  int Read();
  int ReadAgainHolding(int64_t start);
  int Decode(FILE* file, const char* path);
  int DecodeGathered(FILE* file, const char* path, int64_t start);
  int WriteGathered(const char* path, int result);
  void StartGathering();
  bool GatherDecoded();
  bool HandOverGathered(const Scan& scan);
  void Reset();
  void Record(Scan& scan, const char* text, size_t length, bool cut);
  size_t TakeRun(Scan& scan, const char* text, size_t available);
  size_t TakeGathered(Scan& scan, const char* text, size_t available);
  void Store(Scan& scan, uint32_t address, const uint8_t* data, int32_t length);
  bool Put(uint32_t address, const uint8_t* data, uint32_t length, int32_t line,
           uint32_t stride);
  bool PutOverWritten(uint32_t address, const uint8_t* data, uint32_t length,
                      int32_t line);
  void WriteFailed();
  void Flush();
  void Finish(Scan& scan);
  bool Problem(trellic::FindingCode code, int32_t line,
               std::initializer_list<trellic::FindingArg> args = {});
  void Warning(trellic::FindingCode code, int32_t line,
               std::initializer_list<trellic::FindingArg> args = {});

  bool stopped_ = false;
  // The reading under way, for the batch of records not yet put.
  Scan* scan_ = nullptr;
  Mode mode_{};
  // DECODE: the new file the bytes go to.
  std::unique_ptr<Output> output_;
  // The reading found it must be done again, holding the bytes.
  bool again_ = false;
  // DecodeToFile(): its path, and whether its failure to write was said.
  const char* decodePath_ = nullptr;
  bool writeReported_ = false;
  // The file ReadImageFile() reads, for messages; null for a bound stream.
  const char* path_ = nullptr;
};

// The data of an S-record file as a ByteSource, read on a second thread
// while its runs are taken: for writing the file in another format as it
// is read, in the memory of a few blocks, with every check and finding of
// ReadImage(). The records must ascend, each above every byte before it;
// the first one that does not stops the reading (WentBack()), and such a
// file is read into an image instead (ReadImage()).
class SRecordFileSource : public trellic::ByteSource {
 public:
  SRecordFileSource();
  // Stops the reading, if it is under way, and waits for its thread.
  ~SRecordFileSource() override;
  SRecordFileSource(const SRecordFileSource&) = delete;
  SRecordFileSource& operator=(const SRecordFileSource&) = delete;

  // Set up before Start(), as for ReadImage(): `stream` and the settings.
  // Its results (report, terminationType, startAddress, ranges and the
  // rest) are whole once NextRun() has returned false; its image holds no
  // bytes.
  SRecordImageReader reader;

  // Starts reading reader.stream on a second thread. False, with nothing
  // read, if the thread or the memory for its blocks cannot be had, if
  // it was started before, or if a thread does not pay (a small regular
  // file, or threads turned off with TRELLIC_THREADS=1): such a file is
  // read into an image instead.
  bool Start();
  // The next run of bytes the records put, in ascending order; false at
  // the end of the file, at its first problem, or where a record goes
  // back. A run's bytes stay valid until the next call.
  bool NextRun(uint32_t* address, const uint8_t** data,
               uint32_t* length) override;
  // Once NextRun() has returned false: whether the file has a problem (in
  // reader.report) or went back, or the reading never started.
  bool Failed() const override;
  // Once NextRun() has returned false: whether the reading stopped where a
  // record went back, with no problem found before it.
  bool WentBack() const;

 private:
  struct Reading;
  std::unique_ptr<Reading> reading_;
};

#endif  // SRECORD_SRECORD_IMAGE_READER_H_
