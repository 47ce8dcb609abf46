// The threading policy's pure parts: the control group's CPU quota, the
// processors counted, the setting; and the joiner, on every way out.

#include "src/fast/thread_policy.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <string>
#include <thread>

namespace trellic {

namespace internal {
namespace {

TEST(ThreadPolicyTest, ProcessorsOfACpuMax) {
  const struct {
    const char* name;
    const char* text;
    int processors;
  } cases[] = {
      {"no limit", "max 100000\n", 0},
      {"one processor", "100000 100000\n", 1},
      {"one and a half: rounded up", "150000 100000\n", 2},
      {"a sliver: still one", "1000 100000\n", 1},
      {"four, another period", "200000 50000\n", 4},
      {"the quota alone: the default period", "250000\n", 3},
      {"empty", "", 0},
      {"not a number", "lots 100000\n", 0},
      {"a period of zero", "100000 0\n", 0},
      {"a field too many", "100000 100000 7\n", 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ProcessorsOfCpuMax(c.text), c.processors) << c.name;
  }
  // cgroup v1: -1 is no limit.
  EXPECT_EQ(ProcessorsOfQuota(-1, 100000), 0);
  EXPECT_EQ(ProcessorsOfQuota(300001, 100000), 4);
  EXPECT_EQ(ProcessorsOfQuota(int64_t{1} << 50, 1), MOST_PROCESSORS);
}

TEST(ThreadPolicyTest, TheGroupOfTheProcess) {
  const std::string hybrid =
      "12:cpuset:/\n"
      "4:cpu,cpuacct:/docker/abc\n"
      "1:name=systemd:/init.scope\n"
      "0::/user.slice/session-2.scope\n";
  std::string path;
  ASSERT_TRUE(CgroupPath(hybrid, nullptr, &path));
  EXPECT_EQ(path, "/user.slice/session-2.scope");
  ASSERT_TRUE(CgroupPath(hybrid, "cpu", &path));
  EXPECT_EQ(path, "/docker/abc");
  ASSERT_TRUE(CgroupPath(hybrid, "cpuacct", &path));
  EXPECT_EQ(path, "/docker/abc");
  // "cpuset" is not "cpu"; no memory hierarchy at all.
  EXPECT_FALSE(CgroupPath("12:cpuset:/a\n", "cpu", &path));
  EXPECT_FALSE(CgroupPath(hybrid, "memory", &path));
  // v1 alone: no unified hierarchy. A line without two colons is skipped.
  EXPECT_FALSE(CgroupPath("4:cpu:/x\ngarbage\n", nullptr, &path));
  ASSERT_TRUE(CgroupPath("garbage\n0::/\n", nullptr, &path));
  EXPECT_EQ(path, "/");
}

TEST(ThreadPolicyTest, TheProcessorsCounted) {
  // The affinity bounded by the quota, at least one.
  EXPECT_EQ(BoundedProcessors(15, 0), 15);
  EXPECT_EQ(BoundedProcessors(15, 2), 2);
  EXPECT_EQ(BoundedProcessors(2, 8), 2);
  EXPECT_EQ(BoundedProcessors(0, 0), 1);
  // TRELLIC_THREADS: a count from 1, else nothing.
  const struct {
    const char* value;
    int processors;
  } settings[] = {{nullptr, 0},   {"", 0},    {"1", 1},  {"4", 4},
                  {"0", 0},       {"-2", 0},  {"3x", 0}, {"1025", 0},
                  {"1024", 1024}, {" 2\n", 2}};
  for (const auto& s : settings) {
    EXPECT_EQ(ProcessorsOfSetting(s.value), s.processors)
        << (s.value != nullptr ? s.value : "(unset)");
  }
}

TEST(ThreadPolicyTest, ThreadsOnlyWhereWorthThem) {
  {
    const PolicyForTesting one(1);
    EXPECT_EQ(ProcessorsAvailable(), 1);
    EXPECT_EQ(HelpersFor(6, 6), 0);
    EXPECT_FALSE(WorthThreads(uint64_t{1} << 40, 0, 2));
  }
  {
    const PolicyForTesting four(4);
    EXPECT_EQ(HelpersFor(6, 6), 3);
    EXPECT_EQ(HelpersFor(6, 2), 2);
    EXPECT_TRUE(WorthThreads(DECODE_AHEAD_AFTER, DECODE_AHEAD_AFTER, 4));
    EXPECT_FALSE(WorthThreads(DECODE_AHEAD_AFTER - 1, DECODE_AHEAD_AFTER, 4));
    EXPECT_FALSE(WorthThreads(DECODE_AHEAD_AFTER, DECODE_AHEAD_AFTER, 5));
  }
  {
    // Sizes taken as four times what they are: a quarter is enough.
    const PolicyForTesting scaled(2, 4);
    EXPECT_TRUE(WorthThreads(ENCODE_POOL_AFTER / 4, ENCODE_POOL_AFTER, 2));
    EXPECT_FALSE(WorthThreads(ENCODE_POOL_AFTER / 4 - 1, ENCODE_POOL_AFTER, 2));
  }
  const PolicyForTesting anySize(2, PolicyForTesting::ANY_SIZE);
  EXPECT_TRUE(WorthThreads(1, DECODE_AHEAD_AFTER, 2));
  EXPECT_FALSE(WorthThreads(0, DECODE_AHEAD_AFTER, 2));
}

TEST(ThreadPolicyTest, TheJoinerStopsAndJoinsOnEveryWayOut) {
  std::atomic<bool> stop{false};
  std::atomic<int> ended{0};
  const auto work = [&] {
    while (!stop) {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    ++ended;
  };
  {
    ThreadJoiner threads([&] { stop = true; });
    ASSERT_TRUE(threads.Start(work));
    ASSERT_TRUE(threads.Start(work));
    EXPECT_EQ(threads.Count(), 2u);
  }
  EXPECT_EQ(ended, 2);
  // An exception on the starting thread: the threads still end, and the
  // program does not (an unjoined std::thread would end it).
  stop = false;
  try {
    ThreadJoiner threads([&] { stop = true; });
    ASSERT_TRUE(threads.Start(work));
    throw std::runtime_error("gone");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(ended, 3);
  // Without a stop, JoinAll waits for threads that end of themselves.
  ThreadJoiner plain;
  int sum = 0;
  ASSERT_TRUE(plain.Start([&sum] { sum = 42; }));
  plain.JoinAll();
  EXPECT_EQ(sum, 42);
  EXPECT_TRUE(plain.Empty());
}

}  // namespace
}  // namespace internal

}  // namespace trellic
