// Fixtures for the library's tests, built from its own hooks, and helpers
// for files in a temporary folder.

#ifndef TESTS_TEST_SUPPORT_H_
#define TESTS_TEST_SUPPORT_H_

#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "srecord/srecord_file.h"

namespace trellic {

namespace srecord_test {

// Records every message given to Error() and answers with `answer`.
template <typename Base>
class Reporting : public Base {
 public:
  using Base::Base;

  int Error(const char* format, ...) override
#if defined(__GNUC__)
      __attribute__((format(printf, 2, 3)))
#endif
  {
    char text[1024];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    errors.push_back(text);
    return answer;
  }

  std::vector<std::string> errors;
  int answer = 0;
};

// Collects the lines written, without their line feed; refuses the line
// numbered `failAt` (1 for the first) and every one after it.
template <typename Base>
class Capturing : public Reporting<Base> {
 public:
  using Reporting<Base>::Reporting;

  int WriteLine(const char* text) override {
    if (failAt != 0 && static_cast<int>(lines.size()) + 1 >= failAt) {
      return 0;
    }
    std::string line(text);
    if (line.empty() || line.back() != '\n') {
      lines.push_back("<no line feed> " + line);
    } else {
      line.pop_back();
      lines.push_back(line);
    }
    return 1;
  }

  std::vector<std::string> lines;
  int failAt = 0;
};

// One data record as OnData() saw it.
struct Delivered {
  uint32_t address;
  std::vector<uint8_t> data;
  bool operator==(const Delivered& other) const {
    return address == other.address && data == other.data;
  }
};
// For failure messages: "1000: 61 62 63".
void PrintTo(const Delivered& record, std::ostream* out);

// Collects what OnData() receives, and the line each record came from.
class Collecting : public Reporting<SRecordFile> {
 public:
  int OnData(uint32_t address, const uint8_t* data, int32_t length) override {
    records.push_back({address, std::vector<uint8_t>(data, data + length)});
    lines.push_back(lineNumber);
    return 1;
  }
  std::vector<Delivered> records;
  std::vector<int32_t> lines;
};

// Counts the calls of NextData() and hands each to the base class.
template <typename Base>
class CountingNextData : public Base {
 public:
  using Base::Base;

  int NextData(uint32_t* address, const uint8_t** data,
               int32_t* length) override {
    ++nextDataCalls;
    return Base::NextData(address, data, length);
  }

  int nextDataCalls = 0;
};

// What the default Error() prints, for an object that must stay of the
// library's own class (a Reporting<> would make it a derived one): point
// its errorStream at Stream().
class Messages {
 public:
  Messages();
  ~Messages();
  Messages(const Messages&) = delete;
  Messages& operator=(const Messages&) = delete;

  FILE* Stream() const { return stream_; }
  // Everything printed so far.
  std::string Text();

 private:
  char* text_ = nullptr;
  size_t size_ = 0;
  FILE* stream_ = nullptr;
};

// Each line followed by `end`.
std::string JoinLines(const std::vector<std::string>& lines,
                      const std::string& end);

// The converter's settings: an empty header, one trailer, start address 0.
void Configure(SRecordFile& file, int32_t dataType = 1,
               int32_t trailerType = 9);

// The data of `records` end to end, or nothing if a record does not start
// where the one before it ended (the first at `base`).
std::optional<std::vector<uint8_t>> Joined(
    const std::vector<Delivered>& records, uint32_t base);

std::vector<uint8_t> Bytes(const std::string& text);
// The ranges an image holds; a failed listing (memory) fails the test.
std::vector<ImageRange> HeldRanges(const MemoryImage& image);
// `value` in uppercase hexadecimal, without leading zeros.
std::string Hex(uint64_t value);
// "10-1F 30-30": the ranges an image holds, in hexadecimal.
std::string RangesOf(const MemoryImage& image);
// The text of a record line, without a line end, for fixtures too long to
// write out: the address in 2, 3 or 4 bytes by `type` (3 for 2, 6, 8; 4 for
// 3, 7), the checksum by the format's rule. Worked out here, not by the
// library. REQUIRES: `address` fits the field.
std::string RecordLine(int32_t type, uint32_t address,
                       const std::vector<uint8_t>& data);
// The text of an Intel HEX record, without a line end, for lines too long
// to write out: the checksum by the format's rule, worked out here, not by
// the library.
std::string HexLine(int type, uint32_t offset,
                    const std::vector<uint8_t>& data);
// Deterministic pseudo-random bytes.
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed);

// A small ELF32 file, little-endian (ARM), for the layouts no toolchain
// writes on its own: the ELF header, the program headers right after it
// (at offset 0x34), the sections' bytes at the file offsets given (zeros
// between), then a section name table and the section headers.
struct ElfSegment {
  uint32_t offset;
  uint32_t vaddr;
  uint32_t paddr;
  uint32_t filesz;
  uint32_t memsz;
  uint32_t type = 1;  // PT_LOAD; 4 is PT_NOTE
};
struct ElfSection {
  std::string name;
  uint32_t address;
  uint32_t offset;  // REQUIRES: past the program headers
  std::vector<uint8_t> bytes;
};
struct ElfLayout {
  uint16_t type = 2;  // ET_EXEC; 1 is ET_REL
  uint32_t entry = 0;
  std::vector<ElfSegment> segments;
  std::vector<ElfSection> sections;  // PROGBITS, SHF_ALLOC | SHF_WRITE
  // False: the sections' bytes without the section table (e_shoff 0).
  bool withSectionTable = true;
};
std::vector<uint8_t> MakeElf32(const ElfLayout& layout);

// A fresh folder, removed with everything in it when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  std::string Path(const std::string& name) const { return path_ + "/" + name; }
  std::vector<std::string> Entries() const;

 private:
  std::string path_;
};

// A tmpfs of `size` (as mount(8) takes it, "256k") mounted at a new folder
// `path`, unmounted when the object goes. Mounting needs root (or
// CAP_SYS_ADMIN): see Mounted().
class SmallDisk {
 public:
  SmallDisk(const std::string& path, const std::string& size);
  ~SmallDisk();
  SmallDisk(const SmallDisk&) = delete;
  SmallDisk& operator=(const SmallDisk&) = delete;

  bool Mounted() const { return mounted_; }
  // Why it is not mounted.
  std::string Reason() const;

 private:
  std::string path_;
  bool mounted_ = false;
  int error_ = 0;
};

// Gives this process a /dev of its own, holding only the devices null and
// full and the links stdout (to /proc/self/fd/1) and fd (to /proc/self/fd),
// so that no fault in what it writes there can change the machine's. For a
// child process: false if it cannot be had (it needs root).
bool PrivateDev();

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes);
bool WriteText(const std::string& path, const std::string& text);
// The whole file, or "<missing>" if it cannot be read.
std::string ReadText(const std::string& path);
// Everything an open stream holds, from its start.
std::string ReadStream(FILE* stream);
bool Exists(const std::string& path);

// Runs a program as a shell would, with each standard stream chosen.
struct Streams {
  // Standard input: a pipe carrying `pipeInput` if set (of any size: the
  // caller writes it while the program runs), else the file `inputPath`
  // if not empty, else /dev/null.
  const std::string* pipeInput = nullptr;
  std::string inputPath;
  // Standard output appended to this file if not empty (as ">>file"),
  // else captured into Ran::out.
  std::string outputPath;
  // Start the program with these descriptors closed (as "<&-", ">&-",
  // "2>&-").
  bool closeInput = false;
  bool closeOutput = false;
  bool closeError = false;
};

struct Ran {
  int status;       // exit status, or -1 if the program did not exit
  std::string out;  // standard output, if captured
  std::string err;  // standard error
};

Ran RunWith(const std::string& program, const std::vector<std::string>& args,
            const Streams& streams = Streams());
// Runs a peer (objcopy, srec_cat, ...); its standard output. The test
// fails, naming the command and what it printed, if the peer does.
std::string RunPeer(const std::string& program,
                    const std::vector<std::string>& args);

// The lines of `text`, without their line feeds.
std::vector<std::string> Lines(const std::string& text);

// Bytes at their addresses as ranges, one a line: the first address in 8
// uppercase hex digits, ":", the bytes as digit pairs.
std::string ByteDump(const std::map<uint32_t, uint8_t>& bytes);
// The ByteDump() of an S-record file's data records, then "start ADDRESS"
// from its termination record (S7, S8, S9) if it has one.
std::string SRecordDump(const std::string& path);

struct RunResult {
  int status;          // exit status, or -1 if the program did not exit
  std::string output;  // what it wrote on standard output
};

// Runs `program` with `args`; its standard input is /dev/null.
RunResult RunProgram(const std::string& program,
                     const std::vector<std::string>& args);
// The same with a pipe carrying `input` as its standard input.
RunResult RunProgramWithPipe(const std::string& program,
                             const std::vector<std::string>& args,
                             const std::string& input);

}  // namespace srecord_test

}  // namespace trellic

#endif  // TESTS_TEST_SUPPORT_H_
