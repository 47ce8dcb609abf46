// A short spin before a thread sleeps on a condition variable. Not
// installed.

#ifndef SRECORD_SPIN_WAIT_H_
#define SRECORD_SPIN_WAIT_H_

#include <chrono>
#include <condition_variable>
#include <mutex>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include "srecord/thread_policy.h"

namespace srecord_internal {

// How long a thread spins at most before it sleeps: about what one block
// of a MiB takes to write, and less than a thread that sleeps may take to
// run again once woken, which on a virtual machine is longer than the
// block took; so the threads of a pipeline that hand blocks to each other
// keep running.
constexpr std::chrono::microseconds SPIN_BEFORE_SLEEP{500};

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  _mm_pause();
#elif defined(__aarch64__)
  __asm__ __volatile__("yield");
#endif
}

// Waits on `changed` until ready() holds. `lock` holds the mutex that
// guards what ready() reads, on entry and on return. If ready() does not
// hold at once, it first spins without the lock, SPIN_BEFORE_SLEEP at
// most, then sleeps. ready() reads atomics only, as the spinning reads it
// without the lock. `running` is how many threads of the work, this one
// included, may be running at once: where the processors are not more
// than that, a thread waited for may need the processor this one would
// spin on, and it sleeps at once (SpinWhileWaiting()).
template <typename Ready>
void SpinThenWait(std::unique_lock<std::mutex>& lock,
                  std::condition_variable& changed, int running, Ready ready) {
  if (!ready() && SpinWhileWaiting(running)) {
    lock.unlock();
    const auto until = std::chrono::steady_clock::now() + SPIN_BEFORE_SLEEP;
    // The clock is read once every 64 spins.
    while (!ready() && std::chrono::steady_clock::now() < until) {
      for (int i = 0; i < 64 && !ready(); ++i) {
        CpuRelax();
      }
    }
    lock.lock();
  }
  changed.wait(lock, ready);
}

}  // namespace srecord_internal

#endif  // SRECORD_SPIN_WAIT_H_
