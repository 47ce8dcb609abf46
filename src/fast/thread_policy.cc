// The processors the process may use, and the rules for its threads.

#include "src/fast/thread_policy.h"

#include <sched.h>
#include <sys/stat.h>
#include <time.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace trellic {

namespace internal {

namespace {

// The text of a small file, false if it cannot be read.
bool ReadSmallFile(const std::string& path, std::string* text) {
  std::ifstream in(path);
  if (!in) {
    return false;
  }
  // An empty file still succeeds: the text comes out empty and the result is true, so callers must
  // cope with "".
  std::ostringstream all;
  all << in.rdbuf();
  *text = all.str();
  return true;
}

// A whole decimal number, false if `text` is not one (nothing before or
// after it but blanks).
bool WholeNumber(const std::string& text, int64_t* value) {
  const char* begin = text.c_str();
  char* end = nullptr;
  // strtoll() sets errno on overflow but never clears it, so a value left by an earlier call would
  // otherwise reject a good number.
  errno = 0;
  const long long n = std::strtoll(begin, &end, 10);
  if (end == begin || errno != 0) {
    return false;
  }
  for (; *end != '\0'; ++end) {
    if (*end != ' ' && *end != '\t' && *end != '\n') {
      return false;
    }
  }
  *value = n;
  return true;
}

// The smallest quota of the group at `path` in the hierarchy mounted at
// `root` and of the groups above it: a limit set on a parent holds for
// its children too. 0 if none is set.
template <typename Quota>
int SmallestQuota(const std::string& root, std::string path, Quota quota) {
  // The loop climbs one level a turn: "/a/b" asks for root + "/a/b", root + "/a", then root + "/".
  // The end is tested only after asking, so that the top group's own limit counts as well.
  int smallest = 0;
  for (;;) {
    const int here = quota(root + path);
    if (here > 0 && (smallest == 0 || here < smallest)) {
      smallest = here;
    }
    if (path.empty() || path == "/") {
      return smallest;
    }
    const size_t slash = path.find_last_of('/');
    path = slash == std::string::npos || slash == 0 ? std::string("/")
                                                    : path.substr(0, slash);
  }
}

// The processors the control group's CPU quota allows, 0 for no limit or
// none known.
int QuotaProcessors() {
  std::string self;
  if (!ReadSmallFile("/proc/self/cgroup", &self)) {
    return 0;
  }
  std::string path;
  if (CgroupPath(self, nullptr, &path)) {
    const int v2 =
        SmallestQuota("/sys/fs/cgroup", path, [](const std::string& at) {
          std::string text;
          return ReadSmallFile(at + "/cpu.max", &text)
                     ? ProcessorsOfCpuMax(text)
                     : 0;
        });
    // No quota here does not settle it: the cpu controller may be in a v1 hierarchy, which is
    // looked up next.
    if (v2 > 0) {
      return v2;
    }
  }
  if (!CgroupPath(self, "cpu", &path)) {
    return 0;
  }
  const auto v1 = [](const std::string& at) {
    std::string quota;
    std::string period;
    int64_t q = 0;
    int64_t p = 0;
    if (!ReadSmallFile(at + "/cpu.cfs_quota_us", &quota) ||
        !ReadSmallFile(at + "/cpu.cfs_period_us", &period) ||
        !WholeNumber(quota, &q) || !WholeNumber(period, &p)) {
      return 0;
    }
    return ProcessorsOfQuota(q, p);
  };
  // The v1 controller may be mounted jointly with cpuacct or alone. Where a directory does not
  // exist its files cannot be read, which counts as no quota, and the other name is tried.
  const int cpuAcct = SmallestQuota("/sys/fs/cgroup/cpu,cpuacct", path, v1);
  return cpuAcct > 0 ? cpuAcct : SmallestQuota("/sys/fs/cgroup/cpu", path, v1);
}

int AffinityProcessors() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) != 0) {
    return 1;
  }
  return CPU_COUNT(&set);
}

}  // namespace

int ProcessorsOfQuota(int64_t quota, int64_t period) {
  if (quota <= 0 || period <= 0) {
    return 0;
  }
  // Rounded up: 150000 of 100000 gives 249999 / 100000 = 2. The bound is applied while the value
  // is still 64 bits wide, so that the cast to int cannot cut it.
  const int64_t processors = (quota + period - 1) / period;
  return processors > MOST_PROCESSORS ? MOST_PROCESSORS
                                      : static_cast<int>(processors);
}

int ProcessorsOfCpuMax(const std::string& text) {
  std::istringstream in(text);
  std::string quota;
  std::string period;
  std::string more;
  if (!(in >> quota)) {
    return 0;
  }
  if (!(in >> period)) {
    period = "100000";  // the kernel's default period
  }
  int64_t q = 0;
  int64_t p = 0;
  // A third word makes the text invalid, and "max" means no limit; both give 0.
  if (in >> more || quota == "max" || !WholeNumber(quota, &q) ||
      !WholeNumber(period, &p)) {
    return 0;
  }
  return ProcessorsOfQuota(q, p);
}

bool CgroupPath(const std::string& selfCgroup, const char* controller,
                std::string* path) {
  std::istringstream lines(selfCgroup);
  std::string line;
  while (std::getline(lines, line)) {
    // hierarchy-ID:controller-list:path
    const size_t first = line.find(':');
    // Only the first two colons separate fields; further ones belong to the path.
    const size_t second =
        first == std::string::npos ? first : line.find(':', first + 1);
    if (second == std::string::npos) {
      continue;
    }
    const std::string id = line.substr(0, first);
    const std::string list = line.substr(first + 1, second - first - 1);
    bool match = false;
    if (controller == nullptr) {
      match = id == "0" && list.empty();
    } else {
      std::istringstream names(list);
      std::string name;
      // Names are compared whole, so that "cpu" does not match "cpuset" or "cpuacct".
      while (std::getline(names, name, ',')) {
        match = match || name == controller;
      }
    }
    if (match) {
      *path = line.substr(second + 1);
      // The first matching line decides. *path has been overwritten even where this returns false.
      return !path->empty() && (*path)[0] == '/';
    }
  }
  return false;
}

int BoundedProcessors(int affinity, int quota) {
  int processors = affinity;
  if (quota > 0 && quota < processors) {
    processors = quota;
  }
  return processors < 1 ? 1 : processors;
}

int ProcessorsOfSetting(const char* value) {
  if (value == nullptr) {
    return 0;
  }
  int64_t n = 0;
  // A count out of range is dropped, not clamped: "0" and "2000" both give 0, as if the variable
  // were not set.
  if (!WholeNumber(value, &n) || n < 1 || n > MOST_PROCESSORS) {
    return 0;
  }
  return static_cast<int>(n);
}

namespace {
// What PolicyForTesting sets.
std::atomic<int> testProcessors{0};
std::atomic<uint64_t> testScale{1};
}  // namespace

PolicyForTesting::PolicyForTesting(int processors, uint64_t scale) {
  testProcessors = processors;
  // Kept at 1 or more because WorthThreads() divides by it.
  testScale = scale < 1 ? 1 : scale;
}

PolicyForTesting::~PolicyForTesting() {
  // Puts back the defaults, not the values found on construction, so these objects must not be
  // nested.
  testProcessors = 0;
  testScale = 1;
}

bool WorthThreads(uint64_t bytes, uint64_t after, int processors) {
  const uint64_t scale = testScale;
  // The threshold is divided rather than the size multiplied, which could overflow. With a scale
  // of 1024, 64 MiB becomes 64 KiB.
  const bool large =
      bytes >= after || (scale > 1 && bytes > 0 && bytes >= after / scale);
  return large && ProcessorsAvailable() >= processors && !ThreadsOff();
}

bool WorthReadingThread(FILE* stream) {
  if (ThreadsOff()) {
    return false;
  }
  // A small regular file is read into an image faster than a thread starts
  // and takes its blocks; a pipe's length is not known.
  struct stat info;
  const int fd = stream != nullptr ? fileno(stream) : -1;
  const off_t from = fd >= 0 ? ftello(stream) : -1;
  // Where the length left cannot be learned, as for a pipe, the thread is taken.
  if (fd < 0 || from < 0 || fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    return true;
  }
  return WorthThreads(
      info.st_size > from ? static_cast<uint64_t>(info.st_size - from) : 0,
      STREAM_THREAD_AFTER, STREAM_THREAD_PROCESSORS);
}

int ProcessorsAvailable() {
  // Looked at on each call, ahead of the cached count, so a test's number holds even after the
  // real one was learned.
  const int forTesting = testProcessors;
  if (forTesting > 0) {
    return forTesting;
  }
  static const int processors = [] {
    const int set = ProcessorsOfSetting(std::getenv(THREADS_VARIABLE));
    if (set > 0) {
      return set;
    }
    // Only reached without a valid setting: a count from the variable is not bounded by affinity
    // or quota.
    return BoundedProcessors(AffinityProcessors(), QuotaProcessors());
  }();
  return processors;
}

bool ThreadsOff() {
  static const bool off =
      ProcessorsOfSetting(std::getenv(THREADS_VARIABLE)) == 1;
  return off && testProcessors == 0;
}

int HelpersFor(int wanted, int most) {
  // With 4 processors, 5 wanted and 2 at most: 3, then still 3, then 2.
  int helpers = ProcessorsAvailable() - 1;
  if (helpers > wanted) {
    helpers = wanted;
  }
  if (helpers > most) {
    helpers = most;
  }
  return helpers < 0 ? 0 : helpers;
}

namespace {
int64_t Nanoseconds(clockid_t clock) {
  struct timespec now;
  if (clock_gettime(clock, &now) != 0) {
    return 0;
  }
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}
}  // namespace

// The processor clock is that of the calling thread, so Start() and Enough() must be called on the
// same one.
void ProcessorShare::Start() {
  wallStart_ = Nanoseconds(CLOCK_MONOTONIC);
  processorStart_ = Nanoseconds(CLOCK_THREAD_CPUTIME_ID);
}

bool ProcessorShare::Enough() const {
  const int64_t wall = Nanoseconds(CLOCK_MONOTONIC) - wallStart_;
  const int64_t processor =
      Nanoseconds(CLOCK_THREAD_CPUTIME_ID) - processorStart_;
  if (wall < SHARE_AFTER_NANOSECONDS) {
    return true;
  }
  // Over 10 ms, 9 ms of processor time is enough, 8 ms is not.
  return static_cast<double>(processor) >=
         MIN_SHARE * static_cast<double>(wall);
}

void ThreadJoiner::JoinAll() noexcept {
  // Join() empties the list, so a later call, such as the destructor's, does not call stop_ again.
  if (stop_ && !threads_.empty()) {
    stop_();
  }
  Join();
}

void ThreadJoiner::Join() noexcept {
  for (std::thread& thread : threads_) {
    // Joining a thread that is not joinable throws, which would end the program in a noexcept
    // function.
    if (thread.joinable()) {
      thread.join();
    }
  }
  threads_.clear();
}

}  // namespace internal

}  // namespace trellic
