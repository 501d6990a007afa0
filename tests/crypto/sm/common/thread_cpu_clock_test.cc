// ThreadCpuClock counts the thread's own work only: time spent asleep (or
// waiting for a busy machine's CPU) does not bring a budget's end nearer.
#include "crypto/sm/common/thread_cpu_clock.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

using std::chrono::milliseconds;

TEST(ThreadCpuClockTest, SleepingDoesNotCount) {
  const auto cpu_start = smx::ThreadCpuClock::now();
  const auto wall_start = std::chrono::steady_clock::now();
  std::this_thread::sleep_for(milliseconds(100));
  EXPECT_GE(std::chrono::steady_clock::now() - wall_start, milliseconds(100));
  EXPECT_LT(smx::ThreadCpuClock::now() - cpu_start, milliseconds(20));
}

TEST(ThreadCpuClockTest, WorkCountsAndTheClockNeverGoesBack) {
  const auto start = smx::ThreadCpuClock::now();
  auto last = start;
  volatile unsigned sink = 0;
  // Busy for 5 ms of this thread's CPU time; a clock that did not count
  // work would never get there.
  const auto wall_limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (last - start < milliseconds(5)) {
    ASSERT_LT(std::chrono::steady_clock::now(), wall_limit);
    for (unsigned i = 0; i < 1000; ++i) sink = sink + i;
    const auto now = smx::ThreadCpuClock::now();
    ASSERT_GE(now, last);
    last = now;
  }
}

}  // namespace
