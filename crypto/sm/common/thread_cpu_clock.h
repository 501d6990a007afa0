// ThreadCpuClock: the CPU time the calling thread has used, as a
// std::chrono clock.
//
// Work budgets (how long one pattern search may run) are measured on it
// rather than on the wall clock: a search is stopped for the work it does,
// not because the machine is busy with other processes or the thread was
// descheduled, so the same pattern and text give the same verdict on a
// loaded machine as on an idle one.
#ifndef SMX_CRYPTO_SM_COMMON_THREAD_CPU_CLOCK_H_
#define SMX_CRYPTO_SM_COMMON_THREAD_CPU_CLOCK_H_

#include <time.h>

#include <chrono>
#include <cstdint>

namespace smx {

struct ThreadCpuClock {
  using duration = std::chrono::nanoseconds;
  using rep = duration::rep;
  using period = duration::period;
  using time_point = std::chrono::time_point<ThreadCpuClock>;
  static constexpr bool is_steady = true;

  static time_point now() noexcept {
    timespec now{};
    // Cannot fail for the calling thread's own clock on Linux.
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return time_point(std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec));
  }
};

}  // namespace smx

#endif  // SMX_CRYPTO_SM_COMMON_THREAD_CPU_CLOCK_H_
