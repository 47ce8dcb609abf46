// When the library starts a thread, and how many: the one place that
// decides. Not installed.
//
// A thread is worth starting only where it shortens the wall time. For
// firmware of kilobytes to a few MiB it never does: starting one, handing
// blocks to it and its cache misses cost more than the work it takes on.
// Each kind of work has a size below which it runs on the caller's thread
// alone, and a number of processors below which it does. A thread that
// waits for another sleeps on a condition variable at once, never spins:
// spinning made no job faster on an idle machine, and on a loaded one it
// took the processor that the thread waited for needed. The processors
// counted are those the process may use: its affinity mask, bounded by its
// control group's CPU quota (rounded up), or the count the environment
// variable TRELLIC_THREADS gives.

#ifndef SRC_FAST_THREAD_POLICY_H_
#define SRC_FAST_THREAD_POLICY_H_

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace trellic {

namespace internal {

// The environment variable that sets the processors counted: a count
// from 1 (no thread is started) to MOST_PROCESSORS, in place of those the
// system gives; anything else is ignored.
constexpr char THREADS_VARIABLE[] = "TRELLIC_THREADS";
constexpr int MOST_PROCESSORS = 1024;

// Thresholds, by kind of work. Sizes are those of the input file (text for
// S-records) or of the output, in bytes.

// Reading a text file ahead and decoding its blocks on other threads: from
// 64 MiB of text on, and with four processors or more. A block decoded
// ahead costs more in all than the caller's own way with its lines, so
// that with fewer threads, or less text, they do not make up for it. The
// caller reads and takes a block itself where no thread has it ready, and
// stops the threads once it has had less than a processor to itself
// (ProcessorShare).
// A fuzzing build reads its small inputs ahead too, so that they take the
// ways of long files.
#if defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
constexpr uint64_t DECODE_AHEAD_AFTER = 0;
constexpr int DECODE_AHEAD_PROCESSORS = 2;
#else
constexpr uint64_t DECODE_AHEAD_AFTER = uint64_t{64} << 20;
constexpr int DECODE_AHEAD_PROCESSORS = 4;
#endif
// Decoding threads at most, beside the caller.
constexpr int MOST_DECODERS = 6;
// Reading ahead alone (a thread that only reads the next blocks, for a
// reading that decodes line by line): the same.
constexpr uint64_t READ_AHEAD_AFTER = DECODE_AHEAD_AFTER;
constexpr int READ_AHEAD_PROCESSORS = DECODE_AHEAD_PROCESSORS;

// Writing the blocks of an output on a second thread while the next is
// filled: after this many bytes were written on the caller's thread, and
// with eight processors or more. On up to five it made no job faster, and
// decoding slower, as the blocks cross from one processor's cache to
// another's.
constexpr uint64_t WRITE_BEHIND_AFTER = uint64_t{4} << 20;
constexpr int WRITE_BEHIND_PROCESSORS = 8;

// Encoding S-records on a pool of threads that write the text they
// encoded: after this many bytes of text were written on the caller's
// thread, with four processors or more, two threads at most. Started
// after 4 MiB, or on three processors, they made an output of a few MiB
// slower.
constexpr uint64_t ENCODE_POOL_AFTER = uint64_t{16} << 20;
constexpr int ENCODE_POOL_PROCESSORS = 4;
constexpr int MOST_ENCODERS = 2;

// Reading an S-record file on a second thread while its bytes are written
// in another format (SRecordFileSource): for a regular file of this many
// bytes or more, even on one processor, where the two threads take turns
// and still take less time than the image (and hold a few blocks, not the
// image). A smaller file is read into an image and then written.
#if defined(FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION)
constexpr uint64_t STREAM_THREAD_AFTER = 0;
#else
constexpr uint64_t STREAM_THREAD_AFTER = uint64_t{8} << 20;
#endif
constexpr int STREAM_THREAD_PROCESSORS = 1;

// Records in any order are gathered on the caller's thread: their bytes go
// straight where they belong, and no pass over them is left to share.

// The processors the process may use, learned once: THREADS_VARIABLE if
// it is set, else the affinity mask bounded by the CPU quota; 1 if none
// of these can be learned.
int ProcessorsAvailable();

// Whether THREADS_VARIABLE is 1: no thread is started at all, not even
// those worth starting on one processor.
bool ThreadsOff();

// Whether work of `bytes` (or more, unknown yet) may take threads that
// need `processors` processors at least: the size is at least `after`, the
// processors are there, and threads are not off.
bool WorthThreads(uint64_t bytes, uint64_t after, int processors);

// Whether a text file read from `stream` is worth a reading thread while
// its bytes are written in another format (STREAM_THREAD_AFTER): a regular
// file with that many bytes from its position on, and threads not off.
bool WorthReadingThread(FILE* stream);

// For tests, while no thread of the library runs: counts `processors`
// (0: those learned) and takes every size as `scale` times what it is, so
// that small inputs take the threaded ways; undone when it goes.
class PolicyForTesting {
 public:
  // A scale that makes every size but 0 large enough.
  static constexpr uint64_t ANY_SIZE = uint64_t{1} << 40;
  explicit PolicyForTesting(int processors, uint64_t scale = 1);
  ~PolicyForTesting();
  PolicyForTesting(const PolicyForTesting&) = delete;
  PolicyForTesting& operator=(const PolicyForTesting&) = delete;
};

// Helper threads for work that needs `wanted` of them, at most `most`, and
// leaves one processor to the caller: 0 on one processor.
int HelpersFor(int wanted, int most);

// The pure parts, for tests.

// The processors a CPU quota of `quota` microseconds every `period` allows,
// rounded up; 0 for no limit (a quota that is not positive).
int ProcessorsOfQuota(int64_t quota, int64_t period);
// The same from the text of a cgroup v2 cpu.max ("max 100000" or
// "150000 100000"); 0 for no limit or text that is not one.
int ProcessorsOfCpuMax(const std::string& text);
// The path of the process's control group in a hierarchy, from the text
// of /proc/self/cgroup: that of the unified (v2) hierarchy ("0::/path")
// for a null `controller`, else that of the v1 hierarchy whose controllers
// include `controller` ("4:cpu,cpuacct:/path"). False if there is none.
bool CgroupPath(const std::string& selfCgroup, const char* controller,
                std::string* path);
// The processors counted from an affinity of `affinity` processors and a
// quota of `quota` (0: none), at least 1.
int BoundedProcessors(int affinity, int quota);
// The count THREADS_VARIABLE's `value` sets; 0 if it sets none.
int ProcessorsOfSetting(const char* value);

// What a thread has had of a processor since Start(): its processor time
// over the time gone. A thread that never waits and has less than a whole
// processor shares it with other threads, its own process's or another's:
// there, helper threads that run beside it slow it down.
class ProcessorShare {
 public:
  void Start();
  // Whether the share so far is at least MIN_SHARE, or too little time
  // has gone to tell.
  bool Enough() const;

 private:
  int64_t wallStart_ = 0;
  int64_t processorStart_ = 0;
};

// The least share of a processor that a thread which does the main work
// keeps its helpers for, and the time it is measured over first.
constexpr double MIN_SHARE = 0.85;
constexpr int64_t SHARE_AFTER_NANOSECONDS = 2000000;

// Threads that are joined when this goes, on every path, an exception's
// included: stop() (if given) is called first, so that they end.
class ThreadJoiner {
 public:
  ThreadJoiner() = default;
  template <typename Stop>
  explicit ThreadJoiner(Stop stop) : stop_(std::move(stop)) {}
  ~ThreadJoiner() { JoinAll(); }
  ThreadJoiner(const ThreadJoiner&) = delete;
  ThreadJoiner& operator=(const ThreadJoiner&) = delete;

  // Starts a thread running f(args...); false if it cannot be had.
  template <typename F, typename... Args>
  bool Start(F&& f, Args&&... args) noexcept {
    try {
      threads_.reserve(threads_.size() + 1);
      threads_.emplace_back(std::forward<F>(f), std::forward<Args>(args)...);
      return true;
    } catch (...) {
      return false;
    }
  }
  size_t Count() const { return threads_.size(); }
  bool Empty() const { return threads_.empty(); }
  // Calls stop() if there is one and joins every thread started.
  void JoinAll() noexcept;
  // Calls stop() if there is one; the threads are joined later.
  void Stop() noexcept {
    if (stop_ && !threads_.empty()) {
      stop_();
    }
  }
  // Joins every thread started, without calling stop().
  void Join() noexcept;

 private:
  std::function<void()> stop_;
  std::vector<std::thread> threads_;
};

}  // namespace internal

}  // namespace trellic

#endif  // SRC_FAST_THREAD_POLICY_H_
