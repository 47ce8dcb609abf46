// Intel HEX files: one record per line of text, read into a memory image
// and written from one.
//
//   :<count><offset><type><data><checksum>
//
// Every byte is two hexadecimal digits; the writer produces uppercase, the
// reader accepts either case.
//
//   count     one byte: the number of data bytes
//   offset    two bytes, most significant first: the address of the first
//             data byte within the current 64 KiB
//   type      00 data, 01 end of file, 02 extended segment address (the
//             base is the data, a 16-byte paragraph, times 16), 03 start
//             segment address (CS:IP, the start is CS * 16 + IP), 04
//             extended linear address (the data is the upper 16 bits of the
//             address), 05 start linear address (the 32-bit start)
//   checksum  the two's complement of the low 8 bits of the sum of every
//             byte before it, so that all the record's bytes add up to 0
//
// A data record's bytes lie at base + offset on. Under a linear base (04,
// or none given) byte i of a record lies at base + offset + i, past the
// next 64 KiB if the record runs on; none may run past FFFFFFFF (where some
// readers wrap to 0 and others do not). Under a segment base (02) the
// offset wraps inside its 64 KiB: a record that runs past them is refused,
// as readers place its bytes differently.

#ifndef SRECORD_IHEX_H_
#define SRECORD_IHEX_H_

#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>

#include "srecord/findings.h"
#include "srecord/memory_image.h"
#include "srecord/srecord_format.h"

namespace trellic {

// The most data bytes a record holds: its count is one byte.
constexpr int32_t IHEX_MAX_DATA_BYTES = 255;

// Reads an Intel HEX file into a MemoryImage, with every check of a file
// that goes to flash, each problem with its line: checksums, counts that do
// not match the line, a type other than 00 to 05, address and start records
// of the wrong length, records after the end-of-file record, data that runs
// past the 64 KiB of a segment base or past FFFFFFFF, records that put
// different bytes at one address (the same bytes twice are accepted), lines
// that are neither blank nor records. A file without an end-of-file record,
// and one whose end-of-file record has an address, are warnings. Lines end
// as in S-record files (CR LF, LF or CR), and the byte 1A ends the text;
// what pads a file after its end (more bytes 1A after the first, NUL bytes
// after the end-of-file record) is nothing.
class IntelHexReader {
 public:
  IntelHexReader();
  ~IntelHexReader();
  IntelHexReader(const IntelHexReader&) = delete;
  IntelHexReader& operator=(const IntelHexReader&) = delete;

  // Stop at the first problem, or read on and report every finding.
  bool stopAtProblem = true;
  // The input's name in `image`, for the origins of its bytes; empty: "-".
  std::string inputName;

  // Reads `input` (the caller's, not closed) into `image`. Returns 1 if the
  // file has no problem, 0 if it has one. Reading again starts anew.
  int ReadImage(FILE* input);

  // Results.
  MemoryImage image;
  FindingList report;
  // The start address, if any: the first start record's (03: CS * 16 +
  // IP; 05: as it is), on startLine; in a file with none, the end-of-file
  // record's address if it is not 0 (an old form of the start, with a
  // warning).
  bool hasStart = false;
  uint32_t startAddress = 0;
  int32_t startLine = 0;
  // The first start record after that whose address differs from it: its
  // line (0: none) and its address. Two start addresses are the caller's
  // to refuse, or to leave both unused; the same one twice is nothing.
  int32_t otherStartLine = 0;
  uint32_t otherStartAddress = 0;
  // Data records read; the end-of-file record's line (0: none).
  uint32_t dataRecords = 0;
  int32_t endLine = 0;
  int32_t lineNumber = 0;

 private:
  friend class IntelHexFileSource;
  // The reading's own pieces, in the library's source: the readings that
  // pass the bytes on instead of holding them.
  struct Internals;
  struct State;
  // Reads `input` with `state` (made by Internals::Read()).
  int Read(FILE* input, State& state);
  void Record(State& state, const char* text, size_t length, bool cut);
  bool Extend(State& state, const char* text, size_t length, int32_t line);
  size_t TakeRun(State& state, const char* text, size_t available);
  // A start record's address, on lineNumber.
  void Start(uint32_t address);

  // The end-of-file record's address (0: none, or 0).
  uint32_t endAddress_ = 0;
  // Passing the bytes on: whether a record went back.
  bool wentBack_ = false;
};

// The data of an Intel HEX file as a ByteSource, read on a second thread
// while its runs are taken: for writing the file in another format as it
// is read, in the memory of a few blocks, with every check and finding of
// ReadImage(). The records must ascend, each above every byte before it;
// the first one that does not stops the reading (WentBack()), and such a
// file is read into an image instead (ReadImage()).
class IntelHexFileSource : public ByteSource {
 public:
  IntelHexFileSource();
  // Stops the reading, if it is under way, and waits for its thread.
  ~IntelHexFileSource() override;
  IntelHexFileSource(const IntelHexFileSource&) = delete;
  IntelHexFileSource& operator=(const IntelHexFileSource&) = delete;

  // Set up before Start(), as for ReadImage(). Its results (report,
  // hasStart, startAddress and the rest) are whole once NextRun() has
  // returned false; its image holds no bytes.
  IntelHexReader reader;

  // Starts reading `input` (the caller's, not closed, and left alone until
  // NextRun() has returned false) on a second thread. False, with nothing
  // read, if the thread or the memory for its blocks cannot be had, if it
  // was started before, or if a thread does not pay (a small regular file,
  // or threads turned off with TRELLIC_THREADS=1): such a file is read
  // into an image instead.
  bool Start(FILE* input);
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

// What the last records of an Intel HEX file say, for a writer that needs
// the highest address before the first record (S-records choose their
// address width by it): a guess from the text alone, which the caller
// checks against what the reading finds.
struct IntelHexEnd {
  // The highest address was found: the last byte of the last data record,
  // under the last address record before it (which is the highest address
  // of a file whose records ascend); or that the file holds no data.
  bool known = false;
  bool hasData = false;
  uint32_t highest = 0;
  // The address of the last start record among the lines read, which is
  // the file's last; if none is, one may come before them. With none among
  // them, the end-of-file record's address if it is not 0.
  bool hasStart = false;
  uint32_t start = 0;
};

// The bytes from the end of a file that GuessIntelHexEnd() reads at first,
// and at most, twice as many each time it reads again: an address record
// comes every 64 KiB of data, about 180 KiB of text in records of 16 bytes
// (850 KiB in records of one); a file with no data under a known address
// in its last 4 MiB is not guessed at.
constexpr uint64_t IHEX_END_FIRST_READ = uint64_t{256} << 10;
constexpr uint64_t IHEX_END_MOST_READ = uint64_t{4} << 20;

// Reads the end of the regular file `fd` (its text beginning at offset
// `from`) without moving its offset, and guesses what its last records
// say (see IntelHexEnd). Lines that are not sound records are passed over.
// False if the file cannot be read.
bool GuessIntelHexEnd(int fd, int64_t from, IntelHexEnd* end);

// Segment addresses (02, 03) reach the first 1 MiB only, as the 8086 that
// they were made for: the writer refuses data or a start from here on.
constexpr uint32_t IHEX_SEGMENT_LIMIT = 0x100000;

// Writes the bytes of a ByteSource as an Intel HEX file: data records of
// `recordBytes` bytes cut from the start of each range, none crossing a
// 64 KiB boundary; an extended linear address record (04) before the first
// record of each 64 KiB that is not the first; a start linear address
// record (05) if hasStart; the end-of-file record. Lines end as `lineEnd`
// says (CR LF by default).
//
// With segmentAddressing, an extended segment address record (02) takes
// the place of each 04: its segment is the 64 KiB's first address / 16
// (1000 for 10000 to 1FFFF), so that a record's offsets stay within
// 0..FFFF and the cut at each 64 KiB keeps every record inside its
// segment's window; and a start segment address record (03) the place of
// the 05: CS = (start / 16) & F000, IP = start & FFFF (as objcopy writes
// it: CS * 16 + IP is the start). Data or a start at or above
// IHEX_SEGMENT_LIMIT fails the writing, with SEGMENT_DATA_TOO_HIGH or
// SEGMENT_START_TOO_HIGH in `findings`; WriteFile() then leaves `path` as
// it was, and WriteTo() may have written records before the data that
// fails (a start given before the writing fails it before any).
class IntelHexWriter {
 public:
  // The source stays the caller's and must outlive the writer; it is read
  // once.
  explicit IntelHexWriter(ByteSource& source);

  // 1 to IHEX_MAX_DATA_BYTES.
  int32_t recordBytes = 16;
  int32_t lineEnd = LINE_END_CRLF;
  // 02 and 03 records instead of 04 and 05 (see above).
  bool segmentAddressing = false;
  // Read once the source has given its last run: a source that learns the
  // start address as it ends (a file written as it is read) may set them
  // then.
  bool hasStart = false;
  uint32_t startAddress = 0;

  // Writes `path`, replaced only when complete as SRecordFile::WriteFile()
  // does, or an open `output` (`name` for messages). Returns 1, or 0 with
  // the failure in `findings`: "Can not open file %s", "Can not write file
  // %s", "memory error", an address segment addressing does not reach; a
  // source that fails (a read error) fails the
  // writing with no finding of its own (SourceFailed()).
  int WriteFile(const char* path);
  int WriteTo(FILE* output, const char* name);
  bool SourceFailed() const { return source_.Failed(); }

  FindingList findings;

 private:
  ByteSource& source_;
};

}  // namespace trellic

#endif  // SRECORD_IHEX_H_
