// Runs a program as a shell would, with each standard stream chosen: the
// tests of the trellic command see its standard output and standard error
// apart.

#ifndef TESTS_COMMAND_RUNNER_H_
#define TESTS_COMMAND_RUNNER_H_

#include <string>
#include <vector>

namespace srecord_test {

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

// The lines of `text`, without their line feeds.
std::vector<std::string> Lines(const std::string& text);

}  // namespace srecord_test

#endif  // TESTS_COMMAND_RUNNER_H_
