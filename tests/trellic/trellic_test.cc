// The trellic command as a user runs it, in a temporary folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

extern char** environ;

#include "tests/test_support.h"

namespace trellic {

namespace srecord_test {
namespace {

const std::string kTrellic = TRELLIC_PATH;
const std::string kUsage = "usage : trellic input-file output-file\n";

class TrellicTest : public ::testing::Test {
 protected:
  std::string In() const { return dir_.Path("in.bin"); }
  std::string Out() const { return dir_.Path("out.srec"); }
  TempDir dir_;
};

TEST_F(TrellicTest, WrongArgumentCountPrintsUsageAndTouchesNothing) {
  ASSERT_TRUE(WriteText(In(), "abc"));
  const std::vector<std::vector<std::string>> cases = {
      {}, {In()}, {In(), Out(), dir_.Path("third")}};
  for (const auto& args : cases) {
    const RunResult result = RunProgram(kTrellic, args);
    EXPECT_EQ(result.status, 1) << args.size() << " arguments";
    EXPECT_EQ(result.output, kUsage) << args.size() << " arguments";
    EXPECT_EQ(dir_.Entries(), std::vector<std::string>{"in.bin"});
  }
}

// Each bad input fails with its message, before the output is created or,
// if it exists, touched.
TEST_F(TrellicTest, BadInputFailsWithoutTouchingTheOutput) {
  const std::string folder = dir_.Path("folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0700), 0);
  struct Case {
    const char* name;
    std::string input;
    std::string message;
  } cases[] = {
      {"missing input", dir_.Path("missing.bin"), "file not found\n"},
      {"empty path", "", "file not found\n"},
      {"directory", folder, "read error\n"},
      {"character device", "/dev/zero", "memory error\n"},
  };
  for (const auto& c : cases) {
    const std::string fresh = dir_.Path("fresh.srec");
    RunResult result = RunProgram(kTrellic, {c.input, fresh});
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_EQ(result.output, c.message) << c.name;
    EXPECT_FALSE(Exists(fresh)) << c.name;

    ASSERT_TRUE(WriteText(Out(), "precious"));
    result = RunProgram(kTrellic, {c.input, Out()});
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_EQ(ReadText(Out()), "precious") << c.name;
  }
}

// A pipe named as a file (/dev/stdin on a pipe, a shell's <(...), a
// named pipe) has no length to tell: it is read whole, as - is. "abc" at
// 0: 06 + 61 + 62 + 63 = 12C -> D3.
// A regular file is streamed, never held: it may be as long as fits below
// FFFFFFFF from its load address, as -o FILE@ADDR takes it; past that it
// is refused before the output is touched. Files without blocks.
TEST_F(TrellicTest, LongFileFitsBelowFFFFFFFF) {
  const auto sparse = [&](const char* name, off_t size) {
    const std::string path = dir_.Path(name);
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT, 0600);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(ftruncate(fd, size), 0);
    close(fd);
    return path;
  };
  const std::string huge = sparse("huge.bin", 2147483648LL);    // 2 GiB
  const std::string whole = sparse("whole.bin", 4294967296LL);  // 4 GiB
  const std::string over = sparse("over.bin", 4294967297LL);
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      // Taken: writing begins, and fails at once on a full device.
      {"2 GiB at 0", {huge, "/dev/full"}, "Can not write file /dev/full"},
      {"2 GiB at 80000000, ending at FFFFFFFF",
       {"-a", "0x80000000", huge, "/dev/full"},
       "Can not write file /dev/full"},
      {"4 GiB at 0", {whole, "/dev/full"}, "Can not write file /dev/full"},
      // Refused: the bytes would run past FFFFFFFF.
      {"2 GiB at 80000001",
       {"-a", "0x80000001", huge, Out()},
       "--address 80000001: 2147483648 bytes run past address FFFFFFFF\n"},
      {"4 GiB and 1 byte at 0",
       {over, Out()},
       "--address 00000000: 4294967297 bytes run past address FFFFFFFF\n"},
  };
  for (const auto& c : cases) {
    const RunResult result = RunProgram(kTrellic, c.args);
    EXPECT_EQ(result.status, 1) << c.name;
    EXPECT_EQ(result.output, c.message) << c.name;
    EXPECT_FALSE(Exists(Out())) << c.name;
  }
}

TEST_F(TrellicTest, PipeNamedAsAFileIsReadWhole) {
  const std::string abc = "S0030000FC\r\nS1060000616263D3\r\nS9030000FC\r\n";
  for (const char* name : {"/dev/stdin", "/dev/fd/0", "-"}) {
    const RunResult result = RunProgramWithPipe(kTrellic, {name, Out()}, "abc");
    EXPECT_EQ(result.status, 0) << name;
    EXPECT_EQ(result.output, "") << name;
    EXPECT_EQ(ReadText(Out()), abc) << name;
  }
  // And at its address, as a regular file would be: "abc" at FFFFFFFD ends
  // at FFFFFFFF; at FFFFFFFE it runs past.
  RunResult result = RunProgramWithPipe(
      kTrellic, {"-a", "0xFFFFFFFD", "/dev/stdin", Out()}, "abc");
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(result.output, "");
  result = RunProgramWithPipe(
      kTrellic, {"-a", "0xFFFFFFFE", "/dev/stdin", dir_.Path("past.srec")},
      "abc");
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output,
            "--address FFFFFFFE: 3 bytes run past address FFFFFFFF\n");
  EXPECT_FALSE(Exists(dir_.Path("past.srec")));
}

TEST_F(TrellicTest, WritesExactBytes) {
  struct Case {
    const char* name;
    std::vector<uint8_t> input;
    std::string output;
  } cases[] = {
      {"empty", {}, "S0030000FC\r\nS9030000FC\r\n"},
      {"abc", Bytes("abc"), "S0030000FC\r\nS1060000616263D3\r\nS9030000FC\r\n"},
      // Count 13: 16 data bytes, 2 address bytes, the checksum. 13 + 0 +
      // ... + F = 8B, complement 74.
      {"16 bytes",
       {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15},
       "S0030000FC\r\nS1130000000102030405060708090A0B0C0D0E0F74\r\n"
       "S9030000FC\r\n"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteBytes(In(), c.input));
    const RunResult result = RunProgram(kTrellic, {In(), Out()});
    EXPECT_EQ(result.status, 0) << c.name;
    EXPECT_EQ(result.output, "") << c.name;
    EXPECT_EQ(ReadText(Out()), c.output) << c.name;
  }
}

TEST_F(TrellicTest, SamePathTwiceConvertsTheFileInPlace) {
  ASSERT_TRUE(WriteText(In(), "abc"));
  const RunResult result = RunProgram(kTrellic, {In(), In()});
  EXPECT_EQ(result.status, 0);
  EXPECT_EQ(ReadText(In()), "S0030000FC\r\nS1060000616263D3\r\nS9030000FC\r\n");
}

// The signals the command catches, from /proc/PID/status: bit N - 1 of
// SigCgt for signal N.
uint64_t CaughtSignals(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("SigCgt:", 0) == 0) {
      return std::stoull(line.substr(7), nullptr, 16);
    }
  }
  return 0;
}

// The command asks the library to remove its new file on SIGINT, SIGTERM
// and SIGHUP (the library's tests show the removal): they are caught once
// it has begun, while it waits for its input. Decoding, which reads a FIFO
// as it comes.
TEST_F(TrellicTest, CatchesTheSignalsThatWouldLeaveAPartialOutput) {
  const std::string fifo = dir_.Path("in.fifo");
  const std::string out = dir_.Path("out.bin");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  const std::vector<std::string> args = {kTrellic, "--decode", fifo, out};
  std::vector<char*> argv;
  for (const auto& arg : args) {
    argv.push_back(const_cast<char*>(arg.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid;
  ASSERT_EQ(posix_spawn(&pid, kTrellic.c_str(), &actions, nullptr, argv.data(),
                        environ),
            0);
  posix_spawn_file_actions_destroy(&actions);
  // Opening the FIFO's other end succeeds once the command has opened its
  // end to read, which it does after main() began.
  int input = -1;
  int status = 0;
  while ((input = open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC)) < 0 &&
         errno == ENXIO && waitpid(pid, &status, WNOHANG) == 0) {
    usleep(1000);
  }
  ASSERT_GE(input, 0) << "the command did not open its input";
  const uint64_t caught = CaughtSignals(pid);
  const std::string records =
      "S0030000FC\r\nS1060000616263D3\r\nS9030000FC\r\n";
  EXPECT_EQ(write(input, records.data(), records.size()),
            static_cast<ssize_t>(records.size()));
  close(input);
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  for (const int signal : {SIGINT, SIGTERM, SIGHUP}) {
    EXPECT_NE(caught & (uint64_t{1} << (signal - 1)), 0u)
        << "signal " << signal << " is not caught";
  }
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  EXPECT_EQ(ReadText(out), "abc");
}

TEST_F(TrellicTest, OutputThatCannotBeWritten) {
  ASSERT_TRUE(WriteText(In(), "abc"));
  const std::string missing = dir_.Path("missing/out.srec");
  // The library's messages have no line end.
  RunResult result = RunProgram(kTrellic, {In(), missing});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "Can not open file " + missing);
  EXPECT_FALSE(Exists(dir_.Path("missing")));

  result = RunProgram(kTrellic, {In(), "/dev/full"});
  EXPECT_EQ(result.status, 1);
  EXPECT_EQ(result.output, "Can not write file /dev/full");
}

// Where each form says what it says. The two-operand form keeps its
// messages on standard output (its output being a file), as does a command
// line refused with no other form named; every other form prints its
// errors on standard error, whatever refused it, and its report alone on
// standard output; --help and --version go to standard output everywhere.
TEST_F(TrellicTest, EachFormPrintsItsMessagesWhereItShould) {
  ASSERT_TRUE(WriteText(In(), "abc"));
  const std::string srec = dir_.Path("bad.srec");
  // A checksum of D4 where the bytes give D3.
  ASSERT_TRUE(WriteText(srec, "S1060000616263D4\r\n"));
  const std::string missing = dir_.Path("missing");
  const std::string fill = "--fill applies to --decode and -o only\n";
  const struct {
    const char* name;
    std::vector<std::string> args;
    int status;
    std::string out;
    std::string err;
  } cases[] = {
      {"two operands, refused", {"--fill=0", In(), Out()}, 1, fill, ""},
      {"one operand", {In()}, 1, kUsage, ""},
      {"an unknown option",
       {"--bogus", In(), Out()},
       1,
       "unknown option --bogus\n" + kUsage,
       ""},
      {"two operands, an input missing",
       {missing, Out()},
       1,
       "file not found\n",
       ""},
      {"--check, refused", {"--check", "--fill=0", In()}, 1, "", fill},
      {"--check, no operand",
       {"--check"},
       1,
       "",
       "usage : trellic --check input-file\n"},
      {"--check, an input missing",
       {"--check", missing},
       1,
       "",
       missing + ": file not found\n"},
      {"--decode, refused",
       {"--decode", "--type=1", srec, Out()},
       1,
       "",
       "--type applies to writing and -o only\n"},
      {"--decode, one operand",
       {"--decode", srec},
       1,
       "",
       "usage : trellic --decode input-file output-file\n"},
      {"--decode, a damaged input",
       {"--decode", srec, Out()},
       1,
       "",
       "line 1: Check sum error: the record says D4, its bytes give D3\n"},
      {"-o, refused",
       {"-o", Out(), "--type=9", In() + "@0"},
       1,
       "",
       "--type \"9\": not auto, 1, 2 or 3\n"},
      {"-o, no input",
       {"-o", Out()},
       1,
       "",
       "usage : trellic [OPTION]... -o OUTPUT INPUT...\n"},
      {"-o, a damaged input",
       {"-o", Out(), srec},
       1,
       "",
       srec + ": line 1: Check sum error: the record says D4, its bytes give "
              "D3\n"},
      {"--compare, refused",
       {"--compare", "--fill=0", srec, srec},
       2,
       "",
       fill},
  };
  for (const auto& c : cases) {
    const Ran ran = RunWith(kTrellic, c.args);
    EXPECT_EQ(ran.status, c.status) << c.name;
    EXPECT_EQ(ran.out, c.out) << c.name;
    EXPECT_EQ(ran.err, c.err) << c.name;
    EXPECT_FALSE(Exists(Out())) << c.name;
  }

  // A report on standard output, the file's problems in it, and nothing on
  // standard error: `2>log` keeps the errors apart from a piped report.
  const Ran check = RunWith(kTrellic, {"--check", "--map", srec});
  EXPECT_EQ(check.status, 1);
  EXPECT_NE(check.out.find("Check sum error"), std::string::npos) << check.out;
  EXPECT_NE(check.out.find("problems: 1\n"), std::string::npos) << check.out;
  EXPECT_EQ(check.err, "");
  const Ran help = RunWith(kTrellic, {"--check", "--help"});
  EXPECT_EQ(help.status, 0);
  EXPECT_EQ(help.out.rfind("usage : trellic [OPTION]...", 0), 0u) << help.out;
  EXPECT_EQ(help.err, "");
  const Ran version = RunWith(kTrellic, {"-o", Out(), "--version"});
  EXPECT_EQ(version.status, 0);
  EXPECT_EQ(version.out.rfind("trellic ", 0), 0u) << version.out;
  EXPECT_EQ(version.err, "");
}

// The smallest record types whose address field holds the highest address
// (length - 1). Zero bytes throughout, so every checksum is the complement
// of count + address bytes.
TEST_F(TrellicTest, RecordTypesFollowTheHighestAddress) {
  struct Case {
    size_t size;
    std::string firstData;  // start of the first data line
    std::string lastData;   // the whole last data line
    std::string trailer;
  } cases[] = {
      // FFFF fits 16 bits. Last: 13 + FF + F0 = 202, complement of 02.
      {0x10000, "S1130000", "S113FFF0" + std::string(32, '0') + "FD",
       "S9030000FC"},
      // 10000 needs 24. Last: 05 + 01 = 06, complement F9.
      {0x10001, "S214000000", "S20501000000F9", "S804000000FB"},
      // FFFFFF fits 24. Last: 14 + FF + FF + F0 = 302, complement of 02.
      {0x1000000, "S214000000", "S214FFFFF0" + std::string(32, '0') + "FD",
       "S804000000FB"},
      // 1000000 needs 32. Last: 06 + 01 = 07, complement F8.
      {0x1000001, "S31500000000", "S3060100000000F8", "S70500000000FA"},
  };
  for (const auto& c : cases) {
    ASSERT_TRUE(WriteBytes(In(), std::vector<uint8_t>(c.size)));
    const RunResult result = RunProgram(kTrellic, {In(), Out()});
    ASSERT_EQ(result.status, 0) << c.size;
    const std::string text = ReadText(Out());
    ASSERT_EQ(text.substr(0, 12), "S0030000FC\r\n") << c.size;
    EXPECT_EQ(text.substr(12, c.firstData.size()), c.firstData) << c.size;
    const std::string tail = c.lastData + "\r\n" + c.trailer + "\r\n";
    ASSERT_GE(text.size(), tail.size());
    EXPECT_EQ(text.substr(text.size() - tail.size()), tail) << c.size;
    // Header, trailer and one line per 16 bytes, all ending in CR LF.
    size_t lines = 0;
    for (size_t at = text.find("\r\n"); at != std::string::npos;
         at = text.find("\r\n", at + 2)) {
      ++lines;
    }
    EXPECT_EQ(lines, 2 + (c.size + 15) / 16) << c.size;
  }
}

// objcopy, which no one here wrote, reads the output back to the very bytes.
TEST_F(TrellicTest, ObjcopyReadsTheOutputBack) {
  const size_t sizes[] = {1,       17,       0xFFFF,    0x10000,  0x10001,
                          0x12345, 0xFFFFFF, 0x1000000, 0x1000001};
  for (const size_t size : sizes) {
    const std::vector<uint8_t> image =
        RandomBytes(size, static_cast<uint32_t>(size));
    ASSERT_TRUE(WriteBytes(In(), image));
    ASSERT_EQ(RunProgram(kTrellic, {In(), Out()}).status, 0) << size;
    const std::string back = dir_.Path("back.bin");
    const RunResult objcopy = RunProgram(
        "/usr/bin/objcopy", {"-I", "srec", "-O", "binary", Out(), back});
    ASSERT_EQ(objcopy.status, 0) << size << ": " << objcopy.output;
    EXPECT_TRUE(ReadText(back) == ReadText(In())) << size;
  }
}

}  // namespace
}  // namespace srecord_test

}  // namespace trellic
