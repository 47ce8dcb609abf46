/*
 * Builds test input and turns results into values that are easy to compare. Record lines and ELF
 * files are put together byte by byte from their formats, without calling the code under test, so
 * that they can serve as independent expectations. Programs are started with chosen standard
 * streams, and their output passes through files in a temporary directory before it is returned as
 * text. Dumps bring S-record files into one sorted form, so files with different record lengths or
 * order can be compared. Temporary directories, mounts and memory streams are released by their
 * destructors.
 */
#include "tests/test_support.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <spawn.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

// Handed to posix_spawn so that started programs inherit the environment of the test.
extern char** environ;

namespace trellic {
namespace srecord_test {

// Sets an empty header, the given data and trailer types, no second trailer and start address 0.
// Tests change single fields afterwards.
void Configure(SRecordFile& file, int32_t dataType, int32_t trailerType) {
  // Static, because the file object keeps the pointer after this function has returned.
  static const uint8_t kEmpty[1] = {0};
  file.header = kEmpty;
  file.headerLength = 0;
  file.dataType = dataType;
  file.trailerType = trailerType;
  file.trailerType2 = 0;
  file.startAddress = 0;
}

// GoogleTest finds this function by its name and argument type and uses it to print records in
// failure messages. Address 100 hex with the bytes 01 and AB prints as 100: 01 AB.
void PrintTo(const Delivered& record, std::ostream* out) {
  char text[12];
  std::snprintf(text, sizeof text, "%X:", record.address);
  *out << text;
  for (const uint8_t byte : record.data) {
    std::snprintf(text, sizeof text, " %02X", byte);
    *out << text;
  }
}

// Joins the records' data if they follow one another without a gap or overlap, starting at base.
// With base 100 hex and a first record of 16 bytes, the second must be at 110. No records give an
// empty vector, which is different from the nullopt for a break in the sequence.
std::optional<std::vector<uint8_t>> Joined(
    const std::vector<Delivered>& records, uint32_t base) {
  std::vector<uint8_t> bytes;
  for (const auto& record : records) {
    if (record.address != base + bytes.size()) {
      return std::nullopt;
    }
    bytes.insert(bytes.end(), record.data.begin(), record.data.end());
  }
  return bytes;
}

// The stream writes into memory that it allocates itself, and stores the buffer's place and size
// in text_ and size_. Without a stream the object is of no use, so a failure ends the test
// program.
Messages::Messages() : stream_(open_memstream(&text_, &size_)) {
  if (stream_ == nullptr) {
    std::perror("open_memstream");
    std::abort();
  }
}

// The stream must be closed first, since closing may still write to the buffer. The buffer then
// belongs to the caller and has to be freed.
Messages::~Messages() {
  std::fclose(stream_);
  std::free(text_);
}

std::string Messages::Text() {
  // text_ and size_ are up to date only after a flush, and later writes may move the buffer, so
  // the text is copied out.
  std::fflush(stream_);
  return std::string(text_, size_);
}

// The ending follows every line, the last one included, as in a complete file.
std::string JoinLines(const std::vector<std::string>& lines,
                      const std::string& end) {
  std::string text;
  for (const auto& line : lines) {
    text += line + end;
  }
  return text;
}

std::vector<ImageRange> HeldRanges(const MemoryImage& image) {
  std::vector<ImageRange> ranges;
  // A failed listing marks the test as failed but does not stop it; the caller then gets whatever
  // ranges were filled in.
  EXPECT_TRUE(image.Ranges(&ranges)) << "the ranges could not be listed";
  return ranges;
}

// Upper-case digits without leading zeros; 0 gives a single 0.
std::string Hex(uint64_t value) {
  char text[24];
  std::snprintf(text, sizeof text, "%llX",
                static_cast<unsigned long long>(value));
  return text;
}

// Ranges appear as first-last in hex with one space between them, such as 0-F 20-2F. An image
// without ranges gives an empty string.
std::string RangesOf(const MemoryImage& image) {
  std::string text;
  for (const ImageRange& range : HeldRanges(image)) {
    text +=
        (text.empty() ? "" : " ") + Hex(range.first) + "-" + Hex(range.last);
  }
  return text;
}

std::vector<uint8_t> Bytes(const std::string& text) {
  return std::vector<uint8_t>(text.begin(), text.end());
}

// Works out the expected line of an S-record. Type 1, address 0 and the bytes of abc give
// S1060000616263D3. The count is not checked, so the caller must keep address, data and checksum
// within 255 bytes.
std::string RecordLine(int32_t type, uint32_t address,
                       const std::vector<uint8_t>& data) {
  // Types 2, 6 and 8 have three address bytes, 3 and 7 have four, and the others two.
  const int addressBytes = type == 2 || type == 6 || type == 8 ? 3
                           : type == 3 || type == 7            ? 4
                                                               : 2;
  std::vector<uint32_t> bytes = {
      static_cast<uint32_t>(addressBytes + data.size() + 1)};
  // The address goes out high byte first. Bits above the width of the type are dropped here.
  for (int i = addressBytes - 1; i >= 0; --i) {
    bytes.push_back((address >> (8 * i)) & 0xFF);
  }
  bytes.insert(bytes.end(), data.begin(), data.end());
  uint32_t sum = 0;
  for (const uint32_t byte : bytes) {
    sum += byte;
  }
  // The checksum is the one's complement of the low byte of the sum, which so far covers count,
  // address and data.
  bytes.push_back(~sum & 0xFF);
  std::string line = "S" + std::to_string(type);
  char digits[3];
  for (const uint32_t byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    line += digits;
  }
  return line;
}

// Works out an Intel HEX line: count, 16-bit offset, type, data and checksum. Type 0, offset 100
// hex and the bytes 01 02 sum to 06 and give :020100000102FA.
std::string HexLine(int type, uint32_t offset,
                    const std::vector<uint8_t>& data) {
  std::vector<uint32_t> bytes = {static_cast<uint32_t>(data.size()),
                                 (offset >> 8) & 0xFF, offset & 0xFF,
                                 static_cast<uint32_t>(type)};
  bytes.insert(bytes.end(), data.begin(), data.end());
  uint32_t sum = 0;
  for (const uint32_t byte : bytes) {
    sum += byte;
  }
  // Two's complement, so that all bytes of the line add up to 0 in the low byte. The outer mask
  // turns 100 hex into 00 when the sum already ends in 00.
  bytes.push_back((0x100 - (sum & 0xFF)) & 0xFF);
  std::string line = ":";
  char digits[3];
  for (const uint32_t byte : bytes) {
    std::snprintf(digits, sizeof digits, "%02X", byte);
    line += digits;
  }
  return line;
}

// Lays out a little-endian 32-bit ELF file: header, program headers, section contents at their own
// offsets, section names and then the section table. The headers are filled in after the contents,
// so a section offset must be at least 52 + 32 * segments, or its bytes are overwritten; with two
// segments that is 116.
std::vector<uint8_t> MakeElf32(const ElfLayout& layout) {
  std::vector<uint8_t> file;
  // Stores a value low byte first and grows the file with zeros when the field lies past its end.
  const auto put = [&file](size_t at, uint32_t value, int size) {
    if (file.size() < at + static_cast<size_t>(size)) {
      file.resize(at + static_cast<size_t>(size), 0);
    }
    for (int i = 0; i < size; ++i) {
      file[at + static_cast<size_t>(i)] =
          static_cast<uint8_t>(value >> (8 * i));
    }
  };
  // The header's fixed part: magic, ELFCLASS32, ELFDATA2LSB, EV_CURRENT.
  file = {0x7F, 'E', 'L', 'F', 1, 1, 1};
  file.resize(52 + 32 * layout.segments.size(), 0);
  // Sections may come in any order and leave gaps, because the file grows to the end of each one
  // and gaps stay zero.
  for (const ElfSection& section : layout.sections) {
    if (file.size() < section.offset + section.bytes.size()) {
      file.resize(section.offset + section.bytes.size(), 0);
    }
    std::copy(section.bytes.begin(), section.bytes.end(),
              file.begin() + section.offset);
  }
  // The names: "", each section's, ".shstrtab".
  std::vector<uint32_t> nameAt;
  const uint32_t names = static_cast<uint32_t>(file.size());
  // Offset 0 in the name table is the empty name, which the all-zero section 0 refers to.
  file.push_back(0);
  for (const ElfSection& section : layout.sections) {
    // Name offsets count from the start of the table. With .text as the first section, its name is
    // at 1 and the next name at 7.
    nameAt.push_back(static_cast<uint32_t>(file.size()) - names);
    file.insert(file.end(), section.name.begin(), section.name.end());
    file.push_back(0);
  }
  const uint32_t tableName = static_cast<uint32_t>(file.size()) - names;
  const std::string shstrtab = ".shstrtab";
  file.insert(file.end(), shstrtab.begin(), shstrtab.end());
  file.push_back(0);
  const uint32_t namesSize = static_cast<uint32_t>(file.size()) - names;
  // Rounds up to a multiple of 4 so that the section table is aligned: 61 becomes 64.
  file.resize((file.size() + 3) & ~size_t{3}, 0);
  const bool table = layout.withSectionTable && !layout.sections.empty();
  const auto shoff = static_cast<uint32_t>(file.size());
  // Two more than the given sections: the empty section 0 and the name table at the end.
  const auto count = static_cast<uint32_t>(layout.sections.size() + 2);

  put(16, layout.type, 2);
  put(18, 0x28, 2);  // EM_ARM
  put(20, 1, 4);     // e_version
  put(24, layout.entry, 4);
  put(28, layout.segments.empty() ? 0 : 52, 4);  // e_phoff
  put(32, table ? shoff : 0, 4);
  put(36, 0x05000000, 4);  // e_flags: EABI 5
  put(40, 52, 2);          // e_ehsize
  put(42, 32, 2);          // e_phentsize
  put(44, static_cast<uint32_t>(layout.segments.size()), 2);
  put(46, 40, 2);  // e_shentsize
  put(48, table ? count : 0, 2);
  put(50, table ? count - 1 : 0, 2);  // e_shstrndx: the name table, last
  // The segment values are copied as they are and not compared with the file's size or the
  // sections, so a test can describe contradictory layouts too.
  for (size_t i = 0; i < layout.segments.size(); ++i) {
    const ElfSegment& segment = layout.segments[i];
    const size_t at = 52 + 32 * i;
    put(at, segment.type, 4);
    put(at + 4, segment.offset, 4);
    put(at + 8, segment.vaddr, 4);
    put(at + 12, segment.paddr, 4);
    put(at + 16, segment.filesz, 4);
    put(at + 20, segment.memsz, 4);
    put(at + 24, 7, 4);  // p_flags: R W X
    put(at + 28, 4, 4);  // p_align
  }
  if (!table) {
    return file;
  }
  // Section 0 is all zeros.
  size_t at = shoff + 40;
  for (size_t i = 0; i < layout.sections.size(); ++i, at += 40) {
    const ElfSection& section = layout.sections[i];
    put(at, nameAt[i], 4);
    put(at + 4, 1, 4);  // SHT_PROGBITS
    put(at + 8, 3, 4);  // SHF_WRITE | SHF_ALLOC
    put(at + 12, section.address, 4);
    put(at + 16, section.offset, 4);
    put(at + 20, static_cast<uint32_t>(section.bytes.size()), 4);
    put(at + 32, 1, 4);  // sh_addralign
  }
  put(at, tableName, 4);
  put(at + 4, 3, 4);  // SHT_STRTAB
  put(at + 16, names, 4);
  put(at + 20, namesSize, 4);
  // Writing this zero brings the file to its full length. Without it the last entry would end
  // after 24 of its 40 bytes.
  put(at + 36, 0, 4);  // sh_entsize, the table's last field
  return file;
}

// The same size and seed give the same bytes in every run, so a failure can be repeated.
std::vector<uint8_t> RandomBytes(size_t size, uint32_t seed) {
  std::vector<uint8_t> bytes(size);
  // The added 1 keeps seed 0 from giving state 0, which xorshift cannot leave.
  uint32_t state = seed * 2654435761u + 1;
  for (auto& byte : bytes) {
    // xorshift32
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    byte = static_cast<uint8_t>(state >> 24);
  }
  return bytes;
}

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr ? base : "/tmp") + "/srecord-test-XXXXXX";
  // mkdtemp replaces the six X in place, so it needs a writable string, and the finished name is
  // read from that same string.
  if (mkdtemp(pattern.data()) == nullptr) {
    std::perror("mkdtemp");
    std::abort();
  }
  path_ = pattern;
}

TempDir::~TempDir() {
  // Passing an error code keeps remove_all from throwing file system errors out of a destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

// The directory iterator gives no particular order, so a caller that expects several names should
// not rely on one.
std::vector<std::string> TempDir::Entries() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) {
    names.push_back(entry.path().filename().string());
  }
  return names;
}

// Creates the directory and mounts a tmpfs of limited size on it, so that a full disk can be
// tested. Mounting needs privileges; if either step fails, the error number is kept for Reason. A
// directory that already exists counts as a failure.
SmallDisk::SmallDisk(const std::string& path, const std::string& size)
    : path_(path) {
  if (mkdir(path.c_str(), 0700) != 0) {
    error_ = errno;
    return;
  }
  mounted_ =
      mount("tmpfs", path.c_str(), "tmpfs", 0, ("size=" + size).c_str()) == 0;
  error_ = mounted_ ? 0 : errno;
}

SmallDisk::~SmallDisk() {
  if (mounted_) {
    // A lazy unmount works even while files on the disk are still open. The directory itself
    // stays.
    umount2(path_.c_str(), MNT_DETACH);
  }
}

std::string SmallDisk::Reason() const { return std::strerror(error_); }

// Replaces /dev for the calling process with a small tmpfs that holds a few entries. The mounts
// are made private before /dev is covered, or the change could spread to the parent namespace. The
// steps stop at the first failure and earlier ones are not undone, so this belongs in a process
// that ends afterwards.
bool PrivateDev() {
  return unshare(CLONE_NEWNS) == 0 &&
         mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
         mount("tmpfs", "/dev", "tmpfs", 0, "size=64k") == 0 &&
         mknod("/dev/null", S_IFCHR | 0666, makedev(1, 3)) == 0 &&
         mknod("/dev/full", S_IFCHR | 0666, makedev(1, 7)) == 0 &&
         symlink("/proc/self/fd/1", "/dev/stdout") == 0 &&
         symlink("/proc/self/fd", "/dev/fd") == 0;
}

bool WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool WriteText(const std::string& path, const std::string& text) {
  return WriteBytes(path, Bytes(text));
}

// Reads in binary, so CR LF stays visible. A file that cannot be opened gives a marker text, which
// tells it from an empty one.
std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    return "<missing>";
  }
  return std::string(std::istreambuf_iterator<char>(in), {});
}

std::string ReadStream(FILE* stream) {
  std::string text;
  // Reads from the start wherever the stream stood, and leaves it at the end.
  std::rewind(stream);
  char block[65536];
  size_t n = 0;
  while ((n = std::fread(block, 1, sizeof block, stream)) > 0) {
    text.append(block, n);
  }
  return text;
}

bool Exists(const std::string& path) {
  // Looks at the link itself, so a symbolic link whose target is gone still counts as existing.
  return std::filesystem::exists(std::filesystem::symlink_status(path));
}

// Starts a program, feeds it, waits for it and returns its exit status and output. Output goes to
// files and not to pipes, so the whole input can be written before any output is read without both
// sides blocking each other. Status -1 means that it did not start or did not exit normally.
Ran RunWith(const std::string& program, const std::vector<std::string>& args,
            const Streams& streams) {
  // Holds the captured output and is removed on return, so both files have to be read before that.
  TempDir scratch;
  const std::string outPath = scratch.Path("stdout");
  const std::string errPath = scratch.Path("stderr");
  // The program may exit before it reads: a write must not kill the test.
  std::signal(SIGPIPE, SIG_IGN);
  int pipeEnds[2] = {-1, -1};
  if (streams.pipeInput != nullptr && pipe(pipeEnds) != 0) {
    return {-1, "<pipe failed>", ""};
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // A closed input takes precedence over a pipe, and a pipe over an input file. With none of them
  // the program reads from /dev/null.
  if (streams.closeInput) {
    posix_spawn_file_actions_addclose(&actions, 0);
  } else if (streams.pipeInput != nullptr) {
    // The child runs these steps in the order they were added: the read end becomes its input,
    // then both original ends are closed. If it kept the write end, it would never see the end of
    // its own input.
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[0]);
    posix_spawn_file_actions_addclose(&actions, pipeEnds[1]);
  } else {
    posix_spawn_file_actions_addopen(
        &actions, 0,
        streams.inputPath.empty() ? "/dev/null" : streams.inputPath.c_str(),
        O_RDONLY, 0);
  }
  if (streams.closeOutput) {
    posix_spawn_file_actions_addclose(&actions, 1);
  } else if (!streams.outputPath.empty()) {
    // Opened for appending, so what the file already holds is kept.
    posix_spawn_file_actions_addopen(&actions, 1, streams.outputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0600);
  } else {
    posix_spawn_file_actions_addopen(&actions, 1, outPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  if (streams.closeError) {
    posix_spawn_file_actions_addclose(&actions, 2);
  } else {
    posix_spawn_file_actions_addopen(&actions, 2, errPath.c_str(),
                                     O_WRONLY | O_CREAT | O_TRUNC, 0600);
  }
  // The pointers refer to strings owned by the caller, which outlive the spawn call. The list must
  // end with a null pointer.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr,
                                  argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (streams.pipeInput != nullptr) {
    // With the parent's read end closed, a write fails once the program has gone, which ends the
    // loop below.
    close(pipeEnds[0]);
    if (spawned == 0) {
      const std::string& input = *streams.pipeInput;
      size_t done = 0;
      // One write may take only part of the input, so the loop goes on from where it stopped.
      while (done < input.size()) {
        const ssize_t wrote =
            write(pipeEnds[1], input.data() + done, input.size() - done);
        if (wrote <= 0) {
          break;  // the program stopped reading
        }
        done += static_cast<size_t>(wrote);
      }
    }
    // This gives the program its end of input. It must happen before waitpid, or a program that
    // reads to the end would wait forever.
    close(pipeEnds[1]);
  }
  if (spawned != 0) {
    return {-1, "<spawn failed>", ""};
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  const int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  const std::string out = ReadText(outPath);
  const std::string err = ReadText(errPath);
  // A stream that was closed or sent elsewhere leaves no scratch file, and the marker from
  // ReadText then becomes an empty string.
  return {status, out == "<missing>" ? "" : out, err == "<missing>" ? "" : err};
}

// A line feed at the end does not add an empty line, and a CR stays part of its line.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

RunResult RunProgram(const std::string& program,
                     const std::vector<std::string>& args) {
  const Ran ran = RunWith(program, args);
  return {ran.status, ran.out};
}

RunResult RunProgramWithPipe(const std::string& program,
                             const std::vector<std::string>& args,
                             const std::string& input) {
  Streams streams;
  streams.pipeInput = &input;
  const Ran ran = RunWith(program, args, streams);
  return {ran.status, ran.out};
}

// For programs that are expected to succeed: any other status fails the test and shows the command
// line with its output. The output is returned either way.
std::string RunPeer(const std::string& program,
                    const std::vector<std::string>& args) {
  const Ran ran = RunWith(program, args);
  std::string line = program;
  for (const auto& arg : args) {
    line += " " + arg;
  }
  EXPECT_EQ(ran.status, 0) << line << ": " << ran.out << ran.err;
  return ran.out;
}

namespace {

// Expects digits at the given place; std::stoul throws when it finds none.
unsigned HexValue(const std::string& text, size_t at, size_t digits) {
  return static_cast<unsigned>(
      std::stoul(text.substr(at, digits), nullptr, 16));
}

}  // namespace

// Reduces an S-record file to its bytes by address, plus the start address if there is a trailer.
// Checksums are not compared. Where records overlap, the later one wins.
std::string SRecordDump(const std::string& path) {
  std::map<uint32_t, uint8_t> bytes;
  std::string start;
  for (std::string line : Lines(ReadText(path))) {
    if (!line.empty() && line.back() == '\r') {
      line.pop_back();
    }
    if (line.size() < 4 || line[0] != 'S') {
      continue;
    }
    const int type = line[1] - '0';
    const size_t count = HexValue(line, 2, 2);
    if (type >= 1 && type <= 3) {
      // Types 1, 2 and 3 have 2, 3 and 4 address bytes.
      const size_t width = static_cast<size_t>(type) + 1;
      uint32_t address = HexValue(line, 4, 2 * width);
      // i numbers the bytes after the count, and the last of them, the checksum, is left out. For
      // S1060000616263D3 the count is 6 and i runs from 2 to 4, reading 61, 62 and 63.
      for (size_t i = width; i + 1 < count; ++i) {
        bytes[address++] =
            static_cast<uint8_t>(HexValue(line, 2 + 2 * (i + 1), 2));
      }
    } else if (type >= 7 && type <= 9) {
      // 11 - type gives the address bytes of a trailer: 4 for type 7, 3 for type 8 and 2 for type
      // 9.
      char text[16];
      std::snprintf(text, sizeof text, "%08X",
                    HexValue(line, 4, 2 * static_cast<size_t>(11 - type)));
      start = text;
    }
  }
  const std::string dump = ByteDump(bytes);
  return start.empty() ? dump : dump + "start " + start + "\n";
}

// Writes one line for each unbroken run of addresses: the first address, a colon and the bytes.
// The map is sorted, so a gap shows as an address other than the expected next one.
std::string ByteDump(const std::map<uint32_t, uint8_t>& bytes) {
  std::string dump;
  // No 32-bit address equals this value, so the first byte starts a line. The 64-bit type also
  // keeps the address after FFFFFFFF from wrapping to 0.
  uint64_t next = ~uint64_t{0};
  for (const auto& [address, byte] : bytes) {
    char text[16];
    if (address != next) {
      std::snprintf(text, sizeof text, "%s%08X:", dump.empty() ? "" : "\n",
                    address);
      dump += text;
    }
    std::snprintf(text, sizeof text, "%02X", byte);
    dump += text;
    next = uint64_t{address} + 1;
  }
  if (!dump.empty()) {
    dump += "\n";
  }
  return dump;
}

}  // namespace srecord_test

}  // namespace trellic
