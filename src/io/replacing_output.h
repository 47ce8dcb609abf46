// An output file that replaces its path only once it is complete.

#ifndef SRC_IO_REPLACING_OUTPUT_H_
#define SRC_IO_REPLACING_OUTPUT_H_

#include <sys/stat.h>

#include <cstdio>
#include <string>

namespace trellic {

namespace internal {

// How Open() learns what a path is: stat(2) and lstat(2), unless a test
// puts failures in their place.
struct PathProbes {
  int (*statPath)(const char*, struct stat*) = ::stat;
  int (*lstatPath)(const char*, struct stat*) = ::lstat;
};

// Writes into a new file beside the one named, and renames it over that
// name only after everything was written and closed without error. A path
// that is not a regular file (a FIFO, a terminal, a device) cannot be
// renamed over and is written in place; one whose kind cannot be learned
// is refused. A link to no file yet is followed to where that file would
// be, and the file made there.
class ReplacingOutput {
 public:
  ReplacingOutput() = default;
  explicit ReplacingOutput(const PathProbes& probes) : probes_(probes) {}
  // Abandons what was not committed.
  ~ReplacingOutput();
  ReplacingOutput(const ReplacingOutput&) = delete;
  ReplacingOutput& operator=(const ReplacingOutput&) = delete;

  // The stream to write, or null if the output cannot be had (a missing
  // folder, no right to write the file or its folder, a file that could
  // not be renamed over, or an ACL that could not be kept).
  FILE* Open(const char* path);
  // Closes the stream and puts the file in place. False if the close or
  // the rename fails; then the path holds what it held before.
  bool Commit();
  // Closes the stream and removes the new file.
  void Abandon();
  // True if the stream writes a new file that Commit() renames: a regular
  // file that may be written anywhere, and read back.
  bool Replaces() const { return !temporary_.empty(); }

 private:
  // Removes the new file, and its name from what a signal removes.
  void RemoveTemporary();

  PathProbes probes_;
  FILE* stream_ = nullptr;
  // The file to replace, with links followed; empty when written in place.
  std::string target_;
  // The new file beside it.
  std::string temporary_;
  // Where a signal handler finds temporary_, or -1.
  int signalSlot_ = -1;
};

}  // namespace internal

}  // namespace trellic

#endif  // SRC_IO_REPLACING_OUTPUT_H_
