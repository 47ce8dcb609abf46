// Where the records go and what is left there: WriteFile() replaces its
// output only once the new file is complete, keeps the mode, the owner, the
// ACL, the extended attributes, the links and the other names of what it
// replaces, writes in place what cannot be renamed, refuses first what it
// could not rename over, removes its new file on a signal when asked to,
// and WriteTo() writes an open stream. Expected lines are worked out by
// hand; the checksum is the one's complement of the low byte of count +
// address bytes + data bytes.

#include "src/io/replacing_output.h"

#include <fcntl.h>
#include <grp.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "srecord/srecord_file.h"
#include "tests/test_support.h"

namespace trellic {

namespace srecord_test {
namespace {

const std::vector<uint8_t> kAbc = Bytes("abc");
// "abc" at 0 in S1 with an S9 trailer at 0. Header: 03 + 00 + 00 = 03,
// complement FC. Data: 06 + 61 + 62 + 63 = 12C, complement of 2C is D3.
const std::string kAbcRecords =
    "S0030000FC\r\nS1060000616263D3\r\nS9030000FC\r\n";
// What a path held before, with bytes a text conversion would spoil.
const std::string kEarlier("earlier\r\n\0\xff\x1a end", 16);

// The names in `folder`, sorted.
std::vector<std::string> Listing(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

// Names in `folder` that start with a dot: where a temporary file would be.
std::vector<std::string> Hidden(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& name : Listing(folder)) {
    if (name[0] == '.') {
      names.push_back(name);
    }
  }
  return names;
}

ino_t InodeOf(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 ? info.st_ino : 0;
}

std::string Concatenated(const std::vector<std::string>& messages) {
  std::string text;
  for (const auto& message : messages) {
    text += message;
  }
  return text;
}

struct Outcome {
  int result;
  std::string message;  // what Error() was given, one after the other
};

// The two ways the library writes: the library's own class, which writes
// blocks of records straight to the descriptor, and a derived class, which
// goes through NextData() and WriteLine() record by record.
const struct {
  const char* name;
  bool derived;
} kWriters[] = {{"block writing", false}, {"record by record", true}};

// Writes "abc" as kAbcRecords with `write`.
Outcome WriteAbc(bool derived, const std::function<int(SRecordFile&)>& write) {
  if (derived) {
    Reporting<SRecordLoadImageFile> file(0, kAbc.data(), 3);
    Configure(file);
    const int result = write(file);
    return {result, Concatenated(file.errors)};
  }
  SRecordLoadImageFile file(0, kAbc.data(), 3);
  Configure(file);
  Messages messages;
  file.errorStream = messages.Stream();
  const int result = write(file);
  return {result, messages.Text()};
}

std::function<int(SRecordFile&)> ToFile(const std::string& path) {
  return [path](SRecordFile& file) { return file.WriteFile(path.c_str()); };
}

// Refuses the line numbered failAt (1 for the first); with fullAfter, puts
// /dev/full under the stream's descriptor once that line is written, so
// that the close fails as on a full disk. Lines go through the default
// WriteLine() to the file.
template <typename Base>
class FailingOutput : public Reporting<Base> {
 public:
  using Reporting<Base>::Reporting;

  int WriteLine(const char* text) override {
    ++linesSeen;
    if (linesSeen == failAt) {
      return 0;
    }
    const int result = Base::WriteLine(text);
    if (linesSeen == fullAfter) {
      const int full = open("/dev/full", O_WRONLY | O_CLOEXEC);
      if (full < 0 || dup2(full, fileno(this->stream)) < 0) {
        ADD_FAILURE() << "cannot put /dev/full under the stream";
      }
      close(full);
    }
    return result;
  }

  int failAt = 0;
  int fullAfter = 0;
  int linesSeen = 0;
};

// Forty bytes 55 from 0 in records of 16, with trailers S9 and S8 at 0:
// six lines.
std::string FortyRecords() {
  const std::string sixteen(32, '5');
  return JoinLines(
      {"S0030000FC",
       // 13 + 00 + 00 + 16 * 55 (550) = 563, complement of 63 is 9C.
       "S1130000" + sixteen + "9C",
       // 13 + 00 + 10 + 550 = 573, complement of 73 is 8C.
       "S1130010" + sixteen + "8C",
       // 0B + 00 + 20 + 8 * 55 (2A8) = 2D3, complement of D3 is 2C.
       "S10B0020" + std::string(16, '5') + "2C",
       // 03 + 00 + 00 = 03, complement FC.
       "S9030000FC",
       // 04 + 00 + 00 + 00 = 04, complement FB.
       "S804000000FB"},
      "\r\n");
}

// Each line of the writing fails in turn, and then the close: the path
// holds what it held before, byte for byte and the same file, and nothing
// else is left in its folder. The same for a path that is also the input,
// read whole first or read as it is written.
TEST(ReplaceTest, AFailedWritingLeavesThePathAsItWas) {
  const std::vector<uint8_t> image(40, 0x55);
  const std::string imageText(image.begin(), image.end());
  const struct {
    const char* name;
    int failAt;
    int fullAfter;
  } failures[] = {
      {"nothing fails", 0, 0},       {"the header line", 1, 0},
      {"the first data line", 2, 0}, {"the second data line", 3, 0},
      {"the last data line", 4, 0},  {"the first trailer", 5, 0},
      {"the second trailer", 6, 0},  {"the close", 0, 6},
  };
  enum Output {
    OVER_A_FILE,
    NEW_FILE,
    SAME_PATH_READ_FIRST,
    SAME_PATH_STREAMED
  };
  const struct {
    const char* name;
    Output output;
  } outputs[] = {
      {"separate output over a file", OVER_A_FILE},
      {"separate new output", NEW_FILE},
      {"same path, input read first", SAME_PATH_READ_FIRST},
      {"same path, input streamed", SAME_PATH_STREAMED},
  };
  for (const auto& o : outputs) {
    for (const auto& f : failures) {
      const std::string name = std::string(o.name) + ", " + f.name;
      TempDir dir;
      const bool sameFile = o.output >= SAME_PATH_READ_FIRST;
      const std::string file = sameFile ? "fw.bin" : "out.srec";
      const std::string path = dir.Path(file);
      // ReadText()'s answer when there is no file.
      std::string before = "<missing>";
      if (o.output == OVER_A_FILE) {
        before = kEarlier;
      } else if (sameFile) {
        before = imageText;
      }
      if (before != "<missing>") {
        ASSERT_TRUE(WriteText(path, before)) << name;
      }
      const ino_t inode = InodeOf(path);

      auto run = [&](auto& writer) {
        Configure(writer);
        writer.trailerType2 = 8;
        writer.failAt = f.failAt;
        writer.fullAfter = f.fullAfter;
        const int result = writer.WriteFile(path.c_str());
        const int stoppedAt = f.failAt != 0 ? f.failAt : 6;
        EXPECT_EQ(writer.linesSeen, stoppedAt) << name;
        if (f.failAt == 0 && f.fullAfter == 0) {
          EXPECT_EQ(result, 1) << name;
          EXPECT_TRUE(writer.errors.empty()) << name;
          EXPECT_EQ(ReadText(path), FortyRecords()) << name;
          EXPECT_EQ(Listing(dir.Path("")), std::vector<std::string>{file})
              << name;
          return;
        }
        EXPECT_EQ(result, 0) << name;
        EXPECT_EQ(writer.errors,
                  std::vector<std::string>{"Can not write file " + path})
            << name;
        EXPECT_EQ(ReadText(path), before) << name;
        if (before != "<missing>") {
          EXPECT_EQ(InodeOf(path), inode) << name;
          EXPECT_EQ(Listing(dir.Path("")), std::vector<std::string>{file})
              << name;
        } else {
          EXPECT_TRUE(Listing(dir.Path("")).empty()) << name;
        }
      };
      if (o.output == SAME_PATH_STREAMED) {
        FILE* input = std::fopen(path.c_str(), "rb");
        ASSERT_NE(input, nullptr) << name;
        FailingOutput<SRecordStreamImageFile> writer(input, 0, 40, 16);
        run(writer);
        std::fclose(input);
      } else {
        const std::string text = sameFile ? ReadText(path) : imageText;
        const std::vector<uint8_t> bytes(text.begin(), text.end());
        FailingOutput<SRecordLoadImageFile> writer(0, bytes.data(), 40, 16);
        run(writer);
      }
    }
  }
}

// Settings that no file can hold are refused before the output is touched:
// an existing file keeps its bytes and stays the same file, a new one is
// not created, and an open stream gets nothing.
TEST(ReplaceTest, RefusedSettingsTouchNothing) {
  static const std::vector<uint8_t> longHeader(253, 'h');
  const struct {
    const char* name;
    void (*set)(SRecordFile&);
  } cases[] = {
      {"header of 253 bytes",
       [](SRecordFile& f) {
         f.header = longHeader.data();
         f.headerLength = 253;
       }},
      {"header at a null pointer",
       [](SRecordFile& f) {
         f.header = nullptr;
         f.headerLength = 3;
       }},
      {"data type 10", [](SRecordFile& f) { f.dataType = 10; }},
      {"data type -1", [](SRecordFile& f) { f.dataType = -1; }},
      {"trailer S9 with start 12345678",
       [](SRecordFile& f) {
         f.trailerType = 9;
         f.startAddress = 0x12345678;
       }},
      {"second trailer S8 with start 1000000",
       [](SRecordFile& f) {
         f.trailerType = 7;
         f.trailerType2 = 8;
         f.startAddress = 0x1000000;
       }},
      {"count type 4", [](SRecordFile& f) { f.countType = 4; }},
  };
  for (const auto& c : cases) {
    for (const auto& w : kWriters) {
      const std::string name = std::string(c.name) + ", " + w.name;
      TempDir dir;
      const std::string existing = dir.Path("fw.srec");
      const std::string fresh = dir.Path("new.srec");
      const std::string opened = dir.Path("opened.srec");
      ASSERT_TRUE(WriteText(existing, kEarlier));
      const ino_t inode = InodeOf(existing);
      FILE* stream = std::fopen(opened.c_str(), "w");
      ASSERT_NE(stream, nullptr);

      for (const std::string& path : {existing, fresh}) {
        const Outcome outcome = WriteAbc(w.derived, [&](SRecordFile& file) {
          c.set(file);
          return file.WriteFile(path.c_str());
        });
        EXPECT_EQ(outcome.result, 0) << name << ": " << path;
        EXPECT_EQ(outcome.message, "Invalid record") << name << ": " << path;
      }
      const Outcome outcome = WriteAbc(w.derived, [&](SRecordFile& file) {
        c.set(file);
        return file.WriteTo(stream, "opened");
      });
      EXPECT_EQ(outcome.result, 0) << name << ": WriteTo";
      EXPECT_EQ(outcome.message, "Invalid record") << name << ": WriteTo";
      std::fclose(stream);

      EXPECT_EQ(ReadText(existing), kEarlier) << name;
      EXPECT_EQ(InodeOf(existing), inode) << name;
      EXPECT_EQ(ReadText(opened), "") << name;
      EXPECT_EQ(Listing(dir.Path("")),
                (std::vector<std::string>{"fw.srec", "opened.srec"}))
          << name;
    }
  }
}

// Writes `path` until the disk holds no more.
void FillDisk(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
  ASSERT_GE(fd, 0);
  const std::vector<char> block(4096, 'f');
  while (write(fd, block.data(), block.size()) > 0) {
  }
  EXPECT_EQ(errno, ENOSPC);
  close(fd);
}

// A real full disk: records that do not fit, over a file or over their own
// input, fail with the message and leave the file as it was, with nothing
// beside it.
TEST(ReplaceTest, AFullDiskLeavesTheFileAsItWas) {
  const size_t kEarlierSize = 100 << 10;
  const struct {
    const char* name;
    bool derived;
    bool inPlace;   // the output path is the input
    bool streamed;  // the input is read as the output is written
    size_t imageSize;
    bool fillDisk;  // nothing free before the writing starts
    bool fits;
  } cases[] = {
      // 64 KiB in S1 records of 16 bytes: 4096 lines of 44 characters,
      // 176 KiB, where 156 KiB are free.
      {"64 KiB of records over a file", false, false, false, 64 << 10, false,
       false},
      {"64 KiB of records over a file, record by record", true, false, false,
       64 << 10, false, false},
      // 100 KiB in S2: 6400 lines of 46 characters, 287 KiB.
      {"in place, input read first", false, true, false, kEarlierSize, false,
       false},
      {"in place, input streamed", false, true, true, kEarlierSize, false,
       false},
      // "abc": the block written at the end fails, or, through the
      // stream's buffer, the close.
      {"a full disk, block writing", false, false, false, 3, true, false},
      {"a full disk, shows at the close", true, false, false, 3, true, false},
      // The disk itself works.
      {"a small image fits", false, false, false, 3, false, true},
  };
  TempDir dir;
  int row = 0;
  for (const auto& c : cases) {
    const std::string folder = dir.Path("disk" + std::to_string(row++));
    SmallDisk disk(folder, "256k");
    if (!disk.Mounted()) {
      GTEST_SKIP() << "cannot mount a tmpfs here (" << disk.Reason()
                   << "): a full disk needs root with CAP_SYS_ADMIN";
    }
    const std::string path = folder + (c.inPlace ? "/fw.bin" : "/fw.srec");
    const std::vector<uint8_t> earlier = RandomBytes(kEarlierSize, 7);
    ASSERT_TRUE(WriteBytes(path, earlier)) << c.name;
    if (c.fillDisk) {
      FillDisk(folder + "/filler");
    }
    const std::vector<std::string> names = Listing(folder);
    const ino_t inode = InodeOf(path);
    const std::vector<uint8_t> image = c.inPlace ? earlier
                                       : c.fits || c.fillDisk
                                           ? kAbc
                                           : RandomBytes(c.imageSize, 9);
    const auto size = static_cast<int32_t>(image.size());
    const SRecordTypes types = RecordTypesFor(static_cast<uint32_t>(size - 1));

    Outcome outcome{};
    Messages messages;
    if (c.derived) {
      Reporting<SRecordLoadImageFile> file(0, image.data(), size);
      Configure(file, types.dataType, types.trailerType);
      outcome = {file.WriteFile(path.c_str()), Concatenated(file.errors)};
    } else if (c.streamed) {
      FILE* input = std::fopen(path.c_str(), "rb");
      ASSERT_NE(input, nullptr);
      SRecordStreamImageFile file(input, 0, size);
      Configure(file, types.dataType, types.trailerType);
      file.errorStream = messages.Stream();
      outcome = {file.WriteFile(path.c_str()), messages.Text()};
      std::fclose(input);
    } else {
      SRecordLoadImageFile file(0, image.data(), size);
      Configure(file, types.dataType, types.trailerType);
      file.errorStream = messages.Stream();
      outcome = {file.WriteFile(path.c_str()), messages.Text()};
    }

    EXPECT_EQ(Listing(folder), names) << c.name;
    if (c.fits) {
      EXPECT_EQ(outcome.result, 1) << c.name << ": " << outcome.message;
      EXPECT_EQ(ReadText(path), kAbcRecords) << c.name;
      continue;
    }
    EXPECT_EQ(outcome.result, 0) << c.name;
    EXPECT_EQ(outcome.message, "Can not write file " + path) << c.name;
    EXPECT_TRUE(ReadText(path) == std::string(earlier.begin(), earlier.end()))
        << c.name << ": the file changed";
    EXPECT_EQ(InodeOf(path), inode) << c.name;
  }
}

// Stops itself, as a signal might find it at any moment, in the middle of
// the data records.
class StopsMidway : public SRecordLoadImageFile {
 public:
  using SRecordLoadImageFile::SRecordLoadImageFile;
  int NextData(uint32_t* address, const uint8_t** data,
               int32_t* length) override {
    if (++calls == 5000) {
      std::fflush(stream);  // lines in the new file, not only in memory
      raise(SIGSTOP);
    }
    return SRecordLoadImageFile::NextData(address, data, length);
  }
  int calls = 0;
};

// SIGKILL in the middle of writing: the path holds what it held before,
// and at most one new file is left, named for what it is.
TEST(ReplaceTest, AKilledWritingLeavesTheEarlierFile) {
  TempDir dir;
  const std::string path = dir.Path("big.srec");
  ASSERT_TRUE(WriteText(path, kEarlier));
  const std::regex partial(R"(\.big\.srec\.partial-[A-Za-z0-9]{6})");
  std::fflush(nullptr);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    const std::vector<uint8_t> image(1 << 20, 0x5A);
    StopsMidway file(0x08000000, image.data(),
                     static_cast<int32_t>(image.size()));
    Configure(file, 3, 7);
    _exit(file.WriteFile(path.c_str()) ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, WUNTRACED), child);
  ASSERT_TRUE(WIFSTOPPED(status)) << "the writing ended without stopping";
  std::vector<std::string> partials;
  for (const auto& name : Listing(dir.Path(""))) {
    struct stat info;
    if (std::regex_match(name, partial) &&
        stat(dir.Path(name).c_str(), &info) == 0 && info.st_size > 0) {
      partials.push_back(name);
    }
  }
  EXPECT_EQ(partials.size(), 1u) << "the new file, with lines in it";
  ASSERT_EQ(kill(child, SIGKILL), 0);
  ASSERT_EQ(waitpid(child, &status, 0), child);
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
  EXPECT_EQ(ReadText(path), kEarlier);
  std::vector<std::string> strays;
  for (const auto& name : Listing(dir.Path(""))) {
    if (name != "big.srec") {
      strays.push_back(name);
      EXPECT_TRUE(std::regex_match(name, partial)) << name;
    }
  }
  EXPECT_LE(strays.size(), 1u);
}

// A new file gets 0666 less the umask; a replaced one keeps its bits,
// whatever the umask.
TEST(ReplaceTest, ModeOfANewFileAndOfAReplacedOne) {
  const struct {
    const char* name;
    mode_t mask;
    int earlierMode;  // -1: no file before
    mode_t mode;
  } cases[] = {
      {"new, umask 022", 022, -1, 0644},
      {"new, umask 027", 027, -1, 0640},
      {"new, umask 0", 0, -1, 0666},
      {"replaced 0640, umask 022", 022, 0640, 0640},
      {"replaced 0604, umask 077", 077, 0604, 0604},
      {"replaced 0755, umask 0", 0, 0755, 0755},
  };
  const mode_t saved = umask(022);
  for (const auto& c : cases) {
    for (const auto& w : kWriters) {
      TempDir dir;
      const std::string path = dir.Path("out.srec");
      if (c.earlierMode >= 0) {
        ASSERT_TRUE(WriteText(path, kEarlier));
        ASSERT_EQ(chmod(path.c_str(), static_cast<mode_t>(c.earlierMode)), 0);
      }
      umask(c.mask);
      const Outcome outcome = WriteAbc(w.derived, ToFile(path));
      umask(022);
      EXPECT_EQ(outcome.result, 1) << c.name << ", " << w.name;
      EXPECT_EQ(ReadText(path), kAbcRecords) << c.name << ", " << w.name;
      struct stat info;
      ASSERT_EQ(stat(path.c_str(), &info), 0);
      EXPECT_EQ(info.st_mode & 07777, c.mode) << c.name << ", " << w.name;
      EXPECT_EQ(Listing(dir.Path("")), std::vector<std::string>{"out.srec"})
          << c.name << ", " << w.name;
    }
  }
  umask(saved);
}

// The link stays a link with the same text; the file it names gets the
// records, and no temporary file is left in either folder.
TEST(ReplaceTest, ASymbolicLinkStaysAndItsFileIsReplaced) {
  const struct {
    const char* name;
    const char* link;  // the link's text; empty: the file's absolute path
    const char* file;  // the file it names, in the folder
    bool exists;
  } cases[] = {
      {"to a file beside it", "real.srec", "real.srec", true},
      {"into a subfolder", "sub/real.srec", "sub/real.srec", true},
      {"absolute", "", "sub/real.srec", true},
      {"to another link", "hop", "real.srec", true},
      {"to no file yet", "sub/new.srec", "sub/new.srec", false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    ASSERT_EQ(mkdir(dir.Path("sub").c_str(), 0700), 0);
    const std::string file = dir.Path(c.file);
    if (c.exists) {
      ASSERT_TRUE(WriteText(file, kEarlier));
    }
    ASSERT_EQ(symlink("real.srec", dir.Path("hop").c_str()), 0);
    const std::string text = *c.link != '\0' ? c.link : file;
    const std::string link = dir.Path("out.srec");
    ASSERT_EQ(symlink(text.c_str(), link.c_str()), 0);

    const Outcome outcome = WriteAbc(false, ToFile(link));
    EXPECT_EQ(outcome.result, 1) << c.name << ": " << outcome.message;
    struct stat info;
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode)) << c.name;
    char target[4096] = {};
    EXPECT_EQ(readlink(link.c_str(), target, sizeof target - 1),
              static_cast<ssize_t>(text.size()))
        << c.name;
    EXPECT_EQ(std::string(target), text) << c.name;
    EXPECT_EQ(ReadText(file), kAbcRecords) << c.name;
    EXPECT_TRUE(Hidden(dir.Path("")).empty()) << c.name;
    EXPECT_TRUE(Hidden(dir.Path("sub")).empty()) << c.name;
  }
}

// The file is replaced under the name given; another hard link keeps the
// complete earlier file.
TEST(ReplaceTest, AnotherHardLinkKeepsTheEarlierFile) {
  TempDir dir;
  const std::string path = dir.Path("out.srec");
  const std::string other = dir.Path("other.srec");
  ASSERT_TRUE(WriteText(path, kEarlier));
  ASSERT_EQ(link(path.c_str(), other.c_str()), 0);
  const Outcome outcome = WriteAbc(false, ToFile(path));
  EXPECT_EQ(outcome.result, 1) << outcome.message;
  EXPECT_EQ(ReadText(path), kAbcRecords);
  EXPECT_EQ(ReadText(other), kEarlier);
  struct stat info;
  ASSERT_EQ(stat(other.c_str(), &info), 0);
  EXPECT_EQ(info.st_nlink, 1u);
  EXPECT_NE(InodeOf(path), InodeOf(other));
  EXPECT_EQ(Listing(dir.Path("")),
            (std::vector<std::string>{"other.srec", "out.srec"}));
}

// Reads `fifo` to its end on a thread of its own.
class FifoReader {
 public:
  explicit FifoReader(const std::string& fifo)
      : fifo_(fifo), thread_([this] {
          FILE* in = std::fopen(fifo_.c_str(), "rb");
          if (in == nullptr) {
            return;
          }
          char block[4096];
          size_t n;
          while ((n = std::fread(block, 1, sizeof block, in)) > 0) {
            text_.append(block, n);
          }
          std::fclose(in);
        }) {}
  // What the FIFO carried. Opens its other end once, so that the reader
  // cannot wait for ever if nothing was written.
  std::string Text() {
    const int fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      close(fd);
    }
    thread_.join();
    return text_;
  }

 private:
  std::string fifo_;
  std::string text_;
  std::thread thread_;
};

TEST(InPlaceTest, AFifoIsWrittenInPlace) {
  for (const auto& w : kWriters) {
    TempDir dir;
    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    FifoReader reader(fifo);
    const Outcome outcome = WriteAbc(w.derived, ToFile(fifo));
    EXPECT_EQ(reader.Text(), kAbcRecords) << w.name;
    EXPECT_EQ(outcome.result, 1) << w.name << ": " << outcome.message;
    struct stat info;
    ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << w.name;
    EXPECT_EQ(Listing(dir.Path("")), std::vector<std::string>{"fifo"})
        << w.name;
  }
}

// Runs `body` in a child process once `setup` has succeeded there; returns
// what it reports, or nothing if `setup` failed.
std::optional<std::string> InChild(const std::function<bool()>& setup,
                                   const std::function<std::string()>& body) {
  int ends[2];
  if (pipe(ends) != 0) {
    return "<no pipe>";
  }
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child < 0) {
    return "<no child>";
  }
  if (child == 0) {
    close(ends[0]);
    if (!setup()) {
      _exit(77);
    }
    const std::string report = body();
    const bool sent = write(ends[1], report.data(), report.size()) ==
                      static_cast<ssize_t>(report.size());
    _exit(sent ? 0 : 1);
  }
  close(ends[1]);
  std::string report;
  char block[4096];
  ssize_t n;
  while ((n = read(ends[0], block, sizeof block)) > 0) {
    report.append(block, static_cast<size_t>(n));
  }
  close(ends[0]);
  int status = 0;
  waitpid(child, &status, 0);
  if (WIFEXITED(status) && WEXITSTATUS(status) == 77) {
    return std::nullopt;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    report += "<child failed>";
  }
  return report;
}

// The same in a child with a /dev of its own (PrivateDev()).
std::optional<std::string> InChildWithPrivateDev(
    const std::function<std::string()>& body) {
  return InChild(PrivateDev, body);
}

// Devices are written as they are: /dev/null takes everything, /dev/full
// fails with the message. Both stay the devices they were. In a child with
// a /dev of its own, so that a fault cannot replace the machine's devices.
TEST(InPlaceTest, DevicesAreWrittenInPlace) {
  const struct {
    const char* path;
    int result;
    std::string message;
  } cases[] = {
      {"/dev/null", 1, ""},
      {"/dev/full", 0, "Can not write file /dev/full"},
  };
  std::string expected;
  for (const auto& c : cases) {
    for (const auto& w : kWriters) {
      expected += std::string(c.path) + ", " + w.name + ": " +
                  std::to_string(c.result) + " \"" + c.message +
                  "\", a character device\n";
    }
  }
  const std::optional<std::string> report = InChildWithPrivateDev([&] {
    std::string text;
    for (const auto& c : cases) {
      for (const auto& w : kWriters) {
        const Outcome outcome = WriteAbc(w.derived, ToFile(c.path));
        struct stat after;
        const bool device = lstat(c.path, &after) == 0 &&
                            S_ISCHR(after.st_mode) &&
                            after.st_rdev == makedev(1, c.result ? 3 : 7);
        text += std::string(c.path) + ", " + w.name + ": " +
                std::to_string(outcome.result) + " \"" + outcome.message +
                "\", " + (device ? "a character device" : "not the device") +
                "\n";
        for (const auto& name : Hidden("/dev")) {
          text += "left: " + name + "\n";
        }
      }
    }
    return text;
  });
  if (!report) {
    GTEST_SKIP() << "cannot give a child a /dev of its own here (needs "
                    "root): the devices are not written from this test";
  }
  EXPECT_EQ(*report, expected);
}

// A descriptor's name (/dev/stdout, /dev/fd/1) stands for the file already
// open there, as the shell set it up: a pipe gets the records, a file
// opened for appending keeps what it held and gets what the process writes
// after them, and a file open for reading only is not written at all. Each
// case runs in a child with a /dev of its own, so that no fault can touch
// the machine's /dev/stdout.
TEST(InPlaceTest, ADescriptorsNameIsWrittenWhereItPoints) {
  enum Target { PIPE, APPENDING, READ_ONLY };
  const struct {
    const char* name;
    Target target;
  } targets[] = {
      {"a pipe", PIPE},
      {"a file opened for appending", APPENDING},
      {"a file open for reading only", READ_ONLY},
  };
  // The child's exit status.
  enum { WROTE = 0, COULD_NOT = 1, OTHER = 2, NO_PRIVATE_DEV = 77 };
  for (const char* path : {"/dev/stdout", "/dev/fd/1"}) {
    for (const auto& t : targets) {
      for (const auto& w : kWriters) {
        const std::string name =
            std::string(path) + " on " + t.name + ", " + w.name;
        TempDir dir;
        const std::string log = dir.Path("log");
        int ends[2] = {-1, -1};
        int output = -1;
        if (t.target == PIPE) {
          ASSERT_EQ(pipe(ends), 0);
          output = ends[1];
        } else {
          ASSERT_TRUE(WriteText(log, kEarlier));
          output =
              open(log.c_str(),
                   (t.target == APPENDING ? O_WRONLY | O_APPEND : O_RDONLY) |
                       O_CLOEXEC);
        }
        ASSERT_GE(output, 0);
        std::fflush(nullptr);
        const pid_t child = fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
          if (!PrivateDev()) {
            _exit(NO_PRIVATE_DEV);
          }
          dup2(output, 1);
          const Outcome outcome = WriteAbc(w.derived, ToFile(path));
          if (outcome.result == 1) {
            const char after[] = "after\n";
            _exit(write(1, after, sizeof after - 1) == 6 ? WROTE : OTHER);
          }
          _exit(outcome.message == "Can not open file " + std::string(path) ||
                        outcome.message ==
                            "Can not write file " + std::string(path)
                    ? COULD_NOT
                    : OTHER);
        }
        close(output);
        std::string received;
        if (t.target == PIPE) {
          char block[4096];
          ssize_t n;
          while ((n = read(ends[0], block, sizeof block)) > 0) {
            received.append(block, static_cast<size_t>(n));
          }
          close(ends[0]);
        }
        int status = 0;
        waitpid(child, &status, 0);
        ASSERT_TRUE(WIFEXITED(status)) << name;
        if (WEXITSTATUS(status) == NO_PRIVATE_DEV) {
          GTEST_SKIP() << "cannot give a child a /dev of its own here "
                          "(needs root): "
                       << path << " is not written from this test";
        }
        switch (t.target) {
          case PIPE:
            EXPECT_EQ(WEXITSTATUS(status), WROTE) << name;
            EXPECT_EQ(received, kAbcRecords + "after\n") << name;
            break;
          case APPENDING:
            EXPECT_EQ(WEXITSTATUS(status), WROTE) << name;
            EXPECT_EQ(ReadText(log), kEarlier + kAbcRecords + "after\n")
                << name;
            break;
          case READ_ONLY:
            EXPECT_EQ(WEXITSTATUS(status), COULD_NOT) << name;
            EXPECT_EQ(ReadText(log), kEarlier) << name;
            break;
        }
        EXPECT_TRUE(Hidden(dir.Path("")).empty()) << name;
      }
    }
  }
}

// The message names the path as given, not where the library tried to
// write.
TEST(InPlaceTest, AMissingFolderIsReportedWithThePathAsGiven) {
  TempDir dir;
  char* cwd = getcwd(nullptr, 0);
  ASSERT_NE(cwd, nullptr);
  ASSERT_EQ(chdir(dir.Path("").c_str()), 0);
  for (const auto& w : kWriters) {
    const Outcome outcome = WriteAbc(w.derived, ToFile("nodir/out.srec"));
    EXPECT_EQ(outcome.result, 0) << w.name;
    EXPECT_EQ(outcome.message, "Can not open file nodir/out.srec") << w.name;
  }
  EXPECT_EQ(chdir(cwd), 0);
  std::free(cwd);
  EXPECT_TRUE(Listing(dir.Path("")).empty());
}

// A file this process may not write is refused, as opening it would be,
// though renaming over it would work. Root may write any file, so the
// writing runs in a child under another user.
TEST(InPlaceTest, AFileThisProcessMayNotWriteIsRefused) {
  constexpr uid_t kNobody = 65534;
  TempDir dir;
  const std::string folder = dir.Path("shared");
  const std::string locked = folder + "/locked.srec";
  const std::string writable = folder + "/writable.srec";
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
  ASSERT_TRUE(WriteText(locked, kEarlier));
  ASSERT_TRUE(WriteText(writable, kEarlier));
  ASSERT_EQ(chmod(locked.c_str(), 0444), 0);
  ASSERT_EQ(chmod(writable.c_str(), 0644), 0);
  const bool root = geteuid() == 0;
  if (root) {
    // The folder above is mkdtemp's, private to its owner.
    ASSERT_EQ(chmod(dir.Path("").c_str(), 0755), 0);
    ASSERT_EQ(chown(locked.c_str(), kNobody, kNobody), 0);
    ASSERT_EQ(chown(writable.c_str(), kNobody, kNobody), 0);
  }
  const std::optional<std::string> report =
      InChild([&] { return !root || seteuid(kNobody) == 0; },
              [&] {
                // Each writer's result and message, one to a line.
                std::string lines;
                for (const auto& w : kWriters) {
                  for (const std::string& path : {locked, writable}) {
                    const Outcome outcome = WriteAbc(w.derived, ToFile(path));
                    lines += std::to_string(outcome.result) + " " +
                             outcome.message + "\n";
                  }
                }
                return lines;
              });
  if (!report) {
    GTEST_SKIP() << "cannot write as another user here (seteuid refused)";
  }
  const std::string refused = "0 Can not open file " + locked + "\n";
  EXPECT_EQ(*report, refused + "1 \n" + refused + "1 \n");
  EXPECT_EQ(ReadText(locked), kEarlier);
  EXPECT_EQ(ReadText(writable), kAbcRecords);
  struct stat info;
  ASSERT_EQ(stat(locked.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0444u);
  ASSERT_EQ(stat(writable.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0644u);
  EXPECT_EQ(Listing(folder),
            (std::vector<std::string>{"locked.srec", "writable.srec"}));
}

// WriteTo() writes where the stream stands and leaves it open: a pipe gets
// the records and what follows them, a file opened for appending keeps
// what it held, and /dev/full fails under the name given.
TEST(WriteToTest, WritesAnOpenStreamInPlace) {
  for (const auto& w : kWriters) {
    TempDir dir;
    const std::string fifo = dir.Path("fifo");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    FifoReader reader(fifo);
    FILE* piped = std::fopen(fifo.c_str(), "w");
    ASSERT_NE(piped, nullptr);
    Outcome outcome = WriteAbc(w.derived, [&](SRecordFile& file) {
      return file.WriteTo(piped, "pipe");
    });
    EXPECT_EQ(outcome.result, 1) << w.name << ": " << outcome.message;
    EXPECT_GE(std::fputs("after\n", piped), 0) << w.name;
    std::fclose(piped);
    EXPECT_EQ(reader.Text(), kAbcRecords + "after\n") << w.name;

    const std::string log = dir.Path("log");
    ASSERT_TRUE(WriteText(log, kEarlier));
    FILE* appending = std::fopen(log.c_str(), "a");
    ASSERT_NE(appending, nullptr);
    outcome = WriteAbc(w.derived, [&](SRecordFile& file) {
      return file.WriteTo(appending, "log");
    });
    EXPECT_EQ(outcome.result, 1) << w.name << ": " << outcome.message;
    std::fclose(appending);
    EXPECT_EQ(ReadText(log), kEarlier + kAbcRecords) << w.name;

    FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    outcome = WriteAbc(w.derived, [&](SRecordFile& file) {
      return file.WriteTo(full, "the full device");
    });
    std::fclose(full);
    EXPECT_EQ(outcome.result, 0) << w.name;
    EXPECT_EQ(outcome.message, "Can not write file the full device") << w.name;
    EXPECT_EQ(Listing(dir.Path("")), (std::vector<std::string>{"fifo", "log"}))
        << w.name;
  }
}

// Failing stand-ins for stat(2) and lstat(2).
int StatFailsWithEio(const char*, struct stat*) {
  errno = EIO;
  return -1;
}
int StatFindsNothing(const char*, struct stat*) {
  errno = ENOENT;
  return -1;
}

// A path whose kind cannot be learned is neither written in place nor
// replaced: Open() gives no stream, and the file stays as it was (nothing
// is made where there was none). So the input named twice is not emptied
// before it is read.
TEST(ReplaceTest, APathWhoseKindCannotBeLearnedIsRefused) {
  const struct {
    const char* name;
    internal::PathProbes probes;
    bool exists;
    bool opens;
  } cases[] = {
      {"stat and lstat as they are", {}, true, true},
      {"stat fails with EIO", {StatFailsWithEio, ::lstat}, true, false},
      {"stat fails with EIO where there is no file",
       {StatFailsWithEio, ::lstat},
       false,
       false},
      // The file came between the two calls, or stat cannot see it.
      {"stat finds nothing, lstat a regular file",
       {StatFindsNothing, ::lstat},
       true,
       false},
      {"stat finds nothing, lstat fails with EIO",
       {StatFindsNothing, StatFailsWithEio},
       true,
       false},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.Path("fw.bin");
    if (c.exists) {
      ASSERT_TRUE(WriteText(path, kEarlier)) << c.name;
    }
    const ino_t inode = InodeOf(path);
    internal::ReplacingOutput output(c.probes);
    FILE* stream = output.Open(path.c_str());
    const std::string before = c.exists ? kEarlier : "<missing>";
    // Nothing is touched when the stream is handed out.
    EXPECT_EQ(ReadText(path), before) << c.name;
    if (!c.opens) {
      EXPECT_EQ(stream, nullptr) << c.name;
      if (stream != nullptr) {
        output.Abandon();
      }
      EXPECT_EQ(InodeOf(path), inode) << c.name;
      EXPECT_EQ(Listing(dir.Path("")), c.exists
                                           ? std::vector<std::string>{"fw.bin"}
                                           : std::vector<std::string>{})
          << c.name;
      continue;
    }
    ASSERT_NE(stream, nullptr) << c.name;
    EXPECT_GE(std::fputs("new", stream), 0) << c.name;
    EXPECT_TRUE(output.Commit()) << c.name;
    EXPECT_EQ(ReadText(path), "new") << c.name;
    EXPECT_EQ(Listing(dir.Path("")), std::vector<std::string>{"fw.bin"})
        << c.name;
  }
}

// The text of the symbolic link `path`, or "<not a link>".
std::string LinkText(const std::string& path) {
  char text[4096];
  const ssize_t n = readlink(path.c_str(), text, sizeof text);
  return n < 0 ? "<not a link>" : std::string(text, static_cast<size_t>(n));
}

// A link to a file not there yet is the same as a new file: on a full disk
// nothing is made at the end of the links (followed one after the other,
// each relative to its own folder) and nothing is left beside it; once
// there is room, the file gets the records and the links stay as they
// were.
TEST(ReplaceTest, ADanglingLinkGetsItsFileOnlyWhenComplete) {
  TempDir dir;
  const std::string disk = dir.Path("disk");
  SmallDisk small(disk, "64k");
  if (!small.Mounted()) {
    GTEST_SKIP() << "cannot mount a tmpfs here (" << small.Reason()
                 << "): a full disk needs root with CAP_SYS_ADMIN";
  }
  ASSERT_EQ(mkdir((disk + "/sub").c_str(), 0700), 0);
  const struct {
    const char* name;
    // Links made in order, each {path in dir, text}; the first is written.
    std::vector<std::pair<std::string, std::string>> links;
    std::string file;  // where the links end, in dir
  } cases[] = {
      {"a link to a new file", {{"a.srec", "disk/a.srec"}}, "disk/a.srec"},
      {"a chain, each link relative to its folder",
       {{"b.srec", "disk/sub/hop"}, {"disk/sub/hop", "../b.srec"}},
       "disk/b.srec"},
      {"an absolute link",
       {{"c.srec", disk + "/sub/c.srec"}},
       "disk/sub/c.srec"},
  };
  for (const auto& c : cases) {
    for (const auto& l : c.links) {
      ASSERT_EQ(symlink(l.second.c_str(), dir.Path(l.first).c_str()), 0)
          << c.name;
    }
    const std::string link = dir.Path(c.links[0].first);
    const std::string filler = disk + "/filler";
    FillDisk(filler);
    Outcome outcome = WriteAbc(false, ToFile(link));
    EXPECT_EQ(outcome.result, 0) << c.name;
    EXPECT_EQ(outcome.message, "Can not write file " + link) << c.name;
    EXPECT_FALSE(Exists(dir.Path(c.file))) << c.name;
    EXPECT_TRUE(Hidden(disk).empty()) << c.name;
    EXPECT_TRUE(Hidden(disk + "/sub").empty()) << c.name;
    ASSERT_EQ(unlink(filler.c_str()), 0);

    outcome = WriteAbc(false, ToFile(link));
    EXPECT_EQ(outcome.result, 1) << c.name << ": " << outcome.message;
    EXPECT_EQ(ReadText(dir.Path(c.file)), kAbcRecords) << c.name;
    for (const auto& l : c.links) {
      EXPECT_EQ(LinkText(dir.Path(l.first)), l.second) << c.name;
    }
    EXPECT_TRUE(Hidden(disk).empty()) << c.name;
    EXPECT_TRUE(Hidden(disk + "/sub").empty()) << c.name;
    EXPECT_TRUE(Hidden(dir.Path("")).empty()) << c.name;
  }
}

// Takes on another user's effective ids: the supplementary `groups`, the
// group `gid`, then the user `uid` (only root may change the groups). For
// a child process: false if refused, as it is without root.
bool BecomeUser(uid_t uid, gid_t gid, const std::vector<gid_t>& groups) {
  return setgroups(groups.size(), groups.data()) == 0 && setegid(gid) == 0 &&
         seteuid(uid) == 0;
}

// Ids that need no entry in /etc/passwd or /etc/group.
constexpr uid_t kNobody = 65534;
constexpr uid_t kWriter = 60003;
constexpr gid_t kWritersGroup = 60002;
constexpr gid_t kSharedGroup = 60001;

// A file of another user, shared with a group: the writer may not give the
// new file the old owner, but gives it the old group where it belongs to
// that group, so that the group keeps its rights.
TEST(ReplaceTest, AGroupSharedFileKeepsItsGroup) {
  const struct {
    const char* name;
    std::vector<gid_t> groups;  // the writer's supplementary groups
    mode_t mode;
    gid_t group;  // the group of the replaced file
  } cases[] = {
      {"a writer in the file's group", {kSharedGroup}, 0660, kSharedGroup},
      // The group cannot be given: the new file has the writer's.
      {"a writer outside it", {}, 0666, kWritersGroup},
  };
  for (const auto& c : cases) {
    TempDir dir;
    // The folder above is mkdtemp's, private to its owner.
    ASSERT_EQ(chmod(dir.Path("").c_str(), 0755), 0);
    const std::string folder = dir.Path("shared");
    const std::string path = folder + "/fw.srec";
    ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
    ASSERT_EQ(chmod(folder.c_str(), 0777), 0);
    ASSERT_TRUE(WriteText(path, kEarlier));
    ASSERT_EQ(chmod(path.c_str(), c.mode), 0);
    if (chown(path.c_str(), kNobody, kSharedGroup) != 0) {
      GTEST_SKIP() << "cannot give a file to another user here (needs root)";
    }
    const std::optional<std::string> report =
        InChild([&] { return BecomeUser(kWriter, kWritersGroup, c.groups); },
                [&] {
                  const Outcome outcome = WriteAbc(false, ToFile(path));
                  return std::to_string(outcome.result) + " " + outcome.message;
                });
    if (!report) {
      GTEST_SKIP() << "cannot write as another user here (needs root)";
    }
    EXPECT_EQ(*report, "1 ") << c.name;
    EXPECT_EQ(ReadText(path), kAbcRecords) << c.name;
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, kWriter) << c.name;
    EXPECT_EQ(info.st_gid, c.group) << c.name;
    EXPECT_EQ(info.st_mode & 07777, c.mode) << c.name;
    EXPECT_EQ(Listing(folder), std::vector<std::string>{"fw.srec"}) << c.name;
  }
}

// The path of `program` in one of PATH's folders, or empty.
std::string OnPath(const std::string& program) {
  const char* path = std::getenv("PATH");
  std::string folders = path != nullptr ? path : "/usr/bin:/bin";
  size_t start = 0;
  while (start <= folders.size()) {
    size_t end = folders.find(':', start);
    if (end == std::string::npos) {
      end = folders.size();
    }
    const std::string candidate =
        folders.substr(start, end - start) + "/" + program;
    if (access(candidate.c_str(), X_OK) == 0) {
      return candidate;
    }
    start = end + 1;
  }
  return "";
}

// The value of the extended attribute `name` of `path`, or "<none>".
std::string Attribute(const std::string& path, const char* name) {
  char value[256];
  const ssize_t n = getxattr(path.c_str(), name, value, sizeof value);
  return n < 0 ? "<none>" : std::string(value, static_cast<size_t>(n));
}

// The access control list and the extended attributes of a replaced file
// are its own again: a named user or group keeps its entry and the group
// its rights under the mask (which the mode's group bits show), and an
// inherited default ACL does not come in its place. getfacl -cnE prints
// the entries, numeric, without the header and the effective rights.
TEST(ReplaceTest, AccessControlListAndExtendedAttributesAreKept) {
  const std::string setfacl = OnPath("setfacl");
  const std::string getfacl = OnPath("getfacl");
  if (setfacl.empty() || getfacl.empty()) {
    GTEST_SKIP() << "setfacl and getfacl (package acl) are not installed";
  }
  const std::string plain = "user::rw-\ngroup::r--\nother::r--\n\n";
  const struct {
    const char* name;
    std::vector<std::string> fileAcl;    // setfacl's arguments for the file
    std::vector<std::string> folderAcl;  // and for the folder
    const char* attribute;               // user.origin's value
    std::string acl;                     // what getfacl prints after
    mode_t mode;                         // the mode after
  } cases[] = {
      // setfacl sets the mask to cover the group class: rw.
      {"a named user with more rights than the group",
       {"-m", "u:65534:rw,g::r,o::-"},
       {},
       nullptr,
       "user::rw-\nuser:65534:rw-\ngroup::r--\nmask::rw-\nother::---\n\n",
       0660},
      {"a named group under a narrower mask",
       {"-m", "g:60001:rw,m::r"},
       {},
       nullptr,
       "user::rw-\ngroup::r--\ngroup:60001:rw-\nmask::r--\nother::r--\n\n",
       0644},
      // The new file starts with the folder's default ACL.
      {"no ACL, in a folder with a default one",
       {},
       {"-d", "-m", "u:65534:rwx"},
       nullptr,
       plain,
       0644},
      {"an extended attribute", {}, {}, "fw 7", plain, 0644},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.Path("fw.srec");
    ASSERT_TRUE(WriteText(path, kEarlier));
    ASSERT_EQ(chmod(path.c_str(), 0644), 0);
    auto args = c.fileAcl;
    if (!args.empty()) {
      args.push_back(path);
      const Ran ran = RunWith(setfacl, args);
      if (ran.status != 0) {
        GTEST_SKIP() << "no ACLs on this filesystem: " << ran.err;
      }
    }
    args = c.folderAcl;
    if (!args.empty()) {
      args.push_back(dir.Path(""));
      const Ran ran = RunWith(setfacl, args);
      if (ran.status != 0) {
        GTEST_SKIP() << "no ACLs on this filesystem: " << ran.err;
      }
    }
    if (c.attribute != nullptr &&
        setxattr(path.c_str(), "user.origin", c.attribute,
                 std::strlen(c.attribute), 0) != 0) {
      GTEST_SKIP() << "no extended attributes on this filesystem: "
                   << std::strerror(errno);
    }
    const Outcome outcome = WriteAbc(false, ToFile(path));
    EXPECT_EQ(outcome.result, 1) << c.name << ": " << outcome.message;
    EXPECT_EQ(ReadText(path), kAbcRecords) << c.name;
    EXPECT_EQ(RunWith(getfacl, {"-cnE", path}).out, c.acl) << c.name;
    EXPECT_EQ(Attribute(path, "user.origin"),
              c.attribute != nullptr ? c.attribute : "<none>")
        << c.name;
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, c.mode) << c.name;
    EXPECT_EQ(Listing(dir.Path("")), std::vector<std::string>{"fw.srec"})
        << c.name;
  }
}

// Where the filesystem keeps neither ACLs nor extended attributes (ramfs),
// the file is replaced as before, with its mode.
TEST(ReplaceTest, AFilesystemWithoutAclsReplacesAsBefore) {
  TempDir dir;
  const std::string folder = dir.Path("ramfs");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  if (mount("ramfs", folder.c_str(), "ramfs", 0, nullptr) != 0) {
    GTEST_SKIP() << "cannot mount a ramfs here (" << std::strerror(errno)
                 << "): needs root with CAP_SYS_ADMIN";
  }
  const struct Unmount {
    std::string path;
    ~Unmount() { umount2(path.c_str(), MNT_DETACH); }
  } unmount{folder};
  const std::string path = folder + "/fw.srec";
  ASSERT_TRUE(WriteText(path, kEarlier));
  ASSERT_EQ(chmod(path.c_str(), 0640), 0);
  EXPECT_NE(setxattr(path.c_str(), "user.origin", "x", 1, 0), 0)
      << "ramfs keeps extended attributes now: this test shows nothing";
  const Outcome outcome = WriteAbc(false, ToFile(path));
  EXPECT_EQ(outcome.result, 1) << outcome.message;
  EXPECT_EQ(ReadText(path), kAbcRecords);
  struct stat info;
  EXPECT_EQ(stat(path.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  EXPECT_EQ(Listing(folder), std::vector<std::string>{"fw.srec"});
}

// Starts a child that runs `prepare`, then writes 1 MiB of records to
// `path` and stops itself midway with lines in its new file (StopsMidway);
// returns its id once it has stopped, or -1. The child exits 0 if the
// writing succeeds, 1 if not.
pid_t StartStoppedWriter(const std::string& path,
                         const std::function<void()>& prepare) {
  std::fflush(nullptr);
  const pid_t child = fork();
  if (child == 0) {
    prepare();
    const std::vector<uint8_t> image(1 << 20, 0x5A);
    StopsMidway file(0x08000000, image.data(),
                     static_cast<int32_t>(image.size()));
    Configure(file, 3, 7);
    _exit(file.WriteFile(path.c_str()) ? 0 : 1);
  }
  int status = 0;
  if (child < 0 || waitpid(child, &status, WUNTRACED) != child ||
      !WIFSTOPPED(status)) {
    return -1;
  }
  return child;
}

// Ends a stopped child with SIGKILL.
void KillStopped(pid_t child) {
  kill(child, SIGKILL);
  int status = 0;
  waitpid(child, &status, 0);
}

// A name of up to 255 bytes is replaced. Its new file is named for it,
// hidden and as recognisable as the length allows: a name kept whole if
// the new file's name fits in 255 bytes, else cut to its first 239 bytes
// (255 less the dot and ".partial-XXXXXX"), back to where a character
// begins.
TEST(ReplaceTest, ANameOf255BytesIsReplaced) {
  std::string twoByteCharacters;  // "é" is C3 A9
  for (int i = 0; i < 127; ++i) {
    twoByteCharacters += "\xc3\xa9";
  }
  const struct {
    const char* name;
    std::string file;
    std::string kept;  // the new file's name before ".partial-XXXXXX"
  } cases[] = {
      {"a short name", "fw.srec", ".fw.srec"},
      {"239 bytes, kept whole", std::string(239, 'a'),
       "." + std::string(239, 'a')},
      {"240 bytes", std::string(240, 'b'), "." + std::string(239, 'b')},
      {"255 bytes", std::string(255, 'c'), "." + std::string(239, 'c')},
      // Byte 239 is the second of a character's two: it goes with it.
      {"255 bytes of two-byte characters and a letter", twoByteCharacters + "a",
       "." + twoByteCharacters.substr(0, 238)},
  };
  for (const auto& c : cases) {
    ASSERT_LE(c.file.size(), 255u);
    TempDir dir;
    const std::string path = dir.Path(c.file);
    ASSERT_TRUE(WriteText(path, kEarlier)) << c.name;
    const Outcome outcome = WriteAbc(false, ToFile(path));
    EXPECT_EQ(outcome.result, 1) << c.name << ": " << outcome.message;
    EXPECT_EQ(ReadText(path), kAbcRecords) << c.name;
    EXPECT_EQ(Listing(dir.Path("")), std::vector<std::string>{c.file})
        << c.name;

    const pid_t child = StartStoppedWriter(path, [] {});
    ASSERT_GT(child, 0) << c.name << ": the writing ended without stopping";
    const std::vector<std::string> hidden = Hidden(dir.Path(""));
    KillStopped(child);
    ASSERT_EQ(hidden.size(), 1u) << c.name;
    const std::string& partial = hidden[0];
    EXPECT_EQ(partial.substr(0, partial.size() - 6), c.kept + ".partial-")
        << c.name;
    EXPECT_TRUE(std::regex_match(partial.substr(partial.size() - 6),
                                 std::regex("[A-Za-z0-9]{6}")))
        << c.name << ": " << partial;
  }
}

// A handler of the program's own, installed before the library's.
void ExitWith42(int) { _exit(42); }

// With RemovePartialOutputOnSignals(), SIGINT, SIGTERM or SIGHUP in the
// middle of writing removes the new file, and the process ends by the
// signal; the path holds what it held before. A handler the program had is
// called after the removal; a signal it ignored stays ignored, and the
// writing goes on to its end.
TEST(ReplaceTest, ASignalRemovesTheNewFile) {
  enum Before { DEFAULT, OWN_HANDLER, IGNORED };
  const struct {
    const char* name;
    int signal;
    Before before;
  } cases[] = {
      {"SIGINT", SIGINT, DEFAULT},
      {"SIGTERM", SIGTERM, DEFAULT},
      {"SIGHUP", SIGHUP, DEFAULT},
      {"SIGTERM, with a handler of the program's", SIGTERM, OWN_HANDLER},
      {"SIGHUP, ignored before", SIGHUP, IGNORED},
  };
  for (const auto& c : cases) {
    TempDir dir;
    const std::string path = dir.Path("big.srec");
    ASSERT_TRUE(WriteText(path, kEarlier));
    const pid_t child = StartStoppedWriter(path, [&] {
      if (c.before == OWN_HANDLER) {
        std::signal(c.signal, ExitWith42);
      } else if (c.before == IGNORED) {
        std::signal(c.signal, SIG_IGN);
      }
      RemovePartialOutputOnSignals();
    });
    ASSERT_GT(child, 0) << c.name << ": the writing ended without stopping";
    EXPECT_EQ(Hidden(dir.Path("")).size(), 1u) << c.name << ": no new file";
    // Held while the child is stopped, and taken when it goes on.
    ASSERT_EQ(kill(child, c.signal), 0);
    ASSERT_EQ(kill(child, SIGCONT), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_EQ(Listing(dir.Path("")), std::vector<std::string>{"big.srec"})
        << c.name;
    switch (c.before) {
      case DEFAULT:
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.signal)
            << c.name << ": status " << status;
        EXPECT_EQ(ReadText(path), kEarlier) << c.name;
        break;
      case OWN_HANDLER:
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 42)
            << c.name << ": status " << status;
        EXPECT_EQ(ReadText(path), kEarlier) << c.name;
        break;
      case IGNORED:
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
            << c.name << ": status " << status;
        // The header, empty: 03 + 00 + 00 = 03, complement FC.
        EXPECT_EQ(ReadText(path).substr(0, 12), "S0030000FC\r\n") << c.name;
        break;
    }
  }
}

// A signal that comes once the output is in place, before the process
// ends: with HoldSignalsOnceOutputIsInPlace() the process ends as it would
// have (status 0, the new output there); without it, by the signal.
TEST(ReplaceTest, ASignalOnceTheOutputIsInPlaceIsHeld) {
  for (const bool hold : {true, false}) {
    TempDir dir;
    const std::string path = dir.Path("fw.srec");
    ASSERT_TRUE(WriteText(path, kEarlier));
    std::fflush(nullptr);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      RemovePartialOutputOnSignals();
      if (hold) {
        HoldSignalsOnceOutputIsInPlace();
      }
      const std::vector<uint8_t> image(64, 0x5A);
      SRecordLoadImageFile file(0x1000, image.data(),
                                static_cast<int32_t>(image.size()));
      Configure(file);
      if (!file.WriteFile(path.c_str())) {
        _exit(1);
      }
      raise(SIGINT);  // as if it came in the moment after the rename
      _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    if (hold) {
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0)
          << "status " << status;
    } else {
      EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT)
          << "status " << status;
    }
    // The output is the new one either way.
    EXPECT_NE(ReadText(path), kEarlier) << hold;
    EXPECT_EQ(Hidden(dir.Path("")).size(), 0u) << hold;
  }
}

// Where the rename is known to be refused, the output is refused before any
// record is written, with "Can not open file", and left as it was: a file
// of another user in a sticky folder that is not the writer's own.
TEST(ReplaceTest, AFileInAStickyFolderIsRefusedFirst) {
  TempDir dir;
  ASSERT_EQ(chmod(dir.Path("").c_str(), 0755), 0);
  const std::string sticky = dir.Path("sticky");  // root's
  const std::string owned = dir.Path("writers");  // the writer's
  for (const std::string& folder : {sticky, owned}) {
    ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
    ASSERT_EQ(chmod(folder.c_str(), 01777), 0);
  }
  const struct {
    const char* name;
    std::string path;
    uid_t owner;
    bool refused;
  } cases[] = {
      {"another user's file in a sticky folder", sticky + "/theirs.srec",
       kNobody, true},
      {"one's own file there", sticky + "/mine.srec", kWriter, false},
      {"another user's file in one's own sticky folder", owned + "/theirs.srec",
       kNobody, false},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteText(c.path, kEarlier)) << c.name;
    ASSERT_EQ(chmod(c.path.c_str(), 0666), 0) << c.name;
    if (chown(c.path.c_str(), c.owner, kWritersGroup) != 0 ||
        chown(owned.c_str(), kWriter, kWritersGroup) != 0) {
      GTEST_SKIP() << "cannot give a file to another user here (needs root)";
    }
  }
  const std::optional<std::string> report = InChild(
      [] { return BecomeUser(kWriter, kWritersGroup, {}); },
      [&] {
        std::string text;
        for (const auto& c : cases) {
          const Outcome outcome = WriteAbc(false, ToFile(c.path));
          text += std::to_string(outcome.result) + " " + outcome.message + "\n";
        }
        return text;
      });
  if (!report) {
    GTEST_SKIP() << "cannot write as another user here (needs root)";
  }
  std::string expected;
  for (const auto& c : cases) {
    expected += c.refused ? "0 Can not open file " + c.path + "\n" : "1 \n";
    EXPECT_EQ(ReadText(c.path), c.refused ? kEarlier : kAbcRecords) << c.name;
  }
  EXPECT_EQ(*report, expected);
  EXPECT_EQ(Listing(sticky),
            (std::vector<std::string>{"mine.srec", "theirs.srec"}));
  EXPECT_EQ(Listing(owned), std::vector<std::string>{"theirs.srec"});
}

// A file with another mounted over it (as containers bind their
// /etc/hosts) cannot be renamed over: refused first, both files left as
// they were. In a child with mounts of its own, so that none outlives it.
TEST(ReplaceTest, AMountPointIsRefusedFirst) {
  TempDir dir;
  const std::string disk = dir.Path("disk");
  ASSERT_EQ(mkdir(disk.c_str(), 0700), 0);
  const struct {
    const char* name;
    std::string path;
    std::string mounted;  // the file bound over it
  } cases[] = {
      {"a file of the same filesystem bound over it", dir.Path("same.srec"),
       dir.Path("source.srec")},
      {"a file of another filesystem bound over it", dir.Path("other.srec"),
       disk + "/source.srec"},
  };
  const std::optional<std::string> report = InChild(
      [&] {
        return unshare(CLONE_NEWNS) == 0 &&
               mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) ==
                   0 &&
               mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") == 0;
      },
      [&] {
        std::string text;
        for (const auto& c : cases) {
          if (!WriteText(c.path, kEarlier) ||
              !WriteText(c.mounted, "mounted") ||
              mount(c.mounted.c_str(), c.path.c_str(), nullptr, MS_BIND,
                    nullptr) != 0) {
            return text + "<cannot bind " + c.mounted + ">";
          }
          const Outcome outcome = WriteAbc(false, ToFile(c.path));
          text += std::to_string(outcome.result) + " " + outcome.message +
                  ", " + ReadText(c.path) + "\n";
        }
        for (const auto& name : Hidden(dir.Path(""))) {
          text += "left: " + name + "\n";
        }
        return text;
      });
  if (!report) {
    GTEST_SKIP() << "cannot mount here: a bind mount needs root with "
                    "CAP_SYS_ADMIN";
  }
  std::string expected;
  for (const auto& c : cases) {
    expected += "0 Can not open file " + c.path + ", mounted\n";
  }
  EXPECT_EQ(*report, expected);
  for (const auto& c : cases) {
    EXPECT_EQ(ReadText(c.path), kEarlier) << c.name;
  }
}

// Removes the append-only flag of each path when it goes.
class AppendOnly {
 public:
  explicit AppendOnly(std::string chattr) : chattr_(std::move(chattr)) {}
  ~AppendOnly() {
    for (const auto& path : paths_) {
      RunWith(chattr_, {"-a", path});
    }
  }
  AppendOnly(const AppendOnly&) = delete;
  AppendOnly& operator=(const AppendOnly&) = delete;
  // Sets it on `path`: false if the filesystem or the process cannot.
  bool Set(const std::string& path) {
    if (RunWith(chattr_, {"+a", path}).status != 0) {
      return false;
    }
    paths_.push_back(path);
    return true;
  }

 private:
  std::string chattr_;
  std::vector<std::string> paths_;
};

// An append-only file, or a file in an append-only folder, cannot be
// renamed over (nor could the new file be removed from such a folder):
// refused first, left as it was, with nothing beside it.
TEST(ReplaceTest, AnAppendOnlyFileOrFolderIsRefusedFirst) {
  const std::string chattr = OnPath("chattr");
  if (chattr.empty()) {
    GTEST_SKIP() << "chattr (package e2fsprogs) is not installed";
  }
  for (const bool folderFlagged : {false, true}) {
    const char* name =
        folderFlagged ? "an append-only folder" : "an append-only file";
    TempDir dir;
    const std::string path = dir.Path("fw.srec");
    ASSERT_TRUE(WriteText(path, kEarlier));
    AppendOnly flags(chattr);
    if (!flags.Set(folderFlagged ? dir.Path("") : path)) {
      GTEST_SKIP() << "cannot make a file append-only here (needs root with "
                      "CAP_LINUX_IMMUTABLE, and a filesystem that has it)";
    }
    const Outcome outcome = WriteAbc(false, ToFile(path));
    EXPECT_EQ(outcome.result, 0) << name;
    EXPECT_EQ(outcome.message, "Can not open file " + path) << name;
    EXPECT_EQ(ReadText(path), kEarlier) << name;
    EXPECT_EQ(Listing(dir.Path("")), std::vector<std::string>{"fw.srec"})
        << name;
  }
}

}  // namespace
}  // namespace srecord_test

}  // namespace trellic
