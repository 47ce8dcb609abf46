// The record object: one S-record file being read or written, the record
// at hand, and the six virtual operations a program overrides to supply
// or receive the data. The line format is in srecord_format.h.
//
// Files are text: every line written ends in CR LF (or a bare line feed, by
// choice). Reading accepts CR LF, a bare line feed or a bare CR as a line
// end, ignores whatever follows the checksum on a line, skips lines that do
// not begin with "S", and stops at the byte 1A.
//
// The library never throws and never prints except through Error().

#ifndef SRECORD_SRECORD_OBJECT_H_
#define SRECORD_SRECORD_OBJECT_H_

#include <cstdint>
#include <cstdio>
#include <memory>

#include "srecord/memory_image.h"
#include "srecord/srecord_format.h"

class SRecordLoadImageFile;
class SRecordStreamImageFile;
namespace trellic {
class SRecordBlockReader;
class SRecordImageWriter;
}  // namespace trellic

// One S-record file being read or written, and the record at hand.
//
// Derive from it and override the virtual operations one by one: OnData()
// to receive what a file holds, NextData() to supply what a file gets,
// ReadLine() and WriteLine() to read or write somewhere else than a FILE,
// Error() to report failures another way. A program that reads with the
// default ReadLine() may derive from SRecordBlockReader (below) instead,
// whose files are read faster.
//
// Results are int: non-zero for success, 0 for failure. Every failure is
// reported once through Error(), and the failing operation returns what
// Error() returned.
class SRecordFile {
 public:
  // The longest legal line, count FF, has 4 + 2 * 255 = 514 characters
  // before its line end; with the line feed and the NUL that is 516.
  static constexpr int LINE_BUFFER_SIZE = 520;

  // Allocates the line buffer and sets every field to zero (no header, no
  // trailers, data type 0, no count record, CR LF line ends, messages to
  // standard output). If the buffer cannot be had, lineBuffer stays null
  // and every file operation fails through Error() with
  // "Can not allocate line buffer".
  SRecordFile();
  // Releases the line buffer. Does not close `stream` nor free `header`.
  virtual ~SRecordFile();

  // The object owns its line buffer, which the record fields may point into.
  SRecordFile(const SRecordFile&) = delete;
  SRecordFile& operator=(const SRecordFile&) = delete;

  // Configuration for writing; the caller sets it before WriteFile().
  // Reading stores into header, headerLength and startAddress.

  // Data of the header record (type 0). Not owned. After ReadHeaderFile()
  // it points into lineBuffer: valid until this object handles its next
  // line, so give it to another object to write it.
  const uint8_t* header;
  int32_t headerLength;
  // Type of every data record written.
  int32_t dataType;
  // Types of the first and second trailer written after the data; 0: none.
  int32_t trailerType;
  int32_t trailerType2;
  // Written into the trailers; set by reading from every termination
  // record (types 7, 8 and 9).
  uint32_t startAddress;

  // LINE_BUFFER_SIZE characters, owned: the text of the current line, and
  // after reading also its decoded data bytes.
  char* lineBuffer;
  // The file bound by the current file operation; not owned between them.
  FILE* stream;

  // The current record, set by the operations below.
  int32_t recordType;
  int32_t recordLength;
  uint32_t recordAddress;
  // Points at the caller's bytes (header, NextData()) or into lineBuffer
  // (a record just read). Never freed by the library.
  const uint8_t* recordData;
  // Running sum of the record's bytes while a line is encoded or decoded.
  uint32_t checksumSum;

  // Type of a record count written after the data records and before the
  // trailers: 5 (16-bit count) or 6 (24-bit count); 0: none. It holds the
  // number of data records written; if that does not fit, the writing
  // fails with "Invalid record".
  int32_t countType;
  // LINE_END_CRLF or LINE_END_LF: how the default WriteLine() ends lines.
  int32_t lineEnd;
  // Where the default Error() prints; null: standard output.
  FILE* errorStream;
  // Reading: the line of the file, from 1, that the current record came
  // from (lines end as ReadLine() says). 0 before the first line.
  int32_t lineNumber;
  // Reading: lines that were skipped because they do not begin with "S"
  // and are not blank (comments, or a record behind a byte order mark or
  // an indent), and the first of them; counted from where lineNumber is.
  int32_t skippedLines = 0;
  int32_t firstSkippedLine = 0;

  // Reports a failure. The default prints the message to `errorStream`
  // (standard output if null) with no line end and returns 0; returning
  // non-zero makes the failing operation report success and, where it can,
  // carry on.
  virtual int Error(const char* format, ...)
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
      ;
  // Free for a derived class; nothing in the library calls it. Returns 1.
  virtual int UserHook();
  // Receives each data record read that has data. `data` points into
  // lineBuffer and is valid until this object handles its next line. The
  // result is not used. The default does nothing and returns 1.
  virtual int OnData(uint32_t address, const uint8_t* data, int32_t length);
  // Supplies the next data record to write: sets all three outputs and
  // returns non-zero, or returns 0 when there is no more. `*data` must stay
  // valid until the next call. The default has no data and returns 0. An
  // override that cannot supply its data calls FailWriting() and returns 0.
  virtual int NextData(uint32_t* address, const uint8_t** data,
                       int32_t* length);
  // Reads one line from `stream`: at most size - 1 characters, NUL-
  // terminated, and its line end (CR LF, a bare line feed or a bare CR) as
  // one line feed. A longer line comes in pieces of size - 1 characters,
  // the last one with the line feed. The byte 1A ends the input, for this
  // stream only. Returns 1 for a line or a piece, 0 at the end of the input
  // or on an error.
  //
  // It reads ahead from `stream` in blocks: what it has read ahead belongs
  // to that stream, and is dropped when ReadRecords(), ReadFile() or
  // ReadHeaderFile() returns, when `stream` changes, and when ReadRecords()
  // starts on a stream that is not the one read (another file, or another
  // position, at the same address). ReadRecord() calls in a loop of the
  // caller's keep it, so change `stream` between them, not the file behind
  // it.
  virtual int ReadLine(char* buffer, int size);
  // Writes NUL-terminated text to `stream`, each line feed as CR LF (or as
  // a bare line feed with LINE_END_LF). Returns 1, or 0 if the write fails.
  virtual int WriteLine(const char* text);

  // Appends the two digits of the low 8 bits of `value` at `cursor`,
  // advances it by 2 and adds `value` to checksumSum.
  void PutHexByte(char*& cursor, uint32_t value);

  // Encodes the current record into lineBuffer, a line feed after the
  // checksum, and hands it to WriteLine(); returns its result. A record the
  // format cannot hold is refused with "Invalid record" through Error(),
  // and nothing is written: a type outside 0-9, a negative length, a count
  // over 255, data bytes at a null pointer, or an address (of the record,
  // or of its last data byte) above AddressLimit(recordType). No address
  // is ever cut to fit.
  int WriteRecord();
  // Writes the header, the records NextData() supplies, the count record
  // (if countType is set) and the trailers to `stream`. Returns 1, or 0 as
  // soon as one line fails. (SRecordImageWriter writes its records many at
  // a time instead, straight into blocks of `stream`'s output.)
  int WriteRecords();
  // Writes the file at `path` and replaces it only when it is complete:
  // the records go into a new file in the same folder, which is renamed
  // over `path` once written and closed without error. So on every failure
  // (and if the process dies midway) `path` holds what it held before, or
  // still does not exist; a failure leaves no new file behind, a killed
  // process at most one named ".<name>.partial-XXXXXX" (<name> cut short
  // if too long; see RemovePartialOutputOnSignals()).
  //
  // - A new file gets mode 0666 less the umask; a replaced one keeps its
  //   permission bits, ACL and extended attributes (and, where allowed, its
  //   owner and group, else its group alone).
  // - A symbolic link is followed: the file it names is replaced, the link
  //   stays; a link to no file yet too: the file is made where it points.
  // - A file with other hard links is replaced under this name only: the
  //   other names keep the complete earlier file.
  // - A path that is not a regular file (a FIFO, a terminal, a device) is
  //   written in place, since it cannot be renamed. One whose kind cannot
  //   be learned (stat(2) fails) is refused.
  // - /dev/stdout, /dev/stderr, /dev/fd/N and /proc/self/fd/N name a file
  //   already open: it is written through that descriptor, as its opener
  //   set it up (">>" appends), never reopened nor renamed over.
  // - An existing file this process may not write is refused, as opening
  //   it for writing would be; so is one in a folder it may not write to,
  //   where the new file cannot be made.
  // - A file known to refuse the rename is refused before anything is
  //   written: another user's file in a sticky folder not ours either
  //   (unless this process has CAP_FOWNER), a mount point, an append-only
  //   file or folder. Other refusals of the rename fail at the end, as
  //   "Can not write file".
  //
  // The settings are checked before `path` is touched: a header of more
  // than MaxDataBytes(0) bytes, a type out of range, or a start address
  // that a trailer cannot hold fail with "Invalid record".
  // Failures: "Can not open file %s", or "Can not write file %s" when a
  // line or the close fails (not after a failure already reported).
  int WriteFile(const char* path);
  // Writes to `output`, open and positioned by the caller (standard output,
  // a pipe), which stays open; `name` is the name for messages. The
  // settings are checked first, as by WriteFile(). Failure:
  // "Can not write file %s" with `name`.
  int WriteTo(FILE* output, const char* name);
  // For a NextData() override that cannot supply its data: the writing
  // fails once NextData() returns 0, with no further message (report the
  // cause through Error() or to the caller), and WriteFile() leaves its
  // output as it was.
  void FailWriting();

  // The value of `digits` hexadecimal characters at `text`. Characters are
  // not validated: anything else contributes ch - 48, ch - 55 or ch - 87 by
  // whether it is below 'A', below 'a' or neither.
  static int32_t HexValue(const char* text, int digits);

  // Reads lines until one begins with "S", decodes it in place (recordData
  // = lineBuffer) and checks its checksum. Returns 1 for a good record, 0
  // at the end of the input. "Check sum error" and "Invalid record" (a bad
  // type digit, count or hex digit, or a line shorter than its count) go
  // through Error(): if it returns 0, so does ReadRecord(); otherwise a
  // checksum error counts as a good record and a malformed line is skipped.
  // Only the first piece of a line longer than the buffer is looked at: the
  // rest is never taken for a line of its own.
  int ReadRecord();
  // Reads the records of `stream`, hands each data record with data to
  // OnData() and keeps the address of termination records (types 7, 8, 9)
  // in startAddress. Count records (types 5, 6) are handed on only if they
  // carry data. Stops at the end of the input, at the first record of type
  // 6 or below that follows a termination record (returning 1; it is not
  // handed on), or at an error that Error() answers with 0 (returning 0).
  //
  // Every line comes through ReadLine(), the default or an override; the
  // stream then stands somewhere after the last line taken, where the
  // default's blocks ended. Only an SRecordBlockReader (below), whose
  // ReadLine() is the default and final, has its lines taken a block at a
  // time instead, with nothing of `stream` read ahead: its usual data
  // records are decoded a block at a time, and the calls, the fields and
  // lineBuffer at each call, and the line numbers are those of the
  // line-by-line way.
  int ReadRecords();
  // Opens `path`, runs ReadRecords() and closes it. For an
  // SRecordBlockReader, a long regular file is read and decoded ahead on
  // other threads (where the process may run on two processors or more).
  // Failures: "Can not open file %s", "Can not read file %s".
  int ReadFile(const char* path);
  // Reads the first record of `path` and, if it is a header, points header
  // and headerLength at its data (in lineBuffer). Returns 1 if a header was
  // taken, 0 if not; "Can not open file %s" through Error().
  int ReadHeaderFile(const char* path);

 protected:
  // For reading loops of derived classes built on ReadRecord(): a reading
  // operation starts at line 0 with nothing read ahead (unless it goes on
  // with the stream ReadRecord() was reading), and drops what it read ahead
  // when it ends.
  void StartReading();
  void EndReading();

 private:
  struct ReadAhead;
  int NoLineBuffer();
  int CheckSettings();
  int WriteBlocks();
  int WriteCount();
  bool OpenForReading(const char* path);
  int CloseAfterReading(const char* path, int result, bool failedRead = false);
  // ReadRecords(), on a stream this object opened (`ownStream`) or the
  // caller's; *failedRead tells of a read error the stream does not show.
  int ReadAllRecords(bool ownStream, bool* failedRead);
  int ReadLineByLine();
  // The lines of `stream` a block at a time, for an object whose lines are
  // the default ReadLine()'s: false, and nothing read, if that cannot start.
  bool ReadInBlocks(bool ownStream, int* result, bool* failedRead);
  // What ReadRecord() makes of the line in lineBuffer, `length` characters
  // with its line feed if it has one: false to go on to the next line,
  // true to return *result.
  bool TakeLine(size_t length, int* result);
  void DropReadAhead();

  friend class trellic::SRecordBlockReader;
  // The library's own writers, which set the four below.
  friend class trellic::SRecordImageWriter;
  friend class ::SRecordLoadImageFile;
  friend class ::SRecordStreamImageFile;

  // The runs SRecordImageWriter writes in blocks, and its bytes a record;
  // null for every other class, which writes what NextData() supplies.
  trellic::ByteSource* blockSource_ = nullptr;
  int32_t blockRecordBytes_ = 0;
  // For a source of a known extent: false if what it would supply runs
  // past FFFFFFFF, which the settings' check then refuses as an address
  // no record can hold.
  bool (*imageFits_)(const SRecordFile& self) = nullptr;
  // For a writer that knows its image: sets the types the settings leave
  // at 0 from it, before the settings are checked.
  void (*chooseTypes_)(SRecordFile& self) = nullptr;

  std::unique_ptr<ReadAhead> readAhead_;
  // Set by SRecordBlockReader alone: the lines are the default
  // ReadLine()'s, and no class can change that.
  bool defaultLines_ = false;
  // Data records written by the current WriteRecords().
  uint32_t recordsWritten_ = 0;
  // The last WriteRecord() or ReadRecord() reported a failure through
  // Error(), so the file operation around it does not report it again.
  bool recordReported_ = false;
  // FailWriting() was called during the current writing.
  bool writingFailed_ = false;
  // The last line piece ReadRecord() took did not end its line.
  bool midLine_ = false;
};

// The record object for a program that reads files with the default
// ReadLine(): the same object, with ReadLine() final, so that ReadRecords()
// and ReadFile() may take the lines a block at a time (see ReadRecords()).
// Derive from it in place of SRecordFile and override OnData() and Error()
// as before; a class that needs a ReadLine() of its own derives from
// SRecordFile, and is read a line at a time through it.
namespace trellic {

class SRecordBlockReader : public SRecordFile {
 public:
  SRecordBlockReader() { defaultLines_ = true; }
  // The default, as SRecordFile has it.
  int ReadLine(char* buffer, int size) final {
    return SRecordFile::ReadLine(buffer, size);
  }
};

}  // namespace trellic

// For a program that writes with WriteFile() or WriteBinaryFile(): makes
// SIGINT, SIGTERM and SIGHUP remove the new file being written (which the
// signal would otherwise leave as ".<name>.partial-XXXXXX"), then end the
// process by the signal's default action, so that its exit status still
// shows the signal. The library installs no handler unless this is called;
// call it once, at the start. A signal ignored then stays ignored (as under
// nohup). A handler installed before is called once the file is removed;
// if it returns, the writing goes on and fails at its end with "Can not
// write file". SIGKILL cannot be caught: it still leaves at most one such
// file.
void RemovePartialOutputOnSignals();

// For a program that ends once its output is in place, as a command does:
// from the moment WriteFile() or WriteBinaryFile() has renamed the new
// file over the path, SIGINT, SIGTERM and SIGHUP stay held on the thread
// that wrote it, so that a signal in the moment between the complete
// output and the end of the process does not end it with the signal's
// failing status; one that comes then is dropped as the process ends.
// Call it once, at the start, with RemovePartialOutputOnSignals().
void HoldSignalsOnceOutputIsInPlace();

#endif  // SRECORD_SRECORD_OBJECT_H_
