// spawn_time ROUNDS RUNS COMMAND... [:: COMMAND...]...
//
// Times whole processes: each round runs every COMMAND RUNS times in a row
// (posix_spawn, which is vfork and exec, then wait4), the commands taking
// turns round by round, the order reversed every other round so that none
// always runs first. One warm-up run of each comes before the rounds.
// Standard output of the commands goes to /dev/null; their standard error
// is left alone. A command that fails (a status other than 0, a signal) or
// cannot start stops the timing with a message and status 1.
//
// Prints a line a command, in the order given:
//   MEDIAN_MS PEAK_KIB RATIO
// MEDIAN_MS is the median over the rounds of a run's mean time in the
// round, PEAK_KIB the highest peak resident memory of any of its runs, and
// RATIO the median over the rounds of the first command's time in the
// round over this one's (1 for the first).

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>

extern char** environ;

namespace {

struct Command {
  std::vector<char*> argv;  // ends in nullptr, for posix_spawnp
  std::vector<double> roundMs;
  long peakKib = 0;
};

std::string Spelled(const Command& command) {
  std::string text;
  for (char* const* word = command.argv.data(); *word != nullptr; ++word) {
    if (!text.empty()) text += ' ';
    text += *word;
  }
  return text;
}

double Now() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<double>(now.tv_sec) +
         static_cast<double>(now.tv_nsec) * 1e-9;
}

// Runs the command once; false after a message if it failed.
bool RunOnce(Command& command, const posix_spawn_file_actions_t& actions) {
  pid_t pid;
  const int failed = posix_spawnp(&pid, command.argv[0], &actions, nullptr,
                                  command.argv.data(), environ);
  if (failed != 0) {
    std::fprintf(stderr, "spawn_time: cannot start %s: %s\n",
                 Spelled(command).c_str(), std::strerror(failed));
    return false;
  }
  int status;
  rusage usage;
  if (wait4(pid, &status, 0, &usage) != pid) {
    std::perror("spawn_time: wait4");
    return false;
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    if (WIFSIGNALED(status)) {
      std::fprintf(stderr, "spawn_time: %s: killed by signal %d\n",
                   Spelled(command).c_str(), WTERMSIG(status));
    } else {
      std::fprintf(stderr, "spawn_time: %s: exit status %d\n",
                   Spelled(command).c_str(), WEXITSTATUS(status));
    }
    return false;
  }
  command.peakKib = std::max(command.peakKib, usage.ru_maxrss);
  return true;
}

double Median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  const size_t n = values.size();
  return n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
}

}  // namespace

int main(int argc, char** argv) {
  const int rounds = argc > 3 ? std::atoi(argv[1]) : 0;
  const int runs = argc > 3 ? std::atoi(argv[2]) : 0;
  if (rounds < 1 || runs < 1) {
    std::puts("usage : spawn_time ROUNDS RUNS COMMAND... [:: COMMAND...]...");
    return 1;
  }
  std::vector<Command> commands(1);
  for (int i = 3; i < argc; ++i) {
    if (std::strcmp(argv[i], "::") == 0) {
      commands.emplace_back();
    } else {
      commands.back().argv.push_back(argv[i]);
    }
  }
  for (Command& command : commands) {
    if (command.argv.empty()) {
      std::fputs("spawn_time: an empty command\n", stderr);
      return 1;
    }
    command.argv.push_back(nullptr);
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null",
                                   O_WRONLY, 0);

  for (Command& command : commands) {
    if (!RunOnce(command, actions)) return 1;
  }
  for (int round = 0; round < rounds; ++round) {
    for (size_t turn = 0; turn < commands.size(); ++turn) {
      Command& command =
          commands[round % 2 == 0 ? turn : commands.size() - 1 - turn];
      const double start = Now();
      for (int run = 0; run < runs; ++run) {
        if (!RunOnce(command, actions)) return 1;
      }
      command.roundMs.push_back((Now() - start) * 1e3 / runs);
    }
  }
  posix_spawn_file_actions_destroy(&actions);

  for (const Command& command : commands) {
    std::vector<double> ratios;
    for (int round = 0; round < rounds; ++round) {
      ratios.push_back(commands[0].roundMs[static_cast<size_t>(round)] /
                       command.roundMs[static_cast<size_t>(round)]);
    }
    std::printf("%.4f %ld %.3f\n", Median(command.roundMs), command.peakKib,
                Median(ratios));
  }
  return 0;
}
