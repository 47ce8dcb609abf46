/*
 * Spawns a program with descriptors 0 to 2 set up by a list of file actions, feeds it any piped
 * input, waits for it and then reads back what it wrote. Captured output goes to scratch files
 * rather than pipes, so the program can write any amount while its input is still being fed,
 * without either side blocking. The order is fixed: spawn, feed, close the pipe, wait, read the
 * files.
 */
#include "command_runner.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <sstream>
#include <string>
#include <vector>

#include "test_support.h"

extern char** environ;

namespace srecord_test {

Ran RunWith(const std::string& program, const std::vector<std::string>& args,
            const Streams& streams) {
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
  if (streams.closeInput) {
    posix_spawn_file_actions_addclose(&actions, 0);
  } else if (streams.pipeInput != nullptr) {
    posix_spawn_file_actions_adddup2(&actions, pipeEnds[0], 0);
    // Once descriptor 0 is a copy, the program must not keep the write end, or it would never see
    // the end of its own input.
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
    // With the parent's read end gone, a write fails once the program has stopped reading, instead
    // of blocking on a full pipe.
    close(pipeEnds[0]);
    if (spawned == 0) {
      const std::string& input = *streams.pipeInput;
      size_t done = 0;
      while (done < input.size()) {
        const ssize_t wrote =
            write(pipeEnds[1], input.data() + done, input.size() - done);
        if (wrote <= 0) {
          break;  // the program stopped reading
        }
        done += static_cast<size_t>(wrote);
      }
    }
    // This gives the program its end of input, so it has to come before waitpid().
    close(pipeEnds[1]);
  }
  if (spawned != 0) {
    return {-1, "<spawn failed>", ""};
  }
  int wstatus = 0;
  waitpid(pid, &wstatus, 0);
  // A program killed by a signal has no exit status and gives -1.
  const int status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1;
  const std::string out = ReadText(outPath);
  const std::string err = ReadText(errPath);
  // A closed or redirected stream leaves no scratch file, which counts as empty output.
  return {status, out == "<missing>" ? "" : out, err == "<missing>" ? "" : err};
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // "a\n\nb" gives "a", "" and "b"; a final line feed adds no empty line.
  for (std::string line; std::getline(in, line);) {
    lines.push_back(line);
  }
  return lines;
}

}  // namespace srecord_test
